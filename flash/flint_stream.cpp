/*
 * Reads SWF data through a window over the input, which is either a 4096-byte read-ahead copy or,
 * for read-only memory, the input's own bytes. Small reads take bytes from the window, and
 * read_bytes refills it when they run out. While a window is held, the input itself stands at the
 * window's end, so the stream's position comes from the window's start and use count. Bit reads
 * keep the rest of a partly used byte, which byte-sized reads discard by aligning. A short read
 * yields zeros and sets a flag that get_tag_end_position uses to stop loops over a tag.
 */
#include "flash/flint_stream.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace flint
{

stream::stream(rt_file* input, bool compressed) : m_input(input), m_compressed(compressed)
{
    m_string_scratch.reserve(256);
    m_tag_stack.reserve(16);
    // A read-only memory input cannot change under the stream: its bytes
    // serve as the window, read in place rather than copied window by window.
    if (input)
        if (membuf* memory = input->get_memory_buffer(); memory && memory->is_read_only())
        {
            m_view = static_cast<const std::uint8_t*>(memory->data());
            // With no data pointer the view stays unset, and the stream falls back to copied
            // windows.
            m_view_size = m_view ? memory->size() : 0;
        }
}

// Loads the next window from the input's current position; false means there is nothing to read.
// The previous window must be used up or dropped first, because its remaining bytes would be lost.
bool stream::fill_window()
{
    if (m_view)
    {
        // The window is the whole input, entered at the input's position;
        // the input stands at its end, as behind a window read ahead.
        const int position = m_input->get_position();
        m_bytes = m_view;
        m_window_start = 0;
        m_window_size = m_view_size;
        // An input position outside the data is pulled to its nearest end, which keeps the use
        // count within the window.
        m_window_used = std::clamp(position, 0, m_view_size);
        m_input->set_position(m_view_size);
        return m_window_used < m_window_size;
    }
    // Allocated on first use, so a stream that reads memory in place does not need it. The array
    // reports a failed resize through its size.
    if (m_window_storage.size() != k_window_bytes)
    {
        m_window_storage.resize(k_window_bytes);
        if (m_window_storage.size() != k_window_bytes)
            return false;
    }
    m_bytes = m_window_storage.data();
    // Taken before the read, which moves the input on to the window's end.
    m_window_start = m_input->get_position();
    m_window_used = 0;
    m_window_size = std::max(m_input->read_bytes(m_window_storage.data(), k_window_bytes), 0);
    return m_window_size > 0;
}

void stream::give_back_window()
{
    if (m_window_size == 0)
        return;
    // A fully used window needs no move, since the input already stands at the stream's position.
    if (m_window_used < m_window_size)
        m_input->set_position(m_window_start + m_window_used);
    m_window_used = 0;
    m_window_size = 0;
}

void stream::seek(int position)
{
    // The window's end counts as inside: for a window of 4096 bytes starting at 1000, position
    // 5096 just marks it used up, and the next read refills it.
    if (m_window_size > 0 && position >= m_window_start && position - m_window_start <= m_window_size)
    {
        m_window_used = position - m_window_start;
        return;
    }
    // The window must be emptied together with the move, or get_position would go on answering
    // from the old one.
    m_window_used = 0;
    m_window_size = 0;
    m_input->set_position(position);
}

int stream::read_bytes(void* dst, int count)
{
    if (count <= 0)
        return 0;
    std::uint8_t* out = static_cast<std::uint8_t*>(dst);
    int got = 0;
    while (got < count)
    {
        int available = m_window_size - m_window_used;
        if (available == 0)
        {
            if (m_view)
            {
                // A window over the whole input ends where the input does.
                if (m_window_size > 0 || !fill_window())
                    break;
                available = m_window_size - m_window_used;
            }
            else
            {
                // The window is used up, so the input stands at the stream's
                // position: large reads go straight to the caller.
                m_window_used = 0;
                m_window_size = 0;
                if (count - got >= k_window_bytes)
                {
                    // The window is empty here, so the input's own position is the stream's and
                    // nothing needs adjusting afterwards. A short result is final and goes to the
                    // zero fill below.
                    got += std::max(m_input->read_bytes(out + got, count - got), 0);
                    break;
                }
                if (!fill_window())
                    break;
                available = m_window_size;
            }
        }
        const int n = std::min(available, count - got);
        std::memcpy(out + got, m_bytes + m_window_used, static_cast<std::size_t>(n));
        m_window_used += n;
        got += n;
    }
    if (got < count)
    {
        // Callers ignore the count in places, so the missing tail is zeroed to give them defined
        // values.
        std::memset(static_cast<char*>(dst) + got, 0, static_cast<std::size_t>(count - got));
        m_input_ran_out = true;
    }
    return got;
}

// Handles fields that the current byte's leftover bits cannot satisfy. Near the window's end it
// goes byte by byte, so that read_bytes can refill or supply zeros.
std::uint32_t stream::read_uint_bytes(int bit_count)
{
    if (bit_count > 32)
    {
        // Reads and discards the high bits: a 40-bit request drops 8 and returns the next 32.
        read_uint(bit_count - 32);
        bit_count = 32;
    }
    if (bit_count > 0 && m_window_size - m_window_used >= 4)
    {
        // The unused bits, then whole bytes from the window (four at most)
        // until the field is complete.
        std::uint64_t bits = m_current_byte;
        int have = m_unused_bits;
        // With 3 bits left and 10 wanted, one byte brings the total to 11; the top 10 are returned
        // and 1 stays for the next field.
        while (have < bit_count)
        {
            bits = (bits << 8) | m_bytes[m_window_used++];
            have += 8;
        }
        const int rest = have - bit_count;
        m_current_byte = static_cast<std::uint8_t>(bits & ((1u << rest) - 1));
        m_unused_bits = static_cast<std::uint8_t>(rest);
        // The mask is needed because align() clears only the bit count, so old bits of the current
        // byte may still sit above the field.
        return static_cast<std::uint32_t>((bits >> rest) & ((std::uint64_t{1} << bit_count) - 1));
    }
    std::uint32_t value = 0;
    while (bit_count > 0)
    {
        if (m_unused_bits == 0)
        {
            if (m_window_used < m_window_size)
                m_current_byte = m_bytes[m_window_used++];
            else
                read_bytes(&m_current_byte, 1);
            m_unused_bits = 8;
        }
        if (bit_count >= m_unused_bits)
        {
            bit_count -= m_unused_bits;
            // Earlier bits go higher: a 12-bit field over AB C5 first gives 0xAB0, then the branch
            // below adds C and keeps the 5.
            value |= static_cast<std::uint32_t>(m_current_byte) << bit_count;
            m_current_byte = 0;
            m_unused_bits = 0;
        }
        else
        {
            const int shift = m_unused_bits - bit_count;
            value |= static_cast<std::uint32_t>(m_current_byte >> shift);
            m_current_byte = static_cast<std::uint8_t>(m_current_byte & ((1u << shift) - 1));
            m_unused_bits = static_cast<std::uint8_t>(shift);
            break;
        }
    }
    return value;
}

std::int32_t stream::read_sint(int bit_count)
{
    // Besides reading nothing, this keeps the sign shift below from getting a negative count.
    if (bit_count <= 0)
        return 0;
    if (bit_count > 32)
    {
        read_uint(bit_count - 32);
        bit_count = 32;
    }
    const std::uint32_t value = read_uint(bit_count);
    if (bit_count == 32)
        return static_cast<std::int32_t>(value);
    const std::uint32_t sign = 1u << (bit_count - 1);
    // Flipping the sign bit and subtracting it extends the sign: the 5-bit value 29 becomes 13,
    // and 13 - 16 is -3.
    return static_cast<std::int32_t>((value ^ sign) - sign);
}

// Reached when the window holds fewer than two bytes; read_bytes joins a value split across two
// windows.
std::uint16_t stream::read_u16_slow()
{
    std::uint8_t bytes[2];
    read_bytes(bytes, 2);
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t stream::read_u32()
{
    align();
    std::uint8_t bytes[4];
    if (m_window_size - m_window_used >= 4)
    {
        std::memcpy(bytes, m_bytes + m_window_used, 4);
        m_window_used += 4;
    }
    else
        read_bytes(bytes, 4);
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

float stream::read_fixed()
{
    m_unused_bits = 0;
    // The sign is applied before scaling: 0x00018000 is 98304, which gives 1.5.
    return static_cast<float>(static_cast<std::int32_t>(read_u32())) / 65536.0f;
}

float stream::read_float()
{
    m_unused_bits = 0;
    return std::bit_cast<float>(read_u32());
}

double stream::read_double()
{
    m_unused_bits = 0;
    // Read in its own statement because C++ does not fix the order of the two operands of |, and
    // the low word comes first in the stream.
    const std::uint64_t low = read_u32();
    return std::bit_cast<double>(low | (static_cast<std::uint64_t>(read_u32()) << 32));
}

float stream::read_float16()
{
    m_unused_bits = 0;
    const std::uint32_t half = read_u16();
    const std::uint32_t sign = (half >> 15) & 1;
    const std::uint32_t exponent = (half >> 10) & 0x1F;
    const std::uint32_t mantissa = half & 0x3FF;
    // Adding 111 moves the exponent from bias 16 to 127: 0x4000 has exponent 16, which becomes
    // 127, so the result is 1.0. Exponent 0 is left alone so that a zero half stays zero.
    return std::bit_cast<float>((sign << 31) | ((exponent ? exponent + 111 : 0) << 23) | (mantissa << 13));
}

std::uint32_t stream::read_vu32()
{
    std::uint32_t value = 0;
    for (int k = 0; k < 5; ++k)
    {
        const std::uint32_t byte = read_u8();
        // Seven bits per byte, lowest first: AC 02 gives 44 + 256 = 300. Of the fifth byte only
        // four bits fit, and reading stops there even if its top bit is set.
        value |= (byte & 0x7F) << (7 * k);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

void stream::read_string(rt_string* out)
{
    align();
    m_string_scratch.resize(0);
    for (;;)
    {
        const char c = static_cast<char>(read_u8());
        m_string_scratch.push_back(c);
        // A truncated input reads as zeros, which end the string.
        if (c == 0 || m_string_scratch.size() == INT_MAX)
            break;
    }
    // Only a string stopped by the size limit lacks its zero, and it gives up its last character
    // for one.
    if (m_string_scratch.back() != 0)
        m_string_scratch.back() = 0;
    *out = m_string_scratch.data();
    out->invalidate_hash();
}

void stream::read_string_with_length(rt_string* out)
{
    align();
    read_string_with_length(read_u8(), out);
}

void stream::read_string_with_length(int length, rt_string* out)
{
    align();
    m_string_scratch.resize(0);
    if (length < 0)
        length = 0;
    // Read in chunks: a length beyond the input's end costs no more memory
    // than the bytes that are there (the rest would read as zeros anyway).
    int done = 0;
    while (done < length)
    {
        const int chunk = std::min(length - done, 4096);
        const int old_size = m_string_scratch.size();
        m_string_scratch.resize(old_size + chunk);
        if (m_string_scratch.size() != old_size + chunk)
            break;
        const int got = read_bytes(m_string_scratch.data() + old_size, chunk);
        done += chunk;
        // For a claimed length of a million with 10 bytes left, this stops after a single
        // 4096-byte chunk.
        if (got < chunk)
            break;
    }
    m_string_scratch.push_back(0);
    *out = m_string_scratch.size() > 0 ? m_string_scratch.data() : "";
    out->invalidate_hash();
}

int stream::open_tag_slow()
{
    // Type and short length share 16 bits: 0x1283 is type 74 with length 3.
    const int header = read_u16();
    const int type = header >> 6;
    long long length = header & 0x3F;
    if (length == 0x3F)
        length = read_u32();
    m_last_tag_length = static_cast<int>(std::min<long long>(length, INT_MAX));
    // The position is taken after the whole header, so it is the body's start. The sum is 64 bits
    // wide because a length can reach 4294967295; it is then capped to fit the stack's int.
    const long long end = static_cast<long long>(get_position()) + length;
    m_tag_stack.push_back(static_cast<int>(std::min<long long>(end, INT_MAX)));
    return type;
}

int stream::get_tag_end_position()
{
    const int end = m_tag_stack.empty() ? INT_MAX : m_tag_stack.back();
    // A tag that claims more bytes than the input holds ends where the input
    // did: loops bounded by the tag's end and a count from the file would
    // otherwise read nothing up to billions of times.
    return m_input_ran_out ? std::min(end, get_position()) : end;
}

void stream::set_position(int position)
{
    // Leftover bits belong to the byte being left and must not lead the first field at the new
    // position.
    align();
    seek(position);
    // The new position may have data again, so tag ends go back to their recorded values.
    m_input_ran_out = false;
}

} // namespace flint
