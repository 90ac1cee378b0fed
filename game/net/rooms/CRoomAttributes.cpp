/*
 * Holds a room's eight integers and five byte strings, each with a mask bit that tells an active
 * attribute from an unset one, and tests rooms against search filters. The values travel in two
 * ways: through the change-tracking m_net, per destination and sequence, or as a self-contained
 * full form that tRoomAttributeValues writes and reads. CRoomAttributes reaches the full form by
 * taking a snapshot with GetValues and putting a read one back with SetValues. CRoomSearchFilter
 * works on the same snapshot, so a live room and plain received values are judged alike.
 */
#include "game/net/rooms/CRoomAttributes.h"

#include <algorithm>
#include <cstring>

using netlib::NetBitStream;

namespace
{

using IntCodec = netlib::NetIntCodec<32>;
using BinCodec = netlib::NetByteArrayCodec<256>;
using IntMaskCodec = netlib::NetUIntCodec<8>;
using BinMaskCodec = netlib::NetUIntCodec<5>;

// Room for a whole form: five byte strings of 256 bytes take 1280 bytes and eight 32-bit integers
// take 32, which leaves space for lengths, presence bits and masks.
constexpr uint32_t kBufferFormBytes = 2048;

// The stream keeps its error as a state, so the writers and readers here ask after a group of
// operations instead of after each one.
bool StreamFailed(const NetBitStream& stream)
{
    return stream.GetError() != 0;
}

// One bit of what was received: a bit past the received bytes is an error
// (the stream itself hands out zeros up to its capacity).
uint32_t ReceivedBit(NetBitStream& stream, bool& failed)
{
    if (stream.GetReadCursor() >= stream.GetWriteCursor())
    {
        failed = true;
        return 0;
    }
    return stream.ReadBit();
}

// Which byte strings a full form with these flags includes.
bool BinIncluded(uint32_t j, uint32_t flags)
{
    // Flag 2 selects string 0, flag 8 selects strings 1 and 2, and flag 4 selects strings 3 and 4.
    // Flag 1 stands for the integers and is handled by the caller.
    switch (j)
    {
    case 0:
        return (flags & 2u) != 0;
    case 1:
    case 2:
        return (flags & 8u) != 0;
    default:
        return (flags & 4u) != 0;
    }
}

} // namespace

// Writes a form of fixed shape: each member gets a presence bit of 1, and one that is inactive or
// not selected goes out as 0 or as an empty string. The masks sent are the reduced ones, so the
// reader sees such members as unset. With flags 3, intMask 0x05 and strings 0 and 1 active,
// integers 0 and 2 and string 0 carry their values, and the masks are 0x05 and 0x01.
void tRoomAttributeValues::WriteFullForm(NetBitStream& stream, uint32_t flags) const
{
    uint32_t includedInt = (flags & 1u) != 0 ? intMask & 0xFFu : 0u;
    uint32_t includedBin = 0;
    for (uint32_t j = 0; j < kBinCount; ++j)
    {
        if (IsBinActive(j) && BinIncluded(j, flags))
        {
            includedBin |= 1u << j;
        }
    }
    stream.WriteBit(1);
    for (uint32_t i = 0; i < kIntCount && !StreamFailed(stream); ++i)
    {
        stream.WriteBit(1);
        IntCodec::Write(stream, (includedInt >> i & 1u) != 0 ? ints[i] : 0);
    }
    static const std::vector<uint8_t> empty;
    for (uint32_t j = 0; j < kBinCount && !StreamFailed(stream); ++j)
    {
        stream.WriteBit(1);
        BinCodec::Write(stream, (includedBin >> j & 1u) != 0 ? bins[j] : empty);
    }
    if (!StreamFailed(stream))
    {
        stream.WriteBit(1);
        IntMaskCodec::Write(stream, includedInt);
    }
    if (!StreamFailed(stream))
    {
        stream.WriteBit(1);
        BinMaskCodec::Write(stream, includedBin);
    }
}

