// The driving model on flat ground (no collision world): the engine's torque
// curve, acceleration, braking, wheel lock, the reverse request, zero steps,
// and the player's drift (entry refusals, counter-steer exit).
#include "CarPhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

// The sample car's torque entries (1000 rpm + 100 k).
int sampleTorque(int k)
{
    const double v = 200 + 150.0 * std::min(k, 35) / 35 - (k > 35 ? 70.0 * (k - 35) / 25 : 0);
    return static_cast<int>(v);
}

class Driving : public car_test::CarOnPacks
{
protected:
    void SetUp() override
    {
        startCars("car(0)");
        car = std::make_unique<PhysicCar>(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
        car->m_carControl = new CarControl(nullptr);
    }
    void TearDown() override
    {
        car.reset();
        car_test::CarOnPacks::TearDown();
    }
    // The car moving straight ahead at v km/h.
    void cruise(float kmh)
    {
        car->m_localVelocity = travik::core::vector3df(0, 0, kmh / 3.6f);
        car->m_speed = kmh;
        car->m_frontWheelSpeed = car->m_rearWheelSpeed = car->m_wheelSpeed = kmh / 3.6f;
    }
    std::unique_ptr<PhysicCar> car;
};

TEST_F(Driving, TorqueCurve)
{
    // Entry i is weighted by the remainder k, entry i + 1 by 100 - k: at
    // exactly 2000 rpm the whole weight is on entry 11 (2100 rpm).
    struct Case
    {
        int rpm;
        float torque;
    };
    const Case cases[] = {
        {2000, float(sampleTorque(11))},
        {2050, (sampleTorque(10) + sampleTorque(11)) / 2.0f},
        {2030, (30 * sampleTorque(10) + 70 * sampleTorque(11)) / 100.0f},
        {6950, (sampleTorque(59) + sampleTorque(60)) / 2.0f},
        {7050, float(sampleTorque(60))}, // the last entry stands for i + 1
        {7000, float(sampleTorque(60))},
        {9000, float(sampleTorque(60))}, // past the curve
        {500, float(sampleTorque(0))},   // before it
    };
    for (const Case& c : cases)
        EXPECT_NEAR(car->GetCurveTorque(c.rpm), c.torque, 1e-3f) << c.rpm;

    // The engine at rest (2000 rpm), accelerator held at 60 %: 0.6 x entry
    // 11; nitro level 1 adds its 100 N.m (raw attribute 67).
    car->m_inputFlags = PhysicCar::INPUT_ACCELERATE;
    car->SetCurrentThrottle(60);
    car->SetPhysicsTimeFactor(33);
    car->UpdateThrottle(false);
    EXPECT_EQ(car->m_engineRpm, 2000);
    EXPECT_NEAR(car->m_engineTorque, 0.6f * 247, 1e-3f);
    car->SetNitroLevel(NITRO_LEVEL_2);
    car->UpdateThrottle(false);
    EXPECT_NEAR(car->m_engineTorque, 0.6f * 247 + 100, 1e-3f);
    car->UpdateThrottle(true);
    EXPECT_NEAR(car->m_engineTorque, 0.6f * 247, 1e-3f);
}

TEST_F(Driving, AcceleratesThroughGearsThenBrakesToAStop)
{
    car->m_inputFlags = PhysicCar::INPUT_ACCELERATE;
    car->SetCurrentThrottle(100);
    float last = 0;
    int topGear = 1;
    for (int i = 0; i < 300; ++i)
    {
        // The control's job, done here by hand: up-shift near the limit.
        if (car->m_shiftTimer == 0 && car->m_engineRpm > 6500 && car->m_gear < 5)
            car->m_shiftTimer = car->m_rawAttributes[104];
        car->UpdatePhysics(33, true);
        ASSERT_GE(car->m_speed, last - 0.5f) << i; // shifting may lose a little
        last = car->m_speed;
        topGear = std::max(topGear, car->m_gear);
    }
    EXPECT_GE(topGear, 4);
    EXPECT_GT(car->m_speed, 150.0f);
    EXPECT_LE(car->m_speed, 280.0f);
    // Heading 0 drives along +z.
    EXPECT_GT(car->m_position.z, 0.0f);
    EXPECT_NEAR(car->m_position.x, 0.0f, 1e-3f);

    // Full brake locks the wheels below 20 m/s: the speed never rises and
    // fades toward 0 without reversing.
    car->m_inputFlags = PhysicCar::INPUT_BRAKE;
    car->SetCurrentThrottle(0);
    car->SetCurrentBrake(100);
    for (int i = 0; i < 300; ++i)
    {
        const float before = car->m_localVelocity.z;
        car->UpdatePhysics(33, false);
        ASSERT_LE(car->m_localVelocity.z, before) << i;
        ASSERT_GE(car->m_localVelocity.z, 0.0f) << i;
    }
    EXPECT_LT(car->m_speed, 1.0f);

    // A partial brake keeps a steady grip: the car stops at vz = 0 in the
    // step that would reverse it.
    cruise(50);
    car->SetCurrentBrake(40);
    int steps = 0;
    while (car->m_localVelocity.z > 0.0f && steps < 400)
    {
        const float before = car->m_localVelocity.z;
        car->UpdatePhysics(33, false);
        ASSERT_LE(car->m_localVelocity.z, before) << steps;
        ++steps;
    }
    EXPECT_LT(steps, 400);
    EXPECT_FLOAT_EQ(car->m_localVelocity.z, 0.0f);
    const float z = car->m_position.z;
    for (int i = 0; i < 10; ++i)
        car->UpdatePhysics(33, false);
    EXPECT_NEAR(car->m_position.z, z, 1e-3f);
}

TEST_F(Driving, WheelLock)
{
    struct Case
    {
        float wheelSpeed;
        float brake;
        bool locked;
    };
    const Case cases[] = {{19.0f, 51.0f, true}, {19.0f, 50.0f, false}, {21.0f, 100.0f, false}, {-19.0f, 100.0f, true}};
    for (const Case& c : cases)
    {
        car->ResetPhysicValues();
        cruise(60);
        car->m_wheelSpeed = c.wheelSpeed;
        car->SetCurrentBrake(c.brake);
        car->SetPhysicsTimeFactor(33);
        car->UpdateTraction();
        const bool locked = car->m_frontWheelSpeed == 0.0f && car->m_rearWheelSpeed == 0.0f;
        EXPECT_EQ(locked, c.locked) << c.wheelSpeed << " " << c.brake;
    }
}

TEST_F(Driving, ReverseRequestAndZeroStep)
{
    // Standing with the brake held: the request comes once it is held for
    // more than 499 ms.
    car->m_inputFlags = PhysicCar::INPUT_BRAKE;
    for (int i = 0; i < 4; ++i)
        car->UpdatePhysics(100, true);
    EXPECT_EQ(car->m_reverseRequest, 0);
    car->UpdatePhysics(100, true);
    EXPECT_EQ(car->m_reverseRequest, 1);

    // Rolling backwards in reverse with the brake key (no brake pedal): more
    // than 1499 ms.
    car->ResetPhysicValues();
    car->m_brakeHoldTime = 0; // a reset keeps it
    car->m_inputFlags = PhysicCar::INPUT_BRAKE | PhysicCar::INPUT_REVERSE;
    car->m_gear = 0;
    car->m_localVelocity = travik::core::vector3df(0, 0, -8.0f);
    car->m_speed = -28.8f;
    for (int i = 0; i < 14; ++i)
        car->UpdatePhysics(100, true);
    EXPECT_LT(car->m_speed, -1.0f);
    EXPECT_LT(car->m_wheelSpeed, 0.0f);
    EXPECT_EQ(car->m_reverseRequest, 0);
    car->UpdatePhysics(100, true);
    EXPECT_EQ(car->m_reverseRequest, 1);

    // A zero step moves nothing and advances no timer.
    cruise(80);
    car->m_inputFlags = PhysicCar::INPUT_ACCELERATE;
    const auto position = car->m_position;
    const int hold = car->m_brakeHoldTime;
    const int sinceImpact = car->m_timeSinceCarImpact;
    car->UpdatePhysics(0, true);
    car->UpdatePhysicsLite(0, true);
    EXPECT_EQ(car->m_position, position);
    EXPECT_EQ(car->m_brakeHoldTime, hold);
    EXPECT_EQ(car->m_timeSinceCarImpact, sinceImpact);
    EXPECT_FLOAT_EQ(car->m_localVelocity.z, 80 / 3.6f);
}

TEST_F(Driving, DriftEntryRefusals)
{
    struct Case
    {
        const char* what;
        float kmh;
        float brake;
        bool isPlayer;
        int control;
        std::uint32_t carFlags;
        std::uint32_t flags;
        bool drifts;
    };
    const Case cases[] = {
        {"enters", 60, 50, true, CONTROL_TYPE_PLAYER, 0, 0, true},
        {"at 40 km/h", 40, 50, true, CONTROL_TYPE_PLAYER, 0, 0, false},
        {"two-wheeler", 60, 50, true, CONTROL_TYPE_PLAYER, PhysicCar::CARFLAG_TWO_WHEELER, 0, false},
        {"front in the air", 60, 50, true, CONTROL_TYPE_PLAYER, 0, PhysicCar::FLAG_FRONT_AIR, false},
        {"no brake", 60, 0, true, CONTROL_TYPE_PLAYER, 0, 0, false},
        {"not the player", 60, 50, false, CONTROL_TYPE_PLAYER, 0, 0, false},
        {"AI", 60, 50, true, CONTROL_TYPE_AI, 0, 0, false},
        {"brake not released", 60, 50, true, CONTROL_TYPE_PLAYER, 0, PhysicCar::FLAG_BRAKE_DRIFT, false},
    };
    for (const Case& c : cases)
    {
        car->ResetPhysicValues();
        car->SetCarControlType(static_cast<eControlType>(c.control));
        car->m_carFlags = c.carFlags;
        car->m_flags = c.flags;
        cruise(c.kmh);
        car->m_isPlayerCar = c.isPlayer;
        car->SetSteeringAngle(0.4f); // ratio 0.76 of the control's 30 degrees
        car->SetCurrentBrake(c.brake);
        car->UpdatePhysics(33, c.isPlayer);
        EXPECT_EQ((car->m_flags & PhysicCar::FLAG_DRIFT) != 0, c.drifts) << c.what;
    }
}

TEST_F(Driving, CounterSteerEndsTheDrift)
{
    // Enter a drift to the right, release the brake, then counter-steer:
    // after 850 ms of drift, 266 ms of counter-steering (300 ms with button
    // steering) make the exit pending; the drift ends once the body's
    // visual rotation has swung to the drift side.
    for (int steering : {1, 0})
    {
        car->ResetPhysicValues();
        car->SetCarControlType(CONTROL_TYPE_PLAYER);
        car->m_carControl->m_settings.m_steeringControl = steering;
        car->m_carControl->m_controlFlags = steering == 0 ? 2u | 8u : 0u;
        cruise(120);
        car->m_inputFlags = PhysicCar::INPUT_ACCELERATE;
        car->SetCurrentThrottle(100);
        car->SetSteeringAngle(0.4f);
        car->SetCurrentBrake(60);
        car->UpdatePhysics(10, true);
        ASSERT_NE(car->m_flags & PhysicCar::FLAG_DRIFT, 0u);
        car->SetCurrentBrake(0);
        int t = 0;
        while (car->m_driftTime <= 850 && t < 200)
        {
            car->UpdatePhysics(10, true);
            ++t;
        }
        ASSERT_LT(t, 200);
        EXPECT_LT(car->m_driftVisualRotation, 0.0f); // swung away from the drift side
        car->SetSteeringAngle(-0.4f);
        int counted = 0;
        while (car->m_driftExitPending == 0 && counted < 100)
        {
            car->UpdatePhysics(10, true);
            ++counted;
        }
        // 10 ms a step from the first counter-steered step on.
        EXPECT_EQ(counted, steering == 0 ? 30 : 27) << steering;
        EXPECT_GT(car->m_speed, 40.0f);
        int swing = 0;
        while ((car->m_flags & PhysicCar::FLAG_DRIFT) != 0 && swing < 200)
        {
            car->UpdatePhysics(10, true);
            ++swing;
        }
        EXPECT_LT(swing, 200);
        EXPECT_GT(car->m_driftVisualRotation, 0.0f);
    }
}

} // namespace

