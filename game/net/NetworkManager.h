// The game's side of a multiplayer game: starts and ends the connection
// through the room-matching facade, follows its events and the game
// messages once per frame, keeps the room list, the human and AI player
// records and the race results, drives the lobby's six slots and the other
// multiplayer screens through movie callbacks, and replicates car states
// during a race (packet slot 3).
#pragma once

#include "game/base/GameTrace.h"
#include "game/net/NetCarStruct.h"
#include "game/net/NetGameLink.h"
#include "game/net/rooms/CMatching.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RaceCar;

namespace netlib
{
class NetBitStream;
}

// One player of a network race, a human of the room or an AI car of the
// race. Everything in it may come from a peer: whoever indexes a table with
// its car id or grid slot checks them first.
struct PlayerInfo
{
    static constexpr int NAME_SIZE = 16;
    static constexpr int TUNING_LEVELS = 10;
    static constexpr int SETTINGS_WORDS = 9;
    static constexpr int PING_ENTRIES = 11;

    // The room member id; an AI record's AI index 0, 1, ...
    std::int32_t m_memberId = 0;
    // Display name, zero-terminated within its 16 bytes.
    char m_name[NAME_SIZE] = {};
    std::int32_t m_carId = -1;
    // The three 0xRRGGBB colours of the car's colour scheme.
    std::int32_t m_colors[3] = {};
    std::int32_t m_decalFrame = -1;
    // Start place in the race (0 to 5).
    std::int32_t m_gridSlot = -1;
    // The index of the player's car in the race (the track scene writes it).
    std::int32_t m_carIndex = -1;
    bool m_readyToLoad = false;
    bool m_loaded = false;
    // This player's device runs the AI cars.
    bool m_aiDriver = false;
    bool m_finished = false;
    std::int32_t m_carSettings[SETTINGS_WORDS] = {};
    std::int32_t m_pingTable[PING_ENTRIES] = {};
    std::int32_t m_pingCountdown = -1;
    std::int32_t m_tuning[TUNING_LEVELS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t m_experience = -1;
    // The replicated car state of this player's car (enabled from creation).
    std::unique_ptr<NetCarStruct> m_carState = std::make_unique<NetCarStruct>();

    // The name as text (never past its 16 bytes).
    std::string GetName() const;
    void SetName(const std::string& name);
};

class NetworkManager
{
public:
    // States of the manager.
    enum
    {
        STATE_NONE = 0,
        STATE_SIGN_IN = 3,
        STATE_ROOM_CREATED = 4,
        STATE_JOINING = 5,
        STATE_SEARCHING = 6,
        STATE_IN_ROOM = 7,
        STATE_IDLE = 12,
        STATE_ONLINE_READY_CHECK = 14,
        STATE_FATAL = -1000,
    };
    // The time-outs that wait for peers (the join's, the start's, the
    // silence in a race) count the peers' clock (PeerTime), not the game
    // time of the frames.
    static constexpr int JOIN_TIMEOUT_MS = 30000;
    static constexpr int START_TIMEOUT_MS = 30000;
    static constexpr std::uint32_t SILENCE_TIMEOUT_MS = 40000;
    // Online, how often a member's values are asked for again while they
    // have not come.
    static constexpr std::uint32_t USER_INFO_ASK_MS = 1000;
    // How long ending the connection waits for the peers to acknowledge the
    // messages that must arrive (real time).
    static constexpr std::uint32_t DELIVERY_LIMIT_MS = 2500;
    static constexpr int MAX_AI = 6;
    static constexpr int LOBBY_SLOTS = 6;
    static constexpr int CAR_SLOT = 3;
    static constexpr int SYNC_SLOT = 4;
    static constexpr int TRACKS = 12;
    // The race menu and the last page of the race.
    static constexpr int MENU_RACE = 28;
    static constexpr int MENU_RACE_LAST = 32;
    // The pause reasons the manager gives the race.
    static constexpr int PAUSE_LINK_LOST = 12;
    static constexpr int PAUSE_LOGGED_ELSEWHERE = 9;

