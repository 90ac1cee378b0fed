#pragma once

#include "netlib/CSocket.h"
#include "netlib/CTransport.h"

#include <mutex>
#include <vector>

namespace netlib
{

// A TCP stream: either a listening socket that accepts peers, or one
// connected socket per peer.
//
// The stream is reassembled: bytes are kept across reads until a packet is
// whole, so a packet split by the network reaches the parser intact. A send
// the socket cannot take at once is queued, in order, and flushed as the
// socket becomes writable; a packet is queued whole or not at all.
class CTcp : public CTransport
{
public:
    static constexpr int32_t kMaxReadsPerPass = 21;
    // Bytes waiting to be sent beyond which further packets are refused.
    static constexpr size_t kMaxQueuedBytes = 1 << 20;

    static CTcp* CreateByPort(uint16_t port, uint32_t flags);
    static CTcp* CreateBySocketId(int32_t descriptor, uint32_t flags);
    // Once until TerminateTransport: the listening transport on an
    // ephemeral port, added to the transport manager.
    static void InitializeTransport();
    static void TerminateTransport() { s_initialized = false; }

    explicit CTcp(uint32_t flags) : CTransport(flags) {}

    int32_t OpenSocket(uint16_t port, bool listen);
    int32_t CloseSocket();

    int32_t Connect(const CNetworkId& id) override;
    int32_t Send(const CNetworkId& id, const uint8_t* data, int32_t length) override;
    int32_t Receive() override;
    CNetworkId GetLocalNetworkId() override;
    CNetworkId GetPeerNetworkId() override;
    tTRANSPORT_TYPE GetType() override { return TRANSPORT_TCP; }
    bool IsConnected() override;
    bool IsConnectedTo(const CNetworkId& id) override;
    // A listening socket reaches nobody, though it remembers the peer it
    // accepted last: it must neither carry sends nor go with that peer.
    bool CanDisconnectFrom(const CNetworkId& id) override { return IsConnectedTo(id); }
    // A stream to a peer whose socket is gone; a listener never counts.
    bool IsClosed() override;

    void AcceptConnections();
    void ReceivePackets();

    CSocket& GetSocket() { return m_socket; }
    size_t QueuedBytes();

private:
    // Sends what the socket takes of the queue; call with m_mutex held.
    void FlushLocked();
    void Flush();
    void LoseStream();

    static bool s_initialized;
    CSocket m_socket;
    // The peer as last known, kept for when the socket can no longer tell.
    CNetworkId m_peer;

    // Guards the socket against being closed by the receiver thread while
    // another thread sends on it or asks for its peer, and the send queue.
    std::recursive_mutex m_mutex;
    std::vector<uint8_t> m_sendQueue;
    bool m_established = false;

    // Receiver thread only: bytes of a packet not yet whole.
    uint8_t m_stream[2 * kTransportMaxPacket] = {};
    size_t m_streamFill = 0;
};

} // namespace netlib
