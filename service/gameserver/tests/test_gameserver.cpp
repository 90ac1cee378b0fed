#include "service/gameserver/GameServer.h"

#include "netlib/CConnectionManager.h"
#include "netlib/CMessaging.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/CSocket.h"
#include "netlib/CTransportManager.h"

#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{

class ClientRoom : public netlib::IRoomMatching
{
public:
    ClientRoom() { netlib::SetRoomMatching(this); }
    ~ClientRoom() override { netlib::SetRoomMatching(nullptr); }
    int32_t GetMemberId() override { return m_own.load(); }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return false; }
    uint32_t GetRoomMask() override { return GetMemberMask(1) | GetMemberMask(m_own.load()); }
    int32_t GetTransportType(int32_t protocol) override { return protocol == 1 ? 2 : (protocol == 0 || protocol == 2 ? 1 : 0); }
    void SetMemberId(int32_t id) override { m_own = id; }
    std::atomic<int32_t> m_own{-1};
};

} // namespace

TEST(GameServerProbe, Connects)
{
    const std::string program = travik::test::binaryDir() + "/service/gameserver/nitrolane_gameserver";
    FILE* server = popen((program + " --host 127.0.0.1 --expect 2 --names ann,bob --room 3 --idle-seconds 20").c_str(), "r");
    ASSERT_NE(server, nullptr);
    unsigned tcp = 0, udp = 0;
    ASSERT_EQ(std::fscanf(server, "gameserver tcp=%u udp=%u", &tcp, &udp), 2);
    ClientRoom room;
    netlib::CSocket::SetBindAddress(htonl(INADDR_LOOPBACK));
    static_cast<netlib::COnlineImpl*>(netlib::GetOnline())->Initialize();
    netlib::GetOnline()->SetIsOnlineGame(true);
    netlib::CConnectionManager::Initialize();
    netlib::CPacketManager::Initialize();
    netlib::CNetworkId id;
    id.m_tcpPort = uint16_t(tcp);
    id.m_udpPort = uint16_t(udp);
    const uint8_t lo[4] = {127, 0, 0, 1};
    std::memcpy(id.m_tcpAddress, lo, 4);
    std::memcpy(id.m_udpAddress, lo, 4);
    id.m_flags = 3;
    netlib::GetConnectionMgr()->Connect(1, id);
    bool connected = false;
    for (int i = 0; i < 500 && !connected; ++i)
    {
        netlib::GetOnline()->ReceivePackets();
        netlib::GetOnline()->Update();
        netlib::GetConnectionMgr()->Update();
        netlib::GetOnline()->SendPackets();
        connected = netlib::GetConnectionMgr()->IsConnected(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(connected) << room.m_own.load();
    netlib::CPacketManager::Terminate();
    netlib::CConnectionManager::Terminate();
    pclose(server);
}
