#include "LogicCarTestSupport.h"

#include "game/base/GameClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{

using car_test::LogicCarTest;
using car_test::RecordingWorld;
using car_test::TestLogicCar;
using travik::core::vector3df;

// A network race of one lap seen from a guest, its player's race clock at
// `time` ms.
RecordingWorld oneLapNetworkRace(int time)
{
    RecordingWorld world;
    world.online = true;
    world.laps = 1;
    world.playerTime = time;
    return world;
}

// Round the test's square route from just past the line (target point 1)
// back over it: points 2, 3 and 0, then 1 again.
void driveALap(TestLogicCar& car)
{
    for (int point : {2, 3, 0, 1})
        car.SetTargetNavPointIndex(point, true);
}

// The game's random draw of 0..99 after the seed, worked out here from the
// generator's rule (x 1664525 + 1013904223, top 16 bits).
int drawAfterSeed(std::uint32_t seed)
{
    const std::uint32_t next = seed * 1664525u + 1013904223u;
    return static_cast<int>((next >> 16) % 100);
}

std::uint32_t seedDrawing(int value)
{
    for (std::uint32_t s = 1;; ++s)
        if (drawAfterSeed(s) == value)
            return s;
}

TEST_F(LogicCarTest, LapsCountForwardCrossingsAndNewLapOnlyOncePerLap)
{
    world.laps = 2;
    TestLogicCar car(&world, 0, CONTROL_TYPE_PLAYER);
    car.ResetCar();
    car.newLaps = car.lapChanges = 0;
    ASSERT_EQ(car.m_currentLap, 0);
    struct Step
    {
        int from, to;
        int lap, newLaps, lapChanges, highest, displayed;
    } steps[] = {
        {0, 1, 1, 0, 1, 0, 1}, // first crossing: lap 1 is not a new lap
        {0, 1, 2, 1, 1, 1, 2}, // lap 2, new
        {1, 0, 1, 1, 2, 1, 2}, // backwards over the line
        {0, 1, 2, 1, 3, 1, 2}, // forward again: no second new lap
        {0, 1, 3, 2, 3, 2, 2}, // lap 3 is new; the display holds at the race laps
        {1, 2, 3, 2, 3, 2, 2}, // not the start line
    };
    for (const Step& s : steps)
    {
        car.SetTargetNavPointIndex(s.from, false);
        car.SetTargetNavPointIndex(s.to, true);
        EXPECT_EQ(car.m_targetNavPointIndex, s.to);
        EXPECT_EQ(car.m_currentLap, s.lap) << s.from << "->" << s.to;
        EXPECT_EQ(car.newLaps, s.newLaps);
        EXPECT_EQ(car.lapChanges, s.lapChanges);
        EXPECT_EQ(car.m_highestLap, s.highest);
        EXPECT_EQ(car.m_displayedLap, s.displayed);
    }
    EXPECT_EQ(world.sceneNewLaps, 2);
    EXPECT_TRUE(world.sentLaps.empty());
}

TEST_F(LogicCarTest, StartLinesHoldTheLapAndOtherLinesLeaveIt)
{
    const int start = car_test::addNavLine(*nav, {{0, 0, -500}, {0, 0, 0}, {0, 0, 500}}, NAVLINE_START, "start0");
    const int custom = car_test::addNavLine(*nav, {{0, 0, -500}, {0, 0, 0}, {0, 0, 500}}, NAVLINE_CUSTOM, "x");
    TestLogicCar car(&world, 0, CONTROL_TYPE_PLAYER);
    car.m_currentLap = 2;
    car.m_navLineIndex = custom;
    car.SetTargetNavPointIndex(0, false);
    car.SetTargetNavPointIndex(1, true);
    EXPECT_EQ(car.m_currentLap, 2);
    car.m_navLineIndex = start;
    car.SetTargetNavPointIndex(0, false);
    car.SetTargetNavPointIndex(1, true);
    EXPECT_EQ(car.m_currentLap, 0);
}

