#pragma once

#include "engine/core/IReferenceCounted.h"

#include <cstdint>

namespace travik::io
{

// Every file of the engine is written through this interface.
class IWriteFile : public IReferenceCounted
{
public:
    virtual std::int32_t write(const void* data, std::uint32_t count) = 0;
    virtual void flush() = 0;
    virtual bool seek(std::int32_t position, bool relative = false) = 0;
    virtual std::int32_t getPos() const = 0;
    virtual const char* getFileName() const = 0;
    virtual const char* getFullPath() const = 0;
};

} // namespace travik::io
