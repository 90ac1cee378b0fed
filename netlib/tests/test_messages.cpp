// Message objects: the registry of type names, numbering, addressing,
// delivery bookkeeping and the wire framing.
#include "netlib/CMessage.h"

#include "NetGameSupport.h"

#include <gtest/gtest.h>

namespace netlib::test
{
namespace
{

// Each test gets a fresh room and clock, while the type registry and the serial counter are static
// in CMessage and outlive a test. Tests that depend on the counter therefore set it themselves,
// and tests that register types cannot assume an empty registry.
class MessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // CreateMessage finds its factory by name, so the type has to be registered before a test
        // body asks for one.
        TestMessage<4>::Register();
        m_room.m_local = 1;
    }

    // In the masks below, members 1, 17 and 33 have the bits 1, 2 and 4. Tests switch m_local to
    // act as another member.
    FakeRoom m_room{{17, 33}, 1, 1};
    OnlineClock m_clock;
};

TEST_F(MessageTest, RegistrySequencesGiveTheSameIds)
{
    const char* names[] = {"MsgCarControl",    "MsgCarInput",         "MsgCarState",      "MsgLoadRace",
                           "MsgLobbyReady",    "MsgGetLobbyUserInfo", "MsgLobbyUserInfo", "MsgPauseGame",
                           "MsgQuitToLobby",   "MsgResumeGame",       "MsgSkipTrackPreview", "MsgStartRace",
                           "MsgSyncPing",      "MsgTotalTime",        "MsgSetNitroLevel", "MsgSetLap"};
    std::vector<int32_t> first;
    // The second round registers names that are already known, so it checks that repeating the
    // whole sequence hands out no new ids.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(CMessage::InitializeMessageRegistration(), 0);
        std::vector<int32_t> ids;
        for (const char* name : names)
        {
            ids.push_back(CMessage::RegisterMessageType(name, &TestMessage<4>::Create));
        }
        EXPECT_EQ(CMessage::TerminateMessageRegistration(), 0);
        if (round == 0)
        {
            first = ids;
        }
        else
        {
            EXPECT_EQ(ids, first) << "a later sequence receives the ids of the first";
        }
    }
    for (size_t i = 1; i < first.size(); ++i)
    {
        EXPECT_EQ(first[i], first[i - 1] + 1) << "registered in order";
    }
    // This lookup comes after the last Terminate, so names must stay findable once a registration
    // sequence has ended.
    EXPECT_EQ(CMessage::FindTypeId("MsgSetLap"), first.back());
}

TEST_F(MessageTest, LongNamesAreKeptToSixtyFourCharacters)
{
    std::string stem(64, 'Q');
    // The name is cut to its first 64 characters, which leaves the bare stem. Registering that
    // stem again returns the existing id, while 63 characters make a different name.
    int32_t id = CMessage::RegisterTypeStr((stem + "first").c_str());
    ASSERT_GE(id, 0);
    EXPECT_EQ(CMessage::FindTypeId((stem + "second").c_str()), id) << "names agreeing in 64 characters are one";
    EXPECT_EQ(CMessage::RegisterTypeStr(stem.c_str()), id);
    EXPECT_EQ(CMessage::FindTypeId(std::string(63, 'Q').c_str()), -1);
    EXPECT_EQ(CMessage::FindTypeId(""), -1);
}

TEST_F(MessageTest, NumberedMessagesTakeTheNextSerial)
{
    // The counter is shared by all messages, so it is set to a known value first. The two numbered
    // messages take 7 and 8, and the unnumbered one keeps 0 and leaves the counter at 9.
    CMessage::m_messageSerial = 7;
    std::unique_ptr<CMessage> a(CMessage::CreateMessage(TestMessage<4>::Name(), true));
    std::unique_ptr<CMessage> b(CMessage::CreateMessage(TestMessage<4>::Name(), true));
    std::unique_ptr<CMessage> c(CMessage::CreateMessage(TestMessage<4>::Name(), false));
    EXPECT_EQ(a->GetSerial(), 7u);
    EXPECT_EQ(b->GetSerial(), 8u);
    EXPECT_EQ(c->GetSerial(), 0u);
    EXPECT_EQ(CMessage::m_messageSerial, 9u);
    EXPECT_EQ(a->GetSenderId(), 1);
    EXPECT_EQ(a->GetTypeId(), CMessage::FindTypeId(TestMessage<4>::Name()));
}

