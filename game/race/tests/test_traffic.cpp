// The traffic cars and their manager in a race scene on the test packs:
// target speeds, swerves and takedowns, removal, the manager's models,
// spawn interval, lane caps, and a whole race with seven traffic cars.
#include "RaceTestSupport.h"

#include "game/base/GameClock.h"
#include "game/car/TrafficManager.h"
#include "game/testing/CollisionTrack.h"

#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{

using race_test::RaceTest;
using travik::core::vector3df;

constexpr float kPi = 3.1415927f;
const char* const kTrafficPacks = "car(0, 1)\nfor i in range(9): traffic(i)";

// A straight lane along +x, one point every 10000 units.
std::vector<vector3df> straightLane(float z)
{
    std::vector<vector3df> points;
    for (int i = 0; i <= 10; ++i)
        points.emplace_back(10000.0f * static_cast<float>(i), 0.0f, z);
    return points;
}

// A host with its own track id and interval.
class TestTrafficHost : public TrafficHost
{
public:
    explicit TestTrafficHost(TrackSceneRace& race) : race(race) {}
    CarRaceWorld* GetTrafficWorld() override { return &race; }
    LogicCar* GetTrafficPlayerCar() const override { return race.GetPlayerCar(); }
    int GetTrafficTrackId() const override { return trackId; }
    int GetTrafficInterval() const override { return interval; }
    TrackSceneRace& race;
    int trackId = 0;
    int interval = 3000;
};

class Traffic : public RaceTest
{
protected:
    TrafficManager& traffic() { return *TrafficManager::Peek(); }
    TrafficCar* car(int i) { return traffic().GetTrafficCar(i); }
    // The player's car at x on the straight, heading along +x or -x.
    void placePlayer(float x, bool alongLane)
    {
        scene->GetPlayerCar()->PhysicSetup(vector3df(x, 0, 0), vector3df(0, alongLane ? kPi / 2 : -kPi / 2, 0),
                                           true, true);
    }
    int lane = -1;
};

TEST_F(Traffic, TargetSpeedFollowsThePlayersHeadingAndTheCarsAhead)
{
    start(kTrafficPacks);
    lane = race_test::addNavLine(*nav, straightLane(300), NAVLINE_TRAFFIC, "traffic_a");
    load(1);
    ASSERT_EQ(traffic().GetTrafficCount(), 7);
    TrafficCar* a = nullptr;
    std::vector<TrafficCar*> others;
    for (int i = 0; i < 7; ++i)
    {
        if (car(i)->m_special)
            continue;
        if (a == nullptr)
            a = car(i);
        else
            others.push_back(car(i));
    }
    ASSERT_NE(a, nullptr);
    ASSERT_GE(others.size(), 2u);
    a->Respawn(false, false, lane, 1, vector3df(5000, 0, 300));
    ASSERT_NEAR(a->m_rotation.y, kPi / 2, 1e-4f);
    const float left = nav->GetDistanceLeft(lane, a->m_targetNavPointIndex, a->m_position, true);

    placePlayer(0, true);
    EXPECT_NEAR(a->GetMaxSpeed(true, left), 120.0f, 1e-3f);
    placePlayer(0, false);
    EXPECT_NEAR(a->GetMaxSpeed(true, left), 17.0f, 1e-3f);
    placePlayer(0, true);

    // Cars ahead on the same lane: 7.9 m stops, 25 m halves, factors multiply.
    struct
    {
        std::vector<float> ahead; // metres
        float expected;
    } cases[] = {{{7.9f}, 0}, {{25}, 60}, {{15}, 30}, {{11}, 14.4f}, {{25, 15}, 15}, {{31}, 120}, {{-5}, 120}};
    for (const auto& c : cases)
    {
        for (std::size_t k = 0; k < others.size(); ++k)
        {
            if (k < c.ahead.size())
                others[k]->Respawn(false, false, lane, 1, vector3df(5000 + c.ahead[k] * 100, 0, 300));
            else
                others[k]->SetActive(false);
        }
        EXPECT_NEAR(a->GetMaxSpeed(true, left), c.expected, 1e-3f) << c.ahead[0];
    }
}

