// The race rules of the race state on a race scene of six cars from the
// writer's car packs: the end of a race by race type with its page and the
// profile's books, the star functions at their boundaries with a career
// event written by tools/career/careerwriter.py, the eliminations of a
// last-man-standing race, slow motion and the pause of a network race.
#include "RaceTestSupport.h"

#include "game/base/GameClock.h"
#include "game/base/GameIds.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/net/NetworkManager.h"
#include "game/race/GS_Race.h"
#include "game/race/RaceTrackScene.h"
#include "game/front/MenuData.h"
#include "game/front/StateStack.h"
#include "netlib/COnline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

using race_test::RaceTest;

class RaceRules : public RaceTest
{
protected:
    void SetUp() override
    {
        start("for i in range(6): car(i, 3)");
        game = Game::s_pInstance;
        stack = game->GetStateStack();
        track = new RaceTrackScene(0);
        game->SetScene(track);
        track->InitLoadCars(6);
        for (int i = 0; i < 20 && !track->LoadCars(); ++i)
        {
        }
        ASSERT_EQ(track->GetCarCount(), 6);
        race.m_scene = track;
        // The game's first menu waits in the stack; the tests read what the
        // race asks for.
        takeRequestedMenu();
        stack->m_currentMenu = MENU_RACE_NORMAL;
        track->SyncRaceRules();
    }
    void TearDown() override
    {
        netlib::GetOnline()->SetIsOnlineGame(false);
        race.m_scene = nullptr;
        game->SetScene(nullptr);
        delete track;
        stack->m_pendingMenu = 0;
        stack->m_nextStateBhv = StateStack::NEXT_NONE;
        stack->m_currentMenu = MENU_NONE;
        RaceTest::TearDown();
    }

    // The menu the end check asked for (0 for none), cleared.
    int takeRequestedMenu()
    {
        const int menu = stack->m_pendingMenu;
        stack->m_pendingMenu = 0;
        stack->m_nextStateBhv = StateStack::NEXT_NONE;
        return menu;
    }

    RaceCar* player() const { return track->GetPlayerCar(); }

    Game* game = nullptr;
    StateStack* stack = nullptr;
    RaceTrackScene* track = nullptr;
    GS_Race race;
};

