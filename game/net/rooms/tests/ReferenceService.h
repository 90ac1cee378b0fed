// The reference service (service/: web functions and lobby) as a child
// process on free loopback ports, and an account of it used beside the
// game's own sign-in; for the tests of the online matching and of the
// multiplayer manager's online side.
#pragma once

#include "online/KavrinLogin.h"
#include "online/KavrinMessage.h"
#include "online/KavrinUserFriend.h"

#include "engine/testing/ChildProcess.h"
#include "engine/testing/TestPaths.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rooms_test
{

// The reference web service with its lobby (which checks every lobby login
// against the web login's sessions), a child process. With a lobby port
// given, the service hands out that port instead of its own lobby's.
class ReferenceService
{
public:
    explicit ReferenceService(const std::filesystem::path& data, int lobbyPort = -1)
    {
        std::vector<std::string> arguments{travik::test::sourceDir() + "/service/nitrolane_service.py", "--data",
                                           data.string(), "--http-port", "0", "--lobby-port", "0"};
        if (lobbyPort >= 0)
        {
            arguments.push_back("--lobby");
            arguments.push_back("127.0.0.1:" + std::to_string(lobbyPort));
        }
        m_web = std::make_unique<travik::test::ChildProcess>(arguments);
        std::sscanf(m_web->FirstLine().c_str(), "http=%d https=%*d lobby=%d", &m_http, &m_lobbyPort);
    }
    int Http() const { return m_http; }
    int Lobby() const { return m_lobbyPort; }
    // A game folder whose "oconf.bar" names this service.
    void WriteGameFolder(const std::filesystem::path& folder) const
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "oconf.bar") << "KGI: 7\nConfigURL: http://127.0.0.1:" << m_http
                                            << "/ope/ServerConfig.php\n";
    }

private:
    std::unique_ptr<travik::test::ChildProcess> m_web;
    int m_lobbyPort = 0;
    int m_http = 0;
};

// An account of the service used beside the game's own sign-in: its login
// and the components a friend needs.
struct ServiceAccount
{
    KavrinLogin login;
    KavrinUserFriend friends;
    KavrinMessage messages;

    // Polls the component until its request is answered (a bound on a
    // broken case, not a time-out under test).
    template <typename C> static bool Settle(C& component)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            component.Update();
            if (!component.IsRequestInProgress())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Makes the account (a name already taken is an earlier run's).
    bool Register(const char* name, const char* password)
    {
        return login.sendRegister(name, password, "x@example.test", "GB", 0, nullptr, 0, nullptr, 1) &&
               Settle(login);
    }
    // Makes the account and signs it in.
    bool Open(const char* name, const char* password)
    {
        if (!Register(name, password) || !login.SendLogin(name, password, nullptr, 0, nullptr, "en", 1) || !Settle(login) ||
            !login.IsSignedIn())
            return false;
        for (KavrinWebComponent* c : {static_cast<KavrinWebComponent*>(&friends), static_cast<KavrinWebComponent*>(&messages)})
        {
            c->SetUID(login.GetUID());
            c->SetSessionToken(login.GetSessionToken());
        }
        return true;
    }
    // The type-8 messages received, by sender.
    std::vector<std::string> Invitations()
    {
        std::vector<std::string> senders;
        if (messages.SendGetMessageHeader(8, 0, 0, 10) && Settle(messages))
            for (int i = 0; i < messages.getMsgListCount(); ++i)
                senders.push_back(messages.getMsgSender(i) ? messages.getMsgSender(i) : "?");
        return senders;
    }
};

} // namespace rooms_test
