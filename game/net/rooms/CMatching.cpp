/*
 * Runs the room matching that the providers share. Get builds the selected provider, and Update
 * drives it once a frame: it turns last frame's internal events into public ones, updates the
 * services and then reconciles the member table with the connections, which queues new internal
 * events for the next pass. The server fills the table and sends it, along with the room's
 * attributes, through the packet slot; a client loads both from the server's packets. Initialize
 * only prepares: the services start when the provider's internal "initialized" event reaches
 * ProcessEvents, and until then most events stay queued.
 */
#include "game/net/rooms/CMatching.h"

#include "game/net/rooms/CMatchingBluetooth.h"
#include "game/net/rooms/CMatchingLocal.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/rooms/CSignIn.h"

#include "netlib/CConnectionManager.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/CTransportManager.h"

#include <algorithm>
#include <cstring>

using netlib::NetBitStream;

CMatching::MATCHING_PROVIDERS CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_LOCAL;
// Both queues are static, so they outlive the provider: an event posted during Destroy can still
// be read after the object is gone.
netlib::CEventQueue<CMatching::EVENTS_INTERNAL, 20u> CMatching::m_eventQueueInternal;
netlib::CEventQueue<CMatching::EVENTS, 20u> CMatching::m_eventQueue;
std::atomic<CMatching*> CMatching::s_Matching{nullptr};

namespace
{

constexpr int32_t kPacketSlot = 0;

// Reads the 32-bit value of a queued event without consuming it. Data of another size, or none,
// gives -1, which callers must be ready to receive as a code or member id.
int32_t EventData(netlib::CEventQueueBase& queue, int32_t id)
{
    int32_t value = -1;
    if (queue.GetEventData(id, &value, sizeof value) != int32_t(sizeof value))
    {
        value = -1;
    }
    return value;
}

void Post(int32_t id)
{
    CMatching::m_eventQueue.AddEvent(id, nullptr, 0);
}

void Post(int32_t id, int32_t value)
{
    CMatching::m_eventQueue.AddEvent(id, &value, sizeof value);
}

} // namespace

CMatching::MemberInfoNetStruct::MemberInfoNetStruct()
{
    DeclareMember(&m_memberId);
    DeclareMember(&m_teamId);
    DeclareMember(&m_attribute);
}

// Empties the record silently: with both the id and the previous id at -1, UpdateMemberIdList sees
// no change and posts no "left" event for whoever was in it.
void CMatching::MemberInfoNetStruct::ResetRecord()
{
    m_memberId.SetValue(-1);
    m_teamId.SetValue(0);
    m_attribute.SetBuffer(nullptr, 0);
    m_previousMemberId = -1;
}

// A changed selection has no effect while a provider exists, because the current one is returned
// before the selection is looked at. Destroy must come first.
CMatching* CMatching::Get()
{
    if (CMatching* current = s_Matching.load())
    {
        return current;
    }
    if (s_matchingProvider == MATCHING_PROVIDER_DEFAULT)
    {
        // The default is written back as local, so code that reads the selection later sees the
        // provider really in use.
        s_matchingProvider = MATCHING_PROVIDER_LOCAL;
    }
    CMatching* provider = nullptr;
    switch (s_matchingProvider)
    {
    case MATCHING_PROVIDER_LOCAL:
        provider = new CMatchingLocal();
        break;
    case MATCHING_PROVIDER_BLUETOOTH:
        provider = new CMatchingBluetooth();
        break;
    case MATCHING_PROVIDER_ONLINE:
        provider = new CMatchingQuenlo(false);
        break;
    case MATCHING_PROVIDER_ONLINE_FLAGGED:
        provider = new CMatchingQuenlo(true);
        break;
    default:
        return nullptr;
    }
    // The provider becomes visible only once it is fully constructed, since the network library's
    // calls go through the link to virtual methods that the base class leaves pure.
    provider->MakeCurrent();
    return provider;
}

void CMatching::MakeCurrent()
{
    s_Matching = this;
    netlib::SetRoomMatching(&m_link);
}

// Ends the provider in steps: Terminate runs while it is still current, because the services may
// ask for the room matching as they stop; then the link and the pointer are cleared, so neither
// hands out the object once it is being deleted.
void CMatching::Destroy()
{
    CMatching* provider = s_Matching.load();
    if (provider == nullptr)
    {
        return;
    }
    provider->Terminate();
    CSignIn::Get();
    CSignIn::Destroy();
    netlib::SetRoomMatching(nullptr);
    s_Matching = nullptr;
    delete provider;
}

