/*
 * Manages a block of bytes that is either owned and growable or borrowed and fixed. Appending
 * leads to resize, which rounds the need up and calls reserve, the one place that enlarges
 * storage. A borrowed view keeps a capacity of zero, and its read-only flag stops it being resized
 * or freed. Constructors and assignment return no status, so a caller must compare sizes to notice
 * a failed allocation.
 */
#include "flash/base/membuf.h"

#include "flash/flint_allocator.h"

#include <cstring>

namespace flint
{

membuf::membuf(const void* data, int size)
{
    append(data, size);
}

membuf::membuf(const membuf& other)
{
    append(other.m_data, other.m_size);
}

membuf::membuf(const rt_string& text)
{
    append(text);
}

membuf::membuf(read_only_enum, const void* data, int size)
    : m_size(size > 0 ? size : 0), m_data(const_cast<void*>(data)), m_read_only(true)
{
}

membuf::~membuf()
{
    if (!m_read_only && m_capacity > 0)
        free_internal(m_data, static_cast<std::size_t>(m_capacity));
    m_data = nullptr;
}

int membuf::capacity(int n)
{
    if (n <= 0)
        return 256;
    // 1 gives 256, 256 stays 256 and 257 gives 512. The 64-bit sum keeps sizes near the int limit
    // from wrapping.
    const long long rounded = (static_cast<long long>(n) + 255) / 256 * 256;
    return rounded > 0x7FFFFFFF ? -1 : static_cast<int>(rounded);
}

bool membuf::reserve(int new_capacity)
{
    if (m_read_only || new_capacity <= m_capacity)
        return !m_read_only;
    void* grown = m_data ? realloc_internal(m_data, static_cast<std::size_t>(new_capacity),
                                            static_cast<std::size_t>(m_capacity))
                         : malloc_internal(static_cast<std::size_t>(new_capacity));
    // m_data is replaced only after success, so a failed growth keeps the old block and its
    // capacity.
    if (!grown)
        return false;
    m_data = grown;
    m_capacity = new_capacity;
    return true;
}

bool membuf::resize(int new_size)
{
    if (m_read_only || new_size < 0)
        return false;
    if (new_size > m_capacity)
    {
        const int wanted = capacity(new_size);
        if (wanted < 0 || !reserve(wanted))
            return false;
    }
    m_size = new_size;
    return true;
}

bool membuf::append(const void* data, int size)
{
    if (size <= 0)
        return size == 0;
    const int old_size = m_size;
    if (static_cast<long long>(old_size) + size > 0x7FFFFFFF)
        return false;
    // The data may lie in this buffer's own storage, which growing may move.
    if (m_data && data >= m_data && data < static_cast<char*>(m_data) + m_size)
    {
        const membuf copy(data, size);
        return append(copy.m_data, copy.m_size);
    }
    if (!resize(old_size + size))
        return false;
    std::memcpy(static_cast<char*>(m_data) + old_size, data, static_cast<std::size_t>(size));
    return true;
}

void membuf::shrink()
{
    if (m_read_only || !m_data || m_capacity == m_size)
        return;
    if (m_size == 0)
    {
        free_internal(m_data);
        m_data = nullptr;
        m_capacity = 0;
        return;
    }
    void* shrunk = realloc_internal(m_data, static_cast<std::size_t>(m_size), static_cast<std::size_t>(m_capacity));
    if (!shrunk)
        return;
    m_data = shrunk;
    // The capacity is now exact and need not be a multiple of 256; the next growth through resize
    // rounds again.
    m_capacity = m_size;
}

membuf& membuf::operator=(const membuf& other)
{
    if (&other == this)
        return *this;
    if (m_read_only)
    {
        // The destination never stays a view: it takes storage of its own.
        m_read_only = false;
        // The viewed bytes belong to someone else, so the pointer is dropped, not freed. Zero
        // capacity makes reserve allocate a fresh block.
        m_data = nullptr;
        m_capacity = 0;
        m_size = 0;
    }
    if (!resize(other.m_size))
        return *this;
    if (other.m_size > 0)
        std::memcpy(m_data, other.m_data, static_cast<std::size_t>(other.m_size));
    return *this;
}

bool membuf::operator==(const membuf& other) const
{
    // Empty buffers may hold null pointers, so memcmp is skipped for them.
    return m_size == other.m_size &&
           (m_size == 0 || std::memcmp(m_data, other.m_data, static_cast<std::size_t>(m_size)) == 0);
}

} // namespace flint
