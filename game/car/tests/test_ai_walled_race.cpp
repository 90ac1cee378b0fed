// Five AI drivers race three laps on a walled ring: the collision world's
// floor carries them, its walls knock the outer lanes out and sit in the
// look-ahead rays, and nobody ends up beyond a wall.
#include "AITestSupport.h"

#include "game/testing/CollisionTrack.h"

namespace
{

using travik::core::vector3df;

constexpr float kRingRadius = 12000;
constexpr float kWallOffset = 1700; // walls either side of the centre route
constexpr int kRingPoints = 48;

class AIWalledRace : public ai_test::AITest
{
protected:
    void SetUp() override
    {
        track = std::make_unique<game_test::CollisionTrack>();
        AITest::SetUp();
        buildRing();
    }
    void TearDown() override
    {
        track->clear();
        AITest::TearDown();
        track.reset();
    }

    static vector3df at(float radius, int k, float y)
    {
        const float a = 6.2831855f * static_cast<float>(k) / kRingPoints;
        return {radius * std::cos(a), y, radius * std::sin(a)};
    }

    // The floor from 2200 inside to 2200 outside the route, the walls at
    // 1700 facing the road, then the route's lanes placed and checked on
    // them.
    void buildRing()
    {
        std::vector<vector3df> floor;
        std::vector<vector3df> walls;
        const float inner = kRingRadius - 2200;
        const float outer = kRingRadius + 2200;
        for (int k = 0; k < kRingPoints; ++k)
        {
            const vector3df i0 = at(inner, k, 0), o0 = at(outer, k, 0), o1 = at(outer, k + 1, 0),
                            i1 = at(inner, k + 1, 0);
            floor.insert(floor.end(), {i0, o0, o1, i0, o1, i1});
            // The outer wall faces in, the inner one out.
            for (float r : {kRingRadius + kWallOffset, kRingRadius - kWallOffset})
            {
                const vector3df a = at(r, k, -500), b = at(r, k, 1500), c = at(r, k + 1, -500),
                                d = at(r, k + 1, 1500);
                if (r > kRingRadius)
                    walls.insert(walls.end(), {c, b, a, d, b, c});
                else
                    walls.insert(walls.end(), {b, c, a, b, d, c});
            }
        }
        track->build({{floor}}, {{walls}});
        useRoundRoute(kRingRadius);
        nav->GetNavLine(0)->InitNavLinePostCollInit(*nav, track->world.get());
    }

    std::unique_ptr<game_test::CollisionTrack> track;
};

TEST_F(AIWalledRace, FiveAICarsRaceThreeLapsBetweenTheWalls)
{
    // The walls leave lanes 1 to 11: the outer lanes' side rays reach them.
    for (int lane = 0; lane < LANEBHV_COUNT; ++lane)
        EXPECT_EQ(nav->IsCurrentLaneValid(0, 5, static_cast<eLaneBehaviour>(lane)), lane >= 1 && lane <= 11) << lane;
    GameRandom::Seed(77);
    makeCars(5);
    float widest = 0;
    int finish = -1;
    for (int f = 0; f < 8000 && finish < 0; ++f)
    {
        frame(33);
        for (auto& car : cars)
            widest = std::max(widest, std::fabs(car->GetDistanceToNavLine()));
        if (std::all_of(cars.begin(), cars.end(), [&](auto& c) { return c->m_currentLap > world.laps; }))
            finish = f;
    }
    ASSERT_GT(finish, 0);
    EXPECT_LT(widest, kWallOffset);
}

} // namespace