CMatching::CMatching()
{
    ResetAllRecords();
}

// Clears the link and the pointer only where they still lead to this object, so deleting a
// provider that has been replaced leaves its successor in place.
CMatching::~CMatching()
{
    if (netlib::GetRoomMatching() == &m_link)
    {
        netlib::SetRoomMatching(nullptr);
    }
    // The exchange needs a variable it can overwrite with the value found when the comparison
    // fails, hence the copy of this.
    CMatching* self = this;
    s_Matching.compare_exchange_strong(self, nullptr);
}

// The provider returns the name by value, but the library wants a plain pointer, so the text is
// kept in a string per thread. The pointer holds until the next call on the same thread; a caller
// that needs two names must copy the first.
const char* CMatching::RoomLink::GetMemberName(int32_t memberId)
{
    thread_local std::string name;
    name = m_owner.GetMemberName(memberId);
    return name.c_str();
}

// Prepares the provider but does not set m_started; ProcessEvents does that later. When already
// started, nothing is reset and the public event is simply posted again, so a caller waiting for
// it still gets its answer.
int32_t CMatching::Initialize(int32_t maxMembers)
{
    if (m_started)
    {
        Post(MATCHING_EVENT_INITIALIZED);
        return 0;
    }
    netlib::CPacketManager::RegisterPacketSlot(kPacketSlot, &sWritePacketData, &sReadPacketData,
                                               &sProcessAcknowledgedPacket, &sProcessLostPacket);
    // Kept for later: the player manager takes this number only when ProcessEvents handles the
    // internal "initialized" event.
    m_maxMembers = maxMembers;
    m_roomLocked = false;
    m_roomHidden = false;
    // The queues are emptied before sign-in and the connections start, so that an event posted by
    // their start is not wiped.
    m_eventQueue.Clear();
    m_eventQueueInternal.Clear();
    if (CSignIn* signIn = CSignIn::Get())
    {
        signIn->Initialize();
    }
    netlib::CConnectionManager::Initialize();
    if (CRoomAttributes* attributes = GetRoomAttributes())
    {
        attributes->Clear();
    }
    ResetAllRecords();
    // Records start disabled; they are enabled when this device creates a room or becomes its
    // server.
    EnableAllRecords(false);
    MarkRoomMaskDirty();
    return 0;
}

int32_t CMatching::Terminate()
{
    // Leaving comes first, while the packet slot and the managers are still up.
    if (IsInRoom())
    {
        LeaveRoom();
    }
    netlib::CPacketManager::UnregisterPacketSlot(kPacketSlot);
    m_started = false;
    netlib::CNetPlayerManager::Terminate();
    netlib::CMessaging::Terminate();
    netlib::CPacketManager::Terminate();
    netlib::CConnectionManager::Terminate();
    if (CSignIn* signIn = CSignIn::Get())
    {
        signIn->Terminate();
    }
    m_eventQueue.Clear();
    m_eventQueueInternal.Clear();
    if (CRoomAttributes* attributes = GetRoomAttributes())
    {
        attributes->Clear();
    }
    ResetAllRecords();
    EnableAllRecords(false);
    MarkRoomMaskDirty();
    // Must follow the clearing of the queues above, or the event would be lost with the rest.
    Post(MATCHING_EVENT_TERMINATED);
    return 0;
}

// The order matters: events are handled first, so the member changes that UpdateMemberIdList finds
// at the end reach the game on the next Update, after the services have had their turn.
int32_t CMatching::Update()
{
    ProcessEvents();
    if (m_started)
    {
        if (netlib::CMessaging* messaging = netlib::CMessaging::GetExisting())
        {
            messaging->Update();
        }
        if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
        {
            connections->Update();
        }
        if (netlib::CNetPlayerManager* players = netlib::GetNetPlayerMgr())
        {
            players->Update(0);
        }
        if (CSignIn* signIn = CSignIn::Get())
        {
            signIn->Update();
        }
        UpdateMemberIdList();
    }
    // Makes the mask good for one frame at most: the first GetRoomMask on the main thread after
    // this recomputes it, and later calls reuse the result.
    MarkRoomMaskDirty();
    return 0;
}

