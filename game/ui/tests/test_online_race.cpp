// Two games race each other online, each in a process of its own (this test
// executable again, its player test alone), against the reference service
// (web functions, lobby and the game server it starts for a launched room)
// on loopback. The test makes both accounts over the service's web
// interface; each player signs in on its multiplayer page, the first
// ("Remember me" ticked) creates an online room, the second finds and joins
// it, the creator starts, both race the sample track with the AI at every
// wheel and AI opponents from the creator, each game losing one datagram in
// twenty of what it sends. Both results pages show the same racers, times
// and order; the winner's time is on the track's online board, and a
// player who did not win has none there; the results'
// "Multiplayer" leads to the sign-in, where the second player signs in again;
// both go back to the main menu (the first from the sign-in, the second
// from the signed-in page), and "Multiplayer", "Online" asks each for the
// sign-in again; signed in, they meet in a new room (its page lists its
// creator) and race a second time to the same results. From those results
// the first player goes back to the main menu, whose "Multiplayer" shows
// the local network again, and after a restart signs in again with what
// "profile.sav" kept, which is never the password.
#include "NetworkRaceSupport.h"

#include "engine/testing/ReferenceService.h"
#include "game/ui/MenuSignIn.h"

#include <sys/stat.h>

namespace
{

constexpr const char* kUser = "NL_NET_RACE_USER";
constexpr const char* kPassword = "NL_NET_RACE_PASSWORD";

// One player's game; the service's web port is the race test's.
class OnlineRacePlayer : public RacePlayer
{
protected:
    OnlineRacePlayer() : RacePlayer("online_race") {}
    void SetUp() override
    {
        RacePlayer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        travik::test::ReferenceService::WriteGameFolder(m_gAppPath, m_port);
        MenuSignIn::Reset();
        std::filesystem::remove(profile());
    }
    std::filesystem::path profile() const { return std::filesystem::path(m_gSavPath) / "profile.sav"; }
    std::string profileBytes() const
    {
        std::ifstream in(profile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The results page's "Multiplayer" (300 x 70 at (664, 500)) ends the
    // online game: back on the multiplayer page.
    void backFromTheResults()
    {
        ASSERT_TRUE(waitFor(
            [&] {
                if (++m_backFrames % 60 == 1)
                    touch(664 + 150, 500 + 35);
                return menu() == MENU_MULTIPLAYER;
            },
            60000))
            << "the multiplayer page, not " << menu();
        report("progress", "back");
    }
    // Back on the multiplayer page the online game starts over at its
    // sign-in, the player's name in it and "Sign in" (300 x 70 at (694,
    // 430), in the button colour) on the screen; the player who did not
    // ask to be remembered signs in again with what was typed.
    void signInAfterTheRace(const ScreenBox& desk)
    {
        ASSERT_TRUE(waitFor([&] { return shown("menu_10"); }, 10000)) << "the sign-in, not an empty page";
        frames(30);
        const std::vector<std::uint8_t> page = picture((m_name + "_after_the_race_" + m_role + ".png").c_str());
        const int w = desk.x(260) - desk.x(0);
        const int h = desk.y(50) - desk.y(0);
        EXPECT_GT(ink(page, desk.x(694 + 20), desk.y(430 + 10), w, h, 200, 64, 32), w * h * 3 / 4)
            << "\"Sign in\" shows";
        EXPECT_EQ(mp("menu_10.Username_txt"), env(kUser));
        report("progress", "sign-in page");
        if (m_role == "host")
            return;
        touch(desk.x(694 + 150), desk.y(430 + 35));
        ASSERT_TRUE(waitFor([&] { return shown("menu_online"); }, 30000)) << mp("menu_10.error_txt");
        EXPECT_EQ(mp("menu_online.user_txt"), env(kUser));
        report("progress", "signed in after the race");
    }
    // Back to the main menu after the race's sign-in: the sign-in's "Back"
    // (240 x 70 at (30, 430)), or, signed in, the signed-in page's "Back"
    // and the multiplayer page's. There "Multiplayer", then "Online" (470 x
    // 78 at (524, 200)): the online connection ended on the way, so the
    // page asks for the sign-in again, the name filled in, and never shows
    // a signed-in page over a connection that signed nobody in; "Sign in".
    void onlineAgainAfterBack(ScreenBox& desk)
    {
        if (shown("menu_10"))
            touch(desk.x(30 + 120), desk.y(430 + 35));
        else
        {
            touch(desk.x(150), desk.y(465));
            frames(3);
            touch(desk.x(150), desk.y(465));
        }
        ASSERT_TRUE(waitFor([&] { return menu() == MENU_MAIN_RETURN; }, 10000)) << "the main menu, not " << menu();
        frames(40);
        mainMenuButton(3, "btnMultiplayer");
        frames(60);
        ASSERT_EQ(menu(), MENU_MULTIPLAYER);
        desk = deskScreen((m_name + "_online_again_" + m_role + ".png").c_str());
        ASSERT_FALSE(HasFatalFailure());
        touch(desk.x(524 + 235), desk.y(200 + 39));
        frames(3);
        EXPECT_FALSE(shown("menu_online")) << "signed in as \"" << mp("menu_online.user_txt")
                                           << "\" over a connection that signed nobody in";
        ASSERT_TRUE(shown("menu_10")) << "the sign-in asked again: " << shows();
        EXPECT_EQ(mp("menu_10.Username_txt"), env(kUser));
        touch(desk.x(694 + 150), desk.y(430 + 35));
        ASSERT_TRUE(waitFor([&] { return shown("menu_online"); }, 30000)) << mp("menu_10.error_txt");
        EXPECT_EQ(mp("menu_online.user_txt"), env(kUser));
        report("progress", "signed in after back");
    }
    // The sign-in's "Back" (240 x 70 at (30, 430)) leads to the main menu;
    // its "Multiplayer" shows the two ways to play again, not the sign-in,
    // and "Local network" (470 x 78 at (30, 200)) its rooms.
    void reachTheLocalNetwork(ScreenBox& desk)
    {
        touch(desk.x(30 + 120), desk.y(430 + 35));
        ASSERT_TRUE(waitFor([&] { return menu() == MENU_MAIN_RETURN; }, 10000)) << "the main menu, not " << menu();
        frames(40);
        for (int time = 1; time <= 2; ++time)
        {
            SCOPED_TRACE(time);
            mainMenuButton(3, "btnMultiplayer");
            frames(60);
            ASSERT_EQ(menu(), MENU_MULTIPLAYER);
            desk = deskScreen((m_name + "_multiplayer_again.png").c_str());
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_FALSE(shown("menu_10")) << "the sign-in again";
            EXPECT_TRUE(shown("btn_option_local"));
            EXPECT_TRUE(shown("btn_option_online"));
            if (time == 1)
            {
                // Its "Back" (where the sign-in has its own).
                touch(desk.x(30 + 120), desk.y(430 + 35));
                ASSERT_TRUE(waitFor([&] { return menu() == MENU_MAIN_RETURN; }, 10000)) << menu();
                frames(40);
            }
        }
        touch(desk.x(30 + 235), desk.y(200 + 39));
        frames(3);
        EXPECT_TRUE(shown("menu_2")) << "the local network's rooms";
        EXPECT_FALSE(shown("menu_10"));
        report("progress", "local network");
    }
    // After a restart, the sign-in page shows the remembered name and key
    // (masked) and signs in with them.
    void signInAgainAfterARestart()
    {
        const std::string kept = profileBytes();
        ASSERT_EQ(kept.size(), 64u);
        EXPECT_EQ(kept[31], '\1') << "remembered";
        EXPECT_EQ(kept.find(env(kPassword)), std::string::npos) << "the password never reaches the disk";
        struct stat info{};
        ASSERT_EQ(::stat(profile().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        restartGame();
        ASSERT_FALSE(HasFatalFailure());
        ScreenBox desk{};
        openOnline("online_race_remembered.png", desk);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(shown("menu_10")) << "nobody is signed in after the restart";
        EXPECT_EQ(mp("menu_10.Username_txt"), env(kUser));
        EXPECT_NE(mp("menu_10.Password_txt"), "");
        touch(desk.x(694 + 150), desk.y(430 + 35));
        ASSERT_TRUE(waitFor([&] { return shown("menu_online"); }, 30000)) << mp("menu_10.error_txt");
        EXPECT_EQ(mp("menu_online.user_txt"), env(kUser));
        report("progress", "signed in again");
    }

    // "Rooms" (470 x 78 at (30, 300)): the first player creates a room and
    // starts it once the other is in; the second finds it and joins it.
    void meetInARoom(const ScreenBox& desk)
    {
        touch(desk.x(30 + 235), desk.y(300 + 39));
        frames(3);
        ASSERT_TRUE(shown("menu_2"));
        if (m_role == "host")
            createTheRoomAndStart(desk);
        else
            joinTheListedRoom(desk);
    }

    int m_backFrames = 0;
};

TEST_F(OnlineRacePlayer, PlaysItsPart)
{
    const bool host = m_role == "host";
    ScreenBox desk{};
    openOnline("online_race_page.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shown("menu_10"));
    // The first player: "Remember me" (440 x 64 at (440, 350)).
    if (host)
    {
        touch(desk.x(440 + 220), desk.y(350 + 32));
        frames(2);
        EXPECT_TRUE(shown("menu_10.remember_mark"));
    }
    signIn(desk, env(kUser), env(kPassword));
    ASSERT_FALSE(HasFatalFailure());
    report("progress", "signed in");
    // One datagram in twenty of what this game sends is lost.
    poorNetwork(5, 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    meetInARoom(desk);
    ASSERT_FALSE(HasFatalFailure());
    race();
    ASSERT_FALSE(HasFatalFailure());
    reportResults();
    backFromTheResults();
    ASSERT_FALSE(HasFatalFailure());
    signInAfterTheRace(desk);
    ASSERT_FALSE(HasFatalFailure());
    // "Back", "Multiplayer", "Online": signed in again, a second room and
    // its race.
    onlineAgainAfterBack(desk);
    ASSERT_FALSE(HasFatalFailure());
    meetInARoom(desk);
    ASSERT_FALSE(HasFatalFailure());
    race();
    ASSERT_FALSE(HasFatalFailure());
    reportResults("second results");
    backFromTheResults();
    ASSERT_FALSE(HasFatalFailure());
    signInAfterTheRace(desk);
    ASSERT_FALSE(HasFatalFailure());
    if (host)
    {
        reachTheLocalNetwork(desk);
        ASSERT_FALSE(HasFatalFailure());
        signInAgainAfterARestart();
    }
}

// One player's game in a room whose every launch fails: the service's game
// server (a stand-in) prints its ports and ends at once. The creator starts
// the room from its page; both players read on the room's page that the
// race could not start, stay in the room, and the creator's second "Start"
// reaches the lobby again and is told the same way. The players then stay a
// while on the room's page (past the link's time-out to a game server that
// is gone) and the room is still theirs.
class LaunchDiesPlayer : public OnlineRacePlayer
{
protected:
    // How many times the room's page was given a notice.
    int notices() const
    {
        FlashFXHandler* movie = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_MENU_MULTIPLAYER);
        flint::as_value value;
        if (!movie || !movie->GetFlashRoot() || !movie->GetFlashRoot()->get_member(flint::rt_stringi("log"), &value))
            return 0;
        flint::rt_string buffer;
        const std::string log = value.to_string(buffer).c_str();
        int count = 0;
        for (std::size_t at = 0; (at = log.find("lobby_notice ", at)) != std::string::npos; at += 13)
            ++count;
        return count;
    }
    // How many times the creator's "Start" was taken, by the manager's
    // trace.
    int startsTaken() const
    {
        std::ifstream in(std::filesystem::path(m_out) / "trace");
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line == "NetworkManager::AskStartGame 1" ? 1 : 0;
        return count;
    }
    // The other player's progress has the line.
    bool otherSaid(const std::string& line) const
    {
        const std::filesystem::path other =
            std::filesystem::path(m_out).parent_path() / (m_role == "host" ? "guest" : "host") / "progress";
        std::ifstream in(other);
        for (std::string seen; std::getline(in, seen);)
            if (seen == line)
                return true;
        return false;
    }
    // The room's page as this player should see it: the notice, both
    // players in their places, and "Start" for the creator only.
    void expectTheRoomWithTheNotice(const char* when)
    {
        EXPECT_TRUE(shown("menu_lobby")) << when << ": the room's page, not menu " << menu();
        // Its game server started and stopped: not the words of a service
        // that has none.
        EXPECT_EQ(mp("menu_lobby.notice_txt"), "The race could not start: its game server stopped") << when;
        EXPECT_EQ(mp("menu_lobby.slot0_txt"), "anna") << when;
        EXPECT_EQ(mp("menu_lobby.slot1_txt"), "bob") << when;
        EXPECT_EQ(shown("menu_lobby.btn_readyStart"), m_role == "host") << when;
    }
};

TEST_F(LaunchDiesPlayer, PlaysItsPart)
{
    const bool host = m_role == "host";
    ScreenBox desk{};
    openOnline("launch_dies_page.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    signIn(desk, env(kUser), env(kPassword));
    ASSERT_FALSE(HasFatalFailure());
    meetInARoom(desk);
    ASSERT_FALSE(HasFatalFailure());
    m_step = 33;
    m_realTime = true;
    ASSERT_TRUE(waitFor([&] { return notices() == 1; }, 60000)) << "no word of the failed start: " << roomState();
    frames(10);
    picture(("launch_dies_notice_" + m_role + ".png").c_str());
    expectTheRoomWithTheNotice("after the first start");
    report("progress", "first notice");
    // "Start" again, once the other player heard of the first: the lobby
    // launches the room again, and its game server ends again.
    ASSERT_TRUE(waitFor([&] { return otherSaid("first notice"); }, 60000));
    if (host)
    {
        // "Start" again until the page takes it (the manager's trace shows
        // the creator's start a second time).
        int waited = 0;
        EXPECT_TRUE(waitFor(
            [&] {
                if (startsTaken() < 2 && waited++ % 60 == 0)
                    touch(desk.x(694 + 150), desk.y(430 + 35));
                return startsTaken() == 2;
            },
            30000));
    }
    ASSERT_TRUE(waitFor([&] { return notices() == 2; }, 60000)) << "the second start was not told: " << roomState();
    expectTheRoomWithTheNotice("after the second start");
    report("progress", "second notice");
    // Longer than the link's time-out (15 s) to a game server that is gone:
    // nothing takes the player off the room's page.
    waitFor([&] { return !shown("menu_lobby"); }, 20000);
    picture(("launch_dies_after_" + m_role + ".png").c_str());
    expectTheRoomWithTheNotice("20 s later");
    EXPECT_EQ(notices(), 2);
    stayUntilBothAreDone();
}

// The race test's side: the service, the two accounts, the two players'
// processes.
class OnlineRace : public RaceProcesses
{
protected:
    void SetUp() override
    {
        RaceProcesses::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_service = m_dir / "service";
        std::filesystem::create_directories(m_service);
        m_reference = std::make_unique<travik::test::ReferenceService>(m_service, -1, gameServerProgram());
        ASSERT_GT(m_reference->Http(), 0) << "the service started";
    }
    // What the lobby runs for a launched room: this build's game server.
    virtual std::string gameServerProgram() { return travik::test::ReferenceService::GameServerProgram(); }
    void TearDown() override
    {
        RaceProcesses::TearDown();
        m_reference.reset();
    }
    std::string python(const std::string& code) const { return pythonOutput(m_dir / "script.py", code); }
    // A new account through the service's web interface (function 11, game
    // 7), as a web page of the service would make it: the request text
    // packed six bits a character, least significant first, and posted.
    std::string createAccount(const std::string& user, const std::string& password) const
    {
        return python("import urllib.request\n"
                      "A = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'\n"
                      "def pack(data):\n"
                      "    out, value, bits = '', 0, 0\n"
                      "    for b in data:\n"
                      "        value |= b << bits\n"
                      "        bits += 8\n"
                      "        while bits >= 6:\n"
                      "            out += A[value & 63]\n"
                      "            value >>= 6\n"
                      "            bits -= 6\n"
                      "    return out + (A[value] if bits else '')\n"
                      "text = 'f|11|i|7|u|" +
                      user + "|p|" + password + "|e|" + user + "@example.test|c|uk|'\n" +
                      "body = ('b=' + pack(text.encode())).encode()\n"
                      "print(urllib.request.urlopen('http://127.0.0.1:" +
                      std::to_string(m_reference->Http()) + "/ope/Kavrin.php', body).read().decode())\n");
    }
    // A player's race time on a track's board (race times, type 2) as the
    // service keeps it; -1 without one.
    int boardTime(const std::string& user, int board) const
    {
        return std::atoi(python("import sqlite3\n"
                                "db = sqlite3.connect('" +
                                (m_service / "service.sqlite3").string() +
                                "')\n"
                                "r = db.execute('SELECT score FROM scores JOIN accounts USING (uid) WHERE name = ? "
                                "AND board = ? AND type = 2 AND slot = 0', ('" +
                                user + "', " + std::to_string(board) +
                                ")).fetchall()\n"
                                "print(r[0][0] if r else -1)\n")
                             .c_str());
    }

    std::filesystem::path m_service;
    std::unique_ptr<travik::test::ReferenceService> m_reference;
};

// A row's time ("place. name   mm:ss.mmm") in ms; -1 for anything else.
int rowTime(const std::string& row)
{
    const std::size_t at = row.rfind(' ');
    return at == std::string::npos ? -1 : timeMs(row.substr(at + 1));
}

TEST_F(OnlineRace, TwoGamesRaceOnlineShowTheSameResultsAndTheWinnersTimeIsOnTheBoard)
{
    EXPECT_EQ(createAccount("anna", "racer").rfind("f|11|r|s|u|", 0), 0u);
    EXPECT_EQ(createAccount("bob", "rider").rfind("f|11|r|s|u|", 0), 0u);
    const std::string poor = std::string(kPoorNetwork) + "=1";
    pid_t host = start("OnlineRacePlayer.PlaysItsPart", "host", m_reference->Http(),
                       {std::string(kUser) + "=anna", std::string(kPassword) + "=racer", poor});
    pid_t guest = start("OnlineRacePlayer.PlaysItsPart", "guest", m_reference->Http(),
                        {std::string(kUser) + "=bob", std::string(kPassword) + "=rider", poor});
    EXPECT_EQ(finish(guest, 900000), 0);
    EXPECT_EQ(finish(host, 300000), 0);
    const std::vector<std::string> rows = unmarked(lines("host", "results"));
    expectTheSameResults(lines("host", "results"), lines("guest", "results"));
    expectTheCarsMet();
    expectBothCarsKeptTheirPace();
    expectTheGoAlone();
    expectThePlacesOfTheGrid();
    ASSERT_FALSE(rows.empty());
    // The second race, in the room made after "Back" and a new sign-in:
    // both results pages list it alike, and the room's page listed its
    // creator both times.
    expectTheSameResults(lines("host", "second results"), lines("guest", "second results"));
    const std::vector<std::string> second = unmarked(lines("host", "second results"));
    ASSERT_FALSE(second.empty());
    // Each race's winner's row: "1. <name>   mm:ss.mmm"; a player who won
    // has the better of its winning times on the sample track's board
    // (track 0: board 1), and a player the results list behind a rival or
    // an AI car both times has none, however late the finishes ahead of it
    // reached its game over this poor network.
    for (const char* user : {"anna", "bob"})
    {
        int best = -1;
        for (const std::string& first : {rows[0], second[0]})
            if (first.rfind(std::string("1. ") + user + " ", 0) == 0 && (best < 0 || rowTime(first) < best))
                best = rowTime(first);
        EXPECT_EQ(boardTime(user, 1), best) << user << ": " << rows[0] << ", then " << second[0];
    }
    EXPECT_EQ(lines("host", "room creator"), (std::vector<std::string>{"anna", "anna"}));
    const std::vector<std::string> progress = lines("host", "progress");
    EXPECT_NE(std::find(progress.begin(), progress.end(), "signed in again"), progress.end());
    EXPECT_NE(std::find(progress.begin(), progress.end(), "local network"), progress.end());
    EXPECT_NE(std::find(progress.begin(), progress.end(), "sign-in page"), progress.end());
    const std::vector<std::string> guestProgress = lines("guest", "progress");
    EXPECT_NE(std::find(guestProgress.begin(), guestProgress.end(), "signed in after the race"), guestProgress.end());
    for (const std::vector<std::string>& walk : {progress, guestProgress})
        EXPECT_NE(std::find(walk.begin(), walk.end(), "signed in after back"), walk.end());
}


// A game server that ends right after it printed its ports, as the real
// one does before it serves (the line of service/gameserver/main.cpp): the
// lobby tells every member that the race could not start.
class OnlineLaunchDies : public OnlineRace
{
protected:
    std::string gameServerProgram() override
    {
        const std::filesystem::path program = m_dir / "dying_game_server.sh";
        std::ofstream(program) << "#!/bin/sh\ncat > /dev/null\necho 'gameserver tcp=9 udp=9'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program.string();
    }
};

TEST_F(OnlineLaunchDies, BothPlayersAreToldOnTheRoomsPageAndTheRoomStartsAgain)
{
    EXPECT_EQ(createAccount("anna", "racer").rfind("f|11|r|s|u|", 0), 0u);
    EXPECT_EQ(createAccount("bob", "rider").rfind("f|11|r|s|u|", 0), 0u);
    pid_t host = start("LaunchDiesPlayer.PlaysItsPart", "host", m_reference->Http(),
                       {std::string(kUser) + "=anna", std::string(kPassword) + "=racer"});
    pid_t guest = start("LaunchDiesPlayer.PlaysItsPart", "guest", m_reference->Http(),
                        {std::string(kUser) + "=bob", std::string(kPassword) + "=rider"});
    EXPECT_EQ(finish(guest, 300000), 0);
    EXPECT_EQ(finish(host, 60000), 0);
    for (const char* role : {"host", "guest"})
    {
        const std::vector<std::string> progress = lines(role, "progress");
        EXPECT_NE(std::find(progress.begin(), progress.end(), "second notice"), progress.end()) << role;
    }
}

} // namespace
