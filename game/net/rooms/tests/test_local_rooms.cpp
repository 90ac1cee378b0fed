// The local-network provider on real loopback sockets with a fake clock:
// the search schedule, the room list (announcements, closing, purge), what
// an announcement may do, and the announcement on the wire as an
// independent reader decodes it.
#include "RoomsSupport.h"

#include "engine/testing/TestPaths.h"

#include "netlib/CConnectionManager.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace
{

using netlib::CNetworkId;
using rooms_test::Clock;
using rooms_test::TestRoom;

CNetworkId UdpId(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    CNetworkId id;
    id.m_udpAddress[0] = a;
    id.m_udpAddress[1] = b;
    id.m_udpAddress[2] = c;
    id.m_udpAddress[3] = d;
    id.m_udpPort = port;
    id.m_flags = CNetworkId::FLAG_UDP;
    return id;
}

std::vector<uint8_t> Announcement(const CNetworkId& announced, int32_t server, int32_t count, bool closing,
                                  int32_t track)
{
    tRoomAnnouncement announcement;
    announcement.networkId = announced;
    announcement.serverMemberId = server;
    announcement.memberCount = count;
    announcement.closing = closing;
    CRoomAttributes attributes;
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_0, CMatching::kRoomMagic);
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, track);
    announcement.attributes = attributes.GetValues();
    return announcement.Write();
}

bool Queued(int32_t id)
{
    return CMatching::m_eventQueueInternal.HasEventOccured(id, true);
}

class LocalRooms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rooms_test::UseLoopback();
        CMatching::m_eventQueue.Clear();
        CMatching::m_eventQueueInternal.Clear();
        room.m_fakeConnections = false;
        room.Initialize(6);
        room.Update(); // started
        ASSERT_TRUE(room.IsStarted());
    }
    void TearDown() override
    {
        room.Terminate();
        CMatching::m_eventQueue.Clear();
        CMatching::m_eventQueueInternal.Clear();
    }
    // Runs frames until the clock reaches `at` (ms after the search began).
    void RunTo(uint64_t at)
    {
        clock.m_clock->m_now = start + at;
        clock.Advance(0);
        room.Update();
    }

    Clock clock;
    TestRoom room;
    uint64_t start = 0;
};

// The search runs on the network game's whole clock: begun when its low 32
// bits read 0 (once in every 49.7 days of a 32-bit clock), the first
// request is still a request made, not "none yet" to be made again at
// every frame, and the empty period still ends with "no room found".
TEST_F(LocalRooms, ASearchBegunAtA32BitWrapKeepsItsSchedule)
{
    CRoomSearchFilter filter;
    clock.m_clock->m_now = 0x100000000ull;
    ASSERT_EQ(room.SearchRoom(filter, false, 0), 0);
    start = clock.m_clock->m_now;
    RunTo(0);
    EXPECT_EQ(room.GetLastRequestTime(), start);
    RunTo(4999);
    EXPECT_EQ(room.GetLastRequestTime(), start);
    EXPECT_FALSE(Queued(CMatching::MATCHING_INTERNAL_NO_ROOM_FOUND));
    RunTo(5000);
    EXPECT_TRUE(Queued(CMatching::MATCHING_INTERNAL_NO_ROOM_FOUND));
    EXPECT_EQ(room.GetLastRequestTime(), start + 5000);
}

