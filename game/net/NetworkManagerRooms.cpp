// The manager's rooms and players: records, the player parameter, the room
// list, create/join/leave/search, the lobby slots, the AI pick, the race
// load and the hand-over of the AI cars.
#include "game/net/NetworkManager.h"
#include "game/base/Utf8.h"
#include "game/net/NetHelpers.h"

#include "game/base/GameClock.h"
#include "game/net/GameMessages.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "netlib/CMessaging.h"
#include "netlib/COnline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{

// The game's track id of each of the twelve track indices a room carries
// (the menus' track order).
constexpr int s_trackIdMap[NetworkManager::TRACKS] = {1, 3, 6, 4, 2, 8, 9, 5, 7, 12, 11, 10};
constexpr const char* s_playerParamTemplate = "%d %d %d %d %d %d %d %d";


bool trackIndexValid(int index)
{
    return NetworkManager::TrackIdOfIndex(index) >= 0;
}

void sendToAll(netlib::CMessage* message)
{
    netlib::CMessaging* messaging = message != nullptr ? netlib::CMessaging::GetExisting() : nullptr;
    if (messaging == nullptr)
    {
        delete message;
        return;
    }
    messaging->SendMsg(message);
}


} // namespace

int NetworkManager::TrackIdOfIndex(int index)
{
    return index >= 0 && index < TRACKS ? s_trackIdMap[index] : -1;
}

int NetworkManager::TrackIndexOfId(int trackId)
{
    const auto* at = std::find(std::begin(s_trackIdMap), std::end(s_trackIdMap), trackId);
    return at != std::end(s_trackIdMap) ? static_cast<int>(at - std::begin(s_trackIdMap)) : -1;
}

std::string PlayerInfo::GetName() const
{
    return std::string(m_name, strnlen(m_name, sizeof m_name));
}

void PlayerInfo::SetName(const std::string& name)
{
    net_detail::CopyName(m_name, name.c_str());
}

PlayerInfo* NetworkManager::FindPlayer(int memberId) const
{
    const int index = FindPlayerIndex(memberId);
    return index >= 0 ? m_players[static_cast<std::size_t>(index)].get() : nullptr;
}

int NetworkManager::FindPlayerIndex(int memberId) const
{
    for (std::size_t i = 0; i < m_players.size(); ++i)
        if (m_players[i]->m_memberId == memberId)
            return static_cast<int>(i);
    return -1;
}

PlayerInfo* NetworkManager::GetPlayerInfo(int index) const
{
    if (index < 0)
        return nullptr;
    const auto at = static_cast<std::size_t>(index);
    if (at < m_players.size())
        return m_players[at].get();
    const std::size_t ai = at - m_players.size();
    return ai < m_aiPlayers.size() ? m_aiPlayers[ai].get() : nullptr;
}

bool NetworkManager::AllPlayersLoaded() const
{
    return std::all_of(m_players.begin(), m_players.end(), [](const auto& p) { return p->m_loaded; });
}

bool NetworkManager::OtherPlayersRemain() const
{
    const int local = LocalMemberId();
    return std::any_of(m_players.begin(), m_players.end(), [&](const auto& p) {
        return p->m_memberId != local &&
               std::find(m_departedRacers.begin(), m_departedRacers.end(), p->m_memberId) == m_departedRacers.end();
    });
}

PlayerInfo* NetworkManager::AddPlayer(int memberId)
{
    if (memberId < 1 || FindPlayer(memberId) != nullptr)
        return nullptr;
    auto record = std::make_unique<PlayerInfo>();
    record->m_memberId = memberId;
    record->m_aiDriver = m_aiDriver;
    m_players.push_back(std::move(record));
    return m_players.back().get();
}

bool NetworkManager::AddPlayer(int memberId, bool local)
{
    if (IsOnlineProvider() && memberId == 1)
        return true;
    if ((memberId < 1 && !local) || FindPlayer(memberId) != nullptr)
        return false;
    auto made = std::make_unique<PlayerInfo>();
    made->m_memberId = memberId;
    made->m_aiDriver = m_aiDriver;
    m_players.push_back(std::move(made));
    PlayerInfo& record = *m_players.back();
    if (memberId != LocalMemberId() && !local)
    {
        AskUserInfo(memberId);
        return true;
    }
    std::string name = LocalPlayerName();
    if (name.size() >= PlayerInfo::NAME_SIZE)
        name = Utf8Prefix(name, 12) + "...";
    record.SetName(name);
    std::uint32_t colors[3];
    GetParams(record.m_carId, colors, record.m_decalFrame);
    for (int i = 0; i < 3; ++i)
        record.m_colors[i] = static_cast<std::int32_t>(colors[i]);
    UpdateSlot(static_cast<int>(m_players.size()) - 1);
    CheckQuenloReadyToLoad();
    return true;
}

