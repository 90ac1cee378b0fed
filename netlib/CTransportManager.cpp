/*
 * Keeps a fixed table of transports, polls them on one receiver thread, and moves framed packets
 * between them and the packet dispatch. Outgoing packets are framed in Send and go to the
 * transport that serves the peer, UDP ones through the network emulation when it is on. Incoming
 * bytes reach ReceiverCallback, which splits them under the manager lock and passes each packet to
 * DeliverPacket. Locks nest in one order: instance lock, manager lock, table lock. Initialize must
 * come before Connect, and Terminate joins the thread before the manager is deleted.
 */
#include "netlib/CTransportManager.h"

#include "netlib/CBluetooth.h"
#include "netlib/CConnectionManager.h"
#include "netlib/CNetworkEmulation.h"
#include "netlib/COnline.h"
#include "netlib/CTcp.h"
#include "netlib/CUdp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace netlib
{
namespace
{

// Serialises Initialize and Terminate. Other readers go through the atomic instance pointer and do
// not take it.
std::mutex s_instanceMutex;
// Null stands for the connection manager's callback, which DeliverPacket fills in.
std::atomic<CTransportManager::tPacketDispatch> s_dispatch{nullptr};
// Held in network byte order, since its bytes are copied unchanged into the address part of an id.
std::atomic<uint32_t> s_broadcastAddress{0xFFFFFFFFu};
std::atomic<uint16_t> s_broadcastPort{kBroadcastPort};
std::atomic<uint16_t> s_tcpListenPort{0};
std::atomic<uint16_t> s_udpListenPort{0};

// Lives on the stack of ReceiverCallback for one block of bytes; both pointers are borrowed and
// valid only during that call.
struct ParseContext
{
    CTransport* transport;
    const CNetworkId* sender;
    // Bit n: an answer of packet type n already went out for this datagram.
    uint32_t answered = 0;
};

// The network emulation on the sending side (ApplyNetworkEmulation): the
// datagrams waiting for their time. The lock also keeps the emulation's
// draws, which the main and receiver threads both make, one at a time.
std::atomic<bool> s_emulate{false};
// Stores the peer's id and not the transport, so a waiting packet keeps no transport alive; the
// transport is looked up again when the packet is due.
struct HeldPacket
{
    // In SteadyMilliseconds time, so a change of the wall clock neither hurries nor delays a
    // packet.
    uint64_t due;
    int32_t kind;
    CNetworkId id;
    std::vector<uint8_t> bytes;
};
std::mutex s_heldMutex;
std::vector<HeldPacket> s_held;

uint64_t SteadyMilliseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The parse now running on this thread, or null outside of one. ClaimAnswer finds the current
// block's answered bits through it.
thread_local ParseContext* t_parse = nullptr;
thread_local bool t_receiverThread = false;

// Keep-alive requests are answered only for peers this device talks to:
// anybody else could name any address as the sender of a datagram full of
// requests and have this device flood it.
bool AnswersKeepAliveOf(const CNetworkId& sender)
{
    CConnectionManager* connections = GetConnectionMgr();
    // Without a connection manager no peer counts as known, and no request is answered.
    return connections && connections->HasConnectionTo(sender);
}

// Sink of ParseTransportPackets. A keep-alive request may be answered here, yet it still goes on
// to the dispatch like the other packet types.
void DeliverPacket(void* context, uint8_t type, const uint8_t* payload, int32_t length)
{
    auto* parse = static_cast<ParseContext*>(context);
    CTransportManager* manager = GetTransportMgr();
    // ClaimAnswer comes last because it marks the answer as given; if it ran earlier, a request
    // refused by another test would use up the block's one answer.
    if (type == PACKET_KEEP_ALIVE_REQUEST && manager && CTransportManager::IsInitialized() &&
        AnswersKeepAliveOf(*parse->sender) && CTransportManager::ClaimAnswer(PACKET_KEEP_ALIVE_ANSWER))
    {
        // Goes straight out on the transport the request came in on, with no table lookup and no
        // emulation.
        manager->Send(parse->transport, *parse->sender, PACKET_KEEP_ALIVE_ANSWER, nullptr, 0);
    }
    CTransportManager::tPacketDispatch dispatch = s_dispatch.load();
    if (!dispatch)
    {
        dispatch = &CConnectionManager::sReceiverCallback;
    }
    dispatch(type, *parse->sender, payload, length);
}

} // namespace

std::atomic<CTransportManager*> CTransportManager::s_transportManager{nullptr};

// Repeated calls return 0 and keep the existing manager.
int32_t CTransportManager::Initialize()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_transportManager.load())
    {
        CTransportManager* manager = new (std::nothrow) CTransportManagerImpl();
        if (!manager)
        {
            return -1;
        }
        // Published before the internal start, because the receiver thread launched there reaches
        // the manager through this pointer.
        s_transportManager.store(manager);
        manager->InitializeInternal();
    }
    return 0;
}

