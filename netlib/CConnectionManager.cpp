/*
 * Keeps a fixed table of connections to room members, routes received packets to handlers
 * registered by packet type, and runs the handshake and disconnect messages by which connections
 * begin and end. A received packet enters at sReceiverCallback, which looks up the sender's
 * connection and picks a handler; control packets go on through PacketReceiverCallback to one
 * Process method per kind. Ending takes two steps: Disconnect or DisconnectPeer tells the
 * connection to end but leaves it in the table, and a later Update deletes it and lets the upper
 * layers forget the member. Packet types can be registered without an instance, because registry
 * and mutex are static.
 */
#include "netlib/CConnectionManager.h"

#include "netlib/CMessaging.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/CSyncPointManager.h"
#include "netlib/CTransportManager.h"
#include "netlib/IRoomMatching.h"

#include <cstring>
#include <mutex>
#include <new>

namespace netlib
{
namespace
{

// Serialises Initialize and Terminate against each other. GetInstance and IsInitialized do not
// take it; they only load the atomic pointer.
std::mutex s_instanceMutex;

// Stores the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
// Going through uint32_t keeps the shifts well defined for negative values, so -1 becomes four FF
// bytes.
void PutI32(uint8_t* out, int32_t value)
{
    uint32_t bits = uint32_t(value);
    for (int i = 0; i < 4; ++i)
    {
        out[i] = uint8_t(bits >> (8 * i));
    }
}

// Each byte is widened before its shift; without the cast a top byte of 0x80 or more would be
// shifted into the sign bit of an int.
uint32_t GetU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Takes the transport manager's lock, then the connections' lock: the order
// the receiver thread keeps, for main-thread paths that may add transports.
class TransportThenConnections
{
public:
    // The manager pointer is fetched once and kept, so the destructor unlocks exactly the mutex
    // locked here. With no transport manager, only the connections' lock is taken.
    TransportThenConnections() : m_transports(GetTransportMgr())
    {
        if (m_transports)
        {
            m_transports->GetMutex().Lock();
        }
        CConnectionManager::GetMutex().Lock();
    }
    ~TransportThenConnections()
    {
        // Released in the reverse of the order in which they were taken.
        CConnectionManager::GetMutex().Unlock();
        if (m_transports)
        {
            m_transports->GetMutex().Unlock();
        }
    }

private:
    CTransportManager* m_transports;
};

// What the layers above keep per member goes with its connection: a member
// that joins again under the same id starts afresh.
void MemberConnectionEnded(int32_t memberId)
{
    {
        // The lock covers both the lookup of messaging and its use, and ends with this block: the
        // managers called below run without it, since Update has also let go of it by then.
        CNetMutexLock lock(CConnectionManager::GetMutex());
        if (CMessaging* messaging = CMessaging::GetExisting())
        {
            messaging->ForgetMember(memberId);
        }
    }
    if (CPacketManager::IsInitialized())
    {
        CPacketManager::GetInstance()->ForgetMember(memberId);
    }
    if (CNetPlayerManager::IsInitialized())
    {
        CNetPlayerManager::GetInstance()->ForgetMember(memberId);
    }
    GetSyncPointMgr()->ForgetMember(memberId);
}

} // namespace

// The sizes are sums of the fields: 1 + 4 + 4 + 8 = 17, 1 + 4 + 1 + 3 = 9 and 1 + 4 = 5. Both
// Write and Read take the -1 of an unknown kind as their signal to refuse it.
int32_t tConnectionControl::SizeOfKind(uint8_t kind)
{
    switch (kind)
    {
    case KIND_REQUEST:
    case KIND_RESPONSE:
    case KIND_FINALIZE:
        return 17;
    case KIND_DISCONNECT:
        return 9;
    case KIND_DISCONNECT_PEER:
        return 5;
    default:
        return -1;
    }
}

// Returns 0 and leaves the buffer untouched for an unknown kind. A disconnect of member 3 with
// notify 1 comes out as 03 03 00 00 00 01 00 00 00.
int32_t tConnectionControl::Write(uint8_t* out) const
{
    int32_t size = SizeOfKind(kind);
    if (size < 0)
    {
        return 0;
    }
    // Clearing first gives the three unused bytes at the end of a disconnect a defined value
    // instead of whatever the caller's stack buffer held.
    std::memset(out, 0, size_t(size));
    out[0] = kind;
    PutI32(out + 1, senderId);
    if (kind == KIND_DISCONNECT)
    {
        out[5] = notify;
    }
    else if (size == 17)
    {
        PutI32(out + 5, memberId);
        // The low half of the key goes first, so the two 32-bit writes together form one
        // little-endian 64-bit number, which Read joins again in the same order.
        PutI32(out + 9, int32_t(uint32_t(key)));
        PutI32(out + 13, int32_t(uint32_t(key >> 32)));
    }
    return size;
}

// The length is checked before the kind byte is touched, so an empty payload is refused unread. On
// false the object may already hold the new kind, so callers must not use it then.
bool tConnectionControl::Read(const uint8_t* payload, int32_t length)
{
    if (length < 1 || length > kMaxPayload)
    {
        return false;
    }
    kind = payload[0];
    int32_t size = SizeOfKind(kind);
    // Only a payload shorter than its kind needs is refused here; surplus bytes up to kMaxPayload
    // are accepted and ignored.
    if (size < 0 || length < size)
    {
        return false;
    }
    senderId = int32_t(GetU32(payload + 1));
    // Fields that the kind does not carry are reset, so a reused object shows nothing left over
    // from an earlier packet.
    memberId = 0;
    key = 0;
    notify = 0;
    if (kind == KIND_DISCONNECT)
    {
        notify = payload[5];
    }
    else if (size == 17)
    {
        memberId = int32_t(GetU32(payload + 5));
        key = uint64_t(GetU32(payload + 9)) | uint64_t(GetU32(payload + 13)) << 32;
    }
    return true;
}

std::atomic<CConnectionManager*> CConnectionManager::s_connectionManager{nullptr};
// Indexed directly by packet type, so every access needs a range check first. Being static,
// entries of other layers outlive a Terminate, which removes only the two types that
// InitializeInternal registers.
CConnectionManager::Entry CConnectionManager::s_recvCBMap[PACKET_TYPE_COUNT];
// Must allow the same thread to lock it again: Disconnect, for example, holds it while calling
// IsConnected, which locks it too.
CNetMutex CConnectionManager::m_connections_mutex;

// Fails with -1 only when the instance cannot be allocated. The pointer is published before
// InitializeInternal runs, so GetInstance can return a manager for which IsInitialized is still
// false.
int32_t CConnectionManager::Initialize()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    CConnectionManager* manager = s_connectionManager.load();
    if (!manager)
    {
        manager = new (std::nothrow) CConnectionManager();
        if (!manager)
        {
            return -1;
        }
        s_connectionManager.store(manager);
    }
    return manager->InitializeInternal();
}