TEST_F(LogicCarTest, OnlyThePlayerAndAICarsSendTheirLaps)
{
    world.online = true;
    TestLogicCar player(&world, 0, CONTROL_TYPE_PLAYER);
    TestLogicCar ai(&world, 2, CONTROL_TYPE_AI);
    TestLogicCar remote(&world, 3, CONTROL_TYPE_NETWORK);
    for (TestLogicCar* car : {&player, &ai, &remote})
    {
        car->SetTargetNavPointIndex(0, false);
        car->SetTargetNavPointIndex(1, true);
    }
    EXPECT_EQ(player.m_currentLap, 1);
    EXPECT_EQ(ai.m_currentLap, 1);
    EXPECT_EQ(remote.m_currentLap, 0);
    EXPECT_EQ(remote.m_targetNavPointIndex, 1);
    ASSERT_EQ(world.sentLaps.size(), 2u);
    EXPECT_EQ(world.sentLaps[0], std::make_pair(0, 1));
    EXPECT_EQ(world.sentLaps[1], std::make_pair(2, 1));

    // The host reports an AI car that finished, with the player's race time.
    EXPECT_TRUE(world.reportedTimes.empty());
    world.host = true;
    world.playerTime = 123456;
    ai.SetCurrentLap(4);
    ASSERT_EQ(world.reportedTimes.size(), 1u);
    EXPECT_EQ(world.reportedTimes[0], std::make_pair(-2, 123456));
    player.SetCurrentLap(4);
    EXPECT_EQ(world.reportedTimes.size(), 1u);
}

// A guest's AI car, driven by the host, is handed to the guest when the host
// leaves a one-lap race just after the start, before the guest has seen the
// car cross the line that the host's lap message already counted: the car
// finishes once, when it next crosses the line, not when it first crosses
// it here (a finish 2.5 s into the race was seen).
TEST_F(LogicCarTest, AnAICarHandedOverBeforeItsCrossingIsSeenCountsItOnce)
{
    RecordingWorld guest = oneLapNetworkRace(2508);
    TestLogicCar ai(&guest, 3, CONTROL_TYPE_NETWORK_AI);
    const auto cross = [&] {
        ai.SetTargetNavPointIndex(0, false);
        ai.SetTargetNavPointIndex(1, true);
    };
    ai.SetCurrentLap(1); // the host's MsgSetLap
    // The host leaves: this game drives the AI cars now.
    guest.host = true;
    ai.SetCarControlType(CONTROL_TYPE_AI);
    cross();
    EXPECT_EQ(ai.m_currentLap, 1);
    EXPECT_TRUE(guest.reportedTimes.empty()) << "finished " << guest.reportedTimes.size() << " times at the start";
    // Round the square to the line again: the finish.
    guest.playerTime = 31614;
    for (int point : {2, 3, 0})
        ai.SetTargetNavPointIndex(point, true);
    cross();
    ASSERT_EQ(guest.reportedTimes.size(), 1u);
    EXPECT_EQ(guest.reportedTimes[0], std::make_pair(-3, 31614));

    // A car that had finished under its old driver is not finished again,
    // though this game saw it cross the line once more.
    TestLogicCar done(&guest, 4, CONTROL_TYPE_NETWORK_AI);
    guest.host = false;
    done.SetCurrentLap(1); // the old driver's last lap message
    for (int lap = 0; lap < 3; ++lap)
        driveALap(done);
    guest.finishedElsewhere.push_back(4); // and its finish
    guest.host = true;
    guest.reportedTimes.clear();
    done.SetCarControlType(CONTROL_TYPE_AI);
    EXPECT_EQ(done.m_currentLap, 1);
    EXPECT_TRUE(guest.reportedTimes.empty());
}