// The thread is joined while the instance lock is held, so code running on the receiver thread
// must call neither this nor Initialize.
void CTransportManager::Terminate()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    CTransportManager* manager = s_transportManager.load();
    if (!manager)
    {
        return;
    }
    manager->TerminateInternal();
    // Cleared before the delete, so that a later GetInstance gets null and not a dangling pointer.
    s_transportManager.store(nullptr);
    delete manager;
}

bool CTransportManager::IsInitialized()
{
    CTransportManager* manager = s_transportManager.load();
    return manager && manager->m_initialized.load();
}

CTransportManager* CTransportManager::GetInstance()
{
    return s_transportManager.load();
}

CTransportManager::~CTransportManager() = default;

int32_t CTransportManager::InitializeInternal()
{
    CNetMutexLock lock(m_mutex);
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        for (auto& slot : m_transports)
        {
            slot.reset();
        }
    }
    StartReceiverThread();
    // Set after the thread has started; until then Receive returns at once, so early passes poll
    // nothing.
    m_initialized = true;
    return 0;
}

// Shuts down in a fixed order: raise the flags, join the thread, drop waiting packets, empty the
// table, then end the transport classes.
void CTransportManager::TerminateInternal()
{
    m_initialized = false;
    m_stopping = true;
    // The manager lock must not be held here: the receiver thread may be waiting for it in
    // ReceiverCallback, and the join would never return.
    StopReceiverThread();
    {
        std::lock_guard<std::mutex> held(s_heldMutex);
        s_held.clear();
    }
    // Declared outside the locked block, so the references taken from the table are released when
    // the function returns, with both locks free.
    std::shared_ptr<CTransport> removed[kMaxTransports];
    {
        CNetMutexLock lock(m_mutex);
        std::lock_guard<std::mutex> table(m_tableMutex);
        for (int32_t slot = 0; slot < kMaxTransports; ++slot)
        {
            removed[slot] = std::move(m_transports[slot]);
        }
    }
    CTransportFactory::TerminateTransport();
}

// Takes ownership of a non-null transport in either outcome. After -1 the pointer is already
// deleted and must not be used; otherwise the result is the slot.
int32_t CTransportManager::AddTransport(CTransport* transport)
{
    if (!transport)
    {
        return -1;
    }
    CNetMutexLock lock(m_mutex);
    std::lock_guard<std::mutex> table(m_tableMutex);
    for (int32_t slot = 0; slot < kMaxTransports; ++slot)
    {
        if (!m_transports[slot])
        {
            m_transports[slot].reset(transport);
            // Resets the age of the slot; a new stream would otherwise inherit the first-seen time
            // of the one before it and could be dropped too early.
            m_firstSeen[slot] = kNotSeen;
            return slot;
        }
    }
    // Nobody else holds it: a transport the table cannot take would leak.
    delete transport;
    return -1;
}

