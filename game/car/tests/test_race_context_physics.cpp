// What the physics takes from the race around the car: a wall hit of the
// player's car marks the trophy manager's wall flag; walls dent the body
// only outside the pre-race and lose pages; the engine sound's bounce off
// the rev limit restarts the player's gear time in normal driving only;
// a hard landing asks the camera for a dip.
#include "CarPhysicsTestSupport.h"

#include "game/base/DeviceConfig.h"
#include "game/car/RaceCar.h"
#include "game/career/TrophyManager.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using car_test::CarOnTrack;
using travik::core::vector3df;

// A car whose race the test sets.
class ContextCar : public PhysicCar
{
public:
    using PhysicCar::PhysicCar;
    int GetPhysicMenu() const override { return menu; }
    int GetPhysicRaceKind() const override { return kind; }
    bool IsLimiterBouncing() const override { return bouncing; }
    int menu = 28;
    int kind = 2;
    bool bouncing = false;
};

class RaceContextPhysics : public CarOnTrack
{
protected:
    void SetUp() override
    {
        CarOnTrack::SetUp();
        build({part(car_test::square(-2000, -2000, 2000, 4000, 0))}, {});
        m_savedMorph = DeviceConfig::s_useCarMorphMesh;
        DeviceConfig::s_useCarMorphMesh = true;
    }
    void TearDown() override
    {
        DeviceConfig::s_useCarMorphMesh = m_savedMorph;
        CarOnTrack::TearDown();
    }
    std::unique_ptr<ContextCar> contextCar(bool player)
    {
        auto car = std::make_unique<ContextCar>(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
        car->m_carControl = new CarControl(nullptr);
        car->PhysicSetup(vector3df(0, 0, 0), vector3df(0, 0, 0), false, true);
        car->UpdateGroundPosition(true, false);
        car->m_isPlayerCar = player ? 1 : 0;
        car->m_carFlags |= PhysicCar::CARFLAG_DAMAGE_MORPH;
        car->SetPhysicsTimeFactor(33);
        return car;
    }
    bool m_savedMorph = false;
};

TEST_F(RaceContextPhysics, WallHitsMarkTheTrophyAndDentOnlyOutsideThePreRacePages)
{
    struct Case
    {
        bool player;
        int kind;
        bool trophyFlag;
        bool dented;
    };
    const Case cases[] = {{true, 2, true, true}, {false, 2, false, true}, {true, 1, true, false}, {true, 4, true, true}};
    for (const Case& c : cases)
    {
        TrophyManager::GetInstance()->m_hitWall = false;
        auto car = contextCar(c.player);
        car->kind = c.kind;
        car->m_speed = 120;
        // A head-on hit hard enough to crash (150 against 145 x attribute 19).
        car->NoteWallImpact(150, 1.5707964f);
        ASSERT_NE(car->m_crashType, 0);
        EXPECT_EQ(TrophyManager::GetInstance()->m_hitWall, c.trophyFlag) << c.player << " " << c.kind;
        EXPECT_EQ(car->m_damageWeight[0] + car->m_damageWeight[1] > 0.0f, c.dented) << c.player << " " << c.kind;
    }
    TrophyManager::GetInstance()->m_hitWall = false;
}

TEST_F(RaceContextPhysics, TheLimiterBounceRestartsThePlayersGearTimeInNormalDriving)
{
    struct Case
    {
        bool player;
        int menu;
        bool bouncing;
        bool restarted;
    };
    const Case cases[] = {{true, 28, true, true},
                          {true, 28, false, false},
                          {false, 28, true, false},
                          {true, 29, true, false}};
    for (const Case& c : cases)
    {
        auto car = contextCar(c.player);
        car->menu = c.menu;
        car->bouncing = c.bouncing;
        car->m_gearTime = 5000;
        car->m_bumpCameraTime = 0;
        car->UpdateSuspension();
        EXPECT_EQ(car->m_gearTime == 0, c.restarted) << c.player << " " << c.menu << " " << c.bouncing;
    }
}

// Braking (rear axle force 2 x -5 = -10: f = -10 / 20 x 10 = -5) asks the
// camera for a braking pitch of 5; accelerating (+10, past 750 ms in gear)
// for an acceleration pitch of -5; only the player's car asks.
TEST_F(RaceContextPhysics, BrakingAndAcceleratingPitchTheCameraApart)
{
    struct Case
    {
        bool player;
        bool brake;
        float brakePitch;
        float accelPitch;
    } cases[] = {{true, true, 5, 0}, {true, false, 0, -5}, {false, true, 0, 0}, {false, false, 0, 0}};
    for (const Case& c : cases)
    {
        auto car = contextCar(c.player);
        car->m_bumpCameraTime = 0;
        car->m_gearTime = 5000;
        car->m_shiftTimer = 0;
        car->m_previousShiftTimer = 0;
        car->m_flags &= ~(PhysicCar::FLAG_FRONT_AIR | PhysicCar::FLAG_REAR_AIR | PhysicCar::FLAG_REVERSE);
        car->m_inputFlags = c.brake ? PhysicCar::INPUT_BRAKE : PhysicCar::INPUT_ACCELERATE;
        car->m_axleForce[1].z = c.brake ? -5.0f : 5.0f;
        car->m_lastLongitudinalForce = car->m_axleForce[1].z * 2.0f;
        car->UpdateSuspension();
        EXPECT_FLOAT_EQ(car->m_cameraBrakePitch, c.brakePitch) << c.player << c.brake;
        EXPECT_FLOAT_EQ(car->m_cameraAccelPitch, c.accelPitch) << c.player << c.brake;
    }
}

TEST_F(RaceContextPhysics, AHardLandingAsksTheCameraForADip)
{
    // Dropped from 1000 units with the player's car: more than 800 ms in the
    // air, then the landing offset is -60 x (a / 35 clamped to 1), a the
    // mean of the largest front and rear fall speeds (m/s), negative: a dip.
    for (bool player : {true, false})
    {
        auto car = contextCar(player);
        car->SetPhysicPosition(vector3df(0, 1000, 0));
        for (auto& wheel : car->m_wheels)
            wheel.contact.y = 1000;
        car->m_landingCameraTime = 0;
        float dip = 0.0f;
        bool landed = false;
        for (int step = 0; step < 90 && !landed; ++step)
        {
            const float air = car->m_airTime;
            car->UpdatePhysics(33, player);
            landed = air > 800 && car->m_landingCameraTime > 0;
            dip = std::min(dip, car->m_cameraLandingOffset);
        }
        EXPECT_EQ(landed, player);
        EXPECT_EQ(car->m_cameraLandingSet, player) << "a landing sets the camera's spring";
        EXPECT_LT(car->m_groundHeight, 100.0f);
        if (player)
        {
            EXPECT_LT(dip, 0.0f);
            EXPECT_GE(dip, -60.0f);
        }
        else
        {
            EXPECT_EQ(dip, 0.0f);
        }
    }
}

} // namespace

