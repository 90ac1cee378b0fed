// Two lobby clients against the reference lobby (service/lobby.py): the
// handshake, login, a room created by one, found and joined by the other,
// the pushes of the join and the leave.
#include "engine/testing/TestPaths.h"
#include "online/KavrinMPLobby.h"
#include "online/KavrinServerConfig.h"
#include "online/tests/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using onlinetest::Pump;

namespace {
class LobbyProcess
{
public:
    LobbyProcess() : m_child({travik::test::sourceDir() + "/service/lobby.py", "--port", "0"})
    {
        std::sscanf(m_child.FirstLine().c_str(), "lobby=%d", &m_port);
    }
    int Port() const { return m_port; }

private:
    onlinetest::ChildProcess m_child;
    int m_port = 0;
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

class ReferenceLobby : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_GT(m_service.Port(), 0);
        std::ofstream(m_root / "oconf.bar") << "KGI: 7\n";
        KavrinSereverConfig::SetFolders(m_root.string() + "/", m_root.string() + "/");
    }
    void TearDown() override { KavrinSereverConfig::ResetProcessValues(); }
    // Polls both clients until the player's last call is the one named.
    void Until(LobbyPlayer& player, const std::string& call)
    {
        ASSERT_TRUE(Pump(
            [&] {
                m_a->Update();
                m_b->Update();
            },
            [&] { return !player.calls.empty() && player.calls.back() == call; }))
            << (player.calls.empty() ? "nothing" : player.calls.back());
    }
    void SignIn(KavrinMPLobby& lobby, LobbyPlayer& player, const char* name)
    {
        lobby.mpSendEstablishConnection();
        Until(player, "established");
        lobby.mpSendLobbyLogin(7, name, 2, 1);
        Until(player, "login");
    }

    LobbyProcess m_service;
    onlinetest::TempFolder m_folder{"lobbyservice"};
    std::filesystem::path m_root = m_folder.Path();
    LobbyPlayer m_pa, m_pb;
    std::unique_ptr<KavrinMPLobby> m_a, m_b;
};
} // namespace

TEST_F(ReferenceLobby, CreateFindJoinLeave)
{
    const std::string address = "socket://127.0.0.1:" + std::to_string(m_service.Port());
    m_a = std::make_unique<KavrinMPLobby>(&m_pa, address.c_str());
    m_b = std::make_unique<KavrinMPLobby>(&m_pb, address.c_str());
    SignIn(*m_a, m_pa, "aa");
    SignIn(*m_b, m_pb, "bb");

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
    EXPECT_EQ(m_pa.pushedName, "bb");

    m_b->mpSendLeaveLobby();
    Until(m_pb, "leave");
    Until(m_pa, "push 21");
    EXPECT_FALSE(m_b->mpIsInRoom());

    // A room that does not exist: the server's code, the client stays up.
    m_b->mpSendJoinLobby(9999, 0, nullptr, 0);
    Until(m_pb, "function 3");
    EXPECT_TRUE(m_b->IsConnected());
}
