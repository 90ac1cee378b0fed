// What the network race tests share. Each player's game runs in a process of
// its own (this test executable again, its player test alone, on loopback),
// driven by touches on its pages only: `RacePlayer` races from the loading
// to the results page and reports what it saw to a folder. The race test's
// side (`RaceProcesses`) starts the players' processes with their role in
// the environment and reads their reports.
#pragma once

#include "SampleMenusSupport.h"

#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CSceneManager.h"
#include "game/app/SampleRaceSession.h"
#include "game/base/GameIds.h"
#include "game/car/RaceCar.h"
#include "game/net/NetworkManager.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "netlib/CNetworkEmulation.h"
#include "netlib/COnline.h"
#include "netlib/CTransportManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

// What the race test gives a player's process.
constexpr const char* kRole = "NL_NET_RACE_ROLE";
constexpr const char* kOut = "NL_NET_RACE_OUT";
// The local rooms' broadcast port, or the reference service's web port.
constexpr const char* kPort = "NL_NET_RACE_PORT";
// Set: this game sends over a poor network (netlib's emulation).
constexpr const char* kPoorNetwork = "NL_NET_RACE_POOR_NETWORK";
// Set: the race test may end the other player's game in the race.
constexpr const char* kOtherMayLeave = "NL_NET_RACE_OTHER_MAY_LEAVE";
// Set: the player stays on its win page for a lap's time (its own race
// time: the race is one lap) before it goes on to the results.
constexpr const char* kStayOnTheWinPage = "NL_NET_RACE_STAY_ON_THE_WIN_PAGE";