void CConnectionManager::Terminate()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    CConnectionManager* manager = s_connectionManager.load();
    if (!manager)
    {
        return;
    }
    // Runs while the pointer is still published, so code reached during shutdown can still find
    // the manager. The pointer is cleared before the delete, so later lookups get null rather than
    // a dead object.
    manager->TerminateInternal();
    s_connectionManager.store(nullptr);
    delete manager;
}

bool CConnectionManager::IsInitialized()
{
    CConnectionManager* manager = s_connectionManager.load();
    return manager && manager->m_initialized;
}

CConnectionManager* CConnectionManager::GetInstance()
{
    return s_connectionManager.load();
}

// Frees no connections itself; TerminateInternal has to delete them before the object goes.
CConnectionManager::~CConnectionManager() = default;

int32_t CConnectionManager::InitializeInternal()
{
    // Handlers and transport types are set up before the transports, so the first packet to arrive
    // already finds its handler.
    RegisterPacketType(PACKET_CONNECTION_CONTROL, PROTOCOL_0, &sPacketReceiverCallback);
    RegisterPacketType(PACKET_PING, PROTOCOL_0, &sPingReceiverCallback);
    IRoomMatching* matching = GetRoomMatching();
    {
        // This scope closes before the transport manager is called: holding the connections' lock
        // across that call would go against the order of transport manager first, connections
        // second.
        CNetMutexLock lock(m_connections_mutex);
        for (int32_t protocol = 0; protocol < PROTOCOL_COUNT; ++protocol)
        {
            m_transportTypes[protocol] = matching->GetTransportType(protocol);
        }
        for (auto& connection : m_connections)
        {
            connection = nullptr;
        }
    }
    CTransportManager::Initialize();
    for (int32_t protocol = 0; protocol < PROTOCOL_COUNT; ++protocol)
    {
        CTransportManager::InitializeTransport(m_transportTypes[protocol]);
    }
    m_initialized = true;
    return 0;
}

