// Rooms of many members: every member's reliable messages reach every
// member exactly once through the server, over links that lose packets and
// their acknowledgements. Free-standing messaging instances play the
// devices, each numbering its own messages from 0, with the room's view
// switched to the device acting; the test plays the packet layer between
// them: it numbers the packets of each link, carries or drops them, and
// reports each to its sender as acknowledged or, a second later, as lost.
#include "netlib/CMessaging.h"

#include "NetGameSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <random>

namespace netlib::test
{
namespace
{

using Small = TestMessage<4>;

struct RoomDevice
{
    int32_t id = 0;
    std::unique_ptr<CMessaging> messaging = std::make_unique<CMessaging>();
    uint32_t nextSerial = 0;
    std::map<int32_t, uint32_t> lastSequence;
    // How often each (sender, index) arrived.
    std::map<std::pair<int32_t, uint32_t>, uint32_t> heard;
};

// What the packet layer tells a sender about one of its packets, and in
// which frame.
struct PacketReport
{
    uint32_t due;
    size_t from;
    int32_t to;
    uint32_t sequence;
    bool acknowledged;
};

class SimulatedRoom
{
public:
    SimulatedRoom(int32_t members, double loss, uint32_t seed)
        : m_room({}, 1, 1), m_loss(loss), m_random(seed)
    {
        Small::Register();
        for (int32_t index = 0; index < members; ++index)
        {
            m_devices.emplace_back();
            m_devices.back().id = 1 + 16 * index;
            if (index > 0)
            {
                m_room.m_members.push_back(m_devices.back().id);
            }
        }
    }

    // The device acts: the room answers with its member id.
    CMessaging& Act(RoomDevice& device)
    {
        m_room.m_local = device.id;
        return *device.messaging;
    }

    // Each member sends its next messages to everybody, itself included.
    void Send(uint32_t count)
    {
        for (RoomDevice& device : m_devices)
        {
            CMessaging& messaging = Act(device);
            for (uint32_t n = 0; n < count; ++n)
            {
                CMessage::m_messageSerial = device.nextSerial;
                Small* message = Small::Make(m_sent + n);
                device.nextSerial = CMessage::m_messageSerial;
                messaging.SendMsg(message);
            }
        }
        m_sent += count;
    }

    // One frame: reports that are due, one packet each way on every link
    // (the server to each client, each client to the server), the send
    // queues' step, and the game reading what arrived.
    void Frame()
    {
        ++m_frame;
        while (!m_reports.empty() && m_reports.front().due <= m_frame)
        {
            PacketReport report = m_reports.front();
            m_reports.pop_front();
            CMessaging& messaging = Act(m_devices[report.from]);
            if (report.acknowledged)
            {
                messaging.ProcessAcknowledgedPacket(report.to, report.sequence);
            }
            else
            {
                messaging.ProcessLostPacket(report.to, report.sequence);
            }
        }
        for (size_t client = 1; client < m_devices.size(); ++client)
        {
            Carry(0, client);
            Carry(client, 0);
        }
        for (RoomDevice& device : m_devices)
        {
            CMessaging& messaging = Act(device);
            messaging.ProcessSendQueue();
            while (CMessage* message = messaging.GetMessageFromQueue(Small::Name()))
            {
                device.heard[{message->GetSenderId(), static_cast<Small*>(message)->GetValue()}] += 1;
                message->m_processed = true;
            }
            messaging.ProcessRecvQueue();
        }
    }

    bool Settled()
    {
        for (RoomDevice& device : m_devices)
        {
            if (Act(device).GetSendQueueSize() != 0)
            {
                return false;
            }
        }
        return m_reports.empty();
    }

    // Every member heard every member's messages exactly once.
    void ExpectEverythingHeardOnce()
    {
        for (RoomDevice& listener : m_devices)
        {
            uint32_t missing = 0;
            uint32_t repeated = 0;
            for (const RoomDevice& speaker : m_devices)
            {
                for (uint32_t index = 0; index < m_sent; ++index)
                {
                    auto found = listener.heard.find({speaker.id, index});
                    missing += found == listener.heard.end() ? 1 : 0;
                    repeated += found != listener.heard.end() && found->second > 1 ? 1 : 0;
                }
            }
            EXPECT_EQ(missing, 0u) << "member " << listener.id;
            EXPECT_EQ(repeated, 0u) << "member " << listener.id;
            EXPECT_EQ(listener.heard.size(), m_devices.size() * m_sent) << "member " << listener.id;
            EXPECT_EQ(Act(listener).GetPacketRecordCount(), 0u) << "member " << listener.id;
        }
    }

    uint64_t Dropped() const { return m_dropped; }

private:
    void Carry(size_t from, size_t to)
    {
        RoomDevice& sender = m_devices[from];
        RoomDevice& receiver = m_devices[to];
        uint32_t sequence = ++sender.lastSequence[receiver.id];
        NetBitStream stream(CPacketManager::kStreamBytes);
        if (!Act(sender).WritePacketData(receiver.id, sequence, stream))
        {
            return;
        }
        bool arrives = m_chance(m_random) >= m_loss;
        if (arrives)
        {
            Act(receiver).ReadPacketData(sender.id, sequence, stream);
        }
        // The acknowledgement rides back in a packet that may be lost too;
        // the sender hears of a packet left unacknowledged after a second.
        bool acknowledged = arrives && m_chance(m_random) >= m_loss;
        m_dropped += acknowledged ? 0 : 1;
        m_reports.push_back({m_frame + (acknowledged ? 1u : 16u), from, receiver.id, sequence, acknowledged});
        std::stable_sort(m_reports.begin(), m_reports.end(),
                         [](const PacketReport& a, const PacketReport& b) { return a.due < b.due; });
    }

    FakeRoom m_room;
    OnlineClock m_clock;
    std::deque<RoomDevice> m_devices;
    std::deque<PacketReport> m_reports;
    double m_loss;
    std::mt19937 m_random;
    std::uniform_real_distribution<double> m_chance{0.0, 1.0};
    uint32_t m_frame = 0;
    uint32_t m_sent = 0;
    uint64_t m_dropped = 0;
};

TEST(MessageRooms, EveryMemberHearsEveryMessageOnceUnderLoss)
{
    struct Case
    {
        int32_t members;
        uint32_t rounds;
        uint32_t perRound;
    };
    // Six members (ids up to 81), eight, and the full range of 32 (ids up
    // to 497).
    const Case cases[] = {{6, 20, 5}, {8, 15, 4}, {32, 6, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.members << " members");
        SimulatedRoom room(c.members, 0.3, 20261214u + uint32_t(c.members));
        uint32_t frame = 0;
        for (; frame < 3000 && (frame < c.rounds || !room.Settled()); ++frame)
        {
            if (frame < c.rounds)
            {
                room.Send(c.perRound);
            }
            room.Frame();
        }
        EXPECT_TRUE(room.Settled()) << "send queues still hold messages after " << frame << " frames";
        EXPECT_GT(room.Dropped(), 0u);
        room.ExpectEverythingHeardOnce();
    }
}

} // namespace
} // namespace netlib::test