// Takes over the accepted transport even when no manager exists, so the caller never has to delete
// it.
void CTransportManager::AcceptCallback(int32_t kind, CTransport* transport)
{
    if (CTransportManager* manager = GetInstance())
    {
        manager->AddTransport(transport);
    }
    else
    {
        delete transport;
    }
}

int32_t CTransportManager::Disconnect(const CNetworkId& id)
{
    // Declared before the lock and therefore destroyed after it, so the table's references are let
    // go with the manager lock released.
    std::vector<std::shared_ptr<CTransport>> removed;
    CNetMutexLock lock(m_mutex);
    for (int32_t slot = 0; slot < kMaxTransports; ++slot)
    {
        std::shared_ptr<CTransport> transport = GetTransport(slot);
        if (transport && transport->CanDisconnectFrom(id))
        {
            std::lock_guard<std::mutex> table(m_tableMutex);
            // CanDisconnectFrom ran without the table lock, so the slot is compared again before
            // it is emptied.
            if (m_transports[slot] == transport)
            {
                removed.push_back(std::move(m_transports[slot]));
            }
        }
    }
    return 0;
}

int32_t CTransportManager::InitializeTransport(int32_t kind)
{
    return CTransportFactory::InitializeTransport(kind);
}

// A return of 0 means the attempt was made, not that a link is up.
int32_t CTransportManager::Connect(const CNetworkId& id)
{
    if (!IsInitialized())
    {
        return -1;
    }
    CTransportFactory::ConnectTransport(PrepareConnectionNetworkId(id));
    return 0;
}

// Removes the parts of an id that a transport already serves, so ConnectTransport opens only what
// is lacking. With flags 3 (UDP and TCP) and a TCP transport connected to the peer, flags 1 remain
// and no second stream is opened.
CNetworkId CTransportManager::PrepareConnectionNetworkId(const CNetworkId& id)
{
    CNetworkId prepared = id;
    for (int32_t slot = 0; slot < kMaxTransports; ++slot)
    {
        std::shared_ptr<CTransport> transport = GetTransport(slot);
        // Tests the original id, not the shrinking copy, so clearing one part cannot change the
        // match of a later transport.
        if (transport && transport->IsConnectedTo(id))
        {
            ClearNetworkIdPart(prepared, transport->GetType());
        }
    }
    return prepared;
}

// Hands out a counted reference, which lets callers use the transport without the table lock even
// if it leaves the table meanwhile. An empty or out-of-range slot gives null.
std::shared_ptr<CTransport> CTransportManager::GetTransport(int32_t slot)
{
    if (slot < 0 || slot >= kMaxTransports)
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> table(m_tableMutex);
    return m_transports[slot];
}

int32_t CTransportManager::GetTransportCount()
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    int32_t count = 0;
    for (auto& slot : m_transports)
    {
        count += slot ? 1 : 0;
    }
    return count;
}

// The lowest matching slot wins. The table lock is held only while a slot is read, not during the
// transport's own checks.
std::shared_ptr<CTransport> CTransportManager::GetTransportByPeer(int32_t kind, const CNetworkId& id)
{
    for (int32_t slot = 0; slot < kMaxTransports; ++slot)
    {
        std::shared_ptr<CTransport> transport = GetTransport(slot);
        if (transport && transport->GetType() == kind && transport->IsConnectedTo(id))
        {
            return transport;
        }
    }
    return nullptr;
}

bool CTransportManager::IsConnectedTo(const CNetworkId& id)
{
    for (int32_t slot = 0; slot < kMaxTransports; ++slot)
    {
        std::shared_ptr<CTransport> transport = GetTransport(slot);
        if (transport && transport->IsConnectedTo(id))
        {
            // The first transport serving the id decides alone; later slots are not asked.
            return transport->IsConnected();
        }
    }
    return false;
}

