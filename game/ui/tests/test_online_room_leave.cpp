// An online room's creator leaves it before the race, and the member the
// lobby names master takes it over. Three games, each in a process of its
// own (this test executable again, its player test alone), against the
// reference service (web functions, lobby and the game server it starts for
// a launched room) on loopback, driven by touches on their pages only. Anna
// creates a room; Bob (his game in German) finds and joins it; Anna touches
// "Leave", and her "Find rooms" lists the room under Bob's name. Bob's room's
// page shows him alone in it, now with "Start"; Anna makes a room of her own
// again, of the first one's name; Carl finds Bob's room and hers beside it,
// and joins Bob's (no "Start" on his page); Bob's "Start" races the
// two of them (the AI at every wheel, AI cars from Bob's game in the free
// places) and both results pages list the same racers, times and order,
// every AI car with its time. The same once more with Carl in Anna's room
// before she leaves it.
#include "NetworkRaceSupport.h"

#include "engine/testing/ReferenceService.h"
#include "engine/testing/TestPaths.h"
#include "game/ui/MenuSignIn.h"

namespace
{

constexpr const char* kAccountUser = "NL_NET_RACE_USER";
constexpr const char* kAccountPassword = "NL_NET_RACE_PASSWORD";
// The players by their role: the room's creator, who leaves; the member
// who takes it over (in German); the player who joins it then.
constexpr const char* kLeaver = "creator";
constexpr const char* kNewMaster = "host";
constexpr const char* kJoiner = "guest";
// Set: Carl joins Anna's room, after Bob, before she leaves it.
constexpr const char* kJoinerFirst = "NL_ONLINE_LEAVE_JOINER_FIRST";

class OnlineRoomLeavePlayer : public RacePlayer
{
protected:
    OnlineRoomLeavePlayer() : RacePlayer("online_leave") {}
    void SetUp() override
    {
        RacePlayer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        travik::test::ReferenceService::WriteGameFolder(m_gAppPath, m_port);
        MenuSignIn::Reset();
        std::filesystem::remove(std::filesystem::path(m_gSavPath) / "profile.sav");
    }
    // Whether the player of the role has said the line (in its progress).
    bool said(const std::string& role, const char* line) const
    {
        std::ifstream in(std::filesystem::path(m_out).parent_path() / role / "progress");
        for (std::string seen; std::getline(in, seen);)
            if (seen == line)
                return true;
        return false;
    }
    // The frames go on until the player of the role has said the line, or
    // has given its part up (a failure) or ended.
    bool waitForWord(const std::string& role, const char* line, int limitMs = 240000)
    {
        return waitFor([&] { return said(role, line); }, limitMs, [&]() -> std::string {
            if (said(role, "gave up"))
                return role + " gave its part up: " + shows();
            return toldToEnd() ? "another player's game has ended: " + shows() : "";
        });
    }
    // Signed in from the main menu: "Multiplayer", "Online", the name and
    // the password typed, "Sign in"; the host first chooses German on the
    // options page. Then "Rooms" (470 x 78 at (30, 300)).
    void signInAndOpenTheRooms()
    {
        toMainMenu();
        ASSERT_FALSE(HasFatalFailure());
        if (m_role == kNewMaster)
        {
            chooseGerman("online_leave_options_host.png");
            ASSERT_FALSE(HasFatalFailure());
        }
        openMultiplayer();
        ASSERT_FALSE(HasFatalFailure());
        m_desk = deskScreen(("online_leave_page_" + m_role + ".png").c_str());
        ASSERT_FALSE(HasFatalFailure());
        touch(m_desk.x(524 + 235), m_desk.y(200 + 39));
        frames(3);
        signIn(m_desk, env(kAccountUser), env(kAccountPassword));
        ASSERT_FALSE(HasFatalFailure());
        report("progress", "signed in");
        // From here on the frames keep to a player's pace: three games
        // share the machine with the service and the game server.
        m_step = 33;
        m_realTime = true;
        touch(m_desk.x(30 + 235), m_desk.y(300 + 39));
        frames(3);
        ASSERT_TRUE(shown("menu_2"));
    }
    // "Find rooms" (470 x 78 at (524, 90)), again every five seconds of wall
    // time, until the list's first row is the room of that host with that
    // many players ("bob   (1/6)"), and no other room is listed.
    bool findTheRoom(const std::string& host, int players)
    {
        return findTheRooms({host + "   (" + std::to_string(players) + "/6)"});
    }
    // The same until the list's rows are these, in this order, and no other.
    bool findTheRooms(const std::vector<std::string>& rows)
    {
        const auto listed = [&] {
            for (std::size_t i = 0; i < rows.size(); ++i)
            {
                const std::string room = "menu_2.room" + std::to_string(i);
                if (!shown(room.c_str()) || mp((room + ".label").c_str()) != rows[i])
                    return false;
            }
            return !shown(("menu_2.room" + std::to_string(rows.size())).c_str());
        };
        auto search = std::chrono::steady_clock::now();
        touch(m_desk.x(524 + 235), m_desk.y(90 + 39));
        const bool found = waitFor(
            [&] {
                if (std::chrono::steady_clock::now() - search > std::chrono::seconds(5))
                {
                    search = std::chrono::steady_clock::now();
                    touch(m_desk.x(524 + 235), m_desk.y(90 + 39));
                }
                return listed();
            },
            120000, [&]() -> std::string {
                if (toldToEnd())
                    return "another player's game has ended: " + shows();
                return menu() != MENU_MULTIPLAYER ? "not the multiplayer page: " + shows() : "";
            });
        picture(("online_leave_rooms_" + m_role + ".png").c_str());
        std::string seen;
        for (int i = 0; i < 6 && shown(("menu_2.room" + std::to_string(i)).c_str()); ++i)
            seen += " \"" + mp(("menu_2.room" + std::to_string(i) + ".label").c_str()) + "\"";
        EXPECT_TRUE(found) << "the rooms \"" << rows.front() << "\"" << (rows.size() > 1 ? " ..." : "")
                           << ", not" << seen << ": " << (m_shows.empty() ? shows() : m_shows);
        return found;
    }
    // The listed room's row (960 x 56 at (30, 230)): its page, with these
    // players in their places.
    void joinTheRoom(const std::vector<std::string>& players)
    {
        touch(m_desk.x(30 + 480), m_desk.y(230 + 28));
        ASSERT_TRUE(waitFor([&] { return shown("menu_lobby"); }, 60000, [&] { return awayFromTheRoom(); }))
            << "the room's page: " << (m_shows.empty() ? shows() : m_shows);
        expectThePlaces(players, "joined");
    }
    // The room's page lists these players in its first places, and nobody
    // after them.
    void expectThePlaces(const std::vector<std::string>& players, const char* when)
    {
        const auto placed = [&] {
            for (std::size_t i = 0; i < 6; ++i)
                if (mp(("menu_lobby.slot" + std::to_string(i) + "_txt").c_str()) !=
                    (i < players.size() ? players[i] : ""))
                    return false;
            return true;
        };
        EXPECT_TRUE(waitFor(placed, 60000, [&] { return awayFromTheRoom(); }))
            << when << ": " << mp("menu_lobby.slot0_txt") << ", " << mp("menu_lobby.slot1_txt") << ", "
            << mp("menu_lobby.slot2_txt") << "; " << (m_shows.empty() ? shows() : m_shows);
    }

