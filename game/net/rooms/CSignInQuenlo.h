// The online sign-in: the web login, then the lobby server's address (web
// function 107), then the lobby connection and the lobby login. Each step
// waits for the previous one's answer across frames; every failure of a web
// request (refusal, time-out, network error) and every lobby failure before
// the lobby login completes cancels the chain and says why in the public
// queue.
#pragma once

#include "game/net/rooms/CSignIn.h"

#include "online/KavrinWeb.h"

#include <string>

// The login component's observer: the configuration and login flags, the
// lobby server's address and the last error.
class CSignInQuenloObserver final : public KavrinObserver
{
public:
    static constexpr int kAddressSize = 128;

    ~CSignInQuenloObserver() { Terminate(); }

    void OnNetworkError() override;
    void OnRequestTimeout(int functionId) override;
    void OnRequestSuccess(int functionId, const char* data, int length) override;
    void OnRequestFailure(int functionId, int errorCode) override;

    int Update() { return 0; }
    void Terminate();

    bool IsErrorInvalidNickname() const { return m_lastError == 113; }
    bool IsErrorNicknameUsed() const { return m_lastError == 110; }
    bool IsErrorLoginAuthenticationFailed() const { return m_lastError == 97; }
    bool IsErrorUsernameNotExists() const { return m_lastError == 67; }
    bool IsErrorInvalidUsernameOrPassword() const { return m_lastError == 49; }
    bool IsErrorNoUsername() const { return m_lastError == 1; }
    bool IsErrorNoConnection() const { return m_lastError == -2; }

    bool m_configLoaded = false;
    bool m_loggedIn = false;
    char m_lobbyServer[kAddressSize] = {};
    int m_lastError = 0;
};

class CSignInQuenlo final : public CSignIn
{
public:
    enum EVENTS_SIGNINQUENLO_INTERNAL
    {
        SIGNIN_INTERNAL_LOGIN_SENT = 1,
        SIGNIN_INTERNAL_LOBBY_SERVER_REQUESTED = 2,
        SIGNIN_INTERNAL_LOBBY_CONNECTING = 4,
        SIGNIN_INTERNAL_LOBBY_LOGIN_SENT = 6,
    };

    // The sign-in singleton when it is the online one; null otherwise.
    static CSignInQuenlo* GetOnline();

    bool SignIn() override { return false; }
    bool SignIn(const CSignInCredentials& credentials) override;
    void SignOut() override;
    void CancelLogin() override;
    void Update() override;
    void Terminate() override;
    void Destroy() { CSignIn::Destroy(); }
    void LoginLobby();

    // The lobby failed (connection refused or lost, or no answer in time)
    // while the chain waited for it: the sign-in ends with a network error
    // (event 7) or a time-out (event 8, for the lobby's 41 and 16434).
    void OnLobbyFailure(int code);

    // Sign-in event 9: the same account signed in elsewhere.
    void PostLoggedInElsewhere() { m_eventQueue.AddEvent(SIGNIN_EVENT_LOGGED_IN_ELSEWHERE); }
    void PostEvent(_tSignInEvent event) { m_eventQueue.AddEvent(event); }
    void QueueInternal(EVENTS_SIGNINQUENLO_INTERNAL event) { m_internal.AddEvent(event); }
    bool HasInternal(EVENTS_SIGNINQUENLO_INTERNAL event) { return m_internal.HasEventOccured(event, false); }
    bool IsLobbyConnecting() const { return m_lobbyConnecting; }

private:
    void SendLogin();

    bool m_lobbyConnecting = false;
    bool m_loginDeferred = false;
    // Never expires: a step may wait many frames for its answer.
    netlib::CEventQueue<EVENTS_SIGNINQUENLO_INTERNAL, 0u> m_internal;
};