// The AI cars are handed to a guest whose game never had their driver's lap
// message, or saw a car cross the line its driver had not yet: the lap goes
// by the crossings this game saw (in a race of one lap, a crossing of the
// start and one of the finish), short of a finish, which is its old
// driver's to report (should none come, the next crossing here is it).
TEST_F(LogicCarTest, AnAICarHandedOverWithoutItsLapMessageCountsTheCrossingsSeen)
{
    struct
    {
        const char* what;
        int messageLap; // the old driver's last lap message that came
        int crossingsSeen;
        int lapAfter;
        bool finishedAtHandOver;
        bool finishedOnNextCrossing;
        int messageAgeMs = 0; // how long before the hand-over it came
    } cases[] = {
        {"the start's crossing seen, its message never came", 0, 1, 1, false, true},
        {"the start's crossing seen, its message came", 1, 1, 1, false, true},
        {"the finish seen here, its driver's report still to come", 1, 2, 1, false, true},
        {"nothing seen yet", 0, 0, 0, false, false},
        {"the start's message came just now, ahead of the car seen", 1, 0, 0, false, false, 300},
        // This game went 13 s after the host: the car was past the line
        // when it was first seen here. Its next crossing is the finish (the
        // car never finished when it took lap 0).
        {"the start's crossing missed here, its message came 28 s before", 1, 0, 1, false, true, 28000},
    };
    for (const auto& c : cases)
    {
        RecordingWorld guest = oneLapNetworkRace(30100);
        TestLogicCar ai(&guest, 3, CONTROL_TYPE_NETWORK_AI);
        ai.SetTargetNavPointIndex(0, false);
        for (int n = 0; n < c.crossingsSeen; ++n)
        {
            if (n == 0)
                ai.SetTargetNavPointIndex(1, true);
            else
                driveALap(ai);
        }
        ai.TakeDriversLap(c.messageLap);
        ai.m_carTime += c.messageAgeMs;
        guest.host = true;
        ai.SetCarControlType(CONTROL_TYPE_AI);
        EXPECT_EQ(ai.m_currentLap, c.lapAfter) << c.what;
        EXPECT_EQ(guest.reportedTimes.size(), c.finishedAtHandOver ? 1u : 0u) << c.what;
        if (c.finishedAtHandOver)
        {
            EXPECT_EQ(guest.reportedTimes, (std::vector<std::pair<int, int>>{{-3, 30100}})) << c.what;
            continue; // a finished AI car stops
        }
        guest.playerTime = 31000;
        if (c.crossingsSeen == 0)
            ai.SetTargetNavPointIndex(1, true);
        else
            driveALap(ai);
        EXPECT_EQ(guest.reportedTimes.size(), c.finishedOnNextCrossing ? 1u : 0u) << c.what;
    }
}

// An AI car this game drives in a network race crosses the line into the
// lap past the last sooner than any car can drive the race (a crossing
// counted twice: a finish 4.5 s into a one-lap race was seen): no finish
// is reported, which the peers would refuse, and the lap goes back; its
// next crossing, in a plausible time, is its finish.
TEST_F(LogicCarTest, AnAIFinishSoonerThanAnyCarDrivesTheRaceIsNotReported)
{
    RecordingWorld host = oneLapNetworkRace(0);
    host.host = true;
    host.fastest = 10000;
    TestLogicCar ai(&host, 3, CONTROL_TYPE_AI);
    ai.SetTargetNavPointIndex(0, false);
    ai.SetTargetNavPointIndex(1, true);
    ASSERT_EQ(ai.m_currentLap, 1);
    host.playerTime = 4554;
    ai.SetCurrentLap(2); // a crossing counted twice
    EXPECT_EQ(ai.m_currentLap, 1);
    EXPECT_TRUE(host.reportedTimes.empty());
    EXPECT_EQ(host.sentLaps.back(), std::make_pair(3, 1));
    host.playerTime = 30500;
    driveALap(ai);
    EXPECT_EQ(ai.m_currentLap, 2);
    EXPECT_EQ(host.reportedTimes, (std::vector<std::pair<int, int>>{{-3, 30500}}));
}