namespace
{

// Coasting from 120 km/h with neither throttle, brake nor nitro for the
// same 2992 ms at about 30 frames a second (34 ms steps) and about 60
// (17 ms): the speed never rises in either run, and both runs cover the
// same road and end at the same speed within 1 %.
TEST_F(Driving, CoastingNeverGainsSpeedAndRunsAlikeAtThirtyAndSixtyFramesASecond)
{
    struct Run
    {
        float distance;
        float speed;
    };
    const auto coast = [this](int stepMs)
    {
        car = std::make_unique<PhysicCar>(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
        car->m_carControl = new CarControl(nullptr);
        cruise(120);
        car->m_inputFlags = 0;
        car->SetCurrentThrottle(0);
        car->SetCurrentBrake(0);
        for (int t = 0; t < 2992; t += stepMs)
        {
            // The forward speed (this flat test ground has no floor to
            // stop the vertical term).
            const float before = car->m_localVelocity.z;
            car->UpdatePhysics(stepMs, true);
            EXPECT_LE(car->m_localVelocity.z, before) << stepMs << " ms, at " << t;
        }
        return Run{car->m_position.z, car->m_speed};
    };
    const Run thirty = coast(34);
    const Run sixty = coast(17);
    EXPECT_GT(thirty.distance, 0.0f);
    EXPECT_LT(thirty.speed, 120.0f);
    EXPECT_NEAR(sixty.distance, thirty.distance, 0.01f * thirty.distance);
    EXPECT_NEAR(sixty.speed, thirty.speed, 0.01f * thirty.speed);
}

} // namespace