inline std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One player's game. Its test runs only in a process that the race test
// started (with the role and the folder for what it reports in its
// environment); the pictures it saves are named after `m_name`.
class RacePlayer : public SampleOnlinePages
{
protected:
    explicit RacePlayer(std::string name) : m_name(std::move(name)) {}
    void SetUp() override
    {
        m_role = env(kRole);
        if (m_role.empty())
            GTEST_SKIP() << "one player of a network race, run in a process of its own";
        m_out = env(kOut);
        m_port = static_cast<std::uint16_t>(std::atoi(env(kPort).c_str()));
        // The AI at the player's wheel in every race, and races of one lap,
        // as the launcher's "--ai --laps 1" give them.
        SampleRaceDevelopment::s_options.playerByAI = true;
        SampleRaceDevelopment::s_laps = 1;
        // What the multiplayer manager does and calls, for a failure's
        // reader.
        GameTrace::SetListener([this](const std::string& step) {
            if (step.rfind("NetworkManager", 0) == 0)
                report("trace", step);
        });
        SampleOnlinePages::SetUp();
    }
    void TearDown() override
    {
        if (m_role.empty())
            return;
        netlib::CTransportManager::ApplyNetworkEmulation(false);
        SampleRaceDevelopment::s_laps = 0;
        SampleOnlinePages::TearDown();
        GameTrace::SetListener({});
    }
    // A note for the race test: one line appended to the report's file. A
    // step of the progress goes to the trace as well, with the wall time
    // since the game started (s), for a failure's reader.
    void report(const std::string& file, const std::string& line) const
    {
        std::ofstream(std::filesystem::path(m_out) / file, std::ios::app) << line << "\n";
        if (file == "progress")
        {
            const auto since = std::chrono::steady_clock::now() - m_started;
            report("trace", "progress " + line + " at " +
                                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() /
                                               1000.0) +
                                " s");
        }
    }
    // Frames until the condition holds, for at most limitMs of wall time (a
    // bound for a run gone wrong: the other game runs beside this one on a
    // machine that may be busy). Each frame steps the game by the usual
    // step, however long it took: the multiplayer manager's waits for peers
    // (the join's, the start's, the silence in a race) count real time
    // (NetworkManager::PeerTime), so a game whose frames run ahead of real
    // time never gives up early on the other game, the service or the game
    // server.
    // From the race on, the frames keep to real time as a player's do (a
    // frame that took less than its step waits out the rest; a slower one
    // still steps by the step): the other game's car states come in real
    // time, and the link's own time-out (15 s) is real time too, so a race
    // whose frames ran ahead would end before this game could tell that the
    // other game had gone.
    template <typename Done> bool waitFor(Done done, int limitMs)
    {
        return waitFor(done, limitMs, [] { return std::string(); });
    }
    // The same, and the wait ends early once the game has shown something
    // else than the way to what is awaited for a few seconds of wall time
    // (`elsewhere` says what, or nothing while the game is on its way):
    // `m_shows` then tells it, for the failure's message, instead of a
    // wait run out minutes later.
    template <typename Done, typename Elsewhere> bool waitFor(Done done, int limitMs, Elsewhere elsewhere)
    {
        using namespace std::chrono;
        const auto end = steady_clock::now() + milliseconds(limitMs);
        auto due = steady_clock::now();
        m_shows.clear();
        std::optional<steady_clock::time_point> elsewhereSince;
        int looks = 0;
        while (!done() && steady_clock::now() < end)
        {
            if (looks++ % 5 == 0)
            {
                const std::string shows = elsewhere();
                if (shows.empty())
                    elsewhereSince.reset();
                else if (!elsewhereSince)
                    elsewhereSince = steady_clock::now();
                else if (steady_clock::now() - *elsewhereSince > milliseconds(ELSEWHERE_MS))
                {
                    m_shows = shows;
                    report("trace", "the wait ends: the game shows " + shows);
                    break;
                }
            }
            frame();
            if (!m_realTime)
                continue;
            due += milliseconds(m_step);
            const auto now = steady_clock::now();
            if (due > now)
                std::this_thread::sleep_until(due);
            else
                due = now;
        }
        return done();
    }
    // The end of this player's part: it says so ("done" in its progress)
    // and its game goes on, in the room and on the network, until the race
    // test has seen both parts end ("end" in this player's report folder).
    // A player never leaves while the other still plays its part: a guest
    // on its results page would lose the room's creator under its "Back to
    // the room", a creator back in its room the other player.
    void stayUntilBothAreDone()
    {
        report("progress", "done");
        EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(std::filesystem::path(m_out) / "end"); }, 600000))
            << "the race test saw both parts end";
    }
    // The race test has told this player to end: the other player's game
    // has ended (its part failed, or the test ended it), so nothing more
    // comes from it.
    bool toldToEnd() const { return std::filesystem::exists(std::filesystem::path(m_out) / "end"); }
    // What the game shows, for a failure's reader: the page, the
    // multiplayer page's error lines when they say something, and the
    // room as the multiplayer manager holds it.
    std::string shows() const
    {
        std::string out = "page " + std::to_string(menu());
        for (const char* line : {"menu_2.error_txt", "menu_10.error_txt"})
            if (const std::string text = mp(line); !text.empty() && text != "<none>")
                out += std::string(", ") + line + " \"" + text + "\"";
        const netlib::COnline* online = netlib::GetOnline();
        if (online == nullptr || !online->IsOnlineGame())
            out += ", the network game has ended";
        return out + " (" + roomState() + ")";
    }
    // For a wait on the room's page: the page gone, or the other player's
    // game ended.
    std::string awayFromTheRoom() const
    {
        if (toldToEnd())
            return "the other player's game has ended: " + shows();
        if (!shown("menu_lobby"))
            return "no room's page: " + shows();
        return "";
    }
    // When the race test asks for it, a poor network from here on: of what
    // this game sends, the given percentages are lost, sent twice or held
    // back (and so reordered).
    void poorNetwork(int lost, int duplicated, int reordered)
    {
        if (env(kPoorNetwork).empty())
            return;
        ASSERT_TRUE(waitFor([] { return netlib::GetNetEmul() != nullptr; }, 30000));
        netlib::CNetworkEmulation* emulation = netlib::GetNetEmul();
        emulation->Clear();
        emulation->SetPacketLoss(netlib::NET_EMULATION_NORMAL, lost, 0);
        if (duplicated > 0)
            emulation->SetPacketDuplication(netlib::NET_EMULATION_NORMAL, duplicated);
        if (reordered > 0)
            emulation->SetPacketReordering(netlib::NET_EMULATION_NORMAL, reordered, 0, 60, 30);
        netlib::CTransportManager::ApplyNetworkEmulation(true);
    }
    // The multiplayer page's "Local network" (470 x 78 at (30, 200)) from
    // the main menu: the rooms' page ("menu_2"), on the desk's screen.
    void openLocalRooms(ScreenBox& desk)
    {
        toMainMenu();
        ASSERT_FALSE(HasFatalFailure());
        mainMenuButton(3, "btnMultiplayer");
        frames(60);
        ASSERT_EQ(menu(), MENU_MULTIPLAYER);
        desk = deskScreen((m_name + "_page.png").c_str());
        ASSERT_FALSE(HasFatalFailure());
        touch(desk.x(30 + 235), desk.y(200 + 39));
        frames(3);
        ASSERT_TRUE(shown("menu_2"));
    }
    // On the room pages ("menu_2", on the desk's screen): the creator's part.
    // "Create a room" (470 x 78 at (30, 90)); once the other player shows in
    // the second place, "Start" (300 x 70 at (694, 430)).
    void createTheRoomAndStart(const ScreenBox& desk)
    {
        touch(desk.x(30 + 235), desk.y(90 + 39));
        ASSERT_TRUE(waitFor([&] { return shown("menu_lobby"); }, 30000)) << "the room's page: " << shows();
        report("progress", "room");
        ASSERT_TRUE(
            waitFor([&] { return mp("menu_lobby.slot1_txt") != ""; }, 240000, [&] { return awayFromTheRoom(); }))
            << "the other player joins: " << (m_shows.empty() ? shows() : m_shows);
        // The room lists its creator, in the first place.
        report("room creator", mp("menu_lobby.slot0_txt"));
        picture((m_name + "_room_host.png").c_str());
        frames(10);
        touch(desk.x(694 + 150), desk.y(430 + 35));
        frame();
        EXPECT_EQ(clicked(), "btn_readyStart");
    }
    // The other player's part: "Find rooms" (470 x 78 at (524, 90)), again
    // every ten seconds of wall time until a room is listed (a busy
    // machine's menu frames are slow: a count of frames would search once
    // a minute or two); its row (960 x 56 at (30, 230)); the room's page
    // with the host in the first place.
    void joinTheListedRoom(const ScreenBox& desk)
    {
        auto search = std::chrono::steady_clock::now();
        touch(desk.x(524 + 235), desk.y(90 + 39));
        const auto awayFromTheRooms = [&]() -> std::string {
            if (toldToEnd())
                return "the other player's game has ended: " + shows();
            if (menu() != MENU_MULTIPLAYER)
                return "not the multiplayer page: " + shows();
            return "";
        };
        ASSERT_TRUE(waitFor(
            [&] {
                if (std::chrono::steady_clock::now() - search > std::chrono::seconds(10))
                {
                    search = std::chrono::steady_clock::now();
                    touch(desk.x(524 + 235), desk.y(90 + 39));
                }
                return shown("menu_2.room0");
            },
            240000, awayFromTheRooms))
            << "the room is found: " << (m_shows.empty() ? shows() : m_shows);
        picture((m_name + "_rooms_guest.png").c_str());
        touch(desk.x(30 + 480), desk.y(230 + 28));
        ASSERT_TRUE(waitFor([&] { return shown("menu_lobby"); }, 60000, awayFromTheRooms))
            << "the room's page: " << (m_shows.empty() ? shows() : m_shows);
        EXPECT_TRUE(waitFor([&] { return mp("menu_lobby.slot0_txt") != ""; }, 30000, [&] { return awayFromTheRoom(); }))
            << "the host in the first place: " << (m_shows.empty() ? shows() : m_shows);
        EXPECT_FALSE(shown("menu_lobby.btn_readyStart")) << "only the room's creator starts";
        report("progress", "room");
    }
    // The race from its loading to the results page; the other human's car
    // looked for in the pictures on the way.
    void race()
    {
        m_step = 33;
        m_realTime = true;
        m_goSeen = m_goWithMessage = m_messageAfterGo = false;
        m_placeWhileGo.clear();
        m_shownMessage.clear();
        int waited = 0;
        const bool loaded = waitFor(
            [&] {
                if (++waited % 200 == 0)
                    report("trace", "waiting: " + roomState());
                return menu() >= MENU_RACE_TRACK_PREVIEW;
            },
            120000,
            [&]() -> std::string {
                if (toldToEnd())
                    return "the other player's game has ended: " + shows();
                const netlib::COnline* online = netlib::GetOnline();
                if (online == nullptr || !online->IsOnlineGame())
                    return "no network game: " + shows();
                return "";
            });
        ASSERT_TRUE(loaded) << "the race loads: " << (m_shows.empty() ? shows() : m_shows);
        report("progress", "racing");
        bool seen = false;
        bool moved = false;
        bool driving = false;
        const bool over = waitFor(
            [&] {
                if (!driving && menu() == MENU_RACE_NORMAL)
                {
                    driving = true;
                    m_goTime = game->GetTime();
                    m_lastStartWatch = m_goTime;
                    report("progress", "driving");
                    // What this player sees as the race starts, for a
                    // failure's reader.
                    picture((m_name + "_go_" + m_role + ".png").c_str());
                }
                // From the track preview (the grid) to the finish.
                if (!seen && menu() >= MENU_RACE_TRACK_PREVIEW && menu() <= MENU_RACE_JUMP && otherCarShows())
                {
                    seen = true;
                    report("progress", "saw the other car");
                }
                if (driving && menu() >= MENU_RACE_NORMAL && menu() <= MENU_RACE_JUMP)
                    readHudPace(m_hud);
                if (driving)
                    watchTheStart();
                if (menu() == MENU_RACE_COUNTDOWN || menu() == MENU_RACE_NORMAL)
                    watchTheGo();
                if (!moved && driving && menu() <= MENU_RACE_JUMP && otherCarMoved())
                {
                    moved = true;
                    report("progress", "the other car raced");
                }
                // A race paused for a lost link: the pause menu says so,
                // and "Resume" (320 x 56 at (352, 210)) races on alone.
                // Nobody else is left in the race: its race time stands
                // still over ten frames of the pause, as a race alone's.
                if (igmShown() && movieText(FLASH_FILE_IG_MENU, "lost_txt") != "" && ++m_pausedFrames % 10 == 0)
                {
                    const RaceCar* own = game->GetPlayer(0);
                    const int raceTime = own != nullptr ? own->m_Chrono.GetElapsedRaceTime() : -1;
                    if (m_pausedFrames == 10)
                    {
                        report("progress", "paused: " + movieText(FLASH_FILE_IG_MENU, "lost_txt"));
                        picture((m_name + "_paused_" + m_role + ".png").c_str());
                        m_pausedRaceTime = raceTime;
                        return false;
                    }
                    if (m_pausedFrames == 20)
                        report("progress", raceTime == m_pausedRaceTime
                                               ? std::string("race time held in the pause")
                                               : "race time ran on in the pause: " +
                                                     std::to_string(m_pausedRaceTime) + " to " +
                                                     std::to_string(raceTime) + " ms");
                    touch(352 + 160, 210 + 28);
                }
                // What the win page's end screen says, once it shows: its
                // heading and the player's place.
                if (menu() == MENU_RACE_WIN && !m_winPageTold &&
                    movieText(FLASH_FILE_HUD, "hud.end_screen.rank_txt") != "")
                {
                    m_winPageTold = true;
                    report("win page", movieText(FLASH_FILE_HUD, "hud.end_screen.result_txt"));
                    report("win page", movieText(FLASH_FILE_HUD, "hud.end_screen.rank_txt"));
                }
                if (menu() == MENU_RACE_WIN && !m_winPlaceSeen)
                    readTheWinPagesPlace();
                // The win or lose page goes on at a touch, once it offers
                // one (after a lap's time when the race test asks).
                if ((menu() == MENU_RACE_WIN || menu() == MENU_RACE_LOSE) && stayedOnTheWinPage() &&
                    ++m_endPageFrames % 30 == 0)
                    touch(500, 300);
                // The multiplayer results; or a race that lost its link and
                // went on alone: no network game is left, so its end pages
                // are a single race's (the results of a won race, the retry
                // page of a lost one).
                return menu() == MENU_MP_RESULT || menu() == MENU_RESULT || menu() == MENU_RETRY_EVENT;
            },
            600000,
            [&]() -> std::string {
                // From the grid to the end pages; anything else is off the
                // race's way.
                if (menu() < MENU_RACE_TRACK_PREVIEW || menu() > MENU_MP_RESULT)
                    return "a page off the race's way: " + shows();
                return "";
            });
        if (menu() == MENU_RESULT || menu() == MENU_RETRY_EVENT)
        {
            // The link was lost and the network game ended with it.
            m_endedAlone = true;
            report("progress", "ended alone: page " + std::to_string(menu()));
            picture((m_name + "_ended_alone_" + m_role + ".png").c_str());
            ADD_FAILURE() << "the race lost its room (" << (m_pausedFrames > 0 ? "paused, " : "")
                          << "and went on alone): its end is the single race's page " << menu()
                          << ", not the multiplayer results; " << shows();
            return;
        }
        ASSERT_TRUE(over) << "the results page, not " << (m_shows.empty() ? shows() : m_shows);
        // What this player's HUD showed, for the race test to judge
        // (`expectBothCarsKeptTheirPace`).
        report("hud", "frames " + std::to_string(m_hud.frames));
        report("hud", "fast " + std::to_string(m_hud.fast));
        report("hud", "top " + std::to_string(m_hud.top));
        report("hud", "oncoming " + std::to_string(m_hud.oncoming));
        // The car ahead never sees the one behind once the grid is left:
        // which of the two saw the other is the race test's to judge
        // (`expectTheCarsMet`). The other car's states come in here either
        // way, so it is seen to go down the road; a race paused for a lost
        // link goes on alone and the other car may be gone before it left
        // the grid (two sanitized games on two cores can stall past the
        // link's time-out while the race loads).
        if (!m_otherMayLeave && m_pausedFrames == 0)
            EXPECT_TRUE(moved) << "the other player's car went down the road";
    }
    // The win page's "Place N" against the results as they stand when it
    // opens: every racer whose finish is in by then and whose time is below
    // the player's is listed ahead of it, so the place is no better than
    // that (an AI car that reached the line on another game counts too).
    // It can be worse: each game's clock starts at its own go, so a rival
    // who crossed first may list a lower time.
    void readTheWinPagesPlace()
    {
        FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
        const std::string shown = text(hud, "hud.end_screen.rank_txt");
        if (shown.rfind("Place ", 0) != 0)
            return;
        m_winPlaceSeen = true;
        const NetworkManager* network = NetworkManager::GetInstance();
        const int me = NetworkManager::LocalMemberId();
        const int mine = network->RaceTime(me);
        int ahead = 0;
        for (const NetworkManager::RaceResultRow& row : network->m_results)
            if (row.m_racerId != me && row.m_time > 0 &&
                NetworkManager::FinishedBefore(row.m_time, row.m_racerId, mine, me))
                ++ahead;
        const int place = std::atoi(shown.c_str() + 6);
        report("progress", "win page: " + shown + ", " + std::to_string(ahead) + " listed ahead");
        EXPECT_GT(mine, 0) << "the player's finish is in";
        EXPECT_GE(place, ahead + 1) << shown << ": the results list " << ahead << " ahead of the player";
    }
    // Whether the player has stayed on its win page as long as the race
    // test asks: a lap's time (its own race time, the race being one lap)
    // of game time since the page opened.
    bool stayedOnTheWinPage()
    {
        if (!m_stayOnTheWinPage || menu() != MENU_RACE_WIN)
            return true;
        const RaceCar* own = game->GetPlayer(0);
        const int lap = own != nullptr ? own->m_Chrono.GetTotalRaceTime() : 0;
        if (m_winPageSince < 0)
        {
            m_winPageSince = game->GetTime();
            report("progress", "on the win page, to stay " + std::to_string(lap) + " ms");
        }
        return game->GetTime() - m_winPageSince >= lap;
    }
    // The start, in game time (each frame steps it by the same step however
    // busy the machine is): how long this player's car stood on the driving
    // page after the go before it got under way (10 km/h) by itself; or,
    // when it was run into first (a crash page, this player's car wrecked
    // or wrecking another, while the field leaves the grid), how long it
    // had stood until then: what comes after the crash (the car put back on
    // the road, or shoved) is not its own getting away.
    void watchTheStart()
    {
        const int now = game->GetTime();
        const int step = now - m_lastStartWatch;
        m_lastStartWatch = now;
        const int since = now - m_goTime;
        if (!m_crashedAtStart && since <= START_WATCH_MS &&
            (menu() == MENU_RACE_CRASH || menu() == MENU_RACE_CRASH_AI))
        {
            m_crashedAtStart = true;
            report("start", "crash page " + std::to_string(menu()) + " after " + std::to_string(since) + " ms");
            if (!m_underWay && !m_runInto)
            {
                m_runInto = true;
                report("start", "run into after standing " + std::to_string(m_standing) + " ms");
            }
        }
        if (m_underWay || m_runInto || since > START_GIVE_UP_MS || menu() != MENU_RACE_NORMAL)
            return;
        m_standing += step;
        const RaceCar* own = game->GetPlayer(0);
        if (own != nullptr && own->GetCurrentSpeed(false) >= 10.0f)
        {
            m_underWay = true;
            report("start", "under way after " + std::to_string(m_standing) + " ms");
        }
    }
    // The countdown's "GO" (its clip's last frame, "step_4") and the HUD's
    // first message line stand in the same place and colour: whether a
    // frame showed both, and the first message after "GO" has gone. The
    // HUD's place ("POS") on the driving page while "GO" shows, each change
    // of it; and a "LEADING" that comes beside another place.
    void watchTheGo()
    {
        FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
        const flint::character* countdown = hud != nullptr ? hud->Find("countdown_mc") : nullptr;
        const bool go = countdown != nullptr && countdown->get_visible() && countdown->get_current_frame() == 4;
        const char* shown = hud != nullptr ? hud->GetText(hud->Find("hud.msg1")) : nullptr;
        const std::string message = shown != nullptr ? shown : "";
        const std::string place = text(hud, "hud.container.left_txt.t") == "POS"
                                      ? text(hud, "hud.container.counter_left.current_value.digit")
                                      : std::string();
        if (go && menu() == MENU_RACE_NORMAL && place != m_placeWhileGo)
        {
            m_placeWhileGo = place;
            report("places", place);
        }
        if (message == "LEADING" && m_shownMessage != message && place != "1")
        {
            report("start", "LEADING at POS " + place);
            picture((m_name + "_leading_beside_another_place_" + m_role + ".png").c_str());
        }
        m_shownMessage = message;
        if (go)
        {
            m_goSeen = true;
            if (!message.empty() && !m_goWithMessage)
            {
                m_goWithMessage = true;
                report("start", "GO with \"" + message + "\"");
                picture((m_name + "_go_with_a_message_" + m_role + ".png").c_str());
            }
        }
        else if (m_goSeen && !message.empty() && !m_messageAfterGo)
        {
            m_messageAfterGo = true;
            report("start", "after GO \"" + message + "\"");
        }
    }
    // The other human's car has gone a good way (20 m) from where it stood
    // when this race started, as its states came in.
    bool otherCarMoved()
    {
        const RaceCar* other = otherCar();
        if (other == nullptr || other->m_rootNode == nullptr)
            return false;
        const travik::core::vector3df at = other->m_rootNode->getAbsolutePosition();
        if (!m_otherStartKnown)
        {
            m_otherStart = at;
            m_otherStartKnown = true;
        }
        return at.getDistanceFrom(m_otherStart) > 2000.0f;
    }
    RaceCar* otherCar() const
    {
        for (int i = 0; i < game->GetPlayerCount(); ++i)
            if (RaceCar* car = game->GetPlayer(i); car && car->m_controlType == CONTROL_TYPE_NETWORK)
                return car;
        return nullptr;
    }
    // The manager's room as it stands: its state, the race's host, this
    // game's member id and each player's record (member id, car, ready).
    static std::string roomState()
    {
        const NetworkManager* network = NetworkManager::GetInstance();
        std::string out = "state " + std::to_string(network->m_state) + " host " +
                          std::to_string(NetworkManager::HostMemberId()) + " me " +
                          std::to_string(NetworkManager::LocalMemberId()) + " players";
        for (int i = 0; i < network->GetPlayerCount(); ++i)
        {
            const PlayerInfo* p = network->GetPlayerInfo(i);
            out += " " + std::to_string(p->m_memberId) + ":" + std::to_string(p->m_carId) +
                   (p->m_readyToLoad ? ":ready" : "");
        }
        for (int member : network->m_lobbyReadyMembers)
            out += " lobby-ready " + std::to_string(member);
        if (NetworkManager::IsOnlineProvider())
            for (const tMemberInfo& member : CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members())
                out += std::string(" lobby ") + member.name + "=" + std::to_string(member.memberId);
        return out;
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
        RaceCar* other = otherCar();
        Camera* camera = game->GetCamera();
        travik::scene::ICameraSceneNode* eye = camera ? camera->GetCameraNode() : nullptr;
        if (other == nullptr || other->m_rootNode == nullptr || eye == nullptr)
            return false;
        // Where the camera sees the car: in front of it, on the screen (the
        // car may stand partly beyond the edge, or far down the road).
        const travik::core::vector3df at = other->m_rootNode->getAbsolutePosition();
        const travik::core::vector3df from = eye->getAbsolutePosition();
        if ((eye->getTarget() - from).dotProduct(at - from) <= 0)
            return false;
        const auto point =
            game->GetDevice()->getSceneManager()->getSceneCollisionManager()->getScreenCoordinatesFrom3DPosition(at,
                                                                                                             eye);
        if (point.x < 0 || point.x >= kW || point.y < 0 || point.y >= kH)
            return false;
        // The frame drawn with the car and without it: the car's pixels (its
        // body, shadow and lights) are those that differ.
        game->GameRender();
        const std::vector<std::uint8_t> with = picture();
        other->m_rootNode->setVisible(false);
        game->GameRender();
        const std::vector<std::uint8_t> without = picture();
        other->m_rootNode->setVisible(true);
        game->GameRender();
        int differing = 0;
        for (std::size_t i = 0; i + 3 < with.size() && i + 3 < without.size(); i += 4)
            if (std::abs(with[i] - without[i]) + std::abs(with[i + 1] - without[i + 1]) +
                    std::abs(with[i + 2] - without[i + 2]) > 60)
                ++differing;
        if (differing < 150)
            return false;
        picture((m_name + "_other_car_" + m_role + ".png").c_str());
        return true;
    }
    // The results page's rows once every racer has a time (a racer that
    // left shows its "Left"), or as they stand after the wait: the players'
    // rows (the other's comes from its game) for at most two minutes of
    // wall time, then the AI cars' for at most ten seconds more. A player
    // that finishes stops driving the AI cars and hands them to one still
    // racing; the last keeps them, and times those that reach the line
    // while its end page shows: once its game has left the race, no AI car
    // finishes any more, and what can still come is a finish already on
    // its way over the network (a poor one resends it).
    void reportResults(const std::string& key = "results")
    {
        const auto rows = [&] {
            std::vector<std::string> out;
            for (int i = 0; i < RESULT_ROWS; ++i)
                out.push_back(movieText(FLASH_FILE_END_RACE_MULTI, ("row" + std::to_string(i) + "_txt").c_str()));
            return out;
        };
        const auto allIn = [&](bool aiToo) {
            const std::vector<std::string> now = rows();
            for (const std::string& row : now)
                if (row.find("--:--") != std::string::npos &&
                    (aiToo || (row.find(". AI ") == std::string::npos && row.find(". KI ") == std::string::npos)))
                    return false;
            return !now[0].empty();
        };
        const auto offTheResults = [&]() -> std::string {
            return menu() != MENU_MP_RESULT ? "not the results page: " + shows() : "";
        };
        waitFor([&] { return allIn(false); }, 120000, offTheResults);
        const auto playersIn = std::chrono::steady_clock::now();
        int frames = 0;
        waitFor([&] { return allIn(true) || ++frames > 10000 / static_cast<int>(m_step); }, 30000, offTheResults);
        EXPECT_EQ(menu(), MENU_MP_RESULT) << "the results page: " << shows();
        if (allIn(true))
            report("trace", "every AI car's row in " +
                                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - playersIn)
                                                   .count()) +
                                " ms after the players'");
        picture((m_name + "_results_" + m_role + ".png").c_str());
        for (const std::string& row : rows())
            report(key, row);
    }

    static constexpr int RESULT_ROWS = 6;
    static constexpr int START_WATCH_MS = 2000;
    // A car not under way this long after the go is reported as standing.
    static constexpr int START_GIVE_UP_MS = 10000;
    // How long (wall time) the game may show something off the awaited
    // page's way before a wait gives up on it.
    static constexpr int ELSEWHERE_MS = 3000;
    HudPace m_hud;
    int m_goTime = 0;
    int m_lastStartWatch = 0;
    // Game time this player's car stood on the driving page after the go.
    int m_standing = 0;
    bool m_underWay = false;
    bool m_runInto = false;
    bool m_crashedAtStart = false;
    bool m_goSeen = false;
    bool m_goWithMessage = false;
    bool m_messageAfterGo = false;
    std::string m_placeWhileGo;
    std::string m_shownMessage;
    std::string m_name;
    std::string m_role;
    std::string m_out;
    std::uint16_t m_port = 0;
    int m_lookFrames = 0;
    int m_endPageFrames = 0;
    int m_pausedFrames = 0;
    bool m_winPlaceSeen = false;
    // The race time at the tenth frame of a pause for a lost link.
    int m_pausedRaceTime = -1;
    travik::core::vector3df m_otherStart;
    bool m_otherStartKnown = false;
    bool m_otherMayLeave = !env(kOtherMayLeave).empty();
    bool m_stayOnTheWinPage = !env(kStayOnTheWinPage).empty();
    // Game time at which the win page opened (-1 not yet).
    int m_winPageSince = -1;
    bool m_winPageTold = false;
    // This player's race lost its link and ended on a single race's page.
    bool m_endedAlone = false;
    // What the game showed when a wait ended early (waitFor's elsewhere).
    std::string m_shows;
    bool m_realTime = false;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
};