TEST_F(LogicCarTest, DistanceToAPositionFoldsOverTheFinishLine)
{
    TestLogicCar car(&world, 0, CONTROL_TYPE_PLAYER);
    struct
    {
        float carLeft, posLeft, expected;
    } cases[] = {{1000, 9000, -2000}, {4000, 6000, -2000}, {6000, 7000, 1000}, {7000, 6000, -1000}};
    for (const auto& c : cases)
    {
        place(car, c.carLeft);
        const auto at = atDistanceLeft(c.posLeft);
        EXPECT_NEAR(nav->GetRealDistanceLeft(0, at.second, at.first), c.posLeft, 1e-2f);
        EXPECT_NEAR(car.GetDistanceWithPos(0, at.second, at.first), c.expected, 1e-2f)
            << c.carLeft << " " << c.posLeft;
    }
    EXPECT_EQ(car.GetDistanceWithCar(&car, true), 0.0f);
    EXPECT_EQ(car.GetDistanceWithCar(&car, false), 0.0f);

    TestLogicCar other(&world, 1, CONTROL_TYPE_AI);
    place(car, 1000);
    car.m_currentLap = 2;
    place(other, 9000);
    other.m_currentLap = 2;
    EXPECT_NEAR(car.GetDistanceWithCar(&other, true), 8000.0f, 1e-2f);
    EXPECT_NEAR(car.GetDistanceWithCar(&other, false), -2000.0f, 1e-2f);
}

TEST_F(LogicCarTest, SpeedDifferenceIsAPercentOfTheOtherCarsSpeed)
{
    TestLogicCar car(&world, 0, CONTROL_TYPE_PLAYER);
    TestLogicCar other(&world, 1, CONTROL_TYPE_AI);
    car.m_speed = -50;
    other.m_speed = 0;
    EXPECT_EQ(car.CalculateSpeedDifference(&other), 0.0f);
    other.m_speed = 100;
    EXPECT_NEAR(car.CalculateSpeedDifference(&other), 50.0f, 1e-4f);
}

TEST_F(LogicCarTest, SavedStatesRingAndCrashIndex)
{
    TestLogicCar car(&world, 0, CONTROL_TYPE_PLAYER);
    EXPECT_EQ(car.GetCurrentSavedIndex(), 99);
    // Nothing saved, and nothing older than 25 ms: no slot, never slot 0.
    EXPECT_EQ(car.GetCrashSaveIndex(), -1);
    car.SaveState();
    car.m_carTime = 10;
    EXPECT_EQ(car.GetCrashSaveIndex(), -1);
    for (int i = 1; i < 101; ++i)
    {
        car.m_carTime = 10 * i;
        car.SaveState();
    }
    // 101 saves: slot 0 holds the last (time 1000), slot 1 time 10.
    EXPECT_EQ(car.GetCurrentSavedIndex(), 0);
    EXPECT_EQ(car.m_savedStates[0].time, 1000);
    car.m_carTime = 1000;
    // t = 975: the latest save before it was at 970, slot 97.
    EXPECT_EQ(car.GetCrashSaveIndex(), 97);
    car.ResetCar();
    EXPECT_EQ(car.GetCurrentSavedIndex(), 99);
    car.m_carTime = 5000;
    EXPECT_EQ(car.GetCrashSaveIndex(), -1);
}

TEST_F(LogicCarTest, ControlExistsOnlyForTypesThatDrive)
{
    TestLogicCar car(&world, 0, CONTROL_TYPE_PLAYER);
    ASSERT_NE(car.m_control, nullptr);
    EXPECT_EQ(car.m_carControl, car.m_control);
    CarControl* const first = car.m_control;
    car.SetCarControlType(CONTROL_TYPE_AI);
    EXPECT_EQ(car.m_control, first);
    car.SetCarControlType(CONTROL_TYPE_WHEEL);
    EXPECT_EQ(car.m_control, first);
    car.SetCarControlType(CONTROL_TYPE_NONE);
    EXPECT_EQ(car.m_control, nullptr);
    EXPECT_EQ(car.m_carControl, nullptr);
    car.SetCarControlType(CONTROL_TYPE_WHEEL);
    EXPECT_EQ(car.m_control, nullptr);
    car.SetCarControlType(CONTROL_TYPE_SCRIPTED);
    EXPECT_NE(car.m_control, nullptr);
    car.InputBlock();
    EXPECT_EQ(car.m_control->m_inputAllowed, 0);
}

