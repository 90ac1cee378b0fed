// The transport packet, network-id matching and the transport manager's
// table, framing and parser, with transports that record what they send.
#include "netlib/CBluetooth.h"
#include "netlib/CNetworkEmulation.h"
#include "netlib/CSocket.h"
#include "netlib/CTransportManager.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace netlib::test
{
namespace
{

// One recorded call of Send. The bytes are the record's own copy, so a test can still inspect them
// after the sender's buffer is gone.
struct SentPacket
{
    CNetworkId to;
    std::vector<uint8_t> bytes;
};

// Records its sends; optionally holds a send until released.
class RecordingTransport : public CTransport
{
public:
    // The destroyed counter is optional and belongs to the test. It is only pointed to here, so it
    // must outlive the transport, including when the manager is the one that deletes it.
    explicit RecordingTransport(tTRANSPORT_TYPE kind = TRANSPORT_UDP, uint32_t flags = 0,
                                std::atomic<int>* destroyed = nullptr)
        : CTransport(flags), m_kind(kind), m_destroyed(destroyed)
    {
    }
    ~RecordingTransport() override
    {
        if (m_destroyed)
        {
            ++*m_destroyed;
        }
    }

    // Copies the packet, raises m_inSend and wakes waiting threads, then blocks for as long as
    // m_holdSends is set. With the flag clear the wait returns at once, and the send reports its
    // full length as a complete one.
    int32_t Send(const CNetworkId& id, const uint8_t* data, int32_t length) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_sent.push_back({id, std::vector<uint8_t>(data, data + length)});
        m_inSend = true;
        m_changed.notify_all();
        // Waiting releases m_mutex, which lets a test lock it to see m_inSend and clear
        // m_holdSends while this thread is still inside the send.
        m_changed.wait(lock, [&] { return !m_holdSends; });
        m_inSend = false;
        return length;
    }
    int32_t Receive() override { return 0; }
    CNetworkId GetLocalNetworkId() override { return m_local; }
    CNetworkId GetPeerNetworkId() override { return m_peer; }
    tTRANSPORT_TYPE GetType() override { return m_kind; }
    bool IsConnected() override { return true; }
    bool IsConnectedTo(const CNetworkId& id) override { return m_reachesAll || NetworkIdsMatch(m_peer, id); }
    // A transport that reaches everyone is tied to no single peer, so disconnecting a peer must
    // leave it in the table. Only one with a matching m_peer may go.
    bool CanDisconnectFrom(const CNetworkId& id) override { return !m_reachesAll && IsConnectedTo(id); }

    // Returns a copy taken under the lock, because the receiver thread may be adding a held
    // datagram while the test reads the list.
    std::vector<SentPacket> Sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }

    tTRANSPORT_TYPE m_kind;
    std::atomic<int>* m_destroyed;
    CNetworkId m_local;
    CNetworkId m_peer;
    // True behaves like a datagram socket, which can send to any id. Tests that want a stream
    // clear it and set m_peer; with m_peer left empty the transport then reaches nobody, since an
    // empty id matches nothing.
    bool m_reachesAll = true;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex. Whoever clears it must also notify m_changed, or a held send stays
    // blocked.
    bool m_holdSends = false;
    bool m_inSend = false;
    std::vector<SentPacket> m_sent;
};

CNetworkId Udp(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    CNetworkId id;
    id.m_udpAddress[0] = a, id.m_udpAddress[1] = b, id.m_udpAddress[2] = c, id.m_udpAddress[3] = d;
    id.m_udpPort = port;
    id.m_flags = CNetworkId::FLAG_UDP;
    return id;
}

CNetworkId Tcp(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    CNetworkId id;
    id.m_tcpAddress[0] = a, id.m_tcpAddress[1] = b, id.m_tcpAddress[2] = c, id.m_tcpAddress[3] = d;
    id.m_tcpPort = port;
    id.m_flags = CNetworkId::FLAG_TCP;
    return id;
}

