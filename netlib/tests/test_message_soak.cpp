// Two processes exchange reliable messages for a few seconds over loopback
// through a lossy channel of the test's own: a relay between them drops a
// fifth of the sequenced packets and duplicates and holds back others.
// Every message must arrive exactly once, under the sender its connection
// names, whatever the header claims.
#include "netlib/CConnectionManager.h"
#include "netlib/CMessaging.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/CSocket.h"
#include "netlib/CTransportManager.h"

#include "FakeRoom.h"
#include "TransportSupport.h"

#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace netlib::test
{
namespace
{

// Sent in each direction with indices 0 to 299, which also index the receiver's table of seen
// messages.
constexpr uint32_t kMessages = 300;
// The id the client must receive on connecting. Ids here follow 1 + 16 * slot, so slot 1 is 17.
constexpr int32_t kClient = 17;
constexpr int32_t kServer = 1;

// A message whose whole payload is one index. The library reads and writes it in place through
// GetDataPtr, and the index lets a receiver recognise a repeat.
class SoakMessage : public CMessage
{
public:
    static constexpr const char* kName = "SoakMsg";
    static CMessage* Create(bool numbered) { return new SoakMessage(numbered); }
    // Must run in each process before CreateMessage looks the type up by name.
    static void Register()
    {
        CMessage::InitializeMessageRegistration();
        CMessage::RegisterMessageType(kName, &Create);
    }

    explicit SoakMessage(bool numbered) : CMessage(kName, numbered) {}
    void* GetDataPtr() override { return &m_index; }
    uint32_t GetDataSize() override { return sizeof(m_index); }
    void SetProperties() override
    {
        m_typeName = kName;
        m_toAll = 1;
        // A sender does not hear its own messages, which is why the room test expects 0 in a
        // member's own slot.
        m_loopBack = false;
    }

    uint32_t m_index = 0;
};

// What one side saw of the other's messages.
struct Tally
{
    // The server process writes this struct to a pipe as raw bytes, so it must hold plain values
    // only, no pointers or containers.
    uint32_t delivered = 0;
    uint32_t twice = 0;
    uint32_t wrongSender = 0;
    uint32_t outOfOrder = 0;
    uint64_t packed = 0;
    uint64_t duplicatesDropped = 0;
    uint64_t packetsSent = 0;
    uint64_t packetsLost = 0;
    uint64_t packetsDropped = 0;
};

// Reads the incoming queue and keeps score by index. Finish adds the library's own counters, so it
// has to be called before StopLibrary.
class Receiver
{
public:
    explicit Receiver(int32_t expectedSender) : m_expectedSender(expectedSender), m_seen(kMessages, 0) {}

    void Poll()
    {
        while (CMessage* message = GetMessaging()->GetMessageFromQueue(SoakMessage::kName))
        {
            uint32_t index = static_cast<SoakMessage*>(message)->m_index;
            if (message->GetSenderId() != m_expectedSender)
            {
                ++m_tally.wrongSender;
            }
            if (index < kMessages)
            {
                // A repeat counts as delivered too, so Complete alone does not prove that all
                // indices came. Delivered equal to 300 together with twice equal to 0 does.
                m_tally.twice += m_seen[index] ? 1 : 0;
                m_seen[index] = 1;
                m_tally.delivered += 1;
                // Arrivals 0, 2, 1 count one out of order, since 1 is below the highest seen. The
                // figure is printed but not required to be 0.
                m_tally.outOfOrder += index < m_highest ? 1 : 0;
                m_highest = std::max(m_highest, index);
            }
            // Set last, after the index and the sender have been read from the message.
            message->m_processed = true;
        }
    }
    bool Complete() const { return m_tally.delivered >= kMessages; }
    Tally Finish() const
    {
        Tally tally = m_tally;
        const auto& messaging = GetMessaging()->GetCounters();
        tally.packed = messaging.packed;
        tally.duplicatesDropped = messaging.duplicates;
        const auto& packets = GetPacketManager()->GetCounters();
        tally.packetsSent = packets.sent;
        tally.packetsLost = packets.lost;
        tally.packetsDropped = packets.dropped;
        return tally;
    }

private:
    int32_t m_expectedSender;
    std::vector<uint8_t> m_seen;
    uint32_t m_highest = 0;
    Tally m_tally;
};

// The library as a device runs it, once per frame.
void Pump()
{
    // Sending is left to the caller, which queues its messages between Pump and SendPackets so
    // that they can leave in the same frame.
    GetOnline()->ReceivePackets();
    GetOnline()->Update();
    GetConnectionMgr()->Update();
}

// Brings the library up afresh in this process. The caller sets the bind address and creates its
// FakeRoom first, because connections and member ids depend on them.
void StartLibrary()
{
    SoakMessage::Register();
    // Clears registrations left by earlier tests or inherited through fork before the managers
    // start again.
    for (int32_t slot = 0; slot < PACKET_SLOT_COUNT; ++slot)
    {
        CPacketManager::UnregisterPacketSlot(slot);
    }
    COnline::Destroy();
    static_cast<COnlineImpl*>(GetOnline())->Initialize();
    // Without online mode the device would take itself for server member 1, whatever the room
    // says.
    GetOnline()->SetIsOnlineGame(true);
    CConnectionManager::Initialize();
    CPacketManager::Initialize();
    CMessaging::Initialize();
}

// Takes the parts down in the reverse of the order StartLibrary brought them up.
void StopLibrary()
{
    CMessaging::Terminate();
    CPacketManager::Terminate();
    CConnectionManager::Terminate();
    COnline::Destroy();
}

// The server: sends its messages to the first member that connects, and
// reports to the parent once it has every message of the client and its
// own are all acknowledged; then serves on until it is killed.
[[noreturn]] void RunServer(int portPipe, int reportPipe)
{
    // If the parent goes away without killing this process, SIGALRM ends it after a minute.
    alarm(60);
    CSocket::SetBindAddress(Loopback());
    FakeRoom room({}, kServer, kServer);
    StartLibrary();
    uint16_t port = GetTransportMgr()->GetListenNetworkId(0).m_udpPort;
    if (write(portPipe, &port, sizeof(port)) != sizeof(port))
    {
        // Leaves without running the exit handlers copied from the parent by fork.
        _exit(3);
    }
    Receiver receiver(kClient);
    uint32_t sent = 0;
    bool reported = false;
    for (;;)
    {
        Pump();
        receiver.Poll();
        // One message per frame, so 300 messages spread over at least 300 frames of about 4 ms, or
        // 1.2 s, and meet many separate packets.
        if (GetConnectionMgr()->IsConnected(kClient) && sent < kMessages)
        {
            auto* message = static_cast<SoakMessage*>(CMessage::CreateMessage(SoakMessage::kName, true));
            message->m_index = sent++;
            GetMessaging()->SendMsgTo(message, kClient);
        }
        GetOnline()->SendPackets();
        // An empty send queue means that everything was acknowledged, but it is also empty before
        // the first message, hence the check on sent.
        if (!reported && receiver.Complete() && sent == kMessages && GetMessaging()->GetSendQueueSize() == 0)
        {
            Tally tally = receiver.Finish();
            // A failed write leaves this false, so the report is tried again next frame. The loop
            // goes on after success because the client may still need acknowledgements or resends.
            reported = write(reportPipe, &tally, sizeof(tally)) == sizeof(tally);
        }
        usleep(4000);
    }
}

// The lossy channel: the client talks to one socket, the server to the
// other. Sequenced packets are dropped (20%), duplicated or held back
// 20 to 80 ms, which reorders them; everything else passes unchanged.
class LossyRelay
{
public:
    explicit LossyRelay(uint16_t serverPort) : m_serverPort(serverPort)
    {
        // Started in the constructor's body, when the sockets and the random generator that Run
        // uses already exist.
        m_thread = std::thread([this] { Run(); });
    }
    ~LossyRelay()
    {
        // Run looks at this flag on each pass and polls for at most 1 ms, so the join does not
        // wait long.
        m_stop = true;
        m_thread.join();
    }
    uint16_t ClientFacingPort() const { return m_clientSide.Port(); }

    // Atomic because the test reads them while the relay's thread counts. A duplicated or delayed
    // packet is counted as passed as well.
    std::atomic<uint64_t> m_passed{0}, m_dropped{0}, m_duplicated{0}, m_delayed{0};

private:
    // A packet waiting for its time. The list of these is used by the relay's thread alone, so it
    // needs no lock.
    struct Held
    {
        std::chrono::steady_clock::time_point due;
        bool toServer;
        std::vector<uint8_t> bytes;
    };

    // Each end sees only the relay's socket facing it, so its replies come back through the relay.
    // Until the client has sent something its port is unknown, and packets for it are discarded.
    void Forward(bool toServer, const std::vector<uint8_t>& bytes)
    {
        if (toServer)
        {
            m_serverSide.SendTo(m_serverPort, bytes);
        }
        else if (m_clientPort != 0)
        {
            m_clientSide.SendTo(m_clientPort, bytes);
        }
    }
    void Carry(bool toServer, std::vector<uint8_t> bytes)
    {
        auto now = std::chrono::steady_clock::now();
        // The length is checked before byte 6 is read. Whatever does not carry the packet
        // manager's slot there passes without a roll.
        if (bytes.size() < 8 || bytes[6] != PACKET_PACKET_MANAGER)
        {
            Forward(toServer, bytes);
            return;
        }
        // One roll decides the packet's fate: below 0.20 dropped, below 0.30 duplicated, below
        // 0.50 held back, otherwise sent on at once. A roll of 0.25, for example, sends it now and
        // again later.
        double roll = m_chance(m_random);
        if (roll < 0.20)
        {
            ++m_dropped;
            return;
        }
        ++m_passed;
        if (roll < 0.30)
        {
            ++m_duplicated;
            // The first copy must go out before the bytes are moved into the held entry.
            Forward(toServer, bytes);
            m_held.push_back({now + std::chrono::milliseconds(m_delay(m_random)), toServer, std::move(bytes)});
            return;
        }
        if (roll < 0.50)
        {
            ++m_delayed;
            m_held.push_back({now + std::chrono::milliseconds(m_delay(m_random)), toServer, std::move(bytes)});
            return;
        }
        Forward(toServer, bytes);
    }
    void Run()
    {
        while (!m_stop)
        {
            pollfd entries[2] = {{m_clientSide.m_fd, POLLIN, 0}, {m_serverSide.m_fd, POLLIN, 0}};
            // The short timeout lets held packets leave close to their due time, and the stop flag
            // be noticed, even when nothing arrives.
            poll(entries, 2, 1);
            if (entries[0].revents & POLLIN)
            {
                sockaddr_in from{};
                socklen_t size = sizeof(from);
                std::vector<uint8_t> bytes(8192);
                ssize_t count = recvfrom(m_clientSide.m_fd, bytes.data(), bytes.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &size);
                if (count > 0)
                {
                    // The client's port is learned from its own packets, and the latest sender is
                    // the one that gets the replies.
                    m_clientPort = ntohs(from.sin_port);
                    bytes.resize(size_t(count));
                    Carry(true, std::move(bytes));
                }
            }
            if (entries[1].revents & POLLIN)
            {
                std::vector<uint8_t> bytes = m_serverSide.Receive(0);
                if (!bytes.empty())
                {
                    Carry(false, std::move(bytes));
                }
            }
            auto now = std::chrono::steady_clock::now();
            for (auto held = m_held.begin(); held != m_held.end();)
            {
                if (held->due <= now)
                {
                    Forward(held->toServer, held->bytes);
                    // Erase returns the next entry, so this branch must not advance the iterator
                    // as well.
                    held = m_held.erase(held);
                }
                else
                {
                    ++held;
                }
            }
        }
    }

    uint16_t m_serverPort;
    uint16_t m_clientPort = 0;
    RawUdp m_clientSide;
    RawUdp m_serverSide;
    std::vector<Held> m_held;
    // The seed is fixed, but which packet meets which roll depends on timing, so the counts vary
    // between runs.
    std::mt19937 m_random{20261214};
    std::uniform_real_distribution<double> m_chance{0.0, 1.0};
    std::uniform_int_distribution<int> m_delay{20, 80};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The child process is the server and this process the client, with the relay between them. The
// server's port comes back over one pipe and its tally over the other.
TEST(MessageSoak, ReliableMessagesArriveOnceThroughALossyChannel)
{
    int ports[2];
    int reports[2];
    ASSERT_EQ(pipe(ports), 0);
    ASSERT_EQ(pipe(reports), 0);
    // Forks before this test starts the relay or the library, since a child gets only the calling
    // thread and none of the others.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(ports[0]);
        close(reports[0]);
        // Does not return, so the child never reaches the parent's half of the test.
        RunServer(ports[1], reports[1]);
    }
    // With the parent's write ends closed, a child that dies shows up as end of file and not as an
    // endless wait.
    close(ports[1]);
    close(reports[1]);
    // The server runs until it is killed, so this ends and collects it on every way out, a failed
    // assertion included.
    struct Reaper
    {
        pid_t pid;
        ~Reaper()
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{child};

    uint16_t serverPort = 0;
    pollfd portEntry{ports[0], POLLIN, 0};
    ASSERT_GT(poll(&portEntry, 1, 10000), 0);
    ASSERT_EQ(read(ports[0], &serverPort, sizeof(serverPort)), ssize_t(sizeof(serverPort)));
    close(ports[0]);

    LossyRelay relay(serverPort);
    CSocket::SetBindAddress(Loopback());
    // The client starts without a member id (-1) and gets one from the server on connecting, which
    // is checked below.
    FakeRoom room({}, -1, kServer);
    StartLibrary();

    CNetworkId server;
    uint32_t loopback = Loopback();
    std::memcpy(server.m_udpAddress, &loopback, 4);
    // The relay's port stands in for the server's, so all traffic passes through the lossy
    // channel.
    server.m_udpPort = relay.ClientFacingPort();
    server.m_flags = CNetworkId::FLAG_UDP;
    GetConnectionMgr()->Connect(kServer, server);
    ASSERT_TRUE(WaitFor(
        [] {
            Pump();
            GetOnline()->SendPackets();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            return GetConnectionMgr()->IsConnected(kServer);
        },
        10000));
    ASSERT_EQ(room.m_local, kClient);
    // Starts the time exchange here; the result is checked after the soak, so it too has to get
    // through the channel.
    GetOnline()->SyncTime();

    Receiver receiver(kServer);
    uint32_t sent = 0;
    Tally serverTally;
    bool serverDone = false;
    auto start = std::chrono::steady_clock::now();
    bool finished = WaitFor(
        [&] {
            Pump();
            receiver.Poll();
            if (sent < kMessages)
            {
                auto* message = static_cast<SoakMessage*>(CMessage::CreateMessage(SoakMessage::kName, true));
                message->m_index = sent++;
                // Every tenth message claims in its header to come from the
                // server.
                if (message->m_index % 10 == 0)
                {
                    // Affects indices 0, 10, up to 290, 30 messages in all. The server must still
                    // count no wrong sender, as it goes by the connection.
                    message->m_header.senderId = kServer;
                }
                GetMessaging()->SendMsgToServer(message);
            }
            GetOnline()->SendPackets();
            pollfd entry{reports[0], POLLIN, 0};
            // A zero timeout keeps the frame loop from blocking on the pipe when there is no
            // report yet.
            if (!serverDone && poll(&entry, 1, 0) > 0)
            {
                serverDone = read(reports[0], &serverTally, sizeof(serverTally)) == ssize_t(sizeof(serverTally));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            // The server's report implies that all of this side's messages arrived; the other two
            // conditions cover the server's messages and this side's acknowledgements.
            return serverDone && receiver.Complete() && GetMessaging()->GetSendQueueSize() == 0;
        },
        30000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(reports[0]);
    Tally clientTally = receiver.Finish();

    std::printf("soak over %.1f s: %u messages each way; relay passed %llu packets, dropped %llu, duplicated %llu, "
                "held back %llu\n",
                seconds, kMessages, (unsigned long long)relay.m_passed, (unsigned long long)relay.m_dropped,
                (unsigned long long)relay.m_duplicated, (unsigned long long)relay.m_delayed);
    // A tally belongs to the receiving side, so the server's describes the client's messages.
    for (auto [who, tally] : {std::pair<const char*, Tally>{"client->server", serverTally},
                              std::pair<const char*, Tally>{"server->client", clientTally}})
    {
        std::printf("  %s: delivered %u, twice %u, out of order %u, wrong sender %u, duplicates dropped %llu\n", who,
                    tally.delivered, tally.twice, tally.outOfOrder, tally.wrongSender,
                    (unsigned long long)tally.duplicatesDropped);
    }
    std::printf("  client sent %llu packets, %llu lost, messages packed %llu (resent %llu); "
                "server sent %llu packets, %llu lost, messages packed %llu (resent %llu)\n",
                (unsigned long long)clientTally.packetsSent, (unsigned long long)clientTally.packetsLost,
                (unsigned long long)clientTally.packed, (unsigned long long)(clientTally.packed - kMessages),
                (unsigned long long)serverTally.packetsSent, (unsigned long long)serverTally.packetsLost,
                (unsigned long long)serverTally.packed, (unsigned long long)(serverTally.packed - kMessages));

    // These checks do not return on failure, so StopLibrary below still runs.
    EXPECT_TRUE(finished);
    EXPECT_TRUE(serverDone);
    for (const Tally& tally : {serverTally, clientTally})
    {
        EXPECT_EQ(tally.delivered, kMessages);
        EXPECT_EQ(tally.twice, 0u);
        EXPECT_EQ(tally.wrongSender, 0u);
    }
    // If nothing was dropped or duplicated, the counts above would prove nothing about loss.
    EXPECT_GT(relay.m_dropped.load(), 0u);
    EXPECT_GT(relay.m_duplicated.load(), 0u);
    // Each message is packed once, and again for every packet that carried
    // it and was lost.
    EXPECT_GT(clientTally.packed + serverTally.packed, 2 * kMessages) << "losses were made good by resending";
    EXPECT_TRUE(GetOnline()->IsTimeSynced());

    StopLibrary();
}

// A room of six: the server (this process) and five clients (child
// processes), each client behind its own lossy channel. Every member sends
// reliable messages to all; each must hear every other member's messages
// exactly once, those of members 65 and 81 included, which the server
// relays.
constexpr int32_t kRoomMembers = 6;
constexpr uint32_t kRoomMessages = 100;

// What a member heard, by the sender's slot.
struct RoomTally
{
    // Names the reporter, because the clients share one pipe and report in no fixed order. At 36
    // bytes a report is below PIPE_BUF, so writes from several processes do not mix.
    int32_t member = -1;
    uint32_t heard[kRoomMembers] = {};
    uint32_t twice = 0;
    uint32_t foreign = 0;
};

// Sorts incoming messages by sender's slot and index, counting an index only on its first arrival.
// A slot's count of 100 therefore means that all its messages came.
class RoomReceiver
{
public:
    void Poll()
    {
        while (CMessage* message = GetMessaging()->GetMessageFromQueue(SoakMessage::kName))
        {
            int32_t sender = message->GetSenderId();
            uint32_t index = static_cast<SoakMessage*>(message)->m_index;
            // Turns a member id back into its slot: 17 gives 1 and 81 gives 5.
            int32_t slot = (sender - 1) / 16;
            // Guards the table indices below. Id 18 is off the grid and 97 would be slot 6, while
            // -15 passes the remainder test and is stopped only by the check for ids below 1.
            if (sender < 1 || (sender - 1) % 16 != 0 || slot >= kRoomMembers || index >= kRoomMessages)
            {
                ++m_tally.foreign;
            }
            else if (m_seen[slot][index])
            {
                ++m_tally.twice;
            }
            else
            {
                m_seen[slot][index] = true;
                ++m_tally.heard[slot];
            }
            message->m_processed = true;
        }
    }
    // Everybody else's messages arrived.
    bool Complete(int32_t self) const
    {
        for (int32_t slot = 0; slot < kRoomMembers; ++slot)
        {
            // A member's own slot stays empty and is skipped. While a client has no id yet, self
            // is -1 and no slot is skipped, so it cannot count as complete.
            if (1 + 16 * slot != self && m_tally.heard[slot] < kRoomMessages)
            {
                return false;
            }
        }
        return true;
    }
    RoomTally Tally(int32_t self) const
    {
        RoomTally tally = m_tally;
        tally.member = self;
        return tally;
    }

private:
    bool m_seen[kRoomMembers][kRoomMessages] = {};
    RoomTally m_tally;
};

// Sends the next of this member's messages to everybody once connected.
void SendNextToAll(uint32_t& sent)
{
    // Sends at most one message per call and nothing after the last, so the loops can call it
    // every frame. The caller owns the counter.
    if (sent < kRoomMessages)
    {
        auto* message = static_cast<SoakMessage*>(CMessage::CreateMessage(SoakMessage::kName, true));
        message->m_index = sent++;
        GetMessaging()->SendMsg(message);
    }
}

// A client: connects to the server's channel, sends its messages and
// reports what it heard once it heard everybody and its own messages are
// acknowledged; then serves on until it is killed.
[[noreturn]] void RunRoomClient(int portPipe, int reportPipe)
{
    alarm(60);
    uint16_t port = 0;
    // Blocks until the parent has the server running and this client's relay open.
    if (read(portPipe, &port, sizeof(port)) != sizeof(port))
    {
        _exit(3);
    }
    CSocket::SetBindAddress(Loopback());
    FakeRoom room({}, -1, kServer);
    StartLibrary();
    CNetworkId server;
    uint32_t loopback = Loopback();
    std::memcpy(server.m_udpAddress, &loopback, 4);
    server.m_udpPort = port;
    server.m_flags = CNetworkId::FLAG_UDP;
    GetConnectionMgr()->Connect(kServer, server);
    RoomReceiver receiver;
    uint32_t sent = 0;
    bool reported = false;
    for (;;)
    {
        Pump();
        receiver.Poll();
        if (GetConnectionMgr()->IsConnected(kServer))
        {
            SendNextToAll(sent);
        }
        GetOnline()->SendPackets();
        // The member id is read from the room each frame, as it changes when the server accepts
        // the client. The check on sent rules out a queue that is empty only because nothing was
        // sent yet.
        if (!reported && receiver.Complete(room.m_local) && sent == kRoomMessages &&
            GetMessaging()->GetSendQueueSize() == 0)
        {
            RoomTally tally = receiver.Tally(room.m_local);
            reported = write(reportPipe, &tally, sizeof(tally)) == sizeof(tally);
        }
        usleep(4000);
    }
}

// Here this process is the server and the children are clients. All are forked before the library
// and the relays start their threads.
TEST(MessageSoak, SixMembersHearEveryMessageOnceThroughLossyChannels)
{
    constexpr int32_t kClients = kRoomMembers - 1;
    int reports[2];
    // One pipe collects all reports, while each client has a port pipe of its own, because each
    // must connect through a different relay.
    ASSERT_EQ(pipe(reports), 0);
    std::vector<int> portPipes;
    // Declared before the first fork, so that a failure halfway through still ends the children
    // already started.
    struct Reaper
    {
        std::vector<pid_t> pids;
        ~Reaper()
        {
            for (pid_t pid : pids)
            {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper;
    for (int32_t client = 0; client < kClients; ++client)
    {
        int ports[2];
        ASSERT_EQ(pipe(ports), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(ports[1]);
            close(reports[0]);
            // Does not return, so a child never goes on to fork clients itself.
            RunRoomClient(ports[0], reports[1]);
        }
        close(ports[0]);
        portPipes.push_back(ports[1]);
        reaper.pids.push_back(child);
    }
    close(reports[1]);

    CSocket::SetBindAddress(Loopback());
    FakeRoom room({}, kServer, kServer);
    StartLibrary();
    // A failed assertion returns early: the library (and its receiver
    // thread) still stops, so that no later test inherits it.
    struct Stopper
    {
        // Declared after the room and the reaper, so it runs before them: the library stops while
        // the room still exists.
        ~Stopper() { StopLibrary(); }
    } stopper;
    uint16_t serverPort = GetTransportMgr()->GetListenNetworkId(0).m_udpPort;
    std::vector<std::unique_ptr<LossyRelay>> relays;
    for (int32_t client = 0; client < kClients; ++client)
    {
        // Each relay has its own sockets, so the server sees the five clients at five different
        // ports.
        relays.push_back(std::make_unique<LossyRelay>(serverPort));
        uint16_t port = relays.back()->ClientFacingPort();
        ASSERT_EQ(write(portPipes[size_t(client)], &port, sizeof(port)), ssize_t(sizeof(port)));
        close(portPipes[size_t(client)]);
    }

    RoomReceiver receiver;
    std::vector<RoomTally> tallies;
    uint32_t sent = 0;
    bool finished = WaitFor(
        [&] {
            Pump();
            receiver.Poll();
            // The server holds back its own messages until all five clients are connected. A
            // client starts as soon as it is connected itself, so some of its messages may be sent
            // while others are still joining.
            if (GetConnectionMgr()->GetConnectionCount(true) == kClients)
            {
                SendNextToAll(sent);
            }
            GetOnline()->SendPackets();
            pollfd entry{reports[0], POLLIN, 0};
            // Several reports may be waiting, so the pipe is drained up to five. At end of file
            // poll still returns at once, and the short read ends the loop.
            while (tallies.size() < size_t(kClients) && poll(&entry, 1, 0) > 0)
            {
                RoomTally tally;
                if (read(reports[0], &tally, sizeof(tally)) != ssize_t(sizeof(tally)))
                {
                    break;
                }
                tallies.push_back(tally);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            return tallies.size() == size_t(kClients) && receiver.Complete(kServer) &&
                   GetMessaging()->GetSendQueueSize() == 0;
        },
        40000);
    close(reports[0]);
    // The server's own tally makes the sixth.
    tallies.push_back(receiver.Tally(kServer));
    uint64_t dropped = 0;
    for (const auto& relay : relays)
    {
        dropped += relay->m_dropped.load();
    }
    // Joins the relay threads once their counts have been read.
    relays.clear();

    EXPECT_TRUE(finished);
    EXPECT_GT(dropped, 0u);
    ASSERT_EQ(tallies.size(), size_t(kRoomMembers));
    std::set<int32_t> members;
    for (const RoomTally& tally : tallies)
    {
        members.insert(tally.member);
        for (int32_t slot = 0; slot < kRoomMembers; ++slot)
        {
            // For member 33, for example, slot 2 must be 0 and the other five 100.
            uint32_t expected = 1 + 16 * slot == tally.member ? 0 : kRoomMessages;
            EXPECT_EQ(tally.heard[slot], expected) << "member " << tally.member << " from " << 1 + 16 * slot;
        }
        EXPECT_EQ(tally.twice, 0u) << "member " << tally.member;
        EXPECT_EQ(tally.foreign, 0u) << "member " << tally.member;
    }
    // Slots 0 to 5 give these ids. A member reporting twice, or one without an id, would make the
    // sets differ.
    EXPECT_EQ(members, (std::set<int32_t>{1, 17, 33, 49, 65, 81}));
}

} // namespace
} // namespace netlib::test
