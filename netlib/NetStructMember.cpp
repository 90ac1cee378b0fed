/*
 * Keeps the bookkeeping that decides whether a value goes into a delta, and codes network ids for
 * the wire. SetChanged leaves only the owner in the sent and acknowledged masks and takes a fresh
 * stamp, so HasDataToSend and Serialize find a destination's bit clear and the value goes out.
 * Sent marks and packet acknowledgements carry a stamp as well, and take effect only if it is
 * above the member's own.
 */
#include "netlib/NetStructMember.h"

#include "netlib/COnline.h"
#include "netlib/IRoomMatching.h"
#include "netlib/NetStruct.h"

namespace netlib
{

void NetStructMember::SetChanged()
{
    m_changed = true;
    // The owner already holds its own value, so its bit starts set in both masks and it is not
    // sent its own change.
    m_ackedMask = m_ownerMask;
    m_sentMask = m_ownerMask;
    m_stamp = NetStruct::s_changeCounter++;
}

// Reading the flag clears it; the masks and the stamp are untouched, so a pending send is not
// affected.
bool NetStructMember::IsChanged()
{
    bool changed = m_changed;
    m_changed = false;
    return changed;
}

void NetStructMember::SetAcked()
{
    m_ackedMask = ~0u;
    m_sentMask = ~0u;
}

void NetStructMember::SetAcked(uint32_t mask)
{
    m_ackedMask |= mask;
    // An acknowledged value needs no further sending, so the sent bit is set along with the other.
    m_sentMask |= mask;
}

bool NetStructMember::AcknowledgeChange(uint32_t mask, uint64_t stamp)
{
    // A change at counter 7 takes stamp 7 and leaves 8, which the packet records: 7 is below 8 and
    // the acknowledgement counts. A second change before the answer takes stamp 8, and the same
    // acknowledgement is refused.
    if (m_stamp >= stamp)
    {
        return false;
    }
    SetAcked(mask);
    return true;
}

bool NetStructMember::AreChangesAcknowledgedBy(uint32_t mask) const
{
    return (m_ackedMask & mask) != 0;
}

bool NetStructMember::AreChangesAcknowledged() const
{
    IRoomMatching* matching = GetRoomMatching();
    // The server asks about the room as a whole; any other device looks only at the server's bit.
    if (matching->IsServer())
    {
        return matching->TestRoomMask(m_ackedMask);
    }
    return (m_ackedMask & matching->GetMemberMask(matching->GetServerMemberId())) != 0;
}

void NetStructMember::SetSentFlag(uint32_t mask, bool set, uint64_t stamp)
{
    if (m_stamp >= stamp)
    {
        return;
    }
    m_sentMask = set ? (m_sentMask | mask) : (m_sentMask & ~mask);
}

bool NetStructMember::HasDataToSend(uint32_t roomMask, uint32_t destinationMask)
{
    // Cutting the masks to the room means that a bit given to a newcomer later starts clear, and
    // the newcomer is sent the current value.
    m_ackedMask &= roomMask;
    m_sentMask &= roomMask;
    return (m_sentMask & destinationMask) == 0;
}

bool NetStructMember::Serialize(NetBitStream& stream, uint32_t destinationMask)
{
    // For a one-bit value a changed bit would cost as much as the value itself, so it is written
    // whether or not it was sent before.
    if (m_size > 1)
    {
        if (m_sentMask & destinationMask)
        {
            stream.WriteBit(0);
            return false;
        }
        stream.WriteBit(1);
    }
    Write(stream);
    return true;
}

// True means the value was on the wire, not that the member changed: Read may find it equal to the
// old one or refuse it.
bool NetStructMember::Load(NetBitStream& stream)
{
    if (m_size > 1 && !stream.ReadBit())
    {
        return false;
    }
    Read(stream);
    return true;
}

bool NetStructMember::Skip(NetBitStream& stream)
{
    if (m_size > 1 && !stream.ReadBit())
    {
        return false;
    }
    Erase(stream);
    return true;
}

int32_t NetStructMember::GetFrameTime() const
{
    return GetOnline()->GetNetworkTime();
}

// Read has to test the same flags in the same order, since nothing but the flag word tells which
// parts follow. Port 0x1234 goes out as 0x34, 0x12.
void NetNetworkIdCodec::Write(NetBitStream& stream, const CNetworkId& value)
{
    auto writeAddress = [&stream](uint16_t port, const uint8_t* address) {
        uint8_t bytes[6] = {uint8_t(port), uint8_t(port >> 8), address[0], address[1], address[2], address[3]};
        stream.WriteByteArray(bytes, 6);
    };
    stream.WriteU32(value.m_flags, 32);
    if (value.m_flags & CNetworkId::FLAG_UDP)
    {
        writeAddress(value.m_udpPort, value.m_udpAddress);
    }
    if (value.m_flags & CNetworkId::FLAG_TCP)
    {
        writeAddress(value.m_tcpPort, value.m_tcpAddress);
    }
    if (value.m_flags & CNetworkId::FLAG_BT_UNRELIABLE)
    {
        stream.WriteU32(value.m_btUnreliableId, 32);
    }
    if (value.m_flags & CNetworkId::FLAG_BT_RELIABLE)
    {
        stream.WriteU32(value.m_btReliableId, 32);
    }
}

CNetworkId NetNetworkIdCodec::Read(NetBitStream& stream)
{
    auto readAddress = [&stream](uint16_t& port, uint8_t* address) {
        uint8_t bytes[6] = {};
        stream.ReadByteArray(bytes, 6);
        port = uint16_t(bytes[0] | bytes[1] << 8);
        std::copy(bytes + 2, bytes + 6, address);
    };
    CNetworkId value;
    value.m_flags = stream.ReadU32(32);
    if (value.m_flags & CNetworkId::FLAG_UDP)
    {
        readAddress(value.m_udpPort, value.m_udpAddress);
    }
    if (value.m_flags & CNetworkId::FLAG_TCP)
    {
        readAddress(value.m_tcpPort, value.m_tcpAddress);
    }
    if (value.m_flags & CNetworkId::FLAG_BT_UNRELIABLE)
    {
        value.m_btUnreliableId = stream.ReadU32(32);
    }
    if (value.m_flags & CNetworkId::FLAG_BT_RELIABLE)
    {
        value.m_btReliableId = stream.ReadU32(32);
    }
    return value;
}

namespace
{

// The port fills bits 0 to 15 and the address bytes bits 16 to 47; the casts come before the
// shifts because 32 and 40 exceed an int. Port 1 with bytes 2, 0, 0, 0 gives 1 + 131072 = 131073.
uint64_t AddressNumber(uint16_t port, const uint8_t* address)
{
    return uint64_t(port) | uint64_t(address[0]) << 16 | uint64_t(address[1]) << 24 | uint64_t(address[2]) << 32 |
           uint64_t(address[3]) << 40;
}

// Parts whose flag is clear are left out, so leftover values in them do not count as a change.
uint64_t PresentPartsSum(const CNetworkId& id)
{
    uint64_t sum = 0;
    if (id.m_flags & CNetworkId::FLAG_UDP)
    {
        sum += AddressNumber(id.m_udpPort, id.m_udpAddress);
    }
    if (id.m_flags & CNetworkId::FLAG_TCP)
    {
        sum += AddressNumber(id.m_tcpPort, id.m_tcpAddress);
    }
    if (id.m_flags & CNetworkId::FLAG_BT_UNRELIABLE)
    {
        sum += id.m_btUnreliableId;
    }
    if (id.m_flags & CNetworkId::FLAG_BT_RELIABLE)
    {
        sum += id.m_btReliableId;
    }
    return sum;
}

} // namespace

bool NetNetworkIdCodec::Differ(const CNetworkId& a, const CNetworkId& b)
{
    // Equal flag words are required first, so both sums cover the same kinds of parts.
    return a.m_flags != b.m_flags || PresentPartsSum(a) != PresentPartsSum(b);
}

} // namespace netlib