// Reads in the order WriteFullForm writes: integers, byte strings, integer mask, string mask. A
// member whose presence bit is 0 keeps its present value. Work goes on in a copy that replaces
// this object only after the last check, so a false return leaves the values untouched.
bool tRoomAttributeValues::ReadFullForm(NetBitStream& stream)
{
    bool failed = false;
    if (!ReceivedBit(stream, failed))
    {
        // A received leading 0 is a valid form that changes nothing; a missing first bit is a
        // failure. ReceivedBit returns 0 for both, so the failed flag has to tell them apart.
        return !failed && !StreamFailed(stream);
    }
    tRoomAttributeValues read = *this;
    for (uint32_t i = 0; i < kIntCount && !failed; ++i)
    {
        if (ReceivedBit(stream, failed))
        {
            read.ints[i] = IntCodec::Read(stream);
        }
    }
    for (uint32_t j = 0; j < kBinCount && !failed; ++j)
    {
        if (ReceivedBit(stream, failed))
        {
            // The length alone first: a peer's length above the limit makes
            // the whole form worthless.
            uint32_t length = stream.ReadU32(16);
            // The check comes before the resize, so the allocation is bounded by kMaxBinSize and
            // not by the 16-bit length from the stream.
            if (length > kMaxBinSize || StreamFailed(stream))
            {
                return false;
            }
            read.bins[j].assign(length, 0);
            stream.ReadByteArray(read.bins[j].data(), length);
        }
    }
    if (!failed && ReceivedBit(stream, failed))
    {
        read.intMask = IntMaskCodec::Read(stream);
    }
    if (!failed && ReceivedBit(stream, failed))
    {
        read.binMask = BinMaskCodec::Read(stream);
    }
    if (failed || StreamFailed(stream))
    {
        return false;
    }
    *this = std::move(read);
    return true;
}

// Hands m_net the addresses of its own members, in the order of the full form: integers, byte
// strings, then the two masks.
CRoomAttributes::NetRoomAttributes::NetRoomAttributes()
{
    for (auto& member : m_ints)
    {
        DeclareMember(&member);
    }
    for (auto& member : m_bins)
    {
        DeclareMember(&member);
    }
    DeclareMember(&m_intMask);
    DeclareMember(&m_binMask);
}

CRoomAttributes::CRoomAttributes()
{
    Clear();
}

CRoomAttributes::CRoomAttributes(const CRoomAttributes& other)
{
    // m_net is default-constructed here and so declares its own members; Copy then brings over
    // values only, not the other object's member addresses or acknowledgement state.
    Copy(other);
}

CRoomAttributes& CRoomAttributes::operator=(const CRoomAttributes& other)
{
    // Copy starts with Clear, which would wipe the source if both were the same object.
    if (this != &other)
    {
        Copy(other);
    }
    return *this;
}

CRoomAttributes::~CRoomAttributes() = default;

void CRoomAttributes::SetAttributeInt(tROOM_ATTRIBUTES_INT i, int32_t value)
{
    // The range check must come before the shift and the array access, since the index is a plain
    // enum value that a cast can make anything.
    if (i < 0 || i >= 8)
    {
        return;
    }
    // Setting the bit makes the attribute active even when the value is 0, which is how a stored 0
    // differs from an erased attribute.
    m_net.m_intMask.SetValue(m_net.m_intMask.GetValue() | 1u << i);
    m_net.m_ints[i].SetValue(value);
}

bool CRoomAttributes::SetAttributeBin(tROOM_ATTRIBUTES_BIN j, const uint8_t* bytes, uint32_t length)
{
    // A null pointer is accepted with length 0: the attribute becomes active with an empty string.
    // On false neither the mask nor the bytes have changed.
    if (j < 0 || j >= 5 || length > tRoomAttributeValues::kMaxBinSize || (bytes == nullptr && length != 0))
    {
        return false;
    }
    m_net.m_binMask.SetValue(m_net.m_binMask.GetValue() | 1u << j);
    m_net.m_bins[j].SetBuffer(bytes, length);
    return true;
}

void CRoomAttributes::EraseAttributeInt(tROOM_ATTRIBUTES_INT i)
{
    if (i < 0 || i >= 8)
    {
        return;
    }
    m_net.m_ints[i].SetValue(0);
    m_net.m_intMask.SetValue(m_net.m_intMask.GetValue() & ~(1u << i));
}