bool NetworkManager::RemovePlayer(int memberId)
{
    NetGameLink& link = Link();
    if (link.InRace() && link.RaceLoading())
    {
        m_pendingRemovals.push_back(memberId);
        return true;
    }
    const int index = FindPlayerIndex(memberId);
    // A racer who has finished keeps its record (its car and its result)
    // while the race and its results are on; it goes once they are over.
    // On the room's pages a finish of an earlier race keeps nobody.
    if (index >= 0 && m_players[static_cast<std::size_t>(index)]->m_finished && InRaceOrItsResults())
    {
        if (std::find(m_departedRacers.begin(), m_departedRacers.end(), memberId) == m_departedRacers.end())
            m_departedRacers.push_back(memberId);
        return true;
    }
    const bool allLoadedBefore = AllPlayersLoaded();
    bool carStays = false;
    if (link.InRace() && !ReceiveCompleteRace(0, memberId, false))
        carStays = true;
    if (index < 0)
    {
        CheckQuenloReadyToLoad();
        return false;
    }
    std::unique_ptr<PlayerInfo> removed = std::move(m_players[static_cast<std::size_t>(index)]);
    m_players.erase(m_players.begin() + index);
    // No peer left to hear from: the silence watchdog has nobody to wait
    // for (it would end the connection, and the records with it, under a
    // race that goes on).
    if (m_players.size() <= 1)
        m_lastPeerDataTime = 0;
    const int car = removed->m_carIndex;
    const bool hadCar = car >= 0 && link.CarExists(car);
    if (hadCar)
    {
        if (link.InRace())
            link.PlayerDisconnected(removed->GetName());
        if (!carStays)
            link.RemoveCar(car);
    }
    for (int s = 0; s < LOBBY_SLOTS; ++s)
        UpdateSlot(s);
    if (link.InRace() && link.CurrentMenu() <= MENU_RACE_LAST && m_players.size() == 1)
        link.PauseRace(PAUSE_LINK_LOST);
    if (!allLoadedBefore && AllPlayersLoaded())
        SetCarsControls();
    CheckQuenloReadyToLoad();
    if (carStays)
        return false;
    // The cars after the removed one close up.
    if (car >= 0)
    {
        for (auto& p : m_players)
            if (p->m_carIndex > car)
                --p->m_carIndex;
        for (auto& p : m_aiPlayers)
            --p->m_carIndex;
        // An AI car's result row is found by its negative car index, which
        // its driver now reports one higher.
        for (RaceResultRow& row : m_results)
            if (row.m_racerId < -car)
                ++row.m_racerId;
    }
    CheckHostForAI();
    return true;
}

PlayerInfo* NetworkManager::AddAIPlayer(int carId)
{
    auto record = std::make_unique<PlayerInfo>();
    record->m_memberId = static_cast<std::int32_t>(m_aiPlayers.size());
    record->m_carId = carId;
    record->m_loaded = true;
    record->m_gridSlot = static_cast<std::int32_t>(m_players.size() + m_aiPlayers.size());
    m_aiPlayers.push_back(std::move(record));
    return m_aiPlayers.back().get();
}

void NetworkManager::ClearPlayerInfo()
{
    m_players.clear();
    m_aiPlayers.clear();
    m_pendingRemovals.clear();
    m_departedRacers.clear();
    m_creatorLeftOnResults = false;
    m_lobbyReadyMembers.clear();
    m_onlineRaceLoadSent = false;
}

void NetworkManager::GetParams(int& carId, std::uint32_t (&colors)[3], int& decal)
{
    const NetGameLink::LocalPlayer local = Link().GetLocalPlayer();
    carId = local.carId;
    for (int i = 0; i < 3; ++i)
        colors[i] = local.colors[i];
    decal = local.decal;
}

