/*
 * Tests how a race scene picks, loads, places, ranks, collides and disables its cars. The usual
 * path is a start() script that describes the cars, nav lines where placement matters, then
 * load(n), or InitLoadCars followed by LoadCars until it returns true, which fills m_cars. After
 * that a test overwrites scene or car fields and calls one scene step to see its effect. Slot 0 is
 * the player and higher slots are opponents. The player's chosen car lives in Game::s_pInstance,
 * so it outlasts a scene that a test replaces.
 */
#include "RaceTestSupport.h"

#include "game/base/GameClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{

using race_test::RaceTest;
using travik::core::vector3df;

// Drops order and duplicates, so a comparison does not depend on how InitLoadCars arranges the
// candidates.
std::set<int> asSet(const std::vector<int>& v)
{
    return {v.begin(), v.end()};
}

TEST_F(RaceTest, OpponentsComeFromTheClassesAroundThePlayersCar)
{
    start("for i in range(10): car(i, i + 1)");
    struct
    {
        int playerCar;
        std::set<int> ids;
    } cases[] = {{3, {102, 103}}, {0, {100, 101}}, {4, {103, 104, 105}}, {9, {108, 109}}, {1, {100, 101, 102}}};
    // A candidate id is 100 plus the catalogue index. Car 4 draws from itself and both neighbours,
    // 103 to 105, while cars 0 and 9 sit at the ends and have one neighbour. Car 3 gets 102 and
    // 103 but not 104, so the range is not simply one class to either side.
    for (const auto& c : cases)
    {
        Game::s_pInstance->m_selection[0] = c.playerCar;
        scene->InitLoadCars(6);
        EXPECT_EQ(asSet(scene->m_aiCarCandidates), c.ids) << c.playerCar;
    }
    // A race without cars must also drop the candidates left by the last case.
    scene->InitLoadCars(0);
    EXPECT_TRUE(scene->m_aiCarCandidates.empty());
}

TEST_F(RaceTest, OpponentsAvoidCarsAlreadyInTheRaceUntilTheyRunOut)
{
    start("for i in range(10): car(i, i + 1)");
    Game::s_pInstance->m_selection[0] = 3;
    // The result has to hold for any sequence of draws, so five seeds are tried. Each is set
    // before its scene is built, because the opponents are drawn while loading.
    for (std::uint32_t seed = 1; seed < 6; ++seed)
    {
        GameRandom::Seed(seed);
        scene = std::make_unique<TrackSceneRace>();
        load(3);
        ASSERT_EQ(scene->m_cars.size(), 3u);
        // Two candidates (cars 2 and 3), the player has car 3: slot 1 gets
        // car 2 unless its draws ran out; slot 2 (= the candidate count)
        // takes its first draw.
        EXPECT_EQ(scene->m_cars[0]->m_catalogueIndex, 3);
        for (RaceCar* car : scene->m_cars)
            EXPECT_TRUE(car->m_catalogueIndex == 2 || car->m_catalogueIndex == 3);
    }
    // Three candidates that are all the player's car: slots 1, 2, 4 and 5
    // are refused three times and take their 4th draw; slot 3 (= the
    // candidate count) takes its first.
    scene = std::make_unique<TrackSceneRace>();
    scene->InitLoadCars(6);
    // Replaced between InitLoadCars, which fills the list itself, and the first LoadCars, which
    // draws from it. Any other order would lose these values or come too late.
    scene->m_aiCarCandidates = {103, 103, 103};
    while (!scene->LoadCars())
    {
    }
    // One entry per opponent, so slot n is at element n - 1 and the single draw of slot 3 is the
    // third number.
    EXPECT_EQ(scene->m_drawCounts, (std::vector<int>{4, 4, 1, 4, 4}));
    for (RaceCar* car : scene->m_cars)
        EXPECT_EQ(car->m_catalogueIndex, 3);
    // Distinct candidates none of which is in the race yet: one draw each
    // until they run out.
    scene = std::make_unique<TrackSceneRace>();
    scene->InitLoadCars(3);
    scene->m_aiCarCandidates = {100, 101, 102};
    while (!scene->LoadCars())
    {
    }
    ASSERT_EQ(scene->m_drawCounts.size(), 2u);
    // The player has car 3, which is not among 100 to 102, so slot 1 cannot meet a car already in
    // the race.
    EXPECT_EQ(scene->m_drawCounts[0], 1);
    // Slot 2 repeats slot 1's car only on its 4th draw.
    EXPECT_LE(scene->m_drawCounts[1], 4);
    if (scene->m_cars[1]->m_catalogueIndex == scene->m_cars[2]->m_catalogueIndex)
        EXPECT_EQ(scene->m_drawCounts[1], 4);
    // With no candidates every opponent gets the player's car.
    scene = std::make_unique<TrackSceneRace>();
    scene->InitLoadCars(3);
    scene->m_aiCarCandidates.clear();
    while (!scene->LoadCars())
    {
    }
    for (RaceCar* car : scene->m_cars)
        EXPECT_EQ(car->m_catalogueIndex, 3);
}

