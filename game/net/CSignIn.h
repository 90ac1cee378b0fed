// The sign-in layer, in its first form: the credentials a sign-in hands
// over and the sign-in object that receives them. The online client fills
// in the request itself; until then the last credentials handed over are
// kept (the password only while the sign-in is pending) and counted.
#pragma once

#include <cstring>
#include <string>

class CSignInCredentials
{
public:
    CSignInCredentials(const char* user, const char* password, const char* deviceToken)
        : m_user(user ? user : ""), m_password(password ? password : ""),
          m_deviceToken(deviceToken ? deviceToken : "")
    {
    }
    ~CSignInCredentials() { Wipe(); }
    CSignInCredentials(const CSignInCredentials&) = default;
    CSignInCredentials& operator=(const CSignInCredentials&) = default;
    // Overwrites the password's characters before they are let go.
    void Wipe()
    {
        if (!m_password.empty())
            std::memset(&m_password[0], 0, m_password.size());
        m_password.clear();
    }

    std::string m_user;
    std::string m_password;
    std::string m_deviceToken;
};

class CSignIn
{
public:
    static CSignIn* Get()
    {
        static CSignIn signIn;
        return &signIn;
    }
    void SignIn(const CSignInCredentials& credentials)
    {
        m_pending = credentials;
        ++m_signIns;
    }

    CSignInCredentials m_pending{"", "", ""};
    int m_signIns = 0;
};