    // Text ids the manager shows.
    static constexpr int STR_CONNECTION_LOST = 0x60107;
    // A web request of the sign-in reached no service (no link was lost).
    static constexpr int STR_SERVICE_UNREACHABLE = 0x60101;
    static constexpr int STR_JOIN_FAILED = 0x40072;
    // A room's launch the lobby refused: no game server, or too many races.
    static constexpr int STR_LAUNCH_FAILED = 0x40054;
    static constexpr int STR_TOO_MANY_RACES = 0x40055;
    // A launched room's game server that started and stopped before the race.
    static constexpr int STR_GAME_SERVER_STOPPED = 0x40056;
    // The lobby's code of a launch refused for too many races at once.
    static constexpr int LOBBY_TOO_MANY_RACES = 13;
    static constexpr int STR_ROOM_FULL = 0x40041;
    static constexpr int STR_HOST_LEFT = 0x4006c;
    static constexpr int STR_REMOVED = 0x40043;
    static constexpr int STR_LOGGED_ELSEWHERE = 0x4004b;

    static NetworkManager* GetInstance()
    {
        static NetworkManager manager;
        return &manager;
    }

    NetworkManager() = default;
    NetworkManager(NetworkManager&&) = default;
    NetworkManager& operator=(NetworkManager&&) = default;

    // The game above the manager; null goes back to the defaults (no movie,
    // no race). Not owned.
    void SetGameLink(NetGameLink* link) { m_link = link; }
    NetGameLink& Link();

    // Connection --------------------------------------------------------------
    // Starts provider 1 (local network), 2 (Bluetooth) or 3 (online).
    void InitConnection(int provider);
    // Online: starts the sign-in chain (web login, lobby address, lobby
    // login) with the player's name and password; remember keeps the
    // service's key in "profile.sav" for the next start. False without the
    // online provider. The outcome comes as "loggin_success" or an error.
    bool SignInOnline(const char* user, const char* password, bool remember);
    void TerminateConnection();
    // Sends and receives until every message that must arrive has been
    // acknowledged, the peers are gone, or DELIVERY_LIMIT_MS of real time
    // passed. True when nothing is left to deliver.
    bool DeliverPendingMessages();
    // Once per frame while a network game is active. The time-outs that
    // wait for peers count the peers' clock since the last call, not
    // frameMs.
    void Update(int frameMs);
    // The clock of the time-outs that wait for peers: milliseconds of the
    // monotonic wall clock (wrapping at 2^32). A peer, the service and the
    // game server live by real time whatever pace this game's frames keep
    // (a long frame, a game clock that a test steps faster than real time),
    // so a wait for them is measured in real time, like the network
    // library's own link time-outs. A test may install a source of its own;
    // an empty one goes back to the wall clock.
    using PeerClock = std::function<std::uint32_t()>;
    static void SetPeerClock(PeerClock clock);
    // The peers' clock as a stamp of peer data: 0 stands for "nothing
    // heard" (the race resets it so), so a reading of 0, once in every
    // wrap of the 32-bit clock, is taken as 1 ms later (the silence is
    // then a signed difference).
    static std::uint32_t PeerDataStamp();
    static std::uint32_t PeerTime();
    void ProcessEvents();
    void ProcessMessages();
    void AskStartGame(bool start);
    void PauseGame() {}
    void ResumeGame() {}
    int AllPlayersReady() const { return -1; }
    int GetStartDelay() const;

    // A network game runs (the network game's online flag).
    bool IsMultiplayer() const;
    static CMatching::MATCHING_PROVIDERS Provider() { return CMatching::s_matchingProvider; }
    static bool IsOnlineProvider() { return Provider() == CMatching::MATCHING_PROVIDER_ONLINE; }
    static bool IsBluetoothProvider() { return Provider() == CMatching::MATCHING_PROVIDER_BLUETOOTH; }
    static bool IsLocalProvider() { return Provider() == CMatching::MATCHING_PROVIDER_LOCAL; }
    // A room's track attribute (the menus' track index 0 to 11) and the
    // game's track id, both ways; -1 for a value outside the table.
    static int TrackIdOfIndex(int index);
    static int TrackIndexOfId(int trackId);
    // The signed-in player's name online, else the profile's player name.
    std::string LocalPlayerName();
    // The current provider when one is made (never makes one).
    static CMatching* Matching() { return CMatching::Current(); }
    // This device's member id (0 without a room).
    static int LocalMemberId();
    // The member that hosts the race: it sends the race load and the
    // race-wide messages and drives the AI cars. On the local network the
    // room's server; online the lobby room's master, by the id the game
    // server gave it (-1 while unknown) — the game server itself only relays.
    static int HostMemberId();

