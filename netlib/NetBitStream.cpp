/*
 * Packs values into a fixed buffer at a write cursor and takes them out again at a separate read
 * cursor, both counted in bits. Small values go through single-byte steps, 32-bit values through a
 * 64-bit window when there is room, and byte arrays through 8-byte groups; strings and whole
 * streams build on the array path. Writers check the free space and the sticky overflow bit before
 * touching memory, and the unchecked helpers rely on that. Because most writes OR into the buffer,
 * whatever moves the write cursor back has to clear the bits behind it. A caller can mark a point,
 * write a group, test the error word and revert.
 */
#include "netlib/NetBitStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace netlib
{
namespace
{

// Cursors are 32-bit bit indices, so a buffer may hold at most this many bytes.
constexpr uint32_t kMaxCapacityBytes = UINT32_MAX / 8;

// The mask keeps the first bits of a byte: 3 gives 0xE0, and 0 gives 0 because the cast drops the
// upper byte.
uint8_t HighBitsMask(uint32_t bits)
{
    return uint8_t(0xFF00u >> bits);
}

// The first byte in memory becomes the most significant, so shifting the word moves bits in stream
// order across byte borders. The memcpy allows an unaligned address.
uint64_t LoadBigEndian(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

void StoreBigEndian(uint8_t* bytes, uint64_t word)
{
    word = std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
    std::memcpy(bytes, &word, 8);
}

} // namespace

NetBitStream::NetBitStream(uint32_t capacityBytes)
{
    Allocate(capacityBytes);
}

// Copies content and both cursors, but not the error word or the revert point, which start at 0.
// If the allocation fails, the copy is an empty stream of capacity 0.
NetBitStream::NetBitStream(const NetBitStream& other)
{
    Allocate(other.m_capacity);
    if (m_capacity == other.m_capacity && m_capacity > 0)
    {
        std::memcpy(m_buffer.get(), other.m_buffer.get(), m_capacity);
        m_readCursor = other.m_readCursor;
        m_writeCursor = other.m_writeCursor;
    }
}

NetBitStream& NetBitStream::operator=(const NetBitStream& other)
{
    if (&other == this)
    {
        return *this;
    }
    // The buffer is replaced only when it is too small. A larger one is kept, but the capacity
    // below still becomes the other stream's, so both overflow at the same length.
    if (m_capacity < other.m_capacity)
    {
        Allocate(other.m_capacity);
        if (m_capacity != other.m_capacity)
        {
            m_readCursor = m_writeCursor = 0;
            return *this;
        }
    }
    if (m_capacity > 0)
    {
        std::memset(m_buffer.get(), 0, m_capacity);
    }
    if (other.m_capacity > 0)
    {
        std::memcpy(m_buffer.get(), other.m_buffer.get(), other.m_capacity);
    }
    m_capacity = other.m_capacity;
    m_readCursor = other.m_readCursor;
    m_writeCursor = other.m_writeCursor;
    return *this;
}

NetBitStream::~NetBitStream() = default;

// Drops the old buffer first, so a refused size or failed allocation leaves a null buffer with
// capacity 0, and later writes report overflow instead of touching memory. The new bytes start at
// zero, as the OR-ing writes need. Cursors are left to the caller.
void NetBitStream::Allocate(uint32_t capacityBytes)
{
    m_buffer.reset();
    m_capacity = 0;
    if (capacityBytes > kMaxCapacityBytes)
    {
        return;
    }
    m_buffer.reset(new (std::nothrow) uint8_t[std::max(capacityBytes, 1u)]());
    if (m_buffer)
    {
        m_capacity = capacityBytes;
    }
}

bool NetBitStream::operator==(const NetBitStream& other) const
{
    if (&other == this)
    {
        return true;
    }
    // Whole bytes are compared, including the unused low bits of the last one, so this relies on
    // those bits being 0. Empty streams compare equal without a look at their buffers, which may
    // be null.
    return m_writeCursor == other.m_writeCursor &&
           (m_writeCursor == 0 || std::memcmp(m_buffer.get(), other.m_buffer.get(), GetSizeBytes()) == 0);
}

void NetBitStream::Reset()
{
    m_readCursor = m_writeCursor = 0;
    m_savedReadCursor = m_savedWriteCursor = 0;
    m_error = 0;
    if (m_buffer)
    {
        std::memset(m_buffer.get(), 0, m_capacity);
    }
}

// There is one revert point, and a new call replaces it. Clearing the error word ties later errors
// to the group that follows, so test for earlier errors before calling.
void NetBitStream::SetRevertPoint()
{
    m_savedReadCursor = m_readCursor;
    m_savedWriteCursor = m_writeCursor;
    m_error = 0;
}

void NetBitStream::Revert()
{
    m_readCursor = m_savedReadCursor;
    m_writeCursor = m_savedWriteCursor;
    m_error = 0;
    // Bits written since the revert point must be zeroed, or later writes would OR into them. With
    // the cursor back at 13, byte 1 keeps its top 5 bits (mask 0xF8) and all bytes after it are
    // cleared. A cursor at the very end has nothing behind it.
    uint32_t byte = m_writeCursor / 8;
    if (byte >= m_capacity)
    {
        return;
    }
    m_buffer[byte] &= HighBitsMask(m_writeCursor % 8);
    std::memset(m_buffer.get() + byte + 1, 0, m_capacity - byte - 1);
}

bool NetBitStream::SetBuffer(const uint8_t* bytes, uint32_t count)
{
    if (count > m_capacity)
    {
        m_error |= ERROR_OVERFLOW;
        return false;
    }
    if (count > 0)
    {
        std::memcpy(m_buffer.get(), bytes, count);
    }
    m_writeCursor = count * 8;
    return true;
}

int32_t NetBitStream::GetBuffer(uint8_t* destination, uint32_t size) const
{
    uint32_t count = GetSizeBytes();
    if (size < count)
    {
        return -1;
    }
    if (count > 0)
    {
        std::memcpy(destination, m_buffer.get(), count);
    }
    return int32_t(count);
}

void NetBitStream::WriteBit(uint32_t value)
{
    if ((m_error & ERROR_OVERFLOW) || m_writeCursor >= CapacityBits())
    {
        m_error |= ERROR_OVERFLOW;
        return;
    }
    uint8_t bit = uint8_t(0x80u >> (m_writeCursor % 8));
    uint8_t& byte = m_buffer[m_writeCursor / 8];
    // Sets or clears the bit outright, so unlike the OR-ing writes it does not depend on the old
    // value. It can also fill the last bit of the buffer.
    byte = value ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
    ++m_writeCursor;
}

void NetBitStream::WriteByte(uint32_t value, uint32_t bits)
{
    // The bits that spill out of the current byte are stored into the next
    // one even when none spill, so more than 8 bits must be free.
    uint64_t free = FreeBits();
    if ((m_error & ERROR_OVERFLOW) || bits > 8 || bits > free || free <= 8)
    {
        m_error |= ERROR_OVERFLOW;
        return;
    }
    // Left-aligns the value in a byte and drops bits above the width. Writing 5 in 3 bits at
    // cursor 6 gives top 0xA0: the current byte takes 0x02 (bits 10) and the next one 0x80 (bit
    // 1).
    uint32_t top = (value << (8 - bits)) & 0xFFu;
    uint32_t offset = m_writeCursor % 8;
    uint32_t index = m_writeCursor / 8;
    m_buffer[index] |= uint8_t(top >> offset);
    m_buffer[index + 1] = uint8_t(top << (8 - offset));
    m_writeCursor += bits;
}

void NetBitStream::WriteU32(uint32_t value, uint32_t bits)
{
    if (bits > 32)
    {
        m_error |= ERROR_OVERFLOW;
        return;
    }
    // Each piece needs more than 8 free bits after the ones before it; when
    // the last one has them, all pieces go in at once.
    if (!(m_error & ERROR_OVERFLOW) && FreeBits() > 8 * ((bits + 7) / 8))
    {
        // Collects the pieces in the order they are sent, lowest first: 0xABC in 12 bits becomes
        // 0xBC followed by 0xA, so wire is 0xBCA.
        uint64_t wire = 0;
        for (uint32_t shift = 0; shift < bits; shift += 8)
        {
            uint32_t width = std::min(8u, bits - shift);
            wire = wire << width | ((value >> shift) & (0xFFu >> (8 - width)));
        }
        PutBits(wire, bits);
        return;
    }
    // Reached when the last piece lacks room or overflow is already set. Pieces that still fit are
    // written before the overflow bit is set: 32 bits into an empty 4-byte stream store three
    // pieces and fail on the fourth.
    for (uint32_t shift = 0; shift < bits; shift += 8)
    {
        WriteByte((value >> shift) & 0xFFu, std::min(8u, bits - shift));
    }
}

void NetBitStream::PutBits(uint64_t wire, uint32_t bits)
{
    // With no bits and a byte-aligned cursor the shift below would be by 64, which is undefined.
    if (bits == 0)
    {
        return;
    }
    uint32_t offset = m_writeCursor % 8;
    uint32_t span = offset + bits;
    // Moves the bits to where the cursor stands within a 64-bit window. At offset 4, the 12 bits
    // 0xBCA make the window start 0x0BCA, so 0x0B is ORed into the first byte and 0xCA into the
    // second. Callers pass at most 32 bits, so the span stays within 39.
    uint64_t aligned = wire << (64 - span);
    uint8_t* out = m_buffer.get() + m_writeCursor / 8;
    for (uint32_t byte = 0; byte * 8 < span; ++byte)
    {
        out[byte] |= uint8_t(aligned >> (56 - 8 * byte));
    }
    m_writeCursor += bits;
}

uint64_t NetBitStream::GetBits(uint32_t bits)
{
    if (bits == 0)
    {
        return 0;
    }
    uint32_t offset = m_readCursor % 8;
    uint32_t span = offset + bits;
    const uint8_t* in = m_buffer.get() + m_readCursor / 8;
    uint64_t window = 0;
    for (uint32_t byte = 0; byte * 8 < span; ++byte)
    {
        window |= uint64_t(in[byte]) << (56 - 8 * byte);
    }
    m_readCursor += bits;
    // The left shift drops the bits before the cursor and the right shift those after the value. A
    // width of 0 has returned already, since shifting by 64 is undefined.
    return window << offset >> (64 - bits);
}

void NetBitStream::WriteByteArray_BitSize(const uint8_t* bytes, uint32_t bits)
{
    if ((m_error & ERROR_OVERFLOW) || bits > FreeBits())
    {
        m_error |= ERROR_OVERFLOW;
        return;
    }
    if (bits == 0)
    {
        return;
    }
    uint32_t whole = bits / 8;
    uint32_t rest = bits % 8;
    uint32_t offset = m_writeCursor % 8;
    uint8_t* out = m_buffer.get() + m_writeCursor / 8;
    if (offset == 0)
    {
        std::memcpy(out, bytes, whole);
        if (rest)
        {
            out[whole] = bytes[whole] & HighBitsMask(rest);
        }
    }
    else
    {
        // Eight bytes at a time, the bits spilled into the next group kept in
        // a register rather than read back from the buffer. Every byte
        // touched holds some of the new bits, so none lies at or beyond the
        // capacity.
        uint32_t i = 0;
        uint8_t spill = out[0];
        for (; i + 8 <= whole; i += 8)
        {
            uint64_t word = LoadBigEndian(bytes + i);
            // The spill supplies the first offset bits and the word the rest. At offset 3, 61 bits
            // of the word fit here and its last 3 wait at the top of spill for the next group.
            StoreBigEndian(out + i, uint64_t(spill) << 56 | word >> offset);
            spill = uint8_t(word << (8 - offset));
        }
        // The pending bits must reach the buffer before the byte loop ORs into this byte. If no
        // group ran, this stores the byte's own value back.
        out[i] = spill;
        for (; i < whole; ++i)
        {
            out[i] |= uint8_t(bytes[i] >> offset);
            out[i + 1] = uint8_t(bytes[i] << (8 - offset));
        }
        if (rest)
        {
            uint8_t last = bytes[whole] & HighBitsMask(rest);
            out[whole] |= uint8_t(last >> offset);
            // The following byte is touched only if bits really spill, as it may lie past the
            // capacity. At offset 3, 5 remaining bits just fit, while 6 spill one.
            if (offset + rest > 8)
            {
                out[whole + 1] = uint8_t(last << (8 - offset));
            }
        }
    }
    m_writeCursor += bits;
}

void NetBitStream::WriteByteArray(const uint8_t* bytes, uint32_t count)
{
    // Without this check the multiplication could wrap: 536870912 bytes times 8 is 0 in 32 bits,
    // and the write would appear to succeed.
    if (count > kMaxCapacityBytes)
    {
        m_error |= ERROR_OVERFLOW;
        return;
    }
    WriteByteArray_BitSize(bytes, count * 8);
}

void NetBitStream::WriteStream(const NetBitStream& other)
{
    if (&other == this)
    {
        // A partly filled last byte is both the end of the source and the start of the
        // destination, so the content is taken from a copy.
        std::vector<uint8_t> copy(m_buffer.get(), m_buffer.get() + GetSizeBytes());
        WriteByteArray_BitSize(copy.data(), m_writeCursor);
        return;
    }
    WriteByteArray_BitSize(other.m_buffer.get(), other.m_writeCursor);
}

void NetBitStream::WriteString(const char* text, uint32_t limit)
{
    // A null text is written as an empty string. The length byte may fit when the text does not,
    // leaving a length without its text, so test the error word and revert the group if needed.
    size_t length = text ? std::strlen(text) : 0;
    if (limit != 0)
    {
        length = std::min<size_t>(length, limit);
    }
    length = std::min<size_t>(length, 255);
    WriteByte(uint32_t(length), 8);
    WriteByteArray(reinterpret_cast<const uint8_t*>(text), uint32_t(length));
}

uint32_t NetBitStream::ReadBit()
{
    if (m_readCursor >= CapacityBits())
    {
        m_error |= ERROR_UNDERFLOW;
        return 0;
    }
    uint32_t bit = (m_buffer[m_readCursor / 8] >> (7 - m_readCursor % 8)) & 1u;
    ++m_readCursor;
    return bit;
}

uint32_t NetBitStream::ReadByte(uint32_t bits)
{
    if (bits > 8 || bits > UnreadBits())
    {
        m_error |= ERROR_UNDERFLOW;
        return 0;
    }
    if (bits == 0)
    {
        return 0; // the cursor may stand at the end of the buffer
    }
    uint32_t offset = m_readCursor % 8;
    uint32_t index = m_readCursor / 8;
    // Undoes the split made by WriteByte: at cursor 6, bytes 0x02 and 0x80 give a window of 0xA0,
    // and 3 bits of that are 5. The second byte is read only when the value reaches into it.
    uint32_t window = uint32_t(m_buffer[index]) << offset;
    if (offset + bits > 8)
    {
        window |= m_buffer[index + 1] >> (8 - offset);
    }
    m_readCursor += bits;
    return (window & 0xFFu) >> (8 - bits);
}

uint32_t NetBitStream::ReadU32(uint32_t bits)
{
    if (bits > 32)
    {
        m_error |= ERROR_UNDERFLOW;
        return 0;
    }
    uint32_t value = 0;
    if (bits <= UnreadBits())
    {
        // Every piece is there: read them at once, the last piece lowest.
        uint64_t wire = GetBits(bits);
        // The last piece sent is the highest and may be short. For 12 bits, wire 0xBCA first
        // yields 0xA at shift 8, then 0xBC at shift 0, giving 0xABC.
        uint32_t shift = (bits - 1) / 8 * 8;
        for (uint32_t remaining = bits; remaining > 0; shift -= 8)
        {
            uint32_t width = remaining - shift;
            value |= uint32_t(wire & (0xFFu >> (8 - width))) << shift;
            wire >>= width;
            remaining = shift;
        }
        return value;
    }
    // Too few bits remain for the whole value, yet pieces that are there are still read and move
    // the cursor, while missing ones add 0 and set the underflow bit. Asking for 32 bits with 20
    // left returns the low 16.
    for (uint32_t shift = 0; shift < bits; shift += 8)
    {
        value |= ReadByte(std::min(8u, bits - shift)) << shift;
    }
    return bits == 32 ? value : value & ((1u << bits) - 1);
}

// The destination needs room for the bit count rounded up to whole bytes. On underflow it is left
// untouched, so callers must test the error word before using it.
void NetBitStream::ReadByteArray_BitSize(uint8_t* destination, uint32_t bits)
{
    if (bits > UnreadBits())
    {
        m_error |= ERROR_UNDERFLOW;
        return;
    }
    if (bits == 0)
    {
        return;
    }
    uint32_t count = (bits + 7) / 8;
    uint32_t offset = m_readCursor % 8;
    const uint8_t* in = m_buffer.get() + m_readCursor / 8;
    uint32_t available = m_capacity - m_readCursor / 8;
    if (offset == 0)
    {
        std::memcpy(destination, in, count);
    }
    else
    {
        // A whole 8-byte group has bits in the byte after it, so that byte is
        // inside the buffer.
        uint32_t i = 0;
        for (; i + 8 <= bits / 8; i += 8)
        {
            StoreBigEndian(destination + i, LoadBigEndian(in + i) << offset | in[i + 8] >> (8 - offset));
        }
        for (; i < count; ++i)
        {
            // The last bits wanted may end in the buffer's final byte; 0 then stands in for the
            // byte beyond it.
            uint32_t next = i + 1 < available ? in[i + 1] : 0;
            destination[i] = uint8_t((in[i] << offset) | (next >> (8 - offset)));
        }
    }
    if (bits % 8)
    {
        // The low bits of the last byte belong to whatever follows in the stream, so they are
        // cleared.
        destination[count - 1] &= HighBitsMask(bits % 8);
    }
    m_readCursor += bits;
}

void NetBitStream::ReadByteArray(uint8_t* destination, uint32_t count)
{
    if (count > kMaxCapacityBytes)
    {
        m_error |= ERROR_UNDERFLOW;
        return;
    }
    ReadByteArray_BitSize(destination, count * 8);
}

std::string NetBitStream::ReadString()
{
    // Zero-filled with room for 255 characters and a terminator. If the announced length exceeds
    // what is left, nothing is copied and the result is empty with the underflow bit set. A zero
    // byte inside the text ends the string early.
    char area[257] = {};
    uint32_t length = ReadByte(8);
    ReadByteArray(reinterpret_cast<uint8_t*>(area), length);
    return std::string(area);
}

NetBitStreamArray::NetBitStreamArray(uint32_t count, uint32_t capacityBytes)
    : m_count(count), m_streams(new std::unique_ptr<NetBitStream>[count])
{
    for (uint32_t i = 0; i < count; ++i)
    {
        m_streams[i] = std::make_unique<NetBitStream>(capacityBytes);
    }
}

void NetBitStreamArray::ClearAllStreams()
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        m_streams[i]->Reset();
    }
}

// Appends the streams bit by bit without padding: 3 bits and 5 bits share one byte. No lengths are
// written, so the reader must know them. Once the destination overflows, the remaining streams add
// nothing.
void NetBitStreamArray::CopyAllStreams(NetBitStream& destination) const
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        destination.WriteStream(*m_streams[i]);
    }
}

} // namespace netlib
