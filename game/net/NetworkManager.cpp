#include "game/net/NetworkManager.h"

#include "game/base/Game.h"
#include "game/base/GameIds.h"
#include "game/base/StringManager.h"
#include "game/base/AppHost.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/OnlineSession.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/rooms/CSignIn.h"
#include "game/net/rooms/CSignInQuenlo.h"
#include "online/KavrinLeaderboard.h"
#include "online/KavrinLogin.h"
#include "netlib/CConnectionManager.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/IRoomMatching.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <strings.h>
#include <thread>

namespace
{

NetGameLink s_defaultLink;

// The current provider's Terminate, then no provider.
void terminateProvider()
{
    if (CMatching* matching = CMatching::Current())
        matching->Terminate();
}

netlib::COnline* netOnline()
{
    return netlib::GetOnline();
}

bool networkGameActive()
{
    const netlib::COnline* game = netOnline();
    return game != nullptr && game->IsOnlineGame();
}

void setOnlineGame(bool active)
{
    if (netlib::COnline* game = netOnline())
        game->SetIsOnlineGame(active);
}

} // namespace

// The link's defaults that reach the game registry ------------------------------

void NetGameLink::MenuCallback(const char*, const std::vector<NetFlashValue>&) {}

bool NetGameLink::ResultCallback(const char*, const std::vector<NetFlashValue>&)
{
    return false;
}

std::string NetGameLink::Text(int id)
{
    const StringManager* strings = StringManager::GetInstance();
    const char* text = strings != nullptr ? strings->GetString(id) : nullptr;
    return text != nullptr ? text : "";
}

int NetGameLink::CurrentMenu()
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetCurrentMenu() : -1;
}

void NetGameLink::LoadRaceMenu()
{
    if (Game::s_pInstance != nullptr)
        Game::s_pInstance->SetCurrentMenu(24, false);
}

std::string NetGameLink::GameVersion()
{
    const AppHost* app = AppHost::Current();
    std::string version = app != nullptr ? app->m_version : "";
    while (!version.empty() && version.back() == ' ')
        version.pop_back();
    return version;
}

void NetGameLink::PostRaceTime(int trackIndex, int ms)
{
    OnlineSession::Get().PostRaceTime(trackIndex, ms);
}

void NetGameLink::EndTrackPreview()
{
    if (Game::s_pInstance != nullptr)
        Game::s_pInstance->EndTrackPreview(false);
}

// The manager -------------------------------------------------------------------

NetGameLink& NetworkManager::Link()
{
    return m_link != nullptr ? *m_link : s_defaultLink;
}

int NetworkManager::HostMemberId()
{
    if (CMatchingQuenlo* online = IsOnlineProvider() ? CMatchingQuenlo::GetOnline() : nullptr)
        return online->GetHostMemberId();
    netlib::IRoomMatching* room = netlib::GetRoomMatching();
    return room != nullptr ? room->GetServerMemberId() : -1;
}

bool NetworkManager::IsMultiplayer() const
{
    return networkGameActive();
}

int NetworkManager::LocalMemberId()
{
    netlib::IRoomMatching* matching = netlib::GetRoomMatching();
    return matching != nullptr ? matching->GetMemberId() : 0;
}

void NetworkManager::MenuCallback(const char* method, const std::vector<NetFlashValue>& args)
{
    std::string note = method;
    for (const NetFlashValue& a : args)
    {
        note += ' ';
        if (a.kind == NetFlashValue::BOOL)
            note += a.boolean ? "true" : "false";
        else if (a.kind == NetFlashValue::NUMBER)
        {
            char n[32];
            std::snprintf(n, sizeof n, "%g", a.number);
            note += n;
        }
        else
            note += '"' + a.text + '"';
    }
    GameTrace::Note(("NetworkManager callback " + note).c_str());
    Link().MenuCallback(method, args);
}

void NetworkManager::UploadAcademyScore(int ms)
{
    m_academyScore = ms;
    OnlineSession::Get().UploadChallengeTime(ms);
}

void NetworkManager::ShowError(int text, const char* page)
{
    MenuCallback("showErrorMessage", {NetFlashValue::Text(Link().Text(text)), NetFlashValue::Text(page)});
}

void NetworkManager::ShowError(int text, int second)
{
    MenuCallback("showErrorMessage", {NetFlashValue::Text(Link().Text(text)), NetFlashValue::Text(Link().Text(second))});
}

int NetworkManager::GetStartDelay() const
{
    netlib::COnline* game = netOnline();
    return game != nullptr && game->IsServer() ? AllPlayersReady() : m_raceStartTime;
}

