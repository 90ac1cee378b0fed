// Lobby clients against the reference service with its lobby (service/,
// started here on free loopback ports): accounts signed in through the web
// login, their session tokens carried by the lobby login; a room created by
// one, found and joined by the other, the pushes of the join and the leave.
#include "engine/testing/TestPaths.h"
#include "online/KavrinHttp.h"
#include "online/KavrinLogin.h"
#include "online/KavrinMPLobby.h"
#include "online/KavrinServerConfig.h"
#include "online/LobbyParameter.h"
#include "online/tests/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

using onlinetest::Pump;
using onlinetest::Recorder;

namespace {
// The web service with the lobby in its process, on free loopback ports.
class LobbyProcess
{
public:
    explicit LobbyProcess(const std::filesystem::path& data, std::vector<std::string> more = {})
        : m_child(Arguments(data, std::move(more)))
    {
        std::sscanf(m_child.FirstLine().c_str(), "http=%d https=%*d lobby=%d", &m_http, &m_lobby);
    }
    static std::vector<std::string> Arguments(const std::filesystem::path& data, std::vector<std::string> more)
    {
        std::vector<std::string> all{travik::test::sourceDir() + "/service/nitrolane_service.py", "--data",
                                     data.string(), "--http-port", "0", "--lobby-port", "0", "--game-server",
                                     "127.0.0.1:7000:7001"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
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
    std::vector<std::string> members;    // of the last join answer
    std::map<int, std::vector<std::string>> pushed; // the texts of the last push of each id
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
    void OnMPJoinSessionSuccess(DataPacket* p) override
    {
        // A member record: name, second text, status, parameter.
        int count = 0;
        p->getInt(count);
        members.clear();
        for (int i = 0; i < count; ++i) {
            members.push_back(Text(p));
            Text(p);
            unsigned char status;
            p->getByte(status);
            members.back() += "/" + Text(p);
        }
        calls.push_back("join");
    }
    void OnMPLeaveSessionSuccess() override { calls.push_back("leave"); }
    void OnMPKickOutPlayerSuccess() override { calls.push_back("kick"); }
    void OnMPStartGameSuccess(DataPacket*) override { calls.push_back("start"); }
    void OnMPSetParamSuccess(int id) override { calls.push_back("param " + std::to_string(id)); }
    void OnMPAutoMatchRequeset(int code) override { calls.push_back("automatch " + std::to_string(code)); }
    void OnMPAutoMatchRequesetCancel() override { calls.push_back("cancel"); }
    void OnMPGetPlayerCounterSuccess(DataPacket* p) override
    {
        int players = -1, rooms = -1;
        p->getInt(players);
        p->getInt(rooms);
        calls.push_back("counter " + std::to_string(players) + " " + std::to_string(rooms));
    }
    void OnMPProcessPushMessages(DataPacket* p, int id) override
    {
        std::vector<std::string>& texts = pushed[id];
        texts.clear();
        texts.push_back(Text(p));
        if (id == 50) {
            short tcp = 0, udp = 0;
            p->getShort(tcp);
            p->getShort(udp);
            texts.push_back(std::to_string(tcp) + " " + std::to_string(udp));
        } else {
            texts.push_back(Text(p));
        }
        calls.push_back("push " + std::to_string(id));
    }
    static std::string Text(DataPacket* p)
    {
        char* text = nullptr;
        short n = 0;
        std::string out;
        if (p->getShortLenString(text, n))
            out.assign(text, static_cast<size_t>(n));
        delete[] text;
        return out;
    }
    bool Heard(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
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
        m_c.reset();
        KavrinSocket::SetResolver({});
        KavrinSocket::Clearup();
        KavrinHttp::SetCAFile("");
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
                for (auto* lobby : {&m_a, &m_b, &m_c})
                    if (*lobby)
                        (*lobby)->Update();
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
    // A new account, signed in to the web service and then to the lobby.
    void Join(std::unique_ptr<KavrinMPLobby>& lobby, LobbyPlayer& player, Account& account, const char* name)
    {
        Register(account, name);
        lobby = std::make_unique<KavrinMPLobby>(&player, m_address.c_str());
        SignIn(*lobby, player, account);
    }

    onlinetest::TempFolder m_folder{"lobbyservice"};
    std::filesystem::path m_root = m_folder.Path();
    LobbyProcess m_service{m_root / "service"};
    std::string m_address;
    LobbyPlayer m_pa, m_pb, m_pc;
    std::unique_ptr<KavrinMPLobby> m_a, m_b, m_c;
};
} // namespace

TEST_F(ReferenceLobby, CreateFindJoinLeave)
{
    Account anna, bob;
    Join(m_a, m_pa, anna, "anna");
    Join(m_b, m_pb, bob, "bob");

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
    EXPECT_EQ(m_pa.pushed[17][0], "bob");
    EXPECT_EQ(m_pb.members, (std::vector<std::string>{"anna/", "bob/"}));

    m_b->mpSendLeaveLobby();
    Until(m_pb, "leave");
    Until(m_pa, "push 21");
    EXPECT_EQ(m_pa.pushed[21], (std::vector<std::string>{"anna", "bob"})); // the master, who left
    EXPECT_FALSE(m_b->mpIsInRoom());

    // A room that does not exist: the server's code (a room that cannot be
    // joined), the client stays up.
    m_b->mpSendJoinLobby(9999, 0, nullptr, 0);
    Until(m_pb, "function 16399");
    EXPECT_TRUE(m_b->IsConnected());
    // A room without a name (its name field is left out altogether).
    m_b->mpSendCreateLobby("", 1, 0, 6, nullptr, 0, nullptr, 0, nullptr);
    Until(m_pb, "create");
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

TEST_F(ReferenceLobby, MasterKicksLaunchesAndTheGameServerIsPushed)
{
    Account anna, bob, carl;
    Join(m_a, m_pa, anna, "anna");
    Join(m_b, m_pb, bob, "bob");
    Join(m_c, m_pc, carl, "carl");
    m_a->mpSendCreateLobby("race", 1, 0, 6, "track 3", 7, "1 2 3", 5, nullptr);
    Until(m_pa, "create");
    for (auto [lobby, player] : {std::pair{m_b.get(), &m_pb}, std::pair{m_c.get(), &m_pc}}) {
        lobby->mpSendJoinLobby(m_pa.createdRoom, 0, "4 5 6", 5);
        Until(*player, "join");
        Until(m_pa, "push 17");
    }
    EXPECT_EQ(m_pc.members, (std::vector<std::string>{"anna/1 2 3", "bob/4 5 6", "carl/4 5 6"}));

    // A member's parameter and status reach the others.
    m_b->mpSendSetUserParameter("ready", 5);
    Until(m_pb, "param 37");
    Until(m_pa, "push 38");
    Until(m_pc, "push 38");
    EXPECT_EQ(m_pc.pushed[38][0], "bob");
    m_c->mpSendSetPlayerStatus(1);
    Until(m_pc, "param 40");
    Until(m_pb, "push 41");
    EXPECT_EQ(m_pb.pushed[41][0], "carl");
    m_a->mpSendSetGameParameter("track 4", 7, nullptr);
    Until(m_pa, "param 34");

    // Only the master kicks; the kicked member and the others hear it.
    m_b->mpSendKickOut("carl");
    Until(m_pb, "function 6");
    m_a->mpSendKickOut("carl");
    Until(m_pa, "kick");
    Until(m_pc, "push 32");
    Until(m_pb, "push 32");
    EXPECT_EQ(m_pb.pushed[32], (std::vector<std::string>{"race", "carl"}));

    // The launch: its answer to the master, 44 to the others, then the game
    // server's address to every member, taken by both clients.
    m_b->mpSendLaunchLobbyGame();
    Until(m_pb, "function 6");
    m_a->mpSendLaunchLobbyGame();
    Until(m_pa, "push 50");
    Until(m_pb, "push 50");
    EXPECT_TRUE(m_pa.Heard("start"));
    EXPECT_TRUE(m_pb.Heard("push 44"));
    EXPECT_FALSE(m_pc.Heard("push 50"));
    EXPECT_EQ(m_pb.pushed[50], (std::vector<std::string>{"127.0.0.1", "7000 7001"}));
    EXPECT_TRUE(m_a->mpIsInGame());
    EXPECT_TRUE(m_b->mpIsInGame());
}

TEST_F(ReferenceLobby, SearchesAutoMatchAndOneConnectionPerAccount)
{
    std::ofstream(m_root / "oconf.bar", std::ios::app) << "GAME_PARAM_COUNT: 2\nGAME_PARAM_TYPE: 0|0\n";
    Account anna, bob;
    Join(m_a, m_pa, anna, "anna");
    Join(m_b, m_pb, bob, "bob");
    CLobbyParameterAndQuery values;
    values.SetParameterValue(0, "7");
    m_a->mpSendCreateLobby("alpha", 1, 0, 6, nullptr, 0, nullptr, 0, &values);
    Until(m_pa, "create");

    struct Search
    {
        const char* name;
        std::function<void()> send;
        int rooms;
    };
    CLobbyParameterAndQuery seven, eight;
    seven.AddQueryCondition(0, kCompareEqual, "7");
    eight.AddQueryCondition(0, kCompareEqual, "8");
    const char annaOnly[] = {0x00, 0x04, 'a', 'n', 'n', 'a'};
    const char nobody[] = {0x00, 0x03, 'e', 'v', 'e'};
    const Search searches[] = {
        {"list, parameter 7", [&] { m_b->mpSendGetLobbyListWithGameParam(1, 0, 10, &seven, 0); }, 1},
        {"list, parameter 8", [&] { m_b->mpSendGetLobbyListWithGameParam(1, 0, 10, &eight, 0); }, 0},
        {"name", [&] { m_b->mpSendGetLobbyForName("alpha"); }, 1},
        {"another name", [&] { m_b->mpSendGetLobbyForNameWithGameParam("beta"); }, 0},
        {"a friend in it", [&] { m_b->mpSendGetLobbyForFriend(1, 0, 1, annaOnly, sizeof annaOnly); }, 1},
        {"no friend in it",
         [&] { m_b->mpSendGetLobbyForFriendWithGameParam(1, 0, 1, nobody, sizeof nobody, nullptr); }, 0},
        // Two friends counted, one of them without a name (so not sent).
        {"a friend in it, parameter 7",
         [&] { m_b->mpSendGetLobbyForFriendWithGameParam(1, 0, 2, annaOnly, sizeof annaOnly, &seven); }, 1},
    };
    for (const Search& search : searches) {
        SCOPED_TRACE(search.name);
        m_pb.calls.clear();
        search.send();
        Until(m_pb, "list");
        EXPECT_EQ(m_pb.rooms, search.rooms);
    }
    m_b->mpSendGetPlayerCounter();
    Until(m_pb, "counter 2 1");

    // Auto-match: the first makes a room and waits (16433), the second joins it.
    m_b->mpSendAutoMatchRequest("quick", 5, nullptr, 0, 4, 0, 0);
    Until(m_pb, "automatch 16433");
    m_a->mpSendLeaveLobby();
    Until(m_pa, "leave");
    m_a->mpSendAutoMatchRequest("quick", 5, nullptr, 0, 4, 0, 0);
    Until(m_pa, "automatch 0");
    Until(m_pb, "push 17");
    EXPECT_TRUE(m_a->mpIsInRoom());
    m_a->mpSendCancelAutoMatchRequest();
    Until(m_pa, "cancel");
    Until(m_pb, "push 21");

    // The same account signs in again elsewhere: the first connection is told.
    LobbyPlayer second;
    KavrinMPLobby again(&second, m_address.c_str());
    again.SetSessionToken(anna.login.GetSessionToken());
    again.mpSendEstablishConnection();
    ASSERT_TRUE(Pump([&] { again.Update(); }, [&] { return second.Heard("established"); }));
    const std::string uid = anna.login.GetUID();
    again.mpSendLobbyLogin(7, uid.c_str(), static_cast<int>(uid.size()), 1);
    ASSERT_TRUE(Pump([&] { again.Update(); }, [&] { return second.Heard("login"); }));
    Until(m_pa, "push 80");
    m_a->mpSendGetPlayerCounter();
    Until(m_pa, "function 4");
}

TEST_F(ReferenceLobby, TheTokenTravelsOnlyThroughTlsOrToALoopbackHost)
{
    // "nitrolane.test" is this machine, but not by a loopback name.
    KavrinSocket::SetResolver([](const char* name, KavrinHostEntry& entry) {
        if (std::string(name) != "nitrolane.test" && std::string(name) != "127.0.0.1")
            return false;
        entry.addrLength = 4;
        entry.addr[0] = 127;
        entry.addr[3] = 1;
        return true;
    });
    Account anna;
    Register(anna, "anna");

    // A plain lobby reached by a name: the login goes without the token,
    // and the lobby refuses it.
    const std::string plain = "socket://nitrolane.test:" + std::to_string(m_service.Lobby());
    m_a = std::make_unique<KavrinMPLobby>(&m_pa, plain.c_str());
    ASSERT_FALSE(m_a->UsesTls());
    LobbyLogin(*m_a, m_pa, anna.login.GetUID(), anna.login.GetSessionToken(), "function 4");

    // The same service with https: its lobby speaks TLS with the service's
    // certificate, which the client checks; the token goes and is taken.
    const std::string cert = (m_root / "cert.pem").string();
    const std::string key = (m_root / "key.pem").string();
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=nitrolane.test "
                                "-addext subjectAltName=DNS:nitrolane.test -keyout " +
                                key + " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    m_a.reset();
    LobbyProcess secure(m_root / "service", {"--https-port", "0", "--cert", cert, "--key", key});
    ASSERT_GT(secure.Lobby(), 0);
    std::ofstream(m_root / "oconf.bar", std::ios::app) << "CAFile: " << cert << "\nLobbyTLS: 1\n";
    KavrinSereverConfig reread("1.0");
    const std::string tls = "socket://nitrolane.test:" + std::to_string(secure.Lobby());
    m_b = std::make_unique<KavrinMPLobby>(&m_pb, tls.c_str());
    ASSERT_TRUE(m_b->UsesTls());
    LobbyLogin(*m_b, m_pb, anna.login.GetUID(), anna.login.GetSessionToken(), "login");
    m_b->mpSendCreateLobby("race", 1, 0, 6, nullptr, 0, nullptr, 0, nullptr);
    Until(m_pb, "create");
}
