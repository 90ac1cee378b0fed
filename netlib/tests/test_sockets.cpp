// UDP and TCP transports over real loopback sockets; the broadcast port in
// a network namespace of the test's own.
#include "netlib/CSocket.h"
#include "netlib/CTcp.h"
#include "netlib/CTransportManager.h"
#include "netlib/CUdp.h"

#include "TransportSupport.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace netlib::test
{
namespace
{

CNetworkId TcpId(uint32_t address, uint16_t port)
{
    CNetworkId id;
    std::memcpy(id.m_tcpAddress, &address, 4);
    id.m_tcpPort = port;
    id.m_flags = CNetworkId::FLAG_TCP;
    return id;
}

// A listening TCP socket of the test's own on the loopback address.
class RawListener
{
public:
    explicit RawListener(int32_t receiveBuffer = 0)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
        {
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = Loopback();
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_fd, 4);
        socklen_t size = sizeof(address);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~RawListener() { close(m_fd); }
    int AcceptOne()
    {
        pollfd entry{m_fd, POLLIN, 0};
        return poll(&entry, 1, 3000) > 0 ? accept(m_fd, nullptr, nullptr) : -1;
    }

    int m_fd;
    uint16_t m_port = 0;
};

void WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

class SocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSocket::SetBindAddress(Loopback());
        DeliveryLog::Get().Take();
        CTransportManager::SetPacketDispatch(&DeliveryLog::Record);
    }
    void TearDown() override
    {
        CTransportManager::Terminate();
        CTransportManager::SetPacketDispatch(nullptr);
    }
};

