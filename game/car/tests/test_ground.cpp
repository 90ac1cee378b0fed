// Ground, gravity and road surface: surfaces under the wheels, falling off
// an edge, landing, and the body's tilt, roll and lean limits.
#include "CarPhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using travik::core::vector3df;
using car_test::CarOnTrack;

constexpr float kDeg = 0.017453292f;

TEST_F(CarOnTrack, SurfacesUnderTheWheels)
{
    auto car = placeCar({0, 0, 0});
    // Per kind: the m_flags bit of wheel 0 (front right), the grip
    // multiplier attribute of the front and rear wheels, the resistance
    // attribute (0 for none). The sample's multipliers are 0.6 grass, 0.5
    // sand, 0.9 brick/apron/gravel, 0.4 snow, 0.2 ice, 0.5 mud/wood.
    struct Case
    {
        int kind;
        std::uint32_t flag;
        float grip;
        float resistance;
    };
    const Case cases[] = {
        {0, 0x4, 1.0f, 0},      {1, 0x8, 0.9f, 50},     {2, 0x20, 0.6f, 200},   {3, 0x10, 0.5f, 400},
        {4, 0x40, 0.4f, 300},   {5, 0x100, 0.2f, 10},   {6, 0x800, 0.9f, 50},   {7, 0x2000, 0.9f, 50},
        {8, 0x80, 0.4f, 500},   {9, 0x200, 0.5f, 350},  {10, 0x400, 0.5f, 350}, {11, 0, 0.0f, 0},
        {12, 0, 1.0f, 0},       {14, 0, 1.0f, 0},
    };
    for (const Case& c : cases)
    {
        car->ResetPhysicValues();
        for (auto& w : car->m_wheels)
            w.surface = c.kind;
        car->UpdateRoadSurface();
        EXPECT_EQ(car->m_flags & 0x3FFCu, c.kind == 6 ? 0x1800u : c.flag) << c.kind;
        // Tyre grip 1.2, times 1.05.
        EXPECT_NEAR(car->m_frontGrip, 1.05f * 1.2f * c.grip, 2e-3f) << c.kind;
        EXPECT_NEAR(car->m_rearGrip, 1.05f * 1.2f * c.grip, 2e-3f) << c.kind;
        EXPECT_NEAR(car->m_surfaceResistance, c.resistance, 0.01f) << c.kind;
        EXPECT_EQ(car->m_crashType, c.kind == 14 ? 3 : 0) << c.kind;
    }

    // Grass on the right wheels, molvan on the left: the resistances differ,
    // so the axles are pulled sideways; equal resistances pull nothing.
    for (bool mixed : {true, false})
    {
        car->ResetPhysicValues();
        car->m_localVelocity = vector3df(0, 0, 20);
        for (int i = 0; i < 4; ++i)
            car->m_wheels[i].surface = (mixed && i % 2 == 0) ? 2 : 0;
        car->SetPhysicsTimeFactor(33);
        car->UpdateRoadSurface();
        car->UpdateResistance();
        // 0.1 x (200 / 300) x 20 m/s x the axle's load.
        const float front = mixed ? 0.1f * 200 / 300 * 20 * (car->m_wheelLoad[0] + car->m_wheelLoad[1]) : 0.0f;
        EXPECT_NEAR(car->m_surfaceSideForce[0].x, front, 0.5f) << mixed;
        EXPECT_NEAR(car->m_surfaceSideForce[1].x == 0.0f, !mixed, 0) << mixed;
    }
}

