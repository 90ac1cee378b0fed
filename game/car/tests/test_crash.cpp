// Crashes: the speed gate and the online rule, the player's wall-crash
// scenes, the launch and the single bounce, spins by contact side, head-on
// scene pairs.
#include "CarPhysicsTestSupport.h"

#include "game/net/NetworkManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using travik::core::vector3df;
using car_test::CarOnTrack;

// Records the crash scenes asked for and plays them as if loaded.
class SceneCar : public PhysicCar
{
public:
    using PhysicCar::PhysicCar;
    void StartCrashAnim(int index, bool mirror) override
    {
        requests.push_back({index, mirror});
        m_crashAnimIndex = index;
    }
    std::vector<std::pair<int, bool>> requests;
};

class CrashTest : public CarOnTrack
{
protected:
    void SetUp() override
    {
        CarOnTrack::SetUp();
        build({part(car_test::square(-3000, -3000, 3000, 3000, 0))}, {});
    }
    void TearDown() override
    {
        NetworkManager::GetInstance()->m_online = false;
        CarOnTrack::TearDown();
    }
    std::unique_ptr<SceneCar> sceneCar(const vector3df& pos, float yaw = 0)
    {
        auto car = std::make_unique<SceneCar>(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
        car->PhysicSetup(pos, vector3df(0, yaw, 0), false, true);
        return car;
    }
};

TEST_F(CrashTest, SpeedGateAndOnline)
{
    auto car = placeCar({0, 0, 0});
    car->m_speed = 79.9f;
    car->SetCrashType(static_cast<eCrashType>(1), true);
    EXPECT_EQ(car->m_crashType, 0);
    car->m_speed = 80;
    car->SetCrashType(static_cast<eCrashType>(1), true);
    EXPECT_EQ(car->m_crashType, 1);
    car->m_speed = 10;
    car->SetCrashType(static_cast<eCrashType>(7), false);
    EXPECT_EQ(car->m_crashType, 7);
    NetworkManager::GetInstance()->m_online = true;
    car->SetCrashType(static_cast<eCrashType>(2), false);
    EXPECT_EQ(car->m_crashType, 0);
}

TEST_F(CrashTest, PlayerWallCrashScenes)
{
    // Heading +z (backward -z). O is the angle between the wall's direction
    // W = (n.z, n.y, -n.x) and the backward heading: 0 for the normal
    // (1, 0, 0), pi for (-1, 0, 0), pi / 2 for (0, 0, -1) and for a zero
    // normal.
    struct Case
    {
        vector3df normal;
        std::uint32_t flags;
        int lowest;
        bool mirror;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0, 12, false},
        {{-1, 0, 0}, 0, 8, false},
        {{0, 0, -1}, 0, 8, false},
        {{0, 0, 0}, PhysicCar::COLLISION_RAY_FRONT_RIGHT, 8, true},
        {{1, 0, 0}, PhysicCar::COLLISION_SIDE_B, 12, true},
        {{1, 0, 0}, PhysicCar::COLLISION_RAY_REAR_RIGHT, 12, true},
        {{1, 0, 0}, PhysicCar::COLLISION_SIDE_A, 12, false},
    };
    for (const Case& c : cases)
    {
        auto car = sceneCar({0, 0, 0});
        car->m_isPlayerCar = 1;
        car->m_speed = 150;
        car->m_wallHit.normal = c.normal;
        car->m_collisionFlags = c.flags;
        car->SetCrashType(static_cast<eCrashType>(1), true);
        car->ManageCollisions(33);
        ASSERT_EQ(car->requests.size(), 1u);
        EXPECT_GE(car->requests[0].first, c.lowest);
        EXPECT_LE(car->requests[0].first, c.lowest + 3);
        EXPECT_EQ(car->requests[0].second, c.mirror);
        // No push, launch or spin.
        EXPECT_EQ(car->m_velocity, vector3df(0, 0, 0));
        EXPECT_EQ(car->m_torque, vector3df(0, 0, 0));
        EXPECT_NE(car->m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE, 0u);
    }
}

TEST_F(CrashTest, LaunchAndSpin)
{
    // A 250 kg AI car at 250 km/h: J = 110, the wall impact launches it at
    // 9.80665 x 110; grinding at half of it.
    for (int type : {1, 2})
    {
        auto car = placeCar({0, 0, 0});
        car->SetCarControlType(CONTROL_TYPE_AI);
        car->m_attributes[8] = 200;
        car->m_speed = 260;
        car->m_wallHit.normal = vector3df(-1, 0, 0);
        car->SetCrashType(static_cast<eCrashType>(type), false);
        car->ManageCollisions(33);
        EXPECT_NEAR(car->m_velocity.y, 9.80665f * 110 * (type == 2 ? 0.5f : 1.0f), 1e-2f) << type;
        EXPECT_FLOAT_EQ(car->m_speed, 250.0f);
    }
    // A car crash with no last collided car: no push, launch or spin.
    auto lone = placeCar({0, 0, 0});
    lone->m_speed = 120;
    lone->SetCrashType(static_cast<eCrashType>(7), false);
    lone->ManageCollisions(33);
    EXPECT_EQ(lone->m_torque, vector3df(0, 0, 0));
    EXPECT_EQ(lone->m_velocity, vector3df(0, 0, 0));
    // A race car hit from behind by another race car spins about the pitch
    // axis only, with twice the base amount: S(0.02, 0.04) at 125 km/h = 0.03.
    auto hit = placeCar({0, 0, 0});
    auto other = placeCar({0, 0, -400});
    hit->m_lastCollidedPhysicCar = other.get();
    hit->m_speed = 125;
    hit->m_collisionFlags = PhysicCar::COLLISION_REAR;
    hit->SetCrashType(static_cast<eCrashType>(7), false);
    hit->ManageCollisions(33);
    EXPECT_NEAR(hit->m_torque.x, 0.06f, 1e-5f);
    EXPECT_FLOAT_EQ(hit->m_torque.y, 0.0f);
    EXPECT_FLOAT_EQ(hit->m_torque.z, 0.0f);
}