// Kind 0 gathers the local parts of all listening transports into one id. When two have the same
// kind, the higher slot overwrites the lower; with none, the id stays empty.
CNetworkId CTransportManager::GetListenNetworkId(int32_t kind)
{
    CNetworkId result;
    for (int32_t slot = 0; slot < kMaxTransports; ++slot)
    {
        std::shared_ptr<CTransport> transport = GetTransport(slot);
        if (!transport || (kind != 0 && transport->GetType() != kind) ||
            (transport->m_flags & CTransport::FLAG_LISTEN) == 0)
        {
            continue;
        }
        CopyNetworkIdPart(result, transport->GetLocalNetworkId(), transport->GetType());
    }
    return result;
}

// TCP is judged by the UDP listener's address, and reliable Bluetooth by the unreliable id. Other
// kinds, TRANSPORT_NONE included, count as available.
bool CTransportManager::IsTransportAvailable(int32_t kind)
{
    if (kind == TRANSPORT_UDP || kind == TRANSPORT_TCP)
    {
        CNetworkId listen = GetListenNetworkId(TRANSPORT_UDP);
        uint32_t address = 0;
        // Only a comparison with zero follows, so the byte order of the copy does not matter.
        std::memcpy(&address, listen.m_udpAddress, 4);
        return address != 0;
    }
    if (kind == TRANSPORT_BT_UNRELIABLE || kind == TRANSPORT_BT_RELIABLE)
    {
        return GetListenNetworkId(TRANSPORT_BT_UNRELIABLE).m_btUnreliableId != 0;
    }
    return true;
}

void CTransportManager::EnableBroadcast(const CNetworkId& id)
{
    for (int32_t slot = 0; slot < kMaxTransports; ++slot)
    {
        std::shared_ptr<CTransport> transport = GetTransport(slot);
        // The id here is a local one, not a peer's, and only the first transport that matches it
        // is started.
        if (transport && NetworkIdsMatch(transport->GetLocalNetworkId(), id))
        {
            transport->StartBroadcast();
            return;
        }
    }
}

void CTransportManager::DisableBroadcast(const CNetworkId& id)
{
    for (int32_t slot = 0; slot < kMaxTransports; ++slot)
    {
        std::shared_ptr<CTransport> transport = GetTransport(slot);
        if (transport && NetworkIdsMatch(transport->GetLocalNetworkId(), id))
        {
            transport->StopBroadcast();
            return;
        }
    }
}

// Frames and sends on a given transport, bypassing the emulation. The caller must keep the
// transport alive for the call; a bad length or a null transport gives -1.
int32_t CTransportManager::Send(CTransport* transport, const CNetworkId& id, uint8_t type, const void* payload,
                                int32_t length)
{
    uint8_t packet[kTransportMaxPacket];
    int32_t size = WriteTransportPacket(packet, type, payload, length);
    if (size < 0 || !transport)
    {
        return -1;
    }
    return transport->Send(id, packet, size);
}

