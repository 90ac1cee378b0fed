#include "engine/io/archive/CUnZipReader.h"

#include "engine/io/CFileSystem.h"

namespace travik::io
{

CUnZipReader::CUnZipReader(IFileSystem* fileSystem, const char* basePath, bool ignoreCase, bool ignorePaths)
    : m_basePath(basePath)
{
    if (!m_basePath.empty() && m_basePath.back() != '/' && m_basePath.back() != '\\')
    {
        m_basePath += '/';
    }
}

// A name is joined to the folder as it stands, so one that climbs out with
// ".." would reach files outside the folder; it is refused with a log line.
// An absolute name is a place on disk, not a member of the folder: the folder
// passes it on quietly, and the disk answers it.
IReadFile* CUnZipReader::openFile(const char* name)
{
    if (!name || name[0] == '/' || name[0] == '\\' || !CFileSystem::isDataName(name))
    {
        return nullptr;
    }
    const core::stringc path = m_basePath + name;
    auto* file = new CUnzipReadFile(path.c_str(), name);
    if (file->isOpen())
    {
        return file;
    }
    file->drop();
    return nullptr;
}

std::int32_t CUnZipReader::findFile(const char* name)
{
    IReadFile* file = openFile(name);
    if (!file)
    {
        return -1;
    }
    file->drop();
    return 1;
}

CUnzipReadFile::CUnzipReadFile(const char* fullPath, const char* name)
    : CReadFile(fullPath, false), m_askedName(name)
{
}

} // namespace travik::io