// Starts from the UDP id and lays the address, port and flag of the TCP one over it, so the result
// carries both parts and both flags.
CNetworkId Both(const CNetworkId& udp, const CNetworkId& tcp)
{
    CNetworkId id = udp;
    std::memcpy(id.m_tcpAddress, tcp.m_tcpAddress, 4);
    id.m_tcpPort = tcp.m_tcpPort;
    id.m_flags |= CNetworkId::FLAG_TCP;
    return id;
}

TEST(NetworkIdKey, WorkedExample)
{
    // 10.0.0.2 enters as 0x0200000A; times 65536 plus port 5000 (0x1388),
    // plus the UDP flag shifted left by 55.
    EXPECT_EQ(NetworkIdKey(Udp(10, 0, 0, 2, 5000), CNetworkId::FLAG_UDP), 0x00800200000A1388ull);
    // Flags 3 shifted by 55 wrap past bit 63; both parts are summed.
    CNetworkId both = Both(Udp(10, 0, 0, 2, 5000), Tcp(10, 0, 0, 2, 6000));
    // The two parts add up to 0x040000142AF8 before the flags are added: 0x1388 plus 0x1770 gives
    // 0x2AF8 in the low bits, and the address counts twice.
    EXPECT_EQ(NetworkIdFullKey(both), 0x0200000A1388ull + 0x0200000A1770ull + (3ull << 55));
    EXPECT_EQ(NetworkIdFullKey(CNetworkId()), 0u);
    // An id of kind 3 enters with flag value 4 and its plain 32-bit number, with no
    // multiplication. All ones shows that the number is added unsigned and does not spill into the
    // bits above it.
    EXPECT_EQ(NetworkIdFullKey(CNetworkId(3, 0xFFFFFFFF)), 0xFFFFFFFFull + (4ull << 55));
}