std::string NetworkManager::GetPlayerParam()
{
    int car = -1;
    int decal = -1;
    std::uint32_t colors[3];
    GetParams(car, colors, decal);
    char text[128];
    std::snprintf(text, sizeof text, s_playerParamTemplate, car, static_cast<int>(colors[0]),
                  static_cast<int>(colors[1]), static_cast<int>(colors[2]), decal, m_mainCharacterXP,
                  m_playerReady ? 1 : 0, m_startRequested ? 1 : 0);
    return text;
}

void NetworkManager::SendPlayerParam()
{
    int car = -1;
    int decal = -1;
    std::uint32_t colors[3];
    GetParams(car, colors, decal);
    if (auto* info = CreateGameMessage<MsgLobbyUserInfo>("MsgLobbyUserInfo"))
    {
        // The field has no terminator when the name fills it.
        const std::string name = Utf8Prefix(LocalPlayerName(), PlayerInfo::NAME_SIZE);
        std::memcpy(info->Bytes_(), name.data(), name.size());
        info->SetI32(16, car);
        for (int i = 0; i < 3; ++i)
            info->SetI32(20 + 4 * i, static_cast<std::int32_t>(colors[i]));
        info->SetI32(32, decal);
        const bool online = IsOnlineProvider();
        info->SetI32(36, online ? m_mainCharacterXP : -1);
        info->SetI32(40, online ? (m_playerReady ? 1 : 0) : 1);
        info->SetI32(44, online ? (m_startRequested ? 1 : 0) : 0);
        sendToAll(info);
    }
    if (PlayerInfo* local = FindPlayer(LocalMemberId()))
    {
        local->m_carId = car;
        for (int i = 0; i < 3; ++i)
            local->m_colors[i] = static_cast<std::int32_t>(colors[i]);
        local->m_decalFrame = decal;
    }
}

void NetworkManager::UpdatePlayerParam()
{
    noteMenuCall("UpdatePlayerParam");
    ++m_playerParamUpdates;
    RefreshPlayerParam();
}

void NetworkManager::RefreshPlayerParam()
{
    // The online lobby carries the text itself; its provider sends it while
    // in a room.
    if (!IsOnlineProvider())
        SendPlayerParam();
    else if (CMatchingQuenlo* online = CMatchingQuenlo::GetOnline())
        online->SetPlayerParam(GetPlayerParam().c_str(), online->IsInRoom());
}

void NetworkManager::ToggleReady()
{
    if (!IsMultiplayer() || !IsOnlineProvider())
        return;
    m_playerReady = !m_playerReady;
    if (CMatchingQuenlo* online = CMatchingQuenlo::GetOnline())
        online->SendSetPlayerStatus(m_playerReady ? 3 : 2);
}

void NetworkManager::UpdateRoomList()
{
    m_rooms.clear();
    if (CMatching* matching = Matching())
        m_rooms = matching->GetRoomList();
    RemovePrivateAndFullRooms();
}

void NetworkManager::RemovePrivateAndFullRooms()
{
    std::erase_if(m_rooms, [this](const tRoomInfo& room) {
        // A room whose track no table knows is not offered.
        if (!trackIndexValid(room.attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_1)))
            return true;
        if (room.memberCount >= 6)
            return true;
        if (room.attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_2) == 0)
            return false;
        return !(m_joinByNamePending && strcasecmp(room.name.c_str(), m_soughtRoomName.c_str()) == 0);
    });
}

void NetworkManager::SearchRooms()
{
    noteMenuCall("SearchRooms");
    StartRoomSearch();
}

void NetworkManager::StartRoomSearch()
{
    if (m_joinByNamePending)
        return;
    if (CMatching* matching = Matching())
        matching->SearchRoom(CRoomSearchFilter(), true, 1);
    m_state = STATE_SEARCHING;
}

void NetworkManager::SearchRoom(const char* roomName)
{
    if (!IsOnlineProvider())
        return;
    if (CMatchingQuenlo* online = CMatchingQuenlo::GetOnline())
        online->SearchRoomInternal(roomName);
    m_state = STATE_SEARCHING;
    if (m_joinByNamePending)
        m_soughtRoomName = roomName != nullptr ? roomName : "";
}