void NetworkManager::AskStartGame(bool start)
{
    noteMenuCall(std::string("AskStartGame ") + (start ? "1" : "0"));
    m_startWaitArmed = start;
    if (start)
        m_startWaitCountdown = START_TIMEOUT_MS;
}

void NetworkManager::InitConnection(int provider)
{
    noteMenuCall("InitConnection " + std::to_string(provider));
    m_connectionProvider = provider;
    ++m_connectionInits;
    const CMatching::MATCHING_PROVIDERS current = Provider();
    if (provider == 1 || provider == 2)
    {
        const bool other = provider == 1 ? (current == CMatching::MATCHING_PROVIDER_BLUETOOTH ||
                                             current == CMatching::MATCHING_PROVIDER_ONLINE)
                                         : (current == CMatching::MATCHING_PROVIDER_LOCAL ||
                                            current == CMatching::MATCHING_PROVIDER_ONLINE);
        if (networkGameActive() && other)
        {
            terminateProvider();
            CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_DEFAULT);
            setOnlineGame(false);
        }
        if (!networkGameActive())
        {
            if (netlib::COnline* game = netOnline())
                game->Initialize();
            CMatching::Destroy();
            CMatching::SetMatchingProvider(provider == 1 ? CMatching::MATCHING_PROVIDER_LOCAL
                                                         : CMatching::MATCHING_PROVIDER_BLUETOOTH);
            if (CMatching* matching = CMatching::Get())
            {
                matching->Terminate();
                matching->Initialize(provider == 1 ? 6 : 2);
            }
            setOnlineGame(true);
            m_matchingReady = false;
        }
        m_online = false;
    }
    else if (provider == 3)
    {
        if (networkGameActive() && (current == CMatching::MATCHING_PROVIDER_LOCAL ||
                                    current == CMatching::MATCHING_PROVIDER_BLUETOOTH))
            setOnlineGame(false);
        if (!networkGameActive())
        {
            if (netlib::COnline* game = netOnline())
                game->Initialize();
            CMatching::Destroy();
            CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
            if (CMatching* matching = CMatching::Get())
            {
                matching->Terminate();
                // Without the version the service's configuration is never
                // asked for, and the provider never starts.
                CMatchingQuenlo::m_GameVersion = Link().GameVersion();
                if (CMatchingQuenlo* online = CMatchingQuenlo::GetOnline())
                    online->SetPlayerParam(GetPlayerParam().c_str(), false);
                matching->Initialize(6);
            }
            setOnlineGame(true);
            m_matchingReady = false;
            // A new connection signs in anew.
            m_signedIn = false;
        }
        m_online = true;
    }
    m_state = STATE_IDLE;
    m_lastMatchingError = 0;
    m_roomListChanged = false;
    m_aiDriver = false;
    m_lostLink = false;
    m_mainCharacterXP = -1;
    // Online, a connection kept as it was keeps its sign-in; any other
    // provider has none.
    if (provider != 3)
        m_signedIn = false;
}

bool NetworkManager::SignInOnline(const char* user, const char* password, bool remember)
{
    CMatchingQuenlo* online = IsOnlineProvider() ? CMatchingQuenlo::GetOnline() : nullptr;
    CSignIn* signIn = online != nullptr ? CSignIn::Get() : nullptr;
    if (signIn == nullptr || user == nullptr || password == nullptr)
        return false;
    noteMenuCall(std::string("SignInOnline ") + user);
    online->Profile().SetRemember(remember);
    return signIn->SignIn(CSignInCredentials(user, password, ""));
}

std::string NetworkManager::LocalPlayerName()
{
    if (IsOnlineProvider())
    {
        const std::string& nick = CMatchingQuenlo::GetKavrinLogin()->GetN();
        if (!nick.empty())
            return nick;
        if (CSignIn* signIn = CSignIn::Get(); signIn != nullptr && signIn->IsSignedIn())
            return signIn->m_credentials.m_user;
    }
    return Link().GetLocalPlayer().name;
}

void NetworkManager::TerminateConnection()
{
    GameTrace::Note("NetworkManager::TerminateConnection");
    ++m_terminations;
    // The race and its results end with the connection: a race time still
    // waiting for them is decided by the rows as they stand.
    CheckBoardPost(true);
    // A finish sent in the last frames (a player who leaves the results page
    // at once) would otherwise go with the connection: the others would
    // never see that player's time.
    DeliverPendingMessages();
    ClearPlayerInfo();
    CMatching* matching = CMatching::Current();
    // An online connection starts only once the service's configuration
    // came; one whose service never answered ends all the same, or the next
    // sign-in would find it still open and wait on it for ever.
    const bool onlineNotStarted = matching != nullptr && IsOnlineProvider() && networkGameActive();
    if (matching != nullptr && (matching->IsStarted() || onlineNotStarted))
    {
        setOnlineGame(false);
        matching->Terminate();
        if (CSignIn* signIn = CSignIn::Get())
            signIn->Terminate();
        if (IsOnlineProvider())
            CMatchingQuenlo::s_eventQueueQuenloInternal.Clear();
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_DEFAULT);
    }
    m_lastPeerDataTime = 0;
    m_aiDriver = false;
    // Its sign-in ends with it: the online page asks for a new one.
    m_signedIn = false;
    // The connection is over: a quick race or a career race after leaving
    // the multiplayer page is played offline again.
    m_online = false;
}

