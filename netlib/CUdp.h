#pragma once

#include "netlib/CSocket.h"
#include "netlib/CTransport.h"

namespace netlib
{

// Datagrams over one UDP socket; reaches any peer without a connection.
class CUdp : public CTransport
{
public:
    // Datagrams handed to the parser in one Receive at most, so a flood
    // cannot hold the receiver thread.
    static constexpr int32_t kMaxDatagramsPerPass = 256;

    // The transport is returned even when its socket could not be opened.
    static CUdp* CreateByPort(uint16_t port, uint32_t flags);
    // Once until TerminateTransport: the broadcast receiver on port 7651
    // and the sender on an ephemeral port, added to the transport manager.
    static void InitializeTransport();
    static void TerminateTransport() { s_initialized = false; }

    explicit CUdp(uint32_t flags) : CTransport(flags) {}

    int32_t OpenSocket(uint16_t port, bool broadcast);
    void CloseSocket();

    int32_t Send(const CNetworkId& id, const uint8_t* data, int32_t length) override;
    int32_t Receive() override;
    CNetworkId GetLocalNetworkId() override;
    CNetworkId GetPeerNetworkId() override { return CNetworkId(); }
    tTRANSPORT_TYPE GetType() override { return TRANSPORT_UDP; }
    bool IsConnected() override { return true; }
    bool IsConnectedTo(const CNetworkId& id) override { return (m_flags & FLAG_BROADCAST_RECEIVER) == 0; }
    bool CanDisconnectFrom(const CNetworkId& id) override { return false; }

    CSocket& GetSocket() { return m_socket; }

private:
    static bool s_initialized;
    CSocket m_socket;
};

} // namespace netlib
