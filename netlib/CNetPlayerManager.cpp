/*
 * Keeps a table of players that the server and its clients replicate through one packet slot. A
 * client queues a request, the server gives it a table record in the added state, the owning
 * member's Update activates it, and the active state travels back to the server and on to the
 * other members. Update turns state changes into events and drops the cached id lists, while the
 * packet callbacks write and read the same records. Initialize must come first; GetPlayer and
 * GetPlayerByMemberId return a shared empty record, not null, when they find nothing.
 */
#include "netlib/CNetPlayerManager.h"

#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/IRoomMatching.h"

#include <algorithm>

namespace netlib
{
namespace
{

IRoomMatching* Matching()
{
    return GetRoomMatching();
}

bool IsMatchServer()
{
    return Matching()->IsServer();
}

} // namespace

CNetPlayerManager* CNetPlayerManager::s_playerManager = nullptr;

CNetPlayerInfo::CNetPlayerInfo()
{
    DeclareMember(&m_reserved0);
    DeclareMember(&m_playerId);
    DeclareMember(&m_memberId);
    DeclareMember(&m_gamepadId);
    DeclareMember(&m_state);
    DeclareMember(&m_reserved5);
    DeclareMember(&m_reserved6);
    DeclareMember(&m_name);
    m_memberId.SetValue(-1);
    m_gamepadId.SetValue(-1);
}

CNetPlayerInfo::~CNetPlayerInfo() = default;

CNetPlayerInfo* CNetPlayerInfo::Create()
{
    CNetPlayerInfo* info = new CNetPlayerInfo();
    info->Reset();
    return info;
}

void CNetPlayerInfo::Delete(CNetPlayerInfo* info)
{
    delete info;
}

void CNetPlayerInfo::Reset()
{
    m_memberId.SetValue(-1);
    m_gamepadId.SetValue(-1);
    m_state.SetValue(STATE_FREE);
}

// On the server a record with a negative member id counts as local too; IsLocalTo applies the same
// rule to the server's member id.
bool CNetPlayerInfo::IsLocal()
{
    int32_t member = GetMemberId();
    return member == Matching()->GetMemberId() || (IsMatchServer() && member < 0);
}

bool CNetPlayerInfo::IsLocalTo(int32_t memberId)
{
    int32_t member = GetMemberId();
    return member == memberId || (memberId == Matching()->GetServerMemberId() && member < 0);
}

bool CNetPlayerInfo::IsInRoom()
{
    return Matching()->IsInRoom(GetMemberId());
}

bool CNetPlayerInfo::IsActive()
{
    return GetPlayerId() >= 0 && GetMemberId() >= 0 && GetGamepadId() >= 0 && GetState() == STATE_ACTIVE;
}

bool CNetPlayerInfo::IsActivating()
{
    uint32_t state = GetState();
    return GetPlayerId() >= 0 && GetMemberId() >= 0 && GetGamepadId() >= 0 &&
           (state == STATE_ADDED || state == STATE_ACTIVATING);
}

bool CNetPlayerInfo::IsHost()
{
    return m_manager && GetPlayerId() == m_manager->GetHostPlayerId();
}

void CNetPlayerInfo::Add()
{
    m_state.SetValue(STATE_ADDED);
}

// The server settles it at once. A client only marks the record, which ShouldWrite sends just for
// the client's own players and the server's Update then carries out.
void CNetPlayerInfo::Disconnect()
{
    m_state.SetValue(IsMatchServer() ? STATE_DISCONNECTED : STATE_DISCONNECT_REQUESTED);
}

// Works like Disconnect, but the server also clears member and gamepad. The events come from
// Update, when it compares the state with m_lastState.
void CNetPlayerInfo::Remove()
{
    if (!IsMatchServer())
    {
        m_state.SetValue(STATE_REMOVE_REQUESTED);
        return;
    }
    m_state.SetValue(STATE_FREE);
    m_memberId.SetValue(-1);
    m_gamepadId.SetValue(-1);
}

// Acts on the difference between the present state and the one seen last time. Each test reads the
// state anew, so one call can take several steps: a local record in STATE_ADDED becomes activating
// and then active in one pass, raising both internal events.
void CNetPlayerInfo::Update()
{
    uint32_t previous = m_lastState;
    if (GetState() != previous)
    {
        bool server = IsMatchServer();
        int32_t id = GetPlayerId();
        // On the server Disconnect sets STATE_DISCONNECTED, which the test further down reports in
        // this same call.
        if (server && GetState() == STATE_DISCONNECT_REQUESTED)
        {
            Disconnect();
        }
        if (server && GetState() == STATE_REMOVE_REQUESTED)
        {
            Remove();
        }
        if (GetState() == STATE_ADDED && IsLocal())
        {
            m_state.SetValue(STATE_ACTIVATING);
        }
        if (GetState() == STATE_ACTIVATING)
        {
            if (m_manager)
            {
                m_manager->GetInternalEventQueue().AddEvent(CNetPlayerManager::EVENT_INTERNAL_ACTIVATING, &id,
                                                            sizeof(id));
            }
            SetEnabled(true);
            m_state.SetValue(STATE_ACTIVE);
        }
        if (GetState() == STATE_ACTIVE)
        {
            if (m_manager)
            {
                m_manager->GetInternalEventQueue().AddEvent(CNetPlayerManager::EVENT_INTERNAL_ACTIVE, &id, sizeof(id));
            }
            SetEnabled(true);
        }
        if (GetState() == STATE_DISCONNECTED && m_manager)
        {
            m_manager->GetEventQueue().AddEvent(CNetPlayerManager::EVENT_PLAYER_DISCONNECTED, &id, sizeof(id));
        }
        // A player that was seen in STATE_DISCONNECTED has been reported already, so the
        // disconnect event is raised here only for one freed directly, such as from active to
        // free. It comes before the freed event.
        if (GetState() == STATE_FREE)
        {
            if (m_manager)
            {
                if (previous != STATE_DISCONNECTED)
                {
                    m_manager->GetEventQueue().AddEvent(CNetPlayerManager::EVENT_PLAYER_DISCONNECTED, &id, sizeof(id));
                }
                m_manager->GetEventQueue().AddEvent(CNetPlayerManager::EVENT_PLAYER_FREED, &id, sizeof(id));
            }
            Reset();
        }
        m_lastState = GetState();
        if (m_manager)
        {
            // After a removal the member id is already -1, which clears the lists of all members,
            // the former owner's among them.
            m_manager->ClearPlayerListCaches(GetMemberId());
        }
    }
    // The record stays enabled while the free state is still unacknowledged.
    if (IsEnabled() && GetState() == STATE_FREE && AreChangesAcknowledged())
    {
        SetEnabled(false);
    }
}

// Returns 0 when the manager already exists, ignoring maxCount, and -1 for a count outside 1 to
// kMaxPlayers. The slot is registered once the object exists, and Terminate undoes both in reverse
// order.
int32_t CNetPlayerManager::Initialize(int32_t maxCount)
{
    if (s_playerManager)
    {
        return 0;
    }
    if (maxCount < 1 || maxCount > kMaxPlayers)
    {
        return -1;
    }
    s_playerManager = new CNetPlayerManager(maxCount);
    CPacketManager::RegisterPacketSlot(PACKET_SLOT_PLAYERS, &sWritePacketData, &sReadPacketData,
                                       &sProcessAcknowledgedPacket, &sProcessLostPacket);
    return 0;
}

void CNetPlayerManager::Terminate()
{
    if (!s_playerManager)
    {
        return;
    }
    CPacketManager::UnregisterPacketSlot(PACKET_SLOT_PLAYERS);
    delete s_playerManager;
    s_playerManager = nullptr;
}

CNetPlayerManager* CNetPlayerManager::GetInstance()
{
    return s_playerManager;
}

bool CNetPlayerManager::IsInitialized()
{
    return s_playerManager && s_playerManager->m_initialized;
}

CNetPlayerManager::CNetPlayerManager(int32_t maxCount) : m_maxCount(std::clamp(maxCount, 0, kMaxPlayers))
{
    ResetPlayers();
    ClearPlayerListCaches(-1);
    m_initialized = true;
}

CNetPlayerManager::~CNetPlayerManager()
{
    m_initialized = false;
    DeletePlayers();
    ClearPlayerListCaches(-1);
    m_eventQueue.Clear();
}

// When a registered create function returns null, the default one steps in. The back pointer is
// what lets a record raise events and clear the list caches.
CNetPlayerInfo* CNetPlayerManager::MakeRecord()
{
    CNetPlayerInfo* record = m_create ? m_create() : nullptr;
    if (!record)
    {
        record = CNetPlayerInfo::Create();
    }
    record->m_manager = this;
    return record;
}

// Builds the whole table up front: with m_maxCount 4 the records get ids 0 to 3, equal to their
// index. Players then come and go by state, not by adding or erasing records.
void CNetPlayerManager::InitPlayers()
{
    m_emptyRecord = MakeRecord();
    m_emptyRecord->m_playerId.SetValue(kEmptyPlayerId);
    m_emptyRecord->Reset();
    for (int32_t i = 0; i < m_maxCount; ++i)
    {
        CNetPlayerInfo* record = MakeRecord();
        record->m_playerId.SetValue(i);
        record->Reset();
        record->SetEnabled(false);
        m_records.push_back(record);
    }
}

void CNetPlayerManager::DeletePlayers()
{
    tDeleteFunction destroy = m_delete ? m_delete : &CNetPlayerInfo::Delete;
    for (CNetPlayerInfo* record : m_records)
    {
        destroy(record);
    }
    for (CNetPlayerInfo* request : m_requests)
    {
        destroy(request);
    }
    if (m_emptyRecord)
    {
        destroy(m_emptyRecord);
    }
    m_records.clear();
    m_requests.clear();
    m_emptyRecord = nullptr;
}

// Replaces every record, so pointers obtained earlier no longer hold. With m_previousHost back at
// -1 the next Update reports no host change.
void CNetPlayerManager::ResetPlayers()
{
    ClearPlayerListCaches(-1);
    DeletePlayers();
    InitPlayers();
    m_previousHost = -1;
}

void CNetPlayerManager::RegisterPlayerInfoFunctions(tCreateFunction create, tDeleteFunction destroy)
{
    m_create = create;
    m_delete = destroy;
}

void CNetPlayerManager::UnregisterPlayerInfoFunctions()
{
    m_create = &CNetPlayerInfo::Create;
    m_delete = &CNetPlayerInfo::Delete;
}

int32_t CNetPlayerManager::Update(int32_t)
{
    if (!m_initialized)
    {
        return -1;
    }
    // The records go first because they fill the internal queue that ProcessEvents empties, so an
    // activation is published in the same call.
    for (CNetPlayerInfo* record : m_records)
    {
        record->Update();
    }
    ProcessEvents();

    IRoomMatching* matching = Matching();
    bool server = matching->IsServer();
    if (server && matching->IsInRoom())
    {
        // Frees the players of members that have left the room; member id 0 and unowned records
        // are passed over. This precedes ChooseHost so that a departed host no longer counts as
        // active there.
        for (size_t i = 0; i < m_records.size(); ++i)
        {
            int32_t member = m_records[i]->GetMemberId();
            if (member > 0 && !matching->IsInRoom(member))
            {
                RemovePlayer(int32_t(i));
            }
        }
        ChooseHost();
    }

    int32_t host = GetHostPlayerId();
    // The first host is not a change: going from -1 to 2 raises nothing, going from 2 to 0 raises
    // the event with 0.
    if (m_previousHost != -1 && m_previousHost != host)
    {
        m_eventQueue.AddEvent(EVENT_HOST_CHANGED, &host, sizeof(host));
    }
    m_previousHost = host;

    // A request is finished once the table holds a record for the same member and gamepad. Only
    // the oldest is checked in each call, so later ones wait for it.
    if (!m_requests.empty())
    {
        CNetPlayerInfo* request = m_requests.front();
        CNetPlayerInfo* record = GetPlayerByMemberId(request->GetMemberId(), request->GetGamepadId());
        if (record != m_emptyRecord)
        {
            (m_delete ? m_delete : &CNetPlayerInfo::Delete)(request);
            m_requests.erase(m_requests.begin());
        }
    }
    m_header.SetEnabled(GetOnline()->IsServer());
    return 0;
}

// Keeps the present host while it is active, and does nothing while no host is set, as id -1 gives
// no record. Otherwise it takes an active player of the same member, then of the server's member,
// then of any member, lowest id first. With no active player the old id stays.
void CNetPlayerManager::ChooseHost()
{
    int32_t host = GetHostPlayerId();
    CNetPlayerInfo* current = GetPlayerInternal(host);
    if (!current || current->IsActive())
    {
        return;
    }
    auto firstActiveOf = [this](int32_t memberId, bool anyMember) -> int32_t {
        for (size_t i = 0; i < m_records.size(); ++i)
        {
            CNetPlayerInfo* record = m_records[i];
            if (record->IsActive() && (anyMember || record->GetMemberId() == memberId))
            {
                return int32_t(i);
            }
        }
        return -1;
    };
    // A disconnected host still carries its member id, but a removed one has -1, which matches no
    // active record, so the search moves on to the server's member.
    int32_t candidate = firstActiveOf(current->GetMemberId(), false);
    if (candidate < 0)
    {
        candidate = firstActiveOf(Matching()->GetServerMemberId(), false);
    }
    if (candidate < 0)
    {
        candidate = firstActiveOf(-1, true);
    }
    if (candidate >= 0)
    {
        m_header.m_hostPlayerId.SetValue(candidate);
    }
}

void CNetPlayerManager::ProcessEvents()
{
    // The id is read before the event is consumed, and consuming it is what lets the loop end.
    while (m_internalQueue.HasEventOccured(EVENT_INTERNAL_ACTIVE, false))
    {
        int32_t id = -1;
        m_internalQueue.GetEventData(EVENT_INTERNAL_ACTIVE, &id, sizeof(id));
        m_internalQueue.ConsumeEvent(EVENT_INTERNAL_ACTIVE);
        m_eventQueue.AddEvent(EVENT_PLAYER_ACTIVE, &id, sizeof(id));
        CNetPlayerInfo* record = GetPlayer(id);
        if (record != m_emptyRecord && record->IsLocal())
        {
            m_eventQueue.AddEvent(EVENT_LOCAL_PLAYER_ACTIVE, &id, sizeof(id));
        }
    }
}

// Adds the player directly on the server; on a client it queues a request, so there a result of 0
// means asked for, not yet present.
int32_t CNetPlayerManager::AddPlayer(int32_t memberId, int32_t gamepadId)
{
    if (GetPlayerCount() >= m_maxCount)
    {
        return RESULT_TABLE_FULL;
    }
    IRoomMatching* matching = Matching();
    if (!matching->IsInRoom() || memberId < 0 || gamepadId < 0)
    {
        return RESULT_NOT_IN_ROOM;
    }
    CNetPlayerInfo* existing = GetPlayerByMemberId(memberId, gamepadId, true);
    if (existing != m_emptyRecord && existing->GetState() != CNetPlayerInfo::STATE_FREE)
    {
        return RESULT_PLAYER_EXISTS;
    }
    CNetPlayerInfo* record = nullptr;
    int32_t id = 0;
    if (matching->IsServer())
    {
        // The count tested above covers active players only, so added or disconnected ones can
        // still hold all the remaining records.
        id = GetFreePlayerId();
        if (id < 0)
        {
            return RESULT_TABLE_FULL;
        }
        // The first player added here becomes host before it is active; ChooseHost cannot appoint
        // one, as it needs a current host to start from.
        if (GetHostPlayerId() == -1)
        {
            m_header.m_hostPlayerId.SetValue(id);
        }
        record = m_records[size_t(id)];
    }
    else
    {
        // One request per gamepad: asking again while the first is waiting succeeds without
        // queueing another.
        for (CNetPlayerInfo* request : m_requests)
        {
            if (request->GetGamepadId() == gamepadId)
            {
                return 0;
            }
        }
        record = MakeRecord();
        m_requests.push_back(record);
        // A negative id keeps requests apart from table ids: gamepad 0 gives -1, gamepad 1 gives
        // -2. The server puts the table index in its place.
        id = -1 - gamepadId;
    }
    record->SetName(GetPlayerName(memberId));
    record->m_playerId.SetValue(id);
    record->m_memberId.SetValue(memberId);
    record->m_gamepadId.SetValue(gamepadId);
    record->SetEnabled(true);
    record->Add();
    return 0;
}

void CNetPlayerManager::RemovePlayer(int32_t playerId)
{
    if (CNetPlayerInfo* record = GetPlayerInternal(playerId))
    {
        record->Remove();
    }
}

void CNetPlayerManager::DisconnectPlayer(int32_t playerId)
{
    CNetPlayerInfo* record = GetPlayer(playerId);
    if (record != m_emptyRecord)
    {
        record->Disconnect();
    }
}

// Hands a record to another member, on the server only. Going back to STATE_ADDED makes the new
// owner run the activation. A remote owner's record is enabled here, a local one when Update
// activates it.
void CNetPlayerManager::ReassignPlayer(int32_t playerId, int32_t memberId, int32_t gamepadId)
{
    CNetPlayerInfo* record = GetPlayerInternal(playerId);
    if (!record || !IsMatchServer())
    {
        return;
    }
    record->m_memberId.SetValue(memberId);
    record->m_gamepadId.SetValue(gamepadId);
    record->Add();
    if (memberId != Matching()->GetMemberId())
    {
        record->SetEnabled(true);
    }
}

bool CNetPlayerManager::SetPlayerGamepadId(int32_t playerId, int32_t gamepadId)
{
    CNetPlayerInfo* record = GetPlayerInternal(playerId);
    if (!record)
    {
        return false;
    }
    record->m_gamepadId.SetValue(gamepadId);
    return true;
}

// Gives a record in whatever state, and null for an id outside the table, so callers must test the
// result.
CNetPlayerInfo* CNetPlayerManager::GetPlayerInternal(int32_t index)
{
    return index >= 0 && index < int32_t(m_records.size()) ? m_records[size_t(index)] : nullptr;
}

CNetPlayerInfo* CNetPlayerManager::GetPlayer(int32_t playerId, bool includeInactive)
{
    CNetPlayerInfo* record = GetPlayerInternal(playerId);
    return record && (includeInactive || record->IsActive()) ? record : m_emptyRecord;
}

CNetPlayerInfo* CNetPlayerManager::GetPlayerByMemberId(int32_t memberId, int32_t gamepadId, bool includeInactive)
{
    for (CNetPlayerInfo* record : m_records)
    {
        if (record->GetMemberId() == memberId && record->GetGamepadId() == gamepadId &&
            (includeInactive || record->IsActive()))
        {
            return record;
        }
    }
    return m_emptyRecord;
}

CNetPlayerInfo* CNetPlayerManager::GetLocalPlayer(int32_t gamepadId)
{
    return GetPlayerByMemberId(Matching()->GetMemberId(), gamepadId);
}

void CNetPlayerManager::BuildList(std::vector<int32_t>& list, bool anyMember, int32_t memberId)
{
    list.clear();
    for (size_t i = 0; i < m_records.size(); ++i)
    {
        CNetPlayerInfo* record = m_records[i];
        if (record->IsActive() && (anyMember || record->GetMemberId() == memberId))
        {
            list.push_back(int32_t(i));
        }
    }
}

// The reference is to the cache itself, which empties when a state change clears it; copy the ids
// to keep them across an Update.
const std::vector<int32_t>& CNetPlayerManager::GetPlayerIdList()
{
    // The flag tells a list not yet built from one built and found empty. After a scan without
    // result it stays false, and the table is not scanned again until ClearPlayerListCaches sets
    // it.
    if (m_allCache.empty() && m_allCacheFlag)
    {
        m_allCacheFlag = false;
        BuildList(m_allCache, true, -1);
        m_allCacheFlag = !m_allCache.empty();
    }
    return m_allCache;
}

int32_t CNetPlayerManager::GetPlayerCount()
{
    return int32_t(GetPlayerIdList().size());
}

const std::vector<int32_t>& CNetPlayerManager::GetPlayerIdListByMemberId(int32_t memberId)
{
    tMemberCache& cache = m_memberCache[memberId];
    if (cache.list.empty() && cache.flag)
    {
        cache.flag = false;
        BuildList(cache.list, false, memberId);
        cache.flag = !cache.list.empty();
    }
    return cache.list;
}

int32_t CNetPlayerManager::GetMemberPlayerCount(int32_t memberId)
{
    return int32_t(GetPlayerIdListByMemberId(memberId).size());
}

bool CNetPlayerManager::MemberHasActivePlayers(int32_t memberId)
{
    return GetMemberPlayerCount(memberId) > 0;
}

const std::vector<int32_t>& CNetPlayerManager::GetLocalPlayerIdList()
{
    return GetPlayerIdListByMemberId(Matching()->GetMemberId());
}

int32_t CNetPlayerManager::GetLocalPlayerCount()
{
    return int32_t(GetLocalPlayerIdList().size());
}

// Goes by state alone, so a disconnected player keeps its id until it is removed.
int32_t CNetPlayerManager::GetFreePlayerId()
{
    for (size_t i = 0; i < m_records.size(); ++i)
    {
        if (m_records[i]->GetState() == CNetPlayerInfo::STATE_FREE)
        {
            return int32_t(i);
        }
    }
    return -1;
}

std::string CNetPlayerManager::GetPlayerName(int32_t memberId)
{
    const char* name = Matching()->GetMemberName(memberId);
    return GetPlayerName(std::string(name ? name : ""), memberId);
}

// The suffix is added when an active player's name begins with this one, not just when the names
// are equal: with Anna active, Ann from member 3 becomes Ann (3). An empty name matches every
// active player.
std::string CNetPlayerManager::GetPlayerName(const std::string& name, int32_t memberId)
{
    int32_t count = 0;
    for (CNetPlayerInfo* record : m_records)
    {
        if (record->IsActive() && record->GetName().compare(0, name.size(), name) == 0)
        {
            ++count;
        }
    }
    if (count == 0)
    {
        return name;
    }
    // Ids above 9 give a character other than a digit; the table leaves it.
    std::string unique = name + " (";
    unique += char(48 + memberId);
    unique += ")";
    return unique;
}

// Looks at the table only, not at waiting requests or the header with the host id.
bool CNetPlayerManager::AreAllPlayersAcknowledged()
{
    for (CNetPlayerInfo* record : m_records)
    {
        if (!record->AreChangesAcknowledged())
        {
            return false;
        }
    }
    return true;
}

void CNetPlayerManager::ClearPlayerListCaches(int32_t memberId)
{
    m_allCache.clear();
    m_allCacheFlag = true;
    if (memberId < 0)
    {
        for (auto& entry : m_memberCache)
        {
            entry.second.list.clear();
            entry.second.flag = true;
        }
        return;
    }
    tMemberCache& cache = m_memberCache[memberId];
    cache.list.clear();
    cache.flag = true;
}

// Decides who speaks for a record. Freed and disconnected are the server's word to everyone, and
// added goes only to the owner, who must activate it. From then on the owner's copy leads, and the
// server relays it to members other than the owner.
bool CNetPlayerManager::ShouldWrite(CNetPlayerInfo& record, int32_t destination, bool server)
{
    switch (record.GetState())
    {
    case CNetPlayerInfo::STATE_FREE:
    case CNetPlayerInfo::STATE_DISCONNECTED:
        return server;
    case CNetPlayerInfo::STATE_ADDED:
        return server && record.IsLocalTo(destination);
    case CNetPlayerInfo::STATE_ACTIVATING:
    case CNetPlayerInfo::STATE_ACTIVE:
    case CNetPlayerInfo::STATE_DISCONNECT_REQUESTED:
    case CNetPlayerInfo::STATE_REMOVE_REQUESTED:
        return record.IsLocal() || (server && !record.IsLocalTo(destination));
    default:
        return false;
    }
}

// Judges by the state held here, before the packet's version is loaded. The test for a negative
// member id is needed because IsLocalTo counts unowned records as the server's.
bool CNetPlayerManager::ShouldLoad(CNetPlayerInfo& record, int32_t sender, bool server)
{
    // A client hears only the server; the server takes a record only from
    // the member it belongs to.
    if (server ? !record.IsLocalTo(sender) || record.GetMemberId() < 0
               : sender != Matching()->GetServerMemberId())
    {
        return false;
    }
    switch (record.GetState())
    {
    case CNetPlayerInfo::STATE_FREE:
    case CNetPlayerInfo::STATE_DISCONNECTED:
    case CNetPlayerInfo::STATE_DISCONNECT_REQUESTED:
    case CNetPlayerInfo::STATE_REMOVE_REQUESTED:
        // On the server these states are settled or about to be, so a member's late packet that
        // still says active cannot bring the player back.
        return !server;
    case CNetPlayerInfo::STATE_ACTIVATING:
    case CNetPlayerInfo::STATE_ACTIVE:
        return true;
    case CNetPlayerInfo::STATE_ADDED:
        return server;
    default:
        return false;
    }
}

// The order is header, table records by index, then requests, and ReadPacketData must read in the
// same order. Each record gets its call even when the condition is false, as the reader makes one
// matching call per record.
bool CNetPlayerManager::WritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    bool server = IsMatchServer();
    m_header.SetEnabled(GetOnline()->IsServer());
    bool wrote = m_header.ConditionalSerialize(server, stream, memberId, int32_t(sequence)) != NetStruct::SERIALIZE_NOTHING;
    for (CNetPlayerInfo* record : m_records)
    {
        bool condition = ShouldWrite(*record, memberId, server);
        // The call stands before the or, so it is made even after an earlier record has written
        // something.
        wrote = record->ConditionalSerialize(condition, stream, memberId, int32_t(sequence)) !=
                    NetStruct::SERIALIZE_NOTHING ||
                wrote;
    }
    for (CNetPlayerInfo* request : m_requests)
    {
        if (request->HasDataToSend(memberId))
        {
            // A request is a 1 bit, 8 bits of gamepad id and the record; the 0 bit after the loop
            // ends the list. Gamepad ids must fit in 0 to 255, as the mask would turn 256 into 0.
            stream.WriteBit(1);
            stream.WriteU32(uint32_t(request->GetGamepadId()) & 0xFF, 8);
            request->Serialize(stream, memberId, int32_t(sequence));
        }
    }
    stream.WriteBit(0);
    return wrote || !m_requests.empty();
}