    // Rooms and players ----------------------------------------------------------
    // The human record of a member, or null.
    PlayerInfo* FindPlayer(int memberId) const;
    // The index of a member's human record, -1 when it has none.
    int FindPlayerIndex(int memberId) const;
    int GetPlayerCount() const { return static_cast<int>(m_players.size()); }
    // Record `index`: the humans first, then the AI cars; null past both.
    PlayerInfo* GetPlayerInfo(int index) const;
    int GetAIPlayerCount() const { return static_cast<int>(m_aiPlayers.size()); }
    // Every human record is loaded (true without any).
    bool AllPlayersLoaded() const;
    // Another human player is still in the room: a record beside this
    // game's own, other than a racer who left after its finish.
    bool OtherPlayersRemain() const;
    // A bare human record of a member (none twice for one member, none for
    // an id below 1); the record or null.
    PlayerInfo* AddPlayer(int memberId);
    // A human joins the room: the record, then either a question for the
    // remote member's values or the local player's own.
    bool AddPlayer(int memberId, bool local);
    bool RemovePlayer(int memberId);
    // The game is in a race (from its loading on) or on the race's end
    // pages, not on the room's pages.
    bool InRaceOrItsResults();
    // The room's creator went while this game showed the race's results,
    // and no other member is left linked: the room ended for this game.
    bool RoomEndedOnResults() const;
    // A new AI record for a car id, gridded after the humans.
    PlayerInfo* AddAIPlayer(int carId);
    void ClearPlayerInfo();
    void ClearAIInfo()
    {
        ++m_aiInfoCleared;
        m_aiPlayers.clear();
    }
    void GetParams(int& carId, std::uint32_t (&colors)[3], int& decal);
    // The local player's parameter text ("%d" eight times).
    std::string GetPlayerParam();
    void SendPlayerParam();
    // The menus' request (noted), and the manager's own refresh.
    void UpdatePlayerParam();
    void RefreshPlayerParam();
    void ToggleReady();
    void UpdateRoomList();
    void RemovePrivateAndFullRooms();
    // The menus' request (noted), and the manager's own search.
    void SearchRooms();
    void StartRoomSearch();
    void SearchRoom(const char* roomName);
    void SearchRoomLastHost() { SearchRoom(m_lastHostName.c_str()); }
    void CreateRoom(int trackIndex, bool privateRoom, bool ai);
    void JoinRoom(int roomIndex);
    void LeaveRoom();
    void UpdateSlot(int slot);
    // The room's page, its six places filled from the records.
    void ShowRoomPage();
    void InitAICars(int& count, std::int32_t (&cars)[MAX_AI]);
    void LoadRace();
    void CheckQuenloReadyToLoad();
    // Online: asks every member for the values of `memberId`'s player.
    void AskUserInfo(int memberId);
    // Online, on the host: loads the race (`LoadRace`) once the ready check
    // has passed here and every other member's `MsgLobbyReady` has come.
    void LoadOnlineRaceWhenReady();
    void CheckHostForAI();
    void RemoveCompletedCars();