TEST_F(CarOnTrack, FallingOffAnEdgeAndLanding)
{
    // A road from z = -1000 to 1000 at height 0, then a deep floor at
    // -3000: the car drives off the edge at 20 m/s.
    build({part(car_test::square(-400, -1000, 400, 1000, 0)),
           part(car_test::square(-400, 1000, 400, 20000, -3000))},
          {});
    auto car = placeCar({0, 0, 700});
    car->m_attributes[13] = car->m_attributes[14] = 0; // no downforce
    car->m_localVelocity = vector3df(0, 0, 20);
    car->m_speed = 72;
    car->m_frontWheelSpeed = car->m_rearWheelSpeed = 20;

    float lastFront = 0;
    float lastRear = 0;
    int bothInAir = 0;
    int steepSteps = 0;
    int steps = 0;
    while ((car->m_flags & PhysicCar::FLAG_LANDED) == 0 && steps < 400)
    {
        const bool steep = car->m_groundPitch > 0.5235988f;
        const bool wasInAir = (car->m_flags & (PhysicCar::FLAG_FRONT_AIR | PhysicCar::FLAG_REAR_AIR)) != 0;
        car->UpdatePhysics(20, true);
        ++steps;
        const bool frontAir = (car->m_flags & PhysicCar::FLAG_FRONT_AIR) != 0;
        const bool rearAir = (car->m_flags & PhysicCar::FLAG_REAR_AIR) != 0;
        const float front = car->m_heightHistory[0][car->m_heightHistoryIndex[0]];
        const float rear = car->m_heightHistory[1][car->m_heightHistoryIndex[1]];
        if (frontAir && rearAir && wasInAir && bothInAir++ > 2)
        {
            // Each step the fall speed grows by the player's 1.6 weight x g x
            // dt, x 1.54 at the front and x 1.5 at the rear; once the nose
            // points more than 30 degrees down the rear takes the front's
            // fall (and its value, in the step it tips over).
            const float step = 9.80665f * 1.6f * 0.02f;
            EXPECT_NEAR(front - lastFront, step * 1.54f, 1e-3f) << steps;
            if (steep)
            {
                EXPECT_NEAR(rear, front, 1e-4f) << steps;
                ++steepSteps;
            }
            else
            {
                EXPECT_NEAR(rear - lastRear, step * 1.5f, 1e-3f) << steps;
            }
        }
        lastFront = front;
        lastRear = rear;
    }
    EXPECT_GT(steepSteps, 0);
    ASSERT_LT(steps, 400);
    EXPECT_GT(bothInAir, 10);
    // The landing: the air time is kept and, after more than 1500 ms in
    // the air, the 2000 ms bump timer runs (the wheels landed within the
    // last three 20 ms steps).
    EXPECT_GT(car->m_lastAirTime, 1500);
    EXPECT_GE(car->m_bumpCameraTime, 2000 - 3 * 20);
    EXPECT_LT(car->m_bumpCameraTime, 2000);
    EXPECT_NEAR(car->m_position.y, -3000, 1.0f);
    EXPECT_EQ(car->m_flags & (PhysicCar::FLAG_FRONT_AIR | PhysicCar::FLAG_REAR_AIR), 0u);
}

TEST_F(CarOnTrack, ShortHopHasNoBump)
{
    // A 60-unit step down: a short time in the air, no bump timer.
    build({part(car_test::square(-400, -1000, 400, 1000, 0)),
           part(car_test::square(-400, 1000, 400, 20000, -60))},
          {});
    auto car = placeCar({0, 0, 800});
    car->m_localVelocity = vector3df(0, 0, 20);
    car->m_speed = 72;
    int steps = 0;
    bool flew = false;
    while ((car->m_flags & PhysicCar::FLAG_LANDED) == 0 && steps < 200)
    {
        car->UpdatePhysics(20, true);
        flew |= (car->m_flags & PhysicCar::FLAG_FRONT_AIR) != 0;
        ++steps;
    }
    EXPECT_TRUE(flew);
    EXPECT_LT(car->m_lastAirTime, 1500);
    EXPECT_LE(car->m_bumpCameraTime, 0);
    EXPECT_NEAR(car->m_position.y, -60, 1.0f);
}

TEST_F(CarOnTrack, APlacedCarStandsOnTheFloorNearestItsHeight)
{
    // A road raised to 250 over the ground at -5, and a floor at 900 over
    // part of the road (a bridge).
    build({part(car_test::square(-400, -1000, 400, 1000, 250)),
           part(car_test::square(-3000, -3000, 3000, 3000, -5)),
           part(car_test::square(-400, 500, 400, 1000, 900))},
          {});
    const struct
    {
        float height;
        float z;
        float floor;
    } cases[] = {{250, 0, 250}, {0, 0, -5}, {700, 750, 900}, {500, 750, 250}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.height);
        PhysicCar car(0, CONTROL_TYPE_AI, CARTYPE_CAR, nullptr, 0);
        car.m_carControl = new CarControl(nullptr);
        car.PhysicSetup(vector3df(0, c.height, c.z), vector3df(0, 0, 0), true, true);
        for (const vector3df& contact : car.m_collidable.m_contactPoints)
            EXPECT_NEAR(contact.y, c.floor, 0.01f);
    }
    // Placed on the raised road, a standing car stays on it: no climb from
    // the ground counted as a launch.
    PhysicCar car(0, CONTROL_TYPE_AI, CARTYPE_CAR, nullptr, 0);
    car.m_carControl = new CarControl(nullptr);
    car.PhysicSetup(vector3df(0, 250, 0), vector3df(0, 0, 0), true, true);
    for (int i = 0; i < 10; ++i)
    {
        car.UpdatePhysics(33, false);
        EXPECT_NEAR(car.m_position.y, 250, 5.0f) << i;
        // The axles' vertical speed records (m/s).
        for (int axle = 0; axle < 2; ++axle)
            EXPECT_LT(std::fabs(car.m_heightHistory[axle][car.m_heightHistoryIndex[axle]]), 1.0f) << i;
    }
}

