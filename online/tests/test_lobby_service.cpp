// Lobby clients against the reference service with its lobby (service/,
// started here on free loopback ports): accounts signed in through the web
// login, their session tokens carried by the lobby login; a room created by
// one, found and joined by the other, the pushes of the join and the leave.
#include "engine/testing/TestPaths.h"
#include "online/KavrinLogin.h"
#include "online/KavrinMPLobby.h"
#include "online/KavrinServerConfig.h"
#include "online/tests/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using onlinetest::Pump;
using onlinetest::Recorder;

namespace {
// The web service with the lobby in its process, on free loopback ports.
class LobbyProcess
{
public:
    explicit LobbyProcess(const std::filesystem::path& data)
        : m_child({travik::test::sourceDir() + "/service/nitrolane_service.py", "--data", data.string(), "--http-port",
                   "0", "--lobby-port", "0"})
    {
        std::sscanf(m_child.FirstLine().c_str(), "http=%d https=%*d lobby=%d", &m_http, &m_lobby);
    }
    int Http() const { return m_http; }
    int Lobby() const { return m_lobby; }

private:
    onlinetest::ChildProcess m_child;
    int m_http = 0;
    int m_lobby = 0;
};

struct LobbyPlayer final : KavrinMPBaseObserver
{
    std::vector<std::string> calls;
    int rooms = -1;
    int firstRoom = -1;
    int createdRoom = -1;
    std::string pushedName;
    void OnMPNetworkError(int e) override { calls.push_back("network " + std::to_string(e)); }
    void OnMPFunctionError(const char*, int code) override { calls.push_back("function " + std::to_string(code)); }
    void OnMPEstablishConnectionSuccess() override { calls.push_back("established"); }
    void OnMPDisconnectSuccess() override { calls.push_back("disconnected"); }
    void OnMPLoginSuccess(DataPacket*) override { calls.push_back("login"); }
    void OnMPCreateSessionSuccess(DataPacket* p) override
    {
        p->getInt(createdRoom);
        calls.push_back("create");
    }
    void OnMPListSessionSuccess(DataPacket* p) override
    {
        p->getInt(rooms);
        p->getInt(firstRoom);
        calls.push_back("list");
    }
    void OnMPJoinSessionSuccess(DataPacket*) override { calls.push_back("join"); }
    void OnMPLeaveSessionSuccess() override { calls.push_back("leave"); }
    void OnMPKickOutPlayerSuccess() override { calls.push_back("kick"); }
    void OnMPStartGameSuccess(DataPacket*) override { calls.push_back("start"); }
    void OnMPProcessPushMessages(DataPacket* p, int id) override
    {
        char* name = nullptr;
        short n = 0;
        if (p->getShortLenString(name, n))
            pushedName = name;
        delete[] name;
        calls.push_back("push " + std::to_string(id));
    }
};

// An account of the web service, signed in: its user id and session token.
struct Account
{
    KavrinLogin login;
    Recorder recorder;
};

class ReferenceLobby : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_GT(m_service.Http(), 0);
        ASSERT_GT(m_service.Lobby(), 0);
        std::ofstream(m_root / "oconf.bar") << "KGI: 7\nConfigURL: http://127.0.0.1:" << m_service.Http()
                                            << "/ope/ServerConfig.php\n";
        KavrinSereverConfig::ResetProcessValues();
        KavrinSereverConfig::SetFolders(m_root.string() + "/", m_root.string() + "/");
        KavrinSocket::Startup();
        KavrinSereverConfig config("1.0");
        int status = -2;
        config.SendGetServerConfig(status);
        ASSERT_TRUE(Pump([&] { config.Update(); }, [&] { return !config.IsRequestInProgress(); }));
        m_address = "socket://127.0.0.1:" + std::to_string(m_service.Lobby());
    }
    void TearDown() override
    {
        m_a.reset();
        m_b.reset();
        KavrinSocket::Clearup();
        KavrinSereverConfig::ResetProcessValues();
    }
    static void Settle(KavrinLogin& login)
    {
        ASSERT_TRUE(Pump([&] { login.Update(); }, [&] { return !login.IsRequestInProgress(); }));
    }
    void Register(Account& account, const char* name)
    {
        account.login.RegisterObserver(&account.recorder);
        ASSERT_TRUE(account.login.sendRegister(name, "pw 12345", "x@example.test", "uk", 0, nullptr, 0, nullptr, 1));
        Settle(account.login);
        ASSERT_TRUE(account.login.SendLogin(name, "pw 12345", nullptr, 0, nullptr, "en", 1));
        Settle(account.login);
        ASSERT_TRUE(account.login.IsSignedIn());
        ASSERT_FALSE(account.login.GetSessionToken().empty());
    }
    // Polls both clients until the player's last call is the one named.
    void Until(LobbyPlayer& player, const std::string& call)
    {
        ASSERT_TRUE(Pump(
            [&] {
                if (m_a)
                    m_a->Update();
                if (m_b)
                    m_b->Update();
            },
            [&] { return !player.calls.empty() && player.calls.back() == call; }))
            << (player.calls.empty() ? "nothing" : player.calls.back());
    }
    // Connects and logs in with the user id given and the token given.
    void LobbyLogin(KavrinMPLobby& lobby, LobbyPlayer& player, const std::string& uid, const std::string& token,
                    const char* outcome)
    {
        lobby.SetSessionToken(token);
        lobby.mpSendEstablishConnection();
        Until(player, "established");
        lobby.mpSendLobbyLogin(7, uid.c_str(), static_cast<int>(uid.size()), 1);
        Until(player, outcome);
    }
    void SignIn(KavrinMPLobby& lobby, LobbyPlayer& player, Account& account)
    {
        LobbyLogin(lobby, player, account.login.GetUID(), account.login.GetSessionToken(), "login");
    }

    onlinetest::TempFolder m_folder{"lobbyservice"};
    std::filesystem::path m_root = m_folder.Path();
    LobbyProcess m_service{m_root / "service"};
    std::string m_address;
    LobbyPlayer m_pa, m_pb;
    std::unique_ptr<KavrinMPLobby> m_a, m_b;
};
} // namespace

