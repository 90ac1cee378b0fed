// The room-matching facade (provider selection, the event table, the member
// table and its packet slot), the local provider's member ids and what it
// takes from other members, the sign-in facade and the Bluetooth device
// names. No sockets: the connection layer is described by the test.
#include "game/net/rooms/CMatchingBluetooth.h"
#include "game/net/rooms/CSignIn.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/rooms/CSignInQuenlo.h"

#include "netlib/CBluetooth.h"

#include "RoomsSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{

using rooms_test::Clock;
using rooms_test::TakeEvents;
using rooms_test::TestRoom;

class Matching : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMatching::m_eventQueue.Clear();
        CMatching::m_eventQueueInternal.Clear();
    }
    void TearDown() override
    {
        CMatching::m_eventQueue.Clear();
        CMatching::m_eventQueueInternal.Clear();
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_LOCAL);
    }

    Clock clock;
};

TEST_F(Matching, ProviderSelection)
{
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_DEFAULT);
    CMatching* local = CMatching::Get();
    ASSERT_NE(dynamic_cast<CMatchingLocal*>(local), nullptr);
    EXPECT_EQ(dynamic_cast<CMatchingBluetooth*>(local), nullptr);
    EXPECT_EQ(CMatching::s_matchingProvider, CMatching::MATCHING_PROVIDER_LOCAL);
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_BLUETOOTH);
    EXPECT_EQ(CMatching::Get(), local); // never a second provider
    CMatching::Destroy();
    EXPECT_NE(dynamic_cast<CMatchingBluetooth*>(CMatching::Get()), nullptr);
    CMatching::Destroy();
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
    EXPECT_NE(dynamic_cast<CMatchingQuenlo*>(CMatching::Get()), nullptr);
    CMatching::Destroy();
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDERS(5));
    EXPECT_EQ(CMatching::Get(), nullptr);
}

// Rows 1 to 4 run before the start; the rest waits, and expires after 20
// network frames. Invitation failures come one a frame.
TEST_F(Matching, EventTableBeforeAndAfterTheStart)
{
    TestRoom room;
    room.PostInternal(CMatching::MATCHING_INTERNAL_INVITATION_SEND_FAILED);
    room.PostInternal(CMatching::MATCHING_INTERNAL_INVITATION_RECEIVE_FAILED);
    room.PostInternal(CMatching::MATCHING_INTERNAL_JOIN_FAILED);
    room.PostInternal(CMatching::MATCHING_INTERNAL_ERROR, 77);
    room.Update();
    EXPECT_EQ(TakeEvents({CMatching::MATCHING_EVENT_ERROR, CMatching::MATCHING_EVENT_INVITATION_FAILED,
                          CMatching::MATCHING_EVENT_JOIN_FAILED}),
              (std::vector<std::pair<int32_t, int32_t>>{{CMatching::MATCHING_EVENT_ERROR, 77},
                                                        {CMatching::MATCHING_EVENT_INVITATION_FAILED, -1}}));
    room.Update();
    EXPECT_EQ(TakeEvents({CMatching::MATCHING_EVENT_INVITATION_FAILED}).size(), 1u);
    room.Update();
    EXPECT_TRUE(TakeEvents({CMatching::MATCHING_EVENT_INVITATION_FAILED}).empty());
    EXPECT_TRUE(CMatching::m_eventQueueInternal.HasEventOccured(CMatching::MATCHING_INTERNAL_JOIN_FAILED, false));
    // The join failure waits for the start, but not for ever.
    for (int frame = 0; frame < 20; ++frame)
    {
        clock.Advance(16);
    }
    room.Start();
    EXPECT_TRUE(room.IsStarted());
    room.Update();
    EXPECT_EQ(TakeEvents({CMatching::MATCHING_EVENT_INITIALIZED, CMatching::MATCHING_EVENT_JOIN_FAILED}),
              (std::vector<std::pair<int32_t, int32_t>>{{CMatching::MATCHING_EVENT_INITIALIZED, -1}}));
    // Once started, the rows answer in the same frame.
    room.PostInternal(CMatching::MATCHING_INTERNAL_ROOM_FULL);
    room.PostInternal(CMatching::MATCHING_INTERNAL_NO_ROOM_FOUND);
    room.Update();
    EXPECT_EQ(TakeEvents({CMatching::MATCHING_EVENT_ROOM_FULL, CMatching::MATCHING_EVENT_NO_ROOM_FOUND}).size(), 2u);
    // An unread public event expires as well.
    room.PostInternal(CMatching::MATCHING_INTERNAL_ROOM_LIST_CHANGED);
    room.Update();
    for (int frame = 0; frame < 21; ++frame)
    {
        clock.Advance(16);
    }
    EXPECT_FALSE(CMatching::m_eventQueue.HasEventOccured(CMatching::MATCHING_EVENT_ROOM_LIST_CHANGED, false));
    room.Terminate();
}