// The flag drops first, so IsInitialized already answers false while the connections are being
// ended. The transports are taken down only after every connection has been deleted.
void CConnectionManager::TerminateInternal()
{
    m_initialized = false;
    DisconnectAll();
    for (auto& slot : m_connections)
    {
        // Locked per slot rather than around the whole method, so the lock is free again when
        // CTransportManager::Terminate is called.
        CNetMutexLock lock(m_connections_mutex);
        delete slot;
        slot = nullptr;
    }
    CTransportManager::Terminate();
    UnregisterPacketType(PACKET_CONNECTION_CONTROL);
    UnregisterPacketType(PACKET_PING);
    m_eventQueue.Clear();
}

// One type can hold a handler of each form: registering the second leaves the first in place, but
// the protocol of the last call applies to both. A type out of range gives -1 and changes nothing.
int32_t CConnectionManager::Register(int32_t type, int32_t protocol, const tMemberHandler* member,
                                     const tNetworkIdHandler* address)
{
    if (type < 0 || type >= PACKET_TYPE_COUNT)
    {
        return -1;
    }
    CNetMutexLock lock(m_connections_mutex);
    Entry& entry = s_recvCBMap[type];
    entry.protocol = protocol;
    entry.memberHandler = member ? *member : entry.memberHandler;
    entry.idHandler = address ? *address : entry.idHandler;
    return 0;
}

int32_t CConnectionManager::RegisterPacketType(int32_t type, int32_t protocol, tMemberHandler handler)
{
    return Register(type, protocol, &handler, nullptr);
}

int32_t CConnectionManager::RegisterPacketType(int32_t type, int32_t protocol, tNetworkIdHandler handler)
{
    return Register(type, protocol, nullptr, &handler);
}

int32_t CConnectionManager::UnregisterPacketType(int32_t type)
{
    if (type >= 0 && type < PACKET_TYPE_COUNT)
    {
        CNetMutexLock lock(m_connections_mutex);
        // A fresh Entry clears both handler forms and puts the protocol back to 0.
        s_recvCBMap[type] = Entry();
    }
    return -1;
}

bool CConnectionManager::IsPacketTypeRegistered(int32_t type)
{
    if (type < 0 || type >= PACKET_TYPE_COUNT)
    {
        return false;
    }
    CNetMutexLock lock(m_connections_mutex);
    return s_recvCBMap[type].memberHandler || s_recvCBMap[type].idHandler;
}

// Uses the types cached at initialization when there is a manager, and otherwise asks the room
// matching directly. A protocol out of range gives 0.
int32_t CConnectionManager::GetTransportType(int32_t protocol)
{
    if (protocol < 0 || protocol >= PROTOCOL_COUNT)
    {
        return 0;
    }
    CConnectionManager* manager = GetInstance();
    return manager ? manager->m_transportTypes[protocol] : GetRoomMatching()->GetTransportType(protocol);
}

// The range check on type happens inside IsPacketTypeRegistered, which is why the table can be
// indexed below without another. An unregistered type gives 0.
int32_t CConnectionManager::GetPacketTransportType(int32_t type)
{
    if (!IsPacketTypeRegistered(type))
    {
        return 0;
    }
    int32_t protocol = 0;
    {
        CNetMutexLock lock(m_connections_mutex);
        protocol = s_recvCBMap[type].protocol;
    }
    return GetTransportType(protocol);
}

// The event's data is the raw bytes of the member id. Without a manager the event is dropped.
void CConnectionManager::QueueEvent(EVENTS id, int32_t memberId)
{
    if (CConnectionManager* manager = GetInstance())
    {
        manager->m_eventQueue.AddEvent(id, &memberId, sizeof(memberId));
    }
}

// On success the table owns the connection, and Update or TerminateInternal deletes it later. On
// -1 ownership stays with the caller, as ConnectionForMember shows by deleting it.
int32_t CConnectionManager::AddConnection(int32_t memberId, CConnection* connection)
{
    int32_t slot = GetRoomMatching()->GetMemberIndex(memberId);
    // Published under the lock: the receiver thread searches the table.
    CNetMutexLock lock(m_connections_mutex);
    // An occupied slot is refused even when its connection has already ended; it becomes free only
    // once Update has deleted that connection.
    if (slot < 0 || slot >= kMaxConnections || !connection || m_connections[slot])
    {
        return -1;
    }
    m_connections[slot] = connection;
    return slot;
}

