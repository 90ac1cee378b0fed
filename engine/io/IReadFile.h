#pragma once

#include "engine/core/IReferenceCounted.h"

#include <cstdint>

namespace travik::io
{

class IReadFile;

// Called by readAsync once the bytes are there: the number read, 1 when
// nothing was read (else 0), the file and the caller's data.
using ReadAsyncCallback = void (*)(std::int32_t bytesRead, std::int32_t failed, IReadFile* file,
                                   void* userData);

// Every file of the engine is read through this interface.
class IReadFile : public IReferenceCounted
{
public:
    virtual std::int32_t read(void* buffer, std::uint32_t count) = 0;
    virtual bool readAsync(void* buffer, std::uint32_t count, ReadAsyncCallback callback, void* userData) = 0;
    virtual bool readAsync(void* buffer, std::uint32_t count, std::int32_t position,
                           ReadAsyncCallback callback, void* userData) = 0;
    // A relative seek moves from the current position, an absolute one goes to
    // the given position.
    virtual bool seek(std::int32_t position, bool relative = false) = 0;
    // A new file with one reference for the caller, or null.
    virtual IReadFile* clone(bool keepPosition) = 0;
    virtual std::int32_t getSize() const = 0;
    virtual std::int32_t getPos() const = 0;
    virtual const char* getFileName() const = 0;
    virtual const char* getFullPath() const = 0;
    virtual const void* getBuffer(std::uint32_t* position = nullptr) const { return nullptr; }
    virtual const void* getExternalBuffer(const char* name, std::uint32_t* position = nullptr) const
    {
        return nullptr;
    }
    virtual bool isAllInMemory() const { return false; }
};

} // namespace travik::io