// The server's member table follows its connections; every peer turns the
// table's changes into joined and left events.
TEST_F(Matching, MemberUpkeepOnTheServer)
{
    TestRoom room;
    room.Start();
    room.SetIds(1, 1);
    room.m_connected = {17, 33};
    room.Update();
    auto events = [] {
        return TakeEvents({CMatching::MATCHING_EVENT_MEMBER_JOINED, CMatching::MATCHING_EVENT_MEMBER_LEFT});
    };
    room.Update(); // the internal events of the last frame become public
    using Events = std::vector<std::pair<int32_t, int32_t>>;
    // In record order, which every peer shares.
    EXPECT_EQ(events(), (Events{{CMatching::MATCHING_EVENT_MEMBER_JOINED, 1},
                                {CMatching::MATCHING_EVENT_MEMBER_JOINED, 17},
                                {CMatching::MATCHING_EVENT_MEMBER_JOINED, 33}}));
    EXPECT_EQ(room.GetMemberIdList(), (std::vector<int32_t>{1, 17, 33}));
    // Member 2 shares record 0 with the server: it gets no record.
    room.m_connected = {17, 33, 2};
    room.Update();
    room.Update();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(room.GetMemberIdList(), (std::vector<int32_t>{1, 17, 33}));
    // A full table changes at once: every member is announced.
    std::set<int32_t> everybody;
    for (int32_t record = 1; record < 32; ++record)
    {
        everybody.insert(1 + 16 * record);
    }
    room.m_connected = everybody;
    room.Update();
    room.Update();
    EXPECT_EQ(events().size(), 29u); // all but 1, 17 and 33, there already
    EXPECT_EQ(room.GetMemberIdList().size(), 32u);
    // 33 leaves: its record is freed and every peer hears it.
    everybody.erase(33);
    room.m_connected = everybody;
    room.Update();
    room.Update();
    EXPECT_EQ(events(), (Events{{CMatching::MATCHING_EVENT_MEMBER_LEFT, 33}}));
    EXPECT_EQ(room.GetRoomMask(), ~0x4u);
    EXPECT_TRUE(room.TestRoomMask(0xFFFFFFFFu));
    EXPECT_FALSE(room.TestRoomMask(0));
    room.Terminate();
}

TEST_F(Matching, MemberUpkeepOnAClient)
{
    TestRoom room;
    room.Start();
    room.SetIds(17, 1);
    room.m_connected = {1};
    room.GetMemberRecord(0).m_memberId.SetValue(1);
    room.GetMemberRecord(1).m_memberId.SetValue(17);
    room.Update();
    room.Update();
    using Events = std::vector<std::pair<int32_t, int32_t>>;
    const auto memberEvents = [] {
        return TakeEvents({CMatching::MATCHING_EVENT_MEMBER_JOINED, CMatching::MATCHING_EVENT_MEMBER_LEFT});
    };
    EXPECT_EQ(memberEvents(),
              (Events{{CMatching::MATCHING_EVENT_MEMBER_JOINED, 1}, {CMatching::MATCHING_EVENT_MEMBER_JOINED, 17}}));
    // A record whose id changes straight to another raises nothing.
    room.GetMemberRecord(1).m_memberId.SetValue(18);
    room.Update();
    room.Update();
    EXPECT_TRUE(memberEvents().empty());
    // A member that leaves the table while still connected is disconnected,
    // not announced (the connection layer reports it).
    room.m_connected = {1, 18};
    room.GetMemberRecord(1).m_memberId.SetValue(-1);
    room.Update();
    room.Update();
    EXPECT_TRUE(memberEvents().empty());
    room.Terminate();
}

