#pragma once

#include "engine/core/IReferenceCounted.h"

namespace travik
{

// The operating-system services the engine asks for.
class IOSOperator : public IReferenceCounted
{
public:
    virtual const wchar_t* getOperationSystemVersion() const = 0;
    virtual void copyToClipboard(const char* text) const = 0;
    // Null when the clipboard holds no text.
    virtual const char* getTextFromClipboard() const = 0;
    // False when the value is unknown; the output is then left unwritten.
    virtual bool getProcessorSpeedMHz(unsigned int* mhz) const = 0;
    virtual bool getSystemMemory(unsigned int* total, unsigned int* available) const = 0;
};

} // namespace travik
