// Walls and impacts: the head-on and grazing responses, nitro and
// invincibility keeping speed, wall-crash thresholds, grinding and its
// drain, the collided-car bookkeeping.
#include "CarPhysicsTestSupport.h"

#include "game/base/DeviceConfig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using travik::core::vector3df;
using car_test::CarOnTrack;

class WallTest : public CarOnTrack
{
protected:
    // A road with a wall along x = 300 whose face looks back at the road.
    void SetUp() override
    {
        CarOnTrack::SetUp();
        build({part(car_test::square(-2000, -2000, 2000, 4000, 0))},
              {part(car_test::wallAtX(300, -2000, 4000, true))});
    }
};

class InvincibleCar : public PhysicCar
{
public:
    using PhysicCar::PhysicCar;
    bool IsInvincibleVSOtherCar(PhysicCar*) const override { return true; }
};

TEST_F(WallTest, HeadOnAndGrazingResponses)
{
    struct Case
    {
        const char* what;
        float yaw;      // 1.5708 heads straight at the wall (+x)
        int ms;
        int nitro;
        bool invincible;
        float kept;     // share of the local velocity left
    };
    const Case cases[] = {
        {"head-on 33 ms", 1.5707964f, 33, NITRO_NONE, false, 0.4f},
        {"head-on 16 ms", 1.5707964f, 16, NITRO_NONE, false, 0.4f},
        {"grazing 33 ms", 0.15f, 33, NITRO_NONE, false, 1 - 0.55f * 0.033f},
        {"grazing 16 ms", 0.15f, 16, NITRO_NONE, false, 1 - 0.55f * 0.016f},
        {"head-on, nitro 2", 1.5707964f, 33, NITRO_LEVEL_3, false, 1.0f},
        {"head-on, invincible", 1.5707964f, 33, NITRO_NONE, true, 1.0f},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<PhysicCar> car;
        if (c.invincible)
            car = std::make_unique<InvincibleCar>(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
        else
            car = std::make_unique<PhysicCar>(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
        // The body overlaps the wall by a few units.
        const float reach = std::fabs(std::sin(c.yaw)) * 180 + std::fabs(std::cos(c.yaw)) * 85;
        car->PhysicSetup(vector3df(300 - reach + 4, 0, 0), vector3df(0, c.yaw, 0), false, true);
        car->SetPhysicsTimeFactor(c.ms);
        car->m_nitroLevel = c.nitro;
        car->m_localVelocity = vector3df(0, 0, 20);
        car->m_speed = 72;
        car->UpdateWallCollision(false);
        EXPECT_NE(car->m_collisionFlags & PhysicCar::COLLISION_WALL_TOUCH, 0u) << c.what;
        EXPECT_NEAR(car->m_localVelocity.z, 20 * c.kept, 1e-3f) << c.what;
        // The body was pushed out of the wall.
        EXPECT_LE(car->m_position.x, 300 - reach + 1e-2f) << c.what;
        if (c.yaw < 1)
        {
            // Grazing turns the car toward the wall's direction.
            EXPECT_LT(car->m_angularVelocity.y * c.yaw, 0.0f) << c.what;
        }
    }
}

TEST_F(WallTest, CrashThresholdsAndGrinding)
{
    auto car = placeCar({0, 0, 0});
    car->SetPhysicsTimeFactor(33);
    car->m_isPlayerCar = 1;
    // The side component of the approach against 145 x attribute 19.
    struct Case
    {
        float approach;
        float angle;
        std::uint32_t flags;
        int crash;
    };
    const Case cases[] = {
        {150, 1.5707964f, 0, 1},
        {140, 1.5707964f, 0, 0},
        {150, 0.5f, 0, 0},                             // 150 sin 0.5 = 72
        {500, 1.5707964f, PhysicCar::COLLISION_REAR, 0}, // the rear never crashes this way
    };
    for (const Case& c : cases)
    {
        car->ResetPhysicValues();
        car->m_speed = 120; // the crash needs 80 km/h
        car->m_collisionFlags = c.flags;
        car->NoteWallImpact(c.approach, c.angle);
        EXPECT_EQ(car->m_crashType, c.crash) << c.approach << " " << c.angle;
    }
    // A tougher device modifier raises the bar.
    DeviceConfig::s_crashAmplitudeModifier = 1.1f;
    car->ResetPhysicValues();
    car->m_speed = 120;
    car->NoteWallImpact(150, 1.5707964f);
    EXPECT_EQ(car->m_crashType, 0);
    DeviceConfig::s_crashAmplitudeModifier = 1.0f;

    // Grinding: each contact adds at least 2.2 per ms; past 9000 x attribute
    // 19 the player's car crashes with type 2 (124 steps of 33 ms).
    car->ResetPhysicValues();
    car->m_speed = 120;
    car->m_collisionFlags = PhysicCar::COLLISION_REAR;
    int steps = 0;
    while (car->m_crashType == 0 && steps < 200)
    {
        car->NoteWallImpact(0.1f, 1.0f);
        ++steps;
    }
    EXPECT_EQ(steps, 124);
    EXPECT_EQ(car->m_crashType, 2);
    // Without car contacts for 800 ms the total drains at 7 per ms.
    car->SetCrashType(CRASH_NONE, false);
    car->m_impactAccumulator = 1000;
    car->m_timeSinceCarContact = 801;
    car->ManageCollisions(33);
    EXPECT_FLOAT_EQ(car->m_impactAccumulator, 1000 - 7 * 33);
    car->m_timeSinceCarContact = 800;
    car->ManageCollisions(33);
    EXPECT_FLOAT_EQ(car->m_impactAccumulator, 1000 - 7 * 33);
}

TEST_F(WallTest, CollidedCarsAge)
{
    auto car = placeCar({0, 0, 0});
    car->SetPhysicsTimeFactor(500);
    auto* a = reinterpret_cast<LogicCar*>(0x1000);
    auto* b = reinterpret_cast<LogicCar*>(0x2000);
    car->AddCollidedCar(a);
    car->ManageCollisions(500);
    car->ManageCollisions(500);
    // Adding a car already there keeps its age.
    car->AddCollidedCar(a);
    car->AddCollidedCar(b);
    EXPECT_EQ(car->m_collidedCars[a], 1000u);
    EXPECT_EQ(car->m_lastCollidedCar, b);
    EXPECT_EQ(car->GetFrameCarCollisionCount(), 2);
    car->ManageCollisions(500);
    car->ManageCollisions(500); // a reaches 2000 ms
    car->ManageCollisions(500); // and goes
    EXPECT_EQ(car->m_collidedCars.count(a), 0u);
    EXPECT_EQ(car->m_collidedCars.count(b), 1u);
}

} // namespace