// Slot 0: one member record a packet, and a client takes the table only
// from the server.
TEST_F(Matching, PacketSlotCarriesOneRecordAndOnlyTheServersTable)
{
    TestRoom server;
    server.Start();
    server.SetIds(1, 1);
    server.m_connected = {17, 33};
    server.Update();
    server.PostInternal(CMatching::MATCHING_INTERNAL_SERVER_CHANGED); // the server sends the table
    server.Update();
    // Two records changed: the first packet carries one, the next the other.
    netlib::NetBitStream first(2048), second(2048);
    ASSERT_TRUE(server.CMatching::WritePacketData(17, 1, first));
    ASSERT_TRUE(server.CMatching::WritePacketData(17, 2, second));
    server.Terminate();
    netlib::NetBitStream firstAgain(first), secondAgain(second);

    TestRoom client;
    client.Start();
    client.SetIds(17, 1);
    client.CMatching::ReadPacketData(1, 1, first);
    EXPECT_EQ(client.GetMemberIdList(), (std::vector<int32_t>{1}));
    client.CMatching::ReadPacketData(1, 2, second);
    EXPECT_EQ(client.GetMemberIdList(), (std::vector<int32_t>{1, 17}));
    client.Terminate();

    // The same packets from another member are read past.
    TestRoom other;
    other.Start();
    other.SetIds(17, 1);
    other.CMatching::ReadPacketData(33, 1, firstAgain);
    other.CMatching::ReadPacketData(33, 2, secondAgain);
    EXPECT_TRUE(other.GetMemberIdList().empty());
    other.Terminate();
}

TEST_F(Matching, MemberIdsFromTheCounter)
{
    TestRoom room;
    room.Start();
    EXPECT_EQ(room.GenerateNewMemberId(), 1);
    room.SetIds(1, 1);
    room.m_connected = {17};
    room.GetMemberRecord(0).m_memberId.SetValue(1);
    room.GetMemberRecord(1).m_memberId.SetValue(17);
    room.Update();
    // The counter moved on by one; 17's record is taken, so 33 follows.
    EXPECT_EQ(room.GenerateNewMemberId(), 33);
    struct Case
    {
        int32_t counter;
        int32_t id;
    } cases[] = {{0, 1}, {1, 17}, {2, 33}, {16, 257}, {17, 2}, {18, 18}, {272, 17}};
    room.SetIds(-1, -2);
    room.Update();
    for (const Case& c : cases)
    {
        room.SetCounter(c.counter);
        EXPECT_EQ(room.GenerateNewMemberId(), c.id) << c.counter;
    }
    room.Reset();
    EXPECT_EQ(room.GenerateNewMemberId(), 1);
    room.Terminate();
}

TEST_F(Matching, AChangeOfServerIsTakenFromTheServerOrItsSuccessorOnly)
{
    TestRoom room;
    room.Start();
    room.SetIds(33, 1);
    room.SetSuccessor(17); // as the server's room state said
    const uint8_t to49[] = {4, 49, 0, 0, 0};
    const uint8_t to17[] = {4, 17, 0, 0, 0};
    room.ReceiveServerChange(49, to49, sizeof to49); // a member naming itself
    EXPECT_EQ(room.GetServerMemberId(), 1);
    room.ReceiveServerChange(17, to49, sizeof to49); // the successor naming another
    EXPECT_EQ(room.GetServerMemberId(), 1);
    room.ReceiveServerChange(17, to17, 3); // cut short
    EXPECT_EQ(room.GetServerMemberId(), 1);
    room.ReceiveServerChange(1, to49, sizeof to49); // the server hands over
    EXPECT_EQ(room.GetServerMemberId(), 49);
    room.Terminate();
}

