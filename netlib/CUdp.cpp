#include "netlib/CUdp.h"

#include "netlib/CTransportManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace netlib
{

bool CUdp::s_initialized = false;

CUdp* CUdp::CreateByPort(uint16_t port, uint32_t flags)
{
    auto* transport = new CUdp(flags);
    transport->OpenSocket(port, (flags & FLAG_BROADCAST) != 0);
    return transport;
}

void CUdp::InitializeTransport()
{
    if (s_initialized)
    {
        return;
    }
    s_initialized = true;
    CTransportManager* manager = GetTransportMgr();
    if (!manager)
    {
        return;
    }
    manager->AddTransport(CreateByPort(CTransportManager::GetBroadcastPort(), FLAG_BROADCAST_RECEIVER));
    manager->AddTransport(CreateByPort(CTransportManager::GetListenPort(TRANSPORT_UDP), FLAG_LISTEN | FLAG_BROADCAST));
}

int32_t CUdp::OpenSocket(uint16_t port, bool broadcast)
{
    if (m_socket.IsOpen())
    {
        return 0;
    }
    // A fixed port is shared, so that several games on one machine all hear
    // the broadcasts on it. A port the system picks is not: with address
    // reuse the system may pick one that another process's reusable socket
    // holds, and datagrams meant for one game would reach the other.
    uint32_t options = (port != 0 ? uint32_t(SOCKET_OPTION_REUSE_ADDRESS) : 0u) |
                       (broadcast ? uint32_t(SOCKET_OPTION_BROADCAST) : 0u);
    // Broadcasts reach a socket bound to any address or to the broadcast
    // address itself: a receiver in a process bound to one address (such as
    // the loopback device in tests) listens on that network's broadcast
    // address.
    uint32_t address = CSocket::GetBindAddress();
    if ((m_flags & FLAG_BROADCAST_RECEIVER) != 0 && address != htonl(INADDR_ANY))
    {
        address = CTransportManager::GetBroadcastAddress();
    }
    int32_t result = m_socket.OpenUDPOn(address, port, options);
    return result < 0 ? result : 0;
}

void CUdp::CloseSocket()
{
    if (m_socket.IsOpen())
    {
        m_socket.Close();
    }
}

int32_t CUdp::Send(const CNetworkId& id, const uint8_t* data, int32_t length)
{
    if (!m_socket.IsOpen() || (id.m_flags & CNetworkId::FLAG_UDP) == 0)
    {
        return -1;
    }
    uint32_t address = 0;
    std::memcpy(&address, id.m_udpAddress, 4);
    return m_socket.SendTo(address, id.m_udpPort, data, length);
}

int32_t CUdp::Receive()
{
    if (!m_socket.IsOpen())
    {
        return -1;
    }
    uint8_t buffer[kTransportMaxPacket];
    int32_t count = 0;
    for (int32_t datagram = 0; datagram < kMaxDatagramsPerPass; ++datagram)
    {
        uint32_t address = 0;
        uint16_t port = 0;
        count = m_socket.ReceiveFrom(address, port, buffer, sizeof(buffer));
        if (count <= 0)
        {
            return count;
        }
        CNetworkId sender;
        std::memcpy(sender.m_udpAddress, &address, 4);
        sender.m_udpPort = port;
        sender.m_flags = CNetworkId::FLAG_UDP;
        CTransportManager::ReceiverCallback(this, sender, buffer, count);
    }
    return count;
}

CNetworkId CUdp::GetLocalNetworkId()
{
    CNetworkId id;
    uint32_t address = m_socket.GetLocalAddress();
    std::memcpy(id.m_udpAddress, &address, 4);
    id.m_udpPort = m_socket.GetLocalPort();
    id.m_flags = CNetworkId::FLAG_UDP;
    return id;
}

} // namespace netlib