// Drops players, connections and queued messages but leaves the member table alone; CreateJoinRoom
// and JoinRoom reset that before the next room.
void CMatching::ResetRoom()
{
    if (netlib::CNetPlayerManager* players = netlib::GetNetPlayerMgr())
    {
        players->ResetPlayers();
    }
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        connections->DisconnectAll();
    }
    if (netlib::CMessaging* messaging = netlib::CMessaging::GetExisting())
    {
        messaging->ResetQueues(true);
    }
}

// Translates internal events into public ones, doing the work each needs before posting, so the
// game finds the services already in the new state. A second argument of true takes the event off
// the queue; false only looks, for events whose data must still be read.
void CMatching::ProcessEvents()
{
    netlib::CEventQueueBase& internal = m_eventQueueInternal;
    // Rows 1 to 4 run whether started or not.
    if (internal.HasEventOccured(MATCHING_INTERNAL_ERROR, false))
    {
        // The data has to be read before the event is consumed.
        int32_t code = EventData(internal, MATCHING_INTERNAL_ERROR);
        Post(MATCHING_EVENT_ERROR, code);
        internal.ConsumeEvent(MATCHING_INTERNAL_ERROR);
    }
    if (internal.HasEventOccured(MATCHING_INTERNAL_INITIALIZED, true))
    {
        // Set before the check further down, so the pass that starts the services also goes on to
        // handle the remaining events.
        m_started = true;
        netlib::CPacketManager::Initialize();
        netlib::CMessaging::Initialize();
        netlib::CNetPlayerManager::Initialize(m_maxMembers);
        Post(MATCHING_EVENT_INITIALIZED);
    }
    // When the first event is found the second is not looked at, so it stays queued for a later
    // pass.
    if (internal.HasEventOccured(MATCHING_INTERNAL_INVITATION_RECEIVE_FAILED, true) ||
        internal.HasEventOccured(MATCHING_INTERNAL_INVITATION_SEND_FAILED, true))
    {
        Post(MATCHING_EVENT_INVITATION_FAILED);
    }
    if (internal.HasEventOccured(MATCHING_INTERNAL_INVITATION_SENT, true) ||
        internal.HasEventOccured(MATCHING_INTERNAL_INVITATION_RECEIVED, true))
    {
        Post(MATCHING_EVENT_INVITATION_DONE);
    }
    if (!m_started)
    {
        return;
    }
    // Fetched after the start step above, which may have initialised these services in this same
    // pass. Each may be null and is tested before use.
    netlib::COnline* online = netlib::GetOnline();
    netlib::CNetPlayerManager* players = netlib::GetNetPlayerMgr();
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    // Joining posts nothing public yet: the local player is added here, and the game hears of it
    // when the player manager reports that player active, further down.
    if (internal.HasEventOccured(MATCHING_INTERNAL_ROOM_JOINED, true))
    {
        if (players)
        {
            players->AddPlayer(GetMemberId(), 0);
        }
        if (online)
        {
            online->SyncTime();
        }
    }
    if (internal.HasEventOccured(MATCHING_INTERNAL_JOIN_FAILED, true))
    {
        Post(MATCHING_EVENT_JOIN_FAILED);
    }
    if (internal.HasEventOccured(MATCHING_INTERNAL_ROOM_FULL, true))
    {
        Post(MATCHING_EVENT_ROOM_FULL);
    }
    if (internal.HasEventOccured(MATCHING_INTERNAL_ROOM_LEFT, true))
    {
        ResetRoom();
        Post(MATCHING_EVENT_ROOM_LEFT);
    }
    if (internal.HasEventOccured(MATCHING_INTERNAL_REMOVED, true))
    {
        ResetRoom();
        Post(MATCHING_EVENT_REMOVED);
    }
    if (internal.HasEventOccured(MATCHING_INTERNAL_ROOM_LOST, true))
    {
        ResetRoom();
        Post(MATCHING_EVENT_ROOM_LOST);
        if (online)
        {
            online->ReportDisconnect(netlib::COnline::DISCONNECT_SERVER_LOST, 0);
        }
    }
    // Taken off the queue with no action, so they do not linger.
    internal.HasEventOccured(MATCHING_INTERNAL_RESERVED, true);
    internal.HasEventOccured(MATCHING_INTERNAL_PING_ROOMS, true);
    if (internal.HasEventOccured(MATCHING_INTERNAL_RESERVED_FORWARDED, true))
    {
        Post(MATCHING_EVENT_RESERVED);
    }
    if (internal.HasEventOccured(MATCHING_INTERNAL_ROOM_LIST_CHANGED, true))
    {
        Post(MATCHING_EVENT_ROOM_LIST_CHANGED);
    }
    if (internal.HasEventOccured(MATCHING_INTERNAL_NO_ROOM_FOUND, true))
    {
        Post(MATCHING_EVENT_NO_ROOM_FOUND);
    }
    CRoomAttributes* attributes = GetRoomAttributes();
    if (attributes && attributes->HasChanged())
    {
        Post(MATCHING_EVENT_ROOM_ATTRIBUTES_CHANGED);
        // Only the server sends the attributes on; a client's change came from the server, and
        // sending is not its part.
        if (IsServer())
        {
            attributes->Resend();
        }
    }
    if (players && players->GetEventQueue().HasEventOccured(netlib::CNetPlayerManager::EVENT_LOCAL_PLAYER_ACTIVE, true))
    {
        Post(MATCHING_EVENT_LOCAL_PLAYER_JOINED);
        if (online)
        {
            online->SyncTime();
        }
    }
    // Every queued member event is handled in its frame: a whole table of
    // 32 members changes at once, and one a frame would let the later ones
    // expire unseen.
    while (internal.HasEventOccured(MATCHING_INTERNAL_MEMBER_JOINED, false))
    {
        int32_t member = EventData(internal, MATCHING_INTERNAL_MEMBER_JOINED);
        internal.ConsumeEvent(MATCHING_INTERNAL_MEMBER_JOINED);
        Post(MATCHING_EVENT_MEMBER_JOINED, member);
    }
    if (internal.HasEventOccured(MATCHING_INTERNAL_SERVER_CHANGED, true))
    {
        // The right to send the table moves with the server role: the new server's records are
        // switched on, those of the others off.
        EnableAllRecords(IsServer());
        Post(MATCHING_EVENT_SERVER_CHANGED);
    }
    if (connections &&
        connections->GetEventQueue().HasEventOccured(netlib::CConnectionManager::EVENT_DISCONNECTED, true))
    {
        // The online service hears of it only when the last connection has gone; losing one of
        // several is not passed on.
        if (connections->GetConnectionCount(true) == 0 && online)
        {
            online->GetEventQueue().AddEvent(netlib::COnline::EVENT_NO_CONNECTION_LEFT, nullptr, 0);
        }
    }
    while (internal.HasEventOccured(MATCHING_INTERNAL_MEMBER_LEFT, false))
    {
        int32_t member = EventData(internal, MATCHING_INTERNAL_MEMBER_LEFT);
        internal.ConsumeEvent(MATCHING_INTERNAL_MEMBER_LEFT);
        // A member gone from the table but still connected is disconnected instead of being
        // announced as left.
        if (IsMemberConnected(member))
        {
            if (connections)
            {
                connections->Disconnect(member, false);
            }
        }
        else
        {
            Post(MATCHING_EVENT_MEMBER_LEFT, member);
        }
    }
    if (connections &&
        connections->GetEventQueue().HasEventOccured(netlib::CConnectionManager::EVENT_MEMBER_DISCONNECTED, false))
    {
        int32_t member = EventData(connections->GetEventQueue(), netlib::CConnectionManager::EVENT_MEMBER_DISCONNECTED);
        connections->GetEventQueue().ConsumeEvent(netlib::CConnectionManager::EVENT_MEMBER_DISCONNECTED);
        // A disconnect that names this device's own id means it was put out of the room, so it is
        // reported as a removal.
        if (member == GetMemberId())
        {
            Post(MATCHING_EVENT_REMOVED, member);
            if (online)
            {
                online->ReportDisconnect(netlib::COnline::DISCONNECT_REMOVED_FROM_ROOM, 0);
            }
        }
        else
        {
            Post(MATCHING_EVENT_MEMBER_DISCONNECTED, member);
        }
    }
}

