// Messaging between the members of a room: packing order, duplicates,
// acknowledgement and loss per member, forwarding by the server, and what
// a member believes of whom. Free-standing instances play the devices,
// with the room's view switched to the device acting.
#include "netlib/CMessaging.h"

#include "NetGameSupport.h"

#include <gtest/gtest.h>

namespace netlib::test
{
namespace
{

using Small = TestMessage<4>;
using Large = TestMessage<700>;
using Huge = TestMessage<2000>;

struct Packed
{
    uint32_t serial;
    int32_t sender;
    uint32_t value;
};

// The messages of a slot as the wire has them: a 1 bit, then per message a
// 1 bit, the type byte, the 16 header bytes and the payload; a closing 0.
std::vector<Packed> ReadSlot(NetBitStream& stream, uint32_t payload = 4)
{
    std::vector<Packed> messages;
    if (!stream.ReadBit())
    {
        return messages;
    }
    while (stream.ReadBit())
    {
        stream.ReadU32(8);
        Packed packed{};
        packed.serial = stream.ReadU32(32);
        stream.ReadU32(32);
        packed.sender = int32_t(stream.ReadU32(32));
        stream.ReadU32(32);
        packed.value = stream.ReadU32(32);
        for (uint32_t i = 4; i < payload; ++i)
        {
            stream.ReadU32(8);
        }
        messages.push_back(packed);
    }
    return messages;
}

std::vector<uint32_t> Values(const std::vector<Packed>& messages)
{
    std::vector<uint32_t> values;
    for (const Packed& packed : messages)
    {
        values.push_back(packed.value);
    }
    return values;
}

class MessagingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Small::Register();
        Large::Register();
        Huge::Register();
        CMessage::m_messageSerial = 0;
    }

    // What the device writes into slot 1 of its packet to the member.
    std::unique_ptr<NetBitStream> Write(CMessaging& device, int32_t self, int32_t member, uint32_t sequence)
    {
        m_room.m_local = self;
        auto stream = std::make_unique<NetBitStream>(CPacketManager::kStreamBytes);
        device.WritePacketData(member, sequence, *stream);
        return stream;
    }
    void Read(CMessaging& device, int32_t self, int32_t sender, NetBitStream& stream)
    {
        m_room.m_local = self;
        device.ReadPacketData(sender, 1, stream);
    }
    // A slot built by hand: messages from the given senders and serials.
    NetBitStream Slot(const std::vector<std::pair<int32_t, uint32_t>>& messages, uint32_t destination)
    {
        NetBitStream stream(1024);
        stream.WriteBit(1);
        for (auto [sender, serial] : messages)
        {
            std::unique_ptr<Small> message(static_cast<Small*>(CMessage::CreateMessage(Small::Name(), false)));
            message->m_header.senderId = sender;
            message->m_header.serial = serial;
            message->m_header.destinationMask = destination;
            message->SetValue(serial);
            stream.WriteBit(1);
            message->Serialize(stream);
        }
        stream.WriteBit(0);
        return stream;
    }
    std::vector<uint32_t> Received(CMessaging& device)
    {
        std::vector<uint32_t> values;
        while (CMessage* message = device.GetMessageFromQueue(Small::Name()))
        {
            values.push_back(static_cast<Small*>(message)->GetValue());
            message->m_processed = true;
        }
        device.ProcessRecvQueue();
        return values;
    }

    FakeRoom m_room{{17, 33}, 1, 1};
    OnlineClock m_clock;
    CMessaging m_server;
    CMessaging m_client;
};

TEST_F(MessagingTest, PackedInPriorityOrder)
{
    m_room.m_local = 17;
    m_client.SendMsgToServer(Small::Make(100, 100));
    m_client.SendMsgToServer(Small::Make(501, 50));
    m_client.SendMsgToServer(Small::Make(502, 50));
    auto stream = Write(m_client, 17, 1, 1);
    EXPECT_EQ(Values(ReadSlot(*stream)), (std::vector<uint32_t>{501, 502, 100}));
}