    // Car-state replication ---------------------------------------------------
    static void RegisterDataStream();
    static void UnregisterDataStream();
    void UpdateNetworkPlayerCar(int frameMs, RaceCar* player);
    void SetCarsControls();
    static bool sWritePacketData(std::int32_t destination, std::uint32_t sequence, netlib::NetBitStream& stream);
    static void sReadPacketData(std::int32_t sender, std::uint32_t sequence, netlib::NetBitStream& stream);
    static void sProcessAcknowledgedPacket(std::int32_t, std::uint32_t) {}
    static void sProcessLostPacket(std::int32_t, std::uint32_t) {}
    bool WritePacketData(std::int32_t destination, std::uint32_t sequence, netlib::NetBitStream& stream);
    void ReadPacketData(std::int32_t sender, std::uint32_t sequence, netlib::NetBitStream& stream);

    // Results ------------------------------------------------------------------
    static constexpr int RESULT_ROWS = 6;
    // The AI racers' result name: a text with one number (string id).
    static constexpr int STR_AI_RACER_NAME = 0x4004e;

    // One row of the race results: finished racers first, by time.
    struct RaceResultRow
    {
        char m_name[PlayerInfo::NAME_SIZE] = {};
        // ms; -1 not finished, 0 left the race.
        std::int32_t m_time = -1;
        // A human's member id, an AI car's negative car index, -1 empty.
        std::int32_t m_racerId = -1;
        std::int32_t m_experience = 0;
    };
    // Prepares the result rows of a new race: the humans, then the AI cars.
    void InitRaceResult();
    // A member's name and experience that came after its result row was
    // made go into the row.
    void RefreshResultRow(const PlayerInfo& record);
    // A weekly-challenge race starts: the player races alone, and its result
    // rows hold the player's row only (the signed-in name, this device's
    // member id), whatever race came before.
    void InitAcademyRace();
    // The weekly-challenge race ended in the player's time (ms): the
    // player's row takes it, and the result screen shows a challenge's
    // result.
    void EndAcademyRace(int ms);
    // Records a racer's finishing time (a human's member id, or an AI car's
    // negative car index) in the result rows. False when the racer had
    // finished already, or no row is left; true otherwise, also for a racer
    // without a record or a row (ignored).
    bool ReceiveCompleteRace(int time, int racerId, bool fromNetwork);
    // The result rows hold a finishing time of this racer.
    bool HasRaceTime(int racerId) const;
    // The racer's finishing time (ms) in the result rows, 0 while it has none.
    int RaceTime(int racerId) const;
    // The racer who drives the race's car `car`: the member whose record
    // holds that car, else the AI car's racer id (minus the index).
    int RacerOfCar(int car) const;
    // Sorts the rows by time (finished racers first) as the result screen
    // lists them.
    void SortResults();
    // The order of two finished racers there: the better time first, equal
    // times by racer id downwards.
    static bool FinishedBefore(int timeA, int racerA, int timeB, int racerB)
    {
        return timeA != timeB ? timeA < timeB : racerA > racerB;
    }
    // The local player finished an online race in `ms` on the track: its
    // time goes to the track's board when the results have it first, as
    // the result screen lists them. Decided once the results are final:
    // every racer's row is in (a time, or left); or every human's is and
    // BOARD_SETTLE_MS have passed for a finish still on its way (an AI car
    // runs no more once the last human has finished, but a finish it sent
    // before may be resent over a poor network); or the race and its
    // results end (the connection ends, a new race starts), by the rows as
    // they stand.
    void PostRaceTimeIfWon(int trackIndex, int ms);
    static constexpr int BOARD_SETTLE_MS = 5000;
    void SetMainCharacterXP(int xp);
    void AddedFriend(const char* name);
    bool InAddedFriends(const char* name) const;
    // The rooms the menus list: at most five from the list's room first
    // (the first room unless a page of the list scrolled on), each host
    // name, 1, track, member count, false, its index in the list.
    std::vector<std::vector<NetFlashValue>> RoomListRows(int first = 0);
    // The result rows the result screen lists.
    std::vector<std::vector<NetFlashValue>> ResultRows();
    void KickPlayer(int memberId);

