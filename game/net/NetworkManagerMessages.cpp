// The receiving side of the game messages: each kind drained in the order
// of its type id, once per frame.
#include "game/net/NetworkManager.h"
#include "game/net/NetHelpers.h"

#include "game/net/GameMessages.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "netlib/CMessaging.h"
#include "netlib/COnline.h"
#include "netlib/IRoomMatching.h"

#include <algorithm>
#include <cstring>

namespace
{

template <class T> T* next(netlib::CMessaging& messaging, const char* name)
{
    while (netlib::CMessage* message = messaging.GetMessageFromQueue(name))
    {
        if (auto* typed = dynamic_cast<T*>(message))
            return typed;
        // A kind registered under another class carries nothing we read.
        message->m_processed = true;
    }
    return nullptr;
}

void handled(netlib::CMessage* message)
{
    message->m_processed = true;
}


void sendPing(int to)
{
    auto* ping = CreateGameMessage<MsgSyncPing>("MsgSyncPing");
    netlib::CMessaging* messaging = netlib::CMessaging::GetExisting();
    if (ping == nullptr || messaging == nullptr)
    {
        delete ping;
        return;
    }
    ping->SetI32(0, NetworkManager::LocalMemberId());
    if (to < 0)
        messaging->SendMsg(ping);
    else
        messaging->SendMsgTo(ping, to);
}

} // namespace

void NetworkManager::HandleLoadRace(const MsgLoadRace& message)
{
    using namespace game_messages;
    // The race load is the host's to send (online the lobby room's master,
    // not the game server that relays it).
    const int hostMember = HostMemberId();
    if (hostMember < 0 || message.GetSenderId() != hostMember)
        return;
    m_lastPeerDataTime = 0;
    AskStartGame(false);
    m_autoStartCountdown = 0;
    if (CMatchingQuenlo* online = IsOnlineProvider() ? CMatchingQuenlo::GetOnline() : nullptr)
    {
        m_isHost = online->IsHost();
        m_aiDriver = m_isHost;
        if (!m_isHost)
        {
            // The host's room, to find again for the next race.
            char host[PlayerInfo::NAME_SIZE + 1] = {};
            online->GetRoomAttributes()->GetAttributeBin(ROOM_ATTRIBUTE_BIN_3, reinterpret_cast<std::uint8_t*>(host),
                                                         PlayerInfo::NAME_SIZE);
            m_lastHostName = host;
        }
    }
    if (IsLocalProvider())
    {
        m_isHost = net_detail::IsServer();
        m_aiDriver = m_isHost;
    }
    m_aiClockAhead = 0;
    m_aiClockKnown = false;
    // The host's list of racers is the race's: a racer whose record has not
    // reached this game yet (its announcement lost or late on a poor
    // network) is taken from the load, so that every game counts the same
    // humans and numbers the AI cars and the result rows alike; its name
    // is asked for.
    for (int i = 0; i < 6; ++i)
        if (const int member = message.GetU8(LOAD_RACE_MEMBERS + i); member > 0 && FindPlayer(member) == nullptr)
            AddPlayer(member, false);
    const int humans = std::min(GetPlayerCount(), 6);
    for (int i = 0; i < humans; ++i)
    {
        const int member = message.GetU8(LOAD_RACE_MEMBERS + i);
        if (PlayerInfo* record = FindPlayer(member))
        {
            record->m_gridSlot = message.GetU8(LOAD_RACE_SLOTS + i);
            record->m_finished = false;
            if (IsLocalProvider() || IsOnlineProvider())
                record->m_aiDriver = member == hostMember;
        }
    }
    Link().LoadRaceMenu();
    m_raceStartTime = -1;
    m_ownStateTimer = 0;
    m_ownInputTimer = 0;
    std::fill(std::begin(m_aiStateTimer), std::end(m_aiStateTimer), 0);
    std::fill(std::begin(m_aiInputTimer), std::end(m_aiInputTimer), 0);
    ClearAIInfo();
    // A peer's count: no more than the six ids that follow and the places
    // the humans leave.
    const int places = std::max(0, 6 - GetPlayerCount());
    const int count = std::clamp(message.GetI32(LOAD_RACE_AI_COUNT), 0, places);
    for (int k = 0; k < count; ++k)
        AddAIPlayer(message.GetI32(LOAD_RACE_AI_CARS + 4 * k));
    // A room's race: no weekly challenge's rows or result survive into it.
    m_challengeRace = false;
    m_academyRaceEnded = false;
    InitRaceResult();
}