TEST_F(MessagingTest, DuplicatesAreToldBySenderAndSerial)
{
    struct Step
    {
        uint32_t serial;
        bool accepted;
        size_t missing;
    };
    // 1, 2, then 5: 3 and 4 go missing. A missing serial is taken once; a
    // serial below the lowest is taken and leaves no gap before it here.
    const Step steps[] = {{1, true, 0}, {2, true, 0}, {5, true, 2}, {3, true, 1}, {3, false, 1},
                          {5, false, 1}, {0, true, 1}, {0, false, 1}, {4, true, 0}};
    for (const Step& step : steps)
    {
        NetBitStream slot = Slot({{17, step.serial}}, 1);
        Read(m_server, 1, 17, slot);
        EXPECT_EQ(Received(m_server).size(), step.accepted ? 1u : 0u) << "serial " << step.serial;
        EXPECT_EQ(m_server.GetMissingCount(), step.missing) << "serial " << step.serial;
    }
}

TEST_F(MessagingTest, MissingSerialsPerSenderAreBounded)
{
    // Gaps within the tracked window add up, by sender: the oldest go first.
    NetBitStream other = Slot({{33, 0}, {33, 3000}, {33, 6000}}, 1);
    Read(m_server, 1, 33, other);
    EXPECT_EQ(Received(m_server).size(), 3u);
    EXPECT_EQ(m_server.GetMissingCount(), CMessaging::kMaxMissingPerSender);
    // 5998 skipped: serials 1 to 1902 went.
    NetBitStream gapOf33 = Slot({{33, 1903}, {33, 1902}}, 1);
    Read(m_server, 1, 33, gapOf33);
    EXPECT_EQ(Received(m_server), std::vector<uint32_t>{1903});
}

// A serial far from the sender's range (a peer's wild jump, or the 32-bit
// serial wrapping round) cannot leave its whole gap as missing. Whatever
// the jump, the sender's next messages in order each arrive once, at the
// server from a client and at a client from the server.
TEST_F(MessagingTest, AJumpBeyondTheTrackedGapsLosesNoMessageInOrder)
{
    const uint32_t jumps[] = {1000000u, 0x7FFFFFF0u, 0xFFFFFFF0u, 4097u, 4096u};
    struct Role
    {
        CMessaging* receiver;
        int32_t self;
        int32_t link;
        int32_t sender;
        uint32_t destination;
    };
    for (uint32_t jump : jumps)
    {
        const Role roles[] = {{&m_server, 1, 17, 17, 1}, {&m_client, 17, 1, 1, 2}};
        for (const Role& role : roles)
        {
            role.receiver->ResetQueues(true);
            auto arrive = [&](uint32_t serial) {
                NetBitStream slot = Slot({{role.sender, serial}}, role.destination);
                Read(*role.receiver, role.self, role.link, slot);
                return Received(*role.receiver).size();
            };
            const uint32_t base = 100;
            for (uint32_t serial = base; serial < base + 10; ++serial)
            {
                ASSERT_EQ(arrive(serial), 1u);
            }
            EXPECT_EQ(arrive(base + 9 + jump), 1u) << "jump " << jump;
            for (uint32_t serial = base + 10; serial < base + 20; ++serial)
            {
                EXPECT_EQ(arrive(serial), 1u) << "jump " << jump << " to member " << role.self << ", serial " << serial;
            }
            EXPECT_EQ(arrive(base + 19), 0u) << "a repeat is still a duplicate, jump " << jump;
            EXPECT_EQ(arrive(base + 15), 0u) << "a repeat is still a duplicate, jump " << jump;
            // The range the sender went back from is remembered: a resent
            // copy of the jumped message is a duplicate, and so is one of
            // the messages before it.
            const uint64_t duplicates = role.receiver->GetCounters().duplicates;
            EXPECT_EQ(arrive(base + 9 + jump), 0u) << "the jumped message again, jump " << jump;
            EXPECT_EQ(arrive(base + 5), 0u) << "a message before the jump again, jump " << jump;
            EXPECT_EQ(role.receiver->GetCounters().duplicates, duplicates + 2) << "jump " << jump;
        }
    }
}