    // The weekly challenge (online only; nothing without its component).
    void ResetWeek() { noteMenuCall("ResetWeek"); }
    // The weekly challenge's race time: kept, and posted to the service's
    // board of the week while signed in.
    void UploadAcademyScore(int ms);
    void IncAcademyTrack() { m_academyTrack = m_academyTrack > 11 ? 1 : m_academyTrack + 1; }
    int GetAcademyTrack() const { return m_academyTrack; }
    void SetAcademyTrack(int track) { m_academyTrack = track; }
    int GetAcademyCar() const { return m_academyCar; }

    // A trace of the requests the menus made and the callbacks the manager
    // made (names and arguments), for the trace and the tests.
    void noteMenuCall(const std::string& call)
    {
        GameTrace::Note(("NetworkManager::" + call).c_str());
        m_menuCalls.push_back(call);
    }
    // A callback on the menus' movie ("_root"), also noted.
    void MenuCallback(const char* method, const std::vector<NetFlashValue>& args = {});
    void ShowError(int text, const char* page);
    void ShowError(int text, int second);

    // Fields ---------------------------------------------------------------------
    int m_state = STATE_NONE;
    int m_lastMatchingError = 0;
    bool m_matchingReady = false;
    bool m_roomListChanged = false;
    bool m_roomSelectionShown = false;
    bool m_playNowPending = false;
    bool m_joinByNamePending = false;
    std::string m_soughtRoomName;
    std::string m_lastHostName;
    int m_connectTimer = 0;
    bool m_startWaitArmed = false;
    int m_startWaitCountdown = 0;
    bool m_watchHostParameter = false;
    int m_autoStartCountdown = 0;
    bool m_startRequested = false;
    // The online sign-in of the current connection has completed.
    bool m_signedIn = false;
    bool m_aiEnabled = false;
    bool m_privateRoom = false;
    int m_trackIndex = 0;
    int m_raceStartTime = -1;
    // The AI selection of the host (count and car ids).
    int m_aiSelectionCount = 0;
    std::int32_t m_aiSelection[MAX_AI] = {};
    std::vector<int> m_pendingRemovals;
    // Members who left after their finish: their records go once the race
    // and its results are over.
    std::vector<int> m_departedRacers;
    // The room's creator went (left, or its game ended) while this guest
    // showed the race's results: once off them, with nobody else left, the
    // player is told and out of the room (the records fill the results page
    // until then).
    bool m_creatorLeftOnResults = false;
    // Online: the members whose ready check has passed (their
    // `MsgLobbyReady` came), and whether this host has sent the race load.
    std::vector<int> m_lobbyReadyMembers;
    bool m_onlineRaceLoadSent = false;
    // Online: when this game last asked for the values of members whose
    // `MsgLobbyUserInfo` has not come (game clock, ms).
    std::uint32_t m_userInfoAskTime = 0;
    std::vector<tRoomInfo> m_rooms;
    // Replication timers (ms).
    int m_ownStateTimer = 0;
    int m_ownInputTimer = 0;
    int m_aiStateTimer[MAX_AI] = {};
    int m_aiInputTimer[MAX_AI] = {};
    std::uint32_t m_oldButtons = 0;
    char m_addedFriends[5][PlayerInfo::NAME_SIZE] = {};
    int m_addedFriendNext = 0;

    // The room's track id.
    int m_roomTrackId = -1;
    // The network game runs online (not on the local network).
    bool m_online = false;
    // A pause of the race is pending (the link was lost while it loaded);
    // the application also ends the connection when it finds it set.
    bool m_lostLink = false;
    int m_terminations = 0;
    // Human racers who finished (their time is above 0).
    int m_completedRaces = 0;
    bool m_academyRaceEnded = false;
    bool m_academyResult = false;
    // This device hosts the room: its creator, the member that took it
    // over (on the local network the first joiner, online the member the
    // lobby named master), or the room's host when the race started.
    bool m_isHost = false;
    // Online: this game took the room over; its room's page shows it anew
    // (with "Start") once the multiplayer page is on the screen.
    bool m_takenOverPageDue = false;
    bool m_isServer = false;
    bool m_quickSearch = false;
    bool m_friendSearch = false;
    // The local player's ready flag in the lobby.
    bool m_playerReady = false;
    // The local player's experience points (-1 unknown).
    int m_mainCharacterXP = -1;
    // The leaderboard kind the menus asked for.
    int m_currentLeaderboard = 0;
    int m_connectionProvider = -1;
    int m_connectionInits = 0;
    int m_roomsLeft = 0;
    int m_aiInfoCleared = 0;
    int m_playerParamUpdates = 0;
    int m_academyScore = 0;
    int m_academyTrack = 1;
    int m_academyCar = 0;
    std::vector<std::string> m_menuCalls;