    // Anna: "Create a room" (470 x 78 at (30, 90)); once Bob is in it (and
    // Carl after him, the other way), "Leave" (240 x 70 at (30, 430)); then
    // her "Find rooms" lists the room as Bob's, with him alone in it (or
    // with Carl). She makes a room of her own again, named as the first, and
    // keeps it until Carl is in Bob's.
    void createAndLeave()
    {
        touch(m_desk.x(30 + 235), m_desk.y(90 + 39));
        ASSERT_TRUE(waitFor([&] { return shown("menu_lobby"); }, 30000)) << "the room's page: " << shows();
        EXPECT_TRUE(shown("menu_lobby.btn_readyStart")) << "the room's creator may start it";
        report("progress", "room");
        ASSERT_TRUE(waitForWord(kNewMaster, "room")) << "Bob joins";
        if (m_joinerFirst)
        {
            ASSERT_TRUE(waitForWord(kJoiner, "room")) << "Carl joins";
            expectThePlaces({"anna", "bob", "carl"}, "Carl in");
        }
        else
            expectThePlaces({"anna", "bob"}, "Bob in");
        touch(m_desk.x(30 + 120), m_desk.y(430 + 35));
        frame();
        EXPECT_EQ(clicked(), "btn_back_lobby");
        EXPECT_TRUE(shown("menu_2"));
        EXPECT_FALSE(shown("menu_lobby"));
        report("progress", "left");
        if (findTheRoom("bob", m_joinerFirst ? 2 : 1))
            report("progress", "found bob's room");
        touch(m_desk.x(30 + 235), m_desk.y(90 + 39));
        ASSERT_TRUE(waitFor([&] { return shown("menu_lobby"); }, 30000)) << "her new room's page: " << shows();
        report("progress", "own room");
        if (!m_joinerFirst)
            EXPECT_TRUE(waitForWord(kJoiner, "room")) << "Carl joins Bob's room";
    }
    // Bob: Anna's room found and joined, no "Start" for him there; once
    // she left, his room's page, in German, lists him alone, with "Start";
    // once Carl is in, "Start" (300 x 70 at (694, 430)).
    void joinAndTakeOver()
    {
        ASSERT_TRUE(findTheRoom("anna", 1));
        joinTheRoom({"anna", "bob"});
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(shown("menu_lobby.btn_readyStart")) << "only the room's creator starts it";
        report("progress", "room");
        if (m_joinerFirst)
            ASSERT_TRUE(waitForWord(kJoiner, "room")) << "Carl joins";
        ASSERT_TRUE(waitForWord(kLeaver, "left"));
        const std::string second = m_joinerFirst ? "carl" : "";
        const bool tookOver =
            waitFor([&] { return shown("menu_lobby.btn_readyStart") && mp("menu_lobby.slot1_txt") == second; },
                    60000, [&] { return awayFromTheRoom(); });
        picture("online_leave_taken_over_host.png");
        ASSERT_TRUE(tookOver) << "\"Start\" on the room's page of the member that took it over: "
                              << (m_shows.empty() ? shows() : m_shows);
        EXPECT_TRUE(shown("menu_lobby"));
        EXPECT_EQ(mp("menu_lobby.slot0_txt"), "bob");
        EXPECT_EQ(mp("menu_lobby.title_txt"), "Raum") << "the page in German";
        EXPECT_EQ(mp("menu_lobby.btn_back_lobby.label"), "Verlassen");
        EXPECT_EQ(mp("menu_lobby.btn_readyStart.label"), "Start");
        report("progress", "took over");
        if (!m_joinerFirst)
            ASSERT_TRUE(waitForWord(kJoiner, "room")) << "Carl joins";
        expectThePlaces({"bob", "carl"}, "Carl in");
        report("room creator", mp("menu_lobby.slot0_txt"));
        frames(10);
        touch(m_desk.x(694 + 150), m_desk.y(430 + 35));
        frame();
        EXPECT_EQ(clicked(), "btn_readyStart");
    }
    // Carl: once Bob took the room over, and Anna made a room of her own
    // again, "Find rooms" lists Bob's and then hers; Bob's page lists Bob,
    // then Carl, without "Start".
    void joinTheTakenOverRoom()
    {
        if (m_joinerFirst)
        {
            joinBeforeTheCreatorLeaves();
            return;
        }
        ASSERT_TRUE(waitForWord(kNewMaster, "took over"));
        ASSERT_TRUE(waitForWord(kLeaver, "own room"));
        ASSERT_TRUE(findTheRooms({"bob   (1/6)", "anna   (1/6)"}));
        joinTheRoom({"bob", "carl"});
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(shown("menu_lobby.btn_readyStart")) << "only the member that took the room over starts it";
        report("progress", "room");
    }
    // Carl, the other way: once Bob is in Anna's room, he joins it too; once
    // she left, his page lists Bob, then him, still without "Start".
    void joinBeforeTheCreatorLeaves()
    {
        ASSERT_TRUE(waitForWord(kNewMaster, "room"));
        ASSERT_TRUE(findTheRoom("anna", 2));
        joinTheRoom({"anna", "bob", "carl"});
        ASSERT_FALSE(HasFatalFailure());
        report("progress", "room");
        ASSERT_TRUE(waitForWord(kNewMaster, "took over"));
        expectThePlaces({"bob", "carl"}, "Anna gone");
        EXPECT_FALSE(shown("menu_lobby.btn_readyStart")) << "only the member that took the room over starts it";
    }

