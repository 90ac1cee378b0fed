// The sequenced packet layer: header bytes, slot presence, sequence
// numbers and their window, acknowledgements, loss and pacing. Incoming
// packets are laid out byte by byte here, not by the layer's own writer.
#include "netlib/CPacketManager.h"
#include "netlib/CTransport.h"

#include "NetGameSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace netlib::test
{
namespace
{

using Report = std::pair<int32_t, uint32_t>;

// What each slot's callbacks saw, and what its writer writes: a number of
// 1 bits (or a byte pattern) and the answer it gives.
struct SlotLog
{
    static inline std::array<std::vector<Report>, 8> acked, lost, read;
    static inline std::array<uint32_t, 8> writeBits{};
    static inline std::array<bool, 8> writeResult{};

    static void Clear()
    {
        for (int i = 0; i < 8; ++i)
        {
            acked[i].clear();
            lost[i].clear();
            read[i].clear();
            writeBits[i] = 1;
            writeResult[i] = true;
        }
    }
};

template <int S> bool Write(int32_t member, uint32_t, NetBitStream& stream)
{
    for (uint32_t bit = 0; bit < SlotLog::writeBits[S]; ++bit)
    {
        stream.WriteBit(1);
    }
    return SlotLog::writeResult[S];
}
template <int S> void Read(int32_t member, uint32_t sequence, NetBitStream&)
{
    SlotLog::read[S].push_back({member, sequence});
}
template <int S> void Acked(int32_t member, uint32_t sequence)
{
    SlotLog::acked[S].push_back({member, sequence});
}
template <int S> void Lost(int32_t member, uint32_t sequence)
{
    SlotLog::lost[S].push_back({member, sequence});
}
template <int S> void RegisterSlot()
{
    CPacketManager::RegisterPacketSlot(S, &Write<S>, &Read<S>, &Acked<S>, &Lost<S>);
}

// A packet as a peer would send it: the 13 header bytes in little-endian
// order, then the given bytes of slot bits.
std::vector<uint8_t> PeerPacket(uint16_t sequence, uint16_t lastReceived, uint32_t ackBits, uint16_t sender,
                                uint16_t destination, uint8_t slots, std::vector<uint8_t> body)
{
    const uint8_t header[13] = {uint8_t(sequence),      uint8_t(sequence >> 8),     uint8_t(lastReceived),
                                uint8_t(lastReceived >> 8), uint8_t(ackBits),          uint8_t(ackBits >> 8),
                                uint8_t(ackBits >> 16), uint8_t(ackBits >> 24),     uint8_t(sender),
                                uint8_t(sender >> 8),   uint8_t(destination),       uint8_t(destination >> 8),
                                slots};
    std::vector<uint8_t> bytes(13 + body.size());
    std::copy(header, header + 13, bytes.begin());
    std::copy(body.begin(), body.end(), bytes.begin() + 13);
    return bytes;
}

class PacketManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int32_t slot = 0; slot < PACKET_SLOT_COUNT; ++slot)
        {
            CPacketManager::UnregisterPacketSlot(slot);
        }
        SlotLog::Clear();
        m_link.m_connected = {17, 33};
        m_link.m_sendList = {17};
        ASSERT_EQ(CPacketManager::Initialize(), 0);
        m_packets = GetPacketManager();
        m_clock.Frame();
    }
    void TearDown() override
    {
        CPacketManager::Terminate();
        for (int32_t slot = 0; slot < PACKET_SLOT_COUNT; ++slot)
        {
            CPacketManager::UnregisterPacketSlot(slot);
        }
    }

    void Deliver(int32_t member, const std::vector<uint8_t>& bytes)
    {
        CPacketManager::sPacketReceiverCallback(member, bytes.data(), int32_t(bytes.size()));
    }
    // One frame that sends: the clock moves on by more than the pacing gap.
    std::vector<SentPacket> SendFrame(uint64_t milliseconds = 63)
    {
        m_clock.Advance(milliseconds);
        m_packets->SendPackets();
        return m_link.Take();
    }

    FakeRoom m_room{{17, 33}, 1, 1};
    OnlineClock m_clock;
    RecordingLink m_link;
    CPacketManager* m_packets = nullptr;
};

TEST_F(PacketManagerTest, FirstPacketBytes)
{
    RegisterSlot<1>();
    SlotLog::writeBits[1] = 0;
    std::vector<SentPacket> sent = SendFrame();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, PACKET_PACKET_MANAGER);
    EXPECT_EQ(sent[0].member, 17);
    // Sequence 1, nothing received yet, sender 1, destination 17, slot
    // bitmap 0x02; then slot 1's presence bit alone among eight.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x11,
                                                   0x00, 0x02, 0x40}));
}