TEST(NetworkIdKey, MatchingTable)
{
    struct Case
    {
        CNetworkId a;
        CNetworkId b;
        bool match;
    };
    // Ids match when a part that both carry is equal in address and port; a part that only one of
    // them has does not count against it. The first two rows are the same pair in both orders. Two
    // empty ids share no part and so do not match, even though they are equal.
    const Case cases[] = {
        {Udp(10, 0, 0, 2, 5000), Both(Udp(10, 0, 0, 2, 5000), Tcp(10, 0, 0, 2, 6000)), true},
        {Both(Udp(10, 0, 0, 2, 5000), Tcp(10, 0, 0, 2, 6000)), Udp(10, 0, 0, 2, 5000), true},
        {Udp(10, 0, 0, 2, 5000), Tcp(10, 0, 0, 2, 5000), false},
        {Udp(10, 0, 0, 2, 5000), Udp(10, 0, 0, 2, 5001), false},
        {Udp(10, 0, 0, 2, 5000), Udp(10, 0, 0, 3, 5000), false},
        {Tcp(127, 0, 0, 1, 80), Both(Udp(1, 2, 3, 4, 9), Tcp(127, 0, 0, 1, 80)), true},
        {CNetworkId(), CNetworkId(), false},
        {CNetworkId(3, 7), CNetworkId(3, 7), true},
        {CNetworkId(3, 7), CNetworkId(4, 7), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(NetworkIdsMatch(c.a, c.b), c.match) << "flags " << c.a.m_flags << " / " << c.b.m_flags;
    }
}

// A manager with a running receiver thread whose dispatch is recorded.
class TransportManagerTest : public ::testing::Test
{
protected:
    // Empties the log of what an earlier test left and sets the dispatch before the manager
    // starts, so that nothing can arrive while it is unset. If Initialize fails, the fatal
    // assertion keeps the test body from running.
    void SetUp() override
    {
        DeliveryLog::Get().Take();
        CTransportManager::SetPacketDispatch(&DeliveryLog::Record);
        ASSERT_EQ(CTransportManager::Initialize(), 0);
        m_manager = GetTransportMgr();
    }
    // The manager stops first, so the dispatch stays in place for as long as the receiver thread
    // may deliver.
    void TearDown() override
    {
        CTransportManager::Terminate();
        CTransportManager::SetPacketDispatch(nullptr);
    }

    // Fetched again by tests that terminate and initialize the manager themselves, since the old
    // pointer does not survive that.
    CTransportManager* m_manager = nullptr;
};

// Feeds byte runs straight into the parser on the test's own thread, so the deliveries are in the
// log when the call returns and no waiting is needed.
TEST_F(TransportManagerTest, ParserTable)
{
    // The manager owns the transport once it is added. The raw pointer is good only until the
    // transport is removed or the manager terminates.
    auto* transport = new RecordingTransport();
    m_manager->AddTransport(transport);
    CNetworkId sender = Udp(127, 0, 0, 9, 4000);

    std::vector<uint8_t> ping(16, 0xAB);
    auto concat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto& part : parts)
        {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    // Byte 3 is the last of the four magic bytes E5 BE 00 B0, and byte 6 is the type. 0x85 is type
    // 5 with bit 7 set.
    std::vector<uint8_t> badMagic = Packet(5, {1, 2});
    badMagic[3] = 0xB1;
    std::vector<uint8_t> highType = Packet(5, {1});
    highType[6] = 0x85;

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> types;
    };
    // The last column lists the types that must be delivered. Parsing stops at the first bad
    // packet: those before it are kept, and a good one behind it is lost with it. The header takes
    // 8 bytes, so a length of 7 is too short to be a packet, and three payload bytes make 11, one
    // fewer than the 12 declared.
    const Case cases[] = {
        {"ping then keep-alive", concat({Packet(0, ping), Packet(7, {})}), {0, 7}},
        {"three back to back", concat({Packet(6, {1}), Packet(4, {}), Packet(9, {2, 3})}), {6, 4, 9}},
        {"bad magic first", concat({badMagic, Packet(6, {1})}), {}},
        {"bad magic after a packet", concat({Packet(6, {1}), badMagic, Packet(6, {2})}), {6}},
        {"type bit 7", concat({highType, Packet(6, {1})}), {}},
        {"length 0x8000", Packet(5, std::vector<uint8_t>(100), 0x8000), {}},
        {"length 7", concat({Packet(5, {}, 7), Packet(6, {1})}), {}},
        {"length beyond the bytes", Packet(5, {1, 2, 3}, 12), {}},
        {"trailing bytes", concat({Packet(1, {9}), {0xE5, 0xBE, 0x00}}), {1}},
    };
    for (const Case& c : cases)
    {
        CTransportManager::ReceiverCallback(transport, sender, c.bytes.data(), int32_t(c.bytes.size()));
        std::vector<Delivered> got = DeliveryLog::Get().Take();
        std::vector<uint8_t> types;
        for (const Delivered& packet : got)
        {
            types.push_back(packet.type);
            EXPECT_EQ(packet.sender, sender) << c.name;
        }
        EXPECT_EQ(types, c.types) << c.name;
    }

    // Keep-alive requests are answered only to peers with a connection
    // (the connection tests), and there is none here.
    EXPECT_TRUE(transport->Sent().empty());
}

// A keep-alive request, type 7, that arrives after the manager is gone still reaches the dispatch
// but draws no answer.
TEST_F(TransportManagerTest, KeepAliveIsNotAnsweredOnceTerminated)
{
    auto* transport = new RecordingTransport();
    m_manager->AddTransport(transport);
    std::vector<uint8_t> request = Packet(7, {});
    CTransportManager::Terminate();
    // Lives on the stack and is never added to the table, because Terminate has already deleted
    // the transport that was.
    RecordingTransport orphan;
    CTransportManager::ReceiverCallback(&orphan, Udp(127, 0, 0, 1, 1), request.data(), int32_t(request.size()));
    EXPECT_TRUE(orphan.Sent().empty());
    EXPECT_EQ(DeliveryLog::Get().Take().size(), 1u);
    // Starts a manager again so that the fixture's teardown has one to stop.
    CTransportManager::Initialize();
    m_manager = GetTransportMgr();
}

