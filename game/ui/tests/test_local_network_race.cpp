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
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CSceneManager.h"
#include "game/car/RaceCar.h"
#include "game/net/NetworkManager.h"
#include "netlib/CNetworkEmulation.h"
#include "netlib/CTransportManager.h"

#include <gtest/gtest.h>

#include <algorithm>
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
constexpr const char* kPoorNetwork = "NL_LOCAL_RACE_POOR_NETWORK";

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
        // The AI at the player's wheel in every race, and races of one lap,
        // as the launcher's "--ai --laps 1" give them.
        SampleRaceDevelopment::s_options.playerByAI = true;
        SampleRaceDevelopment::s_laps = 1;
        SampleLocalRooms::SetUp();
    }
    void TearDown() override
    {
        if (m_role.empty())
            return;
        netlib::CTransportManager::ApplyNetworkEmulation(false);
        SampleRaceDevelopment::s_laps = 0;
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
        if (env(kPoorNetwork).empty())
            return;
        // A poor network from here on: what this game sends is lost,
        // duplicated or held back and so reordered, one datagram in ten
        // each.
        ASSERT_TRUE(waitFor([] { return netlib::GetNetEmul() != nullptr; }, 30000));
        netlib::CNetworkEmulation* emulation = netlib::GetNetEmul();
        emulation->Clear();
        emulation->SetPacketLoss(netlib::NET_EMULATION_NORMAL, 10, 0);
        emulation->SetPacketDuplication(netlib::NET_EMULATION_NORMAL, 10);
        emulation->SetPacketReordering(netlib::NET_EMULATION_NORMAL, 10, 0, 60, 30);
        netlib::CTransportManager::ApplyNetworkEmulation(true);
    }
    // The race from its loading to the results page; the other human's car
    // looked for in the pictures on the way.
    void race()
    {
        m_step = 33;
        ASSERT_TRUE(waitFor([&] { return menu() >= MENU_RACE_TRACK_PREVIEW; }, 120000)) << "the race loads";
        report("progress", "racing");
        bool seen = false;
        bool driving = false;
        const bool over = waitFor(
            [&] {
                if (!driving && menu() == MENU_RACE_NORMAL)
                {
                    driving = true;
                    report("progress", "driving");
                }
                // From the track preview (the grid) to the finish.
                if (!seen && menu() >= MENU_RACE_TRACK_PREVIEW && menu() <= MENU_RACE_JUMP)
                    seen = otherCarShows();
                // A race paused for a lost link: the pause menu says so,
                // and "Resume" (320 x 56 at (352, 210)) races on alone.
                if (igmShown() && movieText(FLASH_FILE_IG_MENU, "lost_txt") != "" && ++m_pausedFrames % 10 == 0)
                {
                    if (m_pausedFrames == 10)
                    {
                        report("progress", "paused: " + movieText(FLASH_FILE_IG_MENU, "lost_txt"));
                        picture(("local_race_paused_" + m_role + ".png").c_str());
                    }
                    touch(352 + 160, 210 + 28);
                }
                // The win or lose page goes on at a touch, once it offers
                // one.
                if ((menu() == MENU_RACE_WIN || menu() == MENU_RACE_LOSE) && ++m_endPageFrames % 30 == 0)
                    touch(500, 300);
                return menu() == MENU_MP_RESULT;
            },
            600000);
        ASSERT_TRUE(over) << "the results page, not " << menu();
        if (!m_otherMayLeave)
            EXPECT_TRUE(seen) << "the other player's car showed on the road";
    }
    bool igmShown() const
    {
        FlashFXHandler* movie = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_IG_MENU);
        flint::character* ch = movie && movie->IsLoaded() ? movie->Find("menu_main") : nullptr;
        return ch && ch->get_visible();
    }
    // The other human's car (driven from the other game) in the picture:
    // its body's paint where the camera sees it.
    bool otherCarShows()
    {
        if (++m_lookFrames % 5 != 0)
            return false;
        RaceCar* other = nullptr;
        for (int i = 0; i < game->GetPlayerCount() && other == nullptr; ++i)
            if (RaceCar* car = game->GetPlayer(i); car && car->m_controlType == CONTROL_TYPE_NETWORK)
                other = car;
        Camera* camera = game->GetCamera();
        travik::scene::ICameraSceneNode* eye = camera ? camera->GetCameraNode() : nullptr;
        if (other == nullptr || other->m_rootNode == nullptr || eye == nullptr)
            return false;
        // Where the camera sees the car: in front of it, on the screen.
        const travik::core::vector3df at = other->m_rootNode->getAbsolutePosition();
        const travik::core::vector3df from = eye->getAbsolutePosition();
        if ((eye->getTarget() - from).dotProduct(at - from) <= 0)
            return false;
        const auto point =
            game->GetDevice()->getSceneManager()->getSceneCollisionManager()->getScreenCoordinatesFrom3DPosition(at,
                                                                                                             eye);
        if (point.x < 60 || point.x >= kW - 60 || point.y < 60 || point.y >= kH - 60)
            return false;
        // The frame drawn with the car and without it: the car's pixels are
        // those that differ, round the point where it stands.
        game->GameRender();
        const std::vector<std::uint8_t> with = picture();
        other->m_rootNode->setVisible(false);
        game->GameRender();
        const std::vector<std::uint8_t> without = picture();
        other->m_rootNode->setVisible(true);
        game->GameRender();
        int differing = 0;
        for (int y = point.y - 60; y < point.y + 60; ++y)
            for (int x = point.x - 60; x < point.x + 60; ++x)
            {
                const std::size_t i = (static_cast<std::size_t>(y) * kW + x) * 4;
                if (std::abs(with[i] - without[i]) + std::abs(with[i + 1] - without[i + 1]) +
                        std::abs(with[i + 2] - without[i + 2]) > 60)
                    ++differing;
            }
        if (differing < 150)
            return false;
        picture(("local_race_other_car_" + m_role + ".png").c_str());
        return true;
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
    int m_lookFrames = 0;
    int m_endPageFrames = 0;
    int m_pausedFrames = 0;
    // The race test may end the other player's game in the race.
    bool m_otherMayLeave = !env("NL_LOCAL_RACE_OTHER_MAY_LEAVE").empty();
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

// The rows of a results page without the mark of the player's own row.
std::vector<std::string> unmarked(std::vector<std::string> rows)
{
    for (std::string& row : rows)
        if (row.rfind("> ", 0) == 0)
            row.erase(0, 2);
    return rows;
}

int markedRow(const std::vector<std::string>& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].rfind("> ", 0) == 0)
            return static_cast<int>(i);
    return -1;
}

