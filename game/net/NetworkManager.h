// The game's multiplayer manager, in its first form: the lost-link flag and
// the end of a multiplayer game. Rooms, players and cars come with the
// networked race.
#pragma once

#include "game/base/GameTrace.h"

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

    // Multiplayer result and lobby: what the result page and the menus read
    // of the room and the race, and the connection calls they make. Each
    // call is noted in the trace and counted.
    int GetPlayerCount() const { return m_playerCount; }
    void InitConnection(int provider)
    {
        GameTrace::Note("NetworkManager::InitConnection");
        m_connectionProvider = provider;
        ++m_connectionInits;
    }
    void LeaveRoom() { ++m_roomsLeft; }
    void ClearAIInfo() { ++m_aiInfoCleared; }
    void SetMainCharacterXP(int xp) { m_mainCharacterXP = xp; }
    void UpdatePlayerParam() { ++m_playerParamUpdates; }
    void UploadAcademyScore(int ms) { m_academyScore = ms; }
    int m_playerCount = 0;
    int m_completedRaces = 0;
    bool m_academyRaceEnded = false;
    bool m_academyResult = false;
    bool m_isHost = false;
    bool m_isServer = false;
    bool m_quickSearch = false;
    bool m_friendSearch = false;
    bool m_ready = false;
    int m_mainCharacterXP = -1;
    int m_currentLeaderboard = 0;
    int m_connectionProvider = -1;
    int m_connectionInits = 0;
    int m_roomsLeft = 0;
    int m_aiInfoCleared = 0;
    int m_playerParamUpdates = 0;
    int m_academyScore = 0;
};
