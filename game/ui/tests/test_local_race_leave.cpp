// A player leaves a local-network race by a way the other race tests never
// take. Two or three games, each in a process of its own (this test
// executable again, its player test alone, on loopback), driven by touches
// and keys only: one creates a room, the others find it and join, the
// creator starts, and the AI at every wheel races.
// - In the race, one player pauses (Escape): the pause menu offers no
//   restart of a race that others drive, and its keys' focus passes from
//   "Resume" down to "Main menu", which Enter takes: its game is on the main
//   menu, and the others see it go: their results pages
//   are the same, with the leaver's row "Left", and offer "Back to the
//   room", whose page lists the players left and has "Start" for the one
//   that now hosts the room.
// - On the results page, the room's creator's game ends (killed, as a
//   closed window or a crash ends it): the guest is on the rooms' page,
//   told that the room's creator left.
#include "NetworkRaceSupport.h"

namespace
{

// How many games play (2 or 3), and the role of the one that quits its race
// through the pause menu (none: nobody does).
constexpr const char* kGameCount = "NL_NET_RACE_PLAYERS";
constexpr const char* kPauseMenuQuitter = "NL_NET_RACE_QUITS";
// The guests join in this order.
constexpr const char* kJoiners[] = {"guest", "second_guest"};

class LeavingRacePlayer : public RacePlayer
{
protected:
    LeavingRacePlayer() : RacePlayer("local_leave") {}
    std::uint16_t broadcastPort() const override { return m_port; }