// A road raised 175 over the ground (-5) whose edge runs slantwise across
// the car's way (from x = -300 at z = 0 to x = 300 at z = 2000): driving
// straight along +z at 40 m/s, the car's wheels step up onto it one after
// the other, each by the road's whole height within one step. A step is
// not a slope: the car stands on the road from then on, and nothing of the
// climb carries it into the air over the flat road beyond.
TEST_F(CarOnTrack, WheelsSteppingUpOntoARaisedRoadLendTheCarNoLaunch)
{
    const auto quad = [](float ax, float az, float bx, float bz, float cx, float cz, float dx, float dz, float y) {
        return std::vector<vector3df>{{ax, y, az}, {bx, y, bz}, {cx, y, cz}, {ax, y, az}, {cx, y, cz}, {dx, y, dz}};
    };
    build({part(car_test::square(-3000, -3000, 3000, 0, -5)),
           part(quad(-300, 0, 3000, 0, 3000, 2000, 300, 2000, -5)),
           part(quad(-3000, 0, -300, 0, 300, 2000, -3000, 2000, 175)),
           part(car_test::square(-3000, 2000, 3000, 12000, 175))},
          {});
    auto car = placeCar({0, 0, -1500});
    ASSERT_NEAR(car->m_position.y, -5, 1.0f);
    car->m_localVelocity = vector3df(0, 0, 40);
    car->m_speed = 144;
    car->m_frontWheelSpeed = car->m_rearWheelSpeed = 40;
    float highest = -1e9f;
    int airSteps = 0;
    for (int step = 0; step < 300 && car->m_position.z < 10000; ++step)
    {
        car->UpdatePhysics(33, true);
        if (car->m_position.z > 2500)
        {
            highest = std::max(highest, car->m_position.y);
            airSteps += (car->m_flags & (PhysicCar::FLAG_FRONT_AIR | PhysicCar::FLAG_REAR_AIR)) != 0 ? 1 : 0;
        }
    }
    ASSERT_GT(car->m_position.z, 10000);
    EXPECT_NEAR(highest, 175, 10) << "the climb onto the road carried the car up";
    EXPECT_EQ(airSteps, 0);
    EXPECT_NEAR(car->m_position.y, 175, 1.0f);
}

TEST_F(CarOnTrack, TiltRollAndLeanLimits)
{
    auto car = placeCar({0, 0, 0});
    car->SetPhysicsTimeFactor(33);
    // Traffic tilt: accelerating forward tilts up to 1 degree, no further.
    car->m_inputFlags = PhysicCar::INPUT_ACCELERATE;
    car->m_axleForce[1] = vector3df(0, 0, 5);
    for (int i = 0; i < 200; ++i)
        car->UpdateTilt();
    EXPECT_NEAR(car->m_tilt, kDeg, 1e-6f);
    car->m_inputFlags = PhysicCar::INPUT_BRAKE;
    car->m_axleForce[1] = vector3df(0, 0, -5);
    for (int i = 0; i < 200; ++i)
        car->UpdateTilt();
    EXPECT_NEAR(car->m_tilt, -kDeg, 1e-6f);
    // Traffic roll: a strong turn rolls at most 3 degrees.
    car->m_turnRoll = 5000;
    for (int i = 0; i < 200; ++i)
        car->UpdateRoll();
    EXPECT_NEAR(car->m_roll, -3 * kDeg, 1e-6f);
    car->m_turnRoll = 0.5f;
    for (int i = 0; i < 200; ++i)
        car->UpdateRoll();
    EXPECT_FLOAT_EQ(car->m_roll, 0.0f);

    // Two-wheeler: at a standstill it leans to -5 degrees and the rider's
    // foot goes down in 333 ms; at speed with full steering at most 55
    // degrees.
    car->m_carFlags = PhysicCar::CARFLAG_TWO_WHEELER | PhysicCar::CARFLAG_RIDER_ANIMATION;
    car->m_isPlayerCar = 1;
    car->m_roll = 0;
    car->m_speed = 0;
    car->m_inputFlags = 0;
    int footDown = 0;
    for (int t = 1; t <= 600; ++t)
    {
        car->SetPhysicsTimeFactor(1);
        car->UpdateRollMoto();
        car->UpdateDriverAnimation();
        if (footDown == 0 && car->m_driverWeight[0] >= 1.0f)
            footDown = t;
    }
    EXPECT_NEAR(car->m_roll, -5 * kDeg, 1e-5f);
    EXPECT_NEAR(footDown, 334, 1); // 3 per 1000 ms: 1 after 333.3 ms
    car->SetPhysicsTimeFactor(33);
    car->m_speed = 400;
    car->SetSteeringAngle(0.52f);
    car->m_carControl->m_maxSteeringAngle = 0.5f; // ratio past 1
    for (int i = 0; i < 200; ++i)
        car->UpdateRollMoto();
    EXPECT_NEAR(car->m_roll, 55 * kDeg, 1e-5f);
}

} // namespace