void NetworkManager::ProcessMessages()
{
    using namespace game_messages;
    netlib::CMessaging* messaging = netlib::CMessaging::GetExisting();
    if (messaging == nullptr)
        return;
    NetGameLink& link = Link();
    const int local = LocalMemberId();

    while (auto* m = next<MsgCarControl>(*messaging, "MsgCarControl"))
    {
        const int member = m->GetI32(CAR_CONTROL_MEMBER);
        // A racer's setup only from that racer.
        if (member == m->GetSenderId())
            for (auto& p : m_players)
            {
                if (p->m_memberId != member)
                    continue;
                p->m_loaded = true;
                if (member != local)
                {
                    for (int i = 0; i < PlayerInfo::SETTINGS_WORDS; ++i)
                        p->m_carSettings[i] = m->GetI32(CAR_CONTROL_SETTINGS + 4 * i);
                    for (int i = 0; i < PlayerInfo::TUNING_LEVELS; ++i)
                        p->m_tuning[i] = m->GetI32(CAR_CONTROL_TUNING + 4 * i);
                }
            }
        if (AllPlayersLoaded())
            SetCarsControls();
        handled(m);
    }
    while (auto* m = next<MsgCarInput>(*messaging, "MsgCarInput"))
    {
        handled(m);
        if (link.CurrentMenu() != MENU_RACE)
            return;
        // Nothing in the game sends car inputs: the car states travel on
        // packet slot 3. A message without a record is dropped.
    }
    while (auto* m = next<MsgCarState>(*messaging, "MsgCarState"))
    {
        handled(m);
        if (link.CurrentMenu() != MENU_RACE)
            return;
        const int member = m->GetI32(0);
        PlayerInfo* record = member == m->GetSenderId() ? FindPlayer(member) : nullptr;
        if (record == nullptr)
            continue;
        m_lastPeerDataTime = PeerDataStamp();
        NetCarStruct& target = *record->m_carState;
        netlib::NetStructFloat* fields[8] = {&target.m_posX, &target.m_posY, &target.m_posZ, &target.m_velX,
                                             &target.m_velY, &target.m_velZ, &target.m_yaw,  &target.m_yawRate};
        for (int i = 0; i < 8; ++i)
            fields[i]->SetValue(m->GetF32(4 + 4 * i));
        ApplyCarStruct(*record);
    }
    while (auto* m = next<MsgLoadRace>(*messaging, "MsgLoadRace"))
    {
        HandleLoadRace(*m);
        handled(m);
    }
    while (auto* m = next<MsgLobbyReady>(*messaging, "MsgLobbyReady"))
    {
        // The sender's ready check has passed; its AI pick is not used (the
        // host picks the AI cars of the race load).
        const int sender = m->GetSenderId();
        if (IsOnlineProvider() && sender > 0 && sender != local &&
            std::find(m_lobbyReadyMembers.begin(), m_lobbyReadyMembers.end(), sender) == m_lobbyReadyMembers.end() &&
            m_lobbyReadyMembers.size() < CMatching::kMemberRecords)
            m_lobbyReadyMembers.push_back(sender);
        handled(m);
    }
    while (auto* m = next<MsgGetLobbyUserInfo>(*messaging, "MsgGetLobbyUserInfo"))
    {
        if (m->GetI32(0) == local)
            SendPlayerParam();
        handled(m);
    }
    while (auto* m = next<MsgLobbyUserInfo>(*messaging, "MsgLobbyUserInfo"))
    {
        const int index = FindPlayerIndex(m->GetSenderId());
        if (index >= 0)
        {
            PlayerInfo& record = *m_players[static_cast<std::size_t>(index)];
            record.m_carId = m->GetI32(USER_INFO_CAR);
            for (int i = 0; i < 3; ++i)
                record.m_colors[i] = m->GetI32(USER_INFO_CAR + 4 + 4 * i);
            record.m_decalFrame = m->GetI32(USER_INFO_CAR + 16);
            record.m_experience = m->GetI32(USER_INFO_EXPERIENCE);
            char name[PlayerInfo::NAME_SIZE + 1] = {};
            std::memcpy(name, m->Bytes_(), PlayerInfo::NAME_SIZE);
            record.SetName(name);
            // Over a poor link the values can come after the race loaded:
            // the member's result row, made then, takes them too, or the
            // results would list its finish under no name.
            RefreshResultRow(record);
            UpdateSlot(index);
        }
        handled(m);
        CheckQuenloReadyToLoad();
    }
    for (const char* unused : {"MsgPauseGame", "MsgQuitToLobby", "MsgResumeGame"})
        while (netlib::CMessage* m = messaging->GetMessageFromQueue(unused))
            handled(m);
    while (auto* m = next<MsgSkipTrackPreview>(*messaging, "MsgSkipTrackPreview"))
    {
        link.EndTrackPreview();
        handled(m);
    }
    while (auto* m = next<MsgStartRace>(*messaging, "MsgStartRace"))
    {
        // The race's start is the host's word.
        if (m->GetSenderId() == HostMemberId())
            m_raceStartTime = m->GetI32(0);
        handled(m);
    }
    while (auto* m = next<MsgSyncPing>(*messaging, "MsgSyncPing"))
    {
        handled(m);
        if (!net_detail::IsServer())
        {
            sendPing(-1);
            continue;
        }
        const int member = m->GetI32(0);
        PlayerInfo* record = member == m->GetSenderId() ? FindPlayer(member) : nullptr;
        if (record == nullptr)
            continue;
        int& c = record->m_pingCountdown;
        if (c >= 1)
        {
            if (c - 1 < PlayerInfo::PING_ENTRIES)
                record->m_pingTable[c - 1] /= 2;
            --c;
            if (c > 0)
                sendPing(member);
        }
        else
        {
            c = 10;
            sendPing(-1);
        }
    }
    while (auto* m = next<MsgTotalTime>(*messaging, "MsgTotalTime"))
    {
        handled(m);
        const int racer = m->GetI32(4 * TOTAL_TIME_RACER);
        const int sender = m->GetSenderId();
        // A human's time only from that human; an AI car's only from the
        // device that runs the AI cars.
        const PlayerInfo* from = FindPlayer(sender);
        const bool allowed = racer >= 0 ? racer == sender : (from != nullptr && from->m_aiDriver);
        // No car drives a lap of any track in under FASTEST_LAP_MS: a time
        // below the race's laps of it is no finish.
        if (!allowed || m->GetI32(4 * TOTAL_TIME_MS) < FastestRaceTime(link.RaceLapCount()))
            continue;
        ReceiveCompleteRace(m->GetI32(4 * TOTAL_TIME_MS), racer, true);
        CheckHostForAI();
    }
    while (auto* m = next<MsgSetNitroLevel>(*messaging, "MsgSetNitroLevel"))
    {
        handled(m);
        const int level = m->GetI32(4 * SET_NITRO_LEVEL);
        const int car = m->GetI32(4 * SET_NITRO_CAR);
        const PlayerInfo* from = FindPlayer(m->GetSenderId());
        // The gauge has its levels and none: a level outside them no car
        // can be at.
        if (level < NITRO_LEVEL_NONE || level > NITRO_LEVEL_HIGHEST)
            continue;
        if (car == 0)
        {
            if (from != nullptr && from->m_carIndex >= 0 && link.CarExists(from->m_carIndex))
                link.SetNitroLevel(from->m_carIndex, level);
        }
        else if (from != nullptr && from->m_aiDriver && link.CarExists(car))
            link.SetNitroLevel(car, level);
    }
    while (auto* m = next<MsgSetLap>(*messaging, "MsgSetLap"))
    {
        handled(m);
        const int car = m->GetI32(4 * SET_LAP_CAR);
        const int lap = m->GetI32(4 * SET_LAP_LAP);
        const PlayerInfo* from = FindPlayer(m->GetSenderId());
        // A lap of the race: from one back over the start line (a car that
        // backs over it) to the one past the last, which a finish begins.
        if (lap < -1 || lap > link.RaceLapCount() + 1)
            continue;
        if (car == 0)
        {
            if (from != nullptr && from->m_carIndex >= 0 && link.CarExists(from->m_carIndex))
                link.SetCurrentLap(from->m_carIndex, lap);
        }
        else if (from != nullptr && from->m_aiDriver && link.CarExists(car) && lap < link.RaceLapCount() + 1)
            link.SetCurrentLap(car, lap);
    }
}
