// One scripted run of the player's car on a synthetic track: it accelerates
// through its gears, brakes, turns, drifts, jumps a ramp, slides along a
// wall until the grinding crashes it, and tumbles. The trajectory is kept as
// a fixture; the mirrored track gives the mirrored run.
#include "CarPhysicsTestSupport.h"

#include "engine/testing/TestPaths.h"
#include "game/base/DeviceConfig.h"
#include "game/base/GameClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using travik::core::vector3df;
using car_test::CarOnTrack;

constexpr float kRunPi = 3.1415927f;

// One sample of the run, every 10 frames.
struct Sample
{
    int frame;
    float x, y, z, yaw, speed;
    int gear;
    std::uint32_t flags;
    int crash;
};

// The events the script looks for.
struct Events
{
    int topGear = 0;
    bool braked = false;
    bool drifted = false;
    bool driftEnded = false;
    int airFrames = 0;
    int wallFrames = 0;
    int crashType = 0;
    int crashFrames = 0;
    float peakHeight = 0;
    int firstWallFrame = -1;
};

class CarRun : public CarOnTrack
{
protected:
    // The track, mirrored in x with side = -1: a wide road, a ramp across it
    // (up 150 units over 500, a 300-unit top, then a drop back to the road),
    // and a long wall on the right beyond it.
    void buildTrack(float side)
    {
        const auto quad = [side](float x0, float z0, float y0, float x1, float z1, float y1) {
            // Rising from y0 at z0 to y1 at z1, x0..x1 (mirrored).
            vector3df a(side * x0, y0, z0), b(side * x1, y0, z0), c(side * x1, y1, z1), d(side * x0, y1, z1);
            if (side < 0)
            {
                std::swap(a, b);
                std::swap(c, d);
            }
            return std::vector<vector3df>{a, b, c, a, c, d};
        };
        build({part(quad(-20000, -2000, 0, 20000, kRampStart, 0)),
               part(quad(-20000, kRampStart, 0, 20000, kRampStart + 500, 150)),
               part(quad(-20000, kRampStart + 500, 150, 20000, kRampStart + 800, 150)),
               part(quad(-20000, kRampStart + 800, 0, 20000, 200000, 0))},
              {part(car_test::wallAtX(side * kWallX, kRampStart + 2000, 200000, side > 0))});
    }

    // The driver: pedals and steering by phase, steering toward a heading
    // with a proportional hand; the gearbox shifts up near the limit.
    std::vector<Sample> drive(float side, Events& ev)
    {
        // The game's shared state the model reads: random draws, the real
        // frame time (crash pushes), slow motion and the device's crash
        // modifier.
        GameRandom::Seed(78);
        Game::s_nTrueDT = 33;
        Game::SetSlowMotion(1);
        DeviceConfig::s_crashAmplitudeModifier = 1.0f;
        auto car = placeCar({0, 0, 0});
        car->m_carControl->m_settings.m_steeringControl = 1;
        std::vector<Sample> samples;
        const int ms = 33;
        const auto steerToward = [&](float heading) {
            float yaw = car->m_rotation.y;
            if (yaw > kRunPi)
                yaw -= 2 * kRunPi;
            const float error = side * heading - yaw;
            car->SetSteeringAngle(std::clamp(error * 1.5f, -0.35f, 0.35f));
        };
        for (int frame = 0; frame < 1200; ++frame)
        {
            const float t = frame * ms / 1000.0f;
            std::uint32_t input = PhysicCar::INPUT_ACCELERATE;
            float throttle = 100;
            float brake = 0;
            if (t < 7)
            {
                steerToward(0); // straight, through the gears
            }
            else if (t < 9.5f)
            {
                input = PhysicCar::INPUT_BRAKE; // brake hard
                throttle = 0;
                brake = 100;
                steerToward(0);
            }
            else if (t < 11)
            {
                car->SetSteeringAngle(side * 0.02f); // a gentle turn
                throttle = 60;
            }
            else if (t < 11.1f)
            {
                car->SetSteeringAngle(side * 0.3f); // brake and steer: a drift
                brake = 40;
            }
            else if (t < 12.3f)
            {
                car->SetSteeringAngle(side * 0.05f);
            }
            else if ((car->m_flags & PhysicCar::FLAG_DRIFT) != 0)
            {
                car->SetSteeringAngle(-side * 0.3f); // counter-steer out of it
            }
            else if (car->m_position.z < kRampStart + 3000)
            {
                steerToward(0); // straight over the ramp
            }
            else
            {
                steerToward(0.35f); // toward the wall, then along it
            }
            car->m_inputFlags = input;
            car->SetCurrentThrottle(throttle);
            car->SetCurrentBrake(brake);
            if (car->m_shiftTimer == 0 && car->m_engineRpm > 6500 && car->m_gear < 5)
                car->m_shiftTimer = car->m_rawAttributes[104];

            car->m_previousPosition = car->m_position;
            if ((car->m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE) != 0)
            {
                car->UpdateCrashPhysics(ms, false);
                ++ev.crashFrames;
            }
            else
            {
                car->UpdatePhysics(ms, true);
            }
            if (ev.crashType == 0 && car->m_crashType != 0)
            {
                ev.crashType = car->m_crashType;
                car->m_crashModeTime = 3000;
            }
            car->ManageCollisions(ms);

            ev.topGear = std::max(ev.topGear, car->m_gear);
            ev.braked |= brake > 0 && t < 9.5f;
            ev.drifted |= (car->m_flags & PhysicCar::FLAG_DRIFT) != 0;
            ev.driftEnded |= ev.drifted && (car->m_flags & PhysicCar::FLAG_DRIFT) == 0;
            if ((car->m_flags & (PhysicCar::FLAG_FRONT_AIR | PhysicCar::FLAG_REAR_AIR)) ==
                (PhysicCar::FLAG_FRONT_AIR | PhysicCar::FLAG_REAR_AIR))
                ++ev.airFrames;
            if ((car->m_collisionFlags & PhysicCar::COLLISION_WALL_TOUCH) != 0)
            {
                ++ev.wallFrames;
                if (ev.firstWallFrame < 0)
                    ev.firstWallFrame = frame;
            }
            ev.peakHeight = std::max(ev.peakHeight, car->m_position.y);
            if (frame % 10 == 0)
                samples.push_back({frame, car->m_position.x, car->m_position.y, car->m_position.z,
                                   car->m_rotation.y, car->m_speed, car->m_gear, car->m_flags, car->m_crashType});
            if (ev.crashType != 0 && ev.crashFrames > 60)
                break;
        }
        return samples;
    }