void NetworkManager::CreateRoom(int trackIndex, bool privateRoom, bool ai)
{
    noteMenuCall("CreateRoom " + std::to_string(trackIndex) + " " + std::to_string(privateRoom) + " " +
                 std::to_string(ai));
    // A track no table knows makes no room: every peer would look it up.
    if (!trackIndexValid(trackIndex))
    {
        ShowError(STR_JOIN_FAILED, "Multi_menu");
        return;
    }
    m_startRequested = false;
    RefreshPlayerParam();
    m_watchHostParameter = false;
    m_playerReady = false;
    m_lastPeerDataTime = 0;
    ClearPlayerInfo();
    for (int s = 0; s < LOBBY_SLOTS; ++s)
        UpdateSlot(s);
    m_roomTrackId = TrackIdOfIndex(trackIndex);
    m_trackIndex = trackIndex;
    m_aiEnabled = ai;
    m_privateRoom = privateRoom;
    CRoomAttributes attributes;
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, trackIndex);
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_2, privateRoom ? 1 : 0);
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_3, ai ? 1 : 0);
    std::string host = LocalPlayerName();
    std::uint8_t name[PlayerInfo::NAME_SIZE] = {};
    std::uint32_t size = PlayerInfo::NAME_SIZE;
    if (IsBluetoothProvider())
        size = 10;
    host = Utf8Prefix(host, size - 1);
    std::memcpy(name, host.data(), host.size());
    attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, name, size);
    if (CMatching* matching = Matching())
    {
        if (IsOnlineProvider())
            matching->LockRoom(false);
        matching->CreateJoinRoom(true, attributes);
    }
    m_state = STATE_ROOM_CREATED;
    // The room's creator hosts it from now on (the menus' Start and
    // "isHost" ask), not only once a race has loaded.
    m_isHost = true;
    m_aiDriver = true;
    m_aiSelectionCount = 0;
    m_lostLink = false;
}

void NetworkManager::JoinRoom(int roomIndex)
{
    noteMenuCall("JoinRoom " + std::to_string(roomIndex));
    // A member that joins another room does not host.
    m_isHost = false;
    m_playerReady = false;
    m_watchHostParameter = true;
    m_lastPeerDataTime = 0;
    m_startRequested = false;
    RefreshPlayerParam();
    ClearPlayerInfo();
    for (int s = 0; s < LOBBY_SLOTS; ++s)
        UpdateSlot(s);
    if (roomIndex < 0)
    {
        int best = -1;
        for (std::size_t i = 0; i < m_rooms.size(); ++i)
            if (m_rooms[i].memberCount > best)
            {
                best = m_rooms[i].memberCount;
                roomIndex = static_cast<int>(i);
            }
    }
    CMatching* matching = Matching();
    if (roomIndex < 0 || static_cast<std::size_t>(roomIndex) >= m_rooms.size() || matching == nullptr)
    {
        ShowError(STR_JOIN_FAILED, "Multi_menu");
        return;
    }
    const tRoomInfo& room = m_rooms[static_cast<std::size_t>(roomIndex)];
    const int track = room.attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_1);
    if (!trackIndexValid(track))
    {
        ShowError(STR_JOIN_FAILED, "Multi_menu");
        return;
    }
    matching->JoinRoom(room.roomId);
    m_trackIndex = track;
    m_roomTrackId = TrackIdOfIndex(track);
    m_aiEnabled = room.attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_3) == 1;
    m_privateRoom = room.attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_2) == 1;
    m_state = STATE_JOINING;
    m_connectTimer = 0;
    m_aiSelectionCount = 0;
    m_aiDriver = false;
    m_lostLink = false;
}

void NetworkManager::LeaveRoom()
{
    noteMenuCall("LeaveRoom");
    ++m_roomsLeft;
    if (CMatching* matching = Matching())
        matching->LeaveRoom();
    ClearPlayerInfo();
    // Out of the room this game hosts nothing and drives no AI car: a race
    // it plays next without a room would take the host's part.
    m_isHost = false;
    m_aiDriver = false;
    for (int s = 0; s < LOBBY_SLOTS; ++s)
        UpdateSlot(s);
    MenuCallback("multi_initRoomSelection", {NetFlashValue::Bool(!IsOnlineProvider())});
    StartRoomSearch();
}