TEST_F(Traffic, WithoutAPlayerTheTargetIsTheRightAngleSpeedAndTheForkliftKeepsItsOwn)
{
    start(kTrafficPacks);
    lane = race_test::addNavLine(*nav, straightLane(300), NAVLINE_TRAFFIC, "traffic_a");
    load(0);
    ASSERT_EQ(traffic().GetTrafficCount(), 7);
    TrafficCar* plain = nullptr;
    for (int i = 0; i < 7; ++i)
        if (!car(i)->m_special)
            plain = car(i);
    ASSERT_NE(plain, nullptr);
    plain->Respawn(false, false, lane, 1, vector3df(5000, 0, 300));
    EXPECT_NEAR(plain->GetMaxSpeed(true, 0), 68.5f, 1e-3f);

    TrafficCar forklift(0, scene.get(), 0);
    EXPECT_TRUE(forklift.m_special);
    EXPECT_FLOAT_EQ(forklift.GetMaxSpeed(true, 0), forklift.m_ownSpeed);
    TrafficCar hatch(1, scene.get(), 1);
    EXPECT_FALSE(hatch.m_special);
    EXPECT_FALSE(hatch.IsActive());
}

TEST_F(Traffic, ASecondHitDuringTheSwerveEndWrecksTheCarAndItIsRemovedLater)
{
    start(kTrafficPacks);
    lane = race_test::addNavLine(*nav, straightLane(300), NAVLINE_TRAFFIC, "traffic_a");
    load(1);
    RaceCar* racer = scene->GetPlayerCar();
    TrafficCar car(1, scene.get(), 0);
    car.Respawn(false, false, lane, 1, vector3df(5000, 0, 300));

    car.CollidedWithRaceCar(racer);
    EXPECT_FLOAT_EQ(car.m_swerveTimer, 675.0f);
    EXPECT_GE(std::fabs(car.m_swerveAngle), 0.35f);
    EXPECT_LE(std::fabs(car.m_swerveAngle), 0.55f);
    // 200 ms later (475 left) a hit changes nothing.
    car.m_swerveTimer = 475;
    const float angle = car.m_swerveAngle;
    car.CollidedWithRaceCar(racer);
    EXPECT_FLOAT_EQ(car.m_swerveTimer, 475.0f);
    EXPECT_EQ(car.m_swerveAngle, angle);
    EXPECT_EQ(car.m_crashType, CRASH_NONE);
    // 500 ms later (175 left) a hit takes the car down.
    car.m_swerveTimer = 175;
    car.CollidedWithRaceCar(racer);
    EXPECT_EQ(car.m_crashType, 8);
    EXPECT_EQ(car.m_takedownCountdown, 2500);
    car.m_takedownCountdown = 1200;
    car.TakeDown();
    EXPECT_EQ(car.m_takedownCountdown, 1200);

    // Removal 2500 ms after the takedown.
    car.m_takedownCountdown = 0;
    car.m_crashType = CRASH_NONE;
    car.TakeDown();
    for (int t = 0; t < 2500; t += 100)
    {
        EXPECT_FALSE(car.ShouldRemove()) << t;
        car.UpdateCar(100);
    }
    EXPECT_TRUE(car.ShouldRemove());
    EXPECT_EQ(car.m_takedownCountdown, 0);
}

// A traffic car turns at most its model's turning (its maximum steering
// angle, 30 degrees in the test packs) x pi / 36 a step, 0.6 of that while
// it swerves: 0.5236 x 0.08727 x 0.6 = 0.027416 rad.
TEST_F(Traffic, TheSteeringStepFollowsTheModelsTurning)
{
    start(kTrafficPacks);
    lane = race_test::addNavLine(*nav, straightLane(300), NAVLINE_TRAFFIC, "traffic_a");
    load(1);
    TrafficCar car(1, scene.get(), 0);
    car.Respawn(false, false, lane, 1, vector3df(5000, 0, 300));
    ASSERT_FLOAT_EQ(car.GetMaxSteeringAngle(), 30.0f * kPi / 180.0f);
    car.m_swerveTimer = 600;
    car.m_swerveAngle = 0.5f;
    car.UpdateCar(33);
    EXPECT_NEAR(car.m_lastSteering, -30.0f * kPi / 180.0f * kPi / 36.0f * 0.6f, 1e-6f);
}