    void playItsPart();

    ScreenBox m_desk;
    const bool m_joinerFirst = !env(kJoinerFirst).empty();
};

TEST_F(OnlineRoomLeavePlayer, PlaysItsPart)
{
    playItsPart();
    // The others wait for no word from a player whose part failed.
    if (HasFatalFailure())
        report("progress", "gave up");
}

void OnlineRoomLeavePlayer::playItsPart()
{
    signInAndOpenTheRooms();
    ASSERT_FALSE(HasFatalFailure());
    if (m_role == kLeaver)
    {
        // Her part ends with it: she is in no room, and her game goes.
        createAndLeave();
        return;
    }
    if (m_role == kNewMaster)
        joinAndTakeOver();
    else
        joinTheTakenOverRoom();
    ASSERT_FALSE(HasFatalFailure());
    race();
    ASSERT_FALSE(HasFatalFailure());
    reportResults();
    stayUntilBothAreDone();
}

// The test's side: the service, the three accounts, the three players'
// processes.
class OnlineRoomLeave : public RaceProcesses
{
protected:
    void SetUp() override
    {
        RaceProcesses::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_reference = std::make_unique<travik::test::ReferenceService>(
            m_dir / "service", -1, travik::test::ReferenceService::GameServerProgram());
        ASSERT_GT(m_reference->Http(), 0) << "the service started";
    }
    void TearDown() override
    {
        RaceProcesses::TearDown();
        m_reference.reset();
    }
    // A new account through the service's web interface (service/tests'
    // client of it).
    void createAccount(const std::string& user, const std::string& password) const
    {
        const std::string answer = pythonOutput(
            m_dir / "account.py", "import sys\nsys.path.insert(0, '" + travik::test::sourceDir() +
                                      "/service/tests')\nimport wire\nprint('|'.join(wire.register(" +
                                      std::to_string(m_reference->Http()) + ", '" + user + "', '" + password +
                                      "')))\n");
        EXPECT_NE(answer.find("|s|"), std::string::npos) << user << ": " << answer;
    }
    // The racers stay on their win pages for a lap's time, so that the AI
    // cars reach the line while the race still runs on every game.
    pid_t play(const char* role, const std::string& user, const std::string& password, bool joinerFirst)
    {
        std::vector<std::string> vars{std::string(kAccountUser) + "=" + user,
                                      std::string(kAccountPassword) + "=" + password,
                                      std::string(kStayOnTheWinPage) + "=1"};
        if (joinerFirst)
            vars.push_back(std::string(kJoinerFirst) + "=1");
        return start("OnlineRoomLeavePlayer.PlaysItsPart", role, m_reference->Http(), vars);
    }
    void expectSaid(const char* role, const char* line) const
    {
        const std::vector<std::string> progress = lines(role, "progress");
        EXPECT_TRUE(std::find(progress.begin(), progress.end(), line) != progress.end())
            << role << " did not say \"" << line << "\"";
    }