// The filter is taken by value, so the added condition does not show up in the caller's own
// filter.
int32_t CMatching::SearchRoom(CRoomSearchFilter filter, bool flag, uint8_t value)
{
    filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_0, ROOM_SEARCH_EQUAL, kRoomMagic);
    return SearchRoomInternal(filter, flag, value);
}

// Clears what the last room left behind before the provider is asked. The records are enabled at
// once because the creator is to be the server. The provider gets a reference to this call's own
// copy of the attributes, so it must copy what it keeps.
int32_t CMatching::CreateJoinRoom(bool visible, CRoomAttributes attributes)
{
    if (netlib::CMessaging* messaging = netlib::CMessaging::GetExisting())
    {
        messaging->ResetQueues(true);
    }
    if (netlib::CNetPlayerManager* players = netlib::GetNetPlayerMgr())
    {
        players->ResetPlayers();
    }
    ResetAllRecords();
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_0, kRoomMagic);
    EnableAllRecords(true);
    return CreateJoinRoomInternal(visible, attributes);
}

int32_t CMatching::JoinRoom(int64_t roomId)
{
    if (netlib::CMessaging* messaging = netlib::CMessaging::GetExisting())
    {
        messaging->ResetQueues(true);
    }
    if (netlib::CNetPlayerManager* players = netlib::GetNetPlayerMgr())
    {
        players->ResetPlayers();
    }
    ResetAllRecords();
    // A joining client does not send the table; its records are filled from the server's packets.
    EnableAllRecords(false);
    return JoinRoomInternal(roomId);
}