TEST_F(Traffic, TheBodyComesFromThePacksDatabaseWithTheExplosionUnderIt)
{
    const std::string packs = std::string("sys.path.insert(0, '") + travik::test::sourceDir() +
                              "/tools/bdaegen')\n"
                              "import bdaegen\n"
                              "db = bdaegen.Database()\n"
                              "db.visual_scenes = [bdaegen.visual_scene('s', [bdaegen.node('body')])]\n"
                              "db.scene = [(6, bdaegen.instance('#s'))]\n"
                              "for i in (0, 2):\n"
                              "    put(p.TRAFFIC_FILES[i], p.traffic_pack(attributes=p.car_attribute_words(A), "
                              "torque=T, scene=db.write()))\n"
                              "traffic(3)\n"
                              "fx = bdaegen.animated()\n"
                              "fx.clips = [bdaegen.clip('start', 0, 500), bdaegen.clip('idle', 500, 1000)]\n"
                              "put('fx_explosion_effect_01.bdae', fx.write())\n";
    start(packs);
    struct RemoveEffect
    {
        ~RemoveEffect() { std::filesystem::remove(m_gAppPath + "fx_explosion_effect_01.bdae"); }
    } removeEffect;
    if (Game::s_pInstance->GetDevice() == nullptr || Game::s_pInstance->GetSceneManager() == nullptr)
        GTEST_SKIP() << "no device";
    lane = race_test::addNavLine(*nav, straightLane(300), NAVLINE_TRAFFIC, "traffic_a");
    load(0);
    const auto visible = [](const travik::scene::ISceneNode* node) {
        return (node->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE) != 0;
    };
    TrafficCar suv(2, scene.get(), 0);
    ASSERT_NE(suv.m_rootNode, nullptr);
    EXPECT_EQ(suv.m_rootNode->getParent(), Game::s_pInstance->GetSceneManager()->getRootSceneNode());
    EXPECT_FALSE(visible(suv.m_rootNode));
    ASSERT_NE(suv.m_explosionNode, nullptr);
    EXPECT_EQ(suv.m_explosionNode->getParent(), suv.m_rootNode);
    EXPECT_EQ(suv.m_explosionNode->getPosition(), vector3df(0, 80, 150));
    EXPECT_FALSE(visible(suv.m_explosionNode));
    // The first frame of crash mode shows the explosion, the first after
    // it hides it again.
    suv.Respawn(false, false, lane, 1, vector3df(5000, 0, 300));
    suv.TakeDown();
    suv.ManageCollisions(16);
    suv.UpdateEffects(16);
    EXPECT_TRUE(suv.m_explosionShown);
    EXPECT_TRUE(visible(suv.m_explosionNode));
    suv.m_collisionFlags &= ~PhysicCar::COLLISION_CRASH_MODE;
    suv.UpdateEffects(16);
    EXPECT_FALSE(visible(suv.m_explosionNode));

    // The forklift has no explosion; a pack without a database gives no
    // body, and the car drives all the same.
    TrafficCar forklift(0, scene.get(), 1);
    EXPECT_NE(forklift.m_rootNode, nullptr);
    EXPECT_EQ(forklift.m_explosionNode, nullptr);
    TrafficCar taxi(3, scene.get(), 2);
    EXPECT_EQ(taxi.m_rootNode, nullptr);
    EXPECT_EQ(taxi.m_explosionNode, nullptr);
    taxi.Respawn(false, false, lane, 1, vector3df(5000, 0, 300));
    taxi.UpdateCar(16);
    EXPECT_TRUE(taxi.IsActive());
}

