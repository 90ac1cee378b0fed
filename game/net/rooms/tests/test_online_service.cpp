// The online matching against the reference service (service/: web
// functions and lobby, started here on free loopback ports): two game
// processes sign in, one creates a room, the other finds and joins it; the
// remembered login signs the first in again after a restart, with no
// password on disk. In this process: the sign-in's failures end it with the
// right event.
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/rooms/CSignInQuenlo.h"

#include "online/KavrinLogin.h"
#include "online/KavrinMessage.h"
#include "online/KavrinServerConfig.h"
#include "online/KavrinUserFriend.h"
#include "online/KvApi.h"

#include "engine/testing/ChildProcess.h"
#include "engine/testing/ReferenceService.h"
#include "engine/testing/TestPaths.h"

#include "RoomsSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace
{

namespace fs = std::filesystem;
using rooms_test::ProcessPeer;
using rooms_test::WaitFor;
using Service = travik::test::ReferenceService;

class OnlineService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "nl-online-service-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path m_root;
};

} // namespace

TEST_F(OnlineService, TwoPlayersMeetInARoomAndTheLoginIsRemembered)
{
    Service service(m_root / "service");
    ASSERT_GT(service.Http(), 0);
    ASSERT_GT(service.Lobby(), 0);
    const fs::path ann = m_root / "ann", bob = m_root / "bob";
    service.WriteGameFolder(ann);
    service.WriteGameFolder(bob);
    const std::string log = (m_root / "").string();

    {
        ProcessPeer host(
            "game_rooms_online_peer",
            {ann.string(), "ann", "ann-secret-pw", "create", rooms_test::kPeerSeconds, "remember"},
            log + "ann.log");
        ASSERT_TRUE(WaitFor([&] { return host.Last("ROOM ") != ""; })) << "no room: " << host.Last("SIGNIN ");
        ProcessPeer guest("game_rooms_online_peer",
                          {bob.string(), "bob", "bob-secret-pw", "join", rooms_test::kPeerSeconds},
                          log + "bob.log");
        ASSERT_TRUE(WaitFor([&] { return guest.Last("INROOM ") != ""; })) << "not joined: " << guest.Last("SIGNIN ");
        EXPECT_EQ(guest.Last("FOUND "), host.Last("ROOM ") + " 3");
        EXPECT_EQ(guest.Last("INROOM "), "1");
        EXPECT_TRUE(WaitFor([&] { return host.Last("MEMBERS ") == "ann,bob"; })) << host.Last("MEMBERS ");
        EXPECT_EQ(guest.Last("MEMBERS "), "ann,bob");
        // The matching states: creating (3), searching (7), joining (9),
        // each back to idle once answered.
        std::vector<std::string> hostStates, guestStates;
        for (const std::string& line : host.Lines())
            if (line.rfind("STATE ", 0) == 0)
                hostStates.push_back(line.substr(6));
        for (const std::string& line : guest.Lines())
            if (line.rfind("STATE ", 0) == 0)
                guestStates.push_back(line.substr(6));
        EXPECT_EQ(hostStates, (std::vector<std::string>{"0", "3", "0"}));
        ASSERT_GE(guestStates.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(guestStates.end() - 4, guestStates.end()),
                  (std::vector<std::string>{"7", "0", "9", "0"}));
        for (ProcessPeer* peer : {&host, &guest})
        {
            peer->Stop(SIGTERM);
            EXPECT_EQ(peer->Errors().find("Sanitizer"), std::string::npos) << peer->Errors();
        }
    }

    // The remembered login: the user and the service's key, owner-only, no
    // password anywhere in the file.
    const fs::path profile = ann / "profile.sav";
    struct stat info{};
    ASSERT_EQ(::stat(profile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string bytes = Read(profile);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(32, 4), std::string("ann\0", 4));
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    EXPECT_NE(bytes[48], '\0');
    ProcessPeer again("game_rooms_online_peer",
                      {ann.string(), "-", "-", "signin", rooms_test::kPeerSeconds, "remember"},
                      log + "again.log");
    ASSERT_TRUE(WaitFor([&] { return again.Ended(); }));
    EXPECT_EQ(again.Last("SIGNIN "), "2");
    // Without its remember flag the key goes from the file.
    ProcessPeer forget("game_rooms_online_peer", {ann.string(), "-", "-", "signin", rooms_test::kPeerSeconds},
                       log + "forget.log");
    ASSERT_TRUE(WaitFor([&] { return forget.Ended(); }));
    EXPECT_EQ(forget.Last("SIGNIN "), "2");
    EXPECT_EQ(Read(profile).substr(48), std::string(16, '\0'));
}

namespace
{

// A loopback TCP port that accepts connections and never says a word.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_fd, 4);
    }
    ~SilentListener() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A loopback port nobody listens on.
int ClosedPort()
{
    SilentListener taken;
    return taken.Port();
}

} // namespace