    // The room's humans in joining order and the race's AI cars (owned).
    std::vector<std::unique_ptr<PlayerInfo>> m_players;
    std::vector<std::unique_ptr<PlayerInfo>> m_aiPlayers;
    RaceResultRow m_results[RESULT_ROWS];
    // Racers with a time above 0 (m_completedRaces counts the humans).
    int m_finishedRacers = 0;
    // The race is a weekly-challenge race.
    bool m_challengeRace = false;
    // The result screen shows a weekly-challenge result.
    bool m_challengeResult = false;
    // This device runs the AI cars of the race.
    bool m_aiDriver = false;
    // How far the AI cars' race clock runs ahead of this game's (ms). Each
    // game's race clock starts at its own go, and a game whose frames run
    // slow falls behind; the AI cars race on the clock of the driver that
    // drove them on its own (the host, or a member that took them when their
    // driver left before any driver's finish). That driver's finish time
    // reads their clock: every game learns the lead from it
    // (m_aiClockKnown), and keeps it through the later hand-overs, whose
    // finish times are each driver's own chronometer.
    int m_aiClockAhead = 0;
    bool m_aiClockKnown = false;
    // When data of a peer last arrived (the peers' clock, PeerTime; 0
    // none); the race clears it when the local player's race ends.
    std::uint32_t m_lastPeerDataTime = 0;
    // The packet layer's count of peer packets at the last Update: any
    // packet of a peer keeps the silence watchdog quiet once a car state
    // armed it, whatever page either game shows.
    std::uint64_t m_peerPacketsSeen = 0;
    // The peers' clock at the last Update (taken: read once already).
    std::uint32_t m_peerClockAtUpdate = 0;
    bool m_peerClockTaken = false;
    // A race time waiting for the results to be final (PostRaceTimeIfWon):
    // the track, the time, the local racer, and the countdown that runs
    // once every human's row is in (-1 before).
    struct BoardPost
    {
        bool pending = false;
        int trackIndex = -1;
        int ms = 0;
        int racerId = -1;
        int settleMs = -1;
    };
    BoardPost m_boardPost;
    // The AI racers' result name for a number from 1; the string packs'
    // text 0x4004e when not set.
    std::string (*m_formatAIRacerName)(int number) = nullptr;
    int m_playerCarUpdates = 0;
    RaceCar* m_lastUpdatedPlayerCar = nullptr;

private:
    // The per-frame state step; peerMs: the peers' clock since the last.
    void StateStep(int peerMs);
    // The waiting race time (m_boardPost): decided when the results are
    // final, or at once when raceOver; peerMs counts down the settling.
    void CheckBoardPost(bool raceOver, int peerMs = 0);
    void SearchStep();
    // Pauses a race, or defers the pause while it loads.
    void PauseOrDefer();
    // The online provider's part of ProcessEvents; false stops the frame's
    // event handling.
    void ProcessOnlineEvents();
    void OnSignedIn();
    // After the lobby refused or gave up the room's launch: out of a game
    // phase already begun, back to the room's page with the room as it was.
    void ReturnToRoomPage();
    // A guest watching the host's player parameter for its start request.
    void WatchHostStart();
    // Online: the member the lobby named master when the room's creator
    // left takes the room over (the lobby's leave push, player manager
    // event 0x300004): it hosts it, and its room's page shows "Start".
    void TakeOverOnlineRoom();
    void RestartBluetooth();
    std::string AIRacerName(int number);
    void ApplyCarStruct(PlayerInfo& record);
    void HandleLoadRace(const class MsgLoadRace& message);

    NetGameLink* m_link = nullptr;
};
