// The online sign-in, in its first form: the online client builds the real
// one (web login, lobby address, lobby login). Until then a request is kept
// (its credentials in the facade) and counted, and signing out posts its
// event.
#pragma once

#include "game/net/rooms/CSignIn.h"

class CSignInQuenlo : public CSignIn
{
public:
    // A sign-in without credentials sends nothing.
    bool SignIn() override { return false; }
    bool SignIn(const CSignInCredentials& credentials) override
    {
        m_credentials = credentials;
        ++m_signIns;
        return true;
    }
    void SignOut() override { m_eventQueue.AddEvent(SIGNIN_EVENT_SIGNED_OUT); }

    int m_signIns = 0;
};
