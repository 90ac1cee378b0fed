// The creator of a local-network room leaves it. Three or four games, each
// in a process of its own (this test executable again, its player test
// alone, on loopback), driven by touches on their multiplayer pages only:
// one creates a room, one or two find it and join, another finds it; the
// creator touches "Leave". Each player who joined is told that the room's
// creator left, on the rooms' page, and no room is left behind: "Find rooms"
// lists none, neither on the former creator's game nor on the one that only
// looked.
#include "NetworkRaceSupport.h"

namespace
{

// The players by their role; the guests join in this order.
constexpr const char* kCreator = "creator";
constexpr const char* kFinder = "finder";
constexpr const char* kGuests[] = {"guest", "second_guest"};

// One player's game on the local network; the rooms' broadcast port is the
// test's.
class LocalRoomPlayer : public RacePlayer
{
protected:
    LocalRoomPlayer() : RacePlayer("local_room") {}
    std::uint16_t broadcastPort() const override { return m_port; }

    // The guests the test started (each has its report folder).
    std::vector<std::string> guests() const
    {
        std::vector<std::string> out;
        for (const char* role : kGuests)
            if (std::filesystem::exists(std::filesystem::path(m_out).parent_path() / role))
                out.push_back(role);
        return out;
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
    // The frames go on until each player of the roles has said the line.
    bool waitForWord(const std::vector<std::string>& roles, const char* line, int limitMs = 240000)
    {
        return waitFor([&] { return std::all_of(roles.begin(), roles.end(), [&](const std::string& role) {
                                 return said(role, line);
                             }); },
                       limitMs);
    }
    // "Find rooms" (470 x 78 at (524, 90)), then the list as it keeps itself
    // up to date for 12 s (past two of the search's 5 s periods): no room
    // shows in it. The first room seen is reported.
    void findNoRoom()
    {
        touch(m_desk.x(524 + 235), m_desk.y(90 + 39));
        frame();
        EXPECT_EQ(clicked(), "btn_join_game");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(12);
        std::string seen;
        waitFor(
            [&] {
                if (seen.empty() && shown("menu_2.room0"))
                    seen = mp("menu_2.room0.label");
                return std::chrono::steady_clock::now() >= end;
            },
            60000);
        picture((m_name + "_no_room_" + m_role + ".png").c_str());
        EXPECT_EQ(seen, "") << "a room is left behind";
        report("progress", seen.empty() ? "no room" : "found " + seen);
    }

    // The creator: "Create a room" (470 x 78 at (30, 90)); once the guests
    // show in its places and the third game has found the room, "Leave"
    // (240 x 70 at (30, 430)); once the guests were told, the rooms.
    void createAndLeave()
    {
        touch(m_desk.x(30 + 235), m_desk.y(90 + 39));
        ASSERT_TRUE(waitFor([&] { return shown("menu_lobby"); }, 30000)) << "the room's page";
        EXPECT_TRUE(shown("menu_lobby.btn_readyStart")) << "the room's creator may start it";
        report("progress", "room");
        const std::string last = "menu_lobby.slot" + std::to_string(guests().size()) + "_txt";
        ASSERT_TRUE(waitFor([&] { return mp(last.c_str()) != ""; }, 240000)) << "the other players join";
        ASSERT_TRUE(waitForWord({kFinder}, "found")) << "the third game finds the room";
        touch(m_desk.x(30 + 120), m_desk.y(430 + 35));
        frame();
        EXPECT_EQ(clicked(), "btn_back_lobby");
        EXPECT_TRUE(shown("menu_2"));
        EXPECT_FALSE(shown("menu_lobby"));
        report("progress", "left");
        ASSERT_TRUE(waitForWord(guests(), "told", 120000)) << "the guests are told";
        findNoRoom();
    }
    // A guest: once the guest before it is in, the room found and joined;
    // once its creator has left, the rooms' page with the reason in its
    // error line, not the room's page; a new "Find rooms" clears that line.
    void joinAndBeTold()
    {
        const std::vector<std::string> all = guests();
        const auto self = std::find(all.begin(), all.end(), m_role);
        if (self != all.begin())
            ASSERT_TRUE(waitForWord({*(self - 1)}, "room"));
        joinTheListedRoom(m_desk);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitForWord({kCreator}, "left"));
        const bool told = waitFor(
            [&] { return shown("menu_2") && mp("menu_2.error_txt") == "The room's creator left"; }, 60000);
        picture((m_name + "_told_" + m_role + ".png").c_str());
        ASSERT_TRUE(told) << "the error line: " << mp("menu_2.error_txt");
        EXPECT_FALSE(shown("menu_lobby"));
        EXPECT_FALSE(shown("menu_lobby.btn_readyStart"));
        report("progress", "told");
        // A new search starts afresh: its list shows without the notice.
        touch(m_desk.x(524 + 235), m_desk.y(90 + 39));
        frame();
        EXPECT_EQ(clicked(), "btn_join_game");
        frames(30);
        EXPECT_TRUE(shown("menu_2"));
        EXPECT_EQ(mp("menu_2.error_txt"), "") << "the notice beside a new search";
    }
    // The third game: once the guests are in the room, "Find rooms" lists it
    // with its players; once the guests were told, the rooms.
    void findThenFindNone()
    {
        ASSERT_TRUE(waitForWord(guests(), "room"));
        const std::string players = "(" + std::to_string(1 + guests().size()) + "/6)";
        int searchFrames = 0;
        const bool found = waitFor(
            [&] {
                if (searchFrames++ % 300 == 0)
                    touch(m_desk.x(524 + 235), m_desk.y(90 + 39));
                const std::string row = mp("menu_2.room0.label");
                return shown("menu_2.room0") && row.size() > players.size() &&
                       row.substr(row.size() - players.size()) == players;
            },
            120000);
        ASSERT_TRUE(found) << "the room with its players " << players << ": " << mp("menu_2.room0.label");
        EXPECT_FALSE(shown("menu_2.room1"));
        report("progress", "found");
        ASSERT_TRUE(waitForWord(guests(), "told"));
        findNoRoom();
    }

