/*
 * Holds the shared sign-in object, which the first Get makes and Destroy removes, so a change of
 * s_SignInProvider has no effect while one exists.
 */
#include "game/net/rooms/CSignIn.h"

#include "game/net/rooms/CSignInQuenlo.h"

#include <cstring>

CSignInCredentials::CSignInCredentials(const char* user, const char* password, const char* extraData)
    : m_user(user ? user : ""), m_password(password ? password : ""), m_extraData(extraData ? extraData : "")
{
}

CSignInCredentials& CSignInCredentials::operator=(const CSignInCredentials& other)
{
    // Wipe would also empty the source when an object is assigned to itself, and the password
    // would be lost.
    if (this != &other)
    {
        Wipe();
        m_user = other.m_user;
        m_password = other.m_password;
        m_extraData = other.m_extraData;
    }
    return *this;
}

void CSignInCredentials::Wipe()
{
    if (!m_password.empty())
    {
        std::memset(&m_password[0], 0, m_password.size());
    }
    m_password.clear();
}

int CSignIn::s_SignInProvider = CSignIn::SIGNIN_PROVIDER_ONLINE;
CSignIn* CSignIn::s_SignIn = nullptr;

// Null when s_SignInProvider is neither 0 nor 1: nothing is made, and the next call tries again.
CSignIn* CSignIn::Get()
{
    if (s_SignIn == nullptr)
    {
        if (s_SignInProvider == SIGNIN_PROVIDER_DUMMY)
        {
            s_SignIn = new CSignInDummy();
        }
        else if (s_SignInProvider == SIGNIN_PROVIDER_ONLINE)
        {
            s_SignIn = new CSignInQuenlo();
        }
    }
    return s_SignIn;
}

void CSignIn::Destroy()
{
    if (s_SignIn == nullptr)
    {
        return;
    }
    // Goes before the delete because a virtual call from the base destructor would no longer reach
    // the provider's own SignOut.
    s_SignIn->Terminate();
    if (s_SignIn != nullptr)
    {
        delete s_SignIn;
        s_SignIn = nullptr;
    }
}

CSignIn::~CSignIn()
{
    m_credentials.Wipe();
}

void CSignIn::Terminate()
{
    if (m_initialized)
    {
        SignOut();
        m_initialized = false;
    }
}
