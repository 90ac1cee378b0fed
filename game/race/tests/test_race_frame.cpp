#include "RaceTestSupport.h"

#include "game/base/GameClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace
{

using race_test::RaceTest;
using travik::core::vector3df;

// The cars' positions after a race of six AI-driven cars, sampled every
// 100 frames, and the frame at which the last car finished.
struct RaceRecord
{
    std::vector<float> samples;
    int finishFrame = -1;
    std::vector<int> laps;
};

class HeadlessRace : public RaceTest
{
protected:
    RaceRecord run(std::uint32_t seed)
    {
        GameRandom::Seed(seed);
        scene = std::make_unique<TrackSceneRace>();
        scene->m_laps = 2;
        load(6);
        EXPECT_EQ(scene->m_cars.size(), 6u);
        scene->m_cars[0]->SetCarControlType(CONTROL_TYPE_AI);
        scene->ResetTrack();
        scene->OnRaceStart();
        RaceRecord record;
        for (int frame = 0; frame < 20000; ++frame)
        {
            scene->SceneUpdateNormal(33, 33);
            if (frame % 100 == 0)
                for (RaceCar* car : scene->m_cars)
                {
                    record.samples.push_back(car->m_position.x);
                    record.samples.push_back(car->m_position.z);
                }
            const bool done = std::all_of(scene->m_cars.begin(), scene->m_cars.end(),
                                          [&](RaceCar* c) { return c->m_currentLap > scene->m_laps; });
            if (done)
            {
                record.finishFrame = frame;
                break;
            }
        }
        for (RaceCar* car : scene->m_cars)
            record.laps.push_back(car->m_currentLap);
        return record;
    }
};

TEST_F(HeadlessRace, SixCarsFinishTheirLapsTheSameWayTwice)
{
    start("for i in range(6): car(i, 3)");
    const RaceRecord a = run(1234);
    for (int lap : a.laps)
        EXPECT_GT(lap, 2);
    EXPECT_GT(a.finishFrame, 0);
    const RaceRecord b = run(1234);
    EXPECT_EQ(a.finishFrame, b.finishFrame);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    EXPECT_EQ(std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)), 0);
}

} // namespace