// Every range a far jump left behind is remembered, not just the last few:
// after many jumps (each away from every range before it, and some with
// gaps of their own) a resent copy from any of them is still a duplicate,
// while the missing serials of all of them stay within one sender's budget.
TEST_F(MessagingTest, EveryRangeAFarJumpLeftBehindKnowsItsRepeats)
{
    auto arrive = [&](uint32_t serial) {
        NetBitStream slot = Slot({{17, serial}}, 1);
        Read(m_server, 1, 17, slot);
        return Received(m_server).size();
    };
    const uint32_t jumps = 40;
    const uint32_t apart = 100000;
    for (uint32_t range = 0; range < jumps; ++range)
    {
        const uint32_t base = 1000 + range * apart;
        ASSERT_EQ(arrive(base), 1u) << "range " << range;
        ASSERT_EQ(arrive(base + 1), 1u) << "range " << range;
        // A gap of 3000 serials that never fills.
        ASSERT_EQ(arrive(base + 3002), 1u) << "range " << range;
    }
    EXPECT_LE(m_server.GetMissingCount(), CMessaging::kMaxMissingPerSender);
    const uint64_t duplicates = m_server.GetCounters().duplicates;
    for (uint32_t range = 0; range < jumps; ++range)
    {
        const uint32_t base = 1000 + range * apart;
        EXPECT_EQ(arrive(base + 1), 0u) << "a repeat from range " << range;
        EXPECT_EQ(arrive(base + 3002), 0u) << "a repeat from range " << range;
    }
    EXPECT_EQ(m_server.GetCounters().duplicates, duplicates + 2 * jumps);
    // The newest gap is still known as missing: its late message arrives.
    EXPECT_EQ(arrive(1000 + (jumps - 1) * apart + 3001), 1u);
}

// Messages are told apart by sender and serial, whatever their 16-bit
// digests: members 65 and 81 share theirs, as do serials 4096 apart.
TEST_F(MessagingTest, MembersBeyondTheFourthAndSerials4096ApartAreToldApart)
{
    // 65 skips serial 1; 81's serial 1 arriving does not fill 65's gap.
    const struct
    {
        int32_t sender;
        uint32_t serial;
        bool accepted;
    } arrivals[] = {{65, 0, true}, {65, 2, true}, {81, 0, true}, {81, 1, true}, {65, 1, true}, {65, 1, false}};
    for (const auto& arrival : arrivals)
    {
        NetBitStream slot = Slot({{arrival.sender, arrival.serial}}, 1);
        Read(m_server, 1, arrival.sender, slot);
        EXPECT_EQ(Received(m_server).size(), arrival.accepted ? 1u : 0u)
            << "member " << arrival.sender << " serial " << arrival.serial;
    }

    // The packet that carried serial 5 is acknowledged; serial 4101, sent in
    // another packet that is lost, is not finished with it.
    m_room.m_local = 17;
    CMessage::m_messageSerial = 5;
    m_client.SendMsgToServer(Small::Make(5));
    EXPECT_EQ(Values(ReadSlot(*Write(m_client, 17, 1, 1))), std::vector<uint32_t>{5});
    CMessage::m_messageSerial = 4101;
    m_client.SendMsgToServer(Small::Make(4101));
    EXPECT_EQ(Values(ReadSlot(*Write(m_client, 17, 1, 2))), std::vector<uint32_t>{4101});
    m_client.ProcessAcknowledgedPacket(1, 1);
    m_client.ProcessSendQueue();
    EXPECT_EQ(m_client.GetSendQueueSize(), 1u);
    m_client.ProcessLostPacket(1, 2);
    EXPECT_EQ(Values(ReadSlot(*Write(m_client, 17, 1, 3))), std::vector<uint32_t>{4101});
}

TEST_F(MessagingTest, ReliableMessageWaitsForEveryClientAndLossRepacksForOneOnly)
{
    m_room.m_local = 1;
    m_server.SendMsg(Small::Make(7));
    EXPECT_EQ(Values(ReadSlot(*Write(m_server, 1, 17, 1))), std::vector<uint32_t>{7});
    EXPECT_EQ(Values(ReadSlot(*Write(m_server, 1, 33, 1))), std::vector<uint32_t>{7});

    m_server.ProcessLostPacket(33, 1);
    EXPECT_TRUE(ReadSlot(*Write(m_server, 1, 17, 2)).empty());
    EXPECT_EQ(Values(ReadSlot(*Write(m_server, 1, 33, 2))), std::vector<uint32_t>{7});

    m_server.ProcessSendQueue();
    EXPECT_EQ(Received(m_server), std::vector<uint32_t>{7}) << "the server's own copy";
    m_server.ProcessAcknowledgedPacket(17, 1);
    m_server.ProcessAcknowledgedPacket(33, 1);
    m_server.ProcessSendQueue();
    EXPECT_EQ(m_server.GetSendQueueSize(), 1u) << "33 acknowledged a packet that no longer carries it";
    m_server.ProcessAcknowledgedPacket(33, 2);
    m_server.ProcessSendQueue();
    EXPECT_EQ(m_server.GetSendQueueSize(), 0u);
    EXPECT_EQ(m_server.GetPacketRecordCount(), 1u) << "only 17's packet 2 is unresolved";
}