    bool said(const std::string& role, const char* line) const
    {
        std::ifstream in(std::filesystem::path(m_out).parent_path() / role / "progress");
        for (std::string seen; std::getline(in, seen);)
            if (seen == line)
                return true;
        return false;
    }
    // The creator: "Create a room" (470 x 78 at (30, 90)); once every guest
    // shows in its place, "Start" (300 x 70 at (694, 430)).
    void createAndStart(int players)
    {
        touch(m_desk.x(30 + 235), m_desk.y(90 + 39));
        ASSERT_TRUE(waitFor([&] { return shown("menu_lobby"); }, 30000)) << "the room's page";
        report("progress", "room");
        const std::string last = "menu_lobby.slot" + std::to_string(players - 1) + "_txt";
        ASSERT_TRUE(waitFor([&] { return mp(last.c_str()) != ""; }, 240000)) << "the other players join";
        frames(10);
        touch(m_desk.x(694 + 150), m_desk.y(430 + 35));
        frame();
        EXPECT_EQ(clicked(), "btn_readyStart");
    }
    // A guest joins once the guest before it is in the room.
    void joinInTurn()
    {
        if (m_role == kJoiners[1])
            ASSERT_TRUE(waitFor([&] { return said(kJoiners[0], "room"); }, 240000)) << "the first guest joins";
        joinTheListedRoom(m_desk);
    }
    // The player quits a few seconds into the race: Escape pauses it; the
    // pause menu shows "Resume" and "Main menu" (320 x 56 at (352, 210) and
    // (352, 280)) and no "Restart": one player cannot restart a race that
    // others drive. The window's down key walks the keys' focus round the
    // two buttons (the race runs on under the menu, on whatever race page),
    // and Enter on "Main menu" leads to the main menu.
    void quitThroughThePauseMenu()
    {
        m_step = 33;
        m_realTime = true;
        ASSERT_TRUE(waitFor([&] { return menu() == MENU_RACE_NORMAL; }, 240000))
            << "the race starts, not " << menu() << ": " << roomState();
        report("progress", "driving");
        const auto driven = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        waitFor([&] { return std::chrono::steady_clock::now() >= driven; }, 10000);
        int presses = 0;
        ASSERT_TRUE(waitFor(
            [&] {
                if (igmShown())
                    return true;
                if (++presses % 30 == 1)
                    press(kKeyEscape);
                return false;
            },
            30000))
            << "the pause menu, in " << menu();
        frames(5);
        const std::vector<std::uint8_t> paused = picture((m_name + "_paused_" + m_role + ".png").c_str());
        T_SWFManager* movies = T_SWFManager::GetInstance();
        FlashFXHandler* pause = movies->GetFxByByFlashFile(FLASH_FILE_IG_MENU);
        ASSERT_NE(pause, nullptr);
        const flint::character* restart = pause->Find("menu_main.restart_btn");
        EXPECT_TRUE(restart == nullptr || !restart->get_visible()) << "the pause menu offers a restart";
        EXPECT_GT(ink(paused, 352, 210, 320, 56, 200, 64, 32), 320 * 56 / 2) << "\"Resume\"";
        EXPECT_GT(ink(paused, 352, 280, 320, 56, 200, 64, 32), 320 * 56 / 2) << "\"Main menu\"";
        // The focused button wears a ring in the accent colour, 4 pixels
        // inside its edges (2 x 320 x 4 + 2 x 48 x 4 = 2944 pixels): first
        // "Resume", then, one step down past the hidden "Restart", "Main menu".
        const auto ringed = [&](const std::vector<std::uint8_t>& shot, int y) {
            return ink(shot, 352, y, 320, 56, 250, 200, 40) > 2944 * 9 / 10;
        };
        EXPECT_TRUE(ringed(paused, 210) && !ringed(paused, 280)) << "the focus on \"Resume\"";
        press(kKeyDown);
        press(kKeyDown);
        const std::vector<std::uint8_t> round = picture((m_name + "_paused_round_" + m_role + ".png").c_str());
        EXPECT_TRUE(ringed(round, 210) && !ringed(round, 280)) << "the focus round to \"Resume\"";
        press(kKeyDown);
        const std::vector<std::uint8_t> down = picture((m_name + "_paused_down_" + m_role + ".png").c_str());
        EXPECT_TRUE(!ringed(down, 210) && ringed(down, 280)) << "the focus on \"Main menu\"";
        press(kKeyEnter);
        EXPECT_EQ(clicked(), "return_btn");
        ASSERT_TRUE(waitFor([&] { return menu() == MENU_MAIN_RETURN; }, 60000)) << "the main menu, not " << menu();
        picture((m_name + "_main_menu_" + m_role + ".png").c_str());
        EXPECT_FALSE(NetworkManager::GetInstance()->IsMultiplayer()) << "out of the network game";
        report("progress", "quit");
    }
    // The results page's "Back to the room" (440 x 70 at (60, 500)), which
    // shows once every racer's finish is in (a leaver's "Left" too): the
    // room's page, its players and "Start" for its host.
    void backToTheRoom()
    {
        FlashFXHandler* results = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_END_RACE_MULTI);
        flint::character* button = results ? results->Find("btnLobby") : nullptr;
        if (button == nullptr || !button->get_visible())
        {
            report("progress", "no way back to the room");
            return;
        }
        report("progress", "back offered");
        touch(60 + 220, 500 + 35);
        ASSERT_TRUE(waitFor([&] { return menu() == MENU_MULTIPLAYER; }, 30000))
            << "the multiplayer page, not " << menu() << ": " << roomState();
        frames(30);
        deskScreen((m_name + "_back_in_the_room_" + m_role + ".png").c_str());
        EXPECT_TRUE(shown("menu_lobby")) << "the room, not the page without it";
        int players = 0;
        for (int s = 0; s < NetworkManager::LOBBY_SLOTS; ++s)
            players += mp(("menu_lobby.slot" + std::to_string(s) + "_txt").c_str()) != "";
        report("progress", "room of " + std::to_string(players));
        report("progress", shown("menu_lobby.btn_readyStart") ? "start" : "no start");
    }
    // On the results page until the race test has ended the creator's
    // game; then, touching nothing, the page the player is shown, and
    // where its "Back to the room" or "Multiplayer" leads.
    void seeTheCreatorGo()
    {
        report("progress", "on the results");
        ASSERT_TRUE(waitFor([&] { return said("host", "killed"); }, 600000));
        // The link's own time-out (15 s), and some.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        waitFor([&] { return std::chrono::steady_clock::now() >= end; }, 60000);
        report("trace", "after the creator's end: menu " + std::to_string(menu()) + " " + roomState());
        if (menu() == MENU_MP_RESULT)
        {
            FlashFXHandler* results = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_END_RACE_MULTI);
            flint::character* lobby = results ? results->Find("btnLobby") : nullptr;
            const bool back = lobby != nullptr && lobby->get_visible();
            report("trace", back ? "touch \"Back to the room\"" : "touch \"Multiplayer\"");
            // "Back to the room" (60, 500) or "Multiplayer" (524, 500), 440 x 70.
            touch(back ? 60 + 220 : 524 + 220, 500 + 35);
            waitFor([&] { return menu() == MENU_MULTIPLAYER; }, 30000);
            frames(30);
        }
        picture((m_name + "_creator_gone_" + m_role + ".png").c_str());
        report("progress", "menu " + std::to_string(menu()));
        report("progress", std::string("page ") +
                               (shown("menu_lobby")  ? "room"
                                : shown("menu_2")    ? "rooms"
                                : shown("menu_10")   ? "sign-in"
                                                     : "other"));
        report("progress", "error " + mp("menu_2.error_txt") + "|" + mp("menu_10.error_txt"));
    }

    ScreenBox m_desk;
};