TEST_F(PacketManagerTest, OnlySlotsZeroToTwoUntilThePeersHeaderArrives)
{
    RegisterSlot<0>();
    RegisterSlot<1>();
    RegisterSlot<2>();
    RegisterSlot<3>();
    RegisterSlot<4>();
    // Each slot writes one 1 bit after its presence bit.
    std::vector<SentPacket> sent = SendFrame();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].bytes.size(), 15u);
    EXPECT_EQ(sent[0].bytes[12], 0x1F);
    EXPECT_EQ(sent[0].bytes[13], 0xFC) << "slots 0 to 2 present, 3 and 4 held back";
    EXPECT_EQ(sent[0].bytes[14], 0x00);

    Deliver(17, PeerPacket(1, 0, 0, 17, 1, 0x1F, {0x00}));
    m_clock.Frame();
    sent = SendFrame();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].bytes.size(), 15u);
    EXPECT_EQ(sent[0].bytes[13], 0xFF);
    EXPECT_EQ(sent[0].bytes[14], 0xC0);
    // The peer's packet 1 is acknowledged in the header.
    EXPECT_EQ(sent[0].bytes[2], 1);
    EXPECT_EQ(sent[0].bytes[4], 1);
}

TEST_F(PacketManagerTest, SequenceOffsetsFoldAroundTheWrap)
{
    struct Case
    {
        uint32_t a, b;
        int32_t offset;
    };
    for (const Case& c : {Case{0, 65535, 1}, Case{65535, 0, -1}, Case{100, 50, 50}, Case{50, 100, -50},
                          Case{0, 32768, -32768}, Case{32768, 0, 32768}, Case{1, 32768, -32767}})
    {
        EXPECT_EQ(CPacketManager::GetSequenceOffset(c.a, c.b), c.offset) << c.a << " - " << c.b;
    }
}

TEST_F(PacketManagerTest, SequenceWrapsOnBothSides)
{
    // Receiving up to 65535 and then 0: 0 is the newer, and both are
    // acknowledged.
    Deliver(17, PeerPacket(32000, 0, 0, 17, 1, 0, {0x00}));
    Deliver(17, PeerPacket(64000, 0, 0, 17, 1, 0, {0x00}));
    Deliver(17, PeerPacket(65535, 0, 0, 17, 1, 0, {0x00}));
    Deliver(17, PeerPacket(0, 0, 0, 17, 1, 0, {0x00}));
    m_clock.Frame();
    std::vector<SentPacket> sent = SendFrame();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[2] | sent[0].bytes[3] << 8, 0);
    EXPECT_EQ(sent[0].bytes[4], 0x03);

    // Sending: the packet after 65535 is numbered 0.
    for (int i = 2; i < 65535; ++i)
    {
        // Pacing is set aside and the wall clock moves, so that losses keep
        // the table of unanswered packets short.
        m_clock.m_clock->m_now += 63;
        m_packets->SetLastSendTime(0);
        m_packets->SendPackets();
        m_link.m_sent.clear();
    }
    sent = SendFrame();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[0] | sent[0].bytes[1] << 8, 65535);
    sent = SendFrame();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[0] | sent[0].bytes[1] << 8, 0);
}

TEST_F(PacketManagerTest, ValidityWindow)
{
    RegisterSlot<0>();
    struct Arrival
    {
        uint16_t sequence;
        bool accepted;
    };
    // Newest 40: a duplicate is dropped; a packet 20 back lies beyond the
    // 16 kept bits and is taken every time; 31 back is still inside the
    // window, 32 back is not.
    const Arrival arrivals[] = {{40, true}, {40, false}, {30, true}, {30, false}, {20, true}, {20, true},
                                {9, true},  {8, false},  {41, true}, {41, false}, {25, true}};
    for (const Arrival& arrival : arrivals)
    {
        SlotLog::read[0].clear();
        Deliver(17, PeerPacket(arrival.sequence, 0, 0, 17, 1, 1, {0x80}));
        m_packets->ReceivePackets();
        EXPECT_EQ(SlotLog::read[0].size(), arrival.accepted ? 1u : 0u) << "sequence " << arrival.sequence;
    }
}

TEST_F(PacketManagerTest, PacketsNotFromTheirConnectionAreDropped)
{
    RegisterSlot<0>();
    // The header's sender must be the member whose connection brought it,
    // and the destination must be this member.
    Deliver(17, PeerPacket(1, 0, 0, 33, 1, 1, {0x80}));
    Deliver(17, PeerPacket(2, 0, 0, 17, 33, 1, {0x80}));
    Deliver(49, PeerPacket(3, 0, 0, 49, 1, 1, {0x80}));
    EXPECT_EQ(m_packets->GetPacketCount(), 2u) << "an unconnected member's packet is not even queued";
    m_packets->ReceivePackets();
    EXPECT_TRUE(SlotLog::read[0].empty());
    EXPECT_EQ(m_packets->GetMemberInfo(17), nullptr) << "nothing of them is kept";

    Deliver(17, PeerPacket(4, 0, 0, 17, 1, 1, {0x80}));
    m_packets->ReceivePackets();
    EXPECT_EQ(SlotLog::read[0], (std::vector<Report>{{17, 4}}));
}

