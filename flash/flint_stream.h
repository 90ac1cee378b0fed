// The SWF reader: bit fields (most significant bit first), little-endian
// numbers, strings and the tag framing that tells each tag loader where its
// tag ends. Reads past the end of the input deliver zero bytes.
#pragma once

#include "flash/base/container.h"
#include "flash/base/rt_file.h"
#include "flash/base/rt_string.h"

#include <cstdint>

namespace flint
{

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

    // A run of bit fields read straight from the window, 32 bits at a time,
    // for records of many fields such as matrices. Valid only when
    // has_bytes(n) held for n at least the run's bytes plus 4; the stream
    // reads on from where the run stopped once commit() is called.
    class bit_run
    {
    public:
        explicit bit_run(stream* in)
            : m_in(in), m_start(in->m_window.data() + in->m_window_used), m_next(m_start),
              m_bits(in->m_current_byte & ((1u << in->m_unused_bits) - 1)), m_have(in->m_unused_bits)
        {
        }
        // 0 to 32 bits, most significant first.
        std::uint32_t read_uint(int bit_count)
        {
            if (bit_count <= 0)
                return 0;
            if (m_have < bit_count)
            {
                // m_bits holds fewer than 32 bits: room for 32 more.
                m_bits = (m_bits << 32) | (static_cast<std::uint32_t>(m_next[0]) << 24) |
                         (static_cast<std::uint32_t>(m_next[1]) << 16) | (static_cast<std::uint32_t>(m_next[2]) << 8) |
                         m_next[3];
                m_next += 4;
                m_have += 32;
            }
            // Bits above m_have are stale and masked off here rather than
            // cleared on every read; a refill shifts them out of the word.
            m_have -= bit_count;
            const std::uint64_t value = m_bits >> m_have;
            return static_cast<std::uint32_t>(value & ((std::uint64_t{1} << bit_count) - 1));
        }
        std::int32_t read_sint(int bit_count)
        {
            if (bit_count <= 0)
                return 0;
            const std::uint32_t value = read_uint(bit_count);
            if (bit_count >= 32)
                return static_cast<std::int32_t>(value);
            const std::uint32_t sign = 1u << (bit_count - 1);
            return static_cast<std::int32_t>((value ^ sign) - sign);
        }
        bool read_bool() { return read_uint(1) != 0; }
        // Hands the whole bytes read ahead back to the window and keeps the
        // rest of the current byte, as the stream's own reads leave it.
        void commit()
        {
            const int whole = m_have / 8;
            m_in->m_window_used += static_cast<int>(m_next - m_start) - whole;
            m_in->m_unused_bits = static_cast<std::uint8_t>(m_have % 8);
            m_in->m_current_byte = static_cast<std::uint8_t>((m_bits >> (whole * 8)) & ((1u << (m_have % 8)) - 1));
        }

    private:
        stream* m_in;
        const std::uint8_t* m_start;
        const std::uint8_t* m_next;
        std::uint64_t m_bits;
        int m_have;
    };
    // True when the window holds count more bytes.
    bool has_bytes(int count) const { return m_window_size - m_window_used >= count; }
    void align() { m_unused_bits = 0; }

    std::uint8_t read_u8()
    {
        align();
        if (m_window_used < m_window_size)
            return m_window[m_window_used++];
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
                static_cast<std::uint16_t>(m_window[m_window_used] | (m_window[m_window_used + 1] << 8));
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
    // opens the tag; returns its type.
    int open_tag();
    // Skips to the innermost open tag's end and closes it.
    void close_tag();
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
    std::uint32_t read_uint_bytes(int bit_count);
    std::uint16_t read_u16_slow();
    // Puts the input back at the stream's position and empties the window.
    void give_back_window();
    void seek(int position);

    rt_file* m_input;
    array<std::uint8_t> m_window;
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
