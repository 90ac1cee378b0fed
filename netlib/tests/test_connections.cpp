// Connections against a peer that the test plays byte by byte over
// loopback UDP, with the network game's clock in the test's hands.
#include "netlib/CConnectionManager.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/CSyncPointManager.h"
#include "netlib/CSocket.h"
#include "netlib/CTransportManager.h"

#include "FakeRoom.h"
#include "NetGameSupport.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace netlib::test
{
namespace
{

constexpr uint64_t kPeerKey = 0x1122334455667788ull;

std::vector<uint8_t> Payload(const std::vector<uint8_t>& packet)
{
    if (packet.size() < 8)
    {
        return {};
    }
    return std::vector<uint8_t>(packet.begin() + 8, packet.end());
}

std::vector<uint8_t> Disconnect(int32_t member, uint8_t notify)
{
    std::vector<uint8_t> out = {3};
    AppendI32(out, member);
    out.insert(out.end(), {notify, 0, 0, 0});
    return out;
}

std::vector<uint8_t> DisconnectPeer(int32_t member)
{
    std::vector<uint8_t> out = {4};
    AppendI32(out, member);
    return out;
}

std::vector<uint8_t> PingRecord(int32_t sequence, int32_t member, uint32_t sendTime, uint8_t request)
{
    std::vector<uint8_t> out;
    AppendI32(out, sequence);
    AppendI32(out, member);
    AppendI32(out, int32_t(sendTime));
    out.insert(out.end(), {request, 0xA1, 0xA2, 0xA3});
    return out;
}

// Barrier marks: a packet type this system never sends, handled by
// address so that it counts from strangers too.
struct Marks
{
    static inline std::atomic<uint32_t> sent{0};
    static inline std::atomic<uint32_t> seen{0};
    static void Seen(const CNetworkId&, const uint8_t* payload, int32_t length)
    {
        if (length == 4)
        {
            seen = uint32_t(ReadI32(payload));
        }
    }
};

struct HandlerLog
{
    static inline std::mutex mutex;
    static inline std::vector<int32_t> members;
    static inline int32_t byAddress = 0;
    static void Member(int32_t member, const uint8_t*, int32_t)
    {
        std::lock_guard<std::mutex> lock(mutex);
        members.push_back(member);
    }
    static void Address(const CNetworkId&, const uint8_t*, int32_t)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++byAddress;
    }
};

class ConnectionTest : public ::testing::Test
{
protected:
    void Start(int32_t local, int32_t server, uint64_t clockStart = 100000)
    {
        CSocket::SetBindAddress(Loopback());
        m_clock = new FakeClock();
        m_clock->m_now = clockStart;
        COnline::SetInstance(m_clock);
        m_room = std::make_unique<FakeRoom>(std::vector<int32_t>{}, local, server);
        ASSERT_EQ(CConnectionManager::Initialize(), 0);
        m_manager = GetConnectionMgr();
        m_port = GetTransportMgr()->GetListenNetworkId(TRANSPORT_UDP).m_udpPort;
        ASSERT_NE(m_port, 0);
        CConnectionManager::RegisterPacketType(PACKET_ONLINE_ROOM_ANNOUNCEMENT, PROTOCOL_0, &Marks::Seen);
    }
    void TearDown() override
    {
        CConnectionManager::Terminate();
        CConnectionManager::UnregisterPacketType(PACKET_PACKET_MANAGER);
        CConnectionManager::UnregisterPacketType(PACKET_ONLINE_ROOM_ANNOUNCEMENT);
        m_room.reset();
        COnline::Destroy();
    }

    // Connection fields are shared with the receiver thread: read them
    // under the connections' lock.
    template <typename Read> auto Locked(Read read)
    {
        CNetMutexLock lock(CConnectionManager::GetMutex());
        return read();
    }
    int32_t StateOf(CConnection* connection)
    {
        return Locked([&] { return connection->GetState(); });
    }
    bool Lagging(CConnection* connection)
    {
        return Locked([&] { return connection->IsLagging(); });
    }
    uint64_t LastRecv(CConnection* connection)
    {
        return Locked([&] { return connection->GetLastRecvTime(); });
    }

    void Advance(uint32_t milliseconds) { m_clock->m_now += milliseconds; }
    uint64_t Now() const { return m_clock->m_now.load(); }

    // A mark the peer sends after its packets, seen by the receiver
    // thread: everything the peer sent before it has been handled (one
    // socket receives them all, in order).
    void Barrier(RawUdp& peer)
    {
        uint32_t mark = ++Marks::sent;
        std::vector<uint8_t> payload;
        AppendI32(payload, int32_t(mark));
        peer.SendTo(m_port, Packet(PACKET_ONLINE_ROOM_ANNOUNCEMENT, payload));
        ASSERT_TRUE(WaitFor([mark] { return Marks::seen.load() == mark; }));
    }

    bool Event(CConnectionManager::EVENTS id, int32_t member)
    {
        int32_t data = 0;
        if (m_manager->GetEventQueue().GetEventData(id, &data, 4) != 4 || data != member)
        {
            return false;
        }
        m_manager->GetEventQueue().ConsumeEvent(id);
        return true;
    }

    // As a client, completes the handshake with the server (member 1)
    // played by the peer, which assigns member id 17.
    void ConnectToServer(RawUdp& server)
    {
        ASSERT_EQ(m_manager->Connect(1, server.Id()), 0);
        uint64_t key = NetworkIdFullKey(GetTransportMgr()->GetListenNetworkId(0));
        Advance(63);
        m_manager->Update();
        ASSERT_EQ(Payload(server.ReceiveType(5)), Control(0, -1, 1, key));
        server.SendTo(m_port, Packet(5, Control(1, 1, 17, key)));
        // The finalize still carries the id this side had before.
        ASSERT_EQ(Payload(server.ReceiveType(5)), Control(2, -1, 1, key));
        Barrier(server);
        EXPECT_EQ(m_room->m_local, 17);
        m_manager->Update();
        ASSERT_TRUE(m_manager->IsConnected(1));
        ASSERT_TRUE(Event(CConnectionManager::EVENT_CONNECTED, 1));
    }

    // As the server, takes a client through the handshake; its member id.
    int32_t AcceptClient(RawUdp& client, uint64_t key)
    {
        client.SendTo(m_port, Packet(5, Control(0, -1, 1, key)));
        std::vector<uint8_t> response = Payload(client.ReceiveType(5));
        if (response.size() != 17)
        {
            return -1;
        }
        int32_t member = ReadI32(response.data() + 5);
        client.SendTo(m_port, Packet(5, Control(2, member, 1, key)));
        Barrier(client);
        m_manager->Update();
        return m_manager->IsConnected(member) ? member : -1;
    }

    // Slot 1 of a packet that came over the connection of from: messages
    // of the sender numbered from 0, to all. How many the game then gets.
    size_t DeliverMessages(int32_t from, int32_t sender, uint32_t count, uint32_t sequence)
    {
        using Small = TestMessage<4>;
        NetBitStream stream(1024);
        stream.WriteBit(1);
        for (uint32_t serial = 0; serial < count; ++serial)
        {
            std::unique_ptr<Small> message(static_cast<Small*>(CMessage::CreateMessage(Small::Name(), false)));
            message->m_header.senderId = sender;
            message->m_header.serial = serial;
            message->m_header.destinationMask = ~0u;
            message->SetValue(serial);
            stream.WriteBit(1);
            message->Serialize(stream);
        }
        stream.WriteBit(0);
        CMessaging::sReadPacketData(from, sequence, stream);
        CMessaging* messaging = CMessaging::GetInstance();
        size_t received = 0;
        while (CMessage* message = messaging->GetMessageFromQueue(Small::Name()))
        {
            message->m_processed = true;
            ++received;
        }
        messaging->ProcessRecvQueue();
        return received;
    }

    FakeClock* m_clock = nullptr;
    std::unique_ptr<FakeRoom> m_room;
    CConnectionManager* m_manager = nullptr;
    uint16_t m_port = 0;
};

TEST_F(ConnectionTest, ServerAssignsAMemberIdAndWaitsForTheFinalizeUnderIt)
{
    Start(1, 1);
    RawUdp client;
    client.SendTo(m_port, Packet(5, Control(0, -1, 1, kPeerKey)));
    EXPECT_EQ(client.ReceiveType(5), Packet(5, Control(1, 1, 17, kPeerKey)));
    CConnection* connection = m_manager->GetConnectionByMemberId(17);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(StateOf(connection), CConnection::STATE_ACCEPTING);

    // A repeated request with the same key keeps the member id.
    client.SendTo(m_port, Packet(5, Control(0, -1, 1, kPeerKey)));
    EXPECT_EQ(client.ReceiveType(5), Packet(5, Control(1, 1, 17, kPeerKey)));
    EXPECT_EQ(m_room->m_members, std::vector<int32_t>{17});

    // The finalize under the client's old id is ignored.
    client.SendTo(m_port, Packet(5, Control(2, -1, 1, kPeerKey)));
    Barrier(client);
    m_manager->Update();
    EXPECT_EQ(StateOf(connection), CConnection::STATE_ACCEPTING);

    // Responses repeat at the pace of requests: once more than 62 ms have
    // passed since the last, not on every update.
    client.Drain(5);
    Advance(63);
    m_manager->Update();
    EXPECT_EQ(client.ReceiveType(5), Packet(5, Control(1, 1, 17, kPeerKey)));
    m_manager->Update();
    Advance(62);
    m_manager->Update();
    EXPECT_TRUE(client.ReceiveType(5, 100).empty());
    Advance(1);
    m_manager->Update();
    EXPECT_EQ(client.ReceiveType(5), Packet(5, Control(1, 1, 17, kPeerKey)));

    client.SendTo(m_port, Packet(5, Control(2, 17, 1, kPeerKey)));
    Barrier(client);
    m_manager->Update();
    EXPECT_EQ(StateOf(connection), CConnection::STATE_CONNECTED);
    EXPECT_TRUE(Event(CConnectionManager::EVENT_CONNECTED, 17));
}

TEST_F(ConnectionTest, ControlPacketsCountOnlyFromTheMemberTheyClaim)
{
    Start(-1, 1);
    RawUdp server;
    RawUdp stranger;
    // A response from elsewhere cannot hand this device a member id.
    stranger.SendTo(m_port, Packet(5, Control(1, 1, 99, 0)));
    Barrier(stranger);
    EXPECT_EQ(m_room->m_local, -1);

    ConnectToServer(server);
    {
        std::lock_guard<std::mutex> lock(HandlerLog::mutex);
        HandlerLog::members.clear();
        HandlerLog::byAddress = 0;
    }
    CConnectionManager::RegisterPacketType(PACKET_PACKET_MANAGER, PROTOCOL_0, &HandlerLog::Member);
    CConnectionManager::RegisterPacketType(PACKET_PACKET_MANAGER, PROTOCOL_0, &HandlerLog::Address);

    struct Spoof
    {
        const char* name;
        std::vector<uint8_t> packet;
    };
    const Spoof spoofs[] = {
        {"response", Packet(5, Control(1, 1, 99, 0))},
        {"finalize", Packet(5, Control(2, 1, 17, 0))},
        {"disconnect of this device", Packet(5, Disconnect(17, 1))},
        {"disconnect of the server", Packet(5, Disconnect(1, 1))},
        {"disconnect peer", Packet(5, DisconnectPeer(1))},
        {"packet-manager packet", Packet(6, {1, 2, 3})},
    };
    for (const Spoof& spoof : spoofs)
    {
        stranger.SendTo(m_port, spoof.packet);
        Barrier(stranger);
        m_manager->Update();
        EXPECT_TRUE(m_manager->IsConnected(1)) << spoof.name;
        EXPECT_EQ(m_room->m_local, 17) << spoof.name;
    }
    EXPECT_FALSE(m_manager->GetEventQueue().HasEventOccured(CConnectionManager::EVENT_MEMBER_DISCONNECTED, false));
    {
        std::lock_guard<std::mutex> lock(HandlerLog::mutex);
        EXPECT_TRUE(HandlerLog::members.empty());
        EXPECT_EQ(HandlerLog::byAddress, 0);
    }

    // The same packets from the server itself act.
    server.SendTo(m_port, Packet(6, {1, 2, 3}));
    Barrier(server);
    {
        std::lock_guard<std::mutex> lock(HandlerLog::mutex);
        EXPECT_EQ(HandlerLog::members, std::vector<int32_t>{1});
    }
    server.Drain(5);
    server.SendTo(m_port, Packet(5, DisconnectPeer(1)));
    Barrier(server);
    EXPECT_FALSE(m_manager->IsConnected(1));
    EXPECT_EQ(Payload(server.ReceiveType(5)), DisconnectPeer(17));
    m_manager->Update();
    EXPECT_EQ(m_manager->GetConnectionByMemberId(1), nullptr);
    EXPECT_TRUE(Event(CConnectionManager::EVENT_DISCONNECTED, 1));
}

TEST_F(ConnectionTest, ServerIgnoresAMemberSpeakingForAnother)
{
    Start(1, 1);
    RawUdp first;
    RawUdp second;
    ASSERT_EQ(AcceptClient(first, 1), 17);
    ASSERT_EQ(AcceptClient(second, 2), 33);

    second.SendTo(m_port, Packet(5, Disconnect(17, 1)));
    second.SendTo(m_port, Packet(5, DisconnectPeer(17)));
    Barrier(second);
    m_manager->Update();
    EXPECT_TRUE(m_manager->IsConnected(17));
    EXPECT_TRUE(m_manager->IsConnected(33));
    EXPECT_FALSE(m_manager->GetEventQueue().HasEventOccured(CConnectionManager::EVENT_MEMBER_DISCONNECTED, false));

    // A member may say that it leaves; the server tells everyone.
    second.Drain(5);
    first.SendTo(m_port, Packet(5, DisconnectPeer(17)));
    Barrier(first);
    EXPECT_FALSE(m_manager->IsConnected(17));
    EXPECT_TRUE(m_manager->IsConnected(33));
    EXPECT_EQ(Payload(second.ReceiveType(5)), Disconnect(17, 0));
}

// A request names the member it comes from; another address cannot take
// over a member's connection with it (by id or by that member's key), nor
// claim this device's own member id.
TEST_F(ConnectionTest, RequestsCannotTakeOverAMemberOrTheServersOwnId)
{
    Start(1, 1);
    RawUdp member;
    RawUdp stranger;
    ASSERT_EQ(AcceptClient(member, kPeerKey), 17);
    CConnection* connection = m_manager->GetConnectionByMemberId(17);
    const CNetworkId before = Locked([&] { return connection->GetPeerId(); });

    const struct
    {
        const char* name;
        std::vector<uint8_t> packet;
    } requests[] = {
        {"the member's id", Packet(5, Control(0, 17, 1, 0x55))},
        {"the member's key", Packet(5, Control(0, -1, 1, kPeerKey))},
        {"the server's own id", Packet(5, Control(0, 1, 1, 0x66))},
    };
    for (const auto& request : requests)
    {
        stranger.SendTo(m_port, request.packet);
        Barrier(stranger);
        m_manager->Update();
        EXPECT_TRUE(stranger.ReceiveType(5, 100).empty()) << request.name;
        EXPECT_TRUE(m_manager->IsConnected(17)) << request.name;
        EXPECT_EQ(Locked([&] { return connection->GetPeerId(); }), before) << request.name;
        EXPECT_EQ(m_manager->GetConnectionByMemberId(1), nullptr) << request.name;
    }

    // The member itself still repeats its request and is answered.
    member.Drain(5);
    member.SendTo(m_port, Packet(5, Control(0, 17, 1, kPeerKey)));
    EXPECT_EQ(member.ReceiveType(5), Packet(5, Control(1, 1, 17, kPeerKey)));
}

// Member ids 2 to 16 share slot 0 with the server (member 1), 18 to 32
// slot 1 with member 17. A request naming such an id is no member's: the
// server gives the sender an id of its own, and what the sender then says
// under the id it named (a finalize, that it leaves) reaches nobody.
TEST_F(ConnectionTest, RequestNamingAnIdTheRoomDidNotGiveOutGetsAnIdOfItsOwn)
{
    Start(1, 1);
    RawUdp member;
    RawUdp stranger;
    ASSERT_EQ(AcceptClient(member, kPeerKey), 17);
    CConnection* connection = m_manager->GetConnectionByMemberId(17);
    const CNetworkId before = Locked([&] { return connection->GetPeerId(); });

    const struct
    {
        int32_t named;
        int32_t assigned;
    } cases[] = {{2, 33}, {16, 49}, {18, 65}};
    for (const auto& c : cases)
    {
        stranger.SendTo(m_port, Packet(5, Control(0, c.named, 1, 0x5000 + uint64_t(c.named))));
        std::vector<uint8_t> response = Payload(stranger.ReceiveType(5));
        ASSERT_EQ(response.size(), 17u) << c.named;
        EXPECT_EQ(ReadI32(response.data() + 5), c.assigned) << c.named;
        EXPECT_EQ(m_manager->GetConnectionByMemberId(c.named), nullptr) << c.named;
        stranger.SendTo(m_port, Packet(5, Control(2, c.named, 1, 0x5000 + uint64_t(c.named))));
        stranger.SendTo(m_port, Packet(5, DisconnectPeer(c.named)));
        Barrier(stranger);
        m_manager->Update();
        EXPECT_FALSE(m_manager->IsConnected(c.named)) << c.named;
        EXPECT_TRUE(m_manager->IsConnected(17)) << c.named;
        EXPECT_EQ(Locked([&] { return connection->GetPeerId(); }), before) << c.named;
    }
    // The member heard of nobody leaving.
    EXPECT_EQ(member.Drain(5), 0u);
    EXPECT_FALSE(m_manager->GetEventQueue().HasEventOccured(CConnectionManager::EVENT_MEMBER_DISCONNECTED, false));
}

// The server relays that a member left; a client looks the member up by
// its exact id, and its connection to the server (member 1) is no other
// member's, whatever slot their ids share.
TEST_F(ConnectionTest, ClientKeepsItsServerWhenAnotherMemberOfItsSlotLeaves)
{
    Start(-1, 1);
    RawUdp server;
    ConnectToServer(server);
    for (int32_t member : {2, 16})
    {
        EXPECT_EQ(m_manager->GetConnectionByMemberId(member), nullptr) << member;
        EXPECT_FALSE(m_manager->IsConnected(member)) << member;
        server.SendTo(m_port, Packet(5, Disconnect(member, 1)));
        Barrier(server);
        m_manager->Update();
        EXPECT_TRUE(m_manager->IsConnected(1)) << member;
        EXPECT_TRUE(Event(CConnectionManager::EVENT_MEMBER_DISCONNECTED, member)) << member;
    }
    EXPECT_FALSE(m_manager->GetEventQueue().HasEventOccured(CConnectionManager::EVENT_DISCONNECTED, false));
}

// A client takes nobody in, and neither does a server whose room is
// closed.
TEST_F(ConnectionTest, OnlyAServerWithItsRoomOpenAnswersRequests)
{
    Start(-1, 1);
    RawUdp server;
    RawUdp stranger;
    ConnectToServer(server);
    stranger.SendTo(m_port, Packet(5, Control(0, -1, 17, kPeerKey)));
    stranger.SendTo(m_port, Packet(5, Control(0, 33, 17, kPeerKey)));
    Barrier(stranger);
    EXPECT_TRUE(stranger.ReceiveType(5, 100).empty());
    EXPECT_EQ(m_manager->GetConnectionCount(false), 1);
    EXPECT_EQ(m_room->m_local, 17);
    CConnectionManager::Terminate();
    m_room.reset();
    COnline::Destroy();

    Start(1, 1);
    m_room->m_closed = true;
    stranger.SendTo(m_port, Packet(5, Control(0, -1, 1, kPeerKey)));
    Barrier(stranger);
    EXPECT_TRUE(stranger.ReceiveType(5, 100).empty());
    EXPECT_EQ(m_manager->GetConnectionCount(false), 0);
    m_room->m_closed = false;
    stranger.SendTo(m_port, Packet(5, Control(0, -1, 1, kPeerKey)));
    EXPECT_EQ(stranger.ReceiveType(5), Packet(5, Control(1, 1, 17, kPeerKey)));
}

// One stranger's 31 requests take every slot the server has for members.
// The handshakes answer at the pace of requests, end unconfirmed once the
// time-out passes (a repeated request does not prolong one), and give
// their slots back; a request that found no slot left no trace.
TEST_F(ConnectionTest, UnfinishedHandshakesEndAndGiveTheirSlotsBack)
{
    Start(1, 1);
    RawUdp stranger;
    for (uint64_t key = 1; key <= 31; ++key)
    {
        stranger.SendTo(m_port, Packet(5, Control(0, -1, 1, key)));
    }
    Barrier(stranger);
    ASSERT_EQ(m_manager->GetConnectionCount(false), 31);
    EXPECT_EQ(stranger.Drain(5), 31u) << "one response to each request";
    RawUdp client;
    client.SendTo(m_port, Packet(5, Control(0, -1, 1, kPeerKey)));
    Barrier(client);
    EXPECT_TRUE(client.ReceiveType(5, 100).empty()) << "no slot is left";
    m_manager->Update();
    EXPECT_FALSE(m_manager->GetEventQueue().HasEventOccured(CConnectionManager::EVENT_DISCONNECTED, false))
        << "nothing closed that ever existed";

    // 160 ms of updates every 16 ms: a response to each after 64 ms and
    // another after 128 ms.
    for (int32_t update = 0; update < 10; ++update)
    {
        Advance(16);
        m_manager->Update();
    }
    Barrier(stranger);
    EXPECT_EQ(stranger.Drain(5), 62u);

    Advance(10000 - 160);
    stranger.SendTo(m_port, Packet(5, Control(0, -1, 1, 5)));
    Barrier(stranger);
    Advance(5000);
    m_manager->Update();
    EXPECT_EQ(m_manager->GetConnectionCount(false), 31) << "not before the time-out has passed";
    Advance(1);
    m_manager->Update();
    EXPECT_TRUE(Event(CConnectionManager::EVENT_DISCONNECTED, 17));
    m_manager->Update();
    EXPECT_EQ(m_manager->GetConnectionCount(false), 0);

    // The room matching lets the members that never connected go; a real
    // client then finds a slot.
    Locked([&] {
        m_room->m_members.clear();
        return 0;
    });
    EXPECT_EQ(AcceptClient(client, kPeerKey), 17);
}

// A datagram packed with keep-alive and ping requests brings back one
// answer of each kind at most, and none to an address this device has no
// connection with: a forged sender address would otherwise be flooded.
TEST_F(ConnectionTest, RequestFloodsGetOneAnswerEachAndStrangersNone)
{
    Start(-1, 1);
    RawUdp server;
    RawUdp stranger;
    ConnectToServer(server);
    std::vector<uint8_t> flood;
    for (int32_t n = 0; n < 100; ++n)
    {
        std::vector<uint8_t> keepAlive = Packet(7, {});
        std::vector<uint8_t> ping = Packet(0, PingRecord(n, 0, 0, 1));
        flood.insert(flood.end(), keepAlive.begin(), keepAlive.end());
        flood.insert(flood.end(), ping.begin(), ping.end());
    }
    stranger.SendTo(m_port, flood);
    Barrier(stranger);
    EXPECT_EQ(stranger.Drain(8), 0u);
    EXPECT_EQ(stranger.Drain(0), 0u);

    server.SendTo(m_port, flood);
    Barrier(server);
    EXPECT_EQ(server.ReceiveType(8), Packet(8, {}));
    std::vector<uint8_t> echo = PingRecord(0, 0, 0, 0);
    EXPECT_EQ(server.ReceiveType(0), Packet(0, echo));
    EXPECT_EQ(server.Drain(8), 0u);
    EXPECT_EQ(server.Drain(0), 0u);
}

struct ReceiverThreadLookup
{
    static inline std::atomic<int32_t> calls{0};
    static inline std::atomic<bool> found{false};
    static void Handler(int32_t, const uint8_t*, int32_t)
    {
        found = GetMessaging() != nullptr;
        ++calls;
    }
};

// Handlers run on the receiver thread, which must never make the messaging
// object that the main thread ended (or has yet to make).
TEST_F(ConnectionTest, MessagingIsNotMadeOnTheReceiverThread)
{
    Start(-1, 1);
    RawUdp server;
    ConnectToServer(server);
    CConnectionManager::RegisterPacketType(PACKET_MATCHING, PROTOCOL_1, &ReceiverThreadLookup::Handler);
    ReceiverThreadLookup::calls = 0;
    server.SendTo(m_port, Packet(PACKET_MATCHING, {1}));
    Barrier(server);
    CConnectionManager::UnregisterPacketType(PACKET_MATCHING);
    EXPECT_EQ(ReceiverThreadLookup::calls.load(), 1);
    EXPECT_FALSE(ReceiverThreadLookup::found.load());
    EXPECT_FALSE(CMessaging::IsInitialized());
}

// The receiver thread handles the server's notices that a member left
// (messaging forgets the member) while the main thread starts and ends
// messaging, as leaving and joining rooms does. Run under the sanitizers:
// no notice may use the messaging object while it is being destroyed.
TEST_F(ConnectionTest, MessagingEndsSafelyWhileMemberLeftNoticesArrive)
{
    Start(-1, 1);
    RawUdp server;
    ConnectToServer(server);
    std::vector<uint8_t> notices;
    for (int32_t n = 0; n < 200; ++n)
    {
        std::vector<uint8_t> notice = Packet(5, Disconnect(33 + 16 * (n % 8), 0));
        notices.insert(notices.end(), notice.begin(), notice.end());
    }
    std::atomic<bool> done{false};
    std::thread flood([&] {
        for (int32_t count = 0; count < 20000 && !done; ++count)
        {
            server.SendTo(m_port, notices);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int32_t round = 0; round < 1000000 && std::chrono::steady_clock::now() < end; ++round)
    {
        ASSERT_EQ(CMessaging::Initialize(), 0);
        CMessaging::Terminate();
    }
    done = true;
    flood.join();
    Barrier(server);
    EXPECT_FALSE(CMessaging::IsInitialized());
    EXPECT_TRUE(m_manager->IsConnected(1));
}

// A member that leaves and joins again under its old id numbers its
// messages from 0 again; the server must not take them for repeats of what
// it heard before.
TEST_F(ConnectionTest, MemberJoiningAgainUnderItsIdIsHeardAfresh)
{
    using Small = TestMessage<4>;
    Small::Register();
    Start(1, 1);
    ASSERT_EQ(CMessaging::Initialize(), 0);
    CMessaging* messaging = CMessaging::GetInstance();
    RawUdp client;
    int32_t member = AcceptClient(client, kPeerKey);
    ASSERT_EQ(member, 17);

    uint32_t sequence = 0;
    auto deliver = [&](uint32_t count) { return DeliverMessages(member, member, count, ++sequence); };

    // Sequenced packets from the member, with no slot data: 13 header bytes
    // (sequence, last received, ack bits, sender 17, destination 1, slot
    // map), then one byte of eight clear presence bits.
    ASSERT_EQ(CPacketManager::Initialize(), 0);
    CPacketManager* packets = GetPacketManager();
    auto sendPacket = [&](uint16_t number) {
        std::vector<uint8_t> body = {uint8_t(number), uint8_t(number >> 8), 0, 0, 0, 0, 0, 0, 17, 0, 1, 0, 7, 0};
        client.SendTo(m_port, Packet(6, body));
    };
    for (uint16_t number = 1; number <= 40; ++number)
    {
        sendPacket(number);
    }
    Barrier(client);
    packets->ReceivePackets();
    ASSERT_NE(packets->GetMemberInfo(member), nullptr);
    EXPECT_EQ(packets->GetMemberInfo(member)->lastReceived, 40u);
    EXPECT_EQ(deliver(5), 5u);
    EXPECT_EQ(deliver(5), 0u) << "repeats are dropped while the member stays";
    // Packets that went to the member and were never answered: the layers
    // above keep a record of each until it is acknowledged or lost.
    ASSERT_EQ(CNetPlayerManager::Initialize(8), 0);
    CNetPlayerManager* players = CNetPlayerManager::GetInstance();
    ASSERT_EQ(players->AddPlayer(1, 0), 0);
    CSyncPointManager* syncPoints = GetSyncPointMgr();
    for (uint32_t sent = 1; sent <= 3; ++sent)
    {
        NetBitStream out(CPacketManager::kStreamBytes);
        CMessaging::sWritePacketData(member, sent, out);
        players->WritePacketData(member, sent, out);
        syncPoints->WritePacketData(member, sent, out);
    }
    EXPECT_EQ(messaging->GetPacketRecordCount(), 3u);
    EXPECT_GT(players->GetPacketHistoryCount(member), 0u);
    EXPECT_GT(syncPoints->GetPacketHistoryCount(member), 0u);

    // The member leaves: its connection ends and goes.
    client.SendTo(m_port, Packet(5, DisconnectPeer(member)));
    Barrier(client);
    m_manager->Update();
    ASSERT_EQ(m_manager->GetConnectionByMemberId(member), nullptr);
    EXPECT_EQ(messaging->GetPacketRecordCount(), 0u) << "records of a member that left are freed";
    EXPECT_EQ(players->GetPacketHistoryCount(member), 0u);
    EXPECT_EQ(syncPoints->GetPacketHistoryCount(member), 0u);

    // It comes back asking for its old id, and starts its serials at 0.
    client.Drain(5);
    client.SendTo(m_port, Packet(5, Control(0, member, 1, kPeerKey)));
    ASSERT_EQ(Payload(client.ReceiveType(5)).size(), 17u);
    client.SendTo(m_port, Packet(5, Control(2, member, 1, kPeerKey)));
    Barrier(client);
    m_manager->Update();
    ASSERT_TRUE(m_manager->IsConnected(member));
    EXPECT_EQ(deliver(3), 3u);
    // Its packets are numbered from 1 again, before any send step ran.
    sendPacket(1);
    Barrier(client);
    packets->ReceivePackets();
    ASSERT_NE(packets->GetMemberInfo(member), nullptr);
    EXPECT_EQ(packets->GetMemberInfo(member)->lastReceived, 1u) << "the new first packet is taken";
    CPacketManager::Terminate();
    CNetPlayerManager::Terminate();
    CMessaging::Terminate();
}

// TCP streams hold places in the transport table, which has 60. A stream
// whose peer closed, or that no connection took up within the connection
// time-out, must give its place back, or strangers could fill the table.
// A client hears other members only through the server, and of their
// leaving only from its relay: a member that joins again under its id and
// numbers its messages from 0 again must be heard there too.
TEST_F(ConnectionTest, ClientHearsAMemberAfreshAfterTheServerSaysItLeft)
{
    TestMessage<4>::Register();
    Start(-1, 1);
    ASSERT_EQ(CMessaging::Initialize(), 0);
    RawUdp server;
    ConnectToServer(server);
    uint32_t sequence = 0;
    EXPECT_EQ(DeliverMessages(1, 33, 4, ++sequence), 4u);
    EXPECT_EQ(DeliverMessages(1, 33, 4, ++sequence), 0u) << "repeats are dropped";

    server.SendTo(m_port, Packet(5, Disconnect(33, 1)));
    Barrier(server);
    EXPECT_TRUE(Event(CConnectionManager::EVENT_MEMBER_DISCONNECTED, 33));
    EXPECT_EQ(DeliverMessages(1, 33, 2, ++sequence), 2u);
    EXPECT_EQ(DeliverMessages(1, 1, 2, ++sequence), 2u);
    EXPECT_EQ(DeliverMessages(1, 1, 2, ++sequence), 0u) << "the server itself is still tracked";
    CMessaging::Terminate();
}

TEST_F(ConnectionTest, TcpStreamsNoConnectionNeedsAreLetGo)
{
    CSocket::SetBindAddress(Loopback());
    m_clock = new FakeClock();
    COnline::SetInstance(m_clock);
    m_room = std::make_unique<FakeRoom>(std::vector<int32_t>{}, 1, 1);
    m_room->m_transportTypes[1] = TRANSPORT_TCP;
    ASSERT_EQ(CConnectionManager::Initialize(), 0);
    m_manager = GetConnectionMgr();
    CTransportManager* transports = GetTransportMgr();
    uint16_t tcpPort = transports->GetListenNetworkId(TRANSPORT_TCP).m_tcpPort;
    ASSERT_NE(tcpPort, 0);
    const int32_t base = transports->GetTransportCount();

    auto connectTcp = [&] { return RawConnect(tcpPort); };

    // A peer that closes its stream.
    int closing = connectTcp();
    ASSERT_TRUE(WaitFor([&] { return transports->GetTransportCount() == base + 1; }));
    close(closing);
    EXPECT_TRUE(WaitFor([&] { return transports->GetTransportCount() == base; })) << "closed stream kept";

    // A stranger that stays silent, and a member that asks for a connection
    // over its stream.
    int stranger = connectTcp();
    int member = connectTcp();
    ASSERT_TRUE(WaitFor([&] { return transports->GetTransportCount() == base + 2; }));
    std::vector<uint8_t> request = Packet(5, Control(0, -1, 1, kPeerKey));
    ASSERT_EQ(send(member, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    ASSERT_TRUE(WaitFor([&] { return m_manager->GetConnectionCount(false) == 1; }));

    Advance(CConnection::kDefaultTimeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(transports->GetTransportCount(), base + 2) << "nobody is let go before the time-out";
    Advance(1);
    EXPECT_TRUE(WaitFor([&] { return transports->GetTransportCount() == base + 1; })) << "stranger kept";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(transports->GetTransportCount(), base + 1);

    // The member's stream is the one left: what the server sends reaches it.
    CConnection* connection = m_manager->GetConnectionByMemberId(17);
    ASSERT_NE(connection, nullptr);
    CNetworkId peer = Locked([&] { return connection->GetPeerId(); });
    EXPECT_NE(transports->GetTransportByPeer(TRANSPORT_TCP, peer), nullptr);
    close(stranger);
    close(member);
}

// The keep-alives, the lag and the time-out run on the network game's
// clock wherever it stands: a 32-bit wall clock has its top bit set for
// half of every 49.7 days and wraps at 2^32, and a stamp the connection
// never took (a first keep-alive "at 0") would then lie in its future.
class ConnectionClockTest : public ConnectionTest, public ::testing::WithParamInterface<uint64_t>
{
};

INSTANTIATE_TEST_SUITE_P(ClockStarts, ConnectionClockTest,
                         ::testing::Values(uint64_t(100000), uint64_t(0x80000000u) - 10000, uint64_t(0x80000000u) + 1000,
                                           uint64_t(0x100000000u) - 10000, uint64_t(0x100000000u) + 1000));

TEST_P(ConnectionClockTest, KeepAliveLagAndTimeOut)
{
    Start(-1, 1, GetParam());
    RawUdp server;
    ConnectToServer(server);
    CConnection* connection = m_manager->GetConnectionByMemberId(1);
    ASSERT_NE(connection, nullptr);
    server.Drain(7);

    // Silence past 2000 ms: one keep-alive, and no second within 2000 ms,
    // though the receiver thread checks after every pass.
    Advance(2001);
    EXPECT_FALSE(server.ReceiveType(7).empty());
    EXPECT_TRUE(server.ReceiveType(7, 100).empty());
    Advance(1000);
    EXPECT_TRUE(server.ReceiveType(7, 100).empty());
    Advance(1001);
    EXPECT_FALSE(server.ReceiveType(7).empty());

    // Lag is judged from the previous update.
    m_manager->Update();
    m_manager->Update();
    EXPECT_TRUE(Event(CConnectionManager::EVENT_LAG, 1));
    m_manager->Update();
    EXPECT_FALSE(m_manager->GetEventQueue().HasEventOccured(CConnectionManager::EVENT_LAG, false));
    EXPECT_TRUE(Lagging(connection));

    // An answer refreshes the link; the lag ends once more than 1000 ms
    // separate the last lagging check from an update.
    server.SendTo(m_port, Packet(8, {}));
    Barrier(server);
    EXPECT_EQ(LastRecv(connection), Now());
    Advance(500);
    m_manager->Update();
    EXPECT_TRUE(Lagging(connection));
    Advance(600);
    m_manager->Update();
    m_manager->Update();
    EXPECT_FALSE(Lagging(connection));

    // 15000 ms of silence end the connection to the server: cause 5 to the
    // network game, one closing event and a disconnect-peer to the server.
    server.Drain(5);
    Advance(15001);
    m_manager->Update();
    m_manager->Update();
    EXPECT_FALSE(m_manager->IsConnected(1));
    int32_t cause = 0;
    EXPECT_EQ(m_clock->GetEventQueue().GetEventData(COnline::EVENT_DISCONNECTED, &cause, 4), 4);
    EXPECT_EQ(cause, COnline::DISCONNECT_SERVER_TIMED_OUT);
    EXPECT_TRUE(Event(CConnectionManager::EVENT_DISCONNECTED, 1));
    EXPECT_FALSE(m_manager->GetEventQueue().HasEventOccured(CConnectionManager::EVENT_DISCONNECTED, false));
    EXPECT_EQ(Payload(server.ReceiveType(5)), DisconnectPeer(17));
}

// A peer that says nothing of its own (a long track load, a paused game)
// but answers keep-alives stays connected, whether or not this side keeps
// sending game packets meanwhile: with the link busy, the keep-alives go
// out because the peer is silent.
TEST_P(ConnectionClockTest, APeerThatAnswersKeepAlivesStaysConnected)
{
    Start(-1, 1, GetParam());
    CConnectionManager::RegisterPacketType(PACKET_PACKET_MANAGER, PROTOCOL_0, &HandlerLog::Member);
    RawUdp server;
    ConnectToServer(server);
    CConnection* connection = m_manager->GetConnectionByMemberId(1);
    // Busy first: its keep-alives are the first the connection sends.
    for (bool busy : {true, false})
    {
        int32_t answered = 0;
        for (int32_t step = 0; step < 12; ++step)
        {
            Advance(1001);
            if (busy)
            {
                const uint8_t game[4] = {1, 2, 3, 4};
                ASSERT_GT(m_manager->SendTo(PACKET_PACKET_MANAGER, 1, game, 4), 0);
            }
            m_manager->Update();
            if (!server.ReceiveType(7, 150).empty())
            {
                server.SendTo(m_port, Packet(8, {}));
                ASSERT_TRUE(WaitFor([&] { return LastRecv(connection) == Now(); }));
                ++answered;
            }
        }
        // One keep-alive every 2000 ms or so: 12 s of silence asks 5 times
        // at least.
        EXPECT_GE(answered, 5) << (busy ? "sending game packets" : "sending nothing");
        EXPECT_TRUE(m_manager->IsConnected(1)) << (busy ? "sending game packets" : "sending nothing");
        EXPECT_FALSE(m_manager->GetEventQueue().HasEventOccured(CConnectionManager::EVENT_LAG, false));
        server.Drain(PACKET_PACKET_MANAGER);
    }
}

// The last recorded ping sequence number is shared by every connection of
// the process: each test's pings start above the previous ones'.
int32_t FreshPingSequences()
{
    static int32_t base = 1000;
    base += 100;
    return base;
}

TEST_F(ConnectionTest, PingAnswersRecordRoundTrips)
{
    Start(-1, 1);
    RawUdp server;
    ConnectToServer(server);
    CConnection* connection = m_manager->GetConnectionByMemberId(1);
    struct Case
    {
        int32_t sequence;
        int32_t roundTrip;
        bool recorded;
    };
    const int32_t base = FreshPingSequences();
    const Case cases[] = {
        {base, 40, true}, {base + 1, 3000, true}, {base + 2, 3001, false}, {base - 1, 10, false}, {base + 2, -5, true},
    };
    size_t samples = 0;
    for (const Case& c : cases)
    {
        Advance(10);
        server.SendTo(m_port, Packet(0, PingRecord(c.sequence, 1, uint32_t(Now()) - uint32_t(c.roundTrip), 0)));
        Barrier(server);
        samples += c.recorded ? 1 : 0;
        EXPECT_EQ(Locked([&] { return connection->GetStatistic(CONNECTION_STATISTIC_ROUND_TRIP).Size(); }), samples) << c.sequence;
        EXPECT_EQ(LastRecv(connection), Now());
    }
    // (40 + 3000 + 0) / 3
    EXPECT_EQ(m_manager->GetServerPing(), 1013);

    // An answer naming the server but coming from elsewhere neither records
    // a round trip nor keeps the link alive.
    RawUdp stranger;
    uint64_t heard = LastRecv(connection);
    Advance(10);
    stranger.SendTo(m_port, Packet(0, PingRecord(base + 50, 1, uint32_t(Now()) - 40, 0)));
    Barrier(stranger);
    EXPECT_EQ(LastRecv(connection), heard);
    EXPECT_EQ(Locked([&] { return connection->GetStatistic(CONNECTION_STATISTIC_ROUND_TRIP).Size(); }), samples);
}

// A ping record stamped by Ping carries the network time, the clock the
// answer is read on: once the network clock has its base, the round trip of
// an answer 40 ms later is 40 ms.
TEST_F(ConnectionTest, APingStampedByPingIsReadBackOnTheSameClock)
{
    Start(-1, 1);
    RawUdp server;
    ConnectToServer(server);
    CConnection* connection = m_manager->GetConnectionByMemberId(1);
    ASSERT_EQ(m_clock->Initialize(), 0); // the time base: now
    Advance(5000);
    const uint32_t sent = connection->Ping();
    EXPECT_EQ(sent, 5000u);
    Advance(40);
    server.SendTo(m_port, Packet(0, PingRecord(FreshPingSequences(), 1, sent, 0)));
    Barrier(server);
    EXPECT_EQ(m_manager->GetServerPing(), 40);
    m_clock->Terminate();
}

// The round trips are stamped and their windows measured on the network
// game's clock, wherever it stands: a microsecond count cut to 32 bits
// wraps every 71.6 minutes (2^32 us), and a window then walked from the
// newest stamp found nothing. Samples on both sides of 2^32 us and of 2^32
// ms average together and leave the 30 s window by their age.
class StatisticsClockTest : public ConnectionTest, public ::testing::WithParamInterface<uint64_t>
{
};

INSTANTIATE_TEST_SUITE_P(ClockStarts, StatisticsClockTest,
                         ::testing::Values(uint64_t(4294967296u / 1000) - 20000, uint64_t(0x100000000u) - 20000));

TEST_P(StatisticsClockTest, ServerPingAveragesTheLast30SecondsAcrossAWrap)
{
    Start(-1, 1, GetParam());
    RawUdp server;
    ConnectToServer(server);
    int32_t sequence = FreshPingSequences();
    auto answer = [&](int32_t roundTrip) {
        server.SendTo(m_port, Packet(0, PingRecord(++sequence, 1, uint32_t(Now()) - uint32_t(roundTrip), 0)));
        Barrier(server);
    };
    const struct
    {
        uint32_t advance;
        int32_t roundTrip; // 0: no answer
        int32_t ping;
    } steps[] = {
        {100, 40, 40},
        {15000, 100, 70},
        {10000, 160, 100}, // the wrap lies 20000 ms after the start
        {10000, 0, 130},   // (100 + 160) / 2: the first is 35 s old
        {20001, 0, 0},     // the newest is 30001 ms old
        {1, 70, 70},
    };
    for (const auto& step : steps)
    {
        Advance(step.advance);
        if (step.roundTrip)
        {
            answer(step.roundTrip);
        }
        EXPECT_EQ(m_manager->GetServerPing(), step.ping) << "at " << Now() - GetParam() << " ms";
    }
}

// Run under ThreadSanitizer: the receiver thread searches the table for
// every packet while the main thread adds connections to it.
TEST_F(ConnectionTest, ConnectionsArePublishedUnderTheLock)
{
    Start(1, 1);
    std::atomic<bool> done{false};
    std::thread flood([&] {
        RawUdp stranger;
        for (int32_t count = 0; count < 20000 && !done; ++count)
        {
            stranger.SendTo(m_port, Packet(5, {9}));
        }
    });
    for (int32_t index = 1; index < 32; ++index)
    {
        EXPECT_EQ(m_manager->AddConnection(1 + 16 * index, new CConnection()), index);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto spare = std::make_unique<CConnection>();
    EXPECT_EQ(m_manager->AddConnection(17, spare.get()), -1) << "the slot is taken";
    done = true;
    flood.join();
    EXPECT_EQ(m_manager->GetConnectionCount(false), 31);
}

TEST(PacketRegistry, TypesTravelOnTheirProtocolsKind)
{
    FakeRoom room({}, 1, 1);
    room.m_transportTypes[1] = TRANSPORT_TCP;
    CConnectionManager::RegisterPacketType(PACKET_MATCHING, PROTOCOL_1, &HandlerLog::Member);
    EXPECT_TRUE(CConnectionManager::IsPacketTypeRegistered(PACKET_MATCHING));
    EXPECT_EQ(CConnectionManager::GetPacketTransportType(PACKET_MATCHING), TRANSPORT_TCP);
    EXPECT_EQ(CConnectionManager::GetPacketTransportType(PACKET_CLOCK_SYNC), TRANSPORT_NONE);
    EXPECT_EQ(CConnectionManager::UnregisterPacketType(PACKET_MATCHING), -1);
    EXPECT_FALSE(CConnectionManager::IsPacketTypeRegistered(PACKET_MATCHING));
    EXPECT_EQ(CConnectionManager::GetPacketTransportType(PACKET_MATCHING), TRANSPORT_NONE);
    EXPECT_EQ(CConnectionManager::RegisterPacketType(PACKET_TYPE_COUNT, PROTOCOL_0, &HandlerLog::Member), -1);
}

TEST(ConnectionStatistic, KeepsTheNewestSamples)
{
    CDataStats<int32_t> stats;
    for (int32_t value = 0; value < 501; ++value)
    {
        stats.AddData(value, uint32_t(value));
    }
    EXPECT_EQ(stats.Size(), 500u);
    int64_t sum = 0;
    int64_t count = 0;
    stats.Window(UINT64_MAX, sum, count);
    EXPECT_EQ(count, 500);
    EXPECT_EQ(sum, 500 * 501 / 2); // 1 to 500
}

} // namespace
} // namespace netlib::test