TEST_F(PacketManagerTest, AcknowledgementsReachTheSlotsOnTheNextSend)
{
    RegisterSlot<0>();
    RegisterSlot<2>();
    ASSERT_EQ(SendFrame().size(), 1u);
    Deliver(17, PeerPacket(1, 1, 1, 17, 1, 0, {0x00}));
    m_clock.Frame();
    EXPECT_TRUE(SlotLog::acked[0].empty()) << "reported by the send step, not on arrival";
    m_clock.Advance(10);
    m_packets->SendPackets();
    EXPECT_EQ(SlotLog::acked[0], (std::vector<Report>{{17, 1}}));
    EXPECT_EQ(SlotLog::acked[2], (std::vector<Report>{{17, 1}}));

    // An acknowledged packet is never reported lost, and an
    // acknowledgement repeated in later headers is not reported again.
    Deliver(17, PeerPacket(2, 1, 1, 17, 1, 0, {0x00}));
    m_clock.Advance(3000);
    m_packets->SendPackets();
    EXPECT_EQ(SlotLog::acked[0].size(), 1u);
    EXPECT_TRUE(std::none_of(SlotLog::lost[0].begin(), SlotLog::lost[0].end(),
                             [](const Report& report) { return report.second == 1; }));
}

TEST_F(PacketManagerTest, LossIsReportedOnceAfterMoreThanASecond)
{
    RegisterSlot<0>();
    RegisterSlot<3>();
    ASSERT_EQ(SendFrame().size(), 1u);
    auto lostFirst = [] {
        return std::count(SlotLog::lost[0].begin(), SlotLog::lost[0].end(), Report{17, 1});
    };
    m_clock.Advance(1000);
    m_packets->SendPackets();
    EXPECT_EQ(lostFirst(), 0);
    m_clock.Advance(1);
    m_packets->SendPackets();
    EXPECT_EQ(lostFirst(), 1);
    EXPECT_EQ(std::count(SlotLog::lost[3].begin(), SlotLog::lost[3].end(), Report{17, 1}), 1);
    m_clock.Advance(5000);
    m_packets->SendPackets();
    EXPECT_EQ(lostFirst(), 1);
}

TEST_F(PacketManagerTest, PacingAndTheUrgentReset)
{
    m_link.m_sendList = {17, 33};
    EXPECT_EQ(SendFrame().size(), 2u);
    EXPECT_EQ(SendFrame(40).size(), 0u);
    EXPECT_EQ(SendFrame(22).size(), 0u) << "62 ms after the last sending frame";
    EXPECT_EQ(SendFrame(1).size(), 2u) << "63 ms after it";
    m_packets->SetLastSendTime(0);
    EXPECT_EQ(SendFrame(1).size(), 2u) << "an urgent message does not wait";
}

TEST_F(PacketManagerTest, SlotThatDoesNotFitIsSentEmptyAndForgotten)
{
    RegisterSlot<1>();
    RegisterSlot<2>();
    SlotLog::writeBits[1] = 1500 * 8;
    std::vector<SentPacket> sent = SendFrame();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].bytes.size(), 15u);
    EXPECT_EQ(sent[0].bytes[13], 0x30) << "slot 1 absent, slot 2 present with its bit";
    // Its owner drops what it recorded for the packet at once, so that a
    // later acknowledgement of the packet cannot vouch for it.
    EXPECT_EQ(SlotLog::lost[1], (std::vector<Report>{{17, 1}}));
    EXPECT_TRUE(SlotLog::lost[2].empty());

    // A writer answering false leaves nothing behind either.
    SlotLog::writeBits[1] = 5;
    SlotLog::writeResult[1] = false;
    sent = SendFrame();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[13], 0x30);
}