TEST_F(SocketTest, UdpDeliversEveryQueuedDatagramWithItsSender)
{
    // Push the socket's descriptor past 256, beyond what a select with a
    // fixed descriptor count watches.
    std::vector<int> filler;
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0 && fd < 300; fd = open("/dev/null", O_RDONLY))
    {
        filler.push_back(fd);
    }
    std::unique_ptr<CUdp> udp(CUdp::CreateByPort(0, CTransport::FLAG_LISTEN | CTransport::FLAG_BROADCAST));
    ASSERT_TRUE(udp->GetSocket().IsOpen());
    uint16_t port = udp->GetLocalNetworkId().m_udpPort;
    ASSERT_NE(port, 0);
    RawUdp first;
    RawUdp second;
    first.SendTo(port, Packet(6, {1, 2}));
    second.SendTo(port, Packet(4, {3}));
    ASSERT_TRUE(WaitFor([&] {
        int available = 0;
        ioctl(udp->GetSocket().GetDescriptor(), FIONREAD, &available);
        return available > 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    EXPECT_EQ(udp->Receive(), 0);
    std::vector<Delivered> got = DeliveryLog::Get().Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, 6);
    EXPECT_EQ(got[0].payload, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(got[0].sender, first.Id());
    EXPECT_EQ(got[1].type, 4);
    EXPECT_EQ(got[1].sender, second.Id());

    // Datagrams go to the UDP part of an id only.
    std::vector<uint8_t> packet = Packet(6, {7});
    EXPECT_EQ(udp->Send(TcpId(Loopback(), first.Port()), packet.data(), int32_t(packet.size())), -1);
    EXPECT_EQ(udp->Send(first.Id(), packet.data(), int32_t(packet.size())), 9);
    EXPECT_EQ(first.Receive(), packet);
    for (int fd : filler)
    {
        close(fd);
    }
}

// A listening socket on a port the system picks holds that port alone (with
// address reuse the system hands out ports that reusable sockets already
// hold: a few in every hundred once some hundreds are open), while the fixed
// broadcast port is still shared by every game on the machine.
TEST_F(SocketTest, PickedPortsAreNeverSharedAndTheBroadcastPortIs)
{
    std::vector<std::unique_ptr<CUdp>> listeners;
    std::set<uint16_t> ports;
    for (int i = 0; i < 600; ++i)
    {
        listeners.emplace_back(CUdp::CreateByPort(0, CTransport::FLAG_LISTEN | CTransport::FLAG_BROADCAST));
        ASSERT_TRUE(listeners.back()->GetSocket().IsOpen()) << i;
        ports.insert(listeners.back()->GetLocalNetworkId().m_udpPort);
    }
    EXPECT_EQ(ports.size(), listeners.size());
    const uint16_t shared = *ports.begin();
    listeners.clear();
    std::unique_ptr<CUdp> first(CUdp::CreateByPort(shared, CTransport::FLAG_BROADCAST_RECEIVER));
    std::unique_ptr<CUdp> second(CUdp::CreateByPort(shared, CTransport::FLAG_BROADCAST_RECEIVER));
    EXPECT_TRUE(first->GetSocket().IsOpen());
    EXPECT_TRUE(second->GetSocket().IsOpen());
}

TEST_F(SocketTest, TcpSocketsListenOnlyWhenAsked)
{
    std::unique_ptr<CTcp> plain(CTcp::CreateByPort(0, 0));
    std::unique_ptr<CTcp> listening(CTcp::CreateByPort(0, 5));
    EXPECT_TRUE(plain->GetSocket().IsOpen());
    EXPECT_NE(plain->GetSocket().GetLocalPort(), 0);
    EXPECT_FALSE(plain->GetSocket().IsListening());
    EXPECT_TRUE(listening->GetSocket().IsListening());

    uint32_t address = 0x01020304;
    uint16_t port = 77;
    EXPECT_EQ(listening->GetSocket().Accept(address, port), 0);
    EXPECT_EQ(address, 0x01020304u);
    EXPECT_EQ(port, 77);
}

// The manager's receiver thread accepts a peer and reads its stream.
TEST_F(SocketTest, TcpStreamIsReassembledAcrossReads)
{
    ASSERT_EQ(CTransportManager::Initialize(), 0);
    CTransportManager* manager = GetTransportMgr();
    CTcp* listener = CTcp::CreateByPort(0, CTransport::FLAG_LISTEN | CTransport::FLAG_BROADCAST_RECEIVER);
    uint16_t port = listener->GetSocket().GetLocalPort();
    manager->AddTransport(listener);

    int peer = RawConnect(port);
    ASSERT_TRUE(WaitFor([&] { return manager->GetTransportCount() == 2; }));

    // Three whole packets in one write.
    std::vector<uint8_t> chunk = Packet(6, {1});
    for (auto& part : {Packet(4, {2, 2}), Packet(0, std::vector<uint8_t>(16, 3))})
    {
        chunk.insert(chunk.end(), part.begin(), part.end());
    }
    WriteAll(peer, chunk);
    ASSERT_TRUE(WaitFor([&] { return DeliveryLog::Get().Count() == 3; }));
    std::vector<Delivered> got = DeliveryLog::Get().Take();
    EXPECT_EQ(got[0].type, 6);
    EXPECT_EQ(got[1].payload, (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(got[2].payload.size(), 16u);

    // A packet split inside its header, then inside its payload, each part
    // read on its own pass.
    std::vector<uint8_t> big = Packet(6, std::vector<uint8_t>(3000, 0x61));
    std::vector<uint8_t> after = Packet(5, {9});
    big.insert(big.end(), after.begin(), after.end());
    const size_t cuts[] = {0, 5, 1500, big.size()};
    for (int part = 0; part < 3; ++part)
    {
        WriteAll(peer, std::vector<uint8_t>(big.begin() + std::ptrdiff_t(cuts[part]),
                                            big.begin() + std::ptrdiff_t(cuts[part + 1])));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(WaitFor([&] { return DeliveryLog::Get().Count() == 2; }));
    got = DeliveryLog::Get().Take();
    EXPECT_EQ(got[0].payload, std::vector<uint8_t>(3000, 0x61));
    EXPECT_EQ(got[1].type, 5);

    // The peer closes: the transport stops counting as connected and a
    // send to it fails; the manager goes on with the listener.
    std::shared_ptr<CTransport> accepted = manager->GetTransport(1);
    ASSERT_TRUE(accepted);
    CNetworkId peerId = accepted->GetPeerNetworkId();
    EXPECT_TRUE(accepted->IsConnected());
    close(peer);
    EXPECT_TRUE(WaitFor([&] { return !accepted->IsConnected(); }));
    EXPECT_EQ(manager->Send(TRANSPORT_TCP, peerId, 6, "x", 1), -1);
    // Only the transport to that peer goes; the listener, which accepted
    // it last, stays and takes the next peer.
    manager->Disconnect(peerId);
    EXPECT_EQ(manager->GetTransportCount(), 1);
    EXPECT_EQ(manager->GetTransport(0).get(), listener);

    int again = RawConnect(port);
    EXPECT_TRUE(WaitFor([&] { return manager->GetTransportCount() == 2; }));
    close(again);
}

TEST_F(SocketTest, SendingToAClosedPeerFailsWithoutASignal)
{
    RawListener listener;
    std::unique_ptr<CTcp> tcp(CTcp::CreateByPort(0, 0));
    CNetworkId peer = TcpId(Loopback(), listener.m_port);
    int32_t connecting = tcp->Connect(peer);
    EXPECT_TRUE(connecting == 0 || connecting == 1);
    int accepted = listener.AcceptOne();
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(WaitFor([&] { return tcp->IsConnected(); }));
    std::vector<uint8_t> packet = Packet(6, {1, 2, 3});
    EXPECT_EQ(tcp->Send(peer, packet.data(), int32_t(packet.size())), 11);

    close(accepted);
    // The first send draws a reset, the next reports it, and the ones after
    // meet a broken pipe, which must not raise a signal.
    int32_t result = 0;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        result = tcp->Send(peer, packet.data(), int32_t(packet.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(result, 0);

    tcp->Receive();
    EXPECT_FALSE(tcp->IsConnected());
    EXPECT_EQ(tcp->Send(peer, packet.data(), int32_t(packet.size())), -1);
}

// A socket whose buffer is full refuses a send as one that would block,
// whatever error an earlier call left behind: the stream's queue takes such
// a refusal for a full buffer, and any other error for a lost peer (after
// which it drops what it holds).
TEST_F(SocketTest, AFullSocketRefusesASendAsOneThatWouldBlock)
{
    const int32_t smallBuffer = 4096;
    RawListener listener(smallBuffer);
    std::unique_ptr<CTcp> tcp(CTcp::CreateByPort(0, 0));
    CSocket& socket = tcp->GetSocket();
    int descriptor = socket.GetDescriptor();
    setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &smallBuffer, sizeof(smallBuffer));
    tcp->Connect(TcpId(Loopback(), listener.m_port));
    int accepted = listener.AcceptOne();
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(WaitFor([&] { return tcp->IsConnected(); }));
    // Fill both buffers while the peer reads nothing.
    std::vector<uint8_t> block(4096, 7);
    int32_t filled = 0;
    for (int round = 0; round < 10000 && socket.IsConnected(); ++round)
    {
        const int32_t count = socket.Send(block.data(), int32_t(block.size()));
        if (count <= 0)
            break;
        filled += count;
    }
    ASSERT_GT(filled, 0);
    ASSERT_FALSE(socket.IsConnected()) << "the socket is still writable";
    errno = ECONNRESET;
    EXPECT_EQ(socket.Send(block.data(), int32_t(block.size())), -1);
    EXPECT_TRUE(socket.WouldBlock());
    close(accepted);
}

TEST_F(SocketTest, PartialSendsAreQueuedAndFlushedInOrder)
{
    const int32_t smallBuffer = 4096;
    RawListener listener(smallBuffer);
    std::unique_ptr<CTcp> tcp(CTcp::CreateByPort(0, 0));
    int descriptor = tcp->GetSocket().GetDescriptor();
    setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &smallBuffer, sizeof(smallBuffer));
    CNetworkId peer = TcpId(Loopback(), listener.m_port);
    tcp->Connect(peer);
    int accepted = listener.AcceptOne();
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(WaitFor([&] { return tcp->IsConnected(); }));
    tcp->Receive(); // notices that the connection is up

    // Far more than both socket buffers hold, while the peer reads nothing.
    const int32_t count = 200;
    const int32_t payloadSize = 4000;
    std::vector<uint8_t> expected;
    for (int32_t index = 0; index < count; ++index)
    {
        std::vector<uint8_t> payload(payloadSize, uint8_t(index));
        AppendI32(payload, index);
        payload.erase(payload.begin(), payload.begin() + 4);
        std::vector<uint8_t> packet = Packet(6, payload);
        ASSERT_EQ(tcp->Send(peer, packet.data(), int32_t(packet.size())), int32_t(packet.size())) << index;
        expected.insert(expected.end(), packet.begin(), packet.end());
    }
    EXPECT_GT(tcp->QueuedBytes(), 0u);

    std::vector<uint8_t> received;
    fcntl(accepted, F_SETFL, fcntl(accepted, F_GETFL) | O_NONBLOCK);
    // Drains and flushes until a round moves nothing, then lets the wait
    // sleep: a millisecond's sleep per few kilobytes made the run take longer
    // than the wait on a loaded machine under ThreadSanitizer.
    WaitFor(
        [&] {
            for (;;)
            {
                uint8_t buffer[65536];
                const ssize_t got = recv(accepted, buffer, sizeof(buffer), 0);
                if (got > 0)
                {
                    received.insert(received.end(), buffer, buffer + got);
                }
                tcp->Receive();
                if (got <= 0 || received.size() >= expected.size())
                {
                    return received.size() >= expected.size();
                }
            }
        },
        30000);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(tcp->QueuedBytes(), 0u);
    close(accepted);
}

// Runs the body in a child process inside a network namespace of its own,
// with only the loopback interface up. The body returns the child's exit code.
template <typename Body> int RunInPrivateNetwork(Body body)
{
    pid_t child = fork();
    if (child == 0)
    {
        alarm(60);
        if (unshare(CLONE_NEWNET) != 0)
        {
            _exit(77);
        }
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        ioctl(fd, SIOCGIFFLAGS, &request);
        request.ifr_flags |= IFF_UP;
        ioctl(fd, SIOCSIFFLAGS, &request);
        close(fd);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PrivateNetwork, BroadcastReachesThePortOfTheReceiverOnly)
{
    int result = RunInPrivateNetwork([] {
        CSocket probe;
        if (probe.GetLocalAddress() != Loopback())
        {
            return 1;
        }
        // lo's broadcast address stands in for 255.255.255.255, which
        // needs an interface with a broadcast route.
        CTransportManager::SetBroadcastAddress(htonl(0x7FFFFFFF));
        CSocket::SetBindAddress(htonl(INADDR_ANY)); // broadcasts reach sockets bound to any address
        CTransportManager::SetPacketDispatch(&DeliveryLog::Record);
        CTransportManager::Initialize();
        CTransportManager* manager = GetTransportMgr();
        CTransportManager::InitializeTransport(TRANSPORT_UDP);
        CTransportManager::InitializeTransport(TRANSPORT_UDP);
        if (manager->GetTransportCount() != 2)
        {
            return 2;
        }
        auto receiver = std::static_pointer_cast<CUdp>(manager->GetTransport(0));
        auto sender = std::static_pointer_cast<CUdp>(manager->GetTransport(1));
        if (receiver->GetSocket().GetLocalPort() != 7651 || sender->m_flags != 3 || receiver->m_flags != 4)
        {
            return 3;
        }
        if (manager->Send(TRANSPORT_UDP, 2, "room", 4) != 12)
        {
            return 4;
        }
        if (!WaitFor([] { return DeliveryLog::Get().Count() >= 1; }, 15000))
        {
            return 5;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<Delivered> got = DeliveryLog::Get().Take();
        if (got.size() != 1 || got[0].type != 2 || got[0].sender.m_udpPort != sender->GetSocket().GetLocalPort())
        {
            return 6;
        }
        if (manager->GetListenNetworkId(0).m_udpPort != sender->GetSocket().GetLocalPort())
        {
            return 7;
        }
        CTransportManager::Terminate();
        return 0;
    });
    if (result == 77)
    {
        GTEST_SKIP() << "no network namespaces here";
    }
    EXPECT_EQ(result, 0);
}

} // namespace
} // namespace netlib::test
