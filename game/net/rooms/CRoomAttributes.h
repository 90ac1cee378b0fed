// A room's typed properties (eight integers and five byte strings, each with
// an active bit) and the search filter that a searching player tests them
// with. Three forms travel: the replicated delta of packet slot 0, the full
// form of the local-network announcement and a byte buffer of the full form.
#pragma once

#include "netlib/NetBitStream.h"
#include "netlib/NetStruct.h"
#include "netlib/NetStructMember.h"

#include <array>
#include <cstdint>
#include <vector>

enum tROOM_ATTRIBUTES_INT : int32_t
{
    ROOM_ATTRIBUTE_INT_0 = 0,
    ROOM_ATTRIBUTE_INT_1,
    ROOM_ATTRIBUTE_INT_2,
    ROOM_ATTRIBUTE_INT_3,
    ROOM_ATTRIBUTE_INT_4,
    ROOM_ATTRIBUTE_INT_5,
    ROOM_ATTRIBUTE_INT_6,
    ROOM_ATTRIBUTE_INT_7,
};

enum tROOM_ATTRIBUTES_BIN : int32_t
{
    ROOM_ATTRIBUTE_BIN_0 = 0,
    ROOM_ATTRIBUTE_BIN_1,
    ROOM_ATTRIBUTE_BIN_2,
    ROOM_ATTRIBUTE_BIN_3,
    ROOM_ATTRIBUTE_BIN_4,
};

enum ROOM_SEARCH_OPERATOR : int32_t
{
    ROOM_SEARCH_EQUAL = 0,
    ROOM_SEARCH_NOT_EQUAL = 1,
    ROOM_SEARCH_LESS = 2,
    ROOM_SEARCH_LESS_EQUAL = 3,
    ROOM_SEARCH_GREATER = 4,
    ROOM_SEARCH_GREATER_EQUAL = 5,
};

// The attribute values alone, without replication: what the receiver thread
// decodes an announcement into (it must not touch replicated members, whose
// change stamps belong to the main thread).
struct tRoomAttributeValues
{
    static constexpr uint32_t kIntCount = 8;
    static constexpr uint32_t kBinCount = 5;
    static constexpr uint32_t kMaxBinSize = 256;

    std::array<int32_t, kIntCount> ints{};
    std::array<std::vector<uint8_t>, kBinCount> bins;
    uint32_t intMask = 0;
    uint32_t binMask = 0;

    bool IsIntActive(uint32_t i) const { return i < kIntCount && (intMask >> i & 1u) != 0; }
    bool IsBinActive(uint32_t j) const { return j < kBinCount && (binMask >> j & 1u) != 0; }

    // The full form: a presence bit, then for each of the 15 members a 1 bit
    // and the value (integers 32 bits, byte strings a 16-bit length and the
    // bytes, the masks 8 and 5 bits). Flags choose what is included: bit 0
    // the integers, bit 1 byte string 0, bit 2 byte strings 3 and 4, bit 3
    // byte strings 1 and 2. Writing stops at the first member that does not
    // fit.
    void WriteFullForm(netlib::NetBitStream& stream, uint32_t flags) const;
    // Reads a full form from a peer. False, leaving this object as it was,
    // when the stream runs short or a byte-string length exceeds 256; a
    // form whose presence bit is 0 reads as no change (true).
    bool ReadFullForm(netlib::NetBitStream& stream);
};

class CRoomAttributes
{
public:
    // The replicated structure: integers 0..7, byte strings 0..4, then the
    // two active masks.
    class NetRoomAttributes : public netlib::NetStruct
    {
    public:
        NetRoomAttributes();

        netlib::NetStructInt<32u> m_ints[8];
        netlib::NetStructByteArray<256u> m_bins[5];
        netlib::NetStructUInt<8u> m_intMask;
        netlib::NetStructUInt<5u> m_binMask;
    };

    CRoomAttributes();
    CRoomAttributes(const CRoomAttributes& other);
    CRoomAttributes& operator=(const CRoomAttributes& other);
    virtual ~CRoomAttributes();

    virtual void SetAttributeInt(tROOM_ATTRIBUTES_INT i, int32_t value);
    // False (nothing stored) for a length above 256 or an index outside 0..4.
    virtual bool SetAttributeBin(tROOM_ATTRIBUTES_BIN j, const uint8_t* bytes, uint32_t length);
    virtual void Clear();
    virtual bool HasChanged();
    virtual void Resend();
    virtual void Reload() {}