// The largest packet is 4096 bytes with its 8-byte header, which leaves 4088 for the payload.
TEST_F(TransportManagerTest, FramingLimits)
{
    auto* transport = new RecordingTransport();
    m_manager->AddTransport(transport);
    CNetworkId peer = Udp(127, 0, 0, 2, 7000);
    std::vector<uint8_t> payload(4089, 0x5A);

    EXPECT_EQ(m_manager->Send(TRANSPORT_UDP, peer, 6, payload.data(), 4088), 4096);
    // The buffer really holds 4089 bytes, so it is the size limit that refuses this send.
    EXPECT_EQ(m_manager->Send(TRANSPORT_UDP, peer, 6, payload.data(), 4089), -1);
    EXPECT_EQ(m_manager->Send(TRANSPORT_UDP, peer, 6, payload.data(), -1), -1);
    // The cast selects the overload that takes a transport; a bare nullptr would not name its
    // type.
    EXPECT_EQ(m_manager->Send(static_cast<CTransport*>(nullptr), peer, 6, payload.data(), 4), -1);
    EXPECT_EQ(m_manager->Send(TRANSPORT_TCP, peer, 6, payload.data(), 4), -1) << "no TCP transport";

    std::vector<SentPacket> sent = transport->Sent();
    // One record for five calls: the refused sends put nothing on the transport.
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].bytes.size(), 4096u);
    // Four magic bytes, then the total length 4096 (0x1000) with the low byte first, then the
    // type.
    EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin(), sent[0].bytes.begin() + 7),
              (std::vector<uint8_t>{0xE5, 0xBE, 0x00, 0xB0, 0x00, 0x10, 6}));
    // The final byte shows that the payload was copied to its very end.
    EXPECT_EQ(sent[0].bytes[4095], 0x5A);
}

TEST_F(TransportManagerTest, BroadcastGoesOnlyToTheSenderOfItsKind)
{
    auto* receiver = new RecordingTransport(TRANSPORT_UDP, CTransport::FLAG_BROADCAST_RECEIVER);
    receiver->m_reachesAll = false; // like a UDP broadcast receiver: reaches nobody
    auto* sender = new RecordingTransport(TRANSPORT_UDP, CTransport::FLAG_LISTEN | CTransport::FLAG_BROADCAST);
    m_manager->AddTransport(receiver);
    m_manager->AddTransport(sender);
    uint8_t announcement[3] = {1, 2, 3};

    // Three payload bytes and the 8-byte header make 11. A TCP broadcast finds no transport to
    // carry it and fails with -1, while the kinds 5 and 0 give 0 and send nothing either.
    EXPECT_EQ(m_manager->Send(TRANSPORT_UDP, 2, announcement, 3), 11);
    EXPECT_EQ(m_manager->Send(TRANSPORT_TCP, 2, announcement, 3), -1);
    EXPECT_EQ(m_manager->Send(5, 2, announcement, 3), 0);
    EXPECT_EQ(m_manager->Send(0, 2, announcement, 3), 0);

    EXPECT_TRUE(receiver->Sent().empty());
    std::vector<SentPacket> sent = sender->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, Udp(255, 255, 255, 255, 7651));
}