TEST_F(LeavingRacePlayer, PlaysItsPart)
{
    openLocalRooms(m_desk);
    ASSERT_FALSE(HasFatalFailure());
    const int players = std::atoi(env(kGameCount).c_str());
    if (m_role == "host")
        createAndStart(players);
    else
        joinInTurn();
    ASSERT_FALSE(HasFatalFailure());
    if (m_role == env(kPauseMenuQuitter))
        quitThroughThePauseMenu();
    else
    {
        race();
        ASSERT_FALSE(HasFatalFailure());
        reportResults();
        if (env(kPauseMenuQuitter).empty() && m_role != "host")
            seeTheCreatorGo();
        else if (env(kPauseMenuQuitter).empty())
            report("progress", "on the results");
        else
            backToTheRoom();
    }
    ASSERT_FALSE(HasFatalFailure());
    stayUntilBothAreDone();
}

class LocalRaceLeave : public RaceProcesses
{
protected:
    bool said(const std::string& role, const char* line) const
    {
        const std::vector<std::string> progress = lines(role, "progress");
        return std::find(progress.begin(), progress.end(), line) != progress.end();
    }
    std::vector<pid_t> startAll(int players, const std::string& quitter)
    {
        const int port = 20000 + getpid() % 20000;
        const std::vector<std::string> vars = {std::string(kGameCount) + "=" + std::to_string(players),
                                               std::string(kPauseMenuQuitter) + "=" + quitter};
        std::vector<pid_t> games;
        games.push_back(start("LeavingRacePlayer.PlaysItsPart", "host", port, vars));
        for (int g = 0; g + 1 < players; ++g)
            games.push_back(start("LeavingRacePlayer.PlaysItsPart", kJoiners[g], port, vars));
        return games;
    }
    // Ends the games of a race and clears what their players reported, for
    // the next race; what each showed and how its game ended are printed
    // first, for a reader.
    void raceAgain(std::vector<pid_t>& games)
    {
        for (const Player& player : m_players)
            if (!player.ended)
                for (const std::string& line : lines(player.role, "progress"))
                    std::printf("%s: %s\n", player.role.c_str(), line.c_str());
        for (pid_t& game : games)
            if (game > 0)
            {
                const int early = finish(game, 0);
                if (early != -1)
                {
                    std::printf("a game ended by itself, status %d\n", early);
                    continue;
                }
                kill(game, SIGKILL);
                finish(game, 30000);
            }
        std::error_code ignored;
        for (const Player& player : m_players)
            std::filesystem::remove_all(m_dir / player.role, ignored);
        m_toldToEnd = false;
    }
};

