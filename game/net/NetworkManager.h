// The game's multiplayer manager, in its first form: the lost-link flag and
// the end of a multiplayer game. Rooms, players and cars come with the
// networked race.
#pragma once

#include "game/base/GameTrace.h"

#include <string>
#include <vector>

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
    int GetPlayerCount() const { return m_playerCount; }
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
    void ClearAIInfo() { ++m_aiInfoCleared; }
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
    int m_playerCount = 0;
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
};