// Switched on, the network emulation's conditions meet the datagrams the
// manager sends: every one lost, every one sent twice, every one held for
// its delay and then sent from the receiver thread. Off, they go as given.
TEST_F(TransportManagerTest, TheAppliedNetworkEmulationLosesDuplicatesAndHoldsDatagrams)
{
    auto* sender = new RecordingTransport(TRANSPORT_UDP, CTransport::FLAG_LISTEN | CTransport::FLAG_BROADCAST);
    m_manager->AddTransport(sender);
    ASSERT_EQ(CNetworkEmulation::Initialize(), 0);
    CNetworkEmulation* emulation = GetNetEmul();
    uint8_t payload[3] = {1, 2, 3};
    // sentAtOnce is the number of datagrams that have reached the transport by the time Send
    // returns.
    struct Step
    {
        const char* what;
        bool applied;
        float loss, duplication;
        int32_t delay;
        size_t sentAtOnce;
    };
    // Rates of 0 and 100 percent leave nothing to chance. The held step has to come last, because
    // its datagram arrives later and would be counted in the step that followed.
    const Step steps[] = {
        {"not applied", false, 100, 0, 0, 1},
        {"lost", true, 100, 0, 0, 0},
        {"sent twice", true, 0, 100, 0, 2},
        {"held", true, 0, 0, 150, 0},
    };
    size_t before = 0;
    for (const Step& step : steps)
    {
        emulation->Clear();
        emulation->SetPacketLoss(NET_EMULATION_NORMAL, step.loss, 0);
        emulation->SetPacketDuplication(NET_EMULATION_NORMAL, step.duplication);
        emulation->SetPacketDelay(NET_EMULATION_NORMAL, step.delay, 0);
        CTransportManager::ApplyNetworkEmulation(step.applied);
        // The caller gets 11 even when the datagram is lost or held; the emulation does not show
        // in the result.
        EXPECT_EQ(m_manager->Send(TRANSPORT_UDP, 2, payload, 3), 11) << step.what;
        EXPECT_EQ(sender->Sent().size() - before, step.sentAtOnce) << step.what;
        before = sender->Sent().size();
    }
    // The total runs 1, 1, 3, 3 over the four steps, so the held datagram is the fourth. The
    // emulation stays applied until it has gone out.
    EXPECT_TRUE(WaitFor([&] { return sender->Sent().size() == before + 1; })) << "the held datagram goes in time";
    // Switched off before the emulation is destroyed, and so that later tests send without it.
    CTransportManager::ApplyNetworkEmulation(false);
    CNetworkEmulation::Terminate();
}

TEST_F(TransportManagerTest, PrepareAndListenIds)
{
    // With no transports there is nothing to listen on, and the id comes back empty.
    EXPECT_EQ(m_manager->GetListenNetworkId(0), CNetworkId());

    auto* udp = new RecordingTransport(TRANSPORT_UDP, CTransport::FLAG_LISTEN);
    udp->m_local = Udp(127, 0, 0, 1, 4100);
    auto* tcpListen = new RecordingTransport(TRANSPORT_TCP, CTransport::FLAG_LISTEN);
    tcpListen->m_local = Tcp(127, 0, 0, 1, 4200);
    // A listening stream has no peer, so it must not count as a way to reach one in the checks
    // below.
    tcpListen->m_reachesAll = false;
    m_manager->AddTransport(udp);
    m_manager->AddTransport(tcpListen);
    // Kind 0 merges the ids of the listening transports of all kinds; a named kind gives its own
    // part only.
    EXPECT_EQ(m_manager->GetListenNetworkId(0), Both(Udp(127, 0, 0, 1, 4100), Tcp(127, 0, 0, 1, 4200)));
    EXPECT_EQ(m_manager->GetListenNetworkId(TRANSPORT_TCP), Tcp(127, 0, 0, 1, 4200));

    CNetworkId peer = Both(Udp(127, 0, 0, 3, 5000), Tcp(127, 0, 0, 3, 6000));
    // The UDP transport reaches any peer already, so only the TCP part is left to be connected.
    EXPECT_EQ(m_manager->PrepareConnectionNetworkId(peer), Tcp(127, 0, 0, 3, 6000));

    auto* tcpPeer = new RecordingTransport(TRANSPORT_TCP);
    tcpPeer->m_peer = Tcp(127, 0, 0, 3, 6000);
    tcpPeer->m_reachesAll = false;
    m_manager->AddTransport(tcpPeer);
    // With a stream to the peer in the table no part is left, which shows as an id without flags.
    EXPECT_EQ(m_manager->PrepareConnectionNetworkId(peer).m_flags, 0u);

    // Only the transport to that peer goes with it.
    EXPECT_EQ(m_manager->GetTransportCount(), 3);
    m_manager->Disconnect(peer);
    EXPECT_EQ(m_manager->GetTransportCount(), 2);
}