// With close false only the flag is set and the provider is not told.
void CMatching::LockRoom(bool close)
{
    if (close)
    {
        CloseRoom();
    }
    m_roomLocked = true;
}

bool CMatching::IsServer()
{
    int32_t own = GetMemberId();
    // The test for a negative id matters where there is no room: own and server id may both be -1
    // and would otherwise compare equal.
    return m_started && own >= 0 && own == GetServerMemberId();
}

bool CMatching::IsMemberServer(int32_t memberId) const
{
    return memberId >= 0 && memberId == GetServerMemberId();
}

// The index is the position of the lowest bit in the member's mask: 0x8 gives 3. An empty mask
// needs its own case, as counting its zeros would give 32 and not -1.
int32_t CMatching::GetMemberIndex(int32_t memberId)
{
    uint32_t mask = GetMemberMask(memberId);
    return mask == 0 ? -1 : std::countr_zero(mask);
}

// An index past the table and an empty record both give -1.
int32_t CMatching::GetMemberIdByIndex(uint32_t index)
{
    return index < kMemberRecords ? m_memberTable[index].m_memberId.GetValue() : -1;
}

void CMatching::SetTeamId(int32_t memberId, uint8_t team)
{
    int32_t index = GetMemberIndex(memberId);
    if (index >= 0 && index < int32_t(kMemberRecords))
    {
        m_memberTable[uint32_t(index)].m_teamId.SetValue(team);
    }
}

uint8_t CMatching::GetTeamId(int32_t memberId)
{
    int32_t index = GetMemberIndex(memberId);
    if (index < 0 || index >= int32_t(kMemberRecords))
    {
        return 0;
    }
    return uint8_t(m_memberTable[uint32_t(index)].m_teamId.GetValue());
}

// More than 64 bytes are refused whole, not cut: the record keeps its old attribute.
void CMatching::SetRoomMemberAttibute(int32_t memberId, const uint8_t* bytes, uint32_t count)
{
    int32_t index = GetMemberIndex(memberId);
    if (index >= 0 && index < int32_t(kMemberRecords) && count <= kMemberAttributeSize)
    {
        m_memberTable[uint32_t(index)].m_attribute.SetBuffer(bytes, count);
    }
}

uint32_t CMatching::GetRoomMemberAttibute(int32_t memberId, uint8_t* buffer, uint32_t bufferSize)
{
    int32_t index = GetMemberIndex(memberId);
    if (index < 0 || index >= int32_t(kMemberRecords) || buffer == nullptr)
    {
        return 0;
    }
    return m_memberTable[uint32_t(index)].m_attribute.GetBuffer(buffer, bufferSize);
}

// The ids come in record order, not in the order of joining.
std::vector<int32_t> CMatching::GetMemberIdList()
{
    std::vector<int32_t> members;
    for (uint32_t i = 0; i < kMemberRecords; ++i)
    {
        int32_t id = m_memberTable[i].m_memberId.GetValue();
        if (id >= 0)
        {
            members.push_back(id);
        }
    }
    return members;
}

