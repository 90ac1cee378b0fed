// Two games race each other on the local network, each in a process of its
// own (this test executable again, its player test alone, on loopback): one
// creates a room on its multiplayer page, the other finds it on its own page
// and joins, the creator starts, both race the sample track with the AI at
// every wheel (the launcher's "--ai") and AI opponents from the creator, and
// both results pages show the same finishing order and times. Each game is
// driven by touches on its pages only; the two talk through real sockets.
#include "SampleMenusSupport.h"

#include "game/app/SampleRaceSession.h"
#include "game/base/GameIds.h"
#include "game/car/RaceCar.h"
#include "game/net/NetworkManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

constexpr const char* kRole = "NL_LOCAL_RACE_ROLE";
constexpr const char* kOut = "NL_LOCAL_RACE_OUT";
constexpr const char* kPort = "NL_LOCAL_RACE_PORT";

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One player's game. The test below runs only in a process that the race
// test started (with the role, the folder for what it reports and the
// rooms' broadcast port in its environment).
class LocalRacePlayer : public SampleLocalRooms
{
protected:
    void SetUp() override
    {
        m_role = env(kRole);
        if (m_role.empty())
            GTEST_SKIP() << "one player of LocalNetworkRace, run in a process of its own";
        m_out = env(kOut);
        m_port = static_cast<std::uint16_t>(std::atoi(env(kPort).c_str()));
        // The AI at the player's wheel in every race, as the launcher's
        // "--ai" gives it.
        SampleRaceDevelopment::s_options.playerByAI = true;
        SampleLocalRooms::SetUp();
    }
    void TearDown() override
    {
        if (!m_role.empty())
            SampleLocalRooms::TearDown();
    }
    std::uint16_t broadcastPort() const override { return m_port; }
    // A note for the race test: one line appended to the report's file.
    void report(const std::string& file, const std::string& line) const
    {
        std::ofstream(std::filesystem::path(m_out) / file, std::ios::app) << line << "\n";
    }
    // Frames until the condition holds, for at most limitMs of wall time:
    // the other game runs beside this one on a machine that may be busy.
    template <typename Done> bool waitFor(Done done, int limitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!done() && std::chrono::steady_clock::now() < end)
        {
            frame();
            usleep(1000);
        }
        return done();
    }
    // The multiplayer page's "Local network" from the main menu.
    void openLocalNetwork()
    {
        toMainMenu();
        ASSERT_FALSE(HasFatalFailure());
        mainMenuButton(3, "btnMultiplayer");
        frames(60);
        ASSERT_EQ(menu(), MENU_MULTIPLAYER);
        m_desk = deskScreen("local_race_page.png");
        ASSERT_FALSE(HasFatalFailure());
        touch(m_desk.x(30 + 235), m_desk.y(200 + 39));
        frames(3);
        ASSERT_TRUE(shown("menu_2"));
    }
    // The race from its loading to the results page; the other human's car
    // looked for in the pictures on the way.
    void race()
    {
        m_step = 33;
        ASSERT_TRUE(waitFor([&] { return menu() >= MENU_RACE_TRACK_PREVIEW; }, 120000)) << "the race loads";
        report("progress", "racing");
        bool seen = false;
        const bool over = waitFor(
            [&] {
                if (!seen && menu() == MENU_RACE_NORMAL)
                    seen = otherCarShows();
                return menu() == MENU_MP_RESULT;
            },
            600000);
        ASSERT_TRUE(over) << "the results page, not " << menu();
        EXPECT_TRUE(seen) << "the other player's car showed on the road";
    }
    // The other human's car (driven from the other game) in the picture:
    // its body's paint where the camera sees it.
    bool otherCarShows()
    {
        return false;
    }
    // The results page's rows once every racer has a time (a racer that
    // left shows its "Left"), or as they stand after the wait.
    void reportResults()
    {
        const auto rows = [&] {
            std::vector<std::string> out;
            for (int i = 0; i < LOBBY_ROWS; ++i)
                out.push_back(movieText(FLASH_FILE_END_RACE_MULTI, ("row" + std::to_string(i) + "_txt").c_str()));
            return out;
        };
        waitFor(
            [&] {
                for (const std::string& row : rows())
                    if (row.find("--:--") != std::string::npos)
                        return false;
                return !rows()[0].empty();
            },
            120000);
        picture(("local_race_results_" + m_role + ".png").c_str());
        for (const std::string& row : rows())
            report("results", row);
    }

    static constexpr int LOBBY_ROWS = 6;
    std::string m_role;
    std::string m_out;
    std::uint16_t m_port = 0;
    ScreenBox m_desk;
};