void NetworkManager::UpdateSlot(int slot)
{
    NetGameLink& link = Link();
    const auto number = [](double n) { return NetFlashValue::Number(n); };
    // The room page's short name: the first 10 bytes, and a name longer
    // than 7 shows its first 6 and dots. Names are UTF-8: the cuts keep
    // whole characters.
    const auto shortName = [](const std::string& full) {
        const std::string name = Utf8Prefix(full, 10);
        return name.size() > 7 ? Utf8Prefix(name, 6) + "..." : name;
    };
    CMatchingQuenlo* online = IsOnlineProvider() ? CMatchingQuenlo::GetOnline() : nullptr;
    if (online != nullptr)
    {
        // The host runs the AI cars, and its name names the room.
        if (!m_aiDriver && online->IsHost())
        {
            m_aiDriver = true;
            CRoomAttributes attributes = *online->GetRoomAttributes();
            std::uint8_t host[PlayerInfo::NAME_SIZE] = {};
            const std::string me = Utf8Prefix(LocalPlayerName(), PlayerInfo::NAME_SIZE - 1);
            std::memcpy(host, me.data(), me.size());
            attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, host, PlayerInfo::NAME_SIZE);
            online->SendGameParameters(attributes);
        }
        const std::vector<tMemberInfo> members = CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members();
        if (slot >= 0 && static_cast<std::size_t>(slot) < members.size())
        {
            const tMemberInfo& member = members[static_cast<std::size_t>(slot)];
            int v[8] = {-1, 0, 0, 0, -1, -1, 0, 0};
            std::sscanf(member.parameter.c_str(), s_playerParamTemplate, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                        &v[6], &v[7]);
            // A member whose data names no car (not known yet, or not the
            // game's) still shows by its own name, without a car: kept as
            // it was, the place would show whoever held it before.
            const std::string name(member.name, strnlen(member.name, sizeof member.name));
            const bool local = slot == online->GetQuenloMemberId();
            const bool ready =
                slot == 0 || CMatchingQuenlo::s_IsGameStarting || (local ? (m_playerReady || m_aiDriver) : v[6] != 0);
            const bool askable = !name.empty() && strcasecmp(name.c_str(), LocalPlayerName().c_str()) != 0 &&
                                 !local && !InAddedFriends(name.c_str()) && !online->IsFriendWith(name.c_str(), false);
            MenuCallback("Multiplayer_changeSlot",
                         {number(slot), NetFlashValue::Bool(false), NetFlashValue::Text(shortName(name)),
                          NetFlashValue::Text(v[0] >= 0 ? link.CarName(v[0]) : ""), NetFlashValue::Bool(ready),
                          number(m_trackIndex),
                          number(v[5] >= 1 ? link.RankForXP(v[5]) : 0), NetFlashValue::Bool(askable),
                          number(m_mainCharacterXP >= 1 ? link.RankForXP(m_mainCharacterXP) : 0),
                          number(static_cast<double>(members.size())), NetFlashValue::Bool(m_playerReady)});
            return;
        }
    }
    else if (slot >= 0 && slot < GetPlayerCount() && m_players[static_cast<std::size_t>(slot)]->m_carId >= 0)
    {
        const PlayerInfo& record = *m_players[static_cast<std::size_t>(slot)];
        const std::string name = shortName(record.GetName());
        MenuCallback("Multiplayer_changeSlot",
                     {number(slot), NetFlashValue::Bool(false), NetFlashValue::Text(name),
                      NetFlashValue::Text(link.CarName(record.m_carId)), NetFlashValue::Bool(true), number(m_trackIndex),
                      NetFlashValue::Text(""), NetFlashValue::Bool(false), number(0), number(GetPlayerCount()),
                      NetFlashValue::Bool(true)});
        return;
    }
    MenuCallback("Multiplayer_changeSlot",
                 {number(slot), NetFlashValue::Bool(true), NetFlashValue::Text(""), NetFlashValue::Text(""),
                  NetFlashValue::Bool(false), number(m_trackIndex), NetFlashValue::Text(""),
                  NetFlashValue::Bool(false)});
}

