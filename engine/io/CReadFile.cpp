/*
 * Reads a disk file through a C stream and, when restoring is on, puts back the altered bytes at
 * the file's head as they are read. The constructors hand an opened file to adopt, which measures
 * it and sets m_file only on success; without m_file, reads return 0 and seeks fail. The stream
 * holds the only position, so seek, read and getPos all work on it directly.
 */
#include "engine/io/CReadFile.h"

#include "engine/core/Printer.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/DataScramble.h"

#include <climits>

namespace travik::io
{

CReadFile::CReadFile(const char* name, bool restore) : m_name(name ? name : "")
{
    if (m_name.empty())
    {
        return;
    }
    const CFilePtr file = CFileSystem::open(m_name.c_str(), "rb");
    if (file)
    {
        adopt(file, file->isFromMap());
    }
}

CReadFile::CReadFile(const CFilePtr& file, const char* name, bool restore) : m_name(name)
{
    adopt(file, restore);
}

void CReadFile::adopt(const CFilePtr& file, bool restore)
{
    std::FILE* handle = file->getHandle();
    // The position at the end gives the size; the stream must then go back to 0, where the first
    // read is expected to begin.
    if (std::fseek(handle, 0, SEEK_END) != 0)
    {
        return;
    }
    const long size = std::ftell(handle);
    // Positions and sizes of engine files are 32-bit; a larger file cannot be
    // read correctly through them.
    if (size < 0 || size > INT32_MAX || std::fseek(handle, 0, SEEK_SET) != 0)
    {
        os::Printer::log("File too large to read", file->getPath().c_str(), ELL_ERROR);
        return;
    }
    m_file = file;
    m_size = static_cast<std::int32_t>(size);
    // A file shorter than the altered head is read just as it is stored.
    m_restore = restore && m_size >= static_cast<std::int32_t>(datascramble::AlteredHeadLength);
}

std::int32_t CReadFile::read(void* buffer, std::uint32_t count)
{
    if (!m_file)
    {
        return 0;
    }
    std::FILE* handle = m_file->getHandle();
    // Taken before fread moves the stream, because restoreHead needs to know where in the head the
    // bytes in the buffer begin. A read of 4 bytes at position 2 passes 4 and 2.
    const long position = std::ftell(handle);
    // The count is capped so that the result fits the signed 32-bit return value.
    const std::uint32_t wanted = count > INT32_MAX ? INT32_MAX : count;
    const std::size_t got = std::fread(buffer, 1, wanted, handle);
    // Only bytes that were actually read are restored.
    if (m_restore && position >= 0 && position < static_cast<long>(datascramble::AlteredHeadLength))
    {
        datascramble::restoreHead(static_cast<std::uint8_t*>(buffer), got,
                                  static_cast<std::uint32_t>(position));
    }
    return static_cast<std::int32_t>(got);
}

bool CReadFile::readAsync(void* buffer, std::uint32_t count, ReadAsyncCallback callback, void* userData)
{
    return readAsync(buffer, count, getPos(), callback, userData);
}

// Disk files read at once, like the memory files, so the caller's callback
// always runs before this returns.
bool CReadFile::readAsync(void* buffer, std::uint32_t count, std::int32_t position,
                          ReadAsyncCallback callback, void* userData)
{
    if (!seek(position, false))
    {
        return false;
    }
    const std::int32_t got = read(buffer, count);
    if (callback)
    {
        callback(got, got <= 0 ? 1 : 0, this, userData);
    }
    return true;
}

bool CReadFile::seek(std::int32_t position, bool relative)
{
    if (!m_file)
    {
        return false;
    }
    return std::fseek(m_file->getHandle(), position, relative ? SEEK_CUR : SEEK_SET) == 0;
}

std::int32_t CReadFile::getPos() const
{
    if (!m_file)
    {
        return 0;
    }
    return static_cast<std::int32_t>(std::ftell(m_file->getHandle()));
}

const char* CReadFile::getFullPath() const
{
    return m_file ? m_file->getPath().c_str() : "";
}

// The clone opens the stored path itself, not through the name map again, and
// keeps restoring the head when this file does.
IReadFile* CReadFile::clone(bool keepPosition)
{
    if (!m_file)
    {
        return nullptr;
    }
    // Opening the path again gives the copy a stream with its own position, so the two files do
    // not move each other.
    const CFilePtr file = CFileSystem::openUnmapped(m_file->getPath().c_str(), "rb");
    if (!file)
    {
        return nullptr;
    }
    auto* copy = new CReadFile(file, getFileName(), m_restore);
    if (!copy->isOpen())
    {
        copy->drop();
        return nullptr;
    }
    if (keepPosition)
    {
        // The copy stands at 0, where adopt left its stream, until it is moved here.
        copy->seek(getPos(), false);
    }
    return copy;
}

IReadFile* createReadFile(const char* name)
{
    auto* file = new CReadFile(name, false);
    if (file->isOpen())
    {
        return file;
    }
    // A file that did not open is released here, so callers only have to check for null.
    file->drop();
    return nullptr;
}

} // namespace travik::io