uint32_t CMatching::GetRoomMask()
{
    // The receiver thread takes the mask of the last frame; the member table
    // belongs to the main thread.
    if (netlib::CTransportManager::IsReceiverThread() || !m_roomMaskDirty)
    {
        // The thread test stands first, so the receiver thread never reads the dirty flag, which
        // is not atomic, and takes only the atomic cache.
        return m_maskCache.load();
    }
    uint32_t mask = GetMemberMask(GetServerMemberId());
    if (IsServer())
    {
        for (int32_t id : GetMemberIdList())
        {
            mask |= GetMemberMask(id);
        }
    }
    else
    {
        // A client counts just the server and itself. With masks 0x1 for the server and 0x4 for
        // this device the result is 0x5, whoever else is in the room.
        mask |= GetMemberMask(GetMemberId());
    }
    m_maskCache = mask;
    m_roomMaskDirty = false;
    return mask;
}

// True when the given mask covers the whole room; extra bits do no harm. For a room of 0x5, 0x7
// passes and 0x1 fails. An empty room mask passes with any argument.
bool CMatching::TestRoomMask(uint32_t mask)
{
    uint32_t room = GetRoomMask();
    return (room & mask) == room;
}

void CMatching::ResendMemberData()
{
    for (uint32_t i = 0; i < kMemberRecords; ++i)
    {
        m_memberTable[i].Resend();
    }
}

void CMatching::ResetAllRecords()
{
    for (uint32_t i = 0; i < kMemberRecords; ++i)
    {
        m_memberTable[i].ResetRecord();
    }
}

void CMatching::EnableAllRecords(bool enabled)
{
    for (uint32_t i = 0; i < kMemberRecords; ++i)
    {
        m_memberTable[i].SetEnabled(enabled);
    }
}

std::vector<int32_t> CMatching::GetConnectedMemberIds()
{
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    return connections ? connections->GetConnMemberIdList(false) : std::vector<int32_t>();
}

bool CMatching::IsMemberConnected(int32_t memberId)
{
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    return connections && connections->IsConnected(memberId);
}

// On the server, gives connected members a record and frees the records of those gone. Then, on
// server and client alike, compares each record with the id seen last: -1 to 7 posts "joined" with
// 7, and 7 to -1 posts "left" with 7.
void CMatching::UpdateMemberIdList()
{
    if (!IsInRoom())
    {
        return;
    }
    const int32_t server = GetServerMemberId();
    if (IsServer())
    {
        std::vector<int32_t> ids = GetConnectedMemberIds();
        // The server has no connection to itself, so its own id is added by hand, and the checks
        // below let it through without one.
        ids.push_back(GetMemberId());
        for (int32_t id : ids)
        {
            int32_t index = GetMemberIndex(id);
            if (index < 0 || index >= int32_t(kMemberRecords))
            {
                continue;
            }
            // A member whose record another id holds gets none.
            MemberInfoNetStruct& record = m_memberTable[uint32_t(index)];
            if (record.m_memberId.GetValue() < 0 && (id == server || IsMemberConnected(id)))
            {
                record.m_memberId.SetValue(id);
                record.m_teamId.SetValue(0);
                record.m_attribute.SetBuffer(nullptr, 0);
            }
        }
        // Freeing comes after filling on purpose. If 5 leaves and 9 needs the same record, this
        // pass empties it and the next assigns it, so both events are posted. The other way round,
        // it would go from 5 to 9 in one pass and post neither.
        for (uint32_t i = 0; i < kMemberRecords; ++i)
        {
            MemberInfoNetStruct& record = m_memberTable[i];
            int32_t id = record.m_memberId.GetValue();
            if (id >= 0 && id != server && !IsMemberConnected(id))
            {
                record.m_memberId.SetValue(-1);
                record.m_teamId.SetValue(0);
                record.m_attribute.SetBuffer(nullptr, 0);
            }
        }
    }
    for (uint32_t i = 0; i < kMemberRecords; ++i)
    {
        MemberInfoNetStruct& record = m_memberTable[i];
        int32_t id = record.m_memberId.GetValue();
        if (id == record.m_previousMemberId)
        {
            continue;
        }
        if (id < 0)
        {
            PostInternal(MATCHING_INTERNAL_MEMBER_LEFT, record.m_previousMemberId);
        }
        if (record.m_previousMemberId < 0)
        {
            PostInternal(MATCHING_INTERNAL_MEMBER_JOINED, id);
        }
        record.m_previousMemberId = id;
    }
}

