/*
 * Serves a block of memory through the read-file interface. Reads copy from m_memory at m_position
 * and stop at m_size; asynchronous reads do their work at once, calling the callback before they
 * return. Clones keep positions of their own but share m_owner, which decides how long an owned
 * block lives. When m_owner is empty the caller keeps ownership, and the memory must outlive the
 * file and its clones.
 */
#include "engine/io/CMemoryReadFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace travik::io
{
namespace
{

// Deleting through a void pointer is undefined, so the block gets back the byte type it was
// allocated with.
void deleteBlock(const void* block)
{
    delete[] static_cast<const std::uint8_t*>(block);
}

} // namespace

CMemoryReadFile::CMemoryReadFile(const void* memory, std::int32_t size, const char* name,
                                 bool deleteWhenDropped)
    : m_memory(static_cast<const std::uint8_t*>(memory)), m_size(size), m_name(name ? name : "")
{
    if (deleteWhenDropped && memory)
    {
        m_owner = Owner(memory, deleteBlock, core::SAllocator<char>());
    }
}

CMemoryReadFile::CMemoryReadFile(const std::uint8_t* memory, Owner owner, std::int32_t size,
                                 const core::stringc& name)
    : m_memory(memory), m_owner(std::move(owner)), m_size(size), m_name(name)
{
}

std::int32_t CMemoryReadFile::read(void* buffer, std::uint32_t count)
{
    // Worked out in 64 bits so that a full unsigned 32-bit count compares correctly; with size 10
    // and position 8, a request for 5 copies 2 bytes.
    const std::int64_t available = std::int64_t{m_size} - m_position;
    const std::int64_t amount = std::min<std::int64_t>(count, available);
    if (amount <= 0)
    {
        return 0;
    }
    std::memcpy(buffer, m_memory + m_position, static_cast<std::size_t>(amount));
    m_position += static_cast<std::int32_t>(amount);
    return static_cast<std::int32_t>(amount);
}

bool CMemoryReadFile::readAsync(void* buffer, std::uint32_t count, ReadAsyncCallback callback, void* userData)
{
    const std::int32_t got = read(buffer, count);
    if (callback)
    {
        // The second argument is 1 when nothing was read, which includes a request for 0 bytes.
        callback(got, got == 0 ? 1 : 0, this, userData);
    }
    return true;
}

// A position the file cannot seek to is refused rather than read from the old
// position.
bool CMemoryReadFile::readAsync(void* buffer, std::uint32_t count, std::int32_t position,
                                ReadAsyncCallback callback, void* userData)
{
    if (!seek(position, false))
    {
        return false;
    }
    return readAsync(buffer, count, callback, userData);
}

bool CMemoryReadFile::seek(std::int32_t position, bool relative)
{
    const std::int64_t target = relative ? std::int64_t{m_position} + position : std::int64_t{position};
    // The end itself is a valid position, where reads return 0. A move past it is refused, not
    // shortened: from 8 in a block of 10, moving by 3 fails.
    if (target < 0 || target > m_size)
    {
        return false;
    }
    m_position = static_cast<std::int32_t>(target);
    return true;
}

IReadFile* CMemoryReadFile::clone(bool keepPosition)
{
    auto* copy = new CMemoryReadFile(m_memory, m_owner, m_size, m_name);
    if (keepPosition)
    {
        copy->m_position = m_position;
    }
    return copy;
}

const void* CMemoryReadFile::getBuffer(std::uint32_t* position) const
{
    if (position)
    {
        *position = static_cast<std::uint32_t>(m_position);
    }
    return m_memory;
}

void CMemoryReadFile::set(const void* memory, std::int32_t size, const char* name)
{
    m_memory = static_cast<const std::uint8_t*>(memory);
    m_size = size;
    // The old position might lie beyond the end of the new block.
    m_position = 0;
    m_name = name ? name : "";
}

IReadFile* createMemoryReadFile(const void* memory, std::int32_t size, const char* name,
                                bool deleteWhenDropped)
{
    return new CMemoryReadFile(memory, size, name, deleteWhenDropped);
}

} // namespace travik::io
