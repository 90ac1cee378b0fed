// The car's set-up from its pack: attribute conversion, the derived
// constants, the display figures, the upgrades and the resets. Expected
// figures are worked out in python from the same attributes (double
// precision; the tolerances cover float rounding).
#include "CarPhysicsTestSupport.h"

#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/net/NetworkManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class CarSetUp : public car_test::CarOnPacks
{
protected:
    void TearDown() override
    {
        SponsorMng::GetInstance()->SetSponsor(-1);
        NetworkManager::GetInstance()->m_online = false;
        car_test::CarOnPacks::TearDown();
    }
};

// Car 0: the sample. Car 1: 140 attribute words (the six past the 134th are
// 0x7F7F7F7F) and a maximum of 900 rpm. Car 2: the sample with no torque at
// 4000 rpm, so its top-speed search stops there. Car 3: an empty torque
// entry. Car 5: torque words near 2^31 and below 0. Car 6: a top gear and
// final drive of 1/4096 and no drag or downforce. Car 40: no pack at all,
// so its place in the catalogue is a zeroed record, and index 42 names none.
const char* const kSetUpCars = R"(
for i in range(42):
    car(i)
w = p.car_attribute_words({**A, 84: 900}) + [0x7F7F7F7F] * 6
car(1, words=w)
car(2, torque=[0 if k == 30 else t for k, t in enumerate(T)])
car(3, torque=[])
car(4, attributes={**A, 84: 0x7FFFFFFF, 87: 0x7FFFFFF0})
car(5, torque=[0x7FFFFF80] * 60 + [-0x7FFFFF80])
car(6, attributes={**A, 9: 0, 13: 0, 14: 0, 95: 1 / 4096, 98: 1 / 4096})
os.remove('Car40.car')
)";

TEST_F(CarSetUp, ReadsAndConvertsTheAttributes)
{
    startCars(kSetUpCars);
    PhysicCar car(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);

    EXPECT_FLOAT_EQ(car.m_attributes[8], 1400.0f);       // integer word
    EXPECT_EQ(car.m_rawAttributes[15], 180);
    EXPECT_FLOAT_EQ(car.m_attributes[22], -1.000244140625f); // 20.12 word -4097
    EXPECT_FLOAT_EQ(car.m_attributes[23], -1.5f);            // 20.12 word -6144
    EXPECT_EQ(car.m_rawAttributes[20], 2);
    EXPECT_FLOAT_EQ(car.m_attributes[20], 0.0f); // left unconverted
    EXPECT_NEAR(car.m_attributes[102], 0.33f, 1.0f / 4096);
    ASSERT_EQ(car.m_torqueCurveCount, 61);
    EXPECT_EQ(car.m_torqueCurve[11], 247);

    // Gear tables: final drive x ratio x attr 88, and x 60 / (2 pi r), from
    // the attributes as stored (0.33 m reads 1352 / 4096).
    const float torqueFactor[8] = {11.199829f, 10.5f, 7.0f, 5.25f, 4.0246582f, 3.1496582f, 0, 0};
    const float rpmFactor[8] = {324.01569f, 303.76934f, 202.51289f, 151.88467f, 116.43503f, 91.120914f, 0, 0};
    for (int g = 0; g < 8; ++g)
    {
        EXPECT_NEAR(car.m_gearTorqueFactor[g], torqueFactor[g], 1e-4f) << g;
        EXPECT_NEAR(car.m_gearRpmFactor[g], rpmFactor[g], 2e-3f) << g;
    }
    EXPECT_NEAR(car.m_wheelLoad[0], 385.0f, 0.1f);
    EXPECT_NEAR(car.m_wheelLoad[3], 315.0f, 0.1f);
    EXPECT_NEAR(car.m_cgToFront, 1.215f, 1e-3f);
    EXPECT_NEAR(car.m_cgToRear, 1.485f, 1e-3f);
    EXPECT_NEAR(car.m_rollMoment, 2938.95f, 2.0f);
    EXPECT_NEAR(car.m_yawInertia, 2783.667f, 2.0f);
    EXPECT_NEAR(car.m_wheelInertia, 1.0895157f, 1e-5f);
    EXPECT_NEAR(car.m_invWheelbase, 1.0f / 2.7f, 1e-4f);

    // Body extents in game units and the collidable.
    EXPECT_FLOAT_EQ(car.m_frontLength, 180.0f);
    EXPECT_FLOAT_EQ(car.m_rearLength, 190.0f);
    EXPECT_FLOAT_EQ(car.m_halfWidth, 85.0f);
    EXPECT_NEAR(car.m_frontCornerAngle, 0.4411795f, 1e-5f);
    EXPECT_NEAR(car.m_rearCornerAngle, 2.7209293f, 1e-5f);
    EXPECT_FLOAT_EQ(car.m_collidable.m_height, 120.0f);
    EXPECT_NEAR(car.m_collidable.m_contactFrontLength, 2.7f * 0.5f * 92.0f, 0.05f);
    EXPECT_EQ(car.m_collidable.m_dirtyFlags & 3u, 3u);

    // Display figures: 275 hp, 350 N.m = 258 lb.ft, 276 km/h at 7000 rpm.
    EXPECT_EQ(car.m_maxPower, 275);
    EXPECT_EQ(car.m_maxTorque, 258);
    EXPECT_EQ(car.m_maxSpeed, 276);

    // State after construction.
    EXPECT_EQ(car.m_gear, 1);
    EXPECT_EQ(car.m_engineRpm, 2000);
    EXPECT_EQ(car.m_nitroLevel, NITRO_NONE);
    EXPECT_EQ(car.m_timeSinceCarImpact, 9999);
    EXPECT_FLOAT_EQ(car.m_wheelPosition, 1.5707964f);
    EXPECT_FLOAT_EQ(car.m_lastStepSeconds, -1.0f);
    EXPECT_EQ(car.m_driftCounterSteerExitTime, 266);
    EXPECT_FLOAT_EQ(car.m_driftMinSpeed, 40.0f);
}