// Callers must hold the connections' lock across this call and their use of the pointer, or Update
// could delete the connection in between. The result is 0 for one that was found and the slot
// number for a new one.
CConnection* CConnectionManager::ConnectionForMember(int32_t memberId, bool anyInSlot, int32_t& result)
{
    result = 0;
    // The flag matters when ids share a slot. If the slot holds member 1's connection, Connect for
    // member 2 reuses it, while Accept for member 2 finds none, fails to add a new one and returns
    // -1.
    CConnection* connection = anyInSlot ? GetConnectionInSlot(memberId) : GetConnectionByMemberId(memberId);
    if (connection)
    {
        return connection;
    }
    connection = new CConnection();
    result = AddConnection(memberId, connection);
    if (result < 0)
    {
        delete connection;
        return nullptr;
    }
    return connection;
}

int32_t CConnectionManager::Connect(int32_t memberId, const CNetworkId& id)
{
    // Both locks are taken because connecting may add a transport; taking only the connections'
    // lock here and the other one later would invert the order and could deadlock with the
    // receiver thread.
    TransportThenConnections lock;
    int32_t result = 0;
    CConnection* connection = ConnectionForMember(memberId, true, result);
    return connection ? connection->Connect(memberId, id) : result;
}

int32_t CConnectionManager::Accept(int32_t memberId, const CNetworkId& id, uint64_t key)
{
    TransportThenConnections lock;
    int32_t result = 0;
    CConnection* connection = ConnectionForMember(memberId, false, result);
    return connection ? connection->Accept(memberId, id, key) : result;
}

// The lock taken here ends on return, so a caller that uses the pointer must hold it as well.
CConnection* CConnectionManager::GetConnectionInSlot(int32_t memberId)
{
    int32_t slot = GetRoomMatching()->GetMemberIndex(memberId);
    if (slot < 0 || slot >= kMaxConnections)
    {
        return nullptr;
    }
    CNetMutexLock lock(m_connections_mutex);
    return m_connections[slot];
}

CConnection* CConnectionManager::GetConnectionByMemberId(int32_t memberId)
{
    // Sixteen member ids share each slot: the connection there answers only
    // for the member it was made for (member 2 is not the server, member 1).
    CNetMutexLock lock(m_connections_mutex);
    CConnection* connection = GetConnectionInSlot(memberId);
    return connection && connection->GetMemberId() == memberId ? connection : nullptr;
}

bool CConnectionManager::HasConnectionTo(const CNetworkId& id)
{
    CNetMutexLock lock(m_connections_mutex);
    CConnection* connection = GetConnectionByNetworkId(id);
    return connection && connection->GetState() != CConnection::STATE_DISCONNECTED;
}

// Scans the slots in order and returns the first match, which may be a connection that has ended
// and is waiting for Update. Callers that care check the state, as HasConnectionTo does.
CConnection* CConnectionManager::GetConnectionByNetworkId(const CNetworkId& id)
{
    CNetMutexLock lock(m_connections_mutex);
    for (CConnection* connection : m_connections)
    {
        if (connection && NetworkIdsMatch(connection->GetPeerId(), id))
        {
            return connection;
        }
    }
    return nullptr;
}

// Returns -1 when no connection has this address.
int32_t CConnectionManager::GetMemberId(const CNetworkId& id)
{
    CNetMutexLock lock(m_connections_mutex);
    CConnection* connection = GetConnectionByNetworkId(id);
    return connection ? connection->GetMemberId() : -1;
}

CNetworkId CConnectionManager::GetMemberNetworkId(int32_t memberId)
{
    CNetMutexLock lock(m_connections_mutex);
    CConnection* connection = GetConnectionByMemberId(memberId);
    return connection ? connection->GetPeerId() : CNetworkId();
}

bool CConnectionManager::IsConnected(int32_t memberId)
{
    CNetMutexLock lock(m_connections_mutex);
    CConnection* connection = GetConnectionByMemberId(memberId);
    return connection && connection->GetState() == CConnection::STATE_CONNECTED;
}

// Without connectedOnly the count includes handshakes under way and ended connections that Update
// has not yet removed.
int32_t CConnectionManager::GetConnectionCount(bool connectedOnly)
{
    CNetMutexLock lock(m_connections_mutex);
    int32_t count = 0;
    for (CConnection* connection : m_connections)
    {
        if (connection && (!connectedOnly || connection->GetState() == CConnection::STATE_CONNECTED))
        {
            ++count;
        }
    }
    return count;
}

