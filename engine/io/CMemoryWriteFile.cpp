#include "engine/io/CMemoryWriteFile.h"

#include "engine/core/Printer.h"
#include "engine/core/memory/TravikAlloc.h"

#include <algorithm>
#include <cstring>

namespace travik::io
{

CMemoryWriteFile::CMemoryWriteFile(std::uint32_t initialCapacity)
{
    reserve(std::min<std::size_t>(initialCapacity, MaxSize));
}

CMemoryWriteFile::~CMemoryWriteFile()
{
    TravikFree(m_bytes);
}

bool CMemoryWriteFile::reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
    {
        return true;
    }
    auto* bytes = static_cast<std::uint8_t*>(TravikAlloc(capacity));
    if (!bytes)
    {
        return false;
    }
    if (m_size > 0)
    {
        std::memcpy(bytes, m_bytes, m_size);
    }
    TravikFree(m_bytes);
    m_bytes = bytes;
    m_capacity = capacity;
    return true;
}

// Growth doubles the needed size where the limit allows, so that a file built
// by many small writes is copied only a few times.
bool CMemoryWriteFile::growTo(std::int64_t size)
{
    if (size <= static_cast<std::int64_t>(m_size))
    {
        return true;
    }
    const auto needed = static_cast<std::size_t>(size);
    if (needed > MaxSize)
    {
        os::Printer::log("Memory file would grow beyond its limit", ELL_ERROR);
        return false;
    }
    if (needed > m_capacity && !reserve(std::min(2 * needed, MaxSize)) && !reserve(needed))
    {
        os::Printer::log("Not enough memory to grow a memory file", ELL_ERROR);
        return false;
    }
    std::memset(m_bytes + m_size, 0, needed - m_size);
    m_size = needed;
    return true;
}

std::int32_t CMemoryWriteFile::write(const void* data, std::uint32_t count)
{
    const std::int64_t end = std::int64_t{m_position} + count;
    if (!growTo(end))
    {
        return 0;
    }
    if (count > 0)
    {
        std::memcpy(m_bytes + m_position, data, count);
    }
    m_position = static_cast<std::int32_t>(end);
    return static_cast<std::int32_t>(count);
}

// Both seeks move the position; a position past the end makes the byte at it
// part of the file, zero until written.
bool CMemoryWriteFile::seek(std::int32_t position, bool relative)
{
    std::int64_t target = relative ? std::int64_t{m_position} + position : std::int64_t{position};
    if (relative && target < 0)
    {
        target = 0;
    }
    if (target < 0 || (target > static_cast<std::int64_t>(m_size) && !growTo(target + 1)))
    {
        return false;
    }
    m_position = static_cast<std::int32_t>(target);
    return true;
}

} // namespace travik::io