// The successor's claim of the server role counts only once this device
// has lost the server: while the server is still here it keeps the role.
TEST_F(Matching, TheSuccessorTakesOverOnlyOnceTheServerIsGoneHere)
{
    TestRoom room;
    room.Start();
    room.SetIds(33, 1);
    room.SetSuccessor(17);
    room.m_connected = {1, 17};
    const uint8_t to17[] = {4, 17, 0, 0, 0};
    room.ReceiveServerChange(17, to17, sizeof to17);
    room.Update();
    EXPECT_EQ(room.GetServerMemberId(), 1);
    // The server is gone here too: the claim it made counts now.
    room.m_connected.erase(1);
    room.Update();
    EXPECT_EQ(room.GetServerMemberId(), 17);
    room.Terminate();
}

TEST(SignIn, LifeCycleAndTheDummy)
{
    CSignIn::Destroy();
    CSignIn::Destroy(); // nothing to destroy
    CSignIn::s_SignInProvider = CSignIn::SIGNIN_PROVIDER_DUMMY;
    CSignIn* dummy = CSignIn::Get();
    ASSERT_NE(dynamic_cast<CSignInDummy*>(dummy), nullptr);
    EXPECT_TRUE(dummy->SignIn(CSignInCredentials("ann", "pw", "tok")));
    EXPECT_FALSE(dummy->GetEventQueue().HasEvents());
    CSignIn::Destroy();
    CSignIn::s_SignInProvider = CSignIn::SIGNIN_PROVIDER_ONLINE;
    // The online sign-in's Terminate empties its queues: no event remains
    // whether it was initialized or not.
    CSignIn* online = CSignIn::Get();
    ASSERT_NE(dynamic_cast<CSignInQuenlo*>(online), nullptr);
    online->Terminate();
    online->Initialize();
    online->Initialize();
    online->Terminate();
    EXPECT_FALSE(online->IsInitialized());
    EXPECT_FALSE(online->GetEventQueue().HasEvents());
    CSignIn::s_SignInProvider = 7;
    CSignIn::Destroy();
    EXPECT_EQ(CSignIn::Get(), nullptr);
    CSignIn::s_SignInProvider = CSignIn::SIGNIN_PROVIDER_ONLINE;
}

TEST(SignIn, CredentialsAreCopiesThatOutliveTheCallersBuffers)
{
    char user[8] = "kim", password[8] = "secret";
    CSignInDummy signIn;
    signIn.SignIn(CSignInCredentials(user, password, nullptr));
    std::memset(user, 'x', sizeof user - 1);
    std::memset(password, 'x', sizeof password - 1);
    EXPECT_EQ(signIn.m_credentials.m_user, "kim");
    EXPECT_EQ(signIn.m_credentials.m_password, "secret");
    EXPECT_EQ(signIn.m_credentials.m_extraData, "");
}

