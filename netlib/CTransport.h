#pragma once

#include "netlib/CNetworkId.h"

#include <cstddef>
#include <cstdint>

namespace netlib
{

// Transport kinds; kind k carries the network-id flag 1 << (k - 1).
enum tTRANSPORT_TYPE : int32_t
{
    TRANSPORT_NONE = 0,
    TRANSPORT_UDP = 1,
    TRANSPORT_TCP = 2,
    TRANSPORT_BT_UNRELIABLE = 3,
    TRANSPORT_BT_RELIABLE = 4,
};

// The three logical channels; the room matching maps each to a kind.
enum tPROTOCOL_TYPE : int32_t
{
    PROTOCOL_0 = 0,
    PROTOCOL_1 = 1,
    PROTOCOL_2 = 2,
    PROTOCOL_COUNT = 3,
};

enum tPACKET_TYPE : int32_t
{
    PACKET_PING = 0,
    PACKET_CLOCK_SYNC = 1,
    PACKET_ROOM_ANNOUNCEMENT = 2,
    PACKET_ROOM_ANNOUNCEMENT_RELIABLE = 3,
    PACKET_MATCHING = 4,
    PACKET_CONNECTION_CONTROL = 5,
    PACKET_PACKET_MANAGER = 6,
    PACKET_KEEP_ALIVE_REQUEST = 7,
    PACKET_KEEP_ALIVE_ANSWER = 8,
    PACKET_ONLINE_ROOM_ANNOUNCEMENT = 9,
    PACKET_TYPE_COUNT = 10,
};

// The transport packet: magic (LE 32), whole length (LE signed 16), type
// (bit 7 clear), one reserved byte, then the payload.
constexpr uint32_t kTransportMagic = 0xB000BEE5u;
constexpr int32_t kTransportHeaderSize = 8;
constexpr int32_t kTransportMaxPacket = 4096;
constexpr int32_t kTransportMaxPayload = kTransportMaxPacket - kTransportHeaderSize;
constexpr uint16_t kBroadcastPort = 7651;

// Network-id flag of a transport kind (0 for kinds outside 1 to 4).
uint32_t TransportFlag(int32_t kind);

// Key of an id under a flag mask: the selected parts summed, cut to 56 bits,
// plus the mask shifted left by 55.
uint64_t NetworkIdKey(const CNetworkId& id, uint32_t mask);
inline uint64_t NetworkIdFullKey(const CNetworkId& id)
{
    return NetworkIdKey(id, id.m_flags);
}
// Two ids name the same peer when they share a flag and agree under the
// flags of either.
bool NetworkIdsMatch(const CNetworkId& a, const CNetworkId& b);
// Copies every part the source carries, with its flag; other parts stay.
void MergeNetworkId(CNetworkId& target, const CNetworkId& source);
// Copies (or clears) the part of one transport kind and its flag.
void CopyNetworkIdPart(CNetworkId& target, const CNetworkId& source, int32_t kind);
void ClearNetworkIdPart(CNetworkId& target, int32_t kind);

// Frames one packet into out (room for kTransportMaxPacket bytes); the
// packet's length, or -1 for a negative or oversized payload.
int32_t WriteTransportPacket(uint8_t* out, uint8_t type, const void* payload, int32_t length);

// Receives the packets of one block of bytes, in order.
using TransportPacketSink = void (*)(void* context, uint8_t type, const uint8_t* payload, int32_t length);

// Walks the packets laid back to back in one datagram or stream chunk and
// hands each to the sink. The walk stops at the first bytes that are no
// whole packet (bad magic, bit 7 of the type set, a length below 8 or beyond
// the bytes left); the rest is dropped. Returns the bytes delivered.
size_t ParseTransportPackets(const uint8_t* data, size_t size, TransportPacketSink sink, void* context);

// For a byte stream: how many leading bytes form whole packets. corrupt is
// set when the bytes after them can never start a packet (bad magic or type,
// or a length no sender of this library writes), so the stream is lost.
size_t WholeTransportPackets(const uint8_t* data, size_t size, bool& corrupt);

// Every transport implements this interface; the transport manager owns
// the transports and drives their receiving.
class CTransport
{
public:
    enum : uint32_t
    {
        FLAG_LISTEN = 1,            // its local address belongs to the listen id
        FLAG_BROADCAST = 2,         // sends broadcasts
        FLAG_BROADCAST_RECEIVER = 4 // never used to reach a peer
    };

    explicit CTransport(uint32_t flags = 0) : m_flags(flags) {}
    virtual ~CTransport() = default;
    CTransport(const CTransport&) = delete;
    CTransport& operator=(const CTransport&) = delete;

    virtual int32_t Connect(const CNetworkId& id) { return 0; }
    virtual int32_t Send(const CNetworkId& id, const uint8_t* data, int32_t length) = 0;
    // Polls and hands what arrived to the transport manager's parser.
    virtual int32_t Receive() = 0;
    virtual int32_t Disconnect() { return 0; }
    virtual CNetworkId GetLocalNetworkId() = 0;
    virtual CNetworkId GetPeerNetworkId() = 0;
    virtual tTRANSPORT_TYPE GetType() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsConnectedTo(const CNetworkId& id) = 0;
    // True when the transport is to go once the connection to the peer ends.
    virtual bool CanDisconnectFrom(const CNetworkId& id) = 0;
    // True when the transport can carry nothing any more (its peer closed
    // the stream); the transport manager then lets it go.
    virtual bool IsClosed() { return false; }
    virtual void StartBroadcast() {}
    virtual void StopBroadcast() {}

    uint32_t m_flags;
};

} // namespace netlib
