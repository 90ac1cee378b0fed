// Three game processes on the loopback device (game_rooms_peer): a host
// announces a room, two guests find it and join; everybody sees the same
// members join; when the host is killed, the member it named as successor
// takes the server role and the other stays in the room.
#include "RoomsSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A game_rooms_peer process: hosts or joins a room on the broadcast port.
class Peer : public rooms_test::ProcessPeer
{
public:
    // Each process ends by itself after 40 s whatever happens here.
    Peer(const std::string& role, uint16_t port, const std::string& log)
        : ProcessPeer("game_rooms_peer", {role, std::to_string(port), rooms_test::kPeerSeconds}, log)
    {
    }
    std::vector<std::string> MemberEvents() const
    {
        std::vector<std::string> events;
        for (const std::string& line : Lines())
        {
            if (line.rfind("JOINED ", 0) == 0 || line.rfind("LEFT ", 0) == 0)
            {
                events.push_back(line);
            }
        }
        return events;
    }
};

using rooms_test::WaitFor;

TEST(ThreeProcesses, FindJoinAndSurviveTheHost)
{
    const uint16_t port = rooms_test::FreeUdpPort();
    const std::string folder = ::testing::TempDir() + "rooms_" + std::to_string(port) + "_";
    Peer host("host", port, folder + "host.log");
    ASSERT_TRUE(host.m_started);
    ASSERT_TRUE(WaitFor([&] { return host.Saw("INROOM 1"); })) << "the host made no room";
    Peer first("guest", port, folder + "first.log");
    ASSERT_TRUE(WaitFor([&] { return first.Last("ID ") == "17" && first.Saw("INROOM 1"); }))
        << "the first guest did not join";
    Peer second("guest", port, folder + "second.log");
    ASSERT_TRUE(WaitFor([&] { return second.Last("ID ") == "33" && second.Saw("INROOM 1"); }))
        << "the second guest did not join";
    EXPECT_TRUE(first.Saw("ROOMS 1"));
    EXPECT_TRUE(second.Saw("ROOMS 1"));

    const std::vector<std::string> joined = {"JOINED 1", "JOINED 17", "JOINED 33"};
    for (const Peer* peer : {&host, &first, &second})
    {
        EXPECT_TRUE(WaitFor([&] { return peer->MemberEvents() == joined; }, 10));
    }
    // The guests link to each other before the host goes.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    host.Stop(SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return first.Last("SERVER ") == "17" && second.Last("SERVER ") == "17"; }))
        << "no takeover";
    const std::vector<std::string> afterwards = {"JOINED 1", "JOINED 17", "JOINED 33", "LEFT 1"};
    for (const Peer* peer : {&first, &second})
    {
        EXPECT_TRUE(WaitFor([&] { return peer->MemberEvents() == afterwards; }, 10));
        EXPECT_EQ(peer->Last("INROOM "), "1");
    }
    // Still so a while later: nobody else took over or left.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (const Peer* peer : {&first, &second})
    {
        EXPECT_EQ(peer->MemberEvents(), afterwards);
        EXPECT_EQ(peer->Last("SERVER "), "17");
        EXPECT_EQ(peer->Last("INROOM "), "1");
    }
    first.Stop(SIGTERM);
    second.Stop(SIGTERM);
    for (const Peer* peer : {&host, &first, &second})
    {
        const std::string errors = peer->Errors();
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    }
}

// The host leaves its room (its game ends the matching) while the second
// guest's frames stall (a busy machine, a race loading): the host's leaving,
// the successor's claim and the new server's member table all wait for one
// frame. The second guest still takes the successor as its server and hears
// that the host left.
TEST(ThreeProcesses, AGuestBusyWhenTheHostLeavesHearsOfIt)
{
    const uint16_t port = rooms_test::FreeUdpPort();
    const std::string folder = ::testing::TempDir() + "rooms_busy_" + std::to_string(port) + "_";
    Peer host("host", port, folder + "host.log");
    ASSERT_TRUE(host.m_started);
    ASSERT_TRUE(WaitFor([&] { return host.Saw("INROOM 1"); })) << "the host made no room";
    Peer first("guest", port, folder + "first.log");
    ASSERT_TRUE(WaitFor([&] { return first.Last("ID ") == "17" && first.Saw("INROOM 1"); }));
    Peer second("guest", port, folder + "second.log");
    ASSERT_TRUE(WaitFor([&] { return second.Last("ID ") == "33" && second.Saw("INROOM 1"); }));
    const std::vector<std::string> joined = {"JOINED 1", "JOINED 17", "JOINED 33"};
    for (const Peer* peer : {&host, &first, &second})
        EXPECT_TRUE(WaitFor([&] { return peer->MemberEvents() == joined; }, 10));
    std::this_thread::sleep_for(std::chrono::seconds(1));

    second.Signal(SIGUSR1);
    ASSERT_TRUE(WaitFor([&] { return second.Saw("STALLED"); }, 5));
    host.Stop(SIGTERM);
    const std::vector<std::string> afterwards = {"JOINED 1", "JOINED 17", "JOINED 33", "LEFT 1"};
    for (const Peer* peer : {&first, &second})
    {
        EXPECT_TRUE(WaitFor([&] { return peer->MemberEvents() == afterwards; }, 10))
            << (peer == &first ? "the first" : "the second") << " guest's member events";
        EXPECT_EQ(peer->Last("SERVER "), "17");
        EXPECT_EQ(peer->Last("INROOM "), "1");
    }
    first.Stop(SIGTERM);
    second.Stop(SIGTERM);
}

} // namespace