TEST_F(OnlineService, SignInFailuresEndTheChainWithTheirEvent)
{
    SilentListener silent;
    const int closed = ClosedPort();
    const struct
    {
        const char* what;
        int lobbyPort; // -1: the reference lobby
        const char* password;
        int event;
    } rows[] = {
        {"wrong password", -1, "not-the-password", SIGNIN_EVENT_LOGIN_FAILED},
        {"lobby refuses the connection", closed, "cy-secret-pw", SIGNIN_EVENT_NETWORK_ERROR},
        {"lobby never answers", silent.Port(), "cy-secret-pw", SIGNIN_EVENT_TIMEOUT},
        {"all well", -1, "cy-secret-pw", SIGNIN_EVENT_SIGNED_IN},
    };
    // Read by the online client's threads (the ping) as well as this one.
    std::atomic<int> now{1000};
    KV_API_SetClock([&now] { return now.load(); });
    // One service for each lobby address handed out; the account made once
    // in each by a first process.
    std::map<int, std::unique_ptr<Service>> services;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        const fs::path data = m_root / std::to_string(row.lobbyPort + 1);
        if (!services.count(row.lobbyPort))
        {
            services[row.lobbyPort] = std::make_unique<Service>(data / "service", row.lobbyPort);
            services[row.lobbyPort]->WriteGameFolder(data / "game");
            ProcessPeer maker(
                "game_rooms_online_peer",
                {(data / "game").string(), "cy", "cy-secret-pw", "register", rooms_test::kPeerSeconds},
                (data / "maker.log").string());
            ASSERT_TRUE(WaitFor([&] { return maker.Ended(); }));
        }

        KavrinSereverConfig::ResetProcessValues();
        KavrinSereverConfig::SetFolders((data / "game").string() + "/", (data / "game").string() + "/");
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
        CMatchingQuenlo::m_GameVersion = "1.0";
        auto* matching = dynamic_cast<CMatchingQuenlo*>(CMatching::Get());
        ASSERT_NE(matching, nullptr);
        matching->Initialize(6);
        CSignIn* signIn = CSignIn::Get();
        ASSERT_TRUE(signIn->SignIn(CSignInCredentials("cy", row.password, "")));
        EXPECT_TRUE(signIn->GetEventQueue().HasEventOccured(SIGNIN_EVENT_LOGIN_STARTED, true));
        int seen = 0;
        EXPECT_TRUE(WaitFor([&] {
            // The lobby's answer limit passes on the online clock alone,
            // once the chain waits for the lobby.
            auto* online = dynamic_cast<CSignInQuenlo*>(signIn);
            if (online && online->IsLobbyConnecting())
                now += 500;
            matching->Update();
            for (int event : {2, 5, 6, 7, 8, 9})
                if (signIn->GetEventQueue().HasEventOccured(event, true))
                    seen = event;
            return seen != 0;
        }));
        EXPECT_EQ(seen, row.event);
        EXPECT_EQ(signIn->IsSignedIn(), row.event == SIGNIN_EVENT_SIGNED_IN);
        CMatching::Destroy();
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_LOCAL);
    }
    KV_API_SetClock({});
    KavrinSereverConfig::ResetProcessValues();
}

namespace
{

// An account of the service used beside the game's own sign-in: its login
// and the components a friend needs.
struct Account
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

} // namespace