void CNetPlayerManager::ReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    IRoomMatching* matching = Matching();
    bool server = matching->IsServer();
    // The host is the server's to say.
    m_header.ConditionalLoad(!server && memberId == matching->GetServerMemberId(), stream, memberId, 0);
    for (size_t i = 0; i < m_records.size(); ++i)
    {
        CNetPlayerInfo* record = m_records[i];
        // Taken before the load, which may overwrite the member id.
        int32_t owner = record->GetMemberId();
        bool load = ShouldLoad(*record, memberId, server);
        record->ConditionalLoad(load, stream, memberId, 0);
        // A record's id is its place in the table, whatever a peer wrote.
        if (record->GetPlayerId() != int32_t(i))
        {
            record->m_playerId.SetValue(int32_t(i));
        }
        // Only the server moves a player to another member: a member's own
        // record cannot make it someone else's (or the server's).
        if (server && load && record->GetMemberId() != owner)
        {
            record->m_memberId.SetValue(owner);
        }
    }
    while (stream.ReadBit())
    {
        int32_t gamepadId = int32_t(stream.ReadU32(8));
        AddPlayerFromRequest(memberId, gamepadId, stream);
    }
}

// Turns a client's request into a table record. A repeated copy of a granted request finds that
// record, even while it is inactive, and is refused, so it adds no second player.
void CNetPlayerManager::AddPlayerFromRequest(int32_t sender, int32_t gamepadId, NetBitStream& stream)
{
    int32_t index = GetFreePlayerId();
    bool exists = GetPlayerByMemberId(sender, gamepadId, true) != m_emptyRecord;
    if (!IsMatchServer() || exists || index < 0 || sender < 0 || gamepadId < 0)
    {
        // The request's body is still in the stream and ReadPacketData goes on reading where this
        // leaves off, so a refused request goes through Erase instead of returning at once.
        m_emptyRecord->Erase(stream);
        return;
    }
    CNetPlayerInfo* record = m_records[size_t(index)];
    record->SetEnabled(false);
    // The load comes before the assignments so that they have the last word: a request for gamepad
    // 0 carries player id -1, for example, and ends up with index.
    record->Load(stream, sender, 0);
    // The player belongs to the member whose connection asked for it,
    // whatever the request says.
    record->m_memberId.SetValue(sender);
    record->m_gamepadId.SetValue(gamepadId);
    record->SetEnabled(true);
    record->Add();
    record->m_playerId.SetValue(index);
    record->SetName(GetPlayerName(record->GetName(), sender));
}