TEST_F(TransportManagerTest, ATransportTheFullTableCannotTakeIsDeleted)
{
    // The transports count into this local, so all of them must be gone before the test returns.
    // That is why the test terminates the manager itself instead of leaving it to the teardown.
    std::atomic<int> destroyed{0};
    for (int32_t slot = 0; slot < CTransportManager::kMaxTransports; ++slot)
    {
        ASSERT_EQ(m_manager->AddTransport(new RecordingTransport(TRANSPORT_UDP, 0, &destroyed)), slot);
    }
    // AddTransport takes ownership even when it fails: the refused transport is already deleted on
    // return, and the caller must not touch or delete it.
    EXPECT_EQ(m_manager->AddTransport(new RecordingTransport(TRANSPORT_UDP, 0, &destroyed)), -1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(m_manager->AddTransport(nullptr), -1);
    CTransportManager::Terminate();
    // Every transport in the table plus the one that was refused.
    EXPECT_EQ(destroyed, CTransportManager::kMaxTransports + 1);
    CTransportManager::Initialize();
    m_manager = GetTransportMgr();
}

TEST_F(TransportManagerTest, ASendOutlivesTheRemovalOfItsTransport)
{
    std::atomic<int> destroyed{0};
    auto* transport = new RecordingTransport(TRANSPORT_TCP, 0, &destroyed);
    transport->m_reachesAll = false;
    transport->m_peer = Tcp(127, 0, 0, 5, 5555);
    // Set before the transport is added, while no other thread can see it.
    transport->m_holdSends = true;
    m_manager->AddTransport(transport);

    std::thread sender([&] { m_manager->Send(TRANSPORT_TCP, transport->m_peer, 6, "x", 1); });
    // Waits until the sender thread is known to be inside Send; removing the transport earlier
    // would not test the overlap.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(transport->m_mutex);
        return transport->m_inSend;
    }));
    // The main thread removes the transport while the send is inside it.
    m_manager->Disconnect(Tcp(127, 0, 0, 5, 5555));
    // The table lets go of the transport at once, but the running send still keeps it alive, so
    // its destructor has not run.
    EXPECT_EQ(m_manager->GetTransportCount(), 0);
    EXPECT_EQ(destroyed, 0);
    {
        // The notification is made with the lock held. Once the lock is released the sender may
        // finish and delete the transport, and touching m_changed after that would be a use of
        // freed memory.
        std::lock_guard<std::mutex> lock(transport->m_mutex);
        transport->m_holdSends = false;
        transport->m_changed.notify_all();
    }
    // The sender drops the last hold on the transport, so the count is certain only after its
    // thread has ended.
    sender.join();
    EXPECT_EQ(destroyed, 1);
}

// Stands for a socket whose poll does not return: the receiver thread stays
// inside Receive until the test opens the latch, then hands one datagram to
// the parser.
class LatchedTransport : public CTransport
{
public:
    LatchedTransport() : CTransport(FLAG_BROADCAST_RECEIVER) {}

    // The first call announces itself, waits for Open and then delivers one datagram of 9 bytes;
    // every call after that returns 0 at once.
    int32_t Receive() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_delivered)
        {
            return 0;
        }
        m_inside = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        m_delivered = true;
        // Released before the parser runs, so that no lock of the transport is held while the
        // manager and the dispatch do their work.
        lock.unlock();
        std::vector<uint8_t> datagram = Packet(6, {42});
        CTransportManager::ReceiverCallback(this, m_sender, datagram.data(), int32_t(datagram.size()));
        return int32_t(datagram.size());
    }
    // True once the receiver thread has entered Receive. Since m_mutex is given up only in the
    // wait there, the receiver is by then blocked on the latch. Gives up after ten seconds and
    // returns false.
    bool WaitUntilInside()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_inside; });
    }
    // May be called more than once, and also before the receiver waits: the flag stays set, so the
    // wake-up cannot be missed.
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    int32_t Send(const CNetworkId&, const uint8_t*, int32_t length) override { return length; }
    CNetworkId GetLocalNetworkId() override { return CNetworkId(); }
    CNetworkId GetPeerNetworkId() override { return CNetworkId(); }
    tTRANSPORT_TYPE GetType() override { return TRANSPORT_UDP; }
    bool IsConnected() override { return true; }
    bool IsConnectedTo(const CNetworkId&) override { return false; }
    bool CanDisconnectFrom(const CNetworkId&) override { return false; }

    // Constant, so the receiver thread and the test can both read it without the lock.
    const CNetworkId m_sender = Udp(127, 0, 0, 7, 7007);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_open = false;
    bool m_delivered = false;
};