std::vector<int32_t> CConnectionManager::GetConnMemberIdList(bool all)
{
    std::vector<int32_t> members;
    IRoomMatching* matching = GetRoomMatching();
    // A client asking for the short list gets the server's id without a look at the table, so the
    // id is returned even when no connection to the server exists.
    if (!all && !matching->IsServer())
    {
        members.push_back(matching->GetServerMemberId());
        return members;
    }
    CNetMutexLock lock(m_connections_mutex);
    for (CConnection* connection : m_connections)
    {
        if (connection)
        {
            members.push_back(connection->GetMemberId());
        }
    }
    return members;
}

// The connection stays in its slot after this call; its removal is left to Update. A member
// without a connection is not an error and gives 0.
int32_t CConnectionManager::DisconnectPeer(int32_t memberId)
{
    CNetMutexLock lock(m_connections_mutex);
    CConnection* connection = GetConnectionByMemberId(memberId);
    return connection ? connection->Disconnect() : 0;
}

void CConnectionManager::DisconnectAll()
{
    CNetMutexLock lock(m_connections_mutex);
    for (CConnection* connection : m_connections)
    {
        if (connection)
        {
            connection->Disconnect();
        }
    }
}

// Acts by role. The server tells the connected members and ends that one link; a client that is
// itself named ends all its links; a client told of somebody else ends only a link it may have to
// that member.
int32_t CConnectionManager::Disconnect(int32_t memberId, bool notify)
{
    CNetMutexLock lock(m_connections_mutex);
    IRoomMatching* matching = GetRoomMatching();
    bool server = matching->IsServer();
    // The relay goes out only while the member still counts as connected. It is sent before the
    // link is ended, so the leaving member is among those that receive it.
    if (server && IsConnected(memberId))
    {
        tConnectionControl control;
        control.kind = tConnectionControl::KIND_DISCONNECT;
        control.senderId = memberId;
        control.notify = notify ? 1 : 0;
        uint8_t payload[tConnectionControl::kMaxSize];
        int32_t length = control.Write(payload);
        SendToAll(PACKET_CONNECTION_CONTROL, payload, length);
    }
    if (server || memberId != matching->GetMemberId())
    {
        DisconnectPeer(memberId);
    }
    else
    {
        DisconnectAll();
    }
    // A client has no connection to the other members: the server's relay
    // is all it hears of one leaving. Only messaging keeps anything of
    // them here, and it guards its own tables. This runs on the receiver
    // thread: messaging is only looked up, never made, and the lock held
    // here keeps it from being destroyed meanwhile.
    if (!server && memberId != matching->GetMemberId() && memberId != matching->GetServerMemberId())
    {
        if (CMessaging* messaging = CMessaging::GetExisting())
        {
            messaging->ForgetMember(memberId);
        }
    }
    // Concerns the event on this device only; the other devices decide by the notify byte sent to
    // them above.
    if (notify)
    {
        QueueEvent(EVENT_MEMBER_DISCONNECTED, memberId);
    }
    return 0;
}

// Handles each slot in stages: update the connection under the lock, end its transport without it,
// then delete the object under the lock again, and last tell the upper layers.
void CConnectionManager::Update()
{
    for (int32_t slot = 0; slot < kMaxConnections; ++slot)
    {
        CNetworkId peer;
        int32_t member = -1;
        {
            CNetMutexLock lock(m_connections_mutex);
            CConnection* connection = m_connections[slot];
            if (!connection)
            {
                continue;
            }
            connection->Update();
            if (connection->GetState() != CConnection::STATE_DISCONNECTED)
            {
                continue;
            }
            // Copied out because the lock is about to be released, and because the member id is
            // still needed after the connection is deleted.
            peer = connection->GetPeerId();
            member = connection->GetMemberId();
        }
        // Called with the connections' lock released: the transport manager's lock comes first in
        // the order, so it must not be waited for while holding the other.
        if (CTransportManager* transports = GetTransportMgr())
        {
            transports->Disconnect(peer);
        }
        {
            CNetMutexLock lock(m_connections_mutex);
            delete m_connections[slot];
            m_connections[slot] = nullptr;
        }
        // Comes after the slot is cleared, so the upper layers drop their state once the table no
        // longer has this connection.
        MemberConnectionEnded(member);
    }
}

void CConnectionManager::KeepAliveConnections()
{
    // Read once, so every connection in this pass is measured against the same moment.
    uint64_t now = GetOnline()->GetAbsoluteTime();
    CNetMutexLock lock(m_connections_mutex);
    for (CConnection* connection : m_connections)
    {
        if (connection)
        {
            connection->SendKeepAlive(now);
        }
    }
}

