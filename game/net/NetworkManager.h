// The game's multiplayer manager, in its first form: the lost-link flag and
// the end of a multiplayer game, the room's player records and the race
// results the race reads and writes. Rooms, the lobby and the car-state
// replication come with the networked race.
#pragma once

#include "game/base/GameTrace.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RaceCar;

// One player of a network race, a human of the room or an AI car of the
// race. Everything in it may come from a peer: whoever indexes a table with
// its car id or grid slot checks them first.
struct PlayerInfo
{
    static constexpr int NAME_SIZE = 16;
    static constexpr int TUNING_LEVELS = 10;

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
    std::int32_t m_tuning[TUNING_LEVELS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t m_experience = -1;

    // The name as text (never past its 16 bytes).
    std::string GetName() const;
    void SetName(const std::string& name);
};

class NetworkManager
{
public:
    static NetworkManager* GetInstance()
    {
        static NetworkManager manager;
        return &manager;
    }

    void TerminateConnection()
    {
        GameTrace::Note("NetworkManager::TerminateConnection");
        ++m_terminations;
    }
    void Update(int) {}

    int m_roomTrackId = -1;
    // The network game runs online (not on the local network).
    bool m_online = false;
    // Set when the link was dropped; whoever tells the player clears it.
    bool m_lostLink = false;
    int m_terminations = 0;

    // Multiplayer result, lobby and menu buttons: what the result page and
    // the menus read of the room and the race, and the connection, room and
    // weekly-challenge requests they make. The networked race fills them in;
    // until then each request is noted in the trace and in m_menuCalls (with
    // its arguments), and counted where a page reads the count.
    // The human players of the room: its records.
    int GetPlayerCount() const { return static_cast<int>(m_players.size()); }
    void InitConnection(int provider)
    {
        noteMenuCall("InitConnection " + std::to_string(provider));
        m_connectionProvider = provider;
        ++m_connectionInits;
    }
    void SearchRooms() { noteMenuCall("SearchRooms"); }
    void JoinRoom(int room) { noteMenuCall("JoinRoom " + std::to_string(room)); }
    void CreateRoom(int track, bool isPrivate, bool addAI)
    {
        noteMenuCall("CreateRoom " + std::to_string(track) + " " + std::to_string(isPrivate) + " " +
                     std::to_string(addAI));
    }
    void LeaveRoom()
    {
        noteMenuCall("LeaveRoom");
        ++m_roomsLeft;
    }
    void LoadRace() { noteMenuCall("LoadRace"); }
    void AskStartGame(bool start) { noteMenuCall(std::string("AskStartGame ") + (start ? "1" : "0")); }
    void UpdatePlayerParam()
    {
        noteMenuCall("UpdatePlayerParam");
        ++m_playerParamUpdates;
    }
    void ResetWeek() { noteMenuCall("ResetWeek"); }
    void ClearAIInfo()
    {
        ++m_aiInfoCleared;
        m_aiPlayers.clear();
    }
    void SetMainCharacterXP(int xp) { m_mainCharacterXP = xp; }
    void UploadAcademyScore(int ms) { m_academyScore = ms; }
    void IncAcademyTrack() { m_academyTrack = m_academyTrack % 12 + 1; }
    int GetAcademyTrack() const { return m_academyTrack; }
    int GetAcademyCar() const { return m_academyCar; }
    void noteMenuCall(const std::string& call)
    {
        GameTrace::Note(("NetworkManager::" + call).c_str());
        m_menuCalls.push_back(call);
    }
    // Human racers who finished (their time is above 0).
    int m_completedRaces = 0;
    bool m_academyRaceEnded = false;
    bool m_academyResult = false;
    // This device hosts the room / serves the race.
    bool m_isHost = false;
    bool m_isServer = false;
    bool m_quickSearch = false;
    bool m_friendSearch = false;
    // The local player's ready flag in the lobby.
    bool m_playerReady = false;
    int m_mainCharacterXP = -1;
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

    // Players and race results ------------------------------------------------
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

    // A network game runs (the network game's online flag).
    bool IsMultiplayer() const;
    // The human record of a member, or null.
    PlayerInfo* FindPlayer(int memberId) const;
    // The index of a member's human record, -1 when it has none.
    int FindPlayerIndex(int memberId) const;
    // Record `index`: the humans first, then the AI cars; null past both.
    PlayerInfo* GetPlayerInfo(int index) const;
    int GetAIPlayerCount() const { return static_cast<int>(m_aiPlayers.size()); }
    // A new human record of a member (none twice for one member, none for
    // an id below 1); the record or null.
    PlayerInfo* AddPlayer(int memberId);
    // A new AI record for a car id, gridded after the humans.
    PlayerInfo* AddAIPlayer(int carId);
    void ClearPlayerInfo();
    // Prepares the result rows of a new race: the humans, then the AI cars.
    void InitRaceResult();
    // Records a racer's finishing time (a human's member id, or an AI car's
    // negative car index) in the result rows. False when the racer had
    // finished already, or no row is left; true otherwise, also for a racer
    // without a record or a row (ignored).
    bool ReceiveCompleteRace(int time, int racerId, bool fromNetwork);
    // The per-frame network handling of the local car during a race; the
    // state replication comes with the networked race (counted until then).
    void UpdateNetworkPlayerCar(int dt, RaceCar* player);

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
    // The finish timer: when data of a peer last arrived (ms, 0 none); the
    // race clears it when the local player's race ends.
    int m_lastPeerDataTime = 0;
    // The AI racers' result name for a number from 1 (the string manager's
    // text 0x4004e, which the menus install); empty without it.
    std::string (*m_formatAIRacerName)(int number) = nullptr;
    int m_playerCarUpdates = 0;
    RaceCar* m_lastUpdatedPlayerCar = nullptr;
};