TEST_F(MessagingTest, PriorityZeroGoesIntoEveryPacketUntilAcknowledged)
{
    m_room.m_local = 17;
    m_client.SendMsgToServer(Small::Make(9, 0));
    for (uint32_t sequence = 1; sequence <= 3; ++sequence)
    {
        EXPECT_EQ(Values(ReadSlot(*Write(m_client, 17, 1, sequence))), std::vector<uint32_t>{9});
    }
    m_client.ProcessAcknowledgedPacket(1, 2);
    m_client.ProcessSendQueue();
    EXPECT_EQ(m_client.GetSendQueueSize(), 0u);
}

TEST_F(MessagingTest, MessageToSelfAndProcessedMessages)
{
    m_room.m_local = 17;
    m_client.SendMsgTo(Small::Make(3), 17);
    EXPECT_EQ(m_client.GetSendQueueSize(), 0u);
    CMessage* message = m_client.GetMessageFromQueue(Small::Name());
    ASSERT_NE(message, nullptr);
    message->m_processed = true;
    EXPECT_EQ(m_client.GetMessageFromQueue(Small::Name()), nullptr);
    EXPECT_EQ(m_client.GetRecvQueueSize(), 1u);
    m_client.ProcessRecvQueue();
    EXPECT_EQ(m_client.GetRecvQueueSize(), 0u);
}

TEST_F(MessagingTest, WhatDoesNotFitWaitsAndSmallerMessagesGoAhead)
{
    m_room.m_local = 17;
    m_client.SendMsgToServer(Huge::Make(1, 10));
    m_client.SendMsgToServer(Small::Make(2, 20));
    m_client.SendMsgToServer(Large::Make(3, 30));
    m_client.SendMsgToServer(Large::Make(4, 40));
    auto stream = Write(m_client, 17, 1, 1);
    // The 2000-byte message never fits a 1400-byte packet and stays queued;
    // one 700-byte message fits beside the small one, the second waits.
    stream->ReadBit();
    std::vector<uint32_t> values;
    while (stream->ReadBit())
    {
        uint32_t type = stream->ReadU32(8);
        stream->ReadU32(32);
        stream->ReadU32(32);
        stream->ReadU32(32);
        stream->ReadU32(32);
        values.push_back(stream->ReadU32(32));
        uint32_t payload = type == uint32_t(CMessage::FindTypeId(Large::Name())) ? 700 : 4;
        for (uint32_t i = 4; i < payload; ++i)
        {
            stream->ReadU32(8);
        }
    }
    EXPECT_EQ(values, (std::vector<uint32_t>{2, 3}));
    EXPECT_LE(stream->GetSizeBytes(), CPacketManager::kMaxPacketBytes);
    EXPECT_EQ(m_client.GetSendQueueSize(), 4u);
}

TEST_F(MessagingTest, ServerForwardsUnderTheSenderItsConnectionNames)
{
    // Client 17 sends to all, claiming in the header to be the server.
    m_room.m_local = 17;
    Small* message = Small::Make(11);
    m_client.SendMsg(message);
    message->m_header.senderId = 1;
    auto stream = Write(m_client, 17, 1, 1);
    Read(m_server, 1, 17, *stream);

    m_room.m_local = 1;
    CMessage* own = m_server.GetMessageFromQueue(Small::Name());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetSenderId(), 17);
    std::vector<Packed> forwarded = ReadSlot(*Write(m_server, 1, 33, 1));
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].sender, 17);
    EXPECT_EQ(forwarded[0].value, 11u);
    // Loop back: the sender gets its own message back through the server.
    EXPECT_EQ(ReadSlot(*Write(m_server, 1, 17, 1)).size(), 1u);
}

TEST_F(MessagingTest, ClientHearsOnlyTheServer)
{
    NetBitStream fromPeer = Slot({{33, 1}}, 2);
    Read(m_client, 17, 33, fromPeer);
    EXPECT_EQ(m_client.GetRecvQueueSize(), 0u);
    NetBitStream relayed = Slot({{33, 1}}, 2);
    Read(m_client, 17, 1, relayed);
    EXPECT_EQ(m_client.GetRecvQueueSize(), 1u) << "the server relays other members' messages";
}