// The presence bits of the slots after a slot still have to fit: slot 1
// may fill the packet up to 11194 bits, as six more bits follow it.
TEST_F(PacketManagerTest, SlotDataLeavesRoomForThePresenceBitsAfterIt)
{
    RegisterSlot<1>();
    const struct
    {
        uint32_t bits;
        size_t bytes;
        bool present;
    } cases[] = {{11088, 1400, true}, {11089, 14, false}, {11094, 14, false}};
    for (const auto& c : cases)
    {
        SlotLog::Clear();
        // Header 104 bits, slot 0's presence bit, slot 1's, then its data.
        SlotLog::writeBits[1] = c.bits;
        std::vector<SentPacket> sent = SendFrame();
        ASSERT_EQ(sent.size(), 1u) << c.bits << " bits";
        EXPECT_EQ(sent[0].bytes.size(), c.bytes) << c.bits << " bits";
        EXPECT_EQ((sent[0].bytes[13] & 0x40) != 0, c.present) << c.bits << " bits";
        EXPECT_EQ(SlotLog::lost[1].empty(), c.present) << c.bits << " bits";
    }
}

TEST_F(PacketManagerTest, PacketThatDidNotLeaveIsLostAtOnce)
{
    RegisterSlot<1>();
    m_link.m_failSends = true;
    SendFrame();
    EXPECT_EQ(SlotLog::lost[1], (std::vector<Report>{{17, 1}}));
    EXPECT_EQ(m_packets->GetUnresolvedCount(), 0u);
}

TEST_F(PacketManagerTest, UnknownSlotAbandonsThePacketAndTheFrame)
{
    RegisterSlot<0>();
    // Slot 6 is registered nowhere here.
    Deliver(17, PeerPacket(1, 0, 0, 17, 1, 0x41, {0x02}));
    Deliver(17, PeerPacket(2, 0, 0, 17, 1, 0x01, {0x80}));
    m_packets->ReceivePackets();
    EXPECT_EQ(m_packets->GetPacketCount(), 1u);
    EXPECT_TRUE(SlotLog::read[0].empty());
    m_packets->ReceivePackets();
    EXPECT_EQ(SlotLog::read[0], (std::vector<Report>{{17, 2}}));
    EXPECT_EQ(m_packets->GetMemberInfo(17)->receivedBits, 1u) << "packet 1 is not acknowledged";
}

// Packets naming a slot not registered here are read one per frame; a
// member sending many of them must not make the queue grow without end,
// nor crowd out another member.
TEST_F(PacketManagerTest, AStalledMembersQueueIsBounded)
{
    RegisterSlot<0>();
    const size_t cap = CPacketManager::kMaxQueuedPerMember;
    for (uint16_t sequence = 1; sequence <= 1000; ++sequence)
    {
        Deliver(17, PeerPacket(sequence, 0, 0, 17, 1, 0x41, {0x02}));
    }
    EXPECT_EQ(m_packets->GetPacketCount(), cap);
    Deliver(33, PeerPacket(1, 0, 0, 33, 1, 0x01, {0x80}));
    EXPECT_EQ(m_packets->GetPacketCount(), cap + 1) << "another member still gets its packets queued";

    // A frame reads one stalled packet; the place it frees takes one more.
    m_packets->ReceivePackets();
    EXPECT_EQ(m_packets->GetPacketCount(), cap);
    Deliver(17, PeerPacket(1001, 0, 0, 17, 1, 0x41, {0x02}));
    Deliver(17, PeerPacket(1002, 0, 0, 17, 1, 0x41, {0x02}));
    EXPECT_EQ(m_packets->GetPacketCount(), cap + 1);

    // Once the queue drains, the member's packets are read as before.
    for (size_t frame = 0; frame <= cap + 1 && m_packets->ArePacketsAvailable(); ++frame)
    {
        m_packets->ReceivePackets();
    }
    EXPECT_FALSE(m_packets->ArePacketsAvailable());
    EXPECT_EQ(SlotLog::read[0], (std::vector<Report>{{33, 1}}));
    Deliver(17, PeerPacket(1003, 0, 0, 17, 1, 0x01, {0x80}));
    m_packets->ReceivePackets();
    EXPECT_EQ(SlotLog::read[0], (std::vector<Report>{{33, 1}, {17, 1003}}));
}

TEST_F(PacketManagerTest, DepartedMemberIsForgottenWithoutLoss)
{
    RegisterSlot<0>();
    m_link.m_sendList = {17, 33};
    SendFrame();
    SendFrame();
    m_link.m_sendList = {17};
    SendFrame();
    EXPECT_EQ(m_packets->GetMemberInfo(33), nullptr);
    // One of 33's two packets leaves the sent table per frame, unreported.
    size_t before = m_packets->GetUnresolvedCount();
    SendFrame(10);
    EXPECT_EQ(m_packets->GetUnresolvedCount(), before - 1);
    SendFrame(10);
    SendFrame(2000);
    EXPECT_TRUE(std::none_of(SlotLog::lost[0].begin(), SlotLog::lost[0].end(),
                             [](const Report& report) { return report.first == 33; }));
}

} // namespace
} // namespace netlib::test