// Writes the attributes, then one bit telling whether records follow, then the records.
// ReadPacketData must read in exactly this order. The result tells whether anything worth sending
// was written.
bool CMatching::WritePacketData(int32_t destination, uint32_t sequence, NetBitStream& stream)
{
    bool written = false;
    if (CRoomAttributes* attributes = GetRoomAttributes())
    {
        written = attributes->Serialize(destination, int32_t(sequence), stream, IsServer());
    }
    else
    {
        // Holds the place of the attributes, so the reader finds the table's bit where it expects
        // it.
        stream.WriteBit(0);
    }
    if (!m_memberTable.HasDataToSend(destination))
    {
        stream.WriteBit(0);
        return written;
    }
    stream.WriteBit(1);
    for (uint32_t i = 0; i < kMemberRecords; ++i)
    {
        // Stops at the first record that had something to write; the reader's loop ends on the
        // same condition, so both sides walk the same number of records.
        if (m_memberTable[i].Serialize(stream, destination, int32_t(sequence)) != netlib::NetStruct::SERIALIZE_NOTHING)
        {
            return true;
        }
    }
    return written;
}

void CMatching::ReadPacketData(int32_t sender, uint32_t sequence, NetBitStream& stream)
{
    // The room's attributes and its member table are the server's word:
    // what another member sends is read past and dropped.
    const bool fromServer = sender >= 0 && sender == GetServerMemberId() && !IsServer();
    if (CRoomAttributes* attributes = GetRoomAttributes())
    {
        attributes->Unserialize(sender, stream, fromServer);
    }
    else
    {
        // Even without attributes of its own, this side must read past the sender's to reach the
        // table's bit.
        CRoomAttributes scratch;
        scratch.Unserialize(sender, stream, false);
    }
    if (!stream.ReadBit())
    {
        return;
    }
    for (uint32_t i = 0; i < kMemberRecords; ++i)
    {
        MemberInfoNetStruct& record = m_memberTable[i];
        // Skip has to consume the same bits as Load, or the records after it would be read from
        // the wrong place.
        int result = fromServer ? record.Load(stream, sender, sequence) : record.Skip(stream);
        // A stream error also ends the loop, so a packet cut short does not fill further records.
        if (result != netlib::NetStruct::SERIALIZE_NOTHING || stream.GetError() != 0)
        {
            break;
        }
    }
    MarkRoomMaskDirty();
}

// The sequence is the one WritePacketData passed on when the packet was written, so the attributes
// and the table can each tell what it carried. Both must hear of it, here and for lost packets.
void CMatching::ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence)
{
    if (CRoomAttributes* attributes = GetRoomAttributes())
    {
        attributes->ProcessAcknowledgedPacket(memberId, int32_t(sequence));
    }
    m_memberTable.ProcessAcknowledgedPacket(memberId, int32_t(sequence));
}

void CMatching::ProcessLostPacket(int32_t memberId, uint32_t sequence)
{
    if (CRoomAttributes* attributes = GetRoomAttributes())
    {
        attributes->ProcessLostPacket(memberId, int32_t(sequence));
    }
    m_memberTable.ProcessLostPacket(memberId, int32_t(sequence));
}

// The packet manager calls plain functions, so these four pass the call to the current provider.
// They use Current and not Get, so a late packet does not create a provider; with none, nothing is
// written or read.
bool CMatching::sWritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    CMatching* provider = Current();
    return provider ? provider->WritePacketData(memberId, sequence, stream) : false;
}

void CMatching::sReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    if (CMatching* provider = Current())
    {
        provider->ReadPacketData(memberId, sequence, stream);
    }
}

void CMatching::sProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence)
{
    if (CMatching* provider = Current())
    {
        provider->ProcessAcknowledgedPacket(memberId, sequence);
    }
}

void CMatching::sProcessLostPacket(int32_t memberId, uint32_t sequence)
{
    if (CMatching* provider = Current())
    {
        provider->ProcessLostPacket(memberId, sequence);
    }
}