void CRoomAttributes::EraseAttributeBin(tROOM_ATTRIBUTES_BIN j)
{
    if (j < 0 || j >= 5)
    {
        return;
    }
    m_net.m_bins[j].SetBuffer(nullptr, 0);
    m_net.m_binMask.SetValue(m_net.m_binMask.GetValue() & ~(1u << j));
}

bool CRoomAttributes::IsAttibuteActive(tROOM_ATTRIBUTES_INT i) const
{
    return i >= 0 && i < 8 && (m_net.m_intMask.GetValue() >> i & 1u) != 0;
}

bool CRoomAttributes::IsAttibuteActive(tROOM_ATTRIBUTES_BIN j) const
{
    return j >= 0 && j < 5 && (m_net.m_binMask.GetValue() >> j & 1u) != 0;
}

int32_t CRoomAttributes::GetAttributeInt(tROOM_ATTRIBUTES_INT i) const
{
    // An unset attribute and a bad index both give 0; ask IsAttibuteActive where the difference
    // matters.
    return i >= 0 && i < 8 ? m_net.m_ints[i].GetValue() : 0;
}

uint32_t CRoomAttributes::GetAttributeBin(tROOM_ATTRIBUTES_BIN j, uint8_t* buffer, uint32_t bufferSize) const
{
    if (j < 0 || j >= 5 || buffer == nullptr)
    {
        return 0;
    }
    return m_net.m_bins[j].GetBuffer(buffer, bufferSize);
}

uint32_t CRoomAttributes::GetMaxBufferSize(int32_t j)
{
    if (j == 0)
    {
        return 64;
    }
    return j >= 1 && j <= 4 ? 256 : 0;
}

void CRoomAttributes::Clear()
{
    for (int32_t i = 0; i < 8; ++i)
    {
        EraseAttributeInt(tROOM_ATTRIBUTES_INT(i));
    }
    for (int32_t j = 0; j < 5; ++j)
    {
        EraseAttributeBin(tROOM_ATTRIBUTES_BIN(j));
    }
    m_net.m_intMask.SetValue(0);
    m_net.m_binMask.SetValue(0);
    // Clearing also disables m_net; it stays so until the tracked Serialize runs with server set.
    m_net.SetEnabled(false);
}

void CRoomAttributes::Copy(const CRoomAttributes& other)
{
    Clear();
    const uint32_t intMask = other.m_net.m_intMask.GetValue();
    const uint32_t binMask = other.m_net.m_binMask.GetValue();
    m_net.m_intMask.SetValue(intMask);
    m_net.m_binMask.SetValue(binMask);
    for (uint32_t i = 0; i < 8; ++i)
    {
        // Only active attributes are copied. The others keep the 0 or empty string that Clear gave
        // them, even if the source holds a leftover value behind a cleared bit.
        if (intMask >> i & 1u)
        {
            m_net.m_ints[i].SetValue(other.m_net.m_ints[i].GetValue());
        }
    }
    for (uint32_t j = 0; j < 5; ++j)
    {
        if (binMask >> j & 1u)
        {
            m_net.m_bins[j].SetValue(other.m_net.m_bins[j].GetValue());
        }
    }
    m_net.m_intMask.SetValue(intMask);
    m_net.m_binMask.SetValue(binMask);
}

bool CRoomAttributes::HasChanged()
{
    return m_net.IsChanged();
}

void CRoomAttributes::Resend()
{
    m_net.Resend();
}

bool CRoomAttributes::AreChangesAcknowledged()
{
    return m_net.AreChangesAcknowledged();
}

void CRoomAttributes::ProcessAcknowledgedPacket(int32_t memberId, int32_t sequence)
{
    m_net.ProcessAcknowledgedPacket(memberId, sequence);
}

void CRoomAttributes::ProcessLostPacket(int32_t memberId, int32_t sequence)
{
    m_net.ProcessLostPacket(memberId, sequence);
}

