/*
 * Runs one TCP endpoint, either a listener or the stream to a single peer. Send passes bytes
 * straight to the socket while nothing is queued; what is not taken waits in m_sendQueue until a
 * later Send or Receive flushes it. Receive collects incoming bytes in m_stream, hands whole
 * packets to the transport manager and keeps the unfinished tail. On a listener it accepts a
 * connection instead and hands over a new CTcp. The manager's callbacks are made without taking
 * m_mutex around them.
 */
#include "netlib/CTcp.h"

#include "netlib/CTransportManager.h"

#include <cstring>

namespace netlib
{

bool CTcp::s_initialized = false;

// The result of OpenSocket is not passed on: a returned transport may have a closed socket, which
// GetSocket().IsOpen() tells.
CTcp* CTcp::CreateByPort(uint16_t port, uint32_t flags)
{
    auto* transport = new CTcp(flags);
    transport->OpenSocket(port, (flags & FLAG_LISTEN) != 0);
    return transport;
}

CTcp* CTcp::CreateBySocketId(int32_t descriptor, uint32_t flags)
{
    auto* transport = new CTcp(flags);
    transport->m_socket.Assign(descriptor, SOCKET_OPTION_NO_DELAY);
    // Stored while the socket can still name its peer; GetPeerNetworkId falls back on it
    // afterwards.
    transport->m_peer = transport->GetPeerNetworkId();
    transport->m_established = true;
    return transport;
}

void CTcp::InitializeTransport()
{
    if (s_initialized)
    {
        return;
    }
    s_initialized = true;
    if (CTransportManager* manager = GetTransportMgr())
    {
        manager->AddTransport(
            CreateByPort(CTransportManager::GetListenPort(TRANSPORT_TCP), FLAG_LISTEN | FLAG_BROADCAST_RECEIVER));
    }
}

int32_t CTcp::OpenSocket(uint16_t port, bool listen)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_socket.IsOpen())
    {
        return 0;
    }
    int32_t result = m_socket.OpenTCP(port, SOCKET_OPTION_REUSE_ADDRESS | SOCKET_OPTION_NO_DELAY);
    if (result < 0)
    {
        return result;
    }
    if (listen)
    {
        m_socket.Listen();
    }
    return 0;
}

int32_t CTcp::CloseSocket()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_socket.IsOpen())
    {
        m_socket.Close();
    }
    return 0;
}

// Needs a socket opened by OpenSocket and an id with a TCP part. The peer is noted before
// connecting, so that IsConnectedTo can match it while the socket itself reports no peer.
int32_t CTcp::Connect(const CNetworkId& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_socket.IsOpen() || (id.m_flags & CNetworkId::FLAG_TCP) == 0)
    {
        return -1;
    }
    m_peer = CNetworkId();
    CopyNetworkIdPart(m_peer, id, TRANSPORT_TCP);
    uint32_t address = 0;
    std::memcpy(&address, id.m_tcpAddress, 4);
    return m_socket.Connect(address, id.m_tcpPort);
}

bool CTcp::IsConnected()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The socket's test is whether it can be written to now, so a stream with a full send buffer
    // also answers false.
    return m_socket.IsOpen() && m_socket.IsConnected();
}

bool CTcp::IsClosed()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_socket.IsOpen() && (m_flags & FLAG_LISTEN) == 0;
}

bool CTcp::IsConnectedTo(const CNetworkId& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_socket.IsListening() && NetworkIdsMatch(GetPeerNetworkId(), id);
}

CNetworkId CTcp::GetLocalNetworkId()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CNetworkId id;
    uint32_t address = m_socket.GetLocalAddress();
    std::memcpy(id.m_tcpAddress, &address, 4);
    id.m_tcpPort = m_socket.GetLocalPort();
    id.m_flags = CNetworkId::FLAG_TCP;
    return id;
}

CNetworkId CTcp::GetPeerNetworkId()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CNetworkId id;
    uint32_t address = m_socket.GetPeerAddress();
    uint16_t port = m_socket.GetPeerPort();
    if (address == 0 && port == 0)
    {
        return m_peer;
    }
    std::memcpy(id.m_tcpAddress, &address, 4);
    id.m_tcpPort = port;
    id.m_flags = CNetworkId::FLAG_TCP;
    return id;
}

size_t CTcp::QueuedBytes()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_sendQueue.size();
}

void CTcp::FlushLocked()
{
    // Latched, because the writable test turns false again whenever the send buffer fills, and
    // that must not look like a stream still connecting.
    if (!m_established && m_socket.IsConnected())
    {
        m_established = true;
    }
    size_t sent = 0;
    while (sent < m_sendQueue.size())
    {
        int32_t count = m_socket.Send(m_sendQueue.data() + sent, int32_t(m_sendQueue.size() - sent));
        if (count <= 0)
        {
            // A failed send on a writable socket that would not block is final. In the other cases
            // the unsent tail stays queued for the next flush.
            if (count < 0 && m_socket.IsOpen() && m_socket.IsConnected() && !m_socket.WouldBlock())
            {
                // The peer is gone: nothing queued can reach it any more.
                sent = m_sendQueue.size();
            }
            break;
        }
        sent += size_t(count);
    }
    m_sendQueue.erase(m_sendQueue.begin(), m_sendQueue.begin() + std::ptrdiff_t(sent));
}

