#pragma once

#include "engine/core/IOSOperator.h"
#include "engine/core/coreUtil.h"

namespace travik
{

// Answers the operating-system version; this system has no clipboard and does
// not report processor speed or memory.
class COSOperator : public IOSOperator
{
public:
    explicit COSOperator(const char* version);

    const wchar_t* getOperationSystemVersion() const override { return m_operatingSystem.c_str(); }
    void copyToClipboard(const char*) const override {}
    const char* getTextFromClipboard() const override { return nullptr; }
    bool getProcessorSpeedMHz(unsigned int*) const override { return false; }
    bool getSystemMemory(unsigned int*, unsigned int*) const override { return false; }

private:
    core::stringw m_operatingSystem;
};

} // namespace travik