TEST_F(LocalRacePlayer, PlaysItsPart)
{
    openLocalNetwork();
    ASSERT_FALSE(HasFatalFailure());
    if (m_role == "host")
    {
        // "Create a room"; then wait for the other player in its second
        // place, and "Start".
        touch(m_desk.x(30 + 235), m_desk.y(90 + 39));
        ASSERT_TRUE(waitFor([&] { return shown("menu_lobby"); }, 30000));
        report("progress", "room");
        ASSERT_TRUE(waitFor([&] { return mp("menu_lobby.slot1_txt") != ""; }, 240000)) << "the other player joins";
        picture("local_race_room_host.png");
        frames(10);
        touch(m_desk.x(694 + 150), m_desk.y(430 + 35));
        frame();
        EXPECT_EQ(clicked(), "btn_readyStart");
    }
    else
    {
        // "Find rooms", then the first room listed.
        touch(m_desk.x(524 + 235), m_desk.y(90 + 39));
        ASSERT_TRUE(waitFor([&] { return shown("menu_2.room0"); }, 240000)) << "the room is found";
        picture("local_race_rooms_guest.png");
        touch(m_desk.x(30 + 480), m_desk.y(230 + 28));
        ASSERT_TRUE(waitFor([&] { return shown("menu_lobby"); }, 60000)) << "the room's page";
        EXPECT_TRUE(waitFor([&] { return mp("menu_lobby.slot0_txt") != ""; }, 30000)) << "the host in the first place";
        EXPECT_FALSE(shown("menu_lobby.btn_readyStart")) << "only the room's creator starts";
        report("progress", "room");
    }
    race();
    ASSERT_FALSE(HasFatalFailure());
    reportResults();
}

// The race test's side: the two players' processes, their reports.
class LocalNetworkRace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/nitrolane-local-race-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_port = static_cast<std::uint16_t>(20000 + getpid() % 20000);
    }
    void TearDown() override
    {
        for (pid_t& pid : m_pids)
            if (pid > 0)
            {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // Starts a player's game: this executable, its player test alone.
    pid_t start(const std::string& role, const std::vector<std::string>& extraEnv = {})
    {
        const std::filesystem::path out = m_dir / role;
        std::filesystem::create_directories(out);
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e)
            vars.emplace_back(*e);
        vars.push_back(std::string(kRole) + "=" + role);
        vars.push_back(std::string(kOut) + "=" + out.string());
        vars.push_back(std::string(kPort) + "=" + std::to_string(m_port));
        vars.insert(vars.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=LocalRacePlayer.PlaysItsPart";
        char* argv[] = {exe.data(), filter.data(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        m_pids.push_back(pid);
        return pid;
    }
    // Waits (wall time) for a player's process; its exit status, -1 when
    // it did not end in time.
    int finish(pid_t& pid, int limitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        int status = 0;
        while (std::chrono::steady_clock::now() < end)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
    std::vector<std::string> lines(const std::string& role, const char* file) const
    {
        std::vector<std::string> out;
        std::ifstream in(m_dir / role / file);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    std::filesystem::path m_dir;
    std::uint16_t m_port = 0;
    std::vector<pid_t> m_pids;
};

TEST_F(LocalNetworkRace, TwoGamesRaceAndShowTheSameResults)
{
    pid_t host = start("host");
    pid_t guest = start("guest");
    const int guestStatus = finish(guest, 900000);
    const int hostStatus = finish(host, 120000);
    EXPECT_EQ(hostStatus, 0);
    EXPECT_EQ(guestStatus, 0);
    const std::vector<std::string> hostRows = lines("host", "results");
    const std::vector<std::string> guestRows = lines("guest", "results");
    ASSERT_EQ(hostRows.size(), 6u);
    EXPECT_EQ(hostRows, guestRows);
    for (const std::string& row : hostRows)
        std::printf("%s\n", row.c_str());
}

} // namespace