TEST_F(CarSetUp, OddPacksAndCurves)
{
    startCars(kSetUpCars);
    {
        // Only 134 words are kept; the torque curve still reads right.
        PhysicCar car(1, CONTROL_TYPE_AI, CARTYPE_CAR, nullptr, 0);
        EXPECT_EQ(car.m_rawAttributes[133], 0);
        EXPECT_EQ(car.m_torqueCurveCount, 61);
        // Below 1000 rpm there is no figure: -1, and 0 lb.ft after the
        // conversion.
        EXPECT_EQ(car.m_maxPower, -1);
        EXPECT_EQ(car.m_maxTorque, 0);
        EXPECT_EQ(car.m_maxSpeed, -1);
    }
    {
        // The top-speed search stops at the first rpm whose drive fails
        // (4000 rpm: 3900 / 91.152 m/s x 3.6); later rpm do not raise it.
        PhysicCar car(2, CONTROL_TYPE_AI, CARTYPE_CAR, nullptr, 0);
        EXPECT_EQ(car.m_maxSpeed, 154);
        EXPECT_EQ(car.m_maxPower, 275);
    }
    {
        // A hostile maximum engine speed: the figures' walk stays bounded
        // (constant torque past the curve, so the power keeps growing up
        // to 100000 rpm: 280 x 0.7375621 x 100000 / 5252 = 3932 hp).
        PhysicCar car(4, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
        EXPECT_EQ(car.m_maxPower, 3932);
        car.m_inputFlags = PhysicCar::INPUT_ACCELERATE;
        car.SetCurrentThrottle(100);
        car.m_shiftTimer = 300;
        for (int i = 0; i < 20; ++i)
            car.UpdatePhysics(33, true);
        EXPECT_GE(car.m_engineRpm, 2000);
    }
    {
        // Torque words out of any engine's range are held to 0..100000 N m
        // as they are read: the upgrade (tuning kind 3 at level 1, x 1.02)
        // and the figures' walk stay within the integer range (worked in
        // numpy's float32: 102000 N m = 75231 lb.ft; the last word, held
        // to 0, is the torque at 7000 rpm, so the power peaks at 6900 rpm:
        // 75231.33 x 6900 / 5252 = 98837 hp).
        int levels[10] = {-1, -1, -1, 1, -1, -1, -1, -1, -1, -1};
        PhysicCar car(5, CONTROL_TYPE_PLAYER, CARTYPE_CAR, levels, 0);
        ASSERT_EQ(car.m_torqueCurveCount, 61);
        EXPECT_EQ(car.m_torqueCurve[0], 102000);
        EXPECT_EQ(car.m_torqueCurve[60], 0);
        EXPECT_EQ(car.m_maxTorque, 75231);
        EXPECT_EQ(car.m_maxPower, 98837);
        car.m_inputFlags = PhysicCar::INPUT_ACCELERATE;
        car.SetCurrentThrottle(100);
        for (int i = 0; i < 10; ++i)
            car.UpdatePhysics(33, true);
        EXPECT_TRUE(std::isfinite(car.m_speed));
    }
    {
        // Gearing that turns the wheels ever faster: 7000 rpm x 2 pi x
        // 0.33 m x 4096^2 / 60 is 4.1e9 m/s, 1.5e10 km/h (past 2^31 from
        // 1100 rpm on). The top speed stops at 10000 km/h.
        PhysicCar car(6, CONTROL_TYPE_AI, CARTYPE_CAR, nullptr, 0);
        EXPECT_EQ(car.m_maxSpeed, 10000);
        EXPECT_EQ(car.m_maxPower, 275);
    }
    for (int index : {3, 40, 42})
    {
        // An empty curve gives no torque; the place of a missing pack and an
        // index past the catalogue give a car of zeros that steps without
        // dividing by zero.
        PhysicCar car(index, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
        EXPECT_EQ(car.m_torqueCurveCount, 0);
        EXPECT_FLOAT_EQ(car.GetCurveTorque(2000), 0.0f);
        car.m_inputFlags = PhysicCar::INPUT_ACCELERATE;
        car.SetCurrentThrottle(100);
        for (int i = 0; i < 10; ++i)
            car.UpdatePhysics(33, true);
        EXPECT_FLOAT_EQ(car.m_engineTorque, 0.0f);
        EXPECT_TRUE(std::isfinite(car.m_position.x) && std::isfinite(car.m_position.z)) << index;
        EXPECT_TRUE(std::isfinite(car.m_speed));
    }
}

TEST_F(CarSetUp, TuningAndSponsorUpgrades)
{
    startCars(kSetUpCars);
    // The game's tuning table: kind 3 at level 1 adds 0.02 to the torque and
    // the speed increments, kind 8 at level 1 0.1 to attribute 69, kind 9 at
    // level 2 0.09 to nitro speed, kind 4 at level 2 0.03 to attributes 24
    // and 28, kind 6 at level 0 0.05 to the wall tolerance (attribute 19).
    int levels[10] = {-1, -1, -1, 1, 2, -1, 0, -1, 1, 2};
    SponsorMng* sponsor = SponsorMng::GetInstance();
    sponsor->IUL_Init();

    struct Case
    {
        int sponsor;
        bool online;
        int curve11;   // 247 N.m scaled
        int shiftTime; // 300 ms scaled
        float speedFactor;
        float nitroFactor;
        float wall;   // attribute 19
        float grip;   // attribute 24
        int maxTorque; // lb.ft from the upgraded curve
    };
    // Worked by hand: 247 x 1.02 = 251.9; 300 x 0.98 = 294; 350 N.m x 1.02 =
    // 357 N.m = 263.3 lb.ft. Sponsor 6 gives 0.05 on attributes 24 and 28
    // (1.03 x 1.05) and adds 0.05 to the speed factor; sponsor 2 scales the
    // torque by 1.05 again (251 x 1.05 = 263.6; 294 x 0.95 = 279.3; the
    // curve's 357 N.m x 1.05 = 374 N.m, whole, = 275.8 lb.ft).
    const Case cases[] = {
        {-1, false, 251, 294, 1.02f, 1.09f, 1.05f, 1.03f, 263},
        {6, false, 251, 294, 1.07f, 1.09f, 1.05f, 1.0815f, 263},
        {2, false, 263, 279, 1.02f, 1.09f, 1.05f, 1.03f, 275},
        {6, true, 251, 294, 1.02f, 1.09f, 1.05f, 1.03f, 263}, // online: no sponsor
    };
    for (const Case& c : cases)
    {
        sponsor->SetSponsor(c.sponsor);
        sponsor->m_online = c.online;
        NetworkManager::GetInstance()->m_online = c.online;
        PhysicCar car(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, levels, 0);
        EXPECT_EQ(car.m_torqueCurve[11], c.curve11) << c.sponsor << c.online;
        EXPECT_EQ(car.m_rawAttributes[104], c.shiftTime) << c.sponsor;
        EXPECT_NEAR(car.m_upgradeSpeedFactor, c.speedFactor, 1e-5f) << c.sponsor;
        EXPECT_NEAR(car.m_nitroSpeedFactor, c.nitroFactor, 1e-5f) << c.sponsor;
        EXPECT_NEAR(car.m_attributes[19], c.wall, 1e-3f) << c.sponsor;
        EXPECT_NEAR(car.m_attributes[69], 1.1f, 1e-3f) << c.sponsor;
        EXPECT_NEAR(car.m_attributes[24], c.grip, 1e-3f) << c.sponsor;
        EXPECT_EQ(car.m_maxTorque, c.maxTorque) << c.sponsor;
    }
    sponsor->m_online = false;
    NetworkManager::GetInstance()->m_online = false;
    // No tuning, no sponsor: both factors stay 1 and the speed is the raw one.
    sponsor->SetSponsor(-1);
    PhysicCar plain(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
    plain.m_speed = 88.0f;
    plain.m_nitroLevel = NITRO_LEVEL_2;
    plain.m_inputFlags = PhysicCar::INPUT_ACCELERATE;
    EXPECT_FLOAT_EQ(plain.GetCurrentSpeed(false), 88.0f);
}

TEST_F(CarSetUp, SpeedFactorsAndNitroBoosting)
{
    startCars(kSetUpCars);
    PhysicCar car(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
    car.m_upgradeSpeedFactor = 1.1f;
    car.m_nitroSpeedFactor = 1.3f;
    car.m_speed = 100.0f;
    struct Case
    {
        int control;
        std::uint32_t input;
        int nitro;
        bool boosting;
    };
    const Case cases[] = {
        {CONTROL_TYPE_PLAYER, 0, NITRO_LEVEL_1, false}, {CONTROL_TYPE_PLAYER, 1, NITRO_LEVEL_1, true},
        {CONTROL_TYPE_PLAYER, 1, NITRO_NONE, false},    {CONTROL_TYPE_AI, 1, NITRO_LEVEL_3, true},
        {CONTROL_TYPE_NETWORK, 0, NITRO_LEVEL_1, true}, {6, 0, NITRO_LEVEL_2, true},
        {CONTROL_TYPE_NETWORK_AI, 0, NITRO_LEVEL_1, false},
    };
    for (const Case& c : cases)
    {
        car.SetCarControlType(static_cast<eControlType>(c.control));
        car.m_inputFlags = c.input;
        car.SetNitroLevel(static_cast<eNitroLevel>(c.nitro));
        EXPECT_EQ(car.IsNitroBoosting(false), c.boosting) << c.control << " " << c.input << " " << c.nitro;
        EXPECT_NEAR(car.GetCurrentSpeed(false), c.boosting ? 130.0f : 110.0f, 1e-3f);
        EXPECT_FLOAT_EQ(car.GetCurrentSpeed(true), 100.0f);
    }
    // A reset puts the throttle ceiling back to 100.
    car.m_maxThrottle = 40;
    car.SetCurrentThrottle(90);
    EXPECT_FLOAT_EQ(car.m_throttle, 40.0f);
    car.ResetPhysicValues();
    car.SetCurrentThrottle(90);
    EXPECT_FLOAT_EQ(car.m_throttle, 90.0f);
    // Step 0: no division, nothing set.
    car.SetPhysicsTimeFactor(0);
    EXPECT_EQ(car.m_stepsPerSecond, 0);
    car.SetPhysicsTimeFactor(33);
    EXPECT_EQ(car.m_stepsPerSecond, 30);
}

} // namespace