TEST_F(Traffic, CollisionsAreOffFrom200To1000MsIntoACrash)
{
    start(kTrafficPacks);
    load(0);
    TrafficCar car(1, scene.get(), 0);
    EXPECT_TRUE(car.DoCollisions());
    car.m_crashType = 8;
    const std::pair<int, bool> table[] = {{0, true}, {199, true}, {200, false}, {1000, false}, {1001, true}};
    for (auto [time, collides] : table)
    {
        car.m_crashTime = time;
        EXPECT_EQ(car.DoCollisions(), collides) << time;
    }
}

TEST_F(Traffic, AOneWayLaneCarSlowsOverItsLast30MetresAndLeavesUnseen)
{
    start(kTrafficPacks);
    lane = race_test::addNavLine(*nav, straightLane(300), NAVLINE_TRAFFIC, "traffic_a");
    load(1);
    placePlayer(0, true);
    TrafficCar car(1, scene.get(), 0);
    // 15 m before the lane's last point (x = 100000).
    car.Respawn(false, true, lane, 10, vector3df(98500, 0, 300));
    car.UpdateCar(16);
    EXPECT_NEAR(car.m_targetSpeed, 120.0f * car.m_laneDistance / 100.0f / 30.0f, 1e-2f);
    EXPECT_NEAR(car.m_laneDistance, 1500.0f, 60.0f);
    EXPECT_FALSE(car.ShouldRemove());
    car.Respawn(false, true, lane, 10, vector3df(99900, 0, 300));
    car.UpdateCar(16);
    EXPECT_EQ(car.m_targetSpeed, 0.0f);
    EXPECT_TRUE(car.ShouldRemove());
}

// A straight lane (z = 300, along +x) on a floor between two walls 800
// either side of it, facing the lane.
class TrafficBetweenWalls : public Traffic
{
protected:
    void SetUp() override { track = std::make_unique<game_test::CollisionTrack>(); }
    void TearDown() override
    {
        track->clear();
        Traffic::TearDown();
        track.reset();
    }
    void buildWalls()
    {
        // wallAtX's walls turned a quarter about +y ((x, y, z) to (-z, y, x)):
        // a wall in the plane z = at along x from -z1 to -z0.
        const auto wallAtZ = [](float at, float x0, float x1, bool facingMinusZ) {
            std::vector<vector3df> points = game_test::wallAtX(at, -x1, -x0, facingMinusZ);
            for (vector3df& p : points)
                p = vector3df(-p.z, p.y, p.x);
            return points;
        };
        track->build({{game_test::square(-5000, -5000, 110000, 5000, 0)}},
                     {{wallAtZ(300 + kWall, -5000, 110000, true)}, {wallAtZ(300 - kWall, -5000, 110000, false)}});
    }
    static constexpr float kWall = 800;
    std::unique_ptr<game_test::CollisionTrack> track;
};

// A race car touches a traffic car that has driven its lane for five
// seconds (its walls long off) and it swerves, either way: it meets the
// wall on that side like any car rather than driving through it, and
// drives on between the walls.
TEST_F(TrafficBetweenWalls, ATouchedCarSwervesIntoTheWallNotThroughIt)
{
    start(kTrafficPacks);
    buildWalls();
    lane = race_test::addNavLine(*nav, straightLane(300), NAVLINE_TRAFFIC, "traffic_a");
    load(1);
    placePlayer(0, true);
    RaceCar* racer = scene->GetPlayerCar();
    for (const float side : {1.0f, -1.0f})
    {
        SCOPED_TRACE(side);
        TrafficCar car(1, scene.get(), 0);
        car.Respawn(false, false, lane, 1, vector3df(5000, 0, 300));
        for (int t = 0; t < 5000; t += 33)
            car.UpdateCar(33);
        ASSERT_NEAR(car.m_position.z, 300, 50);
        ASSERT_EQ(car.m_wallCollisionEnabled, 0);
        car.CollidedWithRaceCar(racer);
        car.m_swerveAngle = side * 0.55f;
        float farthest = 0;
        for (int t = 0; t < 4000; t += 33)
        {
            car.UpdateCar(33);
            car.ManageCollisions(33);
            farthest = std::max(farthest, std::fabs(car.m_position.z - 300));
        }
        // The swerve took the car to the wall (its body stops it some 100
        // short of the wall line), not beyond.
        EXPECT_GT(farthest, kWall - 300);
        EXPECT_LT(farthest, kWall);
        EXPECT_LT(std::fabs(car.m_position.z - 300), kWall);
    }
}