// A result of 0 need not be a measurement: the server gets it for itself, and so does a client
// without a connection to the server.
int32_t CConnectionManager::GetServerPing()
{
    IRoomMatching* matching = GetRoomMatching();
    if (matching->IsServer())
    {
        return 0;
    }
    CNetMutexLock lock(m_connections_mutex);
    CConnection* connection = GetConnectionByMemberId(matching->GetServerMemberId());
    if (!connection)
    {
        return 0;
    }
    return connection->GetStatistic(CONNECTION_STATISTIC_ROUND_TRIP).Mean(30000);
}

// Reaches only the connections in the table now; one added later is not touched by this call.
void CConnectionManager::SetConnectionTimeouts(int32_t milliseconds)
{
    CNetMutexLock lock(m_connections_mutex);
    for (CConnection* connection : m_connections)
    {
        if (connection)
        {
            connection->SetTimeout(milliseconds);
        }
    }
}

// Returns 0 when the member has no connection, unlike the overload taking an address, which gives
// -1 without a transport manager. The state of the connection is not checked here.
int32_t CConnectionManager::SendTo(uint8_t type, int32_t memberId, const void* payload, int32_t length)
{
    CNetMutexLock lock(m_connections_mutex);
    CConnection* connection = GetConnectionByMemberId(memberId);
    return connection ? connection->Send(type, payload, length) : 0;
}

int32_t CConnectionManager::SendToServer(uint8_t type, const void* payload, int32_t length)
{
    return SendTo(type, GetRoomMatching()->GetServerMemberId(), payload, length);
}

// Connections still in their handshake or already ended are skipped, and the results of the single
// sends are not reported.
void CConnectionManager::SendToAll(uint8_t type, const void* payload, int32_t length)
{
    CNetMutexLock lock(m_connections_mutex);
    for (CConnection* connection : m_connections)
    {
        if (connection && connection->GetState() == CConnection::STATE_CONNECTED)
        {
            connection->Send(type, payload, length);
        }
    }
}

// Needs no connection to the address, since the transport is chosen by the packet type alone. An
// unregistered type is sent with transport type 0.
int32_t CConnectionManager::SendTo(uint8_t type, const CNetworkId& id, const void* payload, int32_t length)
{
    CTransportManager* transports = GetTransportMgr();
    return transports ? transports->Send(GetPacketTransportType(type), id, type, payload, length) : -1;
}

int32_t CConnectionManager::SendBroadcast(uint8_t type, const void* payload, int32_t length)
{
    CTransportManager* transports = GetTransportMgr();
    return transports ? transports->Send(GetPacketTransportType(type), type, payload, length) : -1;
}

// With a connection, the member handler takes precedence and the address handler is called only
// when there is none. Without a connection only the address handler can run, so a type with just a
// member handler is dropped. Handlers run with the connections' lock held.
void CConnectionManager::sReceiverCallback(uint8_t type, const CNetworkId& sender, const uint8_t* payload,
                                           int32_t length)
{
    CNetMutexLock lock(m_connections_mutex);
    if (type >= PACKET_TYPE_COUNT)
    {
        return;
    }
    // Taken by value, so a handler that changes its own registration does not alter the entry in
    // use here.
    const Entry entry = s_recvCBMap[type];
    bool registered = entry.memberHandler || entry.idHandler;
    // The two keep-alive types pass without a handler because their arrival alone matters: it
    // refreshes the connection's last receive time below.
    if (!registered && type != PACKET_KEEP_ALIVE_REQUEST && type != PACKET_KEEP_ALIVE_ANSWER)
    {
        return;
    }
    CConnectionManager* manager = GetInstance();
    CConnection* connection = manager ? manager->GetConnectionByNetworkId(sender) : nullptr;
    if (connection)
    {
        // Done before a handler is chosen, so every packet that gets this far from a known peer
        // counts as a sign of life, whatever its content.
        connection->SetLastRecvTime();
        if (entry.memberHandler)
        {
            entry.memberHandler(connection->GetMemberId(), payload, length);
            return;
        }
    }
    else if (type == PACKET_PACKET_MANAGER)
    {
        // Packet-manager traffic belongs to members: an address without a
        // connection has none to speak for.
        return;
    }
    if (entry.idHandler)
    {
        entry.idHandler(sender, payload, length);
    }
}

