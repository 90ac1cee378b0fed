#include "RaceTestSupport.h"

#include "game/base/GameClock.h"
#include "game/career/TrophyManager.h"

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

// Each frame hands the weather the player's speed after the traffic, and
// the trophies the player's race so far.
TEST_F(HeadlessRace, TheFrameGivesTheWeatherThePlayersSpeedAndTheTrophiesItsRace)
{
    start("for i in range(6): car(i, 3)");
    GameRandom::Seed(5);
    scene = std::make_unique<TrackSceneRace>();
    load(6);
    ASSERT_EQ(scene->m_cars.size(), 6u);
    RaceCar* player = scene->m_cars[0];
    player->SetCarControlType(CONTROL_TYPE_AI);
    scene->ResetTrack();
    scene->OnRaceStart();
    std::vector<std::pair<int, float>> weather;
    scene->m_updateWeather = [&](int dt, float speed) { weather.emplace_back(dt, speed); };
    for (int frame = 0; frame < 90; ++frame)
        scene->SceneUpdateNormal(33, 33);
    ASSERT_EQ(weather.size(), 90u);
    EXPECT_EQ(weather.back().first, 33);
    // The speed the weather saw is the player's after the cars moved.
    EXPECT_GT(weather.back().second, 30.0f);
    EXPECT_FLOAT_EQ(weather.back().second, player->GetCurrentSpeed(false));
    // Three opponents taken down, a jump and a drift, as the race counts
    // them: the trophies see what the player's car did.
    for (int i = 1; i <= 3; ++i)
        race_test::takeDown(player, scene->m_cars[static_cast<std::size_t>(i)]);
    // Driving again (the takedown page is over), under the player's control.
    scene->m_raceKind = 2;
    player->SetCarControlType(CONTROL_TYPE_PLAYER);
    race_test::jump(player, 42.5f);
    race_test::drift(player, 17.25f);
    player->m_CrashCount = 2;
    scene->SceneUpdateNormal(33, 33);
    const TrophyManager* trophies = TrophyManager::Peek();
    ASSERT_NE(trophies, nullptr);
    EXPECT_EQ(trophies->m_rank, player->m_Rank);
    EXPECT_EQ(trophies->m_takedowns, 3);
    EXPECT_EQ(trophies->m_wrecks, 2);
    EXPECT_NEAR(trophies->m_jumpTotal, 42.5f, 0.01f);
    EXPECT_NEAR(trophies->m_driftTotal, 17.25f, 0.01f);
}

} // namespace
