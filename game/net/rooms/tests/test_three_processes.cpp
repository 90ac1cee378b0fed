// Three game processes on the loopback device (game_rooms_peer): a host
// announces a room, two guests find it and join; everybody sees the same
// members join; when the host is killed, the member it named as successor
// takes the server role and the other stays in the room.
#include "engine/testing/TestPaths.h"

#include "RoomsSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

class Peer
{
public:
    Peer(const std::string& role, uint16_t port, const std::string& log) : m_log(log)
    {
        const std::string program = travik::test::binaryDir() + "/game/net/rooms/game_rooms_peer";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string portText = std::to_string(port);
        // Each process ends by itself after 40 s whatever happens here.
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(role.c_str()),
                                   const_cast<char*>(portText.c_str()), const_cast<char*>("40"), nullptr};
        m_started = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Peer() { Stop(SIGTERM); }

    void Stop(int signal)
    {
        if (m_started && m_pid > 0)
        {
            kill(m_pid, signal);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }
    bool Saw(const std::string& line) const
    {
        for (const std::string& seen : Lines())
        {
            if (seen == line)
            {
                return true;
            }
        }
        return false;
    }
    // The last line starting with the prefix, without it; empty when none.
    std::string Last(const std::string& prefix) const
    {
        std::string value;
        for (const std::string& line : Lines())
        {
            if (line.rfind(prefix, 0) == 0)
            {
                value = line.substr(prefix.size());
            }
        }
        return value;
    }
    // What the process wrote on its error stream (a sanitizer's report
    // among it).
    std::string Errors() const
    {
        std::ifstream in(m_log + ".err");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

    bool m_started = false;

private:
    pid_t m_pid = -1;
    std::string m_log;
};

bool WaitFor(const std::function<bool()>& condition, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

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

} // namespace