// Finds the transport by kind and peer, then applies loss, duplication and delay to UDP when the
// emulation is on. Other kinds go out directly.
int32_t CTransportManager::Send(int32_t kind, const CNetworkId& id, uint8_t type, const void* payload,
                                int32_t length)
{
    // The reference keeps the transport alive while it sends, even when the
    // main thread removes it from the table meanwhile.
    std::shared_ptr<CTransport> transport = GetTransportByPeer(kind, id);
    if (!transport)
    {
        return -1;
    }
    if (!s_emulate.load() || kind != TRANSPORT_UDP)
    {
        return Send(transport.get(), id, type, payload, length);
    }
    uint8_t packet[kTransportMaxPacket];
    int32_t size = WriteTransportPacket(packet, type, payload, length);
    if (size < 0)
    {
        return -1;
    }
    int32_t copies = 1;
    int32_t delay = 0;
    {
        std::lock_guard<std::mutex> held(s_heldMutex);
        CNetworkEmulation* emulation = GetNetEmul();
        if (emulation)
        {
            if (emulation->IsPacketLost())
            {
                // A lost packet reports its full size, so the caller cannot tell it from one that
                // was sent.
                return size;
            }
            copies = emulation->IsPacketDuplicated() ? 2 : 1;
            // Each part is raised to zero on its own, so a negative one cannot shorten the other:
            // 30 and -5 give 30, not 25.
            delay = std::max(0, emulation->GetPacketDelay()) + std::max(0, emulation->GetReorderDelay());
            if (delay > 0)
            {
                for (int32_t c = 0; c < copies; ++c)
                {
                    // Each copy owns its bytes, because the packet buffer is gone once this call
                    // returns.
                    s_held.push_back({SteadyMilliseconds() + uint64_t(delay), kind, id,
                                      std::vector<uint8_t>(packet, packet + size)});
                }
                return size;
            }
        }
    }
    // Undelayed packets are sent after the held lock is released, so a slow socket does not block
    // other users of the queue. The result is that of the first copy.
    int32_t result = transport->Send(id, packet, size);
    if (copies > 1)
    {
        transport->Send(id, packet, size);
    }
    return result;
}

// Runs on the receiver thread's passes. Due packets are moved out under the lock and sent after
// it; one whose transport has gone by then is dropped.
void CTransportManager::SendHeldPackets()
{
    std::vector<HeldPacket> due;
    {
        std::lock_guard<std::mutex> held(s_heldMutex);
        const uint64_t now = SteadyMilliseconds();
        // The stable partition keeps queue order on both sides. At time 1000, due times 1005, 990,
        // 1000 become 990, 1000 to send and 1005 to keep.
        auto later = std::stable_partition(s_held.begin(), s_held.end(),
                                           [now](const HeldPacket& p) { return p.due <= now; });
        due.assign(std::make_move_iterator(s_held.begin()), std::make_move_iterator(later));
        s_held.erase(s_held.begin(), later);
    }
    for (HeldPacket& p : due)
    {
        if (std::shared_ptr<CTransport> transport = GetTransportByPeer(p.kind, p.id))
        {
            // Sent straight on the transport, as the bytes are framed already and a second trip
            // through Send would draw loss and delay again.
            transport->Send(p.id, p.bytes.data(), int32_t(p.bytes.size()));
        }
    }
}

void CTransportManager::ApplyNetworkEmulation(bool on)
{
    s_emulate = on;
    if (!on)
    {
        std::lock_guard<std::mutex> held(s_heldMutex);
        // Waiting packets are discarded, since the receiver thread empties the queue only while
        // the emulation is on.
        s_held.clear();
    }
}

// Builds an id with just the part of one kind set to its broadcast value. An unknown kind yields
// an id with no flags.
CNetworkId CTransportManager::GetBroadcastNetworkId(int32_t kind)
{
    CNetworkId id;
    uint32_t address = s_broadcastAddress.load();
    switch (kind)
    {
    case TRANSPORT_UDP:
        std::memcpy(id.m_udpAddress, &address, 4);
        id.m_udpPort = GetBroadcastPort();
        break;
    case TRANSPORT_TCP:
        std::memcpy(id.m_tcpAddress, &address, 4);
        id.m_tcpPort = GetBroadcastPort();
        break;
    case TRANSPORT_BT_UNRELIABLE:
        id.m_btUnreliableId = 0xFFFFFFFFu;
        break;
    case TRANSPORT_BT_RELIABLE:
        id.m_btReliableId = 0xFFFFFFFFu;
        break;
    default:
        return id;
    }
    id.m_flags = TransportFlag(kind);
    return id;
}

