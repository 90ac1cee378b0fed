// The sign-in facade: the one object through which the game signs a player
// in to a service before an online game. Providers: the dummy, which accepts
// every sign-in at once, and the online sign-in. Outcomes arrive only as
// events in the facade's queue.
#pragma once

#include "netlib/CEventQueue.h"

#include <string>

enum _tSignInEvent
{
    SIGNIN_EVENT_LOGIN_STARTED = 1,
    SIGNIN_EVENT_SIGNED_IN = 2,
    SIGNIN_EVENT_SIGNED_OUT = 4,
    SIGNIN_EVENT_NO_SUCH_USER = 5,
    SIGNIN_EVENT_LOGIN_FAILED = 6,
    SIGNIN_EVENT_NETWORK_ERROR = 7,
    SIGNIN_EVENT_TIMEOUT = 8,
    SIGNIN_EVENT_LOGGED_IN_ELSEWHERE = 9,
};

// The credentials of a sign-in request: user name, password and extra data
// (the device token). They are kept as copies, so that the caller's buffers
// may change or go once the request is made; the password's characters are
// overwritten when the credentials are let go.
class CSignInCredentials
{
public:
    CSignInCredentials() = default;
    CSignInCredentials(const char* user, const char* password, const char* extraData);
    CSignInCredentials(const CSignInCredentials&) = default;
    CSignInCredentials& operator=(const CSignInCredentials& other);
    ~CSignInCredentials() { Wipe(); }
    void Wipe();

    std::string m_user;
    std::string m_password;
    std::string m_extraData;
};

class CSignIn
{
public:
    enum PROVIDERS
    {
        SIGNIN_PROVIDER_DUMMY = 0,
        SIGNIN_PROVIDER_ONLINE = 1,
    };

    // The provider the next Get creates; the online one unless changed.
    static int s_SignInProvider;

    static CSignIn* Get();
    // Terminates and deletes the provider (nothing without one).
    static void Destroy();

    virtual ~CSignIn();
    virtual void Initialize() { m_initialized = true; }
    virtual bool SignIn() = 0;
    virtual bool SignIn(const CSignInCredentials& credentials) = 0;
    virtual void SignOut() = 0;
    virtual void CancelLogin() {}
    virtual void Update() {}
    // Signs out when initialized, then clears initialized.
    virtual void Terminate();

    bool IsInitialized() const { return m_initialized; }
    bool IsSignedIn() const { return m_signedIn; }
    netlib::CEventQueue<_tSignInEvent, 20u>& GetEventQueue() { return m_eventQueue; }

    CSignInCredentials m_credentials;

protected:
    CSignIn() = default;

    bool m_initialized = false;
    bool m_signedIn = false;
    netlib::CEventQueue<_tSignInEvent, 20u> m_eventQueue;

private:
    static CSignIn* s_SignIn;
};

// Accepts every sign-in at once and posts nothing.
class CSignInDummy : public CSignIn
{
public:
    bool SignIn() override { return true; }
    bool SignIn(const CSignInCredentials& credentials) override
    {
        m_credentials = credentials;
        return true;
    }
    void SignOut() override {}
};