// The registry holds plain function pointers, which cannot carry an object, so this static
// function looks up the instance and forwards to it.
void CConnectionManager::sPacketReceiverCallback(const CNetworkId& sender, const uint8_t* payload, int32_t length)
{
    if (CConnectionManager* manager = GetInstance())
    {
        manager->PacketReceiverCallback(sender, payload, length);
    }
}

void CConnectionManager::sPingReceiverCallback(const CNetworkId& sender, const uint8_t* payload, int32_t length)
{
    if (CConnectionManager* manager = GetInstance())
    {
        manager->PingReceiverCallback(sender, payload, length);
    }
}

void CConnectionManager::PacketReceiverCallback(const CNetworkId& sender, const uint8_t* payload, int32_t length)
{
    tConnectionControl control;
    if (!control.Read(payload, length))
    {
        return;
    }
    // The Process methods rely on this lock: they keep connection pointers across several calls,
    // and ProcessConnectionRequest walks the table without locking it itself.
    CNetMutexLock lock(m_connections_mutex);
    switch (control.kind)
    {
    case tConnectionControl::KIND_REQUEST:
        ProcessConnectionRequest(sender, control);
        break;
    case tConnectionControl::KIND_RESPONSE:
        ProcessConnectionResponse(sender, control);
        break;
    case tConnectionControl::KIND_FINALIZE:
        ProcessConnectionFinalize(sender, control);
        break;
    case tConnectionControl::KIND_DISCONNECT:
        ProcessDisconnect(sender, control);
        break;
    case tConnectionControl::KIND_DISCONNECT_PEER:
        ProcessDisconnectPeer(sender, control);
        break;
    default:
        break;
    }
}

// An id passes when its slot is valid, is not this device's own slot, and the room lists the
// member. On a server with id 1, id 2 fails because both map to the same slot.
bool CConnectionManager::IsGivenOut(int32_t memberId)
{
    IRoomMatching* matching = GetRoomMatching();
    int32_t slot = matching->GetMemberIndex(memberId);
    if (slot < 0 || slot >= kMaxConnections || slot == matching->GetMemberIndex(matching->GetMemberId()) ||
        !matching->IsInRoom(memberId))
    {
        return false;
    }
    CConnection* holder = GetConnectionInSlot(memberId);
    // An empty slot is fine, and so is one held by this very member, which lets a member repeat
    // its request. A connection of another id blocks the slot until Update removes it.
    return !holder || holder->GetMemberId() == memberId;
}

void CConnectionManager::ProcessConnectionRequest(const CNetworkId& sender, const tConnectionControl& control)
{
    // Only the server of an open room takes members in; a client answering
    // requests would let anybody become a peer of it.
    IRoomMatching* matching = GetRoomMatching();
    // The one case in which a client accepts: it is in a room, the request does not name the
    // client itself, and the room matching approves this id at this address.
    if (!matching->IsServer() && matching->IsInRoom() && control.senderId != matching->GetMemberId() &&
        matching->AcceptsPeer(control.senderId, sender))
    {
        Accept(control.senderId, sender, control.key);
        return;
    }
    if (!matching->IsServer() || !matching->IsInRoom() || matching->IsRoomClosed())
    {
        return;
    }
    int32_t memberId = control.senderId;
    if (memberId == matching->GetMemberId())
    {
        return;
    }
    // A member id the room never gave out (such as 2, which shares the
    // server's slot) is no member's: the server gives the sender one.
    if (memberId >= 0 && !IsGivenOut(memberId))
    {
        memberId = -1;
    }
    // A negative id means the sender has none yet. If a live connection already has the request's
    // key, its member id is reused, so a repeated request does not use up a second id.
    if (memberId < 0)
    {
        // A connection that has ended (it goes at the next update) is
        // nobody's to come back to: a request with its key is a new one,
        // which the room matching answers as it sees fit.
        for (CConnection* connection : m_connections)
        {
            if (connection && connection->GetState() != CConnection::STATE_DISCONNECTED &&
                connection->GetKey() == control.key)
            {
                memberId = connection->GetMemberId();
                break;
            }
        }
        if (memberId < 0)
        {
            memberId = matching->GenerateNewMemberIdFor(sender, control.key);
        }
    }
    // Nobody else speaks for this device, and a member's connection moves
    // to no address it does not already know for that member: otherwise any
    // sender could take over a member's link by naming its id or its key.
    if (memberId == matching->GetMemberId())
    {
        return;
    }
    if (CConnection* existing = GetConnectionByMemberId(memberId))
    {
        const CNetworkId& peer = existing->GetPeerId();
        // Compares addresses only where the two share a flag. Known flags 3 against a sender's 2
        // give 2, so the addresses must match; 1 against 2 gives 0, and the request goes on with a
        // form of address not yet held for that member.
        if ((peer.m_flags & sender.m_flags) != 0 && !NetworkIdsMatch(peer, sender))
        {
            return;
        }
    }
    // Accept locks the transport manager and then the connections. The receiver thread already
    // holds both in that order, so this only locks them again and cannot invert the order.
    Accept(memberId, sender, control.key);
}