// Concentric lanes beside a round centre route: every centre point lists
// the same-numbered point of each lane.
class TrafficLanes : public Traffic
{
protected:
    void lanes(std::vector<std::pair<int, int>> modelAndCount)
    {
        std::vector<int> indices;
        float radius = 6300;
        for (auto [model, count] : modelAndCount)
        {
            const int index =
                race_test::addNavLine(*nav, race_test::circle(radius, 48), NAVLINE_TRAFFIC, "traffic_lane");
            nav->GetNavLine(index)->m_trafficCarId = model;
            nav->GetNavLine(index)->m_trafficCarMax = count;
            indices.push_back(index);
            radius += 300;
        }
        NavLine* centre = nav->GetNavLine(0);
        centre->m_trafficPointsNear.assign(centre->m_pointCount, {});
        for (std::size_t k = 0; k < centre->m_pointCount; ++k)
            for (int index : indices)
                centre->m_trafficPointsNear[k].emplace_back(index, static_cast<int>(k));
        laneIndices = indices;
    }
    std::vector<int> laneIndices;
};

TEST_F(TrafficLanes, LanesNamingAModelComeFirstThenTheTrackCandidates)
{
    start(kTrafficPacks);
    lanes({{3, 3}, {-1, -1}});
    for (std::uint32_t seed = 1; seed < 5; ++seed)
    {
        GameRandom::Seed(seed);
        TestTrafficHost host(*scene);
        host.trackId = 0;
        traffic().InitTraffic(&host);
        ASSERT_EQ(traffic().GetTrafficCount(), 7);
        // Built from the end of the list: the lane's three cars are the last.
        for (int i = 4; i < 7; ++i)
            EXPECT_EQ(car(i)->m_model, 3);
        for (int i = 0; i < 7; ++i)
        {
            EXPECT_GE(car(i)->m_model, 1);
            EXPECT_EQ(car(i)->m_carIndex, i);
            EXPECT_FALSE(car(i)->IsActive());
        }
        // Track id 4 (row 3): 3, 4, 5, 6 only.
        host.trackId = 4;
        traffic().InitTraffic(&host);
        for (int i = 0; i < 7; ++i)
            EXPECT_TRUE(std::set<int>({3, 4, 5, 6}).count(car(i)->m_model)) << car(i)->m_model;
        traffic().Uninit();
    }
}