// One request at once, then one every min(N + 4, 15) whole seconds
// exceeded; an empty period ends with "no room found"; a room silent for
// more than 20 s leaves the list.
TEST_F(LocalRooms, SearchSchedulePurgeAndResponseTime)
{
    CRoomSearchFilter filter;
    filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_1, ROOM_SEARCH_EQUAL, 3);
    ASSERT_EQ(room.SearchRoom(filter, false, 0), 0);
    start = clock.Now();
    RunTo(0);
    EXPECT_EQ(room.GetLastRequestTime(), start);
    RunTo(4999);
    EXPECT_EQ(room.GetLastRequestTime(), start);
    EXPECT_FALSE(Queued(CMatching::MATCHING_INTERNAL_NO_ROOM_FOUND));
    RunTo(5000); // 5 whole seconds > 4
    EXPECT_TRUE(Queued(CMatching::MATCHING_INTERNAL_NO_ROOM_FOUND));
    EXPECT_EQ(room.GetLastRequestTime(), start + 5000);

    // A host answers 700 ms after the request; another room's track does
    // not pass the filter.
    const CNetworkId host = UdpId(127, 0, 0, 1, 40001);
    clock.m_clock->m_now = start + 5700;
    room.ReceiveBroadcast(host, Announcement(host, 1, 2, false, 3).data(), 50);
    std::vector<uint8_t> bytes = Announcement(host, 1, 2, false, 3);
    room.ReceiveBroadcast(host, bytes.data(), int32_t(bytes.size()));
    bytes = Announcement(UdpId(127, 0, 0, 2, 40001), 1, 1, false, 4);
    room.ReceiveBroadcast(UdpId(127, 0, 0, 2, 40001), bytes.data(), int32_t(bytes.size()));
    std::vector<tRoomInfo> rooms = room.GetRoomList();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].memberCount, 2);
    EXPECT_EQ(rooms[0].responseTime, 700);
    EXPECT_EQ(rooms[0].attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_1), 3);
    EXPECT_TRUE(Queued(CMatching::MATCHING_INTERNAL_ROOM_LIST_CHANGED));
    const int64_t firstId = rooms[0].roomId;

    // With one room the period is 5 s: the next request after 6 whole
    // seconds, and no "no room found".
    RunTo(5000 + 5999);
    EXPECT_EQ(room.GetLastRequestTime(), start + 5000);
    RunTo(5000 + 6000);
    EXPECT_EQ(room.GetLastRequestTime(), start + 11000);
    EXPECT_FALSE(Queued(CMatching::MATCHING_INTERNAL_NO_ROOM_FOUND));

    // Heard again with other values: the count changes, the attributes stay.
    clock.m_clock->m_now = start + 12000;
    bytes = Announcement(host, 1, 4, false, 9);
    room.ReceiveBroadcast(host, bytes.data(), int32_t(bytes.size()));
    rooms = room.GetRoomList();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].memberCount, 4);
    EXPECT_EQ(rooms[0].attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_1), 3);

    RunTo(12000 + 20000);
    EXPECT_EQ(room.GetRoomList().size(), 1u);
    RunTo(12000 + 20001);
    EXPECT_TRUE(room.GetRoomList().empty());
    // Heard after the purge: a new, higher room id.
    bytes = Announcement(host, 1, 2, false, 3);
    room.ReceiveBroadcast(host, bytes.data(), int32_t(bytes.size()));
    rooms = room.GetRoomList();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_GT(rooms[0].roomId, firstId);
}

