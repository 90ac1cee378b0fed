#pragma once

#include "engine/core/coreUtil.h"
#include "engine/io/CReadFile.h"
#include "engine/io/IFileArchive.h"

namespace travik::io
{

class IFileSystem;

// A folder searched like an archive: a name is opened below the base folder,
// exactly as given.
class CUnZipReader : public IFileArchive
{
public:
    // Folders take names exactly as given, so the case and path flags have no
    // effect on them.
    CUnZipReader(IFileSystem* fileSystem, const char* basePath, bool ignoreCase, bool ignorePaths);

    IReadFile* openFile(const char* name) override;
    std::int32_t findFile(const char* name) override;
    const char* getArchiveName() const override { return m_basePath.c_str(); }

    // Ends in a separator unless it is empty.
    const core::stringc& getBasePath() const { return m_basePath; }

private:
    core::stringc m_basePath;
};

// A file of a folder archive: its name is the name it was asked for, without
// the folder.
class CUnzipReadFile : public CReadFile
{
public:
    CUnzipReadFile(const char* fullPath, const char* name);

    const char* getFileName() const override { return m_askedName.c_str(); }

private:
    core::stringc m_askedName;
};

} // namespace travik::io
