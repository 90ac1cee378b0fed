// The launcher's race ("--race --ai") on the sample data set, stepped as the
// launcher steps it (LauncherRaceWatch.h), in every race type the sample
// data offers: the quick races of the race menu and, in the long form, the
// sample cup's career events. Every car is watched on every frame: on the
// road's floor, between the walls and never through one, traffic placed
// only on free road, eliminated cars out of the race, and no rain inside the
// tunnel. The short form
// drives one lap (last man standing: to its first elimination); the
// several-seed long form runs outside CTest (game/race/README.md).
#include "game/testing/LauncherRaceWatch.h"

#include "game/base/GameFolders.h"
#include "game/front/T_SWFManager.h"
#include "game/testing/SampleData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

class LauncherRace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::DestroyInstance();
        game_test::copySampleData(m_gAppPath);
    }
    void TearDown() override
    {
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
            std::filesystem::remove_all(item.path(), ignored);
    }
};

struct RaceCase
{
    const char* name;
    race_watch::Setup setup;
};

race_watch::Setup quick(int type, int laps = 1)
{
    race_watch::Setup s;
    s.raceType = type;
    s.laps = laps;
    s.untilPlayerLaps = 1;
    s.draw = false;
    return s;
}

// The collector race of three laps to the player's finish, with the seed 1:
// the opponents ahead take items from the line the player's car drives, so
// its items are those it steers to or they left.
race_watch::Setup collector()
{
    race_watch::Setup s = quick(RACE_COLLECTOR, 3);
    s.seed = 1;
    s.untilPlayerLaps = 3;
    return s;
}

race_watch::Setup underPressureToItsEnd()
{
    race_watch::Setup s = quick(RACE_UNDER_PRESSURE, 3);
    s.seed = 4;
    s.untilPlayerLaps = 0;
    return s;
}

// Under pressure's three laps with the seed 6: a car drove into a pile-up
// wreck and pushed it down the road (once 222 units in a frame on the ramp).
race_watch::Setup underPressureSeed6ToItsEnd()
{
    race_watch::Setup s = underPressureToItsEnd();
    s.seed = 6;
    return s;
}

// Beat them all with the seed 3, its first 100 seconds: a light car ran
// into a heavy car's side and the parting pushed it sideways on top of its
// own drive, 376 km/h into the tunnel's wall where neither drove 330.
race_watch::Setup beatThemAllSideContact()
{
    race_watch::Setup s = quick(RACE_BEAT_THEM_ALL, 3);
    s.seed = 3;
    s.untilPlayerLaps = 0;
    s.frameLimit = 60 * 100;
    return s;
}

race_watch::Setup lastManStanding()
{
    race_watch::Setup s;
    s.raceType = RACE_LAST_MAN_STANDING;
    s.laps = 3;
    s.untilEliminated = 1;
    s.draw = false;
    return s;
}

class LauncherRaceType : public LauncherRace, public ::testing::WithParamInterface<RaceCase>
{
};

