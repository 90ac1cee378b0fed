// Car against car: the rectangle test against python3-shapely's polygon
// intersection, the 8-unit margin and the share by mass, side codes,
// separation limited by walls, big hits and their cooldown, impact notes;
// a race car's wreck met as a wall, alone and in the launcher's race.
#include "CarPhysicsTestSupport.h"
#include "game/car/CarCollision.h"
#include "game/testing/LauncherRaceWatch.h"
#include "game/testing/SampleRaceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using travik::core::vector3df;
using car_test::CarOnTrack;

CCollisionBody rectangle(float x, float z, float angle, float halfA, float halfB)
{
    CCollisionBody body;
    body.SetBox(vector3df(x, 0, z), vector3df(std::sin(angle), 0, std::cos(angle)),
                vector3df(std::cos(angle), 0, -std::sin(angle)), halfA, halfB);
    return body;
}

TEST(CarBodies, StillRectanglesOverlapAsShapelySays)
{
    // 300 pairs of rectangles, some touching exactly (axis-aligned, edge
    // on edge); shapely decides whether the closed polygons meet.
    std::mt19937 random(78);
    std::uniform_real_distribution<float> place(-300, 300);
    std::uniform_real_distribution<float> turn(0, 6.2831855f);
    std::uniform_real_distribution<float> size(20, 200);
    std::vector<std::pair<CCollisionBody, CCollisionBody>> pairs;
    for (int i = 0; i < 300; ++i)
    {
        if (i % 10 == 0)
        {
            // Touching along x: 100 + 50 apart, integer corners.
            const float gap = (i % 20 == 0) ? 150.0f : 151.0f;
            pairs.push_back({rectangle(0, 0, 0, 40, 100), rectangle(gap, 10, 0, 40, 50)});
            continue;
        }
        pairs.push_back({rectangle(0, 0, turn(random), size(random), size(random)),
                         rectangle(place(random), place(random), turn(random), size(random), size(random))});
    }
    const std::string input = testing::TempDir() + "car_rectangles.txt";
    {
        std::ofstream out(input);
        out.precision(9);
        for (const auto& [a, b] : pairs)
        {
            for (const CCollisionBody* body : {&a, &b})
            {
                for (int corner = 0; corner < 4; ++corner)
                {
                    const float sa = (corner == 0 || corner == 3) ? 1.0f : -1.0f;
                    const float sb = corner < 2 ? 1.0f : -1.0f;
                    const vector3df p = body->m_center + body->m_axisA * (sa * body->m_halfLengthA) +
                                        body->m_axisB * (sb * body->m_halfLengthB);
                    out << p.x << ' ' << p.z << ' ';
                }
            }
            out << '\n';
        }
    }
    const std::string command =
        "/usr/bin/python3 -c \"import sys\nfrom shapely.geometry import Polygon\nfor line in open(sys.argv[1]):\n"
        "    v = [float(x) for x in line.split()]\n    a = Polygon(list(zip(v[0:8:2], v[1:8:2])))\n"
        "    b = Polygon(list(zip(v[8:16:2], v[9:16:2])))\n    print(1 if a.intersects(b) else 0)\" " +
        input;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string answers;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        answers += buffer;
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(answers);
    int touching = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i)
    {
        int expected = -1;
        lines >> expected;
        const auto& [a, b] = pairs[i];
        vector3df moveA, moveB, contact, axis;
        int codeA = 0, codeB = 0;
        const bool hit = CCollisionManager::CollideBodies(a, {}, 0.5f, b, {}, 0.5f, moveA, moveB, contact, codeA, codeB,
                                                          axis);
        EXPECT_EQ(hit ? 1 : 0, expected) << "pair " << i;
        touching += expected;
    }
    EXPECT_GT(touching, 20);
    EXPECT_LT(touching, 280);
}

TEST(CarBodies, MarginAndShares)
{
    // B reaches 3 units into A along A's first axis: pushed 3 + 8 = 11
    // units, A taking 2/3 and B 1/3.
    const CCollisionBody a = rectangle(0, 0, 0, 100, 40);
    const CCollisionBody b = rectangle(0, 197, 0, 100, 40);
    vector3df moveA, moveB, contact, axis;
    int codeA = 0, codeB = 0;
    ASSERT_TRUE(CCollisionManager::CollideBodies(a, {}, 2.0f / 3, b, {}, 1.0f / 3, moveA, moveB, contact, codeA, codeB,
                                                 axis));
    EXPECT_NEAR(moveA.z, -11.0f * 2 / 3, 1e-4f);
    EXPECT_NEAR(moveB.z, 11.0f / 3, 1e-4f);
    EXPECT_NEAR((moveB - moveA).getLength(), 11.0f, 1e-4f);
    EXPECT_EQ(codeA, 0x10); // A's face at the positive end of its first axis
    EXPECT_EQ(codeB, 0x20 | 0x40);
    // Spheres: apart along x alone, then in 3D.
    EXPECT_FALSE(CCollisionManager::TestSpheres({0, 0, 0}, 10, {21, 0, 0}, 10));
    EXPECT_TRUE(CCollisionManager::TestSpheres({0, 0, 0}, 10, {20, 0, 0}, 10));
    EXPECT_FALSE(CCollisionManager::TestSpheres({0, 0, 0}, 10, {12, 12, 12}, 10));
}