// Broadcasts by sending to the broadcast id, so it reaches the wire only if a transport of that
// kind reports being connected to that id. An invalid kind returns 0 and sends nothing.
int32_t CTransportManager::Send(int32_t kind, uint8_t type, const void* payload, int32_t length)
{
    if (kind < TRANSPORT_UDP || kind > TRANSPORT_BT_RELIABLE)
    {
        return 0;
    }
    return Send(kind, GetBroadcastNetworkId(kind), type, payload, length);
}

// Sends one packet for each kind flagged in the id. Results are not reported, so a kind without a
// transport is passed over silently.
void CTransportManager::SendToAllTransport(uint8_t type, const CNetworkId& id, const void* payload, int32_t length)
{
    for (int32_t kind = TRANSPORT_UDP; kind <= TRANSPORT_BT_RELIABLE; ++kind)
    {
        if (id.m_flags & TransportFlag(kind))
        {
            Send(kind, id, type, payload, length);
        }
    }
}

void CTransportManager::KeepAlive(const CNetworkId& id)
{
    SendToAllTransport(PACKET_KEEP_ALIVE_REQUEST, id, nullptr, 0);
}

// Entry point for received bytes. Without a manager they are still parsed and dispatched, but with
// no lock held.
void CTransportManager::ReceiverCallback(CTransport* transport, const CNetworkId& sender, const uint8_t* data,
                                         int32_t size)
{
    if (!data || size <= 0)
    {
        return;
    }
    // The packets are handed on under the manager's lock, which the
    // receiver thread takes only here and not around its polls: the lock
    // comes before the connections' lock, as on the main thread's paths
    // that open transports, and their table changes never wait on a socket.
    std::optional<CNetMutexLock> lock;
    if (CTransportManager* manager = GetInstance())
    {
        lock.emplace(manager->m_mutex);
    }
    ParseContext context{transport, &sender};
    // Saved and put back afterwards, so that a nested call on this thread has its own answered
    // bits and the outer parse then goes on with its own.
    ParseContext* outer = t_parse;
    t_parse = &context;
    ParseTransportPackets(data, size_t(size), &DeliverPacket, &context);
    t_parse = outer;
}

bool CTransportManager::IsReceiverThread()
{
    return t_receiverThread;
}

// Limits answers to one per packet type and block of bytes: 4096 bytes can hold 512 empty
// keep-alive requests, and only the first claim succeeds. Outside a parse the claim is granted.
bool CTransportManager::ClaimAnswer(uint8_t type)
{
    if (!t_parse)
    {
        return true;
    }
    // Type 8 uses bit 8, value 256. The mask keeps the shift within 32 bits, so types that differ
    // by 32 share a bit.
    uint32_t bit = 1u << (type & 31);
    if (t_parse->answered & bit)
    {
        return false;
    }
    t_parse->answered |= bit;
    return true;
}

void CTransportManager::Receive()
{
    if (!m_initialized || m_stopping)
    {
        return;
    }
    // The transports poll their sockets with no manager lock held, so that
    // the main thread adding or removing a transport meanwhile waits on no
    // device. The snapshot's references keep each polled transport alive
    // even when it leaves the table during the pass; what arrives is handed
    // on under the lock (ReceiverCallback), and accepted streams join the
    // table through AddTransport, which takes it.
    std::shared_ptr<CTransport> transports[kMaxTransports];
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        for (int32_t slot = 0; slot < kMaxTransports; ++slot)
        {
            transports[slot] = m_transports[slot];
        }
    }
    for (auto& transport : transports)
    {
        // Checked between transports, so a shutdown waits for at most the poll in progress and not
        // for the whole table.
        if (m_stopping)
        {
            break;
        }
        if (transport)
        {
            transport->Receive();
        }
    }
    if (!m_stopping)
    {
        DropUnusedTransports();
    }
}