void NetworkManager::InitAICars(int& count, std::int32_t (&cars)[MAX_AI])
{
    NetGameLink& link = Link();
    int low = 100;
    int high = 0;
    for (const auto& p : m_players)
    {
        const int carClass = link.CarClass(p->m_carId);
        if (carClass < 0)
            continue;
        low = std::min(low, carClass);
        high = std::max(high, carClass);
    }
    const std::vector<int> candidates = low <= high ? link.CarsOfClasses(low, high) : std::vector<int>{};
    CMatching* matching = Matching();
    const int members = matching != nullptr ? matching->GetMaxMembers() : (IsBluetoothProvider() ? 2 : 6);
    const int places = std::clamp(members - GetPlayerCount(), 0, MAX_AI);
    count = 0;
    // No candidate, or no free place: no AI.
    if (candidates.empty())
        return;
    for (int i = 0; i < places; ++i)
        cars[count++] = candidates[GameRandom::Advance() % candidates.size()];
}

void NetworkManager::LoadRace()
{
    noteMenuCall("LoadRace");
    if (GetPlayerCount() < 2)
        return;
    if (CMatching* matching = Matching())
        matching->CloseRoom();
    if (m_aiEnabled)
        InitAICars(m_aiSelectionCount, m_aiSelection);
    else
        m_aiSelectionCount = 0;
    auto* message = CreateGameMessage<MsgLoadRace>("MsgLoadRace");
    for (int i = 0; i < GetPlayerCount() && i < 6; ++i)
    {
        PlayerInfo& record = *m_players[static_cast<std::size_t>(i)];
        record.m_gridSlot = i;
        if (message != nullptr)
        {
            message->SetU8(game_messages::LOAD_RACE_MEMBERS + i, static_cast<std::uint8_t>(record.m_memberId));
            message->SetU8(game_messages::LOAD_RACE_SLOTS + i, static_cast<std::uint8_t>(i));
        }
    }
    m_finishedRacers = 0;
    m_completedRaces = 0;
    if (message != nullptr)
    {
        message->SetI32(game_messages::LOAD_RACE_AI_COUNT, m_aiSelectionCount);
        for (int i = 0; i < MAX_AI; ++i)
            message->SetI32(game_messages::LOAD_RACE_AI_CARS + 4 * i, m_aiSelection[i]);
        sendToAll(message);
    }
}

void NetworkManager::AskUserInfo(int memberId)
{
    if (auto* ask = CreateGameMessage<MsgGetLobbyUserInfo>("MsgGetLobbyUserInfo"))
    {
        ask->SetI32(0, memberId);
        sendToAll(ask);
    }
    m_userInfoAskTime = GameClock::Now();
}

void NetworkManager::CheckQuenloReadyToLoad()
{
    // The online lobby's ready check needs the online provider's member
    // list; the other providers load through the host's "MsgLoadRace".
    if (!IsOnlineProvider())
        return;
    PlayerInfo* local = FindPlayer(LocalMemberId());
    if (local == nullptr || local->m_readyToLoad)
        return;
    m_state = STATE_ONLINE_READY_CHECK;
    // The first ask for a member's values may have gone before the game
    // server let this game in (it drops what a member says until then), or
    // the answer before that member was let in: ask again while they have
    // not come.
    if (GameClock::Now() - m_userInfoAskTime >= USER_INFO_ASK_MS)
        for (const auto& p : m_players)
            if (p->m_carId == -1 && p->m_memberId != local->m_memberId)
                AskUserInfo(p->m_memberId);
    // Every member of the lobby's room has its record (the game server,
    // member 1, has none), and the race's host is known: its race load is
    // the only one taken.
    CMatchingQuenlo* online = CMatchingQuenlo::GetOnline();
    if (online == nullptr ||
        static_cast<std::size_t>(GetPlayerCount()) != CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members().size() ||
        FindPlayer(HostMemberId()) == nullptr)
        return;
    bool ready = std::none_of(m_players.begin(), m_players.end(), [](const auto& p) { return p->m_carId == -1; });
    local->m_readyToLoad = ready;
    if (!ready)
        return;
    if (m_aiEnabled)
        InitAICars(m_aiSelectionCount, m_aiSelection);
    if (auto* message = CreateGameMessage<MsgLobbyReady>("MsgLobbyReady"))
    {
        message->SetI32(0, m_aiSelectionCount);
        for (int i = 0; i < MAX_AI; ++i)
            message->SetI32(4 + 4 * i, m_aiSelection[i]);
        sendToAll(message);
    }
    m_state = STATE_IDLE;
}