// Responses, finalizes and disconnects speak for a member: they count only
// when they come from the address of that member's connection, so nobody
// else can take over its member id or end its connection.
void CConnectionManager::ProcessConnectionResponse(const CNetworkId& sender, const tConnectionControl& control)
{
    CConnection* connection = GetConnectionByNetworkId(sender);
    if (!connection || connection->GetMemberId() != control.senderId)
    {
        return;
    }
    connection->ProcessConnectResponse(sender);
    IRoomMatching* matching = GetRoomMatching();
    // The server may have assigned an id other than the one this device asked with, for example
    // after a request with -1; the room matching then takes over the id from the response.
    if (control.memberId != matching->GetMemberId())
    {
        matching->SetMemberId(control.memberId);
    }
}

// A finalize from an unknown address, or one naming a member other than the one connected there,
// is dropped without an answer.
void CConnectionManager::ProcessConnectionFinalize(const CNetworkId& sender, const tConnectionControl& control)
{
    CConnection* connection = GetConnectionByNetworkId(sender);
    if (connection && connection->GetMemberId() == control.senderId)
    {
        connection->ProcessConnectFinalize(sender);
    }
}

void CConnectionManager::ProcessDisconnect(const CNetworkId& sender, const tConnectionControl& control)
{
    CConnection* connection = GetConnectionByNetworkId(sender);
    if (!connection)
    {
        return;
    }
    // The server relays who leaves; a member may only say that it leaves.
    IRoomMatching* matching = GetRoomMatching();
    // On the server the id in the packet must be the sender's own: member 3 naming 5 is dropped.
    // On a client the sender must be the server, while the id may be anyone's: the server naming 5
    // passes and Disconnect runs for 5.
    int32_t allowed = matching->IsServer() ? control.senderId : matching->GetServerMemberId();
    if (connection->GetMemberId() != allowed)
    {
        return;
    }
    Disconnect(control.senderId, control.notify != 0);
}

// Counts only for an established connection; during a handshake it is ignored.
void CConnectionManager::ProcessDisconnectPeer(const CNetworkId& sender, const tConnectionControl& control)
{
    CConnection* connection = GetConnectionByNetworkId(sender);
    if (!connection || connection->GetMemberId() != control.senderId || !IsConnected(control.senderId))
    {
        return;
    }
    // The server goes through Disconnect so that the remaining members hear of it, with notify off
    // so that no event is queued. A client has nobody to tell and ends just this link.
    if (GetRoomMatching()->IsServer())
    {
        Disconnect(control.senderId, false);
    }
    else
    {
        DisconnectPeer(control.senderId);
    }
}

// The record holds three 32-bit numbers in bytes 0 to 11 and the request flag in byte 12. A
// request is sent back with that flag cleared, which makes it an answer for the device that asked.
void CConnectionManager::PingReceiverCallback(const CNetworkId& sender, const uint8_t* payload, int32_t length)
{
    if (length < 16)
    {
        return;
    }
    uint8_t record[16];
    std::memcpy(record, payload, sizeof(record));
    if (record[12] != 0)
    {
        // Echoes go only to peers this device talks to, and one per
        // datagram: otherwise one forged datagram full of requests would
        // make this device flood the address it names.
        if (HasConnectionTo(sender) && CTransportManager::ClaimAnswer(PACKET_PING))
        {
            record[12] = 0;
            SendTo(PACKET_PING, sender, record, sizeof(record));
        }
        return;
    }
    tMsgPing ping;
    ping.sequence = int32_t(GetU32(record));
    ping.memberId = int32_t(GetU32(record + 4));
    ping.sendTime = GetU32(record + 8);
    ping.request = record[12];
    CNetMutexLock lock(m_connections_mutex);
    // An answer counts only from the member it names: any other sender could
    // keep a silent link from timing out, or feed it round trips.
    CConnection* connection = GetConnectionByMemberId(ping.memberId);
    if (connection && NetworkIdsMatch(connection->GetPeerId(), sender))
    {
        connection->ProcessPing(ping);
    }
}

} // namespace netlib