// The room's creator quits the race of three through the pause menu: the
// first guest takes the room over, the race goes on, both guests' results
// pages show the same rows with the creator "Left", and back in the room
// the first guest has "Start".
TEST_F(LocalRaceLeave, TheCreatorQuitsThroughThePauseMenuAndTheGuestsRaceOn)
{
    std::vector<pid_t> games = startAll(3, "host");
    EXPECT_EQ(finish(games[1], 900000), 0);
    for (pid_t& game : games)
        if (game > 0)
            EXPECT_EQ(finish(game, 300000), 0);
    EXPECT_TRUE(said("host", "quit"));
    const std::vector<std::string> first = unmarked(lines(kJoiners[0], "results"));
    const std::vector<std::string> second = unmarked(lines(kJoiners[1], "results"));
    for (const std::string& row : first)
        std::printf("guest:        %s\n", row.c_str());
    for (const std::string& row : second)
        std::printf("second guest: %s\n", row.c_str());
    ASSERT_EQ(first.size(), 6u);
    ASSERT_EQ(second.size(), 6u);
    // The two guests' rows, finished and the same on both pages; the
    // creator's "Left" on both.
    for (const std::vector<std::string>* page : {&first, &second})
    {
        int left = 0;
        int guests = 0;
        for (const std::string& text : *page)
        {
            const ResultRow row = parsedRow(text);
            left += row.time == "Left";
            guests += !row.ai && row.finished() && row.time != "Left";
        }
        EXPECT_EQ(left, 1) << "the creator shows as gone";
        EXPECT_EQ(guests, 2) << "both guests' finishes";
    }
    std::vector<std::string> humans[2];
    for (int p = 0; p < 2; ++p)
        for (const std::string& text : p == 0 ? first : second)
            if (!parsedRow(text).ai)
                humans[p].push_back(text);
    EXPECT_EQ(humans[0], humans[1]) << "the players' order and times";
    for (const char* guest : kJoiners)
    {
        EXPECT_TRUE(said(guest, "back offered")) << guest << "'s results offer \"Back to the room\"";
        EXPECT_TRUE(said(guest, "room of 2")) << guest << "'s room lists the two guests";
    }
    EXPECT_TRUE(said(kJoiners[0], "start")) << "the first guest hosts the room now";
    EXPECT_TRUE(said(kJoiners[1], "no start"));
    // Each guest's win page gave the place the results listed as it opened:
    // one guest raced while the other drove the AI cars, and the first
    // guest's finish could come in the frame of an AI car's, on one time.
    for (const char* guest : kJoiners)
    {
        int places = 0;
        for (const std::string& line : lines(guest, "progress"))
        {
            int place = 0;
            int ahead = -1;
            if (std::sscanf(line.c_str(), "win page: Place %d, %d listed ahead", &place, &ahead) != 2)
                continue;
            ++places;
            std::printf("%s: %s\n", guest, line.c_str());
            EXPECT_EQ(place, ahead + 1) << guest << "'s win page";
        }
        EXPECT_EQ(places, 1) << guest << "'s win page";
    }
}

// The creator's game ends while the guest is on its results page: the
// guest is told on the rooms' page that the room's creator left.
TEST_F(LocalRaceLeave, TheGuestOnItsResultsIsToldWhenTheCreatorsGameEnds)
{
    // A link lost in the race (a machine so busy that a game stalled past
    // the link's time-out) leaves no link for the results to lose: the
    // player whose race paused for it is told so ("Connection lost" in its
    // pause menu), and the two games race again, three races at most.
    constexpr int kRaces = 3;
    const auto linkLost = [&] {
        for (const char* role : {"host", "guest"})
            for (const std::string& line : lines(role, "progress"))
                if (line.rfind("paused: ", 0) == 0)
                    return true;
        return false;
    };
    std::vector<pid_t> games;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(15);
    for (int race = 1;; ++race)
    {
        games = startAll(2, "");
        while (!(said("host", "on the results") && said("guest", "on the results")) && !linkLost() &&
               std::chrono::steady_clock::now() < end && finish(games[0], 100) == -1 && finish(games[1], 1) == -1)
            ;
        if (!linkLost())
            break;
        for (const char* role : {"host", "guest"})
            for (const std::string& line : lines(role, "progress"))
                if (line.rfind("paused: ", 0) == 0)
                {
                    std::printf("race %d, %s: %s\n", race, role, line.c_str());
                    EXPECT_EQ(line, "paused: Connection lost") << role << "'s pause menu says why";
                }
        ASSERT_LT(race, kRaces) << "the link was lost in the race, before the results, in each of " << kRaces
                                << " races";
        raceAgain(games);
    }
    ASSERT_TRUE(said("host", "on the results") && said("guest", "on the results"));
    ASSERT_GT(games[0], 0);
    kill(games[0], SIGKILL);
    EXPECT_EQ(finish(games[0], 30000), 128 + SIGKILL);
    std::ofstream(m_dir / "host" / "progress", std::ios::app) << "killed\n";
    EXPECT_EQ(finish(games[1], 300000), 0);
    for (const std::string& line : lines("guest", "progress"))
        std::printf("guest: %s\n", line.c_str());
    EXPECT_TRUE(said("guest", "page rooms"));
    EXPECT_TRUE(said("guest", "error The room's creator left|"));
}

} // namespace