// Only the server side sends values. Another caller writes just the disabled form and gets false,
// while for the server the result tells whether m_net had anything to write for this destination.
bool CRoomAttributes::Serialize(int32_t destination, int32_t sequence, NetBitStream& stream, bool server)
{
    m_net.SetEnabled(server);
    if (!server)
    {
        m_net.SerializeDisabled(stream);
        return false;
    }
    return m_net.Serialize(stream, destination, sequence) != netlib::NetStruct::SERIALIZE_NOTHING;
}

void CRoomAttributes::Unserialize(int32_t sender, NetBitStream& stream, bool load)
{
    m_net.ConditionalLoad(load, stream, sender, 0);
}

tRoomAttributeValues CRoomAttributes::GetValues() const
{
    tRoomAttributeValues values;
    for (uint32_t i = 0; i < 8; ++i)
    {
        values.ints[i] = m_net.m_ints[i].GetValue();
    }
    for (uint32_t j = 0; j < 5; ++j)
    {
        values.bins[j] = m_net.m_bins[j].GetValue();
    }
    values.intMask = m_net.m_intMask.GetValue();
    values.binMask = m_net.m_binMask.GetValue();
    return values;
}

void CRoomAttributes::SetValues(const tRoomAttributeValues& values)
{
    // Values are stored whether or not their mask bits are set, unlike in Copy, so GetValues
    // followed by SetValues keeps inactive values too.
    for (uint32_t i = 0; i < 8; ++i)
    {
        m_net.m_ints[i].SetValue(values.ints[i]);
    }
    for (uint32_t j = 0; j < 5; ++j)
    {
        m_net.m_bins[j].SetValue(values.bins[j]);
    }
    m_net.m_intMask.SetValue(values.intMask & 0xFFu);
    // Only five strings exist, so higher bits are dropped: a mask of 0x3F is stored as 0x1F.
    m_net.m_binMask.SetValue(values.binMask & 0x1Fu);
}

void CRoomAttributes::Serialize(NetBitStream& stream, uint32_t flags) const
{
    GetValues().WriteFullForm(stream, flags);
}

bool CRoomAttributes::Unserialize(NetBitStream& stream)
{
    // Starts from the current values because a form may leave members out, and those must survive
    // the SetValues below, which writes the whole set.
    tRoomAttributeValues values = GetValues();
    if (!values.ReadFullForm(stream))
    {
        return false;
    }
    SetValues(values);
    return true;
}

int32_t CRoomAttributes::Serialize(uint8_t* buffer, uint32_t bufferSize, uint32_t flags) const
{
    NetBitStream stream(kBufferFormBytes);
    Serialize(stream, flags);
    return stream.GetBuffer(buffer, bufferSize);
}

bool CRoomAttributes::Unserialize(const uint8_t* buffer, uint32_t length)
{
    NetBitStream stream(kBufferFormBytes);
    // The length is checked against the stream's capacity first, so an oversized buffer is refused
    // before SetBuffer sees it.
    if (length > kBufferFormBytes || !stream.SetBuffer(buffer, length))
    {
        return false;
    }
    return Unserialize(stream);
}

CRoomSearchFilter& CRoomSearchFilter::operator=(const CRoomSearchFilter& other)
{
    if (this != &other)
    {
        Copy(other);
    }
    return *this;
}

void CRoomSearchFilter::Clear()
{
    m_ints.clear();
    m_bins.clear();
}

void CRoomSearchFilter::Copy(const CRoomSearchFilter& other)
{
    m_ints = other.m_ints;
    m_bins = other.m_bins;
}

void CRoomSearchFilter::SetSearchAttributeInt(tROOM_ATTRIBUTES_INT i, ROOM_SEARCH_OPERATOR op, int32_t value)
{
    if (i < 0 || i >= 8)
    {
        return;
    }
    // Dropping an earlier test for this index keeps at most one per attribute, so a second call
    // replaces the first. It must precede the next line, because erasing also clears the active
    // bit.
    EraseSearchAttributeInt(i);
    m_activeInt |= 1u << i;
    m_ints.push_back({i, op, value});
}

