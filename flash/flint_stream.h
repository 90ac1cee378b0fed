// The SWF reader: bit fields (most significant bit first), little-endian
// numbers, strings and the tag framing that tells each tag loader where its
// tag ends. Reads past the end of the input deliver zero bytes.
#pragma once

#include "flash/base/container.h"
#include "flash/base/rt_file.h"
#include "flash/base/rt_string.h"
#include "flash/flint_types.h"

#include <climits>
#include <cstdint>

namespace flint
{

// Bit fields (most significant bit first) read from bytes in memory: each
// field is one 8-byte load and two shifts. A field may load the 8 bytes from
// the one it starts in, so the caller makes sure that many are there.
class bit_cursor
{
public:
    explicit bit_cursor(const std::uint8_t* start) : m_start(start) {}
    // 0 to 32 bits.
    std::uint32_t read_uint(int bit_count)
    {
        if (bit_count <= 0)
            return 0;
        const std::uint64_t word = next_word();
        m_bit += bit_count;
        return static_cast<std::uint32_t>(word >> (64 - bit_count));
    }
    std::int32_t read_sint(int bit_count)
    {
        if (bit_count <= 0)
            return 0;
        const std::int64_t word = static_cast<std::int64_t>(next_word());
        m_bit += bit_count;
        // The arithmetic shift carries the field's top bit down as its sign.
        return static_cast<std::int32_t>(word >> (64 - bit_count));
    }
    bool read_bool()
    {
        const bool set = ((m_start[m_bit >> 3] << (m_bit & 7)) & 0x80) != 0;
        ++m_bit;
        return set;
    }
    // The next 57 bits at least, most significant first, without reading
    // them; skip() then reads past those used.
    std::uint64_t peek_word() const { return next_word(); }
    void skip(int bit_count) { m_bit += bit_count; }
    int bits_read() const { return m_bit; }
    // The bytes the fields read so far began, a last partial one included.
    int bytes_begun() const { return (m_bit + 7) >> 3; }
    const std::uint8_t* start() const { return m_start; }

private:
    // The 64 bits from the current position on.
    std::uint64_t next_word() const
    {
        std::uint64_t word;
        __builtin_memcpy(&word, m_start + (m_bit >> 3), 8);
        return __builtin_bswap64(word) << (m_bit & 7);
    }

    const std::uint8_t* m_start;
    int m_bit = 0;
};

// A MATRIX record read from bits in memory (valid as bit_cursor says): at
// most 26 bytes, plus the 8 a field's load reaches. Inline: a timeline's
// place records are mostly a matrix.
[[gnu::always_inline]] inline void read_matrix(bit_cursor& cursor, matrix* out)
{
    // A copy of the cursor lives in registers: the bytes loaded cannot alias it.
    bit_cursor bits = cursor;
    // A group: head bits (a flag, when the group may be absent, and a 5-bit
    // count n), then two signed n-bit fields. Most groups fit the 57 bits of
    // one load; longer ones are read field by field.
    const auto read_group = [&bits](std::uint64_t word, int head, std::int32_t* a, std::int32_t* b) {
        const int n = static_cast<int>((word >> (64 - head)) & 31);
        if (n == 0)
        {
            bits.skip(head);
            *a = 0;
            *b = 0;
        }
        else if (head + 2 * n <= 57)
        {
            *a = static_cast<std::int32_t>(static_cast<std::int64_t>(word << head) >> (64 - n));
            *b = static_cast<std::int32_t>(static_cast<std::int64_t>(word << (head + n)) >> (64 - n));
            bits.skip(head + 2 * n);
        }
        else
        {
            bits.skip(head);
            *a = bits.read_sint(n);
            *b = bits.read_sint(n);
        }
    };
    // Fields of at most 31 bits convert exactly enough that no term can be
    // other than finite, and scaling by a power of two is exact: the terms
    // are those of the stream's field-by-field reads, bit for bit.
    constexpr float k_fixed = 1.0f / 65536.0f;
    float scale_x = 1.0f, scale_y = 1.0f, rotate_0 = 0.0f, rotate_1 = 0.0f;
    std::int32_t a = 0, b = 0;
    std::uint64_t word = bits.peek_word();
    if (word >> 63)
    {
        read_group(word, 6, &a, &b);
        scale_x = static_cast<float>(a) * k_fixed;
        scale_y = static_cast<float>(b) * k_fixed;
    }
    else
        bits.skip(1);
    word = bits.peek_word();
    if (word >> 63)
    {
        read_group(word, 6, &a, &b);
        rotate_0 = static_cast<float>(a) * k_fixed;
        rotate_1 = static_cast<float>(b) * k_fixed;
    }
    else
        bits.skip(1);
    read_group(bits.peek_word(), 5, &a, &b);
    cursor = bits;
    out->m_[0][0] = scale_x;
    out->m_[0][1] = rotate_1;
    out->m_[0][2] = static_cast<float>(a);
    out->m_[1][0] = rotate_0;
    out->m_[1][1] = scale_y;
    out->m_[1][2] = static_cast<float>(b);
}

class stream
{
public:
    // The stream does not own its input.
    stream(rt_file* input, bool compressed = false);
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;

