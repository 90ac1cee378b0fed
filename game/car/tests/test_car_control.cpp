/*
 * Drives a CarControl through a test world and checks the pedals, steering, gear changes and wall
 * recovery it writes back to the car. The fixture builds a car with fixed attributes and settings;
 * a test then sets the pad, tilt, speed or collision state, runs an update with a step in
 * milliseconds and reads the outcome from the car or its control. The two share state, so a pedal
 * position or timer left by one update feeds the next. Where a test keeps one car through several
 * updates, their order is part of the check.
 */
#include "LogicCarTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using car_test::LogicCarTest;
using car_test::TestLogicCar;

constexpr float kControlHalfPi = 1.5707964f;
constexpr float kControlDeg = 3.1415927f / 180.0f;

class CarControlTest : public LogicCarTest
{
protected:
    // A car whose shift speed is 6000 rpm, gear changes take 300 ms, with
    // the given control settings.
    std::unique_ptr<TestLogicCar> makeCar(eControlType type, int steering, int throttle)
    {
        auto car = std::make_unique<TestLogicCar>(&world, type == CONTROL_TYPE_PLAYER ? 0 : 1, type);
        // The raw attributes go in before Setup, since the gearbox test reads shift speeds derived
        // from the 6000 rpm straight after this method. The gear count test, which changes one
        // later, calls Setup again.
        car->m_rawAttributes[85] = 6000;
        car->m_rawAttributes[104] = 300;
        car->m_attributes[108] = 0;
        CarControl& c = *car->m_control;
        c.Setup();
        c.m_settings.m_steeringControl = steering;
        c.m_settings.m_throttleControl = throttle;
        c.m_settings.m_controlSensitivity = 50;
        c.m_settings.m_tractionControl = 0;
        c.m_settings.m_gearShift = 0;
        return car;
    }
};

TEST_F(CarControlTest, BlockedInputReleasesThePedals)
{
    auto car = makeCar(CONTROL_TYPE_PLAYER, 0, 2);
    world.pad = 1;
    car->InputBlock();
    car->m_throttle = 50;
    car->m_brake = 50;
    car->m_control->UpdateCarControl(10);
    // In 10 ms the brake falls by 4.5 and the throttle by 3, so they release at 0.45 and 0.3 per
    // ms. The pad still holds bit 1, yet no input flag comes through.
    EXPECT_NEAR(car->m_brake, 45.5f, 1e-4f);
    EXPECT_NEAR(car->m_throttle, 47.0f, 1e-4f);
    EXPECT_EQ(car->m_inputFlags, 0u);
    car->InputAllow();
    car->m_control->UpdateCarControl(10);
    // The same held pad now raises the throttle by 1.5 in 10 ms, half the rate of its release,
    // starting from the 47 that the blocked update left.
    EXPECT_NEAR(car->m_throttle, 48.5f, 1e-4f);
    EXPECT_EQ(car->m_inputFlags, CarControl::FLAG_ACCELERATE);
}