TEST_F(MessageTest, Addressing)
{
    // To the server only: on the server such a message never leaves.
    std::unique_ptr<CMessage> toServer(CMessage::CreateMessage(TestMessage<4>::Name(), true));
    // With m_toAll at 0, the full mask passed next is narrowed to the server's bit, 1.
    toServer->m_toAll = 0;
    toServer->SetDestinationMask(0xFFFFFFFF);
    EXPECT_EQ(toServer->GetDestinationMask(), 1u);
    EXPECT_TRUE(toServer->IsLocal());
    EXPECT_FALSE(toServer->MustForward());

    // Without loop back the sender (17, mask 2) is no addressee and counts
    // as having acknowledged.
    m_room.m_local = 17;
    std::unique_ptr<CMessage> quiet(CMessage::CreateMessage(TestMessage<4>::Name(), true));
    quiet->m_loopBack = false;
    // Cleared so that the acknowledgement by 17 checked below can only come from the calls that
    // follow, made with loop back off.
    quiet->m_ackMask = 0;
    quiet->Initialize();
    quiet->SetDestinationMask(0xFFFFFFFF);
    EXPECT_EQ(quiet->GetDestinationMask(), 0xFFFFFFFDu);
    EXPECT_TRUE(quiet->IsAcknowledgedBy(17));
    EXPECT_FALSE(quiet->IsForMe());
    EXPECT_TRUE(quiet->IsFor(33));

    // The server forwards what is for anyone but itself.
    m_room.m_local = 1;
    // Left unnumbered and given its header by hand, as if it had arrived from 17. Mask 1 | 4 also
    // names 33, so it must go on; mask 1 ends at the server.
    std::unique_ptr<CMessage> relayed(CMessage::CreateMessage(TestMessage<4>::Name(), false));
    relayed->m_header.senderId = 17;
    relayed->m_header.destinationMask = 1 | 4;
    EXPECT_TRUE(relayed->MustForward());
    relayed->m_header.destinationMask = 1;
    EXPECT_FALSE(relayed->MustForward());
}

TEST_F(MessageTest, HashesAndTheirWrap)
{
    struct Case
    {
        int32_t member;
        uint32_t serial;
        uint16_t hash;
    };
    // Serial shifted by 4, or the sender's mask among the first four members.
    for (const Case& c : {Case{1, 0, 0x0001}, Case{17, 5, 0x0052}, Case{49, 1, 0x0018}, Case{17, 4096, 0x0002},
                          Case{17, 4095, 0xFFF2}, Case{65, 1, 0x0010}})
    {
        // For member 17 and serial 5, 5 << 4 is 0x50, and mask 2 makes it 0x52. Member 65 lies
        // beyond the first four and adds nothing, so serial 1 gives just 0x10.
        EXPECT_EQ(CMessage::CreateHash(c.member, c.serial), c.hash) << c.member << "/" << c.serial;
    }
    // 4096 << 4 is 0x10000, which drops out of the 16 bits, so equal hashes do not prove equal
    // messages.
    EXPECT_EQ(CMessage::CreateHash(17, 4096), CMessage::CreateHash(17, 0));
}

TEST_F(MessageTest, SentAndAcknowledgedMasks)
{
    std::unique_ptr<CMessage> message(CMessage::CreateMessage(TestMessage<4>::Name(), true));
    message->SetDestinationMask(0xFFFFFFFF);
    message->SetSentFlag(17, true);
    message->SetSentFlag(33, true);
    message->SetSentFlag(17, false);
    EXPECT_EQ(message->m_sentMask, 4u);
    EXPECT_FALSE(message->HasBeenSentTo(17));
    EXPECT_TRUE(message->HasBeenSentTo(33));

    // Priority 0 is never recorded as sent.
    message->m_priority = 0;
    // The whole sent mask ends up empty, including the 4 left from member 33, so the message stays
    // due for every packet until it is acknowledged.
    message->SetSentFlag(17, true);
    EXPECT_EQ(message->m_sentMask, 0u);

    // On the server: acknowledged once every room member addressed did.
    EXPECT_FALSE(message->IsAcknowledged());
    // The destination mask has all 32 bits set, but bits without a room member do not hold the
    // message back. After 1 and 17 only 33 is still awaited.
    message->AcknowledgeMember(1);
    message->AcknowledgeMember(17);
    EXPECT_FALSE(message->IsAcknowledged());
    message->AcknowledgeMember(33);
    EXPECT_TRUE(message->IsAcknowledged());
}

