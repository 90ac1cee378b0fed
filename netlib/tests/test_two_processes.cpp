// Two processes, each with its own connection and transport managers, talk
// over loopback UDP and TCP: the handshake completes, framed packets travel
// both ways, and the survivor times the connection out once the other dies.
#include "netlib/CConnectionManager.h"
#include "netlib/CSocket.h"
#include "netlib/CTransportManager.h"

#include "FakeRoom.h"
#include "TransportSupport.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace netlib::test
{
namespace
{

// The handler signature carries no packet type, so each registered wrapper passes its own constant
// and the reply goes out under the type it came in on.
void EchoToSender(int32_t member, const uint8_t* payload, int32_t length, uint8_t type)
{
    GetConnectionMgr()->SendTo(type, member, payload, length);
}
void EchoMatching(int32_t member, const uint8_t* payload, int32_t length)
{
    EchoToSender(member, payload, length, PACKET_MATCHING);
}
void EchoPackets(int32_t member, const uint8_t* payload, int32_t length)
{
    EchoToSender(member, payload, length, PACKET_PACKET_MANAGER);
}

// The server: member 1, protocol 1 over TCP as in an online room. Tells
// the parent its ports, then echoes until it is killed.
[[noreturn]] void RunServer(int portPipe)
{
    // SIGALRM ends the process by default, so the endless loop below cannot outlive the test by
    // more than 30 seconds even if the parent never kills it.
    alarm(30);
    CSocket::SetBindAddress(Loopback());
    FakeRoom room({}, 1, 1);
    room.m_transportTypes[1] = TRANSPORT_TCP;
    CConnectionManager::RegisterPacketType(PACKET_MATCHING, PROTOCOL_1, &EchoMatching);
    CConnectionManager::RegisterPacketType(PACKET_PACKET_MANAGER, PROTOCOL_0, &EchoPackets);
    if (CConnectionManager::Initialize() != 0)
    {
        // _exit skips the atexit handlers and stdio buffers that fork copied from the parent's
        // test run. The status codes 2 and 3 tell the two failures apart.
        _exit(2);
    }
    CNetworkId listen = GetTransportMgr()->GetListenNetworkId(0);
    uint16_t ports[2] = {listen.m_udpPort, 0};
    // The TCP port is found by scanning the slots for a TCP transport. If there is none, ports[1]
    // stays 0 and the parent's ASSERT_NE on it fails.
    for (int32_t slot = 0; slot < CTransportManager::kMaxTransports; ++slot)
    {
        std::shared_ptr<CTransport> transport = GetTransportMgr()->GetTransport(slot);
        if (transport && transport->GetType() == TRANSPORT_TCP)
        {
            ports[1] = transport->GetLocalNetworkId().m_tcpPort;
        }
    }
    if (write(portPipe, ports, sizeof(ports)) != sizeof(ports))
    {
        _exit(3);
    }
    for (;;)
    {
        GetConnectionMgr()->Update();
        usleep(5000);
    }
}

// Handlers get no context argument, so what they receive is collected in statics. Every access to
// got holds the mutex.
struct Echoes
{
    static inline std::mutex mutex;
    static inline std::vector<std::pair<uint8_t, std::string>> got;
    static void Record(uint8_t type, const uint8_t* payload, int32_t length)
    {
        std::lock_guard<std::mutex> lock(mutex);
        got.emplace_back(type, std::string(payload, payload + length));
    }
    // The handler is not told its type, so it records a fixed tag. The final comparison expects
    // these same values, 4 and 6.
    static void Matching(int32_t, const uint8_t* payload, int32_t length) { Record(4, payload, length); }
    static void Packets(int32_t, const uint8_t* payload, int32_t length) { Record(6, payload, length); }
    static size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    }
};

// Each pass runs one Update, sleeps 4 ms and only then tests the condition, so the client's
// manager is driven only while the test waits here.
bool UpdateUntil(const std::function<bool()>& condition, int32_t milliseconds)
{
    return WaitFor(
        [&] {
            GetConnectionMgr()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            return condition();
        },
        milliseconds);
}

TEST(TwoProcesses, HandshakeTrafficAndTimeOutWhenThePeerDies)
{
    int ports[2];
    ASSERT_EQ(pipe(ports), 0);
    // The fork comes before this process initializes its managers, so each side builds its own and
    // shares only the pipe.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(ports[0]);
        RunServer(ports[1]);
    }
    // With the parent's write end closed, a child that dies early gives end of file: poll wakes,
    // read returns 0 and the size check fails instead of blocking.
    close(ports[1]);
    // A failed ASSERT returns from the test at once; the destructor still kills and reaps the
    // child on that path.
    struct Reaper
    {
        pid_t pid;
        ~Reaper()
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{child};

    uint16_t serverPorts[2] = {};
    pollfd entry{ports[0], POLLIN, 0};
    ASSERT_GT(poll(&entry, 1, 10000), 0);
    ASSERT_EQ(read(ports[0], serverPorts, sizeof(serverPorts)), ssize_t(sizeof(serverPorts)));
    close(ports[0]);
    ASSERT_NE(serverPorts[0], 0);
    ASSERT_NE(serverPorts[1], 0);

    CSocket::SetBindAddress(Loopback());
    COnline::Destroy();
    {
        // got is static and outlives one run of the test, so leftovers of a repeated run would
        // break the exact comparison below.
        std::lock_guard<std::mutex> lock(Echoes::mutex);
        Echoes::got.clear();
    }
    FakeRoom room({}, -1, 1);
    room.m_transportTypes[1] = TRANSPORT_TCP;
    CConnectionManager::RegisterPacketType(PACKET_MATCHING, PROTOCOL_1, &Echoes::Matching);
    CConnectionManager::RegisterPacketType(PACKET_PACKET_MANAGER, PROTOCOL_0, &Echoes::Packets);
    ASSERT_EQ(CConnectionManager::Initialize(), 0);
    CConnectionManager* manager = GetConnectionMgr();

    CNetworkId server;
    uint32_t loopback = Loopback();
    std::memcpy(server.m_udpAddress, &loopback, 4);
    std::memcpy(server.m_tcpAddress, &loopback, 4);
    server.m_udpPort = serverPorts[0];
    server.m_tcpPort = serverPorts[1];
    server.m_flags = CNetworkId::FLAG_UDP | CNetworkId::FLAG_TCP;
    manager->Connect(1, server);

    EXPECT_TRUE(UpdateUntil([&] { return manager->IsConnected(1); }, 10000));
    EXPECT_EQ(room.m_local, 17) << "the server assigns the first free member id";
    ASSERT_NE(GetTransportMgr()->GetTransportByPeer(TRANSPORT_TCP, server), nullptr);

    // One message for each registered protocol. The length 8 leaves out the terminating zero.
    EXPECT_GT(manager->SendTo(PACKET_MATCHING, 1, "over tcp", 8), 0);
    EXPECT_GT(manager->SendTo(PACKET_PACKET_MANAGER, 1, "over udp", 8), 0);
    EXPECT_TRUE(UpdateUntil([] { return Echoes::Count() >= 2; }, 5000));
    {
        std::lock_guard<std::mutex> lock(Echoes::mutex);
        // The two echoes use separate transports and may arrive in either order; sorting puts tag
        // 4 before tag 6.
        std::sort(Echoes::got.begin(), Echoes::got.end());
        EXPECT_EQ(Echoes::got, (std::vector<std::pair<uint8_t, std::string>>{{4, "over tcp"}, {6, "over udp"}}));
    }

    // SIGKILL cannot be caught, so the server's code gets no chance to say goodbye.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Set only after the echo checks, so this limit does not apply to the handshake or the
    // traffic.
    manager->SetConnectionTimeouts(1000);
    EXPECT_TRUE(UpdateUntil([&] { return !manager->IsConnected(1); }, 10000));
    int32_t member = 0;
    // Two queues report the same loss: the connection manager's names the member, the online one's
    // gives the cause.
    EXPECT_EQ(manager->GetEventQueue().GetEventData(CConnectionManager::EVENT_DISCONNECTED, &member, 4), 4);
    EXPECT_EQ(member, 1);
    int32_t cause = 0;
    EXPECT_EQ(GetOnline()->GetEventQueue().GetEventData(COnline::EVENT_DISCONNECTED, &cause, 4), 4);
    EXPECT_EQ(cause, COnline::DISCONNECT_SERVER_TIMED_OUT);

    CConnectionManager::Terminate();
    CConnectionManager::UnregisterPacketType(PACKET_MATCHING);
    CConnectionManager::UnregisterPacketType(PACKET_PACKET_MANAGER);
    COnline::Destroy();
}

} // namespace
} // namespace netlib::test