TEST_F(ReferenceLobby, CreateFindJoinLeave)
{
    Account anna, bob;
    Register(anna, "anna");
    Register(bob, "bob");
    m_a = std::make_unique<KavrinMPLobby>(&m_pa, m_address.c_str());
    m_b = std::make_unique<KavrinMPLobby>(&m_pb, m_address.c_str());
    SignIn(*m_a, m_pa, anna);
    SignIn(*m_b, m_pb, bob);

    m_a->mpSendCreateLobby("race", 1, 0, 6, nullptr, 0, nullptr, 0, nullptr);
    Until(m_pa, "create");
    EXPECT_TRUE(m_a->mpIsMaster());
    EXPECT_GT(m_pa.createdRoom, 0);

    m_b->mpSendGetLobbyList(1, 0, 10, nullptr, 0);
    Until(m_pb, "list");
    EXPECT_EQ(m_pb.rooms, 1);
    EXPECT_EQ(m_pb.firstRoom, m_pa.createdRoom);

    m_b->mpSendJoinLobby(m_pb.firstRoom, 0, nullptr, 0);
    Until(m_pb, "join");
    EXPECT_TRUE(m_b->mpIsInRoom());
    EXPECT_FALSE(m_b->mpIsMaster());
    Until(m_pa, "push 17");
    // The account's name from the service, not a name the client declared.
    EXPECT_EQ(m_pa.pushedName, "bob");

    m_b->mpSendLeaveLobby();
    Until(m_pb, "leave");
    Until(m_pa, "push 21");
    EXPECT_FALSE(m_b->mpIsInRoom());

    // A room that does not exist: the server's code, the client stays up.
    m_b->mpSendJoinLobby(9999, 0, nullptr, 0);
    Until(m_pb, "function 3");
    EXPECT_TRUE(m_b->IsConnected());
}

TEST_F(ReferenceLobby, LoginNeedsALiveTokenOfTheUserItNames)
{
    Account anna, bob;
    Register(anna, "anna");
    Register(bob, "bob");
    const std::string annaId = anna.login.GetUID();
    const std::string annaToken = anna.login.GetSessionToken();
    struct Case
    {
        const char* name;
        std::string uid;
        std::string token;
    } cases[] = {
        {"no token", annaId, ""},
        {"forged token", annaId, "forged-token-forged-token-forged"},
        {"another account's token", annaId, bob.login.GetSessionToken()},
        {"a user id that is not a number", "anna", annaToken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pa.calls.clear();
        m_a = std::make_unique<KavrinMPLobby>(&m_pa, m_address.c_str());
        LobbyLogin(*m_a, m_pa, c.uid, c.token, "function 4");
        // Refused: the room requests that follow are refused too.
        m_a->mpSendCreateLobby("race", 1, 0, 6, nullptr, 0, nullptr, 0, nullptr);
        Until(m_pa, "function 4");
    }
    // The right token opens it; after the web logout it no longer does.
    m_a = std::make_unique<KavrinMPLobby>(&m_pa, m_address.c_str());
    LobbyLogin(*m_a, m_pa, annaId, annaToken, "login");
    ASSERT_TRUE(anna.login.SendLogout());
    Settle(anna.login);
    m_b = std::make_unique<KavrinMPLobby>(&m_pb, m_address.c_str());
    LobbyLogin(*m_b, m_pb, annaId, annaToken, "function 4");
}