bool NetworkManager::DeliverPendingMessages()
{
    netlib::CMessaging* messaging = netlib::CMessaging::GetExisting();
    netlib::COnline* online = netOnline();
    if (messaging == nullptr || online == nullptr || !online->IsOnlineGame() || !netlib::CPacketManager::IsInitialized())
        return messaging == nullptr || messaging->GetSendQueueSize() == 0;
    // What is left in the send queue after its step waits for an
    // acknowledgement; lost packets are sent again by the packet layer, to
    // the peers it still has.
    const auto start = static_cast<std::uint32_t>(online->GetAbsoluteTime());
    while (messaging->GetSendQueueSize() > 0 && !netlib::GetPacketLink().GetSendList().empty() &&
           static_cast<std::uint32_t>(online->GetAbsoluteTime()) - start < DELIVERY_LIMIT_MS)
    {
        online->ReceivePackets();
        online->SendPackets();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return messaging->GetSendQueueSize() == 0;
}

void NetworkManager::PauseOrDefer()
{
    if (!Link().InRace())
        return;
    if (Link().RaceLoading())
        m_lostLink = true;
    else
        Link().PauseRace(PAUSE_LINK_LOST);
}

bool NetworkManager::RoomEndedOnResults() const
{
    netlib::CConnectionManager* connections = netlib::CConnectionManager::GetInstance();
    return m_creatorLeftOnResults && (connections == nullptr || connections->GetConnectionCount(true) == 0);
}

bool NetworkManager::InRaceOrItsResults()
{
    NetGameLink& link = Link();
    const int menu = link.CurrentMenu();
    return link.InRace() || (menu >= MENU_RACE_TRACK_PREVIEW && menu <= MENU_MP_RESULT);
}

void NetworkManager::RestartBluetooth()
{
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_DEFAULT);
    terminateProvider();
    setOnlineGame(false);
    InitConnection(2);
}

static NetworkManager::PeerClock& peerClockSource()
{
    static NetworkManager::PeerClock source;
    return source;
}

void NetworkManager::SetPeerClock(PeerClock clock)
{
    peerClockSource() = std::move(clock);
}