TEST_F(TrafficLanes, OnTrack13OnlyLanesNamingTheForkliftBringTraffic)
{
    start(kTrafficPacks);
    load(1);
    traffic().Uninit();
    lanes({{-1, -1}});
    TestTrafficHost host(*scene);
    host.trackId = 13;
    traffic().InitTraffic(&host);
    ASSERT_EQ(traffic().GetTrafficCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(car(i)->m_special);
    traffic().m_trafficOn = true;
    for (int frame = 0; frame < 50; ++frame)
        traffic().UpdateTraffic(100);
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(car(i)->IsActive());
    EXPECT_EQ(traffic().GetFreeTrafficCarId(false, -1), -1);
    EXPECT_GE(traffic().GetFreeTrafficCarId(true, 0), 0);
    EXPECT_TRUE(traffic().AddTrafficCar(false, laneIndices[0], nav->GetPoint(laneIndices[0], 3), 0));
    traffic().Uninit();
}

TEST_F(TrafficLanes, TheNextSpawnComesAfterTheIntervalLessTheSpeedsShare)
{
    // The spawn's place is drawn at random, and one drawn beside the
    // player's car waits for the next turn: the draws are this test's own,
    // whatever ran before it.
    GameRandom::Seed(1);
    start(kTrafficPacks);
    load(1);
    traffic().Uninit();
    lanes({{-1, -1}});
    TestTrafficHost host(*scene);
    host.interval = 3000;
    traffic().InitTraffic(&host);
    traffic().m_trafficOn = true;
    RaceCar* player = scene->GetPlayerCar();
    player->m_speed = 100.0f;
    player->m_upgradeSpeedFactor = 1.0f;
    traffic().m_spawnTimer = 0;
    traffic().UpdateTraffic(1);
    EXPECT_NEAR(traffic().m_spawnTimer, 2250, 1);
    int active = 0;
    for (int i = 0; i < 7; ++i)
        active += car(i)->IsActive() ? 1 : 0;
    EXPECT_EQ(active, 1);
    traffic().Uninit();
}

TEST_F(TrafficLanes, AnUnseenCarMoreThan100MetresBehindIsRemoved)
{
    start(kTrafficPacks);
    load(1);
    traffic().Uninit();
    lanes({{-1, -1}});
    TestTrafficHost host(*scene);
    host.interval = 1000000;
    traffic().InitTraffic(&host);
    traffic().m_trafficOn = true;
    traffic().m_spawnTimer = 1000000;
    // The player at angle 0 on the centre route heads counter-clockwise.
    RaceCar* player = scene->GetPlayerCar();
    player->PhysicSetup(vector3df(6000, 0, 0), vector3df(0, 0, 0), true, true);
    player->SetNavLineIndex(0, true);
    player->UpdateNavLine(0);
    const int line = laneIndices[0];
    // 99 m and 101 m behind along the circle of radius 6000 (centre route).
    for (float metres : {99.0f, 101.0f})
    {
        const float a = -metres * 100.0f / 6000.0f;
        ASSERT_TRUE(traffic().AddTrafficCar(false, line, vector3df(6300 * std::cos(a), 0, 6300 * std::sin(a)), -1));
        TrafficCar* spawned = nullptr;
        for (int i = 0; i < 7; ++i)
            if (car(i)->IsActive())
                spawned = car(i);
        ASSERT_NE(spawned, nullptr);
        // Placed on the lane's segment, not exactly at the asked point:
        // put it back where the test wants it.
        spawned->PhysicSetup(vector3df(6300 * std::cos(a), 0, 6300 * std::sin(a)), spawned->m_rotation, true, true);
        spawned->UpdateNavLine(0);
        traffic().UpdateTraffic(1);
        EXPECT_EQ(spawned->IsActive(), metres < 100.0f) << metres;
        traffic().ResetTraffic();
    }
    traffic().Uninit();
}

TEST_F(TrafficLanes, LaneCapsHoldUnderSpawningAndResetFreesTheLanes)
{
    start(kTrafficPacks);
    load(1);
    traffic().Uninit();
    lanes({{-1, 2}, {-1, -1}});
    TestTrafficHost host(*scene);
    host.interval = 0;
    GameRandom::Seed(77);
    traffic().InitTraffic(&host);
    traffic().m_trafficOn = true;
    int maxCapped = 0;
    int maxOpen = 0;
    for (int frame = 0; frame < 400; ++frame)
    {
        traffic().UpdateTraffic(16);
        std::map<int, int> onLane;
        for (int i = 0; i < 7; ++i)
            if (car(i)->IsActive())
                ++onLane[car(i)->m_navLineIndex];
        EXPECT_LE(onLane[laneIndices[0]], 2);
        EXPECT_EQ(onLane[laneIndices[0]], traffic().GetLineCount(laneIndices[0]));
        EXPECT_EQ(onLane[laneIndices[1]], traffic().GetLineCount(laneIndices[1]));
        maxCapped = std::max(maxCapped, onLane[laneIndices[0]]);
        maxOpen = std::max(maxOpen, onLane[laneIndices[1]]);
    }
    EXPECT_EQ(maxCapped, 2);
    EXPECT_EQ(maxOpen, 5);
    traffic().ResetTraffic();
    for (int line : laneIndices)
        EXPECT_EQ(traffic().GetLineCount(line), 0);
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(car(i)->IsActive());
    traffic().UpdateTraffic(16);
    EXPECT_EQ(traffic().GetLineCount(laneIndices[0]) + traffic().GetLineCount(laneIndices[1]), 1);
    traffic().Uninit();
}

// A whole race: six AI cars on the round centre route, three laps, seven
// traffic cars on a lane along the route and one beside it. Car contact is
// a distance test here (no collision world): cars closer than 250 units
// touch, as the cars' own contact would report them.
TEST_F(TrafficLanes, ARaceWithSevenTrafficCarsSpawnsWrecksAndRecyclesThem)
{
    start("for i in range(6): car(i, 3)\nfor i in range(9): traffic(i)");
    GameRandom::Seed(2024);
    scene->m_laps = 3;
    // A lane on the race line itself and one beside it.
    const int onRoute = race_test::addNavLine(*nav, race_test::circle(6000, 48), NAVLINE_TRAFFIC, "traffic_route");
    const int beside = race_test::addNavLine(*nav, race_test::circle(6400, 48), NAVLINE_TRAFFIC, "traffic_beside");
    nav->GetNavLine(beside)->m_trafficCarMax = 3;
    NavLine* centre = nav->GetNavLine(0);
    centre->m_trafficPointsNear.assign(centre->m_pointCount, {});
    for (std::size_t k = 0; k < centre->m_pointCount; ++k)
    {
        centre->m_trafficPointsNear[k].emplace_back(onRoute, static_cast<int>(k));
        centre->m_trafficPointsNear[k].emplace_back(beside, static_cast<int>(k));
    }
    load(6);
    ASSERT_EQ(scene->m_cars.size(), 6u);
    ASSERT_EQ(scene->m_trafficCars.size(), 7u);
    scene->m_cars[0]->SetCarControlType(CONTROL_TYPE_AI);
    scene->ResetTrack();
    scene->OnRaceStart();
    traffic().m_trafficOn = true;
    scene->m_manageCarCollision = [](LogicCar* a, LogicCar* b) {
        if (!a->IsTrafficCar() && !b->IsTrafficCar())
            return false;
        if (a->m_position.getDistanceFromSQ(b->m_position) >= 250.0f * 250.0f)
            return false;
        for (auto [self, other] : {std::pair{a, b}, std::pair{b, a}})
        {
            if (other->IsTrafficCar())
                self->CollidedWithTrafficCar(other);
            else
                self->CollidedWithRaceCar(other);
            self->AddFrameCarCollision(other);
            self->AddCollidedCar(other);
        }
        return true;
    };

    std::vector<int> activations(7, 0);
    std::vector<bool> wasActive(7, false);
    int takedowns = 0;
    std::vector<int> countdown(7, 0);
    int frame = 0;
    for (; frame < 30000; ++frame)
    {
        scene->SceneUpdateNormal(33, 33);
        int active = 0;
        for (int i = 0; i < 7; ++i)
        {
            const bool on = car(i)->IsActive();
            active += on ? 1 : 0;
            if (on && !wasActive[static_cast<std::size_t>(i)])
                ++activations[static_cast<std::size_t>(i)];
            wasActive[static_cast<std::size_t>(i)] = on;
            if (car(i)->m_takedownCountdown > countdown[static_cast<std::size_t>(i)])
                ++takedowns;
            countdown[static_cast<std::size_t>(i)] = car(i)->m_takedownCountdown;
        }
        ASSERT_LE(active, 7);
        ASSERT_LE(traffic().GetLineCount(beside), 3);
        ASSERT_LE(traffic().GetLineCount(onRoute), 7);
        ASSERT_EQ(traffic().GetTrafficCount(), 7);
        ASSERT_EQ(scene->m_updateCars.size(), 13u);
        const bool done = std::all_of(scene->m_cars.begin(), scene->m_cars.end(),
                                      [&](RaceCar* c) { return c->m_currentLap > scene->m_laps; });
        if (done)
            break;
    }
    EXPECT_LT(frame, 30000);
    int spawns = 0;
    int recycled = 0;
    for (int n : activations)
    {
        spawns += n;
        recycled += n > 1 ? 1 : 0;
    }
    EXPECT_GT(spawns, 7);
    EXPECT_GT(recycled, 0);
    EXPECT_GT(takedowns, 0);
    RecordProperty("spawns", spawns);
    RecordProperty("takedowns", takedowns);
}

} // namespace
