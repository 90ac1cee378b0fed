// What the player sees of a car: the display pitch and roll, the loose
// surfaces' tilt and tremble, the node's rotation turned toward its target
// (checked against scipy's Rotation and Slerp), the wheels' spin and the
// aim angle.
#include "LogicCarTestSupport.h"

#include "game/base/GameClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using car_test::LogicCarTest;
using car_test::TestLogicCar;
using travik::core::quaternion;
using travik::core::vector3df;

constexpr float kFiveDegrees = 0.08726647f; // 5 degrees

class DisplayAngles : public LogicCarTest
{
protected:
    struct Angles
    {
        float pitch, roll, fourth;
    };
    static Angles frame(LogicCar& car, int dt = 33)
    {
        Angles a{0, 0, 0};
        float second = 0;
        car.ComputeDisplayCarAngle(dt, a.pitch, second, a.roll, a.fourth);
        return a;
    }
    // q equals (x, y, z, w) as a rotation: up to its sign.
    static void expectRotation(const quaternion& q, double x, double y, double z, double w, double tolerance)
    {
        const double s = q.x * x + q.y * y + q.z * z + q.w * w < 0 ? -1.0 : 1.0;
        EXPECT_NEAR(q.x, s * x, tolerance);
        EXPECT_NEAR(q.y, s * y, tolerance);
        EXPECT_NEAR(q.z, s * z, tolerance);
        EXPECT_NEAR(q.w, s * w, tolerance);
    }
};

TEST_F(DisplayAngles, ACarAtRestSettlesToNoPitchOrRollAtTheRateLimits)
{
    TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
    car.m_currentPitch = 0.2f;
    car.m_currentRoll = -0.1f;
    const Angles first = frame(car);
    EXPECT_NEAR(first.pitch, (1 - car.m_attributes[41]) * (0.2f - 33 * 0.0010471976f), 1e-6f);
    EXPECT_NEAR(first.roll, (1 - car.m_attributes[42]) * (-0.1f + 33 * 0.00069813174f), 1e-6f);
    Angles a{};
    for (int i = 0; i < 200; ++i)
        a = frame(car);
    EXPECT_EQ(a.pitch, 0.0f);
    EXPECT_EQ(a.roll, 0.0f);
    EXPECT_EQ(car.m_lastPitch, 0.0f);
}

TEST_F(DisplayAngles, AStrongLongitudinalTransferHoldsTheBasePitchAtItsLimit)
{
    TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
    car.m_longitudinalTransfer = 3 * car.m_attributes[8];
    Angles a{};
    for (int i = 0; i < 600; ++i)
        a = frame(car);
    const float h = car.m_attributes[7];
    const float k = h < 0.2f ? 0.2f : h > 0.6f ? 1.0f : (h - 0.2f) * 0.8f / 0.4f + 0.2f;
    EXPECT_NEAR(a.pitch, (1 - car.m_attributes[41]) * 0.31415927f * k, 1e-5f);
    // The fourth output grows from 5 degrees to its 7.5 at 15.
    const float size = std::fabs(a.pitch);
    const float expected = size <= kFiveDegrees ? 0 : size >= 0.2617994f ? 7.5f : (size - kFiveDegrees) * 7.5f / (0.2617994f - kFiveDegrees);
    EXPECT_NEAR(a.fourth, expected, 1e-4f);
}

TEST_F(DisplayAngles, OneSideOrOneAxleOnALooseSurfaceTilts)
{
    TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
    struct
    {
        std::uint32_t flags;
        int kinds[4];
        float roll, pitch; // 9: left as it was
    } cases[] = {
        {0x10, {3, 3, 3, 3}, 9, 9},
        {0x10, {3, 0, 3, 0}, kFiveDegrees, 9},
        {0x10, {0, 3, 0, 3}, -kFiveDegrees, 9},
        {0x10, {3, 3, 0, 0}, 9, -kFiveDegrees * 0.5f},
        {0x10, {0, 0, 3, 3}, 9, kFiveDegrees * 0.5f},
        {0x10, {3, 3, 3, 0}, kFiveDegrees, -kFiveDegrees * 0.25f},
        {0x20, {2, 0, 2, 0}, kFiveDegrees, 9},
        {0x200, {0, 9, 0, 9}, -kFiveDegrees, 9},
        {0x80, {8, 8, 0, 0}, 9, -kFiveDegrees * 0.5f},
        {0x40, {0, 0, 4, 4}, 9, kFiveDegrees * 0.5f},
        {0x30, {2, 0, 2, 0}, 9, 9}, // sand is tested first
        {0x0, {3, 0, 3, 0}, 9, 9},
    };
    for (const auto& c : cases)
    {
        car.m_flags = c.flags;
        for (int w = 0; w < 4; ++w)
            car.m_wheels[w].surface = c.kinds[w];
        float roll = 9;
        float pitch = 9;
        car.ComputeDisplaySurfaceModifierCarAngle(roll, pitch);
        EXPECT_FLOAT_EQ(roll, c.roll) << c.flags << " " << c.kinds[0] << c.kinds[1] << c.kinds[2] << c.kinds[3];
        EXPECT_FLOAT_EQ(pitch, c.pitch) << c.flags << " " << c.kinds[0] << c.kinds[1] << c.kinds[2] << c.kinds[3];
    }
}