TEST_F(MessagingTest, UnknownTypeGivesUpTheRestOfThePacket)
{
    NetBitStream stream(256);
    stream.WriteBit(1);
    stream.WriteBit(1);
    stream.WriteU32(0x90, 8);
    for (int i = 0; i < 20; ++i)
    {
        stream.WriteU32(0, 8);
    }
    NetBitStream good = Slot({{17, 1}}, 1);
    stream.WriteStream(good);
    Read(m_server, 1, 17, stream);
    EXPECT_EQ(m_server.GetRecvQueueSize(), 0u);
    EXPECT_NE(stream.GetError() & NetBitStream::ERROR_UNDERFLOW, 0u) << "so the packet is not acknowledged";
}

// Through the packet layer: the singleton messaging in slot 1.
class MessagingPacketsTest : public MessagingTest
{
protected:
    void SetUp() override
    {
        MessagingTest::SetUp();
        for (int32_t slot = 0; slot < PACKET_SLOT_COUNT; ++slot)
        {
            CPacketManager::UnregisterPacketSlot(slot);
        }
        m_room.m_local = 17;
        m_link.m_connected = {1};
        m_link.m_sendList = {1};
        CPacketManager::Initialize();
        CMessaging::Initialize();
        m_clock.Frame();
    }
    void TearDown() override
    {
        CMessaging::Terminate();
        CPacketManager::Terminate();
    }
    // One frame's send pumps; returns the packets that left.
    std::vector<SentPacket> SendFrame()
    {
        m_clock.Advance(63);
        GetOnline()->SendPackets();
        return m_link.Take();
    }
    static std::vector<Packed> SlotOf(const SentPacket& packet, uint32_t payload)
    {
        NetBitStream stream(CPacketManager::kStreamBytes);
        stream.SetBuffer(packet.bytes.data(), uint32_t(packet.bytes.size()));
        for (int i = 0; i < 13; ++i)
        {
            stream.ReadU32(8);
        }
        stream.ReadBit();
        if (!stream.ReadBit())
        {
            return {};
        }
        return ReadSlot(stream, payload);
    }

    RecordingLink m_link;
};

TEST_F(MessagingPacketsTest, MessagesTooBigTogetherTravelInTurn)
{
    GetMessaging()->SendMsgToServer(Large::Make(1));
    GetMessaging()->SendMsgToServer(Large::Make(2));
    std::vector<SentPacket> first = SendFrame();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_LE(first[0].bytes.size(), CPacketManager::kMaxPacketBytes);
    EXPECT_EQ(Values(SlotOf(first[0], 700)), std::vector<uint32_t>{1});
    std::vector<SentPacket> second = SendFrame();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(Values(SlotOf(second[0], 700)), std::vector<uint32_t>{2});
}

// 64 four-byte messages and one of 17 bytes fill slot 1 to 11197 bits, a
// packet of 1400 bytes, until the presence bits of slots 2 to 7 follow.
// Packed so, the packet would be withheld, and packed the same way every
// frame: nothing would ever leave.
TEST_F(MessagingPacketsTest, MessagesFillingSlotOneToTheLimitStillLeave)
{
    using Odd = TestMessage<17>;
    Odd::Register();
    for (uint32_t value = 0; value < 64; ++value)
    {
        GetMessaging()->SendMsgToServer(Small::Make(value));
    }
    GetMessaging()->SendMsgToServer(Odd::Make(64));
    std::vector<SentPacket> first = SendFrame();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_LE(first[0].bytes.size(), CPacketManager::kMaxPacketBytes);
    std::vector<uint32_t> values = Values(SlotOf(first[0], 4));
    ASSERT_EQ(values.size(), 64u);
    EXPECT_EQ(values.back(), 63u);
    std::vector<SentPacket> second = SendFrame();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(Values(SlotOf(second[0], 17)), std::vector<uint32_t>{64});
}

TEST_F(MessagingPacketsTest, MessagesOfAPacketThatDidNotLeaveGoInTheNext)
{
    GetMessaging()->SendMsgToServer(Small::Make(5));
    m_link.m_failSends = true;
    SendFrame();
    m_link.m_failSends = false;
    std::vector<SentPacket> next = SendFrame();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(Values(SlotOf(next[0], 4)), std::vector<uint32_t>{5}) << "not a second later, in the next packet";
    EXPECT_EQ(GetMessaging()->GetPacketRecordCount(), 1u);
}

} // namespace
} // namespace netlib::test