void CRoomSearchFilter::SetSearchAttributeBin(tROOM_ATTRIBUTES_BIN j, ROOM_SEARCH_OPERATOR op, const uint8_t* bytes,
                                              uint32_t length)
{
    if (j < 0 || j >= 5)
    {
        return;
    }
    EraseSearchAttributeBin(j);
    m_activeBin |= 1u << j;
    tSearchFilterBin test;
    test.index = j;
    test.op = op;
    // Null bytes give a test of length 0, which equals an active but empty string. Longer input is
    // cut to the size of the test's value array.
    test.length = bytes ? std::min<uint32_t>(length, sizeof test.value) : 0;
    if (test.length)
    {
        std::memcpy(test.value, bytes, test.length);
    }
    m_bins.push_back(test);
}

void CRoomSearchFilter::EraseSearchAttributeInt(tROOM_ATTRIBUTES_INT i)
{
    // The limit of 32 keeps the shift below within the width of 1u; an index without a test simply
    // finds nothing to erase.
    if (i < 0 || i >= 32)
    {
        return;
    }
    m_activeInt &= ~(1u << i);
    auto found = std::find_if(m_ints.begin(), m_ints.end(), [i](const tSearchFilterInt& t) { return t.index == i; });
    if (found != m_ints.end())
    {
        m_ints.erase(found);
    }
}

void CRoomSearchFilter::EraseSearchAttributeBin(tROOM_ATTRIBUTES_BIN j)
{
    if (j < 0 || j >= 32)
    {
        return;
    }
    m_activeBin &= ~(1u << j);
    auto found = std::find_if(m_bins.begin(), m_bins.end(), [j](const tSearchFilterBin& t) { return t.index == j; });
    if (found != m_bins.end())
    {
        m_bins.erase(found);
    }
}

// The room's value stands on the left: LESS with a filter value of 10 accepts a room with 7 and
// refuses one with 10. An unknown operator matches no room.
bool CRoomSearchFilter::TestIntValues(int32_t room, int32_t filter, int32_t op)
{
    switch (op)
    {
    case ROOM_SEARCH_EQUAL:
        return room == filter;
    case ROOM_SEARCH_NOT_EQUAL:
        return room != filter;
    case ROOM_SEARCH_LESS:
        return room < filter;
    case ROOM_SEARCH_LESS_EQUAL:
        return room <= filter;
    case ROOM_SEARCH_GREATER:
        return room > filter;
    case ROOM_SEARCH_GREATER_EQUAL:
        return room >= filter;
    default:
        return false;
    }
}

bool CRoomSearchFilter::TestBinValues(const uint8_t* room, uint32_t roomLength, const uint8_t* filter,
                                      uint32_t filterLength, int32_t op)
{
    // Lengths are compared first, so memcmp stays within both buffers, and two empty strings are
    // equal without memcmp being called on what may be a null pointer.
    bool equal = roomLength == filterLength && (roomLength == 0 || std::memcmp(room, filter, roomLength) == 0);
    // Byte strings have no ordering here: each operator other than EQUAL gives the result of "not
    // equal".
    return op == ROOM_SEARCH_EQUAL ? equal : !equal;
}

bool CRoomSearchFilter::TestRoomAttributes(const CRoomAttributes& room) const
{
    return TestRoomAttributes(room.GetValues());
}

// The tests are joined by AND and the first failure decides. A filter without tests accepts any
// room.
bool CRoomSearchFilter::TestRoomAttributes(const tRoomAttributeValues& room) const
{
    for (const tSearchFilterInt& test : m_ints)
    {
        // An inactive attribute fails its test whatever the operator. NOT_EQUAL 3 refuses a room
        // that has not set the integer, although the stored 0 differs from 3.
        if (!room.IsIntActive(uint32_t(test.index)) || !TestIntValues(room.ints[test.index], test.value, test.op))
        {
            return false;
        }
    }
    for (const tSearchFilterBin& test : m_bins)
    {
        if (!room.IsBinActive(uint32_t(test.index)))
        {
            return false;
        }
        const std::vector<uint8_t>& value = room.bins[test.index];
        if (!TestBinValues(value.data(), uint32_t(value.size()), test.value, test.length, test.op))
        {
            return false;
        }
    }
    return true;
}
