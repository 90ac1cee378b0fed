#include "engine/io/archive/CUnZipReader.h"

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

IReadFile* CUnZipReader::openFile(const char* name)
{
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
