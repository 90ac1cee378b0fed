// The room matching, in its first form: which provider finds rooms, and the
// local member's id as the network library's room matching reports it.
#pragma once

#include "netlib/IRoomMatching.h"

class CMatching
{
public:
    enum MATCHING_PROVIDERS
    {
        PROVIDER_LAN = 0,
        PROVIDER_LAN2 = 1,
        PROVIDER_BLUETOOTH = 2,
        PROVIDER_ONLINE = 3,
        PROVIDER_ONLINE2 = 4,
    };

    static CMatching* Get()
    {
        static CMatching matching;
        return &matching;
    }

    static inline MATCHING_PROVIDERS s_matchingProvider = PROVIDER_LAN;

    // The local member's id in the current room; negative outside a room.
    static int GetMemberId() { return netlib::GetRoomMatching()->GetMemberId(); }

    // Multiplayer result and lobby: the provider of the next matching, the
    // room lock, the leaderboard answer and the matching's end.
    static void SetMatchingProvider(MATCHING_PROVIDERS provider) { s_matchingProvider = provider; }
    void Terminate() { ++m_terminations; }
    void OpenRoom(bool open) { m_roomOpen = open; }
    bool m_roomLocked = false;
    bool m_roomOpen = false;
    int m_terminations = 0;
    // Raised when a leaderboard answer has arrived; cleared once shown.
    bool m_leaderboardReady = false;
};
