// Lobby packets: a byte buffer with a cursor. A request is built by
// InitMessage, the add calls and packMessage; a received body is given by
// setMessageBody and read by the get calls. Every multi-byte integer and
// length is big-endian, the float alone little-endian.
//
// Wire form: u16 length of the rest, 0x01 0x02, i32 message id, fields.
// Strings and blobs returned by the get calls are new[] arrays the caller
// frees with delete[].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DataPacket
{
public:
    virtual ~DataPacket() = default;
    virtual bool addByte(unsigned char value) = 0;
    virtual bool getByte(unsigned char& value) = 0;
    virtual bool addInt(int value) = 0;
    virtual bool getInt(int& value) = 0;
    virtual bool addFloat(float value) = 0;
    virtual bool getFloat(float& value) = 0;
    virtual bool addShort(short value) = 0;
    virtual bool getShort(short& value) = 0;
    virtual bool addQueryString(const char* bytes, short length) = 0;
    virtual bool addShortLenString(const char* text, short length) = 0;
    virtual bool getShortLenString(char*& text, short& length) = 0;
    virtual bool addBlob(const char*, short) { return false; }
    virtual bool getBlob(char*& data, short& length)
    {
        data = nullptr;
        length = 0;
        return false;
    }
    virtual bool addPacket(DataPacket* packet) = 0;
    virtual bool getPacket(DataPacket*& packet) = 0;
    virtual void packMessage() = 0;
    virtual int getMessageLen() const = 0;
    virtual const char* getMessageBody() const = 0;
    virtual void setMessageBody(const char* bytes, int length) = 0;
    virtual DataPacket* getNextPacket() const = 0;
    virtual void setNextPacket(DataPacket* next) = 0;
    virtual void InitMessage(int) {}
    virtual int GetMessageType() { return -1; }
};

class DataPacketLobby final : public DataPacket
{
public:
    static constexpr int kInitialCapacity = 4096;

    DataPacketLobby();
    // A copy of another packet's message (its data type too).
    explicit DataPacketLobby(const DataPacket& source);

    bool addByte(unsigned char value) override;
    bool getByte(unsigned char& value) override;
    bool addInt(int value) override;
    bool getInt(int& value) override;
    bool addFloat(float value) override;
    bool getFloat(float& value) override;
    bool addShort(short value) override;
    bool getShort(short& value) override;
    // The bytes unchanged, no length in front; false for null or 0 bytes.
    bool addQueryString(const char* bytes, short length) override;
    // u16 length then the bytes; nothing at all (false) for null or 0.
    bool addShortLenString(const char* text, short length) override;
    // An empty string reads as none: null text and false.
    bool getShortLenString(char*& text, short& length) override;
    // u16 length then the bytes; null or negative counts as empty (00 00).
    bool addBlob(const char* data, short length) override;
    // An empty blob reads as a one-byte zero buffer and true.
    bool getBlob(char*& data, short& length) override;
    bool addPacket(DataPacket* packet) override;
    bool getPacket(DataPacket*& packet) override;
    // Writes the length of the rest into bytes 0 and 1.
    void packMessage() override;
    int getMessageLen() const override { return m_messageLength; }
    const char* getMessageBody() const override { return reinterpret_cast<const char*>(m_buffer.data()); }
    // Copies a received body (bytes after the wire length); cursor 0.
    void setMessageBody(const char* bytes, int length) override;
    DataPacket* getNextPacket() const override { return m_next; }
    void setNextPacket(DataPacket* next) override { m_next = next; }
    void InitMessage(int id) override;
    // The message id: an int at the cursor, 0 when none is left.
    int GetMessageType() override;

    // The alternative header of a 16-bit id (no lobby message uses it).
    void InitMMOMessage(short id) { addShort(id); }
    int GetMMOMessageType();
    // The message length (u16, big-endian) and the message bytes: a packed
    // packet's text carries its length twice.
    std::vector<char> Packet2String() const;
    // Reads a u16 length L and takes the L bytes after it as the message;
    // L + 2, or -1 when the text is shorter than that or L has its top bit.
    int String2Packet(const char* text, int size);

    int getDataType() const { return m_dataType; }
    void setDataType(int type) { m_dataType = type; }
    bool IsSendByTcp() const { return m_dataType == 1 || m_dataType == 3; }
    bool IsSendByUdp() const { return m_dataType == 2; }
    // The address and port travel with a packet; the lobby reads neither.
    const std::string& getIP() const { return m_address; }
    void setIP(const char* address) { m_address = address ? address : ""; }
    int getPort() const { return m_port; }
    void setPort(int port) { m_port = port; }
    int getCursor() const { return m_cursor; }
    int getCapacity() const { return static_cast<int>(m_buffer.size()); }

private:
    // Grows (doubling) until n more bytes fit; false when that fails.
    bool Reserve(int n);
    bool Append(const void* bytes, int n);
    int Remaining() const { return m_messageLength - m_cursor; }

    std::vector<uint8_t> m_buffer;
    int m_cursor = 2;
    int m_messageLength = 0;
    DataPacket* m_next = nullptr;
    int m_dataType = 1;
    std::string m_address;
    int m_port = 0;
};
