// Five AI drivers race three laps on a round road and stay on it; the same
// seed gives the same race bit for bit.
#include "AITestSupport.h"

#include <cstring>

namespace
{

using ai_test::AITest;

struct AIRaceRecord
{
    std::vector<float> samples;
    std::vector<int> laps;
    int finishFrame = -1;
    float widestOffset = 0;
    std::vector<int> behaviours;
};

class AIRace : public AITest
{
protected:
    static constexpr float kRaceRadius = 12000;

    AIRaceRecord run(std::uint32_t seed)
    {
        GameRandom::Seed(seed);
        useRoundRoute(kRaceRadius);
        makeCars(5);
        AIRaceRecord record;
        for (int f = 0; f < 6000; ++f)
        {
            frame(33);
            for (auto& car : cars)
            {
                record.widestOffset = std::max(record.widestOffset, std::fabs(car->GetDistanceToNavLine()));
                if (f % 50 == 0)
                {
                    record.samples.push_back(car->m_position.x);
                    record.samples.push_back(car->m_position.z);
                    record.behaviours.push_back(car->m_ai.m_aiBehaviour);
                }
            }
            if (std::all_of(cars.begin(), cars.end(), [&](auto& c) { return c->m_currentLap > world.laps; }))
            {
                record.finishFrame = f;
                break;
            }
        }
        for (auto& car : cars)
            record.laps.push_back(car->m_currentLap);
        return record;
    }
};

TEST_F(AIRace, FiveAICarsFinishThreeLapsOnTheRoadTheSameWayTwice)
{
    const AIRaceRecord a = run(2024);
    ASSERT_GT(a.finishFrame, 0);
    for (int lap : a.laps)
        EXPECT_GT(lap, 3);
    // The valid lanes reach 1250 from the line, the outer lanes (1500) are
    // the road's edge.
    EXPECT_LT(a.widestOffset, 1500.0f);
    // Past the start they leave the start behaviour for the table's.
    EXPECT_NE(std::find_if(a.behaviours.begin(), a.behaviours.end(),
                           [](int b) { return b != AIBHV_RANKSPEED_START; }),
              a.behaviours.end());
    const AIRaceRecord b = run(2024);
    EXPECT_EQ(a.finishFrame, b.finishFrame);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    EXPECT_EQ(std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)), 0);
    EXPECT_EQ(a.behaviours, b.behaviours);
}

} // namespace