// A results row as the page writes it: "place. name   time".
struct ResultRow
{
    std::string place;
    std::string name;
    std::string time;
    bool ai = false;
    bool finished() const { return time.find("--:--") == std::string::npos; }
};

ResultRow parsedRow(const std::string& text)
{
    ResultRow row;
    const std::size_t dot = text.find(". ");
    const std::size_t gap = text.rfind("   ");
    if (dot == std::string::npos || gap == std::string::npos || gap < dot)
        return row;
    row.place = text.substr(0, dot);
    row.name = text.substr(dot + 2, gap - dot - 2);
    row.time = text.substr(gap + 3);
    row.ai = row.name.rfind("AI ", 0) == 0;
    return row;
}

// Both pages list the six racers (the two players and four AI cars from the
// host), each player's own row marked on its own page. What both must agree
// on: the two players' rows, in the same order with the same times (both
// finishes are in); and every AI car that has finished on both pages, with
// the same time. An AI car may still be on the road on one page when it is
// read; once every racer is in on both, the pages are the same row for row.
void expectTheSameResults(const std::vector<std::string>& host, const std::vector<std::string>& guest)
{
    ASSERT_EQ(host.size(), 6u);
    ASSERT_EQ(guest.size(), 6u);
    for (const std::string& row : host)
        std::printf("host:  %s\n", row.c_str());
    for (const std::string& row : guest)
        std::printf("guest: %s\n", row.c_str());
    std::vector<ResultRow> pages[2];
    for (const std::string& text : unmarked(host))
        pages[0].push_back(parsedRow(text));
    for (const std::string& text : unmarked(guest))
        pages[1].push_back(parsedRow(text));
    std::vector<std::string> players[2];
    for (int p = 0; p < 2; ++p)
    {
        int ai = 0;
        for (const ResultRow& row : pages[p])
        {
            EXPECT_FALSE(row.name.empty()) << "a row of place, name and time";
            ai += row.ai;
            if (!row.ai)
            {
                EXPECT_TRUE(row.finished()) << row.name << " " << row.time;
                players[p].push_back(row.name + " " + row.time);
            }
        }
        EXPECT_EQ(ai, 4);
    }
    EXPECT_EQ(players[0].size(), 2u);
    EXPECT_EQ(players[0], players[1]) << "the players' order and times";
    for (const ResultRow& a : pages[0])
        for (const ResultRow& b : pages[1])
            if (a.ai && a.name == b.name && a.finished() && b.finished())
                EXPECT_EQ(a.time, b.time) << a.name;
    const auto allIn = [](const std::vector<ResultRow>& rows) {
        return std::all_of(rows.begin(), rows.end(), [](const ResultRow& r) { return r.finished(); });
    };
    if (allIn(pages[0]) && allIn(pages[1]))
        EXPECT_EQ(unmarked(host), unmarked(guest));
    EXPECT_GE(markedRow(host), 0);
    EXPECT_GE(markedRow(guest), 0);
    EXPECT_NE(markedRow(host), markedRow(guest));
}