// The host of a room is the address its announcement came from: an
// announcement naming another address neither sends joiners there nor
// speaks for the room at that address. Broken announcements are dropped.
TEST_F(LocalRooms, TheHostIsTheDatagramsSource)
{
    CRoomSearchFilter filter;
    room.SearchRoom(filter, false, 0);
    const CNetworkId source = UdpId(127, 0, 0, 1, 40002);
    const CNetworkId named = UdpId(127, 0, 0, 9, 40009);
    std::vector<uint8_t> bytes = Announcement(named, 1, 1, false, 3);
    room.ReceiveBroadcast(source, bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(room.GetRoomList().size(), 1u);
    // Closing in the name of the named address, from elsewhere: no effect.
    bytes = Announcement(named, 1, 1, true, 3);
    room.ReceiveBroadcast(named, bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(room.GetRoomList().size(), 1u);
    // Closing from the source, whatever it names: the room goes.
    bytes = Announcement(UdpId(127, 0, 0, 5, 1), 1, 1, true, 3);
    room.ReceiveBroadcast(source, bytes.data(), int32_t(bytes.size()));
    EXPECT_TRUE(room.GetRoomList().empty());

    // A byte string announced longer than 256 bytes, and a cut form.
    tRoomAnnouncement oversize;
    oversize.networkId = source;
    oversize.serverMemberId = 1;
    oversize.attributes.binMask = 0x08;
    oversize.attributes.bins[3].assign(300, 'x');
    bytes = oversize.Write();
    room.ReceiveBroadcast(source, bytes.data(), int32_t(bytes.size()));
    bytes = Announcement(source, 1, 1, false, 3);
    room.ReceiveBroadcast(source, bytes.data(), int32_t(bytes.size()) - 2);
    room.ReceiveBroadcast(source, bytes.data(), 20);
    EXPECT_TRUE(room.GetRoomList().empty());

    // Host ids no member can have.
    for (int32_t impossible : {0, -1, 513, 0x7fffffff})
    {
        bytes = Announcement(source, impossible, 1, false, 3);
        room.ReceiveBroadcast(source, bytes.data(), int32_t(bytes.size()));
        EXPECT_TRUE(room.GetRoomList().empty()) << impossible;
    }
    bytes = Announcement(source, 497, 1, false, 3);
    room.ReceiveBroadcast(source, bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(room.GetRoomList().size(), 1u);
}

// A join to an unknown room fails; a full room is not joined.
TEST_F(LocalRooms, JoinFailures)
{
    CRoomSearchFilter filter;
    room.SearchRoom(filter, false, 0);
    room.JoinRoom(12345);
    EXPECT_TRUE(Queued(CMatching::MATCHING_INTERNAL_JOIN_FAILED));
    const CNetworkId host = UdpId(127, 0, 0, 1, 40004);
    std::vector<uint8_t> bytes = Announcement(host, 1, 6, false, 3);
    room.ReceiveBroadcast(host, bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(room.GetRoomList().size(), 1u);
    room.JoinRoom(room.GetRoomList()[0].roomId);
    EXPECT_TRUE(Queued(CMatching::MATCHING_INTERNAL_ROOM_FULL));
    EXPECT_EQ(room.GetServerMemberId(), -2);
}

// The announcement a host broadcasts, caught by a plain socket on the
// broadcast port and decoded by a reader written from the wire layout.
TEST(LocalRoomsWire, TheAnnouncementMatchesTheLayout)
{
    const uint16_t port = rooms_test::UseLoopback();
    CMatching::m_eventQueue.Clear();
    CMatching::m_eventQueueInternal.Clear();
    int capture = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(capture, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(capture, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(0x7FFFFFFF);
    ASSERT_EQ(bind(capture, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    Clock clock;
    TestRoom host;
    host.m_fakeConnections = false;
    host.Initialize(6);
    host.Update();
    CRoomAttributes attributes;
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, 7);
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_3, -2);
    const uint8_t track[] = {'l', 'o', 'o', 'p'};
    attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, track, sizeof track);
    const uint8_t secret[] = {'s'};
    attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_1, secret, sizeof secret); // not announced
    host.CreateJoinRoom(true, attributes);
    const CNetworkId listen = netlib::GetTransportMgr()->GetListenNetworkId(0);

    pollfd entry{capture, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 5000), 1);
    uint8_t datagram[4096];
    ssize_t size = recv(capture, datagram, sizeof datagram, 0);
    close(capture);
    host.Terminate();
    ASSERT_GT(size, 8);
    const std::string path = ::testing::TempDir() + "announcement.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(datagram), size);

    const std::string reader = travik::test::sourceDir() + "/game/net/rooms/tests/announce_reader.py";
    FILE* pipe = popen(("/usr/bin/python3 " + reader + " " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, std::string> fields;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
    {
        std::string text(line);
        text.erase(text.find_last_not_of("\r\n") + 1);
        size_t equals = text.find('=');
        if (equals != std::string::npos)
        {
            fields[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    ASSERT_EQ(pclose(pipe), 0);
    const std::map<std::string, std::string> expected = {
        {"magic", "0xb000bee5"},
        {"total", std::to_string(size)},
        {"type", "2"},
        {"kind", "1"},
        {"udp_addr", "127.0.0.1"},
        {"udp_port", std::to_string(listen.m_udpPort)},
        {"flags", "1"},
        {"member", "1"},
        {"count", "1"},
        {"closing", "0"},
        {"present", "1"},
        {"int0", std::to_string(int32_t(0xB000BEE5u))},
        {"int1", "7"},
        {"int3", "-2"},
        {"int2", "0"},
        {"bin1", ""},
        {"bin3", "loop"},
        {"intmask", std::to_string(0x0B)},
        {"binmask", std::to_string(0x08)},
        // 365 bits of the form and 4 bytes of text.
        {"formbits", std::to_string(365 + 32)},
    };
    for (const auto& [key, value] : expected)
    {
        EXPECT_EQ(fields[key], value) << key;
    }
    EXPECT_EQ(size, 8 + 37 + (365 + 32 + 7) / 8);
}

} // namespace