namespace
{

// On a floor: coasting from 120 km/h with neither throttle, brake nor
// nitro never gains speed, and 2992 ms of it at about 30 and about 60
// frames a second (34 and 17 ms steps) cover the same road within 1 %.
TEST_F(RaceContextPhysics, CoastingOnTheFloorNeverGainsSpeedAtThirtyOrSixtyFramesASecond)
{
    float distance[2] = {};
    float speed[2] = {};
    const int steps[2] = {34, 17};
    for (int run = 0; run < 2; ++run)
    {
        auto car = contextCar(true);
        car->m_localVelocity = vector3df(0, 0, 120 / 3.6f);
        car->m_speed = 120;
        car->m_frontWheelSpeed = car->m_rearWheelSpeed = car->m_wheelSpeed = 120 / 3.6f;
        car->m_inputFlags = 0;
        car->SetCurrentThrottle(0);
        car->SetCurrentBrake(0);
        for (int t = 0; t < 2992; t += steps[run])
        {
            const float before = car->m_speed;
            car->UpdatePhysics(steps[run], true);
            ASSERT_LE(car->m_speed, before + 1e-3f) << steps[run] << " ms, at " << t;
        }
        distance[run] = car->m_position.z;
        speed[run] = car->m_speed;
    }
    EXPECT_GT(distance[0], 0.0f);
    EXPECT_LT(speed[0], 120.0f);
    EXPECT_NEAR(distance[1], distance[0], 0.01f * distance[0]);
    EXPECT_NEAR(speed[1], speed[0], 0.01f * speed[0]);
}

} // namespace

namespace
{

TEST_F(RaceContextPhysics, ACarKnowsWhetherItLatelyTouchedThePlayersCar)
{
    RaceCar player;
    RaceCar opponent;
    RaceCar other;
    // The race's first car is the player's.
    player.m_carIndex = 0;
    opponent.m_carIndex = 1;
    other.m_carIndex = 2;
    EXPECT_FALSE(opponent.IsPlayerInMostRecentCollision());
    opponent.m_collidedCars.emplace(&other, 0u);
    EXPECT_FALSE(opponent.IsPlayerInMostRecentCollision());
    opponent.m_collidedCars.emplace(&player, 0u);
    EXPECT_TRUE(opponent.IsPlayerInMostRecentCollision());
}

} // namespace