void CTcp::Flush()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    FlushLocked();
}

// Returning length means the packet was sent or queued, not that it arrived. The mutex must be
// recursive: IsConnectedTo and GetPeerNetworkId lock it again while it is held here.
int32_t CTcp::Send(const CNetworkId& id, const uint8_t* data, int32_t length)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_socket.IsOpen() || !IsConnectedTo(id) || length < 0)
    {
        return -1;
    }
    // Older bytes go first. If some remain, the new packet must join the queue behind them, since
    // a direct send would put it in the middle of another packet.
    FlushLocked();
    int32_t sent = 0;
    if (m_sendQueue.empty())
    {
        if (!m_established)
        {
            // Still connecting: nothing can leave yet.
            return -1;
        }
        sent = m_socket.Send(data, length);
        if (sent == length)
        {
            return sent;
        }
        if (sent < 0)
        {
            // Only a final failure is reported; a full buffer counts as 0 bytes taken and the
            // whole packet is queued.
            if (m_socket.IsConnected() && !m_socket.WouldBlock())
            {
                return sent;
            }
            sent = 0;
        }
    }
    size_t rest = size_t(length - sent);
    // With 1048000 bytes queued, a packet of 1000 would pass the limit of 1048576 and is refused
    // whole. A sent count above 0 implies the queue was empty.
    if (m_sendQueue.size() + rest > kMaxQueuedBytes)
    {
        // A part already left: the rest must follow or the stream is broken.
        if (sent == 0)
        {
            return -1;
        }
    }
    // If 600 of 1000 bytes left at once, bytes 600 to 999 are queued and 1000 is returned.
    m_sendQueue.insert(m_sendQueue.end(), data + sent, data + length);
    return length;
}

int32_t CTcp::Receive()
{
    if (!m_socket.IsOpen())
    {
        return 0;
    }
    if (m_socket.IsListening())
    {
        AcceptConnections();
    }
    else
    {
        // Drains the queue even when no further Send comes.
        Flush();
        ReceivePackets();
    }
    return 0;
}

void CTcp::AcceptConnections()
{
    if (!m_socket.IsOpen() || !m_socket.IsListening())
    {
        return;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    int32_t descriptor = 0;
    {
        // The lock ends before the callback, so the manager's work does not run under this
        // transport's mutex.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        descriptor = m_socket.Accept(address, port);
    }
    if (descriptor > 0)
    {
        // Takes one connection per call. The callback receives the only pointer to the new
        // transport, whose flags of 0 make it a stream and not a listener.
        CTransportManager::AcceptCallback(TRANSPORT_TCP, CreateBySocketId(descriptor, 0));
    }
}

// Drops the partial packet and the unsent bytes, as neither can be completed. The object itself
// remains, with m_peer still naming the peer.
void CTcp::LoseStream()
{
    m_streamFill = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_sendQueue.clear();
        m_socket.Close();
    }
}

void CTcp::ReceivePackets()
{
    // The limit on reads keeps one busy peer from holding the thread. The socket is tested each
    // round because a callback may have closed it.
    for (int32_t read = 0; read < kMaxReadsPerPass && m_socket.IsOpen(); ++read)
    {
        // The read can add kTransportMaxPacket bytes to a buffer of twice that size, so the tail
        // kept from earlier rounds must not exceed kTransportMaxPacket.
        int32_t count = m_socket.Receive(m_stream + m_streamFill, kTransportMaxPacket);
        if (count < 1)
        {
            if (m_socket.PeerClosed() || count < 0)
            {
                // The peer closed its end (or the socket failed): stop
                // polling it; the connection layer removes the transport.
                LoseStream();
            }
            return;
        }
        m_streamFill += size_t(count);
        bool corrupt = false;
        size_t whole = WholeTransportPackets(m_stream, m_streamFill, corrupt);
        // Whole packets ahead of a corrupt one are still delivered before the stream is dropped.
        if (whole > 0)
        {
            CTransportManager::ReceiverCallback(this, GetPeerNetworkId(), m_stream, int32_t(whole));
        }
        if (corrupt)
        {
            // No packet boundary can be found again in this stream.
            LoseStream();
            return;
        }
        // With 300 bytes held and 200 of them whole, the last 100 move to the front and the next
        // read appends at 100. The ranges may overlap, hence memmove.
        std::memmove(m_stream, m_stream + whole, m_streamFill - whole);
        m_streamFill -= whole;
    }
}

} // namespace netlib