TEST_F(RaceTest, PlayerStartsLastAndTheLastSlotFirst)
{
    start("for i in range(4): car(i, 2)");
    race_test::addNavLine(*nav, race_test::circle(5000, 16), NAVLINE_CAMERA, "camera_customspline");
    for (int k = 0; k < 4; ++k)
        race_test::addNavLine(*nav, {{1000.0f * static_cast<float>(k), 0, 100}, {1000.0f * static_cast<float>(k), 0, 600}},
                              NAVLINE_START, "start");
    load(4);
    ASSERT_EQ(scene->m_cars.size(), 4u);
    const float expectedX[4] = {3000, 2000, 1000, 0};
    for (int slot = 0; slot < 4; ++slot)
    {
        RaceCar* car = scene->m_cars[static_cast<std::size_t>(slot)];
        EXPECT_NEAR(car->m_position.x, expectedX[slot], 1e-3f);
        EXPECT_NEAR(car->m_position.z, 100, 1e-3f);
        EXPECT_EQ(car->m_controlType, slot == 0 ? CONTROL_TYPE_PLAYER : CONTROL_TYPE_AI);
        // Opponents come out of loading with LOD -1, the level that hides every part. The player's
        // LOD is left open here.
        EXPECT_EQ(car->m_lod, slot == 0 ? car->m_lod : -1);
    }
    // The race cars, then the traffic manager's cars.
    EXPECT_EQ(scene->m_updateCars.size(), 4u + scene->m_trafficCars.size());
}

TEST_F(RaceTest, OneCarLoadsWithTheTrafficInTheSameCall)
{
    start("car(0, 1)\nfor i in range(9): traffic(i)");
    race_test::addNavLine(*nav, race_test::circle(5000, 16), NAVLINE_CAMERA, "camera_customspline");
    race_test::addNavLine(*nav, race_test::circle(6300, 32), NAVLINE_TRAFFIC, "traffic_a");
    race_test::addNavLine(*nav, race_test::circle(5700, 32), NAVLINE_TRAFFIC, "traffic_b");
    scene->InitLoadCars(1);
    // A single call must finish the job: with one race car there is no opponent left for a later
    // call.
    EXPECT_TRUE(scene->LoadCars());
    EXPECT_EQ(scene->m_cars.size(), 1u);
    ASSERT_EQ(scene->m_trafficCars.size(), 7u);
    ASSERT_EQ(scene->m_updateCars.size(), 8u);
    for (std::size_t i = 1; i < 8; ++i)
        EXPECT_TRUE(scene->m_updateCars[i]->IsTrafficCar());
    // The camera finds the race car and the traffic by their indices.
    CameraWorld& cameras = scene->m_cameraWorld;
    ASSERT_NE(cameras.GetCar(0, false), nullptr);
    EXPECT_EQ(cameras.GetCar(0, false)->GetPosition(), scene->m_cars[0]->m_position);
    EXPECT_EQ(cameras.GetCar(1, false), nullptr);
    // Traffic indices count from 0 after the race cars, so traffic 6 is m_updateCars[1 + 6]. Index
    // 7 is one past the seven traffic cars and gives null, as does -1.
    ASSERT_NE(cameras.GetCar(6, true), nullptr);
    EXPECT_EQ(cameras.GetCar(6, true)->GetPosition(), scene->m_updateCars[7]->m_position);
    EXPECT_EQ(cameras.GetCar(7, true), nullptr);
    EXPECT_EQ(cameras.GetCar(-1, true), nullptr);
}