    // The input, placed at the stream's position, for callers that read it
    // directly; the stream reads on from wherever they leave it.
    rt_file* get_underlying_stream()
    {
        give_back_window();
        return m_input;
    }
    bool is_compressed() const { return m_compressed; }

    // Bit fields of 0 to 32 bits; wider requests keep the low 32 bits.
    std::uint32_t read_uint(int bit_count)
    {
        // Bits left in the current byte need nothing read.
        if (bit_count > 0 && bit_count <= m_unused_bits)
        {
            const int shift = m_unused_bits - bit_count;
            const std::uint32_t value = static_cast<std::uint32_t>(m_current_byte >> shift);
            m_current_byte = static_cast<std::uint8_t>(m_current_byte & ((1u << shift) - 1));
            m_unused_bits = static_cast<std::uint8_t>(shift);
            return value;
        }
        return read_uint_bytes(bit_count);
    }
    std::int32_t read_sint(int bit_count);
    bool read_bool() { return read_uint(1) != 0; }

    // A run of bit fields read straight from the window (see bit_cursor).
    // The run starts at the next whole byte (the stream aligns) and is valid
    // only when has_bytes(n) held for n at least the run's bytes plus 8; the
    // stream reads on from where the run stopped once commit() is called.
    class bit_run : public bit_cursor
    {
    public:
        explicit bit_run(stream* in) : bit_cursor(in->m_bytes + in->m_window_used), m_in(in) { in->align(); }
        // Hands the whole bytes read back to the window and keeps the rest
        // of a byte begun, as the stream's own reads leave it.
        void commit()
        {
            const int bit = bits_read();
            const int rest = bit & 7;
            m_in->m_window_used += (bit >> 3) + (rest ? 1 : 0);
            m_in->m_unused_bits = static_cast<std::uint8_t>(rest ? 8 - rest : 0);
            m_in->m_current_byte = rest ? static_cast<std::uint8_t>(start()[bit >> 3] & ((1u << (8 - rest)) - 1)) : 0;
        }

    private:
        stream* m_in;
    };
    // The next count bytes of the window, from the next whole byte, to be
    // read in place; null when the window holds fewer. skip() then moves
    // the stream past the bytes used.
    const std::uint8_t* peek(int count) const { return has_bytes(count) ? m_bytes + m_window_used : nullptr; }
    void skip(int count)
    {
        align();
        m_window_used += count;
    }
    // True when the window holds count more bytes.
    bool has_bytes(int count) const { return m_window_size - m_window_used >= count; }
    void align() { m_unused_bits = 0; }

    std::uint8_t read_u8()
    {
        align();
        if (m_window_used < m_window_size)
            return m_bytes[m_window_used++];
        std::uint8_t byte;
        read_bytes(&byte, 1);
        return byte;
    }
    std::int8_t read_s8() { return static_cast<std::int8_t>(read_u8()); }
    // Inline while the window holds both bytes (most tags read several).
    std::uint16_t read_u16()
    {
        align();
        if (m_window_size - m_window_used >= 2)
        {
            const std::uint16_t value =
                static_cast<std::uint16_t>(m_bytes[m_window_used] | (m_bytes[m_window_used + 1] << 8));
            m_window_used += 2;
            return value;
        }
        return read_u16_slow();
    }
    std::int16_t read_s16() { return static_cast<std::int16_t>(read_u16()); }
    std::uint32_t read_u32();
    std::int32_t read_s32() { return static_cast<std::int32_t>(read_u32()); }
    // Signed 16.16 fixed point.
    float read_fixed();
    float read_float();
    double read_double();
    // A half float whose exponent bias is 16.
    float read_float16();
    std::uint32_t read_vu32();

    // Up to and including a zero byte.
    void read_string(rt_string* out);
    // A length byte, then that many bytes.
    void read_string_with_length(rt_string* out);
    // Exactly length bytes; the text ends at the first zero among them.
    void read_string_with_length(int length, rt_string* out);

