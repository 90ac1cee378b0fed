#pragma once

#include "engine/core/IReferenceCounted.h"

#include <cstdint>

namespace travik::io
{

// A listing of a folder's entries.
class IFileList : public IReferenceCounted
{
public:
    virtual std::uint32_t getFileCount() const = 0;
    // Null for an index at or past the count.
    virtual const char* getFileName(std::uint32_t index) const = 0;
    virtual const char* getFullFileName(std::uint32_t index) = 0;
    virtual bool isDirectory(std::uint32_t index) const = 0;
};

} // namespace travik::io