// Reaches the same three groups that WritePacketData writes: header, records and requests. A group
// added there needs the same call here, in ProcessLostPacket and in ForgetMember.
void CNetPlayerManager::ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence)
{
    m_header.ProcessAcknowledgedPacket(memberId, int32_t(sequence));
    for (CNetPlayerInfo* record : m_records)
    {
        record->ProcessAcknowledgedPacket(memberId, int32_t(sequence));
    }
    for (CNetPlayerInfo* request : m_requests)
    {
        request->ProcessAcknowledgedPacket(memberId, int32_t(sequence));
    }
}

// The member's players stay in the table; on the server, Update frees them once it finds the
// member gone from the room.
void CNetPlayerManager::ForgetMember(int32_t memberId)
{
    m_header.ForgetDestination(memberId);
    for (CNetPlayerInfo* record : m_records)
    {
        record->ForgetDestination(memberId);
    }
    for (CNetPlayerInfo* request : m_requests)
    {
        request->ForgetDestination(memberId);
    }
}

size_t CNetPlayerManager::GetPacketHistoryCount(int32_t memberId) const
{
    size_t count = m_header.GetHistorySize(memberId);
    for (const CNetPlayerInfo* record : m_records)
    {
        count += record->GetHistorySize(memberId);
    }
    for (const CNetPlayerInfo* request : m_requests)
    {
        count += request->GetHistorySize(memberId);
    }
    return count;
}

void CNetPlayerManager::ProcessLostPacket(int32_t memberId, uint32_t sequence)
{
    m_header.ProcessLostPacket(memberId, int32_t(sequence));
    for (CNetPlayerInfo* record : m_records)
    {
        record->ProcessLostPacket(memberId, int32_t(sequence));
    }
    for (CNetPlayerInfo* request : m_requests)
    {
        request->ProcessLostPacket(memberId, int32_t(sequence));
    }
}

// Without an instance, before Initialize or after Terminate, this reports that nothing was
// written; the other static callbacks then do nothing.
bool CNetPlayerManager::sWritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    return s_playerManager && s_playerManager->WritePacketData(memberId, sequence, stream);
}

void CNetPlayerManager::sReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    if (s_playerManager)
    {
        s_playerManager->ReadPacketData(memberId, sequence, stream);
    }
}

void CNetPlayerManager::sProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence)
{
    if (s_playerManager)
    {
        s_playerManager->ProcessAcknowledgedPacket(memberId, sequence);
    }
}

void CNetPlayerManager::sProcessLostPacket(int32_t memberId, uint32_t sequence)
{
    if (s_playerManager)
    {
        s_playerManager->ProcessLostPacket(memberId, sequence);
    }
}

} // namespace netlib
