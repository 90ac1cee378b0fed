#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace netlib
{

// A fixed-capacity bit buffer in which every multiplayer payload is written
// and read. Bits are packed most significant bit of each byte first; wider
// values go out in 8-bit pieces, least significant piece first. Failures do
// not stop the caller: they set a bit of the error word, which the caller
// tests once after a group of writes. Overflow is sticky (no later write
// changes anything until the word is cleared); a failing read returns 0 and
// leaves the read cursor where it was.
//
// Every bit at or after the write cursor is kept 0, because writes OR their
// bits into the buffer.
class NetBitStream
{
public:
    enum : uint32_t
    {
        ERROR_UNDERFLOW = 1,
        ERROR_OVERFLOW = 2,
    };

    explicit NetBitStream(uint32_t capacityBytes);
    NetBitStream(const NetBitStream& other);
    NetBitStream& operator=(const NetBitStream& other);
    virtual ~NetBitStream();

    // Equal when both hold the same written bits, whatever their capacities
    // and read cursors.
    bool operator==(const NetBitStream& other) const;

    void Reset();
    void SetRevertPoint();
    void Revert();

    // Copies count bytes into the start of the buffer as the stream's content.
    // More bytes than the capacity are refused: nothing is copied and the
    // overflow bit is set.
    bool SetBuffer(const uint8_t* bytes, uint32_t count);
    // Copies the bytes holding the content; returns their count, or -1 (and
    // copies nothing) when the destination is too small.
    int32_t GetBuffer(uint8_t* destination, uint32_t size) const;

    void WriteBit(uint32_t value);
    void WriteByte(uint32_t value, uint32_t bits);
    void WriteU32(uint32_t value, uint32_t bits);
    void WriteByteArray_BitSize(const uint8_t* bytes, uint32_t bits);
    void WriteByteArray(const uint8_t* bytes, uint32_t count);
    void WriteStream(const NetBitStream& other);
    // A length byte, then that many bytes of the text; the length is cut to
    // limit when limit is nonzero, and never exceeds 255.
    void WriteString(const char* text, uint32_t limit);

    uint32_t ReadBit();
    uint32_t ReadByte(uint32_t bits);
    uint32_t ReadU32(uint32_t bits);
    void ReadByteArray_BitSize(uint8_t* destination, uint32_t bits);
    void ReadByteArray(uint8_t* destination, uint32_t count);
    std::string ReadString();

    const uint8_t* GetData() const { return m_buffer.get(); }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetReadCursor() const { return m_readCursor; }
    uint32_t GetWriteCursor() const { return m_writeCursor; }
    uint32_t GetError() const { return m_error; }
    // Whole bytes holding the written bits.
    uint32_t GetSizeBytes() const { return (m_writeCursor + 7) / 8; }

private:
    uint64_t CapacityBits() const { return uint64_t(m_capacity) * 8; }
    uint64_t FreeBits() const { return CapacityBits() - m_writeCursor; }
    uint32_t UnreadBits() const { return m_writeCursor > m_readCursor ? m_writeCursor - m_readCursor : 0; }
    void Allocate(uint32_t capacityBytes);
    // Unchecked: the bits are known to fit, or to be there.
    void PutBits(uint64_t wire, uint32_t bits);
    uint64_t GetBits(uint32_t bits);

    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_capacity = 0;
    uint32_t m_readCursor = 0;
    uint32_t m_writeCursor = 0;
    uint32_t m_savedReadCursor = 0;
    uint32_t m_savedWriteCursor = 0;
    uint32_t m_error = 0;
};

// A fixed number of equally sized streams.
class NetBitStreamArray
{
public:
    NetBitStreamArray(uint32_t count, uint32_t capacityBytes);

    NetBitStream* GetStream(uint32_t index) { return m_streams[index].get(); }
    void ClearAllStreams();
    void CopyAllStreams(NetBitStream& destination) const;

private:
    uint32_t m_count;
    std::unique_ptr<std::unique_ptr<NetBitStream>[]> m_streams;
};

} // namespace netlib