TEST_F(CarOnTrack, CarsAreSeparatedByMassAndWalls)
{
    build({part(car_test::square(-3000, -3000, 3000, 3000, 0))}, {part(car_test::wallAtX(400, -3000, 3000, true))});
    // Side by side, both heading +z, overlapping by 10 units sideways.
    auto a = placeCar({0, 0, 0});
    auto b = placeCar({160, 0, 0});
    a->m_previousPosition = a->m_position;
    b->m_previousPosition = b->m_position;
    CCollisionManager* manager = CCollisionManager::s_pInstance;
    ASSERT_TRUE(CollideCars(*manager, a.get(), b.get()));
    // Equal masses: each moves half of 10 + 8 units, apart along x.
    EXPECT_NEAR(a->m_position.x, -9.0f, 1e-3f);
    EXPECT_NEAR(b->m_position.x, 169.0f, 1e-3f);
    EXPECT_NE(a->m_collisionFlags & 0xC0u, 0u);
    EXPECT_NE(b->m_collisionFlags & 0xC0u, 0u);

    // B twice as heavy: each car moves by its own mass share, so the
    // heavier one takes the larger part (two thirds).
    auto c = placeCar({0, 0, 1000});
    auto d = placeCar({160, 0, 1000});
    d->m_attributes[8] = 2800;
    c->m_previousPosition = c->m_position;
    d->m_previousPosition = d->m_position;
    ASSERT_TRUE(CollideCars(*manager, c.get(), d.get()));
    EXPECT_NEAR(c->m_position.x, -6.0f, 1e-3f);
    EXPECT_NEAR(d->m_position.x, 172.0f, 1e-3f);

    // B against the wall at x = 400 (its side at 395): the separation
    // would push it 9 units into the wall, so both moves shift back.
    auto e = placeCar({150, 0, 2000});
    auto f = placeCar({310, 0, 2000});
    e->m_previousPosition = e->m_position;
    f->m_previousPosition = f->m_position;
    ASSERT_TRUE(CollideCars(*manager, e.get(), f.get()));
    EXPECT_LE(f->m_position.x + 85, 400.0f + 1e-2f);
    EXPECT_NEAR(f->m_position.x - e->m_position.x, 178.0f, 1e-2f);

    // Separated cars are left alone.
    auto g = placeCar({-1000, 0, -1000});
    auto h = placeCar({-1000 + 175, 0, -1000});
    g->m_previousPosition = g->m_position;
    h->m_previousPosition = h->m_position;
    const vector3df before = h->m_position;
    EXPECT_FALSE(CollideCars(*manager, g.get(), h.get()));
    EXPECT_EQ(h->m_position, before);
}

// The race frame looks at the pairs once more after a contact: a pair
// parted in this frame is not parted again by the overlap it had before its
// step. Both cars drove 100 along +z in the step, side by side and 10
// units into each other: each moves (10 + 8) / 2 = 9 apart, once.
TEST_F(CarOnTrack, APairLookedAtAgainInTheFrameIsPartedOnce)
{
    build({part(car_test::square(-3000, -3000, 3000, 3000, 0))}, {});
    auto a = placeCar({0, 0, 0});
    auto b = placeCar({160, 0, 0});
    for (PhysicCar* car : {a.get(), b.get()})
        car->m_previousPosition = car->m_position - vector3df(0, 0, 100);
    const auto partedOnce = [&] {
        EXPECT_NEAR(a->m_position.x, -9.0f, 1e-3f);
        EXPECT_NEAR(b->m_position.x, 169.0f, 1e-3f);
    };
    ASSERT_TRUE(CollideCars(*CCollisionManager::s_pInstance, a.get(), b.get()));
    partedOnce();
    EXPECT_FALSE(CollideCars(*CCollisionManager::s_pInstance, a.get(), b.get()));
    partedOnce();
}

