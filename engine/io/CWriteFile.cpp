/*
 * Writes bytes to a named file through the C library. The constructor opens the handle that the
 * other methods share; if the name is empty or the open fails it stays null, and they answer 0,
 * false or "".
 */
#include "engine/io/CWriteFile.h"

#include "engine/io/CFileSystem.h"

#include <climits>

namespace travik::io
{

CWriteFile::CWriteFile(const char* name, bool append) : m_name(name ? name : "")
{
    if (m_name.empty())
    {
        return;
    }
    m_file = CFileSystem::open(m_name.c_str(), append ? "ab" : "wb");
    if (m_file)
    {
        // With "ab" the C library still puts each write at the end, wherever this leaves the
        // position.
        std::fseek(m_file->getHandle(), 0, SEEK_SET);
    }
}

std::int32_t CWriteFile::write(const void* data, std::uint32_t count)
{
    if (!m_file)
    {
        return 0;
    }
    // Clamped so the written count fits the signed result; a larger request is cut short.
    const std::uint32_t wanted = count > INT32_MAX ? INT32_MAX : count;
    return static_cast<std::int32_t>(std::fwrite(data, 1, wanted, m_file->getHandle()));
}

void CWriteFile::flush()
{
    if (m_file)
    {
        std::fflush(m_file->getHandle());
    }
}

bool CWriteFile::seek(std::int32_t position, bool relative)
{
    if (!m_file)
    {
        return false;
    }
    return std::fseek(m_file->getHandle(), position, relative ? SEEK_CUR : SEEK_SET) == 0;
}

std::int32_t CWriteFile::getPos() const
{
    if (!m_file)
    {
        return 0;
    }
    return static_cast<std::int32_t>(std::ftell(m_file->getHandle()));
}

const char* CWriteFile::getFullPath() const
{
    return m_file ? m_file->getPath().c_str() : "";
}

IWriteFile* createWriteFile(const char* name, bool append)
{
    auto* file = new CWriteFile(name, append);
    if (file->isOpen())
    {
        return file;
    }
    file->drop();
    return nullptr;
}

} // namespace travik::io