TEST_F(RaceTest, ControlTypesBySlotAndNetworkRole)
{
    start("car(0, 1)");
    struct
    {
        bool online, host;
        int humans;
        // Expected control type for slots 0 to 3. The human count includes the local player: with
        // 2 humans the host gives type 2 to slot 1 alone and runs slots 2 and 3 as AI. With 3
        // humans a client gives type 2 to slots 1 and 2, and the slot left over is 3 instead of
        // AI.
        int types[4];
    } cases[] = {{false, false, 0, {0, 1, 1, 1}}, {true, true, 2, {0, 2, 1, 1}}, {true, false, 3, {0, 2, 2, 3}}};
    for (const auto& c : cases)
    {
        scene->m_online = c.online;
        scene->m_networkHost = c.host;
        scene->m_networkPlayerCount = c.humans;
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(scene->SlotControlType(slot), c.types[slot]);
    }
}

// A traffic car whose DoCollisions answer is chosen by the test. It is activated on construction
// so that activity does not decide the pair checks below.
class TestTrafficCar : public TrafficCar
{
public:
    TestTrafficCar(CarRaceWorld* w, bool collides) : TrafficCar(0, w, 0), collides(collides) { SetActive(true); }
    bool DoCollisions() const override { return collides; }
    bool collides;
};

TEST_F(RaceTest, PairsAndASingleRestart)
{
    start("car(0, 1)\nfor i in range(9): traffic(i)");
    load(3);
    std::vector<std::pair<LogicCar*, LogicCar*>> calls;
    bool answer = true;
    // Captures by reference, so changing answer later changes the reply without installing a new
    // callback.
    scene->m_manageCarCollision = [&](LogicCar* a, LogicCar* b) {
        calls.emplace_back(a, b);
        return answer;
    };
    // Three cars make the pairs (0,1), (0,2) and (1,2). The callback reports the first as handled,
    // which starts the scan over, and the replies of true in the second pass no longer restart it:
    // 1 + 3 = 4 calls.
    scene->SceneUpdateNormal(0, 0);
    // (0,1) handled: the scan restarts once, then every pair once.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_EQ(scene->m_pairRestarts, 1);
    answer = false;
    calls.clear();
    scene->SceneUpdateNormal(0, 0);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(scene->m_pairRestarts, 0);

    TestTrafficCar quietA(scene.get(), false), quietB(scene.get(), false), loud(scene.get(), true);
    RaceCar* race = scene->m_cars[1];
    EXPECT_TRUE(TrackSceneRace::IsCollisionPair(race, scene->m_cars[2]));
    EXPECT_FALSE(TrackSceneRace::IsCollisionPair(&quietA, &quietB));
    EXPECT_FALSE(TrackSceneRace::IsCollisionPair(race, &quietA));
    EXPECT_TRUE(TrackSceneRace::IsCollisionPair(race, &loud));
    // With crash type 8 on both, two cars that refuse collisions become a pair after all.
    quietA.m_crashType = quietB.m_crashType = 8;
    EXPECT_TRUE(TrackSceneRace::IsCollisionPair(&quietA, &quietB));
    race->SetActive(false);
    EXPECT_FALSE(TrackSceneRace::IsCollisionPair(race, scene->m_cars[2]));
}