TEST_F(CrashTest, CrashesWithoutScenesStayOnTheFloor)
{
    // The driving model's local vertical speed gathers the weight of every
    // step on the ground; a crash that keeps the driving velocity drops it.
    auto lone = placeCar({0, 0, 0});
    lone->m_speed = 120;
    lone->m_velocity = vector3df(300, -5000, 0);
    lone->SetCrashType(static_cast<eCrashType>(7), false);
    lone->ManageCollisions(33);
    EXPECT_FLOAT_EQ(lone->m_velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(lone->m_velocity.x, 300.0f);

    // The player's wall crash without its scene: crashes as other cars do
    // (a launch) and lands back on the road.
    auto player = placeCar({0, 0, 0});
    player->m_isPlayerCar = 1;
    player->m_speed = 150;
    player->m_velocity = vector3df(0, -5000, 2000);
    player->m_wallHit.normal = vector3df(-1, 0, 0);
    player->SetCrashType(static_cast<eCrashType>(1), true);
    player->ManageCollisions(33);
    EXPECT_GT(player->m_velocity.y, 0.0f);
    float lowest = 0;
    for (int i = 0; i < 120; ++i)
    {
        player->UpdateCrashPhysics(33, false);
        lowest = std::min(lowest, player->m_position.y);
    }
    EXPECT_GT(lowest, -30.0f);
    EXPECT_EQ(player->m_crashOnFloor, 1);
}

TEST_F(CrashTest, OneBounce)
{
    // The crash step on the floor after t in the air launches it at
    // 9.80665 x max(t x 9.80665, 4.903325), once.
    struct Case
    {
        int airTime;
        float launch;
    };
    const Case cases[] = {{300, 48.085194f}, {1000, 9.80665f * 9.80665f}};
    for (const Case& c : cases)
    {
        auto car = placeCar({0, 0, 0});
        car->SetCrashMode(true);
        car->m_crashType = 7;
        car->m_airTime = c.airTime;
        car->UpdateCrashPhysics(33, false);
        ASSERT_EQ(car->m_crashOnFloor, 1);
        EXPECT_NEAR(car->m_velocity.y, c.launch, 1e-3f) << c.airTime;
        EXPECT_EQ(car->m_crashBounced, 1);
        // Up in the air it falls by 3 g a step whatever the step.
        int steps = 0;
        float last = car->m_velocity.y;
        while (car->m_crashOnFloor == 0 || steps == 0)
        {
            car->UpdateCrashPhysics(steps % 2 == 0 ? 16 : 40, false);
            if (car->m_crashOnFloor == 0)
            {
                EXPECT_NEAR(car->m_velocity.y, last - 29.41995f, 1e-3f);
                last = car->m_velocity.y;
            }
            if (++steps > 200)
                break;
        }
        ASSERT_LT(steps, 200);
        // The second landing does not bounce.
        car->m_airTime = 500;
        car->UpdateCrashPhysics(33, false);
        EXPECT_LE(car->m_velocity.y, 0.0f);
    }
}

TEST_F(CrashTest, HeadOnScenes)
{
    // The mirror is the side of the other car seen along the player's
    // backward direction b: (dz b.x - b.z dx) < 0.
    for (float side : {50.0f, -50.0f})
    {
        auto player = sceneCar({0, 0, 0});
        auto other = sceneCar({side, 0, 400}, 3.1415927f);
        player->m_isPlayerCar = 1;
        player->m_crashType = 4;
        other->m_crashType = 4;
        player->m_lastCollidedPhysicCar = other.get();
        player->m_speed = 150;
        player->InitCrash();
        ASSERT_EQ(player->requests.size(), 1u);
        ASSERT_EQ(other->requests.size(), 1u);
        const int a = player->requests[0].first;
        const int b = other->requests[0].first;
        EXPECT_EQ(std::abs(a - b), 4);
        EXPECT_LT(std::min(a, b), 4);
        EXPECT_EQ(player->requests[0].second, other->requests[0].second);
        EXPECT_EQ(player->requests[0].second, side < 0) << side;
        // While its scene plays, a second head-on asks nothing.
        player->HeadOnCrash(other.get());
        EXPECT_EQ(player->requests.size(), 1u);
    }
}

} // namespace