    void raceTheTakenOverRoom(bool joinerFirst);

    std::unique_ptr<travik::test::ReferenceService> m_reference;
};

// A German results page's rows as an English one writes them (its AI cars
// are "KI n" there).
std::vector<std::string> inEnglish(std::vector<std::string> rows)
{
    for (std::string& row : rows)
        if (const std::size_t at = row.find(". KI "); at != std::string::npos)
            row.replace(at, 5, ". AI ");
    return rows;
}

// Both ways, the member that took the room over drives its AI cars as its
// creator would have: each reaches the line, its time the same on both
// results pages.
void OnlineRoomLeave::raceTheTakenOverRoom(bool joinerFirst)
{
    createAccount("anna", "racer");
    createAccount("bob", "rider");
    createAccount("carl", "driver");
    pid_t creator = play(kLeaver, "anna", "racer", joinerFirst);
    pid_t host = play(kNewMaster, "bob", "rider", joinerFirst);
    pid_t guest = play(kJoiner, "carl", "driver", joinerFirst);
    EXPECT_EQ(finish(guest, 900000), 0);
    EXPECT_EQ(finish(host, 300000), 0);
    EXPECT_EQ(finish(creator, 60000), 0);
    expectSaid(kLeaver, "left");
    expectSaid(kLeaver, "found bob's room");
    expectSaid(kLeaver, "own room");
    expectSaid(kNewMaster, "took over");
    expectSaid(kJoiner, "room");
    EXPECT_EQ(lines(kNewMaster, "room creator"), std::vector<std::string>{"bob"});
    const std::vector<std::string> hostRows = inEnglish(lines(kNewMaster, "results"));
    const std::vector<std::string> guestRows = lines(kJoiner, "results");
    expectTheSameResults(hostRows, guestRows);
    expectTheCarsMet();
    expectBothCarsKeptTheirPace();
    // The racers are the two who stayed, and the AI cars, every one of
    // them timed on both pages.
    for (const auto& [role, rows] : {std::pair{kNewMaster, hostRows}, std::pair{kJoiner, guestRows}})
        for (const std::string& row : unmarked(rows))
        {
            const ResultRow parsed = parsedRow(row);
            EXPECT_TRUE(parsed.ai || parsed.name == "bob" || parsed.name == "carl") << row;
            EXPECT_TRUE(parsed.finished()) << role << ": " << row;
        }
}

TEST_F(OnlineRoomLeave, TheMemberTheLobbyNamesMasterStartsTheRoomItsCreatorLeft)
{
    raceTheTakenOverRoom(false);
}

TEST_F(OnlineRoomLeave, TheMemberTheLobbyNamesMasterStartsTheRoomItsCreatorLeftWithAnotherMemberIn)
{
    raceTheTakenOverRoom(true);
}

} // namespace
