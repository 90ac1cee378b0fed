/*
 * Stores the clipboard as a copy plus a flag, which tells an empty text from none: "" reads back
 * as "", null as null.
 */
#include "engine/core/COSOperator.h"

namespace travik
{

COSOperator::COSOperator(const char* version) : m_operatingSystem(core::stringc2stringw(version)) {}

void COSOperator::copyToClipboard(const char* text) const
{
    m_clipboardHolds = text != nullptr;
    m_clipboard = text != nullptr ? text : "";
}

const char* COSOperator::getTextFromClipboard() const
{
    return m_clipboardHolds ? m_clipboard.c_str() : nullptr;
}

} // namespace travik