TEST_F(TransportManagerTest, TheTableChangesWhileTheReceiverWaitsInsideATransport)
{
    auto* latched = new LatchedTransport();
    m_manager->AddTransport(latched);
    // Whatever happens below, the receiver thread is let go before the
    // fixture stops it.
    struct OpenOnExit
    {
        // Runs when the body is left, also through a failed fatal assertion, and so before the
        // teardown. The manager still owns the transport then, which keeps the pointer valid.
        LatchedTransport* transport;
        ~OpenOnExit() { transport->Open(); }
    } openOnExit{latched};
    ASSERT_TRUE(latched->WaitUntilInside());

    // What the game thread does when a connection goes: a stream to the
    // peer comes and goes while the receiver is still inside its poll.
    const CNetworkId peer = Tcp(127, 0, 0, 8, 8008);
    // Runs on a thread of its own so that a hang can be timed. No fatal assertion may come between
    // here and the opening of the latch: the future is destroyed before openOnExit, and its
    // destructor would wait for calls that are still stuck.
    std::future<int32_t> calls = std::async(std::launch::async, [&] {
        auto* stream = new RecordingTransport(TRANSPORT_TCP);
        stream->m_reachesAll = false;
        stream->m_peer = peer;
        if (m_manager->AddTransport(stream) < 0 || m_manager->GetTransportCount() != 2)
        {
            return -1;
        }
        m_manager->Disconnect(peer);
        // Only the latched transport should remain, which gives 1; the -1 above marks a failed add
        // or a wrong count.
        return m_manager->GetTransportCount();
    });
    // A hang shows as a failure here; the latch then opens and the calls end.
    bool finished = calls.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Opened before the result is fetched, because get blocks until the calls are done.
    latched->Open();
    EXPECT_TRUE(finished) << "the table's calls waited for the receiver's poll";
    EXPECT_EQ(calls.get(), 1);

    // The datagram the receiver got once let go still reaches the dispatch.
    ASSERT_TRUE(WaitFor([&] { return DeliveryLog::Get().Count() > 0; }));
    std::vector<Delivered> got = DeliveryLog::Get().Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 6);
    EXPECT_EQ(got[0].sender, latched->m_sender);
}

// Has no fixture, so it starts and stops the manager itself.
TEST(Bluetooth, TransportsAreInert)
{
    ASSERT_EQ(CTransportManager::Initialize(), 0);
    CTransportManager* manager = GetTransportMgr();
    CTransportManager::InitializeTransport(TRANSPORT_BT_RELIABLE);
    CTransportManager::InitializeTransport(TRANSPORT_BT_RELIABLE);
    CTransportManager::InitializeTransport(TRANSPORT_BT_UNRELIABLE);
    // Three calls but two transports: asking for the same Bluetooth kind again adds nothing.
    EXPECT_EQ(manager->GetTransportCount(), 2);
    EXPECT_EQ(manager->GetListenNetworkId(TRANSPORT_BT_UNRELIABLE), CNetworkId(3, 0));
    EXPECT_FALSE(manager->IsTransportAvailable(TRANSPORT_BT_UNRELIABLE));
    EXPECT_EQ(manager->Send(TRANSPORT_BT_RELIABLE, 2, "a", 1), -1);

    // Held by the test and not in the manager's table. The first Disconnect succeeds and ends its
    // use: Connect and Disconnect both return -1 from then on.
    std::unique_ptr<CBluetoothReliable> transport(CBluetoothReliable::Create("s", "d", false));
    EXPECT_EQ(transport->Connect(CNetworkId(4, 9)), 0);
    EXPECT_EQ(transport->Disconnect(), 0);
    EXPECT_EQ(transport->Connect(CNetworkId(4, 9)), -1);
    EXPECT_EQ(transport->Disconnect(), -1);
    CTransportManager::Terminate();
}

} // namespace
} // namespace netlib::test