TEST_F(MessageTest, LifetimeCountsNetworkFrames)
{
    // Brings the clock to frame 100, so that the message's age counts from a known frame.
    while (GetOnline()->GetNetworkFrame() < 100)
    {
        m_clock.Frame();
    }
    std::unique_ptr<CMessage> message(CMessage::CreateMessage(TestMessage<4>::Name(), true));
    message->m_lifetime = 20;
    std::vector<std::pair<uint32_t, bool>> seen;
    while (GetOnline()->GetNetworkFrame() < 122)
    {
        m_clock.Frame();
        seen.emplace_back(GetOnline()->GetNetworkFrame(), message->IsExpired());
    }
    // Entry 0 is frame 101, so entry 19 is frame 120. At an age of exactly 20 frames the message
    // still lives; at 21 it has expired.
    EXPECT_EQ(seen[19], (std::pair<uint32_t, bool>{120, false}));
    EXPECT_EQ(seen[20], (std::pair<uint32_t, bool>{121, true}));
    // A lifetime of 0 means no limit: the message is 22 frames old by now.
    message->m_lifetime = 0;
    EXPECT_FALSE(message->IsExpired());
}

TEST_F(MessageTest, WireFramingAndReadingBack)
{
    // Four different payload bytes make the byte order visible on the wire.
    auto* message = TestMessage<4>::Make(0xDDCCBBAA);
    std::unique_ptr<CMessage> owner(message);
    message->m_header.serial = 0x01020304;
    message->m_header.destinationMask = 3;
    message->m_header.senderId = 17;
    NetBitStream stream(64);
    message->Serialize(stream);
    uint8_t type = uint8_t(message->GetTypeId());
    // One type byte comes first, then serial, destination mask, sender and type as 32-bit values,
    // lowest byte first, then the payload: 1 + 16 + 4 = 21 bytes.
    std::vector<uint8_t> expected = {type, 0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x11, 0x00,
                                     0x00, 0x00, type, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
    ASSERT_EQ(stream.GetSizeBytes(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(stream.GetData(), stream.GetData() + expected.size()), expected);

    // The type byte selects the registered factory, which is what makes the downcast to
    // TestMessage<4> below valid. The caller owns the result.
    std::unique_ptr<CMessage> back(CMessage::Unserialize(stream));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetSerial(), 0x01020304u);
    EXPECT_EQ(back->GetSenderId(), 17);
    EXPECT_EQ(back->GetDestinationMask(), 3u);
    EXPECT_EQ(static_cast<TestMessage<4>*>(back.get())->GetValue(), 0xDDCCBBAAu);
    EXPECT_EQ(back->m_sentMask, 0u) << "bookkeeping does not travel";
}

TEST_F(MessageTest, TypesThatCannotBeMadeCreateNothing)
{
    // This gives the name an id but no Create function, so the type is known and still cannot be
    // built.
    int32_t bare = CMessage::RegisterTypeStr("NameWithoutFactory");
    ASSERT_GE(bare, 0);
    for (uint8_t type : {uint8_t(bare), uint8_t(0x80), uint8_t(0xFF), uint8_t(200)})
    {
        NetBitStream stream(64);
        stream.WriteU32(type, 8);
        // Twenty zero bytes cover the 16 header bytes and a 4-byte payload, so a null result is
        // due to the type and not to a short stream.
        for (int i = 0; i < 20; ++i)
        {
            stream.WriteU32(0, 8);
        }
        EXPECT_EQ(CMessage::Unserialize(stream), nullptr) << int(type);
    }
    EXPECT_EQ(CMessage::CreateMessage("NeverRegistered", true), nullptr);
    // Nothing was written here, so there is not even a type byte to read.
    NetBitStream empty(4);
    EXPECT_EQ(CMessage::Unserialize(empty), nullptr);
}

} // namespace
} // namespace netlib::test