// Removes transports that report themselves closed, and accepted or opened TCP streams that no
// connection has claimed within the timeout. Listening transports are exempt from the age test.
void CTransportManager::DropUnusedTransports()
{
    CNetMutexLock lock(m_mutex);
    COnline* online = GetOnline();
    CConnectionManager* connections = GetConnectionMgr();
    // Without the online object there is no clock, and the age test below is skipped.
    uint64_t now = online ? online->GetAbsoluteTime() : 0;
    std::vector<std::shared_ptr<CTransport>> removed;
    for (int32_t slot = 0; slot < kMaxTransports; ++slot)
    {
        std::shared_ptr<CTransport> transport = GetTransport(slot);
        if (!transport)
        {
            continue;
        }
        bool drop = transport->IsClosed();
        if (!drop && online && transport->GetType() == TRANSPORT_TCP && (transport->m_flags & CTransport::FLAG_LISTEN) == 0)
        {
            uint64_t firstSeen = 0;
            {
                std::lock_guard<std::mutex> table(m_tableMutex);
                // The age counts from the first pass that sees the stream, not from AddTransport.
                if (m_firstSeen[slot] == kNotSeen)
                {
                    m_firstSeen[slot] = now;
                }
                firstSeen = m_firstSeen[slot];
            }
            // Only the connection manager makes streams into connections;
            // without it nothing is judged.
            drop = connections && int64_t(now - firstSeen) > CConnection::kDefaultTimeout &&
                   !connections->GetConnectionByNetworkId(transport->GetPeerNetworkId());
        }
        if (drop)
        {
            std::lock_guard<std::mutex> table(m_tableMutex);
            if (m_transports[slot] == transport)
            {
                removed.push_back(std::move(m_transports[slot]));
            }
        }
    }
}

// One pass of the receiver thread: poll first, then release delayed packets, then let the
// connection manager do its keep-alive work.
void CTransportManager::ReceiverThreadExecute()
{
    Receive();
    if (s_emulate.load())
    {
        SendHeldPackets();
    }
    if (CConnectionManager* connections = GetConnectionMgr())
    {
        connections->KeepAliveConnections();
    }
}

// Passing null restores the connection manager's callback.
void CTransportManager::SetPacketDispatch(tPacketDispatch dispatch)
{
    s_dispatch = dispatch;
}

void CTransportManager::SetBroadcastAddress(uint32_t address)
{
    s_broadcastAddress = address;
}

uint32_t CTransportManager::GetBroadcastAddress()
{
    return s_broadcastAddress.load();
}

void CTransportManager::SetBroadcastPort(uint16_t port)
{
    s_broadcastPort = port;
}

void CTransportManager::SetListenPorts(uint16_t tcp, uint16_t udp)
{
    s_tcpListenPort = tcp;
    s_udpListenPort = udp;
}

// Kinds other than TCP and UDP have no port here and give 0.
uint16_t CTransportManager::GetListenPort(int32_t kind)
{
    return kind == TRANSPORT_TCP ? s_tcpListenPort.load() : kind == TRANSPORT_UDP ? s_udpListenPort.load() : 0;
}

uint16_t CTransportManager::GetBroadcastPort()
{
    return s_broadcastPort.load();
}

// Uses the manager until m_stopping is seen, so the object must outlive the thread; the join in
// TerminateInternal ensures that before the delete.
void* CTransportManagerImpl::ThreadMain(void* argument)
{
    auto* manager = static_cast<CTransportManagerImpl*>(argument);
    t_receiverThread = true;
    while (!manager->m_stopping)
    {
        manager->ReceiverThreadExecute();
        // The unit is microseconds, so this is a short pause between passes, not a polling
        // interval to rely on.
        usleep(10);
    }
    return nullptr;
}

int32_t CTransportManagerImpl::StartReceiverThread()
{
    if (pthread_create(&m_receiverThread, nullptr, &ThreadMain, this) != 0)
    {
        return -1;
    }
    // Set only after a successful create, so StopReceiverThread never joins a thread handle that
    // was not filled in.
    m_threadStarted = true;
    return 0;
}