TEST_F(LogicCarTest, ShortcutChanceDropsToAThirdUntilThePlayerDroveTheLine)
{
    // A custom line leaving the centre route after point 1, on the inner
    // (+z) side of the first side.
    const int custom = car_test::addNavLine(*nav, {{1500, 0, 0}, {1600, 0, 400}, {1800, 0, 800}, {2500, 0, 1000}},
                                            NAVLINE_CUSTOM, "shortcut_customspline");
    NavLine* line = nav->GetNavLine(custom);
    line->m_joinPoint = 0;
    line->m_shortcutEvent = "bridge";
    struct
    {
        int chance;
        bool playerDrove;
        bool launched;
        int draw;
        bool taken;
    } cases[] = {
        {50, false, true, 16, true},  {50, false, true, 17, false}, {50, true, true, 50, true},
        {50, true, true, 51, false},  {100, false, true, 99, true}, {100, false, false, 0, false},
    };
    for (const auto& c : cases)
    {
        line->m_shortcutChance = c.chance;
        world.playerDrove = c.playerDrove;
        world.launched = c.launched;
        TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
        car.SetPhysicPosition(vector3df(1000, 0, 0));
        car.m_targetNavPointIndex = 1;
        const float side = nav->GetDistanceToNavLine(0, 1, nav->GetPoint(custom, 2)) >= 0 ? 1.0f : -1.0f;
        car.m_navLineSide = side;
        GameRandom::Seed(seedDrawing(c.draw));
        car.DecideIfTakeShortcut();
        EXPECT_EQ(car.m_navLineIndex == custom, c.taken) << c.chance << " " << c.draw;
        EXPECT_EQ(car.m_shortcutTimer, c.taken ? 3500 : 0);
        // The other side of the line never takes it.
        if (c.taken)
        {
            TestLogicCar far(&world, 2, CONTROL_TYPE_AI);
            far.m_targetNavPointIndex = 1;
            far.m_navLineSide = -side;
            GameRandom::Seed(seedDrawing(0));
            far.DecideIfTakeShortcut();
            EXPECT_EQ(far.m_navLineIndex, 0);
        }
    }
}

TEST_F(LogicCarTest, RepositionTakesTheMiddleMostValidLaneOrTheLineItself)
{
    NavLine* route = nav->GetNavLine(0);
    auto setLanes = [&](std::initializer_list<int> valid) {
        for (auto& lane : route->m_lanes)
            lane.assign(route->m_pointCount, sLanePoint{});
        for (int l : valid)
            for (auto& p : route->m_lanes[l])
                p.valid = 1;
    };
    auto reposition = [&](std::initializer_list<int> valid) {
        setLanes(valid);
        TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
        car.SetPhysicPosition(vector3df(800, 0, 300));
        car.m_targetNavPointIndex = 1;
        car.RepositionCarOnTrack(500, false);
        EXPECT_EQ(car.m_targetNavPointIndex, 1);
        return car.m_position;
    };
    const vector3df none = reposition({});
    EXPECT_NEAR(none.x, 1300, 1e-2f);
    EXPECT_NEAR(none.z, 0, 1e-2f);
    const vector3df five = reposition({5});
    const vector3df seven = reposition({7});
    EXPECT_NEAR(five.x, 1300, 1e-2f);
    EXPECT_NEAR(std::fabs(five.z), 250, 1e-2f);
    EXPECT_NEAR(five.z, -seven.z, 1e-2f);
    const vector3df both = reposition({5, 7, 3});
    EXPECT_NEAR(both.z, five.z, 1e-2f);
    const vector3df middle = reposition({6, 5, 7});
    EXPECT_NEAR(middle.z, 0, 1e-2f);

    // Across the start line backwards: the target steps back point by point
    // and the lap checks run on the way.
    setLanes({});
    TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
    car.m_currentLap = 2;
    car.SetPhysicPosition(vector3df(200, 0, 0));
    car.m_targetNavPointIndex = 1;
    car.RepositionCarOnTrack(-700, true);
    EXPECT_EQ(car.m_targetNavPointIndex, 0);
    EXPECT_EQ(car.m_currentLap, 1);
    EXPECT_NEAR(car.m_position.x, 0, 1e-2f);
    EXPECT_NEAR(car.m_position.z, 500, 1e-2f);
}

