// Two games race each other on the local network, each in a process of its
// own (this test executable again, its player test alone, on loopback): one
// creates a room on its multiplayer page, the other finds it on its own page
// and joins, the creator starts, both race the sample track with the AI at
// every wheel (the launcher's "--ai") and AI opponents from the creator, and
// both results pages show the same finishing order and times, each win page
// is headed by a win only at the first place, and "Back to the room" leads
// back to the room's page. Each game is
// driven by touches on its pages only; the two talk through real sockets.
#include "NetworkRaceSupport.h"

namespace
{

// One player's game on the local network; the rooms' broadcast port is the
// race test's.
class LocalRacePlayer : public RacePlayer
{
protected:
    LocalRacePlayer() : RacePlayer("local_race") {}
    std::uint16_t broadcastPort() const override { return m_port; }
    // The multiplayer page's "Local network" from the main menu.
    void openLocalNetwork()
    {
        openLocalRooms(m_desk);
        ASSERT_FALSE(HasFatalFailure());
        // A tenth of the datagrams lost, a tenth sent twice, a tenth held
        // back, when the race test asks for a poor network.
        poorNetwork(10, 10, 10);
    }

    // The results page's "Back to the room" (440 x 70 at (60, 500)), where
    // it shows (the page offers it once every player's finish is in): the
    // multiplayer page shows the room again with its players, "Start" (300
    // x 70 at (694, 430), in the button colour) on the room's creator's.
    void backToTheRoom()
    {
        FlashFXHandler* results = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_END_RACE_MULTI);
        flint::character* button = results ? results->Find("btnLobby") : nullptr;
        if (button == nullptr || !button->get_visible())
            return;
        report("trace", "touch \"Back to the room\": " + roomState());
        touch(60 + 220, 500 + 35);
        ASSERT_TRUE(waitFor([&] { return menu() == MENU_MULTIPLAYER; }, 30000))
            << "the multiplayer page, not " << menu() << ": " << roomState();
        // Past the page's own steps on its first frames.
        frames(30);
        const ScreenBox desk = deskScreen((m_name + "_back_in_the_room_" + m_role + ".png").c_str());
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(shown("menu_lobby")) << "the room, not the page without it";
        EXPECT_NE(mp("menu_lobby.slot0_txt"), "") << "the room's creator in the first place";
        if (!m_otherMayLeave)
            EXPECT_NE(mp("menu_lobby.slot1_txt"), "") << "the other player in the second";
        if (m_role == "host")
        {
            const std::vector<std::uint8_t> page = picture();
            const int w = desk.x(260) - desk.x(0);
            const int h = desk.y(50) - desk.y(0);
            EXPECT_GT(ink(page, desk.x(694 + 20), desk.y(430 + 10), w, h, 200, 64, 32), w * h * 3 / 4)
                << "\"Start\" shows";
        }
        report("progress", "back in the room");
    }

    ScreenBox m_desk;
};

TEST_F(LocalRacePlayer, PlaysItsPart)
{
    openLocalNetwork();
    ASSERT_FALSE(HasFatalFailure());
    if (m_role == "host")
        createTheRoomAndStart(m_desk);
    else
        joinTheListedRoom(m_desk);
    ASSERT_FALSE(HasFatalFailure());
    race();
    ASSERT_FALSE(HasFatalFailure());
    if (m_endedAlone)
    {
        stayUntilBothAreDone();
        return;
    }
    reportResults();
    backToTheRoom();
    stayUntilBothAreDone();
}

// The race test's side: the two players' processes, on a broadcast port of
// their own.
class LocalNetworkRace : public RaceProcesses
{
protected:
    pid_t start(const std::string& role, const std::vector<std::string>& extraEnv = {})
    {
        return RaceProcesses::start("LocalRacePlayer.PlaysItsPart", role, 20000 + getpid() % 20000, extraEnv);
    }
    // The player whose results page offered "Back to the room" (the last to
    // finish) went back to the room.
    void expectBackInTheRoom() const
    {
        int back = 0;
        for (const char* role : {"host", "guest"})
        {
            const std::vector<std::string> progress = lines(role, "progress");
            back += static_cast<int>(std::count(progress.begin(), progress.end(), "back in the room"));
        }
        EXPECT_GE(back, 1);
    }
    // The player left alone, its race paused for the lost link: its race
    // time stood still in the pause, as a race alone's does.
    void expectTheRaceTimeHeldInThePause(const char* role) const
    {
        const std::vector<std::string> progress = lines(role, "progress");
        for (const std::string& line : progress)
            if (line.rfind("race time ", 0) == 0)
                std::printf("%s: %s\n", role, line.c_str());
        EXPECT_NE(std::find(progress.begin(), progress.end(), "race time held in the pause"), progress.end())
            << role << "'s race time in its pause";
    }
};

// Both players end together once both parts are done (the race test tells
// them, `stayUntilBothAreDone`): the host's process is given this long once
// the guest's has ended.
constexpr int kHostAfterGuestMs = 300000;

TEST_F(LocalNetworkRace, TwoGamesRaceAndShowTheSameResults)
{
    pid_t host = start("host");
    pid_t guest = start("guest");
    EXPECT_EQ(finish(guest, 900000), 0);
    EXPECT_EQ(finish(host, kHostAfterGuestMs), 0);
    expectTheSameResults(lines("host", "results"), lines("guest", "results"));
    expectTheCarsMet();
    expectBackInTheRoom();
    expectBothCarsKeptTheirPace();
    expectACleanStart();
    expectTheGoAlone();
    expectThePlacesOfTheGrid();
    expectTheWinPagesHeadTheirPlace();
}

