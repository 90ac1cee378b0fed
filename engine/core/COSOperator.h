#pragma once

#include "engine/core/IOSOperator.h"
#include "engine/core/coreUtil.h"

#include <string>

namespace travik
{

// Answers the operating-system version and keeps a clipboard in memory, shared
// by everything that holds this operator; it does not report processor speed
// or memory.
class COSOperator : public IOSOperator
{
public:
    explicit COSOperator(const char* version);

    const wchar_t* getOperationSystemVersion() const override { return m_operatingSystem.c_str(); }
    // A null text empties the clipboard.
    void copyToClipboard(const char* text) const override;
    // Valid until the next call on this operator.
    const char* getTextFromClipboard() const override;
    bool getProcessorSpeedMHz(unsigned int*) const override { return false; }
    bool getSystemMemory(unsigned int*, unsigned int*) const override { return false; }

protected:
    mutable std::string m_clipboard;
    mutable bool m_clipboardHolds = false;

private:
    core::stringw m_operatingSystem;
};

} // namespace travik
