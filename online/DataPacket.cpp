/*
 * Builds lobby messages in a growing byte buffer and reads them back, with one cursor serving both
 * directions. A new packet's cursor stands at 2, leaving room for the length that packMessage
 * fills in last. The add calls go through Append and Reserve, while the get calls are bounded by
 * the message length, which stays 0 until packMessage or setMessageBody sets it. Reading therefore
 * needs setMessageBody first, which puts the cursor at 0.
 */
#include "online/DataPacket.h"

#include <cstring>
#include <new>

DataPacketLobby::DataPacketLobby() : m_buffer(kInitialCapacity, 0) {}

// The copy's cursor ends at 0, ready for reading, and it has no next packet, so it is independent
// of any queue the source is linked in. Address and port are not copied.
DataPacketLobby::DataPacketLobby(const DataPacket& source) : m_buffer(kInitialCapacity, 0)
{
    // Only a DataPacketLobby has a data type to take over; for another kind of packet the default
    // 1 stays.
    if (auto* lobby = dynamic_cast<const DataPacketLobby*>(&source))
        m_dataType = lobby->m_dataType;
    setMessageBody(source.getMessageBody(), source.getMessageLen());
}

bool DataPacketLobby::Reserve(int n)
{
    if (n < 0)
        return false;
    // 64-bit arithmetic: cursor + n never wraps.
    const int64_t needed = static_cast<int64_t>(m_cursor) + n;
    int64_t capacity = static_cast<int64_t>(m_buffer.size());
    if (needed <= capacity)
        return true;
    // Doubling starts from the current size: with the cursor at 4090 and 10 bytes to add, 4100 are
    // needed and 4096 becomes 8192.
    while (capacity < needed)
        capacity *= 2;
    if (capacity > (int64_t{1} << 30))
        return false;
    // A failed allocation becomes a false result, and the bytes already in the buffer stay as they
    // were.
    try {
        m_buffer.resize(static_cast<size_t>(capacity), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool DataPacketLobby::Append(const void* bytes, int n)
{
    if (!Reserve(n))
        return false;
    if (n > 0)
        std::memcpy(m_buffer.data() + m_cursor, bytes, static_cast<size_t>(n));
    m_cursor += n;
    return true;
}

bool DataPacketLobby::addByte(unsigned char value)
{
    return Append(&value, 1);
}

// High byte first whatever the machine's byte order: 0x1234 is written as 12 34.
bool DataPacketLobby::addShort(short value)
{
    const auto v = static_cast<uint16_t>(value);
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return Append(b, 2);
}

bool DataPacketLobby::addInt(int value)
{
    const auto v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    return Append(b, 4);
}

bool DataPacketLobby::addFloat(float value)
{
    // memcpy takes the float's bit pattern without breaking aliasing rules. 1.0f is 0x3F800000 and
    // goes out as 00 00 80 3F.
    uint32_t v;
    std::memcpy(&v, &value, 4);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return Append(b, 4);
}

bool DataPacketLobby::addQueryString(const char* bytes, short length)
{
    if (!bytes || length <= 0)
        return false;
    return Append(bytes, length);
}

bool DataPacketLobby::addShortLenString(const char* text, short length)
{
    if (!text || length == 0)
        return false;
    // The length is taken as unsigned, so a short of -1 stands for 65535 bytes.
    const int n = static_cast<uint16_t>(length);
    // Room for length and text is secured together, so a failure never leaves a length without its
    // bytes.
    if (!Reserve(n + 2))
        return false;
    addShort(length);
    return Append(text, n);
}

bool DataPacketLobby::addBlob(const char* data, short length)
{
    const int n = (!data || length < 0) ? 0 : length;
    if (!Reserve(n + 2))
        return false;
    addShort(static_cast<short>(n));
    return Append(data, n);
}

// Nests the other packet's message behind a u16 length. Its message length is 0 before
// packMessage, so it must be packed first or it nests as empty. The packet is only read and stays
// the caller's.
bool DataPacketLobby::addPacket(DataPacket* packet)
{
    if (!packet)
        return false;
    const int n = packet->getMessageLen();
    if (n < 0 || n > 0xFFFF || !Reserve(n + 2))
        return false;
    addShort(static_cast<short>(static_cast<uint16_t>(n)));
    return Append(packet->getMessageBody(), n);
}

// Call it after the last add. With InitMessage alone the cursor is at 8, so the message length is
// 8 and the first two bytes become 00 06.
void DataPacketLobby::packMessage()
{
    m_messageLength = m_cursor;
    const auto rest = static_cast<uint16_t>(m_cursor - 2);
    m_buffer[0] = static_cast<uint8_t>(rest >> 8);
    m_buffer[1] = static_cast<uint8_t>(rest);
}

void DataPacketLobby::setMessageBody(const char* bytes, int length)
{
    if (!bytes || length < 0)
        length = 0;
    // The cursor goes to 0 before Reserve, which measures from the cursor. If Reserve fails, the
    // packet is left as an empty message.
    m_cursor = 0;
    m_messageLength = 0;
    if (!Reserve(length))
        return;
    if (length > 0)
        std::memcpy(m_buffer.data(), bytes, static_cast<size_t>(length));
    m_messageLength = length;
}

void DataPacketLobby::InitMessage(int id)
{
    addByte(1);
    addByte(2);
    addInt(id);
}

int DataPacketLobby::GetMMOMessageType()
{
    short id = 0;
    getShort(id);
    return id;
}

// A packed packet holding only its id has 8 bytes and gives 10: 00 08, then 00 06 01 02 and the
// four id bytes.
std::vector<char> DataPacketLobby::Packet2String() const
{
    std::vector<char> out(2 + static_cast<size_t>(m_messageLength));
    out[0] = static_cast<char>((m_messageLength >> 8) & 0xFF);
    out[1] = static_cast<char>(m_messageLength & 0xFF);
    if (m_messageLength > 0)
        std::memcpy(out.data() + 2, m_buffer.data(), static_cast<size_t>(m_messageLength));
    return out;
}

// The result counts the bytes consumed, so a caller can step to what follows; bytes beyond the
// message are ignored.
int DataPacketLobby::String2Packet(const char* text, int size)
{
    if (!text || size < 2)
        return -1;
    const int length = (static_cast<uint8_t>(text[0]) << 8) | static_cast<uint8_t>(text[1]);
    if ((length & 0x8000) != 0 || length + 2 > size)
        return -1;
    setMessageBody(text + 2, length);
    return length + 2;
}

// Reading the id moves the cursor on by four, so a second call returns the next field instead. The
// two marker bytes must have been read before it.
int DataPacketLobby::GetMessageType()
{
    int id = 0;
    getInt(id);
    return id;
}

bool DataPacketLobby::getByte(unsigned char& value)
{
    // Like the other number reads, this sets the output to zero first and leaves the cursor alone
    // when too few bytes remain.
    value = 0;
    if (Remaining() < 1)
        return false;
    value = m_buffer[static_cast<size_t>(m_cursor++)];
    return true;
}

bool DataPacketLobby::getShort(short& value)
{
    value = 0;
    if (Remaining() < 2)
        return false;
    const uint8_t* p = m_buffer.data() + m_cursor;
    value = static_cast<short>(static_cast<uint16_t>((p[0] << 8) | p[1]));
    m_cursor += 2;
    return true;
}

bool DataPacketLobby::getInt(int& value)
{
    value = 0;
    if (Remaining() < 4)
        return false;
    const uint8_t* p = m_buffer.data() + m_cursor;
    // The bytes are widened to unsigned before shifting, since a top byte of 0x80 or more would
    // not fit a signed int.
    value = static_cast<int>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
    m_cursor += 4;
    return true;
}

bool DataPacketLobby::getFloat(float& value)
{
    value = 0.0f;
    if (Remaining() < 4)
        return false;
    const uint8_t* p = m_buffer.data() + m_cursor;
    const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    std::memcpy(&value, &v, 4);
    m_cursor += 4;
    return true;
}

bool DataPacketLobby::getShortLenString(char*& text, short& length)
{
    length = 0;
    if (Remaining() < 2)
        return false;
    getShort(length);
    if (length < 0 || Remaining() < length)
        return false;
    // The cursor has already passed the two length bytes, so after an empty string the next field
    // still reads correctly although the result is false.
    if (length == 0) {
        text = nullptr;
        return false;
    }
    text = new char[static_cast<size_t>(length) + 1];
    std::memcpy(text, m_buffer.data() + m_cursor, static_cast<size_t>(length));
    text[length] = 0;
    m_cursor += length;
    return true;
}

bool DataPacketLobby::getBlob(char*& data, short& length)
{
    const int start = m_cursor;
    if (!getShort(length) || length < 0 || Remaining() < length) {
        // A refused blob leaves the cursor where it was.
        m_cursor = start;
        data = nullptr;
        length = 0;
        return false;
    }
    // The extra byte holds a terminating zero that length does not count; it also gives an empty
    // blob a real array to free.
    data = new char[static_cast<size_t>(length) + 1];
    if (length > 0)
        std::memcpy(data, m_buffer.data() + m_cursor, static_cast<size_t>(length));
    data[length] = 0;
    m_cursor += length;
    return true;
}

bool DataPacketLobby::getPacket(DataPacket*& packet)
{
    packet = nullptr;
    if (Remaining() < 2)
        return false;
    const uint8_t* p = m_buffer.data() + m_cursor;
    // The length is put together as an int rather than read with getShort, so nested messages of
    // 32768 to 65535 bytes are not taken as negative.
    const int n = (p[0] << 8) | p[1];
    if (Remaining() - 2 < n)
        return false;
    // The nested packet is a separate copy that the caller must delete. Its cursor is at 0, so a
    // packet nested after packMessage starts with its own two length bytes.
    auto* nested = new DataPacketLobby();
    nested->setMessageBody(reinterpret_cast<const char*>(p + 2), n);
    m_cursor += 2 + n;
    packet = nested;
    return true;
}