TEST(BluetoothRooms, DeviceNames)
{
    tMatchingPeer host;
    host.serverMemberId = 1;
    CRoomAttributes attributes;
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_0, 99); // never carried
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, 5);
    const uint8_t ab[] = {'A', 'B', 0, 'C'};
    attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, ab, sizeof ab);
    attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_1, ab, sizeof ab); // never carried
    host.attributes = attributes.GetValues();
    EXPECT_EQ(CMatchingBluetooth::GenerateBluetoothDeviceName(host), "|m=1|i_1=5|b_3=AB|");

    struct Case
    {
        const char* name;
        int32_t member;
        uint32_t intMask;
        std::string room;
    } cases[] = {
        {"Talvex Device", -1, 0, ""},
        {"|m=0|", 0, 0, ""},
        {"|m=3|", 3, 0, ""},
        {"den|m=3|i_2=|i_9=4|i_7=-8|", 3, 0x80, "den"},
        {"|m=12x|i_1=5|", -1, 0x02, ""},
    };
    for (const Case& c : cases)
    {
        tMatchingPeer peer = CMatchingBluetooth::ParseBluetoothDeviceName(c.name);
        EXPECT_EQ(peer.serverMemberId, c.member) << c.name;
        EXPECT_EQ(peer.attributes.intMask, c.intMask) << c.name;
        EXPECT_EQ(peer.name, c.room) << c.name;
    }
    tMatchingPeer parsed = CMatchingBluetooth::ParseBluetoothDeviceName("|m=1|i_1=5|b_3=AB|");
    ASSERT_TRUE(parsed.attributes.IsBinActive(3));
    EXPECT_EQ(parsed.attributes.bins[3], (std::vector<uint8_t>{'A', 'B', 0})); // one more byte: the zero
    EXPECT_EQ(parsed.attributes.ints[1], 5);
}

TEST_F(Matching, BluetoothDiscoveryFindsRoomsDespiteTheIdentityTest)
{
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_BLUETOOTH);
    auto* bluetooth = dynamic_cast<CMatchingBluetooth*>(CMatching::Get());
    ASSERT_NE(bluetooth, nullptr);
    CMatching::m_eventQueueInternal.AddEvent(CMatching::MATCHING_INTERNAL_INITIALIZED, nullptr, 0);
    bluetooth->Update();
    CRoomSearchFilter filter;
    filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_1, ROOM_SEARCH_EQUAL, 5);
    ASSERT_EQ(bluetooth->SearchRoom(filter, false, 0), 0); // adds the identity test of attribute 0
    EXPECT_EQ(netlib::CBluetoothSocketAbstract::s_DisplayName, "Talvex Device");
    auto discover = [](const std::string& name, uint32_t peer) {
        uint8_t data[260] = {};
        std::memcpy(data, name.data(), std::min<size_t>(name.size(), 255));
        std::memcpy(data + 256, &peer, 4);
        netlib::CBluetoothSocketAbstract::s_eventQueue.AddEvent(CMatchingBluetooth::BLUETOOTH_EVENT_DEVICE_FOUND,
                                                                data, sizeof data);
    };
    discover("|m=1|i_1=5|", 0x1234);
    bluetooth->Update();
    discover("Talvex Device", 0x99);
    bluetooth->Update();
    discover("|m=1|i_1=6|", 0x77); // filtered out
    bluetooth->Update();
    discover("|m=1|i_1=5|", 0x1234); // heard again: the same room
    bluetooth->Update();
    std::vector<tRoomInfo> rooms = bluetooth->GetRoomList();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].roomId, 0x1234);
    CMatching::m_eventQueueInternal.Clear(CMatching::MATCHING_INTERNAL_NO_ROOM_FOUND);
    uint32_t lost = 0x1234;
    netlib::CBluetoothSocketAbstract::s_eventQueue.AddEvent(CMatchingBluetooth::BLUETOOTH_EVENT_DEVICE_LOST, &lost,
                                                            sizeof lost);
    bluetooth->Update();
    EXPECT_TRUE(bluetooth->GetRoomList().empty());
    lost = 0x77;
    netlib::CBluetoothSocketAbstract::s_eventQueue.AddEvent(CMatchingBluetooth::BLUETOOTH_EVENT_DEVICE_LOST, &lost,
                                                            sizeof lost);
    bluetooth->Update();
    EXPECT_TRUE(
        CMatching::m_eventQueueInternal.HasEventOccured(CMatching::MATCHING_INTERNAL_NO_ROOM_FOUND, false));
    netlib::CBluetoothSocketAbstract::s_eventQueue.Clear();
    CMatching::Destroy();
}

} // namespace