// A car whose crash the race would take back at once (the player's car
// while a takedown is shown).
class CrashTakenBackCar : public PhysicCar
{
public:
    using PhysicCar::PhysicCar;
    bool CrashTakenBack() const override { return true; }
};

// A car running into the side of a race car's wreck meets it as it meets a
// wall: the same car, at the same speed and angle, against a wall along
// x = 300 facing -x and against the left side of a standing wreck (its side
// at x = -85, facing -x), 4 units into either after a step of 16 ms. The
// wall response (ms 16, dt 0.016): glancing (less than 45 degrees) keeps
// 1 - 0.55 dt of the speed and turns the car toward the face's line, 45 to
// 75 degrees keeps 1 - 0.35 dt; head-on (75 degrees or more) a wall takes 60
// percent every step, 295 km/h to 20 in three steps, with no crash (the
// wall-crash value |approach| x cos(angle to the face) is 0 head-on). A
// wreck is not left to stop the car dead: closing on it head-on at the 80
// km/h a crash needs, the car crashes as at a wall (crash type 1, pushed
// off the wreck's face); slower, it loses 60 percent of its closing speed
// (on a wreck sliding ahead at 245 km/h, 250 keeps 250 - 0.6 x 5 = 247).
// A car whose crash would be taken back keeps its drive. The wreck lies
// where it lay and the car is held back to its side, 8 units clear; a car
// at nitro level 3, which cars cannot hurt, passes it: neither held back
// nor slowed (a wall leaves it its speed too).
TEST_F(CarOnTrack, ACarRunningIntoAWreckMeetsItAsAWall)
{
    build({part(car_test::square(-3000, -3000, 3000, 3000, 0))}, {part(car_test::wallAtX(300, -3000, 3000, true))});
    constexpr float kPi = 3.1415927f;
    constexpr float kDt = 0.016f;
    struct Case
    {
        const char* what;
        float degrees; // the heading's angle to the face
        float kmh;
        bool takenBack;
        float wallKept; // share of the local velocity a wall leaves
        int wreckCrash;
        float wreckKept; // without a crash
        float wreckKmh = 0; // the wreck sliding ahead of the car
        bool nitro3 = false;
    };
    const Case cases[] = {
        {"glancing, 20 degrees", 20, 150, false, 1 - 0.55f * kDt, 0, 1 - 0.55f * kDt},
        {"steep, 60 degrees", 60, 150, false, 1 - 0.35f * kDt, 0, 1 - 0.35f * kDt},
        {"head-on, 150 km/h", 90, 150, false, 0.4f, 1, -1},
        {"head-on at 80 degrees, 300 km/h", 80, 300, false, 0.4f, 1, -1},
        {"head-on, 60 km/h", 90, 60, false, 0.4f, 0, 0.4f},
        {"head-on, its crash taken back", 90, 150, true, 0.4f, 0, 1.0f},
        {"head-on at nitro level 3", 90, 150, false, 1.0f, 0, 1.0f, 0, true},
        {"head-on, 250 km/h on a wreck sliding at 245", 90, 250, false, 0.4f, 0, 1 - 0.6f * 5 / 250, 245},
        {"head-on, 150 km/h on a wreck sliding at 75", 90, 150, false, 0.4f, 0, 1 - 0.6f * 75 / 150, 75},
        {"head-on, 150 km/h on a wreck sliding at 60", 90, 150, false, 0.4f, 1, -1, 60},
    };
    const auto drive = [](PhysicCar& car, float kmh) {
        car.SetPhysicsTimeFactor(16);
        car.m_speed = kmh;
        car.m_localVelocity = vector3df(0, 0, kmh / 3.6f);
        car.m_velocity = car.GetLocalToWorldVec(car.m_localVelocity * 92);
        car.m_previousPosition = car.m_position - car.ComputePhysicDisplacement(1.0f);
    };
    for (const Case& c : cases)
    {
        const float yaw = c.degrees * kPi / 180;
        // How far the car reaches toward +x: its collidable's front corner
        // (the wall's test) and its car body's (the car pair's test).
        std::unique_ptr<PhysicCar> probe = placeCar({-1000, 0, -2000}, yaw);
        const CCollidable& box = probe->m_collidable;
        const float reach = std::sin(yaw) * box.m_frontLength + std::cos(yaw) * box.m_rightWidth;
        probe->ComputeCollisionBody();
        const CCollisionBody& body = probe->m_carBody;
        float bodyReach = -1e9f;
        for (float sa : {-1.0f, 1.0f})
            for (float sb : {-1.0f, 1.0f})
            {
                // Body space is the world's x negated.
                const vector3df corner =
                    body.m_center + body.m_axisA * (sa * body.m_halfLengthA) + body.m_axisB * (sb * body.m_halfLengthB);
                bodyReach = std::max(bodyReach, -corner.x - probe->m_position.x);
            }
        probe.reset();

        auto atWall = placeCar({300 - reach + 4, 0, -2000}, yaw);
        atWall->m_nitroLevel = c.nitro3 ? NITRO_LEVEL_3 : NITRO_NONE;
        drive(*atWall, c.kmh);
        atWall->UpdateWallCollision(true);
        const float wallZ = atWall->m_localVelocity.z;
        EXPECT_NEAR(wallZ, c.kmh / 3.6f * c.wallKept, 1e-3f) << c.what;
        EXPECT_EQ(atWall->m_crashType, 0) << c.what;

        auto wreck = placeCar({0, 0, 0});
        wreck->m_crashType = static_cast<eCrashType>(7);
        wreck->SetPhysicsTimeFactor(16);
        wreck->m_velocity = vector3df(c.wreckKmh / 3.6f * 92, 0, 0);
        wreck->m_previousPosition = wreck->m_position - wreck->ComputePhysicDisplacement(1.0f);
        const vector3df start(-wreck->m_halfWidth - bodyReach + 4, 0, 0);
        std::unique_ptr<PhysicCar> car = placeCar(start, yaw);
        if (c.takenBack)
        {
            car = std::make_unique<CrashTakenBackCar>(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
            car->m_carControl = new CarControl(nullptr);
            car->PhysicSetup(start, vector3df(0, yaw, 0), false, true);
            car->UpdateGroundPosition(true, false);
            car->SetPhysicPosition(vector3df(start.x, car->m_groundHeight, start.z));
        }
        car->m_nitroLevel = c.nitro3 ? NITRO_LEVEL_3 : NITRO_NONE;
        drive(*car, c.kmh);
        EXPECT_EQ(CollideCars(*CCollisionManager::s_pInstance, car.get(), wreck.get()), !c.nitro3) << c.what;
        EXPECT_NEAR(wreck->m_position.x, 0.0f, 1e-3f) << c.what;
        EXPECT_NEAR(wreck->m_position.z, 0.0f, 1e-3f) << c.what;
        EXPECT_NEAR(car->m_position.x, c.nitro3 ? start.x : -wreck->m_halfWidth - bodyReach - 8, 1e-2f) << c.what;
        EXPECT_EQ(car->m_crashType, c.wreckCrash) << c.what;
        if (c.wreckCrash != 0)
        {
            EXPECT_NEAR(car->m_wallHit.normal.x, -1.0f, 1e-3f) << c.what;
            continue;
        }
        EXPECT_NEAR(car->m_localVelocity.z, c.kmh / 3.6f * c.wreckKept, 1e-3f) << c.what;
        if (c.nitro3)
        {
            // Its nitro ends inside the wreck, a step further in: it drives
            // on out of it, neither flung back out nor crashed; crashing
            // there, a step further still, it slides on out of it too.
            car->m_nitroLevel = NITRO_NONE;
            for (const int crash : {0, 7})
            {
                car->m_crashType = static_cast<eCrashType>(crash);
                car->m_previousPosition = car->m_position;
                car->SetPhysicPosition(car->m_position + car->ComputePhysicDisplacement(1.0f));
                const vector3df on = car->m_position;
                EXPECT_FALSE(CollideCars(*CCollisionManager::s_pInstance, car.get(), wreck.get())) << crash;
                EXPECT_NEAR((car->m_position - on).getLength(), 0.0f, 1e-3f) << crash;
                EXPECT_NEAR(wreck->m_position.x, 0.0f, 1e-3f) << crash;
                EXPECT_EQ(car->m_crashType, crash);
            }
            continue;
        }
        if (c.wreckKept == c.wallKept)
        {
            // The wall's turn too, toward the face's line.
            EXPECT_NEAR(car->m_localVelocity.z, wallZ, 1e-4f) << c.what;
            EXPECT_NEAR(car->m_angularVelocity.y, atWall->m_angularVelocity.y, 1e-4f) << c.what;
            if (c.degrees < 45)
                EXPECT_LT(car->m_angularVelocity.y, 0.0f) << c.what;
        }
    }
}

// A wreck sliding into a car is held back by it: the car is left where it
// is, neither pushed nor crashed, and keeps its speed. The wreck slides at
// 150 km/h into a standing car, and at 250 km/h into the rear of a car
// driving 150 km/h 10 degrees off its line (to the wall response a head-on
// hit, but at the car's rear, which never crashes a car at a wall), its
// front 4 units into the car's rear after a step of 16 ms.
TEST_F(CarOnTrack, AWreckSlidingIntoACarIsHeldBackByIt)
{
    build({part(car_test::square(-3000, -3000, 3000, 3000, 0))}, {});
    struct Case
    {
        const char* what;
        float carKmh;
        float yaw;
        float wreckKmh;
    };
    const Case cases[] = {{"a standing car", 0, 0, 150}, {"a car driving away", 150, 0.17453292f, 250}};
    // How far a car's body reaches along +z (body space is the world's z
    // negated) from its place.
    const auto reachZ = [](PhysicCar& car, float sign) {
        car.ComputeCollisionBody();
        const CCollisionBody& body = car.m_carBody;
        float most = -1e9f;
        for (float sa : {-1.0f, 1.0f})
            for (float sb : {-1.0f, 1.0f})
            {
                const vector3df corner =
                    body.m_center + body.m_axisA * (sa * body.m_halfLengthA) + body.m_axisB * (sb * body.m_halfLengthB);
                most = std::max(most, sign * (-corner.z - car.m_position.z));
            }
        return most;
    };
    for (const Case& c : cases)
    {
        auto wreck = placeCar({0, 0, 0});
        wreck->m_crashType = static_cast<eCrashType>(7);
        wreck->SetPhysicsTimeFactor(16);
        wreck->m_velocity = vector3df(0, 0, c.wreckKmh / 3.6f * 92);
        wreck->m_previousPosition = wreck->m_position - wreck->ComputePhysicDisplacement(1.0f);
        auto probe = placeCar({0, 0, 1000}, c.yaw);
        const float start = reachZ(*wreck, 1) + reachZ(*probe, -1) - 4;
        probe.reset();
        auto car = placeCar({0, 0, start}, c.yaw);
        car->m_gear = 1;
        car->SetPhysicsTimeFactor(16);
        car->m_speed = c.carKmh;
        car->m_localVelocity = vector3df(0, 0, c.carKmh / 3.6f);
        car->m_velocity = car->GetLocalToWorldVec(car->m_localVelocity * 92);
        car->m_previousPosition = car->m_position - car->ComputePhysicDisplacement(1.0f);
        const vector3df place = car->m_position;
        ASSERT_TRUE(CollideCars(*CCollisionManager::s_pInstance, wreck.get(), car.get())) << c.what;
        EXPECT_NEAR(car->m_position.z, place.z, 1e-3f) << c.what;
        EXPECT_NEAR(car->m_position.x, place.x, 1e-3f) << c.what;
        EXPECT_NEAR(wreck->m_position.z, -12.0f, 1e-2f) << c.what;
        EXPECT_EQ(car->m_crashType, 0) << c.what;
        EXPECT_NEAR(car->m_localVelocity.z, c.carKmh / 3.6f, 1e-4f) << c.what;
    }
}

// A light car (250) sliding 40 sideways into the side of a heavy one
// (1400) that drives 100 straight on: the pair overlaps by 10, so the
// parting is 18. By mass share the heavy car would take 18 x 1400 / 1650
// sideways on top of its 100 ahead, a way of 101.3 in the frame, longer
// than either car drove; the light car, whose drive made the overlap,
// takes the whole parting instead. Two standing cars put down overlapping
// are parted by mass share as before (nothing drove them together).
TEST_F(CarOnTrack, NoPartingMakesACarGoFurtherThanThePairDrove)
{
    build({part(car_test::square(-3000, -3000, 3000, 3000, 0))}, {});
    auto light = placeCar({0, 0, 0});
    auto heavy = placeCar({160, 0, 0});
    light->m_attributes[8] = 250;
    heavy->m_attributes[8] = 1400;
    light->m_previousPosition = light->m_position - vector3df(40, 0, 0);
    heavy->m_previousPosition = heavy->m_position - vector3df(0, 0, 100);
    ASSERT_TRUE(CollideCars(*CCollisionManager::s_pInstance, light.get(), heavy.get()));
    EXPECT_NEAR(heavy->m_position.x, 160.0f, 1e-3f);
    EXPECT_NEAR(light->m_position.x, -18.0f, 1e-3f);
    EXPECT_LE((heavy->m_position - (heavy->m_previousPosition)).getLength(), 100.0f + 1e-3f);

    auto still = placeCar({0, 0, 1000});
    auto put = placeCar({160, 0, 1000});
    still->m_attributes[8] = 250;
    put->m_attributes[8] = 1400;
    still->m_previousPosition = still->m_position;
    put->m_previousPosition = put->m_position;
    ASSERT_TRUE(CollideCars(*CCollisionManager::s_pInstance, still.get(), put.get()));
    EXPECT_NEAR(still->m_position.x, -18.0f * 250 / 1650, 1e-3f);
    EXPECT_NEAR(put->m_position.x, 160.0f + 18.0f * 1400 / 1650, 1e-3f);
}

// A car driving 100 along +z past a wreck beside it, 10 units into its
// side (a car turning onto it as it drives by): neither closed on the
// other along the parting, which is 10 + 8 = 18 along x. A wreck is never
// pushed along by a car: the car takes the whole 18 (by mass share the
// wreck was moved 9, which the race showed as a wreck flung 14 units in a
// frame while it lay still).
TEST_F(CarOnTrack, ACarDrivingPastAWreckItOverlapsTakesTheWholeParting)
{
    build({part(car_test::square(-3000, -3000, 3000, 3000, 0))}, {});
    for (const bool wreckFirst : {true, false})
    {
        const float z = wreckFirst ? 0.0f : 1000.0f;
        auto wreck = placeCar({0, 0, z});
        auto car = placeCar({160, 0, z});
        wreck->m_crashType = static_cast<eCrashType>(7);
        wreck->m_previousPosition = wreck->m_position;
        car->m_previousPosition = car->m_position - vector3df(0, 0, 100);
        PhysicCar* first = wreckFirst ? wreck.get() : car.get();
        PhysicCar* second = wreckFirst ? car.get() : wreck.get();
        ASSERT_TRUE(CollideCars(*CCollisionManager::s_pInstance, first, second)) << wreckFirst;
        EXPECT_NEAR(wreck->m_position.x, 0.0f, 1e-3f) << wreckFirst;
        EXPECT_NEAR(wreck->m_position.z, z, 1e-3f) << wreckFirst;
        EXPECT_NEAR(car->m_position.x, 178.0f, 1e-3f) << wreckFirst;
    }
}

TEST_F(CarOnTrack, BigHitsAndTheirCooldown)
{
    auto car = placeCar({0, 0, 0});
    car->SetPhysicsTimeFactor(33);
    struct Case
    {
        float speed;      // km/h of the car
        float angle;      // degrees
        float relative;   // km/h
        int cooldown;     // before
        float scale;
        int cooldownAfter;
    };
    const Case cases[] = {
        {100, 10, 30, 0, 1 + 30 / 100.0f * 0.55f, 500},   // from behind, starts the cooldown
        {100, 10, 30, 200, 1.0f, 200},                    // within the cooldown: f = 0
        {100, 90, 30, 200, 1 - 0.05f * 0.033f, 200},      // side
        {100, 170, 20, 300, 1 - 20 / 100.0f * 0.55f, 300}, // 25 or less: always, cooldown kept
        {100, 170, 25, 0, 1 - 25 / 100.0f * 0.55f, 0},
        {1, 10, 30, 0, 1.0f, 0},                          // too slow to change
    };
    for (const Case& c : cases)
    {
        car->m_speed = c.speed;
        car->m_localVelocity = vector3df(0, 0, 10);
        car->m_carHitCooldown = c.cooldown;
        BigHit(car.get(), c.angle, c.relative);
        EXPECT_NEAR(car->m_localVelocity.z, 10 * c.scale, 1e-4f) << c.angle << " " << c.relative;
        EXPECT_EQ(car->m_carHitCooldown, c.cooldownAfter) << c.angle << " " << c.relative;
    }
}

TEST_F(CarOnTrack, NitroTwoIsSpared)
{
    build({part(car_test::square(-3000, -3000, 3000, 3000, 0))}, {});
    // A (nitro level 2) runs into B from behind: B gets the big hit and the
    // note, A neither.
    auto a = placeCar({0, 0, 0});
    auto b = placeCar({0, 0, 360});
    a->m_previousPosition = a->m_position - vector3df(0, 0, 40);
    b->m_previousPosition = b->m_position - vector3df(0, 0, 10);
    a->m_nitroLevel = NITRO_LEVEL_3;
    a->m_speed = 150;
    b->m_speed = 60;
    a->m_localVelocity = vector3df(0, 0, 150 / 3.6f);
    b->m_localVelocity = vector3df(0, 0, 60 / 3.6f);
    a->m_velocity = a->GetLocalToWorldVec(a->m_localVelocity * 92);
    b->m_velocity = b->GetLocalToWorldVec(b->m_localVelocity * 92);
    a->SetPhysicsTimeFactor(33);
    b->SetPhysicsTimeFactor(33);
    ASSERT_TRUE(CollideCars(*CCollisionManager::s_pInstance, a.get(), b.get()));
    EXPECT_FLOAT_EQ(a->m_localVelocity.z, 150 / 3.6f);
    EXPECT_EQ(a->m_timeSinceCarImpact, 9999);
    EXPECT_EQ(b->m_carHitCooldown, 500);
    EXPECT_EQ(b->m_timeSinceCarContact, 0);
    EXPECT_GT(b->m_impactStrength, 0.0f);
}

// The launcher's race (beat them all, three laps, seed 5, not drawn), as a
// spectator sees it: a race car whose body comes within 12 units of a race
// car's wreck (crashing or waiting to be put back) while its speedometer
// reads 100 km/h or more (and moving so) either crashes within half a
// second or still reads 50 or more all that time, and goes at least a
// quarter of the way its speed carries it in that game time (slow motion
// too: a car held behind a wreck at its speed stands still as well). The
// player's crash is its crash page. The player's car runs into the cars it
// takes down: there, before, it read 331 km/h, then 0 two frames later,
// pressed against the wreck with no crash page, five times in the race
// with the seed 4 (and an AI car once). The player's hard hits now crash it
// and bring up the crash page (twice with the seed 5; with the seed 4 its
// car no longer meets a wreck hard); the hit that takes a car down no
// longer crashes it too (a crash its takedown page took back: 240 to 0
// km/h and no crash page), and while the takedown is shown it is not held
// behind its victim.
class WreckRace : public game_test::SampleRaceFixture
{
protected:
    void SetUp() override
    {
        Application::DestroyInstance();
        SampleRaceFixture::SetUp();
    }
};

bool outOfTheRace(const RaceCar& car)
{
    return car.m_crashType != CRASH_NONE ||
           (car.m_collisionFlags & (PhysicCar::COLLISION_REPOSITION | PhysicCar::COLLISION_CRASH_MODE)) != 0;
}

// The two cars' rectangles within `gap` units of each other.
bool within(RaceCar& a, RaceCar& b, float gap)
{
    a.ComputeCollisionBody();
    b.ComputeCollisionBody();
    CCollisionBody ba = a.m_carBody;
    CCollisionBody bb = b.m_carBody;
    for (CCollisionBody* body : {&ba, &bb})
    {
        body->m_halfLengthA += gap / 2;
        body->m_halfLengthB += gap / 2;
        body->m_radius += gap;
    }
    vector3df moveA, moveB, contact, axis;
    int codeA = 0, codeB = 0;
    return CCollisionManager::TestSpheres(ba.m_center, ba.m_radius, bb.m_center, bb.m_radius) &&
           CCollisionManager::CollideBodies(ba, {}, 0.5f, bb, {}, 0.5f, moveA, moveB, contact, codeA, codeB, axis);
}

// What the watch of a race saw at its wrecks.
struct WreckWatch
{
    race_watch::Outcome outcome;
    int touches = 0;          // at 100 km/h or more
    int nitro3Touches = 0;    // of those touches, by a car at its nitro's top level
    int crashes = 0;          // of those touches
    int playerCrashPages = 0; // within half a second of the player's touch
    std::vector<std::string> stops;
};

std::string listed(const std::vector<std::string>& lines)
{
    std::string list;
    for (const std::string& line : lines)
        list += "\n  " + line;
    return list;
}

// The race watched as a spectator sees it, not drawn.
WreckWatch watchWrecks(const char* appPath, int raceType, std::uint32_t seed)
{
    race_watch::Setup setup;
    setup.raceType = raceType;
    setup.laps = 3;
    setup.seed = seed;
    setup.draw = false;
    struct Seen
    {
        double kmh = 0;
        bool out = false;
        int touchedAt = -1; // the frame of a touch at 100 km/h, while watched
        vector3df position;
        double way = 0;     // over the ground since the touch
        double carried = 0; // what its speed value carried it in that time
        bool moving = false; // over the ground as its speed value carries it
    };
    std::map<const RaceCar*, Seen> seen;
    WreckWatch w;
    int frame = 0;
    int playerTouchedAt = -1000;
    setup.onFrame = [&](const TrackSceneRace& race, bool driving) {
        ++frame;
        if (Game::s_pInstance->GetCurrentMenu() == MENU_RACE_CRASH && frame - playerTouchedAt <= 30)
        {
            ++w.playerCrashPages;
            playerTouchedAt = -1000;
        }
        for (RaceCar* car : race.m_cars)
        {
            Seen& s = seen[car];
            // The player's crash is its crash page: a crash its takedown
            // page takes back at once is none.
            const bool out = car->IsPlayerCar() ? Game::s_pInstance->GetCurrentMenu() == MENU_RACE_CRASH
                                                : outOfTheRace(*car);
            const double kmh = outOfTheRace(*car) ? 0.0 : car->GetCurrentSpeed(false);
            bool touching = false;
            if (driving && !out && !s.out && !car->IsDisabled())
                for (RaceCar* other : race.m_cars)
                    touching = touching || (other != car && !other->IsDisabled() && outOfTheRace(*other) &&
                                            within(*car, *other, 12));
            // The way over the ground against what the speed value carries
            // a car in the frame's game time (slow motion too).
            const vector3df p = car->m_position;
            const double way = std::hypot(double(p.x) - s.position.x, double(p.z) - s.position.z);
            const double carried = std::max(s.kmh, kmh) / 3.6 * PhysicCar::UNITS_PER_METRE * car->m_stepMs / 1000.0;
            if (s.touchedAt >= 0 && !out)
            {
                s.way += way;
                s.carried += carried;
            }
            // A touch at 100 km/h: a car that drove so, not one whose wheels
            // spin at a wall it already stands at.
            if (touching && s.kmh >= 100 && s.moving && s.touchedAt < 0)
            {
                ++w.touches;
                if (car->GetNitroLevel(false) == NITRO_LEVEL_3)
                    ++w.nitro3Touches;
                s.touchedAt = frame;
                s.way = s.carried = 0;
                if (car->IsPlayerCar())
                    playerTouchedAt = frame;
            }
            if (s.touchedAt >= 0)
            {
                const std::string who = "car " + std::to_string(car->m_carIndex) + " at frame " +
                                        std::to_string(s.touchedAt) + ": ";
                const std::string later = std::to_string(frame - s.touchedAt) + " frames later";
                if (out)
                {
                    ++w.crashes;
                    s.touchedAt = -1;
                }
                else if (kmh < 50)
                {
                    w.stops.push_back(who + std::to_string(int(kmh)) + " km/h " + later);
                    s.touchedAt = -1;
                }
                else if (frame - s.touchedAt >= 30)
                {
                    // Held against the wreck at its speed value: a stop too.
                    if (s.way < s.carried / 4)
                        w.stops.push_back(who + "moved " + std::to_string(int(s.way)) +
                                          " where its speed carries it " + std::to_string(int(s.carried)) + ", " +
                                          later);
                    s.touchedAt = -1;
                }
            }
            s.kmh = kmh;
            s.out = out;
            s.position = p;
            s.moving = way >= carried / 4;
        }
    };
    w.outcome = race_watch::run(appPath, setup);
    return w;
}

TEST_F(WreckRace, NoCarStopsDeadAtAWreckWithoutACrash)
{
    const WreckWatch w = watchWrecks(m_gAppPath.c_str(), RACE_BEAT_THEM_ALL, 5);
    ASSERT_TRUE(w.outcome.ended);
    EXPECT_GT(w.touches, 10) << "wrecks touched at 100 km/h or more";
    EXPECT_TRUE(w.stops.empty()) << w.stops.size() << " cars stopped dead at a wreck without a crash:"
                                 << listed(w.stops);
    EXPECT_GT(w.crashes, 0);
    EXPECT_GT(w.playerCrashPages, 0) << "the player's crash page after a hit into a wreck";
    EXPECT_EQ(w.outcome.watch.faults(), 0) << w.outcome.watch.report();
}

// Under pressure (three laps, seed 3), where cars burn their nitro's top
// level into wrecks: a car that cars cannot hurt passes a wreck. Held
// behind it, an AI car at 146 km/h moved 0.1 to 0.5 units a frame for 88
// frames, its speed value climbing.
TEST_F(WreckRace, UnderPressureNoCarIsHeldAtAWreck)
{
    const WreckWatch w = watchWrecks(m_gAppPath.c_str(), RACE_UNDER_PRESSURE, 3);
    ASSERT_TRUE(w.outcome.ended);
    EXPECT_GT(w.touches, 10) << "wrecks touched at 100 km/h or more";
    // The race must still bring such a car to a wreck, or this tests nothing.
    EXPECT_GT(w.nitro3Touches, 0) << "wrecks touched at 100 km/h or more by a car at nitro level 3";
    EXPECT_TRUE(w.stops.empty()) << w.stops.size() << " cars held at a wreck:" << listed(w.stops);
    EXPECT_EQ(w.outcome.watch.faults(), 0) << w.outcome.watch.report();
}

} // namespace