TEST_F(DisplayAngles, TheTrembleIsScaledBySpeedAndRedrawnEvery40ms)
{
    GameRandom::Seed(99);
    TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
    car.m_flags = 0x10;
    const int right[4] = {3, 0, 3, 0};
    for (int w = 0; w < 4; ++w)
        car.m_wheels[w].surface = right[w];
    car.m_speed = 0; // below 5: no random part, the side tilt stays
    frame(car, 10);
    EXPECT_FLOAT_EQ(car.m_rollModifier, kFiveDegrees);
    EXPECT_EQ(car.m_pitchModifier, 0.0f);
    car.m_speed = 100; // half the random part
    bool varied = false;
    for (int i = 0; i < 40; ++i)
    {
        const float before = car.m_rollModifier;
        frame(car, 10);
        if ((i + 1) % 4 != 0)
            EXPECT_EQ(car.m_rollModifier, before) << i; // held between draws
        EXPECT_LE(std::fabs(car.m_rollModifier - kFiveDegrees), 0.017453292f * 0.5f + 1e-6f);
        EXPECT_LE(std::fabs(car.m_pitchModifier), 0.017453292f * 0.5f + 1e-6f);
        varied |= car.m_rollModifier != kFiveDegrees;
    }
    EXPECT_TRUE(varied);
    // The apron under wheel 0 leans one way only.
    car.m_flags = 0x800;
    car.m_speed = 300;
    for (int i = 0; i < 40; ++i)
    {
        frame(car, 40);
        EXPECT_LE(car.m_rollModifier, 0.0f);
        EXPECT_GE(car.m_rollModifier, -kFiveDegrees);
    }
}

// Expected rotations from scipy 1.10 (Rotation, Slerp), the node's target
// being qy(12 deg) * (qz(-0.03) * qx(-0.05) * qy(-0.7)):
//   base = ax('z',-0.03)*ax('x',-0.05)*ax('y',-0.7); target = ax('y', radians(12))*base
//   Slerp([0,1], concatenate([from_quat([0.1,0.3,-0.2,0.9]), target]))([0.25])
TEST_F(DisplayAngles, TheNodeSnapsAfterAResetThenTurnsAQuarterOfTheWay)
{
    TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
    const auto setPose = [&] {
        car.m_rotation = vector3df(0.2f, 0.7f, 0.1f); // pitch and roll come from the ground
        car.m_groundPitch = 0.05f;
        car.m_groundRoll = -0.03f;
        car.m_driftVisualRotation = 12.0f;
    };
    setPose();
    car.m_snapRotation = 1;
    car.UpdateNodePosAndRot();
    expectRotation(car.m_nodeRotation, -0.02904059, -0.24236128, -0.00249316, 0.96974813, 1e-6);
    EXPECT_EQ(car.m_snapRotation, 0);
    // Without the display tilt: the ground and yaw rotation alone.
    expectRotation(car.UpdateRotationReal(), -0.0286209, -0.34239988, -0.00551507, 0.9391021, 1e-6);
    EXPECT_EQ(car.GetRotationReal().w, car.m_rotationReal.w);

    const double n = std::sqrt(0.1 * 0.1 + 0.3 * 0.3 + 0.2 * 0.2 + 0.9 * 0.9);
    car.m_nodeRotation = quaternion(static_cast<float>(0.1 / n), static_cast<float>(0.3 / n),
                                    static_cast<float>(-0.2 / n), static_cast<float>(0.9 / n));
    car.UpdateNodePosAndRot();
    expectRotation(car.m_nodeRotation, 0.0714196, 0.17307547, -0.1589089, 0.96937716, 1e-6);
    // The sign of the current rotation does not matter.
    car.m_nodeRotation = quaternion(static_cast<float>(-0.1 / n), static_cast<float>(-0.3 / n),
                                    static_cast<float>(0.2 / n), static_cast<float>(-0.9 / n));
    car.UpdateNodePosAndRot();
    expectRotation(car.m_nodeRotation, 0.0714196, 0.17307547, -0.1589089, 0.96937716, 1e-6);
    EXPECT_EQ(car.m_nodePosition, car.m_position);
    // A scripted car's node is left where it is.
    car.SetCarControlType(CONTROL_TYPE_SCRIPTED);
    const quaternion kept = car.m_nodeRotation;
    car.m_snapRotation = 1;
    car.UpdateNodePosAndRot();
    EXPECT_EQ(car.m_nodeRotation.y, kept.y);
}

TEST_F(DisplayAngles, ARiderLeaningForNitroRaisesTheNode)
{
    TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
    car.m_carFlags |= PhysicCar::CARFLAG_TWO_WHEELER;
    car.m_riderNitroLean = 0.3f;
    car.m_rearLength = 120;
    car.m_snapRotation = 1;
    car.UpdateNodePosAndRot();
    EXPECT_NEAR(car.m_nodePosition.y, car.m_position.y + std::sin(0.3f) * 120, 1e-4f);
    // Lean about x before the drift yaw: a pure x rotation here.
    expectRotation(car.m_displayTilt, std::sin(0.15), 0, 0, std::cos(0.15), 1e-6);
}