TEST_F(RaceTest, PileUpsWreckTheSandwichedCarOrWhoeverTouchedThePlayer)
{
    start("for i in range(4): car(i, 1)");
    struct
    {
        int car;
        std::vector<int> touched;
        std::set<int> wrecked; // empty: one of "oneOf"
        std::set<int> oneOf;
    } cases[] = {
        {1, {2, 3}, {1}, {}},    // two AI cars: the sandwiched car itself
        {1, {0, 2}, {1}, {}},    // it touched the player: itself
        // The player sandwiched: the first car it met in the frame, in
        // either order (not the first by where the cars lie in memory).
        {0, {1, 2}, {1}, {}},
        {0, {2, 1}, {2}, {}},
        {1, {2}, {}, {}},        // a single contact is no pile-up
    };
    for (const auto& c : cases)
    {
        scene = std::make_unique<TrackSceneRace>();
        load(4);
        // Declines each pair, so the contacts planted below are what the pile-up check has to work
        // with.
        scene->m_manageCarCollision = [](LogicCar*, LogicCar*) { return false; };
        // Contacts are recorded on the sandwiched car alone, in the order listed, which decides
        // who is wrecked when that car is the player.
        for (int t : c.touched)
            scene->m_cars[static_cast<std::size_t>(c.car)]->AddFrameCarCollision(
                scene->m_cars[static_cast<std::size_t>(t)]);
        scene->SceneUpdateNormal(0, 0);
        std::set<int> wrecked;
        for (RaceCar* car : scene->m_cars)
        {
            // Crash type 7 is how a car wrecked by a pile-up is recognised.
            if (car->m_crashType == 7)
                wrecked.insert(car->m_carIndex);
            // Contacts belong to one frame: they must be gone after the update, or a later single
            // touch would add up to a pile-up.
            EXPECT_EQ(car->GetFrameCarCollisionCount(), 0);
        }
        if (c.oneOf.empty())
        {
            EXPECT_EQ(wrecked, c.wrecked) << c.car;
        }
        else
        {
            ASSERT_EQ(wrecked.size(), 1u);
            EXPECT_EQ(c.oneOf.count(*wrecked.begin()), 1u);
        }
    }
}

TEST_F(RaceTest, RanksByLapThenDistanceLeavingDisabledCarsOutOffline)
{
    start("for i in range(4): car(i, 1)");
    load(4);
    auto& cars = scene->m_cars;
    const int laps[4] = {1, 2, 2, 1};
    const float left[4] = {500, 3000, 1000, 200};
    for (int i = 0; i < 4; ++i)
    {
        cars[static_cast<std::size_t>(i)]->m_currentLap = laps[i];
        cars[static_cast<std::size_t>(i)]->m_distanceLeft = left[i];
    }
    scene->UpdateRanks();
    // The higher lap leads, then the shorter distance left: car 2 (lap 2, 1000) is ahead of car 1
    // (lap 2, 3000), then car 3 (lap 1, 200) and car 0 (lap 1, 500).
    const int ranks[4] = {4, 2, 1, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cars[static_cast<std::size_t>(i)]->m_Rank, ranks[i]);
    cars[2]->m_Disabled = 1;
    cars[0]->m_distanceLeft = 100;
    scene->UpdateRanks();
    EXPECT_EQ(scene->m_carsByRank.size(), 3u);
    // A disabled car is skipped, not reset, so two cars can hold rank 1 at once. Code that looks a
    // car up by rank must allow for that.
    EXPECT_EQ(cars[2]->m_Rank, 1); // keeps its last rank
    EXPECT_EQ(cars[1]->m_Rank, 1);
    EXPECT_EQ(cars[0]->m_Rank, 2);
    EXPECT_EQ(cars[3]->m_Rank, 3);
    // A network race: while "GO" shows (the race's first second) the places
    // are the grid's, the last car loaded on the pole; then lap and
    // distance.
    scene->m_online = true;
    cars[0]->m_Chrono.m_raceTime = 999;
    scene->UpdateRanks();
    // Online, the disabled car 2 is back in the ranking.
    EXPECT_EQ(scene->m_carsByRank.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cars[static_cast<std::size_t>(i)]->m_Rank, 4 - i) << "car " << i << " at 999 ms";
    cars[0]->m_Chrono.m_raceTime = 1000;
    scene->UpdateRanks();
    EXPECT_EQ(cars[2]->m_Rank, 1);
    EXPECT_EQ(cars[1]->m_Rank, 2);
}

