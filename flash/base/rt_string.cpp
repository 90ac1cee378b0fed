/*
 * Stores, edits and hashes strings that sit inline or in a heap buffer, and walks them as UTF-8.
 * Length changes go through resize, which moves the text between the two forms. Neither resize nor
 * assign_text touches the cached hash, so a method that changes text through them has to
 * invalidate the hash or set it from the source. The UTF-8 methods find characters by decoding
 * from the start and stop at a code of 0.
 */
#include "flash/base/rt_string.h"

#include "flash/base/utf8.h"
#include "flash/flint_allocator.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace flint
{

namespace
{

// Rounds up to a multiple of 16 that leaves room for the closing zero: length 15 gives 16 bytes,
// length 16 gives 32.
std::uint32_t heap_capacity_for(int length)
{
    return (static_cast<std::uint32_t>(length) + 16) & ~15u;
}

} // namespace

rt_string::rt_string(const char* text) : rt_string()
{
    if (text)
        assign_text(text, static_cast<int>(std::strlen(text)));
}

void rt_string::copy_heap_text(const rt_string& other)
{
    // The copy constructor calls this before either union form is set, so a valid empty inline
    // string must exist before assign_text asks for the size. The hash is already copied and stays
    // as it is.
    m_local.size = 1;
    m_local.buffer[0] = 0;
    assign_text(other.c_str(), other.size());
}

void rt_string::free_heap()
{
    free_internal(m_heap.buffer, m_heap.capacity);
}

void rt_string::assign_text(const char* text, int length)
{
    // The text may lie inside this string's own buffer, which resize may move.
    if (text >= c_str() && text <= c_str() + size())
    {
        rt_string copy;
        if (!copy.resize(length))
            return;
        std::memcpy(copy.data(), text, static_cast<std::size_t>(length));
        copy.data()[length] = 0;
        // The copy's text lies outside this buffer, so the nested call takes the plain path below.
        assign_text(copy.c_str(), length);
        return;
    }
    if (!resize(length))
        return;
    std::memcpy(data(), text, static_cast<std::size_t>(length));
    data()[size()] = 0;
}

rt_string& rt_string::operator=(const char* text)
{
    if (!text)
        return *this;
    assign_text(text, static_cast<int>(std::strlen(text)));
    invalidate_hash();
    return *this;
}

rt_string& rt_string::assign_slow(const rt_string& other)
{
    if (&other == this)
        return *this;
    assign_text(other.c_str(), other.size());
    // The source's hash is reused, computed now if it was not cached. The name flags are dropped
    // because they described the old text, while this string's constant flag stays.
    const std::uint32_t hash = static_cast<std::uint32_t>(other.get_hashi()) & k_hash_mask;
    m_hash_flags = (m_hash_flags & ~(k_hash_mask | k_name_flags)) | hash;
    return *this;
}

rt_string& rt_string::operator+=(const char* text)
{
    if (!text)
        return *this;
    const int old_length = size();
    const std::size_t added = std::strlen(text);
    // Appending part of the string to itself needs a copy, since resize may free or overwrite the
    // bytes that text points to.
    if (text >= c_str() && text <= c_str() + old_length)
    {
        const rt_string copy(text);
        return *this += copy.c_str();
    }
    // The limit is tested by subtraction before the cast to int, so a huge added length cannot
    // wrap into a small one.
    if (added > 0x7FFFFFF0u - static_cast<std::size_t>(old_length) ||
        !resize(old_length + static_cast<int>(added)))
        return *this;
    std::memcpy(data() + old_length, text, added);
    data()[size()] = 0;
    invalidate_hash();
    return *this;
}

bool rt_string::operator==(const char* text) const
{
    return std::strcmp(c_str(), text ? text : "") == 0;
}

bool rt_string::operator==(const rt_string& other) const
{
    if (&other == this)
        return true;
    // Sizes are compared first, which keeps memcmp within both buffers.
    return size() == other.size() && std::memcmp(c_str(), other.c_str(), static_cast<std::size_t>(size())) == 0;
}

// Inline text stays inline up to 14 bytes, longer text goes to the heap, and heap text that
// shrinks to 14 or less comes back inline.
bool rt_string::resize(int new_length)
{
    if (new_length < 0 || new_length > 0x7FFFFFF0)
        return false;
    const int old_length = size();
    if (new_length == old_length)
        return true;
    if (!is_heap())
    {
        if (new_length <= k_local_max)
        {
            // The stored value is length + 1, from 1 to 15, so it never equals the heap marker of
            // -1.
            m_local.size = static_cast<std::int8_t>(new_length + 1);
            m_local.buffer[new_length] = 0;
            return true;
        }
        const std::uint32_t capacity = heap_capacity_for(new_length);
        char* buffer = static_cast<char*>(malloc_internal(capacity));
        if (!buffer)
            return false; // out of memory: the text stays as it was
        std::memset(buffer, 0, capacity);
        // The two forms overlap in the union, so the inline bytes must be copied out before the
        // heap fields are written over them.
        std::memcpy(buffer, m_local.buffer, static_cast<std::size_t>(old_length));
        m_heap.marker = -1;
        m_heap.length_plus_one = static_cast<std::uint32_t>(new_length) + 1;
        m_heap.capacity = capacity;
        m_heap.buffer = buffer;
        return true;
    }
    if (new_length > k_local_max)
    {
        const std::uint32_t capacity = heap_capacity_for(new_length);
        // Lengths with the same rounded capacity keep their buffer: growing from 20 to 31 stays at
        // 32 bytes, and 32 moves to 48. The fields change only after the reallocation has
        // succeeded.
        if (capacity != m_heap.capacity)
        {
            char* buffer = static_cast<char*>(realloc_internal(m_heap.buffer, capacity, m_heap.capacity));
            if (!buffer)
                return false;
            m_heap.buffer = buffer;
            m_heap.capacity = capacity;
        }
        m_heap.length_plus_one = static_cast<std::uint32_t>(new_length) + 1;
        m_heap.buffer[new_length] = 0;
        return true;
    }
    char* old_buffer = m_heap.buffer;
    const std::uint32_t old_capacity = m_heap.capacity;
    // The inline form is built aside because writing m_local destroys the heap pointer and
    // capacity, which are still needed to free the buffer. Reading 15 bytes is within bounds, as a
    // heap buffer has at least 16.
    local_form local;
    std::memcpy(local.buffer, old_buffer, 15);
    local.size = static_cast<std::int8_t>(new_length + 1);
    local.buffer[new_length] = 0;
    m_local = local;
    free_internal(old_buffer, old_capacity);
    return true;
}

void rt_string::erase(int position, int count)
{
    const int length = size();
    if (position < 0 || count <= 0 || position >= length)
        return;
    // Clamping by subtraction avoids adding position and count, which could overflow.
    if (count > length - position)
        count = length - position;
    char* text = data();
    // The tail moves together with its closing zero, before resize cuts the length. Erasing 2
    // bytes at position 1 of "abcdef" moves "def" down and leaves "adef".
    std::memmove(text + position, text + position + count, static_cast<std::size_t>(length - position - count) + 1);
    resize(length - count);
    invalidate_hash();
}

// Hashes from the last byte to the first, with A to Z folded to lower case, so "a" and "A" both
// give 177604. A hash whose 24 bits are all ones equals the not-computed mark; it is worked out
// again on each request, with the same result of -1.
int rt_string::compute_hashi() const
{
    std::uint32_t h = 5381;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(c_str());
    for (int k = size() - 1; k >= 0; --k)
    {
        unsigned byte = text[k];
        if (byte >= 'A' && byte <= 'Z')
            byte += 0x20;
        h = (h * 33) ^ byte;
    }
    const std::uint32_t cached = h & k_hash_mask;
    m_hash_flags = (m_hash_flags & ~k_hash_mask) | cached;
    // Sign-extend the 24 bits.
    return static_cast<int>(cached << 8) >> 8;
}

bool rt_string::check_path() const
{
    bool path = false;
    for (const char* p = c_str(); *p; ++p)
        if (*p == ':' || *p == '.')
        {
            path = true;
            break;
        }
    // The checked bit is set for either answer, which tells "no path" apart from "not looked at
    // yet".
    if (is_constant())
        m_hash_flags |= k_name_checked | (path ? k_name_is_path : 0);
    return path;
}

void rt_string::set_constant(bool on)
{
    // Clearing the name flags makes the next may_be_path call scan the text again.
    m_hash_flags &= ~k_name_flags;
    if (on)
        m_hash_flags |= k_constant_flag;
    else
        m_hash_flags &= ~k_constant_flag;
}

int rt_string::stricmp(const char* a, const char* b)
{
    return strcasecmp(a, b);
}

// Counts the characters that start before byte_count. One that straddles the limit counts in full:
// two 2-byte characters with a limit of 3 give 2.
int rt_string::utf8_char_count(const char* text, int byte_count)
{
    if (byte_count <= 0)
        return 0;
    const char* cursor = text;
    int count = 0;
    while (decode_next_unicode_character(&cursor) != 0)
    {
        ++count;
        if (cursor - text >= byte_count)
            break;
    }
    return count;
}

// A negative index reads the first character, and an index past the end gives 0.
std::uint32_t rt_string::utf8_char_at(int index) const
{
    if (index < 0)
        index = 0;
    const char* cursor = c_str();
    std::uint32_t code = 0;
    for (int k = 0; k <= index; ++k)
    {
        code = decode_next_unicode_character(&cursor);
        if (code == 0)
            return 0;
    }
    return code;
}

// Takes characters from start up to but not including end: 1 to 3 of "héllo" gives "él", which is
// 3 bytes. An end past the text takes the rest, and a start that is negative or past the text
// gives an empty string.
rt_string rt_string::utf8_substring(int start, int end) const
{
    if (start == end)
        return rt_string();
    const char* text = c_str();
    const char* cursor = text;
    const char* start_position = nullptr;
    const char* end_position = text + size();
    for (int index = 0;; ++index)
    {
        if (index == start)
            start_position = cursor;
        if (decode_next_unicode_character(&cursor) == 0)
            break;
        if (index == end - 1)
        {
            end_position = cursor;
            break;
        }
    }
    rt_string result;
    if (start_position && end_position > start_position)
        result.assign_text(start_position, static_cast<int>(end_position - start_position));
    return result;
}

namespace
{

rt_string map_case(const rt_string& source, int (*mapping)(int))
{
    rt_string result;
    const char* cursor = source.c_str();
    for (std::uint32_t code = decode_next_unicode_character(&cursor); code != 0;
         code = decode_next_unicode_character(&cursor))
    {
        // The C case functions are defined for byte values, so codes above 255 pass through
        // unchanged.
        if (code <= 255)
            code = static_cast<std::uint32_t>(mapping(static_cast<int>(code))) & 0xFF;
        result.append_wide_char(code);
    }
    return result;
}

} // namespace

rt_string rt_string::utf8_to_lower() const
{
    return map_case(*this, [](int c) { return std::tolower(c); });
}

rt_string rt_string::utf8_to_upper() const
{
    return map_case(*this, [](int c) { return std::toupper(c); });
}

void rt_string::append_wide_char(std::uint32_t code)
{
    // A code of 0 appends nothing: the text stays zero-terminated at its length.
    if (code == 0)
        return;
    char bytes[8];
    int length = 0;
    // The code is encoded aside first, because its byte length must be known before the string can
    // grow.
    encode_unicode_character(bytes, &length, code);
    const int old_length = size();
    if (!resize(old_length + length))
        return;
    std::memcpy(data() + old_length, bytes, static_cast<std::size_t>(length));
    data()[size()] = 0;
    invalidate_hash();
}

// Works in two passes over units that must end with a 0: the first adds up the encoded lengths so
// that the target is sized once, the second writes the bytes. The first sum includes the closing 0
// unit, hence the total - 1.
template <class Unit>
void rt_string::encode_units(rt_string* target, const Unit* units)
{
    long long total = 0;
    for (const Unit* unit = units;; ++unit)
    {
        total += encoded_length(*unit);
        if (*unit == 0)
            break;
    }
    if (total - 1 > 0x7FFFFFFF)
        return;
    if (!target->resize(static_cast<int>(total - 1)))
        return;
    target->invalidate_hash();
    char* out = target->data();
    int index = 0;
    for (const Unit* unit = units;; ++unit)
    {
        if (*unit == 0)
            break;
        encode_unicode_character(out, &index, *unit);
    }
    out[index] = 0;
}

void rt_string::encode_utf8_from_wchar(rt_string* target, const std::uint16_t* units)
{
    encode_units(target, units);
}

void rt_string::encode_utf8_from_wchar(rt_string* target, const std::uint32_t* units)
{
    encode_units(target, units);
}

rt_string string_printf(const char* format, ...)
{
    char buffer[500];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return rt_string(buffer);
}

} // namespace flint