TEST_F(LogicCarTest, WrongWayIsFlaggedForThePlayerAboveFiftyWithASoundEveryTenSeconds)
{
    ASSERT_NEAR(TestLogicCar(&world, 0, CONTROL_TYPE_PLAYER).GetLocalToWorldVec(vector3df(0, 0, 1)).z, 1.0f, 1e-6f);
    struct
    {
        int car;
        float left; // on the +z side (target 2) or the -z side (target 0)
        float speed;
        int raceKind;
        bool wrong;
    } cases[] = {
        {0, 6000, 100, 2, false}, // along the line
        {0, 1000, 100, 2, true},  // against it
        {0, 6000, -60, 2, true},  // reversing along it
        {0, 1000, -60, 2, false}, // reversing against it
        {0, 1000, 50, 2, false},  // not above 50
        {0, 6000, -50, 2, false}, // nor in reverse
        {0, 1000, 100, 1, false}, // pre-race
        {1, 1000, 100, 2, false}, // not the player
    };
    for (const auto& c : cases)
    {
        world.raceKind = c.raceKind;
        world.sounds.clear();
        TestLogicCar car(&world, c.car, c.car == 0 ? CONTROL_TYPE_PLAYER : CONTROL_TYPE_AI);
        place(car, c.left);
        car.m_speed = c.speed;
        car.m_flags |= PhysicCar::FLAG_WRONG_WAY;
        car.m_collidable.m_floorNavLines[0] = car.m_collidable.m_floorNavLines[1] = 0;
        car.m_collidable.m_floorNavLines[2] = car.m_collidable.m_floorNavLines[3] = 0;
        car.PostUpdate(100);
        EXPECT_EQ((car.m_flags & PhysicCar::FLAG_WRONG_WAY) != 0, c.wrong) << c.left << " " << c.speed;
        EXPECT_EQ(world.sounds.size(), c.wrong ? 1u : 0u);
        if (!c.wrong)
            continue;
        EXPECT_GE(world.sounds[0], 155);
        EXPECT_LE(world.sounds[0], 158);
        EXPECT_EQ(car.m_wrongWayTimer, 9900);
        for (int i = 0; i < 99; ++i)
            car.PostUpdate(100);
        EXPECT_EQ(world.sounds.size(), 1u);
        car.PostUpdate(100);
        EXPECT_EQ(world.sounds.size(), 2u);
    }
}

TEST_F(LogicCarTest, ThreeWheelsOnAnotherLineSwitchTheCarToIt)
{
    const int custom = car_test::addNavLine(*nav, {{1500, 0, 0}, {1600, 0, 400}, {1800, 0, 800}, {2500, 0, 1000}},
                                            NAVLINE_CUSTOM, "x_customspline");
    struct
    {
        std::uint8_t ids[4];
        int timer;
        bool switched;
    } cases[] = {
        {{0, 1, 1, 1}, 0, true},
        {{1, 0, 1, 1}, 0, true},
        {{1, 1, 0, 0}, 0, false},
        {{2, 1, 1, 1}, 0, false}, // the first other id is the candidate, and it has one wheel
        {{1, 1, 1, 1}, 100, false},
    };
    for (const auto& c : cases)
    {
        TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
        car.SetPhysicPosition(vector3df(1600, 0, 400));
        car.m_targetNavPointIndex = 1;
        for (int i = 0; i < 4; ++i)
            car.m_collidable.m_floorNavLines[i] = c.ids[i] == 1 ? static_cast<std::uint8_t>(custom) : c.ids[i];
        car.m_shortcutTimer = c.timer;
        car.PostUpdate(16);
        EXPECT_EQ(car.m_navLineIndex == custom, c.switched);
    }
}

} // namespace