int32_t CTransportManagerImpl::StopReceiverThread()
{
    if (!m_threadStarted)
    {
        return 0;
    }
    // Cleared before the join, so a second stop returns 0 and does not join the same thread twice.
    m_threadStarted = false;
    return pthread_join(m_receiverThread, nullptr) == 0 ? 0 : -1;
}

// Looks up the UDP address if its flag is set, otherwise the TCP address. The resolver may block,
// so callers should hold no lock that the receiver thread needs.
std::string CTransportManagerImpl::GetHostname(const CNetworkId& id)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::memcpy(&address.sin_addr, (id.m_flags & CNetworkId::FLAG_UDP) ? id.m_udpAddress : id.m_tcpAddress, 4);
    if (address.sin_addr.s_addr == 0)
    {
        return std::string(); // no address, no name to look up
    }
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes the lookup fail when there is no name, so the result is a real name or
    // empty, never a numeric address.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof(address), name, sizeof(name), nullptr, 0,
                    NI_NAMEREQD) != 0)
    {
        return std::string();
    }
    return name;
}

std::string CTransportManagerImpl::GetLocalhostname()
{
    char name[1024] = {};
    // One byte is held back from the zeroed buffer, so the name stays terminated even if it was
    // cut to fit.
    if (gethostname(name, sizeof(name) - 1) != 0)
    {
        return std::string();
    }
    return name;
}

// An unknown kind is ignored and still returns 0.
int32_t CTransportFactory::InitializeTransport(int32_t kind)
{
    switch (kind)
    {
    case TRANSPORT_UDP:
        CUdp::InitializeTransport();
        break;
    case TRANSPORT_TCP:
        CTcp::InitializeTransport();
        break;
    case TRANSPORT_BT_UNRELIABLE:
        CBluetoothUnreliable::InitializeTransport();
        break;
    case TRANSPORT_BT_RELIABLE:
        CBluetoothReliable::InitializeTransport();
        break;
    default:
        break;
    }
    return 0;
}

int32_t CTransportFactory::TerminateTransport()
{
    CTcp::TerminateTransport();
    CUdp::TerminateTransport();
    CBluetoothReliable::TerminateTransport();
    CBluetoothUnreliable::TerminateTransport();
    return 0;
}

// Opens a transport for each TCP or Bluetooth flag in the id. A UDP flag opens nothing here.
int32_t CTransportFactory::ConnectTransport(const CNetworkId& id)
{
    CTransportManager* manager = GetTransportMgr();
    if (!manager)
    {
        return -1;
    }
    int32_t result = 0;
    if (id.m_flags & CNetworkId::FLAG_TCP)
    {
        CTcp* tcp = CTcp::CreateByPort(0, 0);
        if (!tcp)
        {
            return -1;
        }
        // Connected before the table has it: the receiver thread polls the
        // transports in the table without the manager's lock, and a failed
        // connect closes the socket. A full table deletes it.
        result = tcp->Connect(id);
        // The table owns the stream from here on, and a refused one is already deleted, so tcp
        // must not be touched after this call.
        if (manager->AddTransport(tcp) < 0)
        {
            result = -1;
        }
    }
    std::string device;
    if (id.m_flags & (CNetworkId::FLAG_BT_UNRELIABLE | CNetworkId::FLAG_BT_RELIABLE))
    {
        device = manager->GetHostname(CNetworkId());
    }
    if (id.m_flags & CNetworkId::FLAG_BT_UNRELIABLE)
    {
        CTransport* transport = CBluetoothUnreliable::Create("Default Bluetooth Session", device.c_str(), false);
        result = transport->Connect(id);
        manager->AddTransport(transport);
    }
    if (id.m_flags & CNetworkId::FLAG_BT_RELIABLE)
    {
        CTransport* transport = CBluetoothReliable::Create("Default Bluetooth Session", device.c_str(), false);
        result = transport->Connect(id);
        manager->AddTransport(transport);
    }
    return result;
}

} // namespace netlib