void NetworkManager::LoadOnlineRaceWhenReady()
{
    if (!IsOnlineProvider() || m_onlineRaceLoadSent || GetPlayerCount() < 2)
        return;
    CMatchingQuenlo* online = CMatchingQuenlo::GetOnline();
    const int local = LocalMemberId();
    if (online == nullptr || !CMatchingQuenlo::s_IsGameStarting || !online->IsHost() || HostMemberId() != local)
        return;
    for (const auto& p : m_players)
    {
        const bool ready = p->m_memberId == local
                               ? p->m_readyToLoad
                               : std::find(m_lobbyReadyMembers.begin(), m_lobbyReadyMembers.end(), p->m_memberId) !=
                                     m_lobbyReadyMembers.end();
        if (!ready)
            return;
    }
    m_onlineRaceLoadSent = true;
    LoadRace();
}

void NetworkManager::CheckHostForAI()
{
    if (!m_aiEnabled)
        return;
    PlayerInfo* pick = nullptr;
    for (const auto& p : m_players)
        if (p->m_aiDriver && !p->m_finished)
        {
            pick = p.get();
            break;
        }
    if (pick == nullptr)
        for (const auto& p : m_players)
            if (!p->m_finished && (pick == nullptr || p->m_memberId < pick->m_memberId))
                pick = p.get();
    if (pick == nullptr && Link().InRace())
    {
        // Every player is in. A finish can reach a game after its own: that
        // game handed the cars to a member it took for still racing, whose
        // game had finished already and never took them. Once every finish
        // is in, every game knows the same times: the last to finish keeps
        // the cars, and times those that reach the line while its race runs.
        PlayerInfo* last = nullptr;
        for (const auto& p : m_players)
        {
            const bool departed = std::find(m_departedRacers.begin(), m_departedRacers.end(), p->m_memberId) !=
                                  m_departedRacers.end();
            const int time = RaceTime(p->m_memberId);
            if (!departed && time > 0 &&
                (last == nullptr || FinishedBefore(RaceTime(last->m_memberId), last->m_memberId, time, p->m_memberId)))
                last = p.get();
        }
        if (last == nullptr || (last->m_memberId == LocalMemberId()) == m_aiDriver)
            return;
        pick = last;
    }
    else if (pick == nullptr || pick->m_aiDriver)
        return;
    pick->m_aiDriver = true;
    if (pick->m_memberId == LocalMemberId())
    {
        m_aiDriver = true;
        for (const auto& ai : m_aiPlayers)
            if (ai->m_carIndex >= 0 && Link().CarExists(ai->m_carIndex))
                Link().SetCarControlType(ai->m_carIndex, 1);
    }
    else if (m_aiDriver)
    {
        // Handed over: one device drives the AI cars and reports their
        // laps and finishes; this one mirrors them from the new driver.
        m_aiDriver = false;
        for (const auto& ai : m_aiPlayers)
            if (ai->m_carIndex >= 0 && Link().CarExists(ai->m_carIndex))
                Link().SetCarControlType(ai->m_carIndex, 3);
    }
}

void NetworkManager::RemoveCompletedCars()
{
    for (const auto& p : m_players)
        if (p->m_finished && p->m_carIndex >= 0 && Link().CarExists(p->m_carIndex))
            Link().SetCarControlType(p->m_carIndex, 1);
}

void NetworkManager::KickPlayer(int memberId)
{
    CMatching* matching = Matching();
    if (matching == nullptr)
        return;
    // Online, the lobby's member records name who is in the room.
    if (CMatchingQuenlo* online = IsOnlineProvider() ? CMatchingQuenlo::GetOnline() : nullptr)
    {
        if (online->GetMemberByMemberId(memberId).memberId != -1)
            online->KickMember(memberId);
    }
    else if (FindPlayer(memberId) != nullptr)
        matching->KickMember(memberId);
}

void NetworkManager::AddedFriend(const char* name)
{
    net_detail::CopyName(m_addedFriends[m_addedFriendNext], name);
    m_addedFriendNext = (m_addedFriendNext + 1) % 5;
}

bool NetworkManager::InAddedFriends(const char* name) const
{
    for (const auto& entry : m_addedFriends)
        if (name != nullptr && strncasecmp(entry, name, PlayerInfo::NAME_SIZE) == 0 && entry[0] != 0)
            return true;
    return false;
}