    static constexpr float kRampStart = 52000;
    static constexpr float kWallX = 6500;
};

std::string fixturePath()
{
    return travik::test::sourceDir() + "/game/car/tests/fixtures/car_run.txt";
}

// Yaw difference folded into [-pi, pi].
float yawDifference(float a, float b)
{
    float d = std::fmod(a - b, 2 * kRunPi);
    if (d > kRunPi)
        d -= 2 * kRunPi;
    if (d < -kRunPi)
        d += 2 * kRunPi;
    return d;
}

TEST_F(CarRun, ScriptedRunFollowsTheFixture)
{
    buildTrack(1);
    Events ev;
    const std::vector<Sample> samples = drive(1, ev);

    // What happened, whatever the exact numbers.
    EXPECT_EQ(ev.topGear, 5);
    EXPECT_TRUE(ev.braked);
    EXPECT_TRUE(ev.drifted);
    EXPECT_TRUE(ev.driftEnded);
    EXPECT_GT(ev.airFrames, 20);         // over the ramp's edge
    EXPECT_GT(ev.peakHeight, 300.0f);    // above the 150-unit ramp top
    EXPECT_GT(ev.wallFrames, 100);       // sliding along the wall
    EXPECT_EQ(ev.crashType, 2);          // grinding
    EXPECT_GT(ev.crashFrames, 60);

    // Set NL_WRITE_CAR_RUN=1 to write the fixture again after a deliberate
    // change of the model; the note beside it explains the run.
    if (std::getenv("NL_WRITE_CAR_RUN") != nullptr)
    {
        std::ofstream out(fixturePath());
        out << "# frame x y z yaw speed gear crash\n";
        char line[160];
        for (const Sample& s : samples)
        {
            std::snprintf(line, sizeof line, "%d %.2f %.2f %.2f %.4f %.2f %d %d\n", s.frame, s.x, s.y, s.z, s.yaw,
                          s.speed, s.gear, s.crash);
            out << line;
        }
        GTEST_SKIP() << "fixture written";
    }
    std::ifstream in(fixturePath());
    ASSERT_TRUE(in.good()) << fixturePath();
    std::string line;
    std::getline(in, line);
    std::size_t i = 0;
    while (std::getline(in, line) && i < samples.size())
    {
        std::istringstream fields(line);
        Sample want{};
        fields >> want.frame >> want.x >> want.y >> want.z >> want.yaw >> want.speed >> want.gear >> want.crash;
        const Sample& got = samples[i++];
        ASSERT_EQ(got.frame, want.frame);
        EXPECT_NEAR(got.x, want.x, 5.0f) << "frame " << got.frame;
        EXPECT_NEAR(got.y, want.y, 5.0f) << "frame " << got.frame;
        EXPECT_NEAR(got.z, want.z, 5.0f) << "frame " << got.frame;
        EXPECT_NEAR(yawDifference(got.yaw, want.yaw), 0.0f, 0.01f) << "frame " << got.frame;
        EXPECT_NEAR(got.speed, want.speed, 1.0f) << "frame " << got.frame;
        EXPECT_EQ(got.gear, want.gear) << "frame " << got.frame;
        EXPECT_EQ(got.crash, want.crash) << "frame " << got.frame;
    }
    EXPECT_EQ(i, samples.size());
}

TEST_F(CarRun, MirroredTrackGivesTheMirroredRun)
{
    buildTrack(1);
    Events ev;
    const std::vector<Sample> right = drive(1, ev);
    track->clear();
    buildTrack(-1);
    Events mirroredEvents;
    const std::vector<Sample> left = drive(-1, mirroredEvents);
    // Up to the wall the run is the mirror image. The wall contact is not
    // mirror-exact (the collision world's box push-out is not symmetric in
    // x), so the slide and the crash differ in detail.
    ASSERT_EQ(right.size(), left.size());
    ASSERT_GT(ev.firstWallFrame, 400);
    for (std::size_t i = 0; i < right.size() && right[i].frame < ev.firstWallFrame; ++i)
    {
        EXPECT_NEAR(left[i].x, -right[i].x, 5.0f) << "frame " << right[i].frame;
        EXPECT_NEAR(left[i].z, right[i].z, 5.0f) << "frame " << right[i].frame;
        EXPECT_NEAR(yawDifference(left[i].yaw, -right[i].yaw), 0.0f, 0.01f) << "frame " << right[i].frame;
        EXPECT_NEAR(left[i].speed, right[i].speed, 1.0f) << "frame " << right[i].frame;
    }
    EXPECT_EQ(mirroredEvents.crashType, ev.crashType);
}

} // namespace