// Each quick race type of the sample set, one lap of it (last man
// standing: to its first elimination and ten seconds on; the collector race:
// its three laps) with the seed 1, and under pressure's three laps with
// the seed 4, in which AI cars wrecked together are put back on the road
// at one place and parted (once the race frame's second look at the pairs
// parted them again: a standing car moved 307 in a frame) and a car ran
// into a pile-up wreck (it pushed the wreck down the road at its own speed
// for three seconds, and the wreck shoved the car ahead 205 in a frame);
// under pressure with the seed 6 and beat them all with the seed 3, whose
// contacts pushed a wreck along and a touched car faster than either car
// drove;
// the time attack below, the career's events (a normal race, a duel and a
// beat-them-all race on the same track) in the long form.
TEST_P(LauncherRaceType, KeepsEveryCarOnTheRoadBetweenTheWalls)
{
    const race_watch::Outcome r = race_watch::run(m_gAppPath.c_str(), GetParam().setup);
    ASSERT_TRUE(r.loaded);
    EXPECT_GT(r.drivingFrames, 60 * 20) << "twenty seconds of driving at least";
    EXPECT_EQ(r.watch.faults(), 0) << r.watch.report();
    if (GetParam().setup.untilEliminated > 0)
        EXPECT_GE(r.eliminations, 1);
    // The far turn starts the rain: it falls outside the tunnel and is seen
    // from inside it (none in it is a fault of the watch).
    if (GetParam().setup.raceType == RACE_NORMAL)
    {
        EXPECT_GT(r.watch.rainOutside, 0);
        EXPECT_GT(r.watch.rainyTunnelFrames, 60) << "a second in the tunnel at least";
    }
    // A collector race finds the items it asks for on the road, and the
    // player's car takes some of them.
    if (GetParam().setup.raceType == RACE_COLLECTOR)
    {
        EXPECT_GE(r.collectibles, r.collectorTarget);
        EXPECT_GT(r.collected, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SampleSet, LauncherRaceType,
    ::testing::Values(RaceCase{"Normal", quick(RACE_NORMAL)}, RaceCase{"LastManStanding", lastManStanding()},
                      RaceCase{"Duel", quick(RACE_DUEL)}, RaceCase{"UnderPressure", quick(RACE_UNDER_PRESSURE)},
                      RaceCase{"UnderPressureToItsEnd", underPressureToItsEnd()},
                      RaceCase{"UnderPressureSeed6ToItsEnd", underPressureSeed6ToItsEnd()},
                      RaceCase{"BeatThemAll", quick(RACE_BEAT_THEM_ALL)},
                      RaceCase{"BeatThemAllSideContact", beatThemAllSideContact()},
                      RaceCase{"Collector", collector()}, RaceCase{"Drift", quick(RACE_DRIFT)}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

// A time attack of one lap to its end: the player's car, driven by the AI at
// the sample cars' pace (a lap in some 28 s), beats the track's limit, and
// the limit fits the lap: less than one and a half times the lap it took.
TEST_F(LauncherRace, ATimeAttackLapBeatsALimitThatFitsTheTrack)
{
    race_watch::Setup setup = quick(RACE_TIME_ATTACK);
    setup.untilPlayerLaps = 0;
    const race_watch::Outcome r = race_watch::run(m_gAppPath.c_str(), setup);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.resultMenu, MENU_RACE_WIN) << r.raceTime << " ms against " << r.timeAttackLimit;
    EXPECT_LT(r.raceTime, r.timeAttackLimit);
    EXPECT_LT(r.timeAttackLimit, r.raceTime * 3 / 2) << r.raceTime << " ms against " << r.timeAttackLimit;
    EXPECT_EQ(r.watch.faults(), 0) << r.watch.report();
}

// A normal race of one lap to its end and five seconds of its end page, on
// which the cars drive on: the place the race gives the player's car (the
// HUD's place counter and the end page show it) stays the one it crossed
// the finish line in, as a spectator counts the cars crossing.
TEST_F(LauncherRace, ThePlaceAfterTheFinishIsTheFinishingPlace)
{
    race_watch::Setup setup = quick(RACE_NORMAL);
    setup.untilPlayerLaps = 0;
    // With the seed 2 the player finishes fifth and the last car passes it
    // on the end page.
    setup.seed = 2;
    setup.framesAfterEnd = 300;
    const race_watch::Outcome r = race_watch::run(m_gAppPath.c_str(), setup);
    ASSERT_TRUE(r.ended);
    ASSERT_GT(r.finishPlaceFirst, 0);
    EXPECT_GE(r.rankAfterEndLowest, r.finishPlaceFirst) << r.rankAfterEndLowest << " to " << r.rankAfterEndHighest;
    EXPECT_LE(r.rankAfterEndHighest, r.finishPlaceLast) << r.finishPlaceFirst << " to " << r.finishPlaceLast;
}

// The race HUD's first message line as the player reads it (the sample
// HUD's text field "hud.msg1").
std::string hudMessage()
{
    FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
    const char* text = hud != nullptr ? hud->GetText(hud->Find("hud.msg1")) : nullptr;
    return text != nullptr ? text : "";
}

// A key of the window pressed or released, through the device's events as
// the launcher's window sends them (the arrows: 37 left, 38 up, 39 right).
void windowKey(int code, bool pressed)
{
    travik::SEvent event{};
    event.EventType = travik::EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = code;
    event.KeyInput.PressedDown = pressed;
    Application::s_pInstance->GetDevice()->postEventFromUser(event, false);
}

// The sample track is a road of left-hand driving whose traffic keeps to the
// left half: the AI-driven player's car, on the last place of a full grid
// (left of the route), races in its own direction's lanes through a lap
// and reads "ONCOMING" on few frames, if any.
TEST_F(LauncherRace, OncomingShowsOnFewFramesOfARacingLap)
{
    race_watch::Setup setup = quick(RACE_NORMAL);
    int driving = 0;
    int shown = 0;
    setup.onFrame = [&](const TrackSceneRace&, bool isDriving) {
        if (!isDriving)
            return;
        ++driving;
        shown += hudMessage() == "ONCOMING" ? 1 : 0;
    };
    race_watch::run(m_gAppPath.c_str(), setup);
    ASSERT_GT(driving, 60 * 20);
    EXPECT_LT(shown, driving / 20) << shown << " of " << driving << " driving frames";
}

// A time attack driven by the arrow keys along the start straight (x =
// 14000, driven towards +z, its right half at lower x): the car holds some
// 115 km/h, keeps 400 left of the middle for five seconds, then crosses to
// 500 right of it, into the other direction's lanes, and holds there to
// the straight's end. "ONCOMING" shows only over there: never on the left,
// and over there once a message shown before the crossing would have gone
// (a message stays two seconds after its last event).
TEST_F(LauncherRace, OncomingShowsInTheOtherDirectionsLanes)
{
    constexpr float kMiddle = 14000.0f;
    constexpr float kStraightEnd = 23000.0f;
    constexpr int kCross = 300;
    race_watch::Setup setup = quick(RACE_TIME_ATTACK);
    setup.playerByAI = false;
    setup.untilPlayerLaps = 0;
    setup.frameLimit = 60 * 40;
    int frame = 0;
    float lastX = 0.0f;
    bool gas = false;
    int steering = 0;
    int leftShown = 0;
    int rightFrames = 0;
    int lateFrames = 0;
    int lateShown = 0;
    setup.onFrame = [&](const TrackSceneRace&, bool driving) {
        const RaceCar* car = Game::s_pInstance->GetPlayer(0);
        if (!driving || car == nullptr || car->m_position.z > kStraightEnd)
            return;
        const float x = car->m_position.x;
        if (frame == 0)
            lastX = x;
        const bool wantGas = car->GetCurrentSpeed(false) < 115.0f;
        if (wantGas != gas)
            windowKey(38, gas = wantGas);
        // Steer for a sideways speed that falls as the car nears its line.
        const float target = frame < kCross ? kMiddle + 400.0f : kMiddle - 500.0f;
        const float sideways = x - lastX;
        lastX = x;
        const float wanted = std::clamp((target - x) * 0.03f, -12.0f, 12.0f);
        const int key = sideways < wanted - 1.5f ? 37 : sideways > wanted + 1.5f ? 39 : 0;
        if (key != steering)
        {
            if (steering != 0)
                windowKey(steering, false);
            if (key != 0)
                windowKey(key, true);
            steering = key;
        }
        const bool shown = hudMessage() == "ONCOMING";
        if (frame < kCross)
            leftShown += shown ? 1 : 0;
        else if (x < kMiddle - 100.0f && ++rightFrames > 150)
        {
            ++lateFrames;
            lateShown += shown ? 1 : 0;
        }
        ++frame;
    };
    race_watch::run(m_gAppPath.c_str(), setup);
    ASSERT_GE(frame, kCross);
    ASSERT_GT(lateFrames, 30) << rightFrames << " frames in the other direction's lanes";
    EXPECT_EQ(leftShown, 0);
    EXPECT_GT(lateShown, lateFrames / 2) << lateShown << " of " << lateFrames;
}

// The long form in the test build: three laps (or the whole race) of each
// race type with the seeds 1 to 5, the race not drawn. Skipped unless
// NL_LONG_RACES is set (NL_LONG_RACES=1 game_tests
// --gtest_filter='Long/*'); the drawn long form is the benchmark
// BM_LauncherRace.
struct LongCase
{
    int row;
    std::uint32_t seed;
};

class LauncherRaceLong : public LauncherRace, public ::testing::WithParamInterface<LongCase>
{
};

TEST_P(LauncherRaceLong, KeepsEveryCarOnTheRoadBetweenTheWalls)
{
    if (std::getenv("NL_LONG_RACES") == nullptr)
        GTEST_SKIP() << "NL_LONG_RACES is not set";
    static const int kTypes[] = {RACE_NORMAL, RACE_LAST_MAN_STANDING, RACE_TIME_ATTACK, RACE_DUEL,
                                 RACE_UNDER_PRESSURE, RACE_BEAT_THEM_ALL, RACE_COLLECTOR, RACE_DRIFT};
    race_watch::Setup setup;
    const int row = GetParam().row;
    if (row < 8)
        setup.raceType = kTypes[row];
    else
        setup.careerEvent = row - 8;
    setup.laps = 3;
    setup.seed = GetParam().seed;
    setup.draw = false;
    setup.frameLimit = 60 * 60 * 12;
    const race_watch::Outcome r = race_watch::run(m_gAppPath.c_str(), setup);
    ASSERT_TRUE(r.loaded);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.watch.faults(), 0) << r.watch.report();
    if (setup.raceType == RACE_COLLECTOR && row < 8)
        EXPECT_GT(r.collected, 0) << r.collected << " of " << r.collectorTarget;
    if (setup.raceType == RACE_TIME_ATTACK && row < 8)
        EXPECT_EQ(r.resultMenu, MENU_RACE_WIN) << r.raceTime << " ms against " << r.timeAttackLimit;
}

std::vector<LongCase> longCases()
{
    std::vector<LongCase> cases;
    for (int row = 0; row < 11; ++row)
        for (std::uint32_t seed = 1; seed <= 5; ++seed)
            cases.push_back({row, seed});
    return cases;
}

const char* const kLongNames[] = {"Normal",       "LastManStanding", "TimeAttack", "Duel",
                                  "UnderPressure", "BeatThemAll",    "Collector",  "Drift",
                                  "CareerNormal", "CareerDuel",      "CareerBeatThemAll"};

std::string longName(const ::testing::TestParamInfo<LongCase>& info)
{
    return std::string(kLongNames[info.param.row]) + "_" + std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(Long, LauncherRaceLong, ::testing::ValuesIn(longCases()), longName);

} // namespace