TEST_F(CarControlTest, PedalFlagsFollowTheThrottleControl)
{
    struct
    {
        // Control 2 accelerates by itself: pad 0 gives flag 1, pad 2 replaces it with the brake
        // flag 2, and pad 3 gives both. Control 0 takes the pedals straight from the pad, while
        // control 3 ignores pad bit 1.
        int throttle;
        std::uint32_t pad;
        std::uint32_t flags;
    } cases[] = {
        {2, 0, 1}, {2, 2, 2}, {2, 3, 3}, {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {3, 1, 0}, {2, 4 | 8, 1 | 4 | 8},
    };
    for (const auto& c : cases)
    {
        auto car = makeCar(CONTROL_TYPE_PLAYER, 0, c.throttle);
        world.pad = c.pad;
        car->m_control->SetManualInputFlags();
        EXPECT_EQ(car->m_control->m_controlFlags, c.flags) << c.throttle << " " << c.pad;
    }
}

TEST_F(CarControlTest, BothButtonsSteerRight)
{
    auto steerWith = [&](std::uint32_t pad) {
        auto car = makeCar(CONTROL_TYPE_PLAYER, 0, 2);
        world.pad = pad;
        car->m_control->UpdateCarControl(33);
        return car->m_steeringAngle;
    };
    const float right = steerWith(8);
    const float left = steerWith(4);
    // Two zero angles would pass the mirror check below, so zero is ruled out first.
    ASSERT_NE(right, 0.0f);
    EXPECT_EQ(left, -right);
    EXPECT_EQ(steerWith(4 | 8), right);
    EXPECT_EQ(steerWith(0), 0.0f);
}

TEST_F(CarControlTest, TiltDeadZonesIncludeTheirEdges)
{
    world.gyroscope = true;
    struct
    {
        // The dead zone is 2 degrees (0.0349 rad) in normal driving and 3 degrees (0.0524 rad) in
        // a drift. The tilts 0.04 and 0.056 are about 2.3 and 3.2 degrees, just outside.
        bool drift;
        float tilt;
        bool centred;
    } cases[] = {
        {false, 0.034906585f, true}, {false, -0.034906585f, true}, {false, 0.04f, false},
        {true, 0.05235988f, true},   {true, -0.05235988f, true},   {true, 0.056f, false},
    };
    for (const auto& c : cases)
    {
        auto car = makeCar(CONTROL_TYPE_PLAYER, 1, 2);
        if (c.drift)
            car->m_flags |= PhysicCar::FLAG_DRIFT;
        world.gyroSteering = c.tilt;
        car->m_control->UpdateSteering(33);
        EXPECT_EQ(car->m_steeringAngle == 0.0f, c.centred) << c.drift << " " << c.tilt;
        // Centred steering leaves the wheel position at a quarter turn, not at 0.
        EXPECT_EQ(car->m_wheelPosition == kControlHalfPi, c.centred);
    }
}

TEST_F(CarControlTest, AccelerometerCurvePassesThroughItsThreePoints)
{
    auto car = makeCar(CONTROL_TYPE_PLAYER, 1, 2);
    CarControl& c = *car->m_control;
    const float m = 0.5f, r = 0.2f;
    c.Set_m_needCstRecalculation(true);
    // The curve is not a straight line: with r = 0.2 an input of 0.06 already gives 0.25, half of
    // m, and the full 0.5 comes at 0.2.
    EXPECT_NEAR(c.GetTransformedAccelerometerAngle(0.3f * r, m, r), 0.5f * m, 1e-5f);
    EXPECT_NEAR(c.GetTransformedAccelerometerAngle(r, m, r), m, 1e-5f);
    EXPECT_NEAR(c.GetTransformedAccelerometerAngle(-r, m, r), -m, 1e-5f);
    EXPECT_EQ(c.GetTransformedAccelerometerAngle(0, m, r), 0.0f);
}

TEST_F(CarControlTest, MaxSteeringAngleFollowsSpeed)
{
    auto car = makeCar(CONTROL_TYPE_PLAYER, 1, 2);
    float* a = car->m_attributes;
    a[21] = 30, a[22] = 20, a[23] = 100, a[24] = 10, a[25] = 200;
    a[26] = 40, a[27] = 35, a[28] = 30, a[29] = 2;
    struct
    {
        // Angles are interpolated between 0, a[23] and a[25], by the size of the speed: 150 lies
        // halfway from 20 to 10 degrees, giving 15. Past the last speed the angle stays put. A
        // drift uses a[26] to a[28] instead, so 50 gives 37.5.
        float speed;
        bool drift;
        int nitro;
        float degrees;
    } cases[] = {
        {0, false, -1, 30},   {50, false, -1, 25},  {-50, false, -1, 25}, {100, false, -1, 20},
        {150, false, -1, 15}, {250, false, -1, 10}, {250, false, 2, 20},  {50, true, -1, 37.5f},
        {300, true, -1, 30},
    };
    for (const auto& c : cases)
    {
        car->m_speed = c.speed;
        car->m_nitroLevel = c.nitro;
        car->m_flags = c.drift ? PhysicCar::FLAG_DRIFT : 0;
        EXPECT_NEAR(car->m_control->GetMaxSteeringAngle(0), c.degrees * kControlDeg, 1e-5f) << c.speed;
    }
    a[25] = 100; // equal speeds: the middle angle from there on
    car->m_speed = 500;
    car->m_flags = 0;
    car->m_nitroLevel = -1;
    // Interpolating from 100 to 100 would divide by zero. The answer is the 20 degrees of a[22],
    // not the 10 of a[24].
    EXPECT_NEAR(car->m_control->GetMaxSteeringAngle(0), 20 * kControlDeg, 1e-5f);
}

TEST_F(CarControlTest, AutomaticGearboxLimitsAndShiftSpeeds)
{
    // Gear 1 -> 2 at 6000 x 2.0 / 3.0 = 4000 rpm: down at 3000, braking at 3950.
    struct
    {
        int gear;
        float throttle;
        int rpm;
        std::uint32_t flags;
        int shift;
    } cases[] = {
        {1, 0, 0, 0, 0},        // first gear never shifts down
        {5, 100, 99999, 1, 0},  // top gear never shifts up
        {2, 0, 3000, 0, -300},  {2, 0, 3001, 0, 0}, {2, 0, 3950, 2, -300}, {2, 0, 3951, 2, 0},
        {2, 50, 6000, 1, 300},  {2, 50, 5800, 1, 0},
    };
    for (const auto& c : cases)
    {
        auto car = makeCar(CONTROL_TYPE_PLAYER, 0, 2);
        CarControl& control = *car->m_control;
        // A coasting car shifts down 1000 rpm under the 4000 it would land on, a braking car only
        // 50 under it.
        EXPECT_EQ(control.m_downShiftRpm[0], 3000);
        EXPECT_EQ(control.m_downShiftRpmBraking[0], 3950);
        car->m_gear = c.gear;
        car->m_throttle = c.throttle;
        car->m_engineRpm = c.rpm;
        control.m_controlFlags = c.flags;
        control.UpdateGearAuto();
        // The timer's sign gives the direction of the shift and its size the 300 ms it takes. The
        // up-shift rows use 6000 and 5800 rpm because the random shift speed falls between them.
        EXPECT_EQ(car->m_shiftTimer, c.shift) << c.gear << " " << c.rpm;
        EXPECT_EQ(control.m_gearTimer, c.shift != 0 ? 300 : 0);
    }
    // Every up-shift speed is re-drawn, 0 to 100 rpm under 6000 - 20 g.
    auto car = makeCar(CONTROL_TYPE_PLAYER, 0, 2);
    CarControl& control = *car->m_control;
    bool changed = false;
    int last = control.m_upShiftRpm[2];
    for (int i = 0; i < 50; ++i)
    {
        control.NewUpShiftRPM(2);
        EXPECT_LE(control.m_upShiftRpm[2], 5960);
        EXPECT_GE(control.m_upShiftRpm[2], 5860);
        // A single draw can repeat the last value by chance, so one change in 50 draws is enough.
        changed = changed || control.m_upShiftRpm[2] != last;
        last = control.m_upShiftRpm[2];
    }
    EXPECT_TRUE(changed);
}

TEST_F(CarControlTest, GearCountFromThePackStaysInsideTheShiftTables)
{
    auto car = makeCar(CONTROL_TYPE_PLAYER, 0, 2);
    car->m_rawAttributes[89] = 200;
    car->m_control->Setup();
    car->m_gear = 9;
    car->m_throttle = 0;
    car->m_engineRpm = 0;
    car->m_control->UpdateGearAuto();
    car->m_rawAttributes[89] = -5;
    car->m_control->Setup();
    // No value is compared: the test passes once both Setup calls, with 200 and -5 gears, and the
    // lookup for gear 9 have returned.
    SUCCEED();
}

TEST_F(CarControlTest, TractionControlTrimsTheThrottleWhileTheWheelsSpin)
{
    auto car = makeCar(CONTROL_TYPE_PLAYER, 0, 2);
    CarControl& c = *car->m_control;
    car->m_speed = 36; // 10 m/s
    // The wheels turn at 25 m/s on a car doing 10, a spin of 15 m/s.
    car->m_wheelSpeed = 25;
    c.m_controlFlags = CarControl::FLAG_ACCELERATE;
    EXPECT_EQ(c.GetTractionControl(60), 100.0f); // off
    c.m_settings.m_tractionControl = 1;
    EXPECT_EQ(c.GetTractionControl(60), 57.5f);
    // Each call trims or restores 2.5 points, and the result stays within 10 to 100: 11 - 2.5 =
    // 8.5 becomes 10, and 99 + 2.5 below becomes 100.
    EXPECT_EQ(c.GetTractionControl(11), 10.0f);
    car->m_wheelSpeed = 19.9f; // less than 10 m/s of spin
    EXPECT_EQ(c.GetTractionControl(60), 62.5f);
    EXPECT_EQ(c.GetTractionControl(99), 100.0f);
    car->m_wheelSpeed = 25;
    c.m_controlFlags = 0;
    // The wheels spin again, but without the accelerate flag the limit rises instead of falling.
    EXPECT_EQ(c.GetTractionControl(60), 62.5f);
}

TEST_F(CarControlTest, BlockedAICarBacksOutThenBrakesThenDrivesOn)
{
    auto car = makeCar(CONTROL_TYPE_AI, 0, 2);
    CarControl& c = *car->m_control;
    car->m_previousCollisionFlags = PhysicCar::COLLISION_WALL_IMPACT;
    car->m_wallAngleB = 0.8f;
    // Nine steps of 100 ms are not enough; the tenth completes one second against the wall and
    // starts the recovery.
    for (int i = 0; i < 9; ++i)
    {
        c.UpdateCarControl(100);
        EXPECT_EQ(c.m_stuckState, 0);
    }
    c.UpdateCarControl(100);
    EXPECT_EQ(c.m_stuckState, 1);
    EXPECT_EQ(car->m_gear, 0);
    // Gear 0 is reverse, so flag 1 here drives the car backwards. Bit 0x20 goes with it during the
    // recovery.
    EXPECT_EQ(car->m_inputFlags, 0x21u);
    car->m_previousCollisionFlags = 0;
    for (int i = 0; i < 12; ++i)
    {
        c.UpdateCarControl(100);
        EXPECT_EQ(c.m_stuckState, 1);
        EXPECT_EQ(car->m_gear, 0);
    }
    car->m_speed = 20;
    c.UpdateCarControl(100);
    EXPECT_EQ(c.m_stuckState, 0);
    // The car is still rolling backwards in gear 0, so it brakes (flag 2) first. Gear 1 comes on
    // the next update, once the speed is 0.
    EXPECT_EQ(car->m_inputFlags, 0x22u);
    EXPECT_EQ(car->m_gear, 0);
    car->m_speed = 0;
    c.UpdateCarControl(100);
    EXPECT_EQ(car->m_gear, 1);
    EXPECT_EQ(car->m_inputFlags, 1u);

    // A wall met at a wide angle does not count as blocked.
    auto other = makeCar(CONTROL_TYPE_AI, 0, 2);
    other->m_previousCollisionFlags = PhysicCar::COLLISION_WALL_IMPACT;
    other->m_wallAngleB = 1.0f;
    // Two seconds is twice the time that blocked the first car, which met its wall at 0.8 instead
    // of 1.0.
    for (int i = 0; i < 20; ++i)
        other->m_control->UpdateCarControl(100);
    EXPECT_EQ(other->m_control->m_stuckState, 0);
}

} // namespace