TEST_F(DisplayAngles, WheelsSpinWithTheirGearAndTurnFastWhenCrashed)
{
    TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
    const float r = car.m_attributes[102];
    ASSERT_NE(r, 0.0f);
    struct
    {
        int gear;
        float front, rear;
        float frontSpin, rearSpin;
    } cases[] = {{1, 10, 12, 10 / r, 12 / r}, {3, -4, 6, 0, 6 / r}, {0, 5, -5, -5 / r, 0}, {0, -3, 0, 0, 0}};
    for (const auto& c : cases)
    {
        car.m_gear = c.gear;
        car.m_frontWheelSpeed = c.front;
        car.m_rearWheelSpeed = c.rear;
        car.UpdateWheels();
        EXPECT_FLOAT_EQ(car.m_frontWheelSpin, c.frontSpin) << c.gear << " " << c.front;
        EXPECT_FLOAT_EQ(car.m_rearWheelSpin, c.rearSpin) << c.gear << " " << c.rear;
    }
    car.m_crashType = 1;
    car.m_frontWheelAngle = 1;
    car.UpdateWheels();
    EXPECT_EQ(car.m_frontWheelAngle, 10.0f);
    EXPECT_EQ(car.m_frontWheelSpin, 15.0f);
    car.m_frontWheelAngle = 2; // turned since: only the first crashed frame resets it
    car.UpdateWheels();
    EXPECT_EQ(car.m_frontWheelAngle, 2.0f);
    // On the pre-race pages a crashed car's wheels follow the road.
    world.raceKind = 1;
    car.m_gear = 1;
    car.m_frontWheelSpeed = 10;
    car.UpdateWheels();
    EXPECT_FLOAT_EQ(car.m_frontWheelSpin, 10 / r);
}

TEST_F(DisplayAngles, OnAStartLineTheAimIsTheLinesLastPoint)
{
    const int line = car_test::addNavLine(*nav, {{0, 0, 0}, {0, 0, 1000}, {0, 0, 2000}}, NAVLINE_START, "start0");
    TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
    car.SetNavLineIndex(line, false);
    car.m_targetNavPointIndex = 1;
    float signs[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        const float x = i == 0 ? 500.0f : -500.0f;
        car.PhysicSetup(vector3df(x, 0, 0), vector3df(0, 0, 0), false, true);
        const float aim = car.ComputeAimAngle(false);
        EXPECT_NEAR(std::fabs(aim), std::atan2(500.0f, 2000.0f), 1e-5f);
        signs[i] = aim;
        car.m_speed = 150; // the speed sets the look-ahead of other lines only
        EXPECT_FLOAT_EQ(car.ComputeAimAngle(false), aim);
        car.m_speed = 0;
    }
    EXPECT_LT(signs[0] * signs[1], 0.0f);
    // Heading straight at it: no angle.
    car.PhysicSetup(vector3df(0, 0, 0), vector3df(0, 0, 0), false, true);
    EXPECT_EQ(car.ComputeAimAngle(false), 0.0f);
}

// scipy: (ax('x', 0.2) * ax('z', -0.1)).as_quat() and
// (ax('x', 0.05) * ax('z', 0.3)).as_quat().
TEST_F(DisplayAngles, BankAndTiltFromTheBodyOrTheTwoWheelersOwnAngles)
{
    TestLogicCar car(&world, 1, CONTROL_TYPE_AI);
    car.m_bodyPitch = 0.25f;
    car.m_groundPitch = 0.05f;
    car.m_bodyRoll = -0.15f;
    car.m_groundRoll = -0.05f;
    car.m_tilt = 0.05f;
    car.m_roll = 0.3f;
    quaternion q;
    car.GetBankTiltRotation(q, true, true);
    expectRotation(q, 0.09970865, 0.00498959, -0.04972948, 0.99376067, 1e-6);
    car.GetBankTiltRotation(q, false, false);
    expectRotation(q, 0, 0, 0, 1, 0);
    car.GetBankTiltRotation(q, false, true);
    expectRotation(q, 0, 0, std::sin(-0.05), std::cos(-0.05), 1e-6);
    car.m_carFlags |= PhysicCar::CARFLAG_TWO_WHEELER;
    car.GetBankTiltRotation(q, true, true);
    expectRotation(q, 0.0247167, -0.00373556, 0.14939144, 0.9884621, 1e-6);
    // The tremble of a car at rest with its pitch held: about x alone,
    // scaled.
    car.m_currentPitch = 0.1f;
    car.m_currentRoll = 0;
    car.GetSurfaceTrembleRotation(0, q, 2.0f);
    const double pitch = (1 - car.m_attributes[41]) * 0.1f * 2.0f;
    expectRotation(q, std::sin(pitch / 2), 0, 0, std::cos(pitch / 2), 1e-6);
}

} // namespace
