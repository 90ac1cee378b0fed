// What the menus keep of online play until they reach the online matching
// (game/net/rooms/CMatchingQuenlo) through the multiplayer manager: whether
// the login can go, the remembered login and its remember flag, the
// lost-password request, the start of an online game and the leaderboard
// answer. The calls are recorded.
#pragma once

#include <string>

class OnlineMenuState
{
public:
    static OnlineMenuState* Get()
    {
        static OnlineMenuState matching;
        return &matching;
    }

    // The login component answers once it is ready.
    bool GetKavrinLoginObserver() const { return m_loginReady; }
    void SendRequestLostPassword(const char* user)
    {
        m_lostPasswordUser = user ? user : "";
        ++m_lostPasswordRequests;
    }
    void StartGame() { ++m_gamesStarted; }

    bool m_loginReady = true;
    // The remembered login (read from the save folder by the online client).
    bool m_rememberLogin = false;
    std::string m_rememberedUser;
    std::string m_rememberedPassword;
    bool m_gameStarting = false;
    std::string m_lostPasswordUser;
    int m_lostPasswordRequests = 0;
    int m_gamesStarted = 0;
    // Raised when a leaderboard answer has arrived; cleared once shown.
    bool m_leaderboardReady = false;
};