    // Reads a tag header (2 bytes, or 6 when the short length is 63) and
    // opens the tag; returns its type. Inline while the window holds the
    // longest header: a movie has hundreds of thousands of tags.
    int open_tag()
    {
        align();
        if (m_window_size - m_window_used >= 6)
        {
            const std::uint8_t* at = m_bytes + m_window_used;
            const int header = at[0] | (at[1] << 8);
            long long length = header & 0x3F;
            int header_bytes = 2;
            if (length == 0x3F)
            {
                length = static_cast<std::uint32_t>(at[2] | (at[3] << 8) | (at[4] << 16)) |
                         (static_cast<std::uint32_t>(at[5]) << 24);
                header_bytes = 6;
            }
            m_window_used += header_bytes;
            m_last_tag_length = length < INT_MAX ? static_cast<int>(length) : INT_MAX;
            const long long end = static_cast<long long>(m_window_start) + m_window_used + length;
            m_tag_stack.push_back(end < INT_MAX ? static_cast<int>(end) : INT_MAX);
            return header >> 6;
        }
        return open_tag_slow();
    }
    // Skips to the innermost open tag's end and closes it.
    void close_tag()
    {
        if (m_tag_stack.empty())
            return;
        const int end = m_tag_stack.back();
        m_tag_stack.pop_back();
        // Within the window (the usual case): only the position moves.
        if (m_window_size > 0 && end >= m_window_start && end - m_window_start <= m_window_size)
            m_window_used = end - m_window_start;
        else
            seek(end);
        m_unused_bits = 0;
        m_input_ran_out = false;
    }
    // A tag to be read in place, without opening it: when the window holds
    // its header, its body and at least reach bytes from the body's start,
    // its type, with its body (*length bytes) at *body; -1 when not, and the
    // stream unchanged.
    int peek_tag(int reach, const std::uint8_t** body, int* length) const
    {
        const int available = m_window_size - m_window_used;
        const std::uint8_t* at = m_bytes + m_window_used;
        // The usual case: a short header, and room for any short tag and the reach.
        if (available >= 2 + (reach > 62 ? reach : 62) && (at[0] & 0x3F) != 0x3F)
        {
            *body = at + 2;
            *length = at[0] & 0x3F;
            return (at[0] | (at[1] << 8)) >> 6;
        }
        if (available < 6)
            return -1;
        const int header = at[0] | (at[1] << 8);
        int size = header & 0x3F;
        int header_bytes = 2;
        if (size == 0x3F)
        {
            const std::uint32_t long_size = static_cast<std::uint32_t>(at[2] | (at[3] << 8) | (at[4] << 16)) |
                                            (static_cast<std::uint32_t>(at[5]) << 24);
            if (long_size > static_cast<std::uint32_t>(available))
                return -1;
            size = static_cast<int>(long_size);
            header_bytes = 6;
        }
        if (available - header_bytes < (size > reach ? size : reach))
            return -1;
        *body = at + header_bytes;
        *length = size;
        return header >> 6;
    }
    // Moves past the tag peek_tag() gave, as open_tag() and then
    // close_tag() would; returns the position after it.
    int skip_tag(const std::uint8_t* body, int length)
    {
        m_window_used = static_cast<int>(body - m_bytes) + length;
        m_last_tag_length = length;
        m_unused_bits = 0;
        m_input_ran_out = false;
        return m_window_start + m_window_used;
    }
    // The innermost open tag's end; INT_MAX (no bound) when none is open.
    // Once a read has come up short, no further than the current position.
    int get_tag_end_position();
    // The length of the last tag header read (after the header).
    int get_tag_length() const { return m_last_tag_length; }
    int get_open_tag_count() const { return m_tag_stack.size(); }

    int get_position() const
    {
        return m_window_size > 0 ? m_window_start + m_window_used : m_input->get_position();
    }
    void set_position(int position);

    // Reads count bytes, zero-filling what the input does not deliver;
    // returns the bytes that came from the input.
    int read_bytes(void* dst, int count);

private:
    // Bytes are taken from a window read ahead from the input, so that each
    // field costs no call through the input's table; while the window holds
    // bytes the input stands at its end.
    static constexpr int k_window_bytes = 4096;
    bool fill_window();
    int open_tag_slow();
    std::uint32_t read_uint_bytes(int bit_count);
    std::uint16_t read_u16_slow();
    // Puts the input back at the stream's position and empties the window.
    void give_back_window();
    void seek(int position);

    rt_file* m_input;
    // The window's bytes: m_window_storage, or (for a read-only memory
    // input) the input's own bytes, all of them, read in place.
    const std::uint8_t* m_bytes = nullptr;
    array<std::uint8_t> m_window_storage;
    const std::uint8_t* m_view = nullptr;
    int m_view_size = 0;
    int m_window_start = 0;
    int m_window_used = 0;
    int m_window_size = 0;
    bool m_compressed;
    std::uint8_t m_current_byte = 0;
    std::uint8_t m_unused_bits = 0;
    array<int> m_tag_stack;
    array<char> m_string_scratch;
    int m_last_tag_length = 0;
    // A read came up short since the last seek: the input is at its end.
    bool m_input_ran_out = false;
};

} // namespace flint