// An invitation to several friends reaches every one of them, not only the
// last: the message component carries one request at a time.
TEST_F(OnlineService, AnInvitationReachesEveryFriend)
{
    Service service(m_root / "service");
    ASSERT_GT(service.Http(), 0);
    const fs::path game = m_root / "game";
    service.WriteGameFolder(game);
    KavrinSereverConfig::ResetProcessValues();
    KavrinSereverConfig::SetFolders(game.string() + "/", game.string() + "/");
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
    CMatchingQuenlo::m_GameVersion = "1.0";
    auto* matching = dynamic_cast<CMatchingQuenlo*>(CMatching::Get());
    ASSERT_NE(matching, nullptr);
    matching->Initialize(6);
    auto pump = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end)
        {
            if (done())
                return true;
            matching->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    ASSERT_TRUE(pump([] { return CMatching::m_eventQueue.HasEventOccured(CMatching::MATCHING_EVENT_INITIALIZED, true); }));

    // ann asks bob and cy to be friends; both accept.
    Account ann, bob, cy;
    ASSERT_TRUE(ann.Open("ann", "ann-secret-pw"));
    ASSERT_TRUE(bob.Open("bob", "bob-secret-pw"));
    ASSERT_TRUE(cy.Open("cy", "cy-secret-pw"));
    for (const char* name : {"bob", "cy"})
    {
        ASSERT_TRUE(ann.friends.sendAddUserFriend(name, nullptr, false));
        ASSERT_TRUE(ann.Settle(ann.friends));
    }
    for (Account* friendOf : {&bob, &cy})
    {
        ASSERT_TRUE(friendOf->friends.sendConfirmUserFriend("ann", 1, false));
        ASSERT_TRUE(friendOf->Settle(friendOf->friends));
    }

    // The game signs ann in; her friends list arrives by itself.
    CSignIn* signIn = CSignIn::Get();
    ASSERT_TRUE(signIn->SignIn(CSignInCredentials("ann", "ann-secret-pw", "")));
    ASSERT_TRUE(pump([&] { return signIn->GetEventQueue().HasEventOccured(SIGNIN_EVENT_SIGNED_IN, true); }));
    ASSERT_TRUE(pump([&] { return matching->GetFriendsList(false).size() == 2; }));

    ASSERT_EQ(matching->SendInvitation("Race night", "Join my room", false), 0);
    int sent = 0;
    EXPECT_TRUE(pump([&] {
        sent += CMatching::m_eventQueue.HasEventOccured(CMatching::MATCHING_EVENT_MESSAGE_SENT, true) ? 1 : 0;
        return sent == 2;
    }));
    EXPECT_EQ(bob.Invitations(), std::vector<std::string>{"ann"});
    EXPECT_EQ(cy.Invitations(), std::vector<std::string>{"ann"});

    CMatching::Destroy();
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_LOCAL);
    KavrinSereverConfig::ResetProcessValues();
}

// A launched room: the lobby starts a game server for it and pushes its
// address; both games connect to it, get member ids from it, see each other
// by name and hear each other's message through it.
TEST_F(OnlineService, ALaunchedRoomMeetsOnItsGameServer)
{
    Service service(m_root / "service", -1, Service::GameServerProgram());
    ASSERT_GT(service.Lobby(), 0);
    const fs::path ann = m_root / "ann", bob = m_root / "bob";
    service.WriteGameFolder(ann);
    service.WriteGameFolder(bob);
    const std::string log = (m_root / "").string();
    ProcessPeer host("game_rooms_online_peer",
                     {ann.string(), "ann", "ann-secret-pw", "create", rooms_test::kPeerSeconds, "launch=2"},
                     log + "ann.log");
    ASSERT_TRUE(WaitFor([&] { return host.Last("ROOM ") != ""; })) << "no room: " << host.Last("SIGNIN ");
    ProcessPeer guest("game_rooms_online_peer",
                      {bob.string(), "bob", "bob-secret-pw", "join", rooms_test::kPeerSeconds},
                      log + "bob.log");
    ASSERT_TRUE(WaitFor([&] { return host.Saw("LAUNCH"); })) << host.Last("MEMBERS ");
    ASSERT_TRUE(WaitFor([&] { return host.Last("GAME ") != "" && guest.Last("GAME ") != ""; }))
        << "host: " << host.Last("GAME ") << " guest: " << guest.Last("GAME ");
    const std::string annId = host.Last("GAME "), bobId = guest.Last("GAME ");
    // Member 1 is the game server; the two games get ids of their own.
    EXPECT_NE(annId, "1");
    EXPECT_NE(bobId, "1");
    EXPECT_NE(annId, bobId);
    EXPECT_TRUE(WaitFor([&] { return host.Last("SEES ") == bobId + ":bob"; })) << host.Last("SEES ");
    EXPECT_TRUE(WaitFor([&] { return guest.Last("SEES ") == annId + ":ann"; })) << guest.Last("SEES ");
    // Each message comes from the other game, under the id the server gave
    // it.
    EXPECT_TRUE(WaitFor([&] { return host.Last("MESSAGE ") == bobId + " " + bobId; })) << host.Last("MESSAGE ");
    EXPECT_TRUE(WaitFor([&] { return guest.Last("MESSAGE ") == annId + " " + annId; })) << guest.Last("MESSAGE ");
    // The guest leaves: the host sees it go.
    guest.Stop(SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return host.Last("SEES ") == ""; })) << host.Last("SEES ");
    host.Stop(SIGTERM);
    for (ProcessPeer* peer : {&host, &guest})
        EXPECT_EQ(peer->Errors().find("Sanitizer"), std::string::npos) << peer->Errors();
}