    void EraseAttributeInt(tROOM_ATTRIBUTES_INT i);
    void EraseAttributeBin(tROOM_ATTRIBUTES_BIN j);
    bool IsAttibuteActive(tROOM_ATTRIBUTES_INT i) const;
    bool IsAttibuteActive(tROOM_ATTRIBUTES_BIN j) const;
    int32_t GetAttributeInt(tROOM_ATTRIBUTES_INT i) const;
    // Copies the value and returns its length; 0 (nothing copied) when it is
    // empty or the buffer cannot hold it.
    uint32_t GetAttributeBin(tROOM_ATTRIBUTES_BIN j, uint8_t* buffer, uint32_t bufferSize) const;
    static uint32_t GetMaxBufferSize(int32_t j);
    void Copy(const CRoomAttributes& other);

    bool AreChangesAcknowledged();
    void ProcessAcknowledgedPacket(int32_t memberId, int32_t sequence);
    void ProcessLostPacket(int32_t memberId, int32_t sequence);

    // Replicated form (packet slot 0): only the server's structure is
    // enabled and sends; a client loads, the server reads past. The reader
    // loads only when `load` is true.
    bool Serialize(int32_t destination, int32_t sequence, netlib::NetBitStream& stream, bool server);
    void Unserialize(int32_t sender, netlib::NetBitStream& stream, bool load);

    // Full form (see tRoomAttributeValues).
    void Serialize(netlib::NetBitStream& stream, uint32_t flags) const;
    bool Unserialize(netlib::NetBitStream& stream);
    // The full form in a byte buffer of at most 2048 bytes: the bytes
    // written, or -1 (nothing written) when the buffer cannot hold them.
    int32_t Serialize(uint8_t* buffer, uint32_t bufferSize, uint32_t flags) const;
    bool Unserialize(const uint8_t* buffer, uint32_t length);

    tRoomAttributeValues GetValues() const;
    // Makes the attributes and masks exactly those given.
    void SetValues(const tRoomAttributeValues& values);

    NetRoomAttributes& GetNetStruct() { return m_net; }

private:
    NetRoomAttributes m_net;
};

class CRoomSearchFilter
{
public:
    struct tSearchFilterInt
    {
        int32_t index = 0;
        int32_t op = 0;
        int32_t value = 0;
    };
    struct tSearchFilterBin
    {
        int32_t index = 0;
        int32_t op = 0;
        uint8_t value[64] = {};
        uint32_t length = 0;
    };

    CRoomSearchFilter() = default;
    CRoomSearchFilter(const CRoomSearchFilter& other) { Copy(other); }
    CRoomSearchFilter& operator=(const CRoomSearchFilter& other);
    virtual ~CRoomSearchFilter() = default;
    virtual void Clear();

    void SetSearchAttributeInt(tROOM_ATTRIBUTES_INT i, ROOM_SEARCH_OPERATOR op, int32_t value);
    // The value is cut to 64 bytes.
    void SetSearchAttributeBin(tROOM_ATTRIBUTES_BIN j, ROOM_SEARCH_OPERATOR op, const uint8_t* bytes,
                               uint32_t length);
    void EraseSearchAttributeInt(tROOM_ATTRIBUTES_INT i);
    void EraseSearchAttributeBin(tROOM_ATTRIBUTES_BIN j);
    bool IsFilterActive(tROOM_ATTRIBUTES_INT i) const { return (m_activeInt >> i & 1u) != 0; }
    bool IsFilterActive(tROOM_ATTRIBUTES_BIN j) const { return (m_activeBin >> j & 1u) != 0; }
    void Copy(const CRoomSearchFilter& other);

    static bool TestIntValues(int32_t room, int32_t filter, int32_t op);
    static bool TestBinValues(const uint8_t* room, uint32_t roomLength, const uint8_t* filter, uint32_t filterLength,
                              int32_t op);
    bool TestRoomAttributes(const CRoomAttributes& room) const;
    bool TestRoomAttributes(const tRoomAttributeValues& room) const;

    const std::vector<tSearchFilterInt>& GetIntTests() const { return m_ints; }
    const std::vector<tSearchFilterBin>& GetBinTests() const { return m_bins; }

private:
    std::vector<tSearchFilterInt> m_ints;
    std::vector<tSearchFilterBin> m_bins;
    uint32_t m_activeInt = 0;
    uint32_t m_activeBin = 0;
};