std::uint32_t NetworkManager::PeerTime()
{
    if (const PeerClock& source = peerClockSource())
        return source();
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t NetworkManager::PeerDataStamp()
{
    const std::uint32_t now = PeerTime();
    return now == 0 ? 1 : now;
}

void NetworkManager::Update([[maybe_unused]] int frameMs)
{
    NetGameLink& link = Link();
    // The peers' clock since the last frame: what the waits for peers
    // count (nothing at the first).
    const std::uint32_t peerNow = PeerTime();
    const int peerMs =
        m_peerClockTaken ? static_cast<int>(std::min<std::uint32_t>(peerNow - m_peerClockAtUpdate, 1u << 30)) : 0;
    m_peerClockAtUpdate = peerNow;
    m_peerClockTaken = true;
    // 1. A deferred pause, once the race has loaded.
    if (m_lostLink && link.InRace() && !link.RaceLoading())
    {
        m_lostLink = false;
        link.PauseRace(PAUSE_LINK_LOST);
    }
    // 2. Members who left while the race loaded.
    if (!m_pendingRemovals.empty() && link.InRace() && !link.RaceLoading())
    {
        const std::vector<int> removals = std::move(m_pendingRemovals);
        m_pendingRemovals.clear();
        for (int member : removals)
            RemovePlayer(member);
    }
    // Racers who left after their finish, once the race and its results
    // are over: the room's page lists them no more, and no race loads them.
    if (!m_departedRacers.empty() && !InRaceOrItsResults())
    {
        const std::vector<int> departed = std::move(m_departedRacers);
        m_departedRacers.clear();
        for (int member : departed)
            RemovePlayer(member);
    }
    // A room that ended on the race's results, once they are left by their
    // way back to the room: the rooms, and why.
    if (m_creatorLeftOnResults && !InRaceOrItsResults())
    {
        const bool ended = RoomEndedOnResults();
        m_creatorLeftOnResults = false;
        if (ended)
        {
            ShowError(STR_HOST_LEFT, "Multi_menu");
            LeaveRoom();
        }
    }
    // 4. The host's start must load the race in time.
    if (m_startWaitArmed)
    {
        m_startWaitCountdown -= peerMs;
        if (m_startWaitCountdown <= 0)
        {
            LeaveRoom();
            ShowError(STR_CONNECTION_LOST, "menu_10");
            m_startWaitArmed = false;
            TerminateConnection();
        }
    }
    // 5. A guest that saw the host's start request waits for the race.
    if (!m_aiDriver)
    {
        WatchHostStart();
        if (m_autoStartCountdown > 0)
        {
            m_autoStartCountdown -= peerMs;
            if (m_autoStartCountdown < 0)
            {
                if (CMatching* matching = Matching(); matching != nullptr && matching->IsInRoom())
                    LeaveRoom();
                CMatchingQuenlo::s_IsGameStarting = false;
                ShowError(STR_JOIN_FAILED, "Multi_menu");
                m_autoStartCountdown = 0;
            }
        }
    }
    // 6.
    ProcessEvents();
    ProcessMessages();
    LoadOnlineRaceWhenReady();
    // 7.
    if (link.CurrentMenu() == MENU_RACE)
        RemoveCompletedCars();
    // 8.
    StateStep(peerMs);
    CheckBoardPost(false, peerMs);
    // 9. Peers silent for too long in a race. A peer's game sends a packet
    // every few frames on every page, whatever its slots carry: any of them
    // tells that the peers are there while this game shows a page without
    // car states (a crash, a jump), or while the peer's own race is over
    // (its end pages and results send no car), however long those pages
    // last in real time on a slow machine.
    if (const netlib::CPacketManager* packets = netlib::CPacketManager::GetInstance())
    {
        const std::uint64_t parsed = packets->GetCounters().parsed;
        if (parsed != m_peerPacketsSeen && m_lastPeerDataTime > 0)
            m_lastPeerDataTime = PeerDataStamp();
        m_peerPacketsSeen = parsed;
    }
    // A signed difference: a stamp moved off 0 lies 1 ms ahead of the clock.
    if (m_lastPeerDataTime > 0 &&
        static_cast<std::int32_t>(PeerTime() - m_lastPeerDataTime) > static_cast<std::int32_t>(SILENCE_TIMEOUT_MS) &&
        link.InRace() &&
        !link.RaceLoading())
    {
        link.PauseRace(PAUSE_LINK_LOST);
        TerminateConnection();
    }
}

void NetworkManager::WatchHostStart()
{
    if (!m_watchHostParameter || !IsOnlineProvider())
        return;
    const std::vector<tMemberInfo> members = CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members();
    if (members.empty())
        return;
    int values[8] = {};
    if (std::sscanf(members.front().parameter.c_str(), "%d %d %d %d %d %d %d %d", &values[0], &values[1],
                    &values[2], &values[3], &values[4], &values[5], &values[6], &values[7]) == 8 &&
        values[7] != 0)
    {
        m_autoStartCountdown = START_TIMEOUT_MS;
        m_watchHostParameter = false;
    }
}

void NetworkManager::TakeOverOnlineRoom()
{
    // The lobby's leave push named this player the room's new master (its
    // creator left: "Leave", its game closed, its connection lost, or it
    // signed in elsewhere): the lobby client became master and the player
    // manager heard that the host changed.
    const bool hostChanged =
        netlib::CNetPlayerManager::IsInitialized() &&
        netlib::CNetPlayerManager::GetInstance()->GetEventQueue().HasEventOccured(
            netlib::CNetPlayerManager::EVENT_HOST_CHANGED, true);
    CMatchingQuenlo* online = CMatchingQuenlo::GetOnline();
    const bool inLobbyRoom = online != nullptr && !CMatchingQuenlo::s_IsGameStarting &&
                             CMatchingQuenlo::GetKavrinMPLobbyObserver()->m_inRoom;
    if (hostChanged && inLobbyRoom && !m_isHost && online->IsHost())
    {
        // It hosts the room as its creator did: its "Start" launches it,
        // it waits for nobody's start, and once its room's page shows its
        // places it drives the AI cars and writes its name as the room's
        // host (UpdateSlot).
        m_isHost = true;
        m_watchHostParameter = false;
        m_autoStartCountdown = 0;
        m_takenOverPageDue = true;
        GameTrace::Note("NetworkManager took the online room over");
    }
    // The room's page anew ("gotoLobby" asks "isHost": "Start" shows), once
    // the multiplayer page is on the screen (not, say, the car's page).
    if (m_takenOverPageDue && (!m_isHost || !inLobbyRoom))
        m_takenOverPageDue = false;
    else if (m_takenOverPageDue && Link().CurrentMenu() == MENU_MULTIPLAYER)
    {
        m_takenOverPageDue = false;
        ShowRoomPage();
    }
}

void NetworkManager::StateStep(int peerMs)
{
    switch (m_state)
    {
    case STATE_SIGN_IN:
    case STATE_ROOM_CREATED:
        m_state = STATE_IDLE;
        break;
    case STATE_JOINING:
        m_connectTimer += peerMs;
        if (m_connectTimer > JOIN_TIMEOUT_MS)
        {
            ShowError(STR_CONNECTION_LOST, "menu_10");
            if (IsBluetoothProvider())
                RestartBluetooth();
            else
                TerminateConnection();
            m_state = STATE_IDLE;
        }
        break;
    case STATE_SEARCHING:
        SearchStep();
        break;
    case STATE_IN_ROOM:
        // Online, the room's join (or a member's) can come after the ready
        // check began and put the state back: the check goes on in the
        // game phase until it passes.
        if (CMatchingQuenlo::s_IsGameStarting)
            CheckQuenloReadyToLoad();
        break;
    case STATE_ONLINE_READY_CHECK:
        CheckQuenloReadyToLoad();
        break;
    case STATE_FATAL:
        TerminateConnection();
        MenuCallback("showErrorMessage", {NetFlashValue::Text("Error"), NetFlashValue::Text("menu_10")});
        m_state = STATE_IDLE;
        break;
    default:
        break;
    }
}

void NetworkManager::SearchStep()
{
    CMatching* matching = Matching();
    if (!m_roomListChanged && !IsOnlineProvider())
    {
        if (matching == nullptr)
            return;
        const std::vector<tRoomInfo> rooms = matching->GetRoomList();
        bool changed = rooms.size() != m_rooms.size();
        for (std::size_t i = 0; !changed && i < rooms.size(); ++i)
            changed = rooms[i].roomId != m_rooms[i].roomId || rooms[i].memberCount != m_rooms[i].memberCount;
        if (changed)
            m_roomListChanged = true;
    }
    if (!m_roomListChanged)
        return;
    m_roomSelectionShown = true;
    m_roomListChanged = false;
    MenuCallback("multi_initRoomSelection", {NetFlashValue::Bool(!IsOnlineProvider())});
    if (m_playNowPending)
    {
        if (!m_rooms.empty())
            JoinRoom(-1);
        else
            MenuCallback("play_now_success", {NetFlashValue::Bool(false)});
        m_playNowPending = false;
    }
    else if (m_joinByNamePending)
    {
        if (m_rooms.empty())
        {
            ShowError(STR_JOIN_FAILED, "Multi_menu");
            m_joinByNamePending = false;
        }
        else if (m_rooms.size() == 1 && strcasecmp(m_rooms[0].name.c_str(), m_soughtRoomName.c_str()) == 0)
        {
            JoinRoom(0);
            m_playNowPending = false;
            m_joinByNamePending = false;
        }
    }
}

void NetworkManager::ProcessEvents()
{
    NetGameLink& link = Link();
    netlib::COnline* game = netOnline();
    bool noLinkLeft = false;
    bool roomEnded = false;
    if (game != nullptr)
    {
        netlib::CEventQueueBase& events = game->GetEventQueue();
        // 1.
        if (events.HasEventOccured(netlib::COnline::EVENT_SIGNED_IN, true))
            m_state = STATE_SIGN_IN;
        // 2.
        // A web request of the online sign-in that reached no service
        // queues its disconnect without data: before the sign-in completed
        // no link was lost, and the sign-in's own failure (step 17) says
        // that the service cannot be reached.
        std::int32_t flag = 0;
        const bool serviceUnreached =
            IsOnlineProvider() && !m_signedIn &&
            events.GetEventData(netlib::COnline::EVENT_DISCONNECTED_FLAG, &flag, sizeof flag) == 0 &&
            !events.HasEventOccured(netlib::COnline::EVENT_DISCONNECTED, false);
        const bool disconnect = events.HasEventOccured(netlib::COnline::EVENT_DISCONNECTED, true) ||
                                events.HasEventOccured(netlib::COnline::EVENT_DISCONNECTED_FLAG, true);
        if (!disconnect && events.HasEventOccured(netlib::COnline::EVENT_NO_CONNECTION_LEFT, true))
        {
            PauseOrDefer();
            noLinkLeft = true;
        }
        else if (disconnect)
        {
            if (link.InRace())
            {
                PauseOrDefer();
                if (IsBluetoothProvider())
                    RestartBluetooth();
            }
            else if (IsLocalProvider())
            {
                // A guest's link to the room's creator ended (its game
                // closed or crashed): the room is gone as when the creator
                // leaves it, below. The local network itself is still
                // there, so the player stays on the rooms and not the
                // sign-in.
                roomEnded = true;
            }
            else if (!serviceUnreached || CSignIn::Get() == nullptr)
            {
                ShowError(serviceUnreached ? STR_SERVICE_UNREACHABLE : STR_CONNECTION_LOST, "menu_10");
                TerminateConnection();
                return;
            }
        }
    }
    // 3. Players of the network game.
    if (netlib::CNetPlayerManager::IsInitialized())
    {
        netlib::CNetPlayerManager* players = netlib::CNetPlayerManager::GetInstance();
        netlib::CEventQueueBase& events = players->GetEventQueue();
        std::int32_t playerId = 0;
        while (events.GetEventData(0x300000, &playerId, sizeof playerId) == static_cast<std::int32_t>(sizeof playerId))
        {
            events.ConsumeEvent(0x300000);
            if (netlib::CNetPlayerInfo* player = players->GetPlayer(playerId))
                AddPlayer(player->GetMemberId(), false);
            if (m_state == STATE_JOINING)
            {
                ShowRoomPage();
                m_state = STATE_IN_ROOM;
            }
        }
    }
    netlib::CEventQueueBase& matchingEvents = CMatching::m_eventQueue;
    CMatching* matching = Matching();
    // 4.
    if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_INITIALIZED, true))
    {
        m_matchingReady = true;
        if (m_state == STATE_SEARCHING)
            StartRoomSearch();
    }
    // 5.
    if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_ROOM_LIST_CHANGED, true))
    {
        UpdateRoomList();
        m_roomListChanged = true;
    }
    // 6.
    if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_NO_ROOM_FOUND, true))
    {
        m_rooms.clear();
        m_roomListChanged = true;
    }
    // 7.
    if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_LOCAL_PLAYER_JOINED, true))
    {
        if (m_state == STATE_JOINING || (game != nullptr && game->IsServer()))
        {
            ShowRoomPage();
        }
        m_state = STATE_IN_ROOM;
    }
    // 8.
    std::int32_t member = 0;
    while (matchingEvents.GetEventData(CMatching::MATCHING_EVENT_MEMBER_JOINED, &member, sizeof member) ==
           static_cast<std::int32_t>(sizeof member))
    {
        matchingEvents.ConsumeEvent(CMatching::MATCHING_EVENT_MEMBER_JOINED);
        if (IsOnlineProvider() && member > 1 && netlib::CNetPlayerManager::IsInitialized())
            netlib::CNetPlayerManager::GetInstance()->AddPlayer(member, 0);
        if (IsBluetoothProvider())
            AddPlayer(member, false);
        if (m_state == STATE_JOINING)
        {
            ShowRoomPage();
            m_state = STATE_IN_ROOM;
        }
    }
    // 9.
    if (IsBluetoothProvider() && matching != nullptr && !matching->IsServer() &&
        matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_ROOM_LEFT, true))
    {
        RestartBluetooth();
        m_state = STATE_SEARCHING;
    }
    // 10. A member that took the room over hosts it: on the local network
    // the member that became its server, online the one the lobby named
    // master.
    if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_SERVER_CHANGED, true) && matching != nullptr &&
        !IsOnlineProvider())
        m_isHost = matching->IsServer();
    if (IsOnlineProvider())
        TakeOverOnlineRoom();
    // 11. The room's creator (member 1) left a local-network room: the
    // player is told, on the rooms' page.
    bool creatorLeft = false;
    while (matchingEvents.GetEventData(CMatching::MATCHING_EVENT_MEMBER_LEFT, &member, sizeof member) ==
           static_cast<std::int32_t>(sizeof member))
    {
        if (member == 1 && IsLocalProvider())
        {
            ShowError(STR_HOST_LEFT, "Multi_menu");
            creatorLeft = true;
        }
        matchingEvents.ConsumeEvent(CMatching::MATCHING_EVENT_MEMBER_LEFT);
        RemovePlayer(member);
    }
    // A guest of a local-network room whose every link has ended is out of
    // it too: the creator left, and the member that took the room over left
    // again before its member table could tell this game.
    const bool roomGone = (noLinkLeft || roomEnded) && IsLocalProvider() && !game->IsServer();
    // Out of a race the player goes with that page, and a game still in the
    // room leaves it too: the member that took the room over would
    // otherwise host it unseen, found and joined by others, with nobody on
    // its page to start it. In a race (from its loading to its results) the
    // member that took it over keeps it, so that the race goes on; back on
    // the room's page that member hosts it.
    if ((creatorLeft || roomGone) && m_state == STATE_IN_ROOM && !InRaceOrItsResults())
    {
        if (!creatorLeft)
            ShowError(STR_HOST_LEFT, "Multi_menu");
        LeaveRoom();
    }
    // On the race's results (out of the race state) the page keeps its
    // rows; should the creator's going leave this game alone, its way back
    // leads to the rooms, where the player is told (`RoomEndedOnResults`,
    // `Update`): a guest left alone takes over a room of one.
    else if (IsLocalProvider() && !link.InRace() && InRaceOrItsResults() &&
             (creatorLeft || roomEnded || (noLinkLeft && !game->IsServer())))
        m_creatorLeftOnResults = true;
    // 12.
    if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_ROOM_LOST, true))
        m_state = STATE_FATAL;
    // 13.
    if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_JOIN_FAILED, true))
    {
        ShowError(STR_JOIN_FAILED, "Multi_menu");
        StartRoomSearch();
    }
    // 14.
    if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_ROOM_FULL, true))
        ShowError(STR_ROOM_FULL, "Multi_menu");
    // 15.
    std::int32_t code = 0;
    if (matchingEvents.GetEventData(CMatching::MATCHING_EVENT_ERROR, &code, sizeof code) >= 0)
    {
        matchingEvents.ConsumeEvent(CMatching::MATCHING_EVENT_ERROR);
        m_lastMatchingError = code;
        m_state = STATE_FATAL;
    }
    if (IsOnlineProvider())
        ProcessOnlineEvents();
}