// The races that end by laps, lives or eliminations. The time-limited races
// (beat them all, collector, drift) end on the race's own clock, which the
// countdown starts: test_race_state.cpp runs every race type through the
// race state to its end page.
TEST_F(RaceRules, TheRaceEndsByItsTypeOnTheWinOrLosePage)
{
    struct Case
    {
        const char* what;
        eRaceType type;
        int menu;
        bool multiplayer;
        int lap;
        int rank;
        int playerTime; // ms of the player's chronometer
        int eliminations;
        int lives;
        bool ended;
        bool won;
    };
    const Case cases[] = {
        {"normal, 4th offline", RACE_NORMAL, 28, false, 4, 4, 0, 0, 1, true, false},
        {"normal, 4th online", RACE_NORMAL, 28, true, 4, 4, 0, 0, 1, true, true},
        {"normal, 3rd", RACE_NORMAL, 28, false, 4, 3, 0, 0, 1, true, true},
        {"normal, last lap", RACE_NORMAL, 28, false, 3, 1, 0, 0, 1, false, false},
        {"normal, crash page", RACE_NORMAL, 29, false, 4, 1, 0, 0, 1, true, true},
        {"last man, 5 eliminations", RACE_LAST_MAN_STANDING, 28, false, 1, 2, 0, 5, 1, true, true},
        {"last man, 4 eliminations", RACE_LAST_MAN_STANDING, 28, false, 1, 2, 0, 4, 1, false, false},
        {"time attack at the limit", RACE_TIME_ATTACK, 28, false, 4, 1, 180000, 0, 1, true, false},
        {"time attack under it", RACE_TIME_ATTACK, 28, false, 4, 1, 179999, 0, 1, true, true},
        {"duel, 1st", RACE_DUEL, 28, false, 4, 1, 0, 0, 1, true, true},
        {"duel, 2nd", RACE_DUEL, 28, false, 4, 2, 0, 0, 1, true, false},
        {"pressure, out on the crash page", RACE_UNDER_PRESSURE, 29, false, 1, 1, 0, 0, 0, false, false},
        {"pressure, out", RACE_UNDER_PRESSURE, 28, false, 1, 1, 0, 0, 0, true, false},
        {"pressure, laps done", RACE_UNDER_PRESSURE, 28, false, 4, 5, 0, 0, 2, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        game->SetRaceType(c.type, -1);
        game->m_raceInfo.m_checkPointTimes = {20, 40, 60};
        netlib::GetOnline()->SetIsOnlineGame(c.multiplayer);
        stack->m_currentMenu = c.menu;
        for (RaceCar* car : track->m_cars)
            car->ResetCar();
        RaceCar* p = player();
        p->m_currentLap = c.lap;
        p->m_Rank = c.rank;
        p->m_lives = c.lives;
        p->m_Chrono.m_raceTime = c.playerTime;
        race.m_eliminations = c.eliminations;
        game->m_timeAttackMargin = 0;
        const bool ended = race.CheckRaceEnd(false, false);
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(game->m_raceWon, c.won);
        EXPECT_EQ(takeRequestedMenu(), !c.ended ? 0 : c.won ? MENU_RACE_WIN : MENU_RACE_LOSE);
        if (c.type == RACE_TIME_ATTACK && c.won)
            EXPECT_EQ(game->m_timeAttackMargin, -1);
    }
}

TEST(RaceTimeAttack, TheFinishLimitNeverReadsPastTheCheckpointList)
{
    // Outside career events: one lap's three times counted from the lap
    // line, laps x the last time.
    EXPECT_EQ(GS_Race::TimeAttackLimit({20, 40, 60}, 3, false), 180000);
    EXPECT_EQ(GS_Race::TimeAttackLimit({20, 40, 60}, 1, false), 60000);
    EXPECT_EQ(GS_Race::TimeAttackLimit({2147483}, 3, false), 6442449000LL);
    // A career event: three times per lap counted from the go, as its
    // checkpoints read them; the finish is the last checkpoint's time,
    // never multiplied by the laps.
    EXPECT_EQ(GS_Race::TimeAttackLimit({15, 30, 45}, 1, true), 45000);
    EXPECT_EQ(GS_Race::TimeAttackLimit({5, 10, 15, 20, 25, 30, 35, 40, 45}, 3, true), 45000);
    // A list whose columns stopped short: its last time; a longer one: the
    // time of checkpoint 3 x laps.
    EXPECT_EQ(GS_Race::TimeAttackLimit({5, 10, 15, 20}, 3, true), 20000);
    EXPECT_EQ(GS_Race::TimeAttackLimit({5, 10, 15, 20, 25, 30, 35}, 2, true), 30000);
    for (const bool career : {false, true})
    {
        EXPECT_EQ(GS_Race::TimeAttackLimit({}, 3, career), 0);
        EXPECT_EQ(GS_Race::TimeAttackLimit({20, 40, 60}, 0, career), 0);
    }
}

TEST_F(RaceRules, ThePreRaceMenusNeverEndAndForcingEndsWithTheGivenResult)
{
    game->SetRaceType(RACE_NORMAL, -1);
    stack->m_currentMenu = MENU_RACE_TRACK_PREVIEW;
    EXPECT_FALSE(race.CheckRaceEnd(true, true));
    EXPECT_EQ(takeRequestedMenu(), MENU_NONE);
    stack->m_currentMenu = MENU_RACE_NORMAL;
    player()->m_currentLap = 1;
    EXPECT_TRUE(race.CheckRaceEnd(true, false));
    EXPECT_EQ(takeRequestedMenu(), MENU_RACE_LOSE);
    EXPECT_TRUE(race.CheckRaceEnd(true, true));
    EXPECT_EQ(takeRequestedMenu(), MENU_RACE_WIN);
    game->m_isRaceEndDisabled = true;
    EXPECT_FALSE(race.CheckRaceEnd(true, true));
    game->m_isRaceEndDisabled = false;
}

TEST_F(RaceRules, TheProfileKeepsTheBooksOfEveryEndedRace)
{
    PlayerProfile* profile = game->GetCurrentProfile();
    ASSERT_NE(profile, nullptr);
    const PlayerProfile before = *profile;
    const auto finish = [&](eRaceType type, int rank, int takedowns, int wrecks, float cash) {
        game->SetRaceType(type, -1);
        game->m_raceInfo.m_checkPointTimes = {20, 40, 60};
        for (RaceCar* car : track->m_cars)
            car->ResetCar();
        RaceCar* p = player();
        p->m_currentLap = 4;
        p->m_Rank = rank;
        for (int i = 1; i <= takedowns; ++i)
            race_test::takeDown(p, track->m_cars[static_cast<std::size_t>(i)]);
        takeRequestedMenu(); // the takedown page's
        p->m_CrashCount = wrecks;
        p->m_cashBonus = cash;
        p->m_Chrono.m_raceTime = 1000;
        ASSERT_TRUE(race.CheckRaceEnd(false, false));
        takeRequestedMenu();
    };
    finish(RACE_NORMAL, 1, 4, 1, 2500.75f);
    finish(RACE_NORMAL, 1, 2, 3, 100.0f);
    EXPECT_EQ(profile->m_winStreak, before.m_winStreak + 2);
    // A time attack leaves the streak alone, a 2nd place ends it.
    finish(RACE_TIME_ATTACK, 1, 0, 0, 0.0f);
    EXPECT_EQ(profile->m_winStreak, before.m_winStreak + 2);
    finish(RACE_DUEL, 2, 0, 0, 0.0f);
    finish(RACE_NORMAL, 3, 0, 0, 0.0f);
    EXPECT_EQ(profile->m_winStreak, 0u);
    EXPECT_EQ(profile->m_racesDriven, before.m_racesDriven + 5);
    // The time attack takes no places.
    EXPECT_EQ(profile->m_firsts, before.m_firsts + 2);
    EXPECT_EQ(profile->m_seconds, before.m_seconds + 1);
    EXPECT_EQ(profile->m_thirds, before.m_thirds + 1);
    EXPECT_EQ(profile->m_mostTakedowns, std::max(before.m_mostTakedowns, 4u));
    EXPECT_EQ(profile->m_mostCrashes, std::max(before.m_mostCrashes, 3u));
    EXPECT_EQ(profile->m_mostBonusCash, std::max(before.m_mostBonusCash, 2500u));
}

TEST_F(RaceRules, TheCollectorRanksByCollectedItems)
{
    game->SetRaceType(RACE_COLLECTOR, -1);
    const int items[6] = {4, 9, 0, 12, 4, 1};
    const int ranks[6] = {1, 6, 2, 5, 3, 4};
    for (int i = 0; i < 6; ++i)
    {
        RaceCar* car = track->m_cars[static_cast<std::size_t>(i)];
        car->ResetCar();
        car->m_collectedItems = items[i];
        car->m_Rank = ranks[i];
    }
    // The race's clock, started at the go (as the countdown starts it in
    // every race type), past the 210 s of a quick collector race.
    game->m_time = 0;
    track->m_chrono.Start();
    game->m_time = 210000;
    EXPECT_FALSE(race.CheckRaceEnd(false, false));
    game->m_time = 210001;
    ASSERT_TRUE(race.CheckRaceEnd(false, false));
    EXPECT_EQ(takeRequestedMenu(), MENU_RACE_LOSE);
    // 12, 9, then the two cars with 4 by their rank (1 before 3), 1, 0.
    const int expected[6] = {3, 2, 6, 1, 4, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(track->m_cars[static_cast<std::size_t>(i)]->m_Rank, expected[i]) << i;
}

TEST(RaceStars, TheStarFunctionsAtTheirBoundaries)
{
    // level 1 is never read: 999 stands in for it.
    EXPECT_EQ(StarNumberByRank(1), 3);
    EXPECT_EQ(StarNumberByRank(3), 1);
    EXPECT_EQ(StarNumberByRank(4), 0);
    EXPECT_EQ(StarNumberByRank(6), 0);
    const struct
    {
        int v;
        int time, takedown, wreck;
        float driftValue;
        int drift;
    } rows[] = {
        // levels 2 = 10, 3 = 20
        {-1, 0, 0, 1, -0.01f, 0}, {0, 0, 1, 1, 0.0f, 1},   {9, 1, 1, 2, 9.99f, 1},
        {10, 2, 2, 2, 10.0f, 2},  {19, 2, 2, 3, 19.99f, 2}, {20, 3, 3, 3, 20.0f, 3},
        {21, 3, 3, 3, 25.0f, 3},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.v);
        EXPECT_EQ(StarNumberByTimeDiff(r.v, 999, 10, 20), r.time);
        EXPECT_EQ(StarNumberByTakeDownDiff(r.v, 999, 10, 20), r.takedown);
        EXPECT_EQ(StarNumberByDriftDiff(r.driftValue, 999, 10, 20), r.drift);
    }
    // Wrecks: fewer is better, and never 0 stars.
    EXPECT_EQ(StarNumberByWreck(2, 999, 5, 2), 3);
    EXPECT_EQ(StarNumberByWreck(3, 999, 5, 2), 2);
    EXPECT_EQ(StarNumberByWreck(5, 999, 5, 2), 2);
    EXPECT_EQ(StarNumberByWreck(6, 999, 5, 2), 1);
    EXPECT_EQ(StarNumberByWreck(1000, 999, 5, 2), 1);
}

TEST_F(RaceRules, ACareerEventRatesItsRaceWithItsBonusesUpToSevenStars)
{
    // A drift event: objective 100 in 180 s, levels 3/2/1 at 50/20/0, all
    // four bonuses (drift 150, 2 takedowns, at most 1 wreck, 300 cash).
    ASSERT_TRUE(game_test::runPackWriter(
        "sys.path.insert(0, os.path.join(os.path.dirname(p.__file__), '..', 'career'))\n"
        "import careerwriter as c\n"
        "put('race_events.bin', c.event_file([c.event(7, race_type=9, params=(1, 0, 100, 180), stars=(50, 20, 0),"
        " bonus=(150, 2, 1, 300)), c.event(8, race_type=4, params=(3, 2), stars=(0, 2, 4))]))",
        "write_race_packs.py"));
    std::ifstream file(m_gAppPath + "race_events.bin", std::ios::binary);
    const std::vector<std::uint8_t> events((std::istreambuf_iterator<char>(file)), {});
    file.close();
    std::filesystem::remove(m_gAppPath + "race_events.bin");
    ASSERT_FALSE(events.empty());
    EventManager* manager = EventManager::GetInstance();
    ASSERT_TRUE(manager->Load(events.data(), events.size()));
    game->SetRaceType(RACE_DRIFT, 0);
    game->m_isCareerEvent = true;
    game->m_currentEventId = 7;
    EXPECT_EQ(game->m_raceInfo.m_driftTarget, 100);
    // The race's clock from the go; the player drives (drifts and takes
    // opponents down) while it runs.
    game->m_time = 0;
    track->m_chrono.Start();
    RaceCar* p = player();
    race_test::drift(p, 120.0f); // 20 over: 2 stars
    EXPECT_EQ(race.GetBaseStarCount(0), 2);
    EXPECT_EQ(race.ProcessEventStarCount(0), 2 + 1); // no wrecks is a bonus
    race_test::drift(p, 30.0f);
    race_test::takeDown(p, track->m_cars[1]);
    race_test::takeDown(p, track->m_cars[2]);
    takeRequestedMenu(); // the takedown page's
    p->m_cashBonus = 300.0f;
    EXPECT_EQ(race.GetBaseStarCount(0), 3);
    EXPECT_EQ(race.ProcessEventStarCount(0), 7);
    EXPECT_EQ(race.ProcessEventStarCount(-1), 0);
    EXPECT_EQ(race.GetBaseStarCount(-1), 0);
    // The live objectives of the HUD: the next level's parameter on top.
    EXPECT_EQ(race.GetCurrentDriftObjective(), 100 + 50);
    // The live flags follow the bonuses while driving.
    p->m_CrashCount = 2;
    race.Preupdate(33);
    EXPECT_TRUE(game->m_bonusFlags[0]);
    EXPECT_TRUE(game->m_bonusFlags[1]);
    EXPECT_FALSE(game->m_bonusFlags[2]);
    EXPECT_TRUE(game->m_bonusFlags[3]);
    EXPECT_EQ(game->m_liveStars, 3);
    // The race ends past its 180 s: stored stars and the won flag.
    game->m_time = 180000;
    EXPECT_FALSE(race.CheckRaceEnd(false, false));
    game->m_time = 180001;
    ASSERT_TRUE(race.CheckRaceEnd(false, false));
    EXPECT_EQ(takeRequestedMenu(), MENU_RACE_WIN);
    EXPECT_EQ(manager->GetEventStar(0), 6);

    // Under pressure: a won event earns at least a star however many wrecks.
    game->SetRaceType(RACE_UNDER_PRESSURE, 1);
    game->m_isCareerEvent = true;
    game->m_currentEventId = 8;
    p->m_CrashCount = 40;
    EXPECT_EQ(race.GetBaseStarCount(1), 1);
}

TEST_F(RaceRules, EliminationsAt60_105_150And180SecondsThenTheRaceStopsAt210)
{
    game->SetRaceType(RACE_LAST_MAN_STANDING, -1);
    race.ResetRace();
    for (RaceCar* car : track->m_cars)
        car->ResetCar();
    for (int i = 0; i < 6; ++i)
        track->m_cars[static_cast<std::size_t>(i)]->m_Rank = i + 1;
    game->m_time = 0;
    track->m_chrono.Start();
    std::vector<int> eliminatedAt;
    std::vector<int> beeps;
    // The scene's frame takes eliminated cars out; the end check ends the
    // race after the fifth expiry.
    for (int t = 0; t <= 215000 && race.m_eliminations <= 4; t += 100)
    {
        game->m_time = t;
        const int before = race.m_eliminations;
        const int beepBefore = race.m_eliminationBeepAt;
        race.CheckDisqualification();
        track->m_race.UpdateLifeStatus();
        if (race.m_eliminations != before)
            eliminatedAt.push_back(t);
        if (race.m_eliminationBeepAt < beepBefore && t < 60000)
            beeps.push_back(t);
    }
    EXPECT_EQ(eliminatedAt, (std::vector<int>{60000, 105000, 150000, 180000, 210000}));
    // The fifth expiry stops the scene chronometer and eliminates nobody.
    EXPECT_FALSE(track->m_chrono.IsRunning());
    EXPECT_EQ(track->m_chrono.GetElapsedRaceTime(), 210000);
    int out = 0;
    for (RaceCar* car : track->m_cars)
        out += car->IsDisqualified() ? 1 : 0;
    // The last four places, the player's car (rank 1) kept.
    EXPECT_EQ(out, 4);
    EXPECT_FALSE(track->m_cars[0]->IsDisqualified());
    EXPECT_FALSE(track->m_cars[1]->IsDisqualified());
    // One beep a second over the last ten seconds before the first one.
    EXPECT_EQ(beeps, (std::vector<int>{50000, 51000, 52000, 53000, 54000, 55000, 56000, 57000, 58000, 59000}));
    EXPECT_TRUE(race.CheckRaceEnd(false, false));
}

TEST_F(RaceRules, SlowMotionAndTheNetworkRacePause)
{
    EXPECT_EQ(GS_Race::SlowMotionStep(3, 4), 1);
    EXPECT_EQ(GS_Race::SlowMotionStep(3, 0), 0);
    EXPECT_EQ(GS_Race::SlowMotionStep(33, 2), 16);
    EXPECT_EQ(GS_Race::SlowMotionStep(33, 1), 33);
    // A network race that another player drives too only sets the flag.
    netlib::GetOnline()->SetIsOnlineGame(true);
    ASSERT_NE(NetworkManager::GetInstance()->AddPlayer(1), nullptr);
    race.SetGamePause(true, false);
    EXPECT_TRUE(race.m_paused);
    EXPECT_FALSE(track->m_paused);
    race.SetGamePause(false, false);
    netlib::GetOnline()->SetIsOnlineGame(false);
    *NetworkManager::GetInstance() = NetworkManager{};
    // Offline every car's chronometer stops with the scene.
    game->m_time = 0;
    track->StartAllCarChronos();
    game->m_time = 500;
    race.SetGamePause(true, false);
    EXPECT_TRUE(track->m_paused);
    game->m_time = 900;
    EXPECT_EQ(player()->m_Chrono.GetElapsedRaceTime(), 500);
    EXPECT_EQ(track->m_chrono.GetElapsedRaceTime(), 500);
    race.SetGamePause(false, false);
    game->m_time = 1000;
    EXPECT_EQ(player()->m_Chrono.GetElapsedRaceTime(), 600);
    EXPECT_EQ(track->m_chrono.GetElapsedRaceTime(), 600);
    // A second lost-connection pause only shows the notice again.
    race.PauseToIGM(12);
    EXPECT_EQ(race.m_igmState, 1);
    EXPECT_EQ(race.m_connectionNotices, 1);
    const int chrono = player()->m_Chrono.GetElapsedRaceTime();
    // The race already waits on a lost link: the peers' silence is told,
    // and the multiplayer manager's watchdog forgets when they last spoke.
    NetworkManager::GetInstance()->m_lastPeerDataTime = 5000;
    race.PauseToIGM(12);
    EXPECT_EQ(race.m_connectionNotices, 2);
    EXPECT_TRUE(race.m_paused);
    EXPECT_EQ(player()->m_Chrono.GetElapsedRaceTime(), chrono);
    EXPECT_EQ(NetworkManager::GetInstance()->m_lastPeerDataTime, 0u);
}

TEST_F(RaceRules, SmashedBreakablesGiveAtMostOneVoiceLineAndFewerThanFiveAreDropped)
{
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
    {
        GameRandom::Seed(seed);
        race.m_havocLines.clear();
        race.m_havocPending = 8;
        race.m_havocTimer = 0;
        race.UpdateHavoc(33);
        EXPECT_LE(race.m_havocLines.size(), 1u);
        for (int line : race.m_havocLines)
        {
            EXPECT_GE(line, GS_Race::VFX_URBAN_HAVOC_01);
            EXPECT_LE(line, GS_Race::VFX_URBAN_HAVOC_01 + 4);
        }
        EXPECT_EQ(race.m_havocPending, 3);
        for (int i = 0; i < 4; ++i)
            race.UpdateHavoc(1000);
        EXPECT_EQ(race.m_havocPending, 3);
        race.UpdateHavoc(1);
        EXPECT_EQ(race.m_havocPending, 0);
        EXPECT_EQ(race.m_havocTimer, 0);
    }
}

TEST_F(RaceRules, ThePauseMenuButtonsResumeAndQuit)
{
    race.PauseToIGM(0);
    ASSERT_EQ(race.m_igmState, 1);
    race.IGMExecuteButton(GS_Race::BTN_RESUME);
    EXPECT_EQ(race.m_igmState, 0);
    EXPECT_FALSE(race.m_paused);
    // Buttons do nothing while the menu is closed.
    race.IGMExecuteButton(GS_Race::BTN_RETURN);
    EXPECT_EQ(takeRequestedMenu(), MENU_NONE);
    race.PauseToIGM(0);
    race.IGMExecuteButton(GS_Race::BTN_BACK);
    EXPECT_EQ(takeRequestedMenu(), MENU_NONE);
    race.m_quitFromBack = true;
    race.IGMExecuteButton(GS_Race::BTN_BACK);
    EXPECT_EQ(takeRequestedMenu(), MENU_MAIN);
    EXPECT_FALSE(race.m_quitFromBack);
    race.IGMExecuteButton(GS_Race::BTN_RETURN);
    EXPECT_EQ(takeRequestedMenu(), MENU_MAIN);
}

} // namespace