// The race test's side: the players' processes and their reports.
class RaceProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/nitrolane-net-race-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        for (Player& player : m_players)
            if (!player.ended)
            {
                kill(player.pid, SIGKILL);
                waitpid(player.pid, nullptr, 0);
            }
        // A failed race keeps the players' reports (progress, the manager's
        // trace, results) for its reader.
        if (HasFailure())
        {
            std::printf("the players' reports: %s\n", m_dir.c_str());
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // Starts a player's game: this executable, the player test alone, with
    // the role, its report folder, the port and the extra variables.
    pid_t start(const std::string& playerTest, const std::string& role, int port,
                const std::vector<std::string>& extraEnv = {})
    {
        const std::filesystem::path out = m_dir / role;
        std::filesystem::create_directories(out);
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e)
            vars.emplace_back(*e);
        vars.push_back(std::string(kRole) + "=" + role);
        vars.push_back(std::string(kOut) + "=" + out.string());
        vars.push_back(std::string(kPort) + "=" + std::to_string(port));
        vars.insert(vars.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=" + playerTest;
        char* argv[] = {exe.data(), filter.data(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        if (pid > 0)
            m_players.push_back({role, pid});
        return pid;
    }
    // Waits (wall time) for a player's process; its exit status, -1 when
    // it did not end in time. Meanwhile, once each player has said its
    // part is done or its process has ended, both are told to end
    // (`stayUntilBothAreDone`).
    int finish(pid_t& pid, int limitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;)
        {
            watchPlayers();
            for (const Player& player : m_players)
                if (pid > 0 && player.pid == pid && player.ended)
                {
                    pid = -1;
                    return player.status;
                }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // The players' processes that ended, and the end for both once each
    // has said its part is done (or its process ended).
    void watchPlayers()
    {
        for (Player& player : m_players)
        {
            int status = 0;
            if (!player.ended && waitpid(player.pid, &status, WNOHANG) == player.pid)
            {
                player.ended = true;
                player.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        if (m_toldToEnd)
            return;
        for (const Player& player : m_players)
        {
            const std::vector<std::string> progress = lines(player.role, "progress");
            if (!player.ended && std::find(progress.begin(), progress.end(), "done") == progress.end())
                return;
        }
        for (const Player& player : m_players)
            std::ofstream(m_dir / player.role / "end") << "end\n";
        m_toldToEnd = true;
    }
    std::vector<std::string> lines(const std::string& role, const char* file) const
    {
        std::vector<std::string> out;
        std::ifstream in(m_dir / role / file);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    // Each player's win page is headed by what happened: a win at the first
    // place only, any other place finished.
    void expectTheWinPagesHeadTheirPlace() const
    {
        for (const char* role : {"host", "guest"})
        {
            const std::vector<std::string> page = lines(role, "win page");
            ASSERT_EQ(page.size(), 2u) << role << ": the win page's heading and place";
            EXPECT_EQ(page[0], page[1] == "Place 1" ? "You win!" : "Finished") << role << ", " << page[1];
        }
    }
    // Of the two players, at least one saw the other's car on the road:
    // the one behind sees the one ahead (or both saw each other on the
    // grid). A race paused for a lost link went on alone; it is not asked.
    void expectTheCarsMet() const
    {
        bool paused = false;
        bool seen = false;
        for (const char* role : {"host", "guest"})
            for (const std::string& line : lines(role, "progress"))
            {
                paused = paused || line.rfind("paused: ", 0) == 0;
                seen = seen || line == "saw the other car";
                if (line == "saw the other car" || line == "the other car raced")
                    std::printf("%s %s\n", role, line.c_str());
            }
        if (!paused)
            EXPECT_TRUE(seen) << "a player saw the other player's car on the road";
    }

    // Each player's car, driven by the AI at its wheel, races at the car's
    // pace as its HUD shows it: FAST or more over a third of the driving
    // frames at least (a wreck and the way back up to speed cost some ten
    // seconds of a lap of some thirty; held at three quarters of its top
    // speed, a car shows it on few), and "ONCOMING" on fewer than a quarter
    // (the room's creator starts right of the route, in the other
    // direction's lanes, and leaves them on the start straight).
    void expectBothCarsKeptTheirPace() const
    {
        for (const char* role : {"host", "guest"})
        {
            HudPace pace;
            for (const std::string& line : lines(role, "hud"))
            {
                const std::size_t gap = line.find(' ');
                const std::string key = line.substr(0, gap);
                const int value = gap == std::string::npos ? 0 : std::atoi(line.c_str() + gap + 1);
                (key == "frames" ? pace.frames : key == "fast" ? pace.fast : key == "top" ? pace.top : pace.oncoming) =
                    value;
            }
            std::printf("%s: %d driving frames, %d at %d km/h or more, top %d km/h, %d reading \"ONCOMING\"\n", role,
                        pace.frames, pace.fast, HudPace::FAST, pace.top, pace.oncoming);
            EXPECT_GT(pace.frames, 300) << role << ": ten seconds of driving at least";
            EXPECT_GT(pace.fast * 3, pace.frames) << role << "'s car at " << HudPace::FAST
                                                  << " km/h or more, top " << pace.top;
            EXPECT_LT(pace.oncoming * 4, pace.frames) << role << "'s car in the other direction's lanes";
        }
    }

    // Every car is released at the go, every player's too: each player's
    // car got under way by itself within a second of its game's go (the
    // sample cars need 165 to 200 ms; before, the gearbox shifted a standing
    // car through every gear for a second and a half). Each game counts
    // down on its own clock from the moment the start's synchronisation
    // reached it, so on a busy machine or a poor network the host's AI cars
    // may roll into a player's car on its grid before it got away: such a
    // car is asked how long it had stood by then, which is no longer than
    // twice what a car needs to get away.
    void expectACleanStart() const
    {
        for (const char* role : {"host", "guest"})
        {
            const std::vector<std::string> start = lines(role, "start");
            for (const std::string& line : start)
                std::printf("%s: %s\n", role, line.c_str());
            int underWay = -1;
            int standing = -1;
            for (const std::string& line : start)
            {
                std::sscanf(line.c_str(), "under way after %d ms", &underWay);
                std::sscanf(line.c_str(), "run into after standing %d ms", &standing);
            }
            if (standing >= 0)
            {
                EXPECT_LE(standing, 400) << role << "'s car stood on the grid after the go until it was run into";
                continue;
            }
            EXPECT_GE(underWay, 0) << role << "'s car under way in the first seconds";
            EXPECT_LE(underWay, 1000) << role << "'s car stood on the grid after the go";
        }
    }

    // "GO" shows alone on each player's screen, and a message the go brings
    // comes once it has gone; "LEADING" comes only beside the HUD's first
    // place.
    void expectTheGoAlone() const
    {
        for (const char* role : {"host", "guest"})
            for (const std::string& line : lines(role, "start"))
            {
                EXPECT_NE(line.rfind("GO with ", 0), 0u) << role << ": " << line;
                EXPECT_NE(line.rfind("LEADING at POS ", 0), 0u) << role << ": " << line;
            }
    }
    // The players' cars stand side by side on the grid's front row, as far
    // from the line: while "GO" shows each game gives the grid's places, so
    // the room's creator (the room's first, on the pole) reads POS 1 all
    // along and the other player never does: only one of them is first.
    void expectThePlacesOfTheGrid() const
    {
        for (const char* role : {"host", "guest"})
        {
            const std::vector<std::string> shown = lines(role, "places");
            EXPECT_FALSE(shown.empty()) << role << ": no place while \"GO\" showed";
            std::string all;
            for (const std::string& line : shown)
                all += " " + line;
            for (const std::string& line : shown)
                EXPECT_EQ(line == "1", std::string(role) == "host") << role << "'s places while \"GO\" showed:" << all;
        }
    }

    struct Player
    {
        std::string role;
        pid_t pid = -1;
        bool ended = false;
        int status = -1;
    };
    std::filesystem::path m_dir;
    std::vector<Player> m_players;
    bool m_toldToEnd = false;
};

// The rows of a results page without the mark of the player's own row.
inline std::vector<std::string> unmarked(std::vector<std::string> rows)
{
    for (std::string& row : rows)
        if (row.rfind("> ", 0) == 0)
            row.erase(0, 2);
    return rows;
}

inline int markedRow(const std::vector<std::string>& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].rfind("> ", 0) == 0)
            return static_cast<int>(i);
    return -1;
}

// A results page's time, "mm:ss.mmm", in ms; -1 for anything else.
inline int timeMs(const std::string& text)
{
    int m = 0, s = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%d:%d.%d", &m, &s, &ms) != 3)
        return -1;
    return (m * 60 + s) * 1000 + ms;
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

inline ResultRow parsedRow(const std::string& text)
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
inline void expectTheSameResults(const std::vector<std::string>& host, const std::vector<std::string>& guest)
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
            // The sample track's lap takes every car half a minute or so:
            // a finish in well under that is a lap counted twice.
            if (row.finished() && timeMs(row.time) >= 0)
                EXPECT_GE(timeMs(row.time), 20000) << row.name << " " << row.time;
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

} // namespace