void NetworkManager::ProcessOnlineEvents()
{
    NetGameLink& link = Link();
    CMatchingQuenlo* online = CMatchingQuenlo::GetOnline();
    CSignIn* signIn = CSignIn::Get();
    if (online == nullptr || signIn == nullptr)
        return;
    netlib::CEventQueueBase& matchingEvents = CMatching::m_eventQueue;
    // 16. The configuration still on its way: the provider polls once more.
    if (!CMatchingQuenlo::GetKavrinLoginObserver()->m_configLoaded)
        online->Update();
    // 17. Sign-in failures, else the room's and the web requests' outcomes.
    netlib::CEventQueueBase& signInEvents = signIn->GetEventQueue();
    struct
    {
        int event;
        int text;
        bool terminate;
    } const failures[] = {{SIGNIN_EVENT_NO_SUCH_USER, 0x600fc, false},
                          {SIGNIN_EVENT_LOGIN_FAILED, 0x600ff, false},
                          {SIGNIN_EVENT_NETWORK_ERROR, m_signedIn ? STR_CONNECTION_LOST : STR_SERVICE_UNREACHABLE,
                           true},
                          {SIGNIN_EVENT_TIMEOUT, 0x60100, true}};
    bool failed = false;
    for (const auto& f : failures)
    {
        if (!failed && signInEvents.HasEventOccured(f.event, true))
        {
            ShowError(f.text, "menu_10");
            if (f.terminate)
            {
                TerminateConnection();
                return;
            }
            failed = true;
        }
    }
    if (failed)
    {
    }
    else if (signInEvents.HasEventOccured(SIGNIN_EVENT_LOGGED_IN_ELSEWHERE, true))
    {
        if (link.InRace())
            link.PauseRace(PAUSE_LOGGED_ELSEWHERE);
        else
        {
            ShowError(STR_LOGGED_ELSEWHERE, "menu_10");
            TerminateConnection();
            return;
        }
    }
    else if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_REMOVED, true))
    {
        ShowError(STR_REMOVED, "menu_10");
        online->LeaveRoom();
    }
    else if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_LOST_PASSWORD_SENT, true))
        ShowError(0x40070, 0x40029);
    else if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_LOST_PASSWORD_FAILED, true))
    {
        // The service's own sentence (why it cannot send the password)
        // tells the player more than the game's general one.
        const std::string& answer = online->GetLostPasswordAnswer();
        if (answer.empty())
            ShowError(0x40071, 0x40029);
        else
            MenuCallback("showErrorMessage", {NetFlashValue::Text(answer), NetFlashValue::Text(link.Text(0x40029))});
    }
    else if (matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_MESSAGE_SENT, true))
        ShowError(0x6010c, "menu_10");
    else
        matchingEvents.HasEventOccured(CMatching::MATCHING_EVENT_MESSAGE_FAILED, true);
    // 18. The lobby's connection broke.
    if (CMatchingQuenlo::s_eventQueueQuenloInternal.HasEventOccured(CMatchingQuenlo::QUENLO_CONNECTION_LOST, true))
    {
        if (link.InRace())
            PauseOrDefer();
        else
        {
            // No lobby serves the rooms any more: the menu returns to the
            // sign-in, the one way back online, and says why.
            ShowError(STR_CONNECTION_LOST, "menu_10");
            TerminateConnection();
        }
        return;
    }
    // The lobby refused the room's launch (no game server for it, too many
    // races), or gave it up after the game server's address (its game
    // server ended before the race): every member's room page says so in
    // the player's language, the creator's wait for the race ends, and the
    // room stays as it was, to be started again.
    std::int32_t refusal = 0;
    if (CMatchingQuenlo::s_eventQueueQuenloInternal.GetEventData(CMatchingQuenlo::QUENLO_LAUNCH_REFUSED, &refusal,
                                                                 sizeof refusal) ==
        static_cast<std::int32_t>(sizeof refusal))
    {
        CMatchingQuenlo::s_eventQueueQuenloInternal.ConsumeEvent(CMatchingQuenlo::QUENLO_LAUNCH_REFUSED);
        m_startWaitArmed = false;
        m_startRequested = false;
        if (!link.InRace())
            ReturnToRoomPage();
        const int text = refusal == LOBBY_TOO_MANY_RACES                              ? STR_TOO_MANY_RACES
                         : refusal == CMatchingQuenlo::LAUNCH_GAME_SERVER_STOPPED ? STR_GAME_SERVER_STOPPED
                                                                                  : STR_LAUNCH_FAILED;
        MenuCallback("lobby_notice", {NetFlashValue::Text(link.Text(text))});
    }
    // 19, 20.
    if (signInEvents.HasEventOccured(SIGNIN_EVENT_SIGNED_IN, true))
        OnSignedIn();
    else
        online->Update();
    // 21. The game's start, seen by the lobby; the race loads once every
    // member's data is known.
    CMatchingQuenlo::s_eventQueueQuenloInternal.HasEventOccured(CMatchingQuenlo::QUENLO_START_GAME, true);
}

