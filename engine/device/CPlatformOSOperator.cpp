#include "engine/device/CPlatformOSOperator.h"

#include "platform/Platform.h"

namespace travik
{

namespace
{

bool onDesktop()
{
    return nl::platform::backend() == nl::platform::Backend::Desktop;
}

} // namespace

void CPlatformOSOperator::copyToClipboard(const char* text) const
{
    // The memory keeps the text too, for when the display goes away.
    COSOperator::copyToClipboard(text);
    if (text != nullptr && onDesktop())
        nl::platform::setSystemClipboard(text);
}

const char* CPlatformOSOperator::getTextFromClipboard() const
{
    if (onDesktop())
    {
        if (auto text = nl::platform::systemClipboard())
        {
            m_clipboard = std::move(*text);
            m_clipboardHolds = true;
        }
    }
    return COSOperator::getTextFromClipboard();
}

} // namespace travik
