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
};
