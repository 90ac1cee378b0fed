#include "engine/io/CMemoryWriteFile.h"

#include <climits>
#include <cstring>

namespace travik::io
{

CMemoryWriteFile::CMemoryWriteFile(std::uint32_t initialCapacity)
{
    m_bytes.reserve(initialCapacity);
}

void CMemoryWriteFile::growTo(std::size_t size, std::size_t capacity)
{
    if (capacity > m_bytes.capacity())
    {
        m_bytes.reserve(capacity);
    }
    m_bytes.resize(size, 0);
}

std::int32_t CMemoryWriteFile::write(const void* data, std::uint32_t count)
{
    const std::int64_t end = std::int64_t{m_position} + count;
    // Positions are 32-bit; a write that would end past them is refused.
    if (end > INT32_MAX)
    {
        return 0;
    }
    const auto endSize = static_cast<std::size_t>(end);
    if (endSize > m_bytes.size())
    {
        growTo(endSize, endSize > m_bytes.capacity() ? 2 * endSize : 0);
    }
    if (count > 0)
    {
        std::memcpy(m_bytes.data() + m_position, data, count);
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
    if (target < 0 || target >= INT32_MAX)
    {
        return false;
    }
    m_position = static_cast<std::int32_t>(target);
    const auto needed = static_cast<std::size_t>(target) + 1;
    if (static_cast<std::size_t>(target) > m_bytes.size())
    {
        growTo(needed, m_bytes.capacity() < needed ? 2 * needed : 0);
    }
    return true;
}

} // namespace travik::io