// The same over a poor network (netlib's emulation on both sides: a tenth
// of the datagrams lost, a tenth sent twice, a tenth held back).
TEST_F(LocalNetworkRace, OverAPoorNetworkBothGamesShowTheSameResults)
{
    const std::string poor = std::string(kPoorNetwork) + "=1";
    pid_t host = start("host", {poor});
    pid_t guest = start("guest", {poor});
    EXPECT_EQ(finish(guest, 900000), 0);
    EXPECT_EQ(finish(host, kHostAfterGuestMs), 0);
    expectTheSameResults(lines("host", "results"), lines("guest", "results"));
    expectTheCarsMet();
    expectBackInTheRoom();
    expectBothCarsKeptTheirPace();
    expectACleanStart();
}

// Both players finish before AI cars and stay on their win pages for a
// lap's time (their own race time, the race being one lap). The game that
// drives the AI cars then, the last to finish, which keeps them, times each
// one that reaches the line while its race still runs and sends that time:
// every AI car's row has its time on both results pages, the same on both.
// (Before, that game's win page stopped the AI cars, and its player's
// clock, stopped at the finish, would have timed any at that finish: most
// AI rows stayed "--:--.---" on both pages.)
TEST_F(LocalNetworkRace, TheAICarsThatReachTheLineAfterThePlayersHaveTheirTimesOnBothPages)
{
    const std::string stay = std::string(kStayOnTheWinPage) + "=1";
    pid_t host = start("host", {stay});
    pid_t guest = start("guest", {stay});
    EXPECT_EQ(finish(guest, 900000), 0);
    EXPECT_EQ(finish(host, kHostAfterGuestMs), 0);
    const std::vector<std::string> hostRows = lines("host", "results");
    const std::vector<std::string> guestRows = lines("guest", "results");
    expectTheSameResults(hostRows, guestRows);
    int lastPlayer = -1;
    for (const std::string& text : unmarked(hostRows))
        if (const ResultRow row = parsedRow(text); !row.ai)
            lastPlayer = std::max(lastPlayer, timeMs(row.time));
    int afterThePlayers = 0;
    for (const auto& [role, rows] : {std::pair{"host", hostRows}, std::pair{"guest", guestRows}})
        for (const std::string& text : unmarked(rows))
            if (const ResultRow row = parsedRow(text); row.ai)
            {
                EXPECT_TRUE(row.finished()) << role << ": " << text;
                afterThePlayers += std::string(role) == "host" && timeMs(row.time) > lastPlayer;
            }
    // What the test is for: an AI car that reached the line after both
    // players (most do).
    EXPECT_GE(afterThePlayers, 1) << "an AI car reached the line after both players";
}

// The guest's game ends in the middle of the race (killed): the host races
// on to its results page, which shows the guest as gone.
TEST_F(LocalNetworkRace, TheHostFinishesWhenTheGuestsGameEndsInTheRace)
{
    pid_t host = start("host", {std::string(kOtherMayLeave) + "=1"});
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
    // The pause menu says why, in the string packs' words.
    for (const std::string& line : progress)
        if (line.rfind("paused: ", 0) == 0)
            EXPECT_EQ(line, "paused: Connection lost");
    expectTheRaceTimeHeldInThePause("host");
}

// The host's game ends in the middle of the race (killed): the guest's race
// pauses for the lost link and, resumed, races on. The room lives on with
// the guest, which takes it over, and the network game with it: the
// guest's results page shows its own finish and the host as gone, and
// "Back to the room" leads to the room's page with the guest in the first
// place. (A race whose network game ends, its room lost, ends as a single
// race instead: RacePlayer::race.)
TEST_F(LocalNetworkRace, TheGuestKeepsTheRoomWhenTheHostsGameEndsInTheRace)
{
    pid_t host = start("host");
    pid_t guest = start("guest", {std::string(kOtherMayLeave) + "=1"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    const auto driving = [&](const char* role) {
        const std::vector<std::string> progress = lines(role, "progress");
        return std::find(progress.begin(), progress.end(), "driving") != progress.end();
    };
    while (!(driving("host") && driving("guest")) && std::chrono::steady_clock::now() < end &&
           finish(host, 100) == -1 && finish(guest, 100) == -1)
        ;
    ASSERT_TRUE(driving("host") && driving("guest")) << "both races run";
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_GT(host, 0);
    kill(host, SIGKILL);
    EXPECT_EQ(finish(host, 30000), 128 + SIGKILL);
    EXPECT_EQ(finish(guest, 900000), 0);
    const std::vector<std::string> progress = lines("guest", "progress");
    const auto said = [&](const std::string& line) {
        return std::find(progress.begin(), progress.end(), line) != progress.end();
    };
    EXPECT_TRUE(said("paused: Connection lost")) << "the guest's race paused for the lost link";
    const std::vector<std::string> rows = unmarked(lines("guest", "results"));
    ASSERT_EQ(rows.size(), 6u) << "the multiplayer results";
    int left = 0;
    for (const std::string& row : rows)
    {
        left += row.size() >= 4 && row.compare(row.size() - 4, 4, "Left") == 0;
        std::printf("%s\n", row.c_str());
    }
    EXPECT_EQ(left, 1) << "the host shows as gone";
    const int own = markedRow(lines("guest", "results"));
    ASSERT_GE(own, 0);
    EXPECT_EQ(rows[static_cast<std::size_t>(own)].find("--:--"), std::string::npos) << rows[own];
    EXPECT_TRUE(said("back in the room")) << "the room's page after the results";
    expectTheRaceTimeHeldInThePause("guest");
}

} // namespace