TEST_F(RaceTest, FinalLapLineAndCollectorLaps)
{
    start("for i in range(3): car(i, 1)");
    load(3);
    scene->m_laps = 3;
    scene->m_raceType = 8;
    scene->OnRaceStart();
    ASSERT_EQ(scene->m_lapCounts.size(), 3u);
    // The lap is stored before the call, as OnNewLap receives just the car.
    auto newLap = [&](int car, int lap) {
        RaceCar* c = scene->m_cars[static_cast<std::size_t>(car)];
        c->m_currentLap = lap;
        scene->OnNewLap(c);
    };
    // Car 1 jumps straight to lap 3; its lap 2 is reported only at the end of the test.
    newLap(1, 3);
    EXPECT_TRUE(scene->m_sounds.empty()); // not the player
    newLap(0, 2);
    EXPECT_TRUE(scene->m_sounds.empty()); // not the last lap
    newLap(0, 3);
    ASSERT_EQ(scene->m_sounds.size(), 1u);
    EXPECT_GE(scene->m_sounds[0], 203);
    EXPECT_LE(scene->m_sounds[0], 207);
    // Lap 1 completed by cars 0 (lap 2 above) and 1 missing its lap 2: car
    // 2 disabled, so cars 0 and 1 complete it.
    EXPECT_TRUE(scene->m_collectorLapsDone.empty());
    scene->m_cars[2]->m_Disabled = 1;
    newLap(1, 2);
    ASSERT_EQ(scene->m_collectorLapsDone.size(), 1u);
    // The entry is the lap completed, one less than the lap just begun.
    EXPECT_EQ(scene->m_collectorLapsDone[0], 1);
}

TEST_F(RaceTest, CollectedItemsOrderWithThePlayersPlace)
{
    start("for i in range(4): car(i, 1)");
    load(4);
    const int items[4] = {2, 5, 2, 1};
    const int ranks[4] = {3, 4, 1, 2};
    for (int i = 0; i < 4; ++i)
    {
        scene->m_cars[static_cast<std::size_t>(i)]->m_collectedItems = items[i];
        scene->m_cars[static_cast<std::size_t>(i)]->m_Rank = ranks[i];
    }
    int place = 0;
    const auto& list = scene->SortCarsByCollectedItems(place);
    ASSERT_EQ(list.size(), 4u);
    // More items come first, and a tie goes to the better rank: cars 0 and 2 both have 2 items,
    // but car 2 ranks 1 against 3. The place counts from 1, so the player, third in the list, gets
    // 3.
    EXPECT_EQ(list[0]->m_carIndex, 1);
    EXPECT_EQ(list[1]->m_carIndex, 2);
    EXPECT_EQ(list[2]->m_carIndex, 0);
    EXPECT_EQ(list[3]->m_carIndex, 3);
    EXPECT_EQ(place, 3);
    scene->m_cars[0]->m_Disabled = 1;
    scene->SortCarsByCollectedItems(place);
    // A disabled player has no place, reported as -1.
    EXPECT_EQ(place, -1);
}

TEST_F(RaceTest, LifeStatusNeverDisablesThePlayer)
{
    start("for i in range(3): car(i, 1)");
    load(3);
    for (RaceCar* car : scene->m_cars)
    {
        car->m_livesMode = 1;
        car->m_lives = 0;
    }
    // Race kind 1 leaves cars without lives enabled; the same cars are disabled once the kind is
    // 2, except for the player.
    scene->m_raceKind = 1;
    scene->UpdateLifeStatus();
    EXPECT_EQ(scene->m_cars[1]->m_Disabled, 0);
    scene->m_raceKind = 2;
    scene->UpdateLifeStatus();
    EXPECT_EQ(scene->m_cars[0]->m_Disabled, 0);
    EXPECT_EQ(scene->m_cars[1]->m_Disabled, 1);
    EXPECT_EQ(scene->m_cars[2]->m_Disabled, 1);
}

} // namespace
