#pragma once

#include "engine/core/COSOperator.h"

namespace travik
{

// The device's operator: on the desktop backend the clipboard is the desktop's
// own, shared with other programs; headless, or when no display answers, the
// clipboard is kept in memory.
class CPlatformOSOperator : public COSOperator
{
public:
    using COSOperator::COSOperator;

    void copyToClipboard(const char* text) const override;
    const char* getTextFromClipboard() const override;
};

} // namespace travik