void NetworkManager::ShowRoomPage()
{
    MenuCallback("gotoLobby");
    for (int s = 0; s < LOBBY_SLOTS; ++s)
        UpdateSlot(s);
}

void NetworkManager::ReturnToRoomPage()
{
    // A game phase already begun ends: the game server is gone, and what
    // its members sent through it (their records, their readiness) with it.
    // The room's creator can start it again and the others wait for that.
    if (CMatchingQuenlo::s_IsGameStarting)
    {
        if (CMatchingQuenlo* online = CMatchingQuenlo::GetOnline())
            online->LeaveGamePhase();
        ClearPlayerInfo();
        m_state = STATE_IN_ROOM;
        m_lastPeerDataTime = 0;
        m_lostLink = false;
    }
    m_autoStartCountdown = 0;
    m_watchHostParameter = !m_isHost;
    ShowRoomPage();
}

void NetworkManager::OnSignedIn()
{
    CMatchingQuenlo* online = CMatchingQuenlo::GetOnline();
    if (AppHost::m_autoStartGame)
    {
        if (AppHost::m_autoStartGameIsHost)
        {
            CreateRoom(1, false, false);
            if (online != nullptr)
                online->SendQNFriendsGameInvite(AppHost::m_autoStartRoomName);
            MenuCallback("nextRaceLobby");
        }
        else
        {
            MenuCallback("nextRaceNotFound");
            m_joinByNamePending = true;
            m_playerReady = false;
            m_startRequested = false;
            UpdatePlayerParam();
            SearchRoom(AppHost::m_autoStartRoomName);
        }
        AppHost::m_autoStartGame = false;
        AppHost::m_autoStartGameStarted = false;
    }
    else
    {
        MenuCallback("loggin_success", {NetFlashValue::Text(LocalPlayerName()), NetFlashValue::Text("")});
    }
    m_signedIn = true;
    m_currentLeaderboard = 2;
    // The leaderboards and the weekly challenge go on the chain's web
    // session: the service's id, name and token, never the password.
    if (const KavrinLogin* login = CMatchingQuenlo::GetKavrinLogin())
        OnlineSession::Get().Adopt(login->GetUID() ? login->GetUID() : "",
                                   login->GetUn().empty() ? LocalPlayerName() : login->GetUn(),
                                   login->GetSessionToken());
    // The player's place on the overall board.
    if (KavrinLeaderboard* board = online != nullptr ? online->GetLeaderboard() : nullptr)
    {
        board->m_scoreDataCount = 2;
        board->sendRankGetAroundPlayer(0, 0, 1);
    }
}