TEST_F(LocalNetworkRace, TwoGamesRaceAndShowTheSameResults)
{
    pid_t host = start("host");
    pid_t guest = start("guest");
    EXPECT_EQ(finish(guest, 900000), 0);
    EXPECT_EQ(finish(host, 120000), 0);
    expectTheSameResults(lines("host", "results"), lines("guest", "results"));
}

// The same over a poor network (netlib's emulation on both sides: a tenth
// of the datagrams lost, a tenth sent twice, a tenth held back).
TEST_F(LocalNetworkRace, OverAPoorNetworkBothGamesShowTheSameResults)
{
    const std::string poor = std::string(kPoorNetwork) + "=1";
    pid_t host = start("host", {poor});
    pid_t guest = start("guest", {poor});
    EXPECT_EQ(finish(guest, 900000), 0);
    EXPECT_EQ(finish(host, 120000), 0);
    expectTheSameResults(lines("host", "results"), lines("guest", "results"));
}

// The guest's game ends in the middle of the race (killed): the host races
// on to its results page, which shows the guest as gone.
TEST_F(LocalNetworkRace, TheHostFinishesWhenTheGuestsGameEndsInTheRace)
{
    pid_t host = start("host", {"NL_LOCAL_RACE_OTHER_MAY_LEAVE=1"});
    pid_t guest = start("guest");
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    const auto driving = [&] {
        const std::vector<std::string> progress = lines("guest", "progress");
        return std::find(progress.begin(), progress.end(), "driving") != progress.end();
    };
    while (!driving() && std::chrono::steady_clock::now() < end && finish(guest, 100) == -1)
        ;
    ASSERT_TRUE(driving()) << "the guest's race runs";
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_GT(guest, 0);
    kill(guest, SIGKILL);
    EXPECT_EQ(finish(guest, 30000), 128 + SIGKILL);
    EXPECT_EQ(finish(host, 900000), 0);
    const std::vector<std::string> rows = unmarked(lines("host", "results"));
    ASSERT_EQ(rows.size(), 6u);
    int left = 0;
    for (const std::string& row : rows)
    {
        left += row.size() >= 4 && row.compare(row.size() - 4, 4, "Left") == 0;
        std::printf("%s\n", row.c_str());
    }
    EXPECT_EQ(left, 1) << "the guest shows as gone";
    // The host's own finish is in.
    const int own = markedRow(lines("host", "results"));
    ASSERT_GE(own, 0);
    EXPECT_EQ(rows[static_cast<std::size_t>(own)].find("--:--"), std::string::npos) << rows[own];
    const std::vector<std::string> progress = lines("host", "progress");
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                            [](const std::string& line) { return line.rfind("paused: ", 0) == 0; }))
        << "the host's race paused for the lost link, and went on";
}

} // namespace
