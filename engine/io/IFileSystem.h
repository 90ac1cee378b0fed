#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/coreUtil.h"
#include "engine/io/IFileList.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/io/IXMLReader.h"
#include "engine/io/IXMLWriter.h"

#include <cstdint>

namespace travik::video
{
class IVideoDriver;
}

namespace travik::io
{

class IAttributes;
class IFileArchive;

// The engine's single way to files: registered archives are searched before
// the disk, and disk names go through the file-name map.
class IFileSystem : public IReferenceCounted
{
public:
    // The first reference is taken by the intrusive pointer that holds it.
    IFileSystem() : IReferenceCounted(0) {}

    // A read file with one reference for the caller, or null.
    virtual IReadFile* createAndOpenFile(const char* name) = 0;
    // Null when the memory is null.
    virtual IReadFile* createMemoryReadFile(const void* memory, std::int32_t size, const char* name,
                                            bool deleteWhenDropped) = 0;
    virtual IWriteFile* createAndWriteFile(const char* name, bool append = false) = 0;
    // The archive file is opened through this file system, so it may lie
    // inside another archive; false when it cannot be opened. A pool option
    // other than 0 keeps spare handles for stored members open at once.
    virtual bool addZipFileArchive(const char* name, bool ignoreCase = true, bool ignorePaths = true,
                                   std::uint32_t poolOption = 0) = 0;
    // False when a folder archive of exactly that base path exists already.
    virtual bool addFolderFileArchive(const char* path, bool ignoreCase = true, bool ignorePaths = true) = 0;
    // Registered even when the file is not a pak archive (it then holds
    // nothing); false when it cannot be opened.
    virtual bool addPakFileArchive(const char* name, bool ignoreCase = true, bool ignorePaths = true) = 0;
    // Registers the scrambled map from requested names to stored names; the
    // prefix is put before every stored name.
    virtual bool addObfuscationFileMap(const char* mapName, std::uint8_t key,
                                       const core::stringc& prefix) = 0;
    virtual bool removeFileArchive(const char* name) = 0;
    // An archive asked after the disk, for files a program may provide
    // itself and the engine carries copies of (its built-in effects). The
    // file system keeps a reference; clear leaves these archives in place.
    virtual void addFallbackFileArchive(IFileArchive* archive) = 0;
    virtual const char* getWorkingDirectory() = 0;
    virtual bool changeWorkingDirectoryTo(const char* path) = 0;
    virtual core::stringc getAbsolutePath(const core::stringc& path) const = 0;
    // The part before the last separator, "." when there is none.
    virtual core::stringc getFileDir(const core::stringc& path) const = 0;
    virtual core::stringc getFileBasename(const core::stringc& path, bool keepExtension = true) const = 0;
    virtual IFileList* createFileList() = 0;
    virtual bool existFile(const char* name) = 0;
    virtual bool existFile(const core::stringc& name) = 0;
    // XML readers, wide or 8-bit, over a file opened by name or an open file;
    // null when there is no file.
    virtual IXMLReader* createXMLReader(const char* name) = 0;
    virtual IXMLReader* createXMLReader(IReadFile* file) = 0;
    virtual IXMLReaderUTF8* createXMLReaderUTF8(const char* name) = 0;
    virtual IXMLReaderUTF8* createXMLReaderUTF8(IReadFile* file) = 0;
    // Null when the file cannot be created.
    virtual IXMLWriter* createXMLWriter(const char* name) = 0;
    virtual IXMLWriter* createXMLWriter(IWriteFile* file) = 0;
    // A new, empty attribute list bound to the driver (null allowed).
    virtual IAttributes* createEmptyAttributes(video::IVideoDriver* driver = nullptr) = 0;
    // Drops every archive; the working directory and the name map stay.
    virtual void clear() = 0;
    virtual std::uint32_t releaseUnusedPoolHandles() = 0;
    virtual std::uint32_t releaseUnusedPoolHandles(const char* archiveName) = 0;
    // Names taken from data must stay below the data folder: an absolute name
    // or one with a ".." component is refused with a log line.
    virtual bool isValidDataName(const char* name) const = 0;
};

} // namespace travik::io