    ScreenBox m_desk;
};

TEST_F(LocalRoomPlayer, PlaysItsPart)
{
    openLocalRooms(m_desk);
    ASSERT_FALSE(HasFatalFailure());
    // Frames at a player's pace: three games share the machine.
    m_step = 33;
    m_realTime = true;
    if (m_role == kCreator)
        createAndLeave();
    else if (m_role != kFinder)
        joinAndBeTold();
    else
        findThenFindNone();
    ASSERT_FALSE(HasFatalFailure());
    stayUntilBothAreDone();
}

// The test's side: the players' processes on a broadcast port of their
// own. Each stays (and keeps any room it holds) until all are done.
class LocalRoomLeave : public RaceProcesses
{
protected:
    void expectSaid(const char* role, const char* line) const
    {
        const std::vector<std::string> progress = lines(role, "progress");
        EXPECT_TRUE(std::find(progress.begin(), progress.end(), line) != progress.end())
            << role << " did not say \"" << line << "\"";
    }
    // The creator, the guests and the game that only looks.
    void playAndCheck(int guestCount)
    {
        const int port = 20000 + getpid() % 20000;
        std::vector<pid_t> games;
        games.push_back(start("LocalRoomPlayer.PlaysItsPart", kCreator, port));
        for (int g = 0; g < guestCount; ++g)
            games.push_back(start("LocalRoomPlayer.PlaysItsPart", kGuests[g], port));
        games.push_back(start("LocalRoomPlayer.PlaysItsPart", kFinder, port));
        EXPECT_EQ(finish(games[1], 300000), 0);
        for (pid_t& game : games)
            if (game > 0)
                EXPECT_EQ(finish(game, 60000), 0);
        for (int g = 0; g < guestCount; ++g)
            expectSaid(kGuests[g], "told");
        expectSaid(kCreator, "no room");
        expectSaid(kFinder, "no room");
    }
};

TEST_F(LocalRoomLeave, TheGuestIsToldAndNoRoomIsLeftBehind)
{
    playAndCheck(1);
}

// With two guests: the first to have joined takes the room over, the other
// follows it; both are told, and neither keeps a room.
TEST_F(LocalRoomLeave, BothGuestsAreToldAndNoRoomIsLeftBehind)
{
    playAndCheck(2);
}

} // namespace
