#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/io/IReadFile.h"

#include <cstdint>

namespace travik::io
{

// What the file system asks of every archive it searches: zip and pak readers
// and folders registered as archives.
class IFileArchive : public IReferenceCounted
{
public:
    // The member of that name with one reference for the caller, or null.
    virtual IReadFile* openFile(const char* name) = 0;
    // 0 or more when the archive holds the name, else -1.
    virtual std::int32_t findFile(const char* name) = 0;
    // The name removeFileArchive compares with: the archive file's name, or a
    // folder's base path.
    virtual const char* getArchiveName() const = 0;
    // Spare open handles released; only pooled readers keep any.
    virtual std::uint32_t releaseUnusedPoolHandles() { return 0; }
};

} // namespace travik::io
