/*
 * Turns network ids into comparable keys, copies and clears their per-transport parts, and frames
 * and splits transport packets. WriteTransportPacket produces the bytes that the two walkers read
 * back; for a stream, WholeTransportPackets tells how much is complete, and ParseTransportPackets
 * hands the packets to a sink. Everything works on the caller's buffers and keeps no state between
 * calls.
 */
#include "netlib/CTransport.h"

#include <cstring>

namespace netlib
{
namespace
{

uint64_t AddressNumber(const uint8_t (&address)[4])
{
    return uint64_t(address[0]) | uint64_t(address[1]) << 8 | uint64_t(address[2]) << 16 |
           uint64_t(address[3]) << 24;
}

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The signed cast turns 0x8000 and above negative, for example bytes FF FF into -1, so the
// callers' check against the header size rejects them too.
int32_t ReadLength(const uint8_t* p)
{
    return int16_t(uint16_t(p[4] | p[5] << 8));
}

} // namespace

uint32_t TransportFlag(int32_t kind)
{
    return kind >= 1 && kind <= 4 ? 1u << (kind - 1) : 0;
}

uint64_t NetworkIdKey(const CNetworkId& id, uint32_t mask)
{
    uint64_t sum = 0;
    if (mask & CNetworkId::FLAG_UDP)
    {
        sum += AddressNumber(id.m_udpAddress) * 65536u + id.m_udpPort;
    }
    if (mask & CNetworkId::FLAG_TCP)
    {
        sum += AddressNumber(id.m_tcpAddress) * 65536u + id.m_tcpPort;
    }
    if (mask & CNetworkId::FLAG_BT_UNRELIABLE)
    {
        sum += id.m_btUnreliableId;
    }
    if (mask & CNetworkId::FLAG_BT_RELIABLE)
    {
        sum += id.m_btReliableId;
    }
    return (sum & ((uint64_t(1) << 56) - 1)) + (uint64_t(mask) << 55);
}

bool NetworkIdsMatch(const CNetworkId& a, const CNetworkId& b)
{
    if ((a.m_flags & b.m_flags) == 0)
    {
        return false;
    }
    // One side may know more parts than the other. With UDP in a, and UDP plus TCP in b, the
    // comparison under a's flags leaves b's TCP part out.
    return NetworkIdKey(a, a.m_flags) == NetworkIdKey(b, a.m_flags) ||
           NetworkIdKey(a, b.m_flags) == NetworkIdKey(b, b.m_flags);
}

void CopyNetworkIdPart(CNetworkId& target, const CNetworkId& source, int32_t kind)
{
    switch (kind)
    {
    case TRANSPORT_UDP:
        target.m_udpPort = source.m_udpPort;
        std::memcpy(target.m_udpAddress, source.m_udpAddress, 4);
        break;
    case TRANSPORT_TCP:
        target.m_tcpPort = source.m_tcpPort;
        std::memcpy(target.m_tcpAddress, source.m_tcpAddress, 4);
        break;
    case TRANSPORT_BT_UNRELIABLE:
        target.m_btUnreliableId = source.m_btUnreliableId;
        break;
    case TRANSPORT_BT_RELIABLE:
        target.m_btReliableId = source.m_btReliableId;
        break;
    default:
        return;
    }
    target.m_flags |= TransportFlag(kind);
}

void ClearNetworkIdPart(CNetworkId& target, int32_t kind)
{
    CopyNetworkIdPart(target, CNetworkId(), kind);
    // The copy above has just set this flag, so it can be removed only afterwards.
    target.m_flags &= ~TransportFlag(kind);
}

void MergeNetworkId(CNetworkId& target, const CNetworkId& source)
{
    for (int32_t kind = TRANSPORT_UDP; kind <= TRANSPORT_BT_RELIABLE; ++kind)
    {
        if (source.m_flags & TransportFlag(kind))
        {
            CopyNetworkIdPart(target, source, kind);
        }
    }
}

int32_t WriteTransportPacket(uint8_t* out, uint8_t type, const void* payload, int32_t length)
{
    // Checked before the first write, so a refused payload leaves out untouched.
    if (length < 0 || length > kTransportMaxPayload)
    {
        return -1;
    }
    int32_t total = length + kTransportHeaderSize;
    out[0] = uint8_t(kTransportMagic);
    out[1] = uint8_t(kTransportMagic >> 8);
    out[2] = uint8_t(kTransportMagic >> 16);
    out[3] = uint8_t(kTransportMagic >> 24);
    out[4] = uint8_t(total);
    out[5] = uint8_t(total >> 8);
    out[6] = type;
    out[7] = 0;
    if (length > 0)
    {
        std::memcpy(out + kTransportHeaderSize, payload, size_t(length));
    }
    return total;
}

size_t ParseTransportPackets(const uint8_t* data, size_t size, TransportPacketSink sink, void* context)
{
    size_t offset = 0;
    while (size - offset >= size_t(kTransportHeaderSize))
    {
        const uint8_t* packet = data + offset;
        int32_t length = ReadLength(packet);
        // The lower bound makes offset grow on each round, so the loop ends; the upper bound keeps
        // offset within size, so size - offset cannot wrap.
        if (length < kTransportHeaderSize || size_t(length) > size - offset)
        {
            break;
        }
        if (ReadU32(packet) != kTransportMagic || (packet[6] & 0x80) != 0)
        {
            break;
        }
        sink(context, packet[6], packet + kTransportHeaderSize, length - kTransportHeaderSize);
        offset += size_t(length);
    }
    return offset;
}

size_t WholeTransportPackets(const uint8_t* data, size_t size, bool& corrupt)
{
    corrupt = false;
    size_t offset = 0;
    while (size - offset > 0)
    {
        const uint8_t* packet = data + offset;
        size_t left = size - offset;
        // Judge the header bytes that have arrived so far.
        uint8_t magic[4] = {uint8_t(kTransportMagic), uint8_t(kTransportMagic >> 8),
                            uint8_t(kTransportMagic >> 16), uint8_t(kTransportMagic >> 24)};
        // Comparing only what is there finds a bad start early: a lone first byte that differs
        // from the magic already condemns the stream.
        if (std::memcmp(packet, magic, left < 4 ? left : 4) != 0)
        {
            corrupt = true;
            break;
        }
        if (left < size_t(kTransportHeaderSize))
        {
            break;
        }
        int32_t length = ReadLength(packet);
        if (length < kTransportHeaderSize || length > kTransportMaxPacket || (packet[6] & 0x80) != 0)
        {
            corrupt = true;
            break;
        }
        // An incomplete packet is not corruption: with a length of 13 and 10 bytes left, the walk
        // stops and the caller can ask again once more bytes are in.
        if (size_t(length) > left)
        {
            break;
        }
        offset += size_t(length);
    }
    return offset;
}

} // namespace netlib
