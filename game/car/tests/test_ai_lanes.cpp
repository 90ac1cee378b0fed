// The AI's lanes: traffic ahead blocks its lane and the lanes beside it,
// the lane choices of the behaviours, stepping toward a target lane while
// the lanes stay valid, and the collector's rays for collectibles.
#include "AITestSupport.h"

namespace
{

using ai_test::AITest;

class AILanes : public AITest
{
protected:
    // Car i at lane offsets along the circle.
    void atLane(RaceCar& car, float angle, int lane) { placeOnCircle(car, angle, aLANEBHV_DISTANCES[lane]); }
};

TEST_F(AILanes, PlacementPutsTheCarOnItsLane)
{
    makeCars(1);
    for (int lane : {2, 6, 9})
    {
        atLane(*cars[0], 0.5f, lane);
        EXPECT_NEAR(cars[0]->GetDistanceToNavLine(), aLANEBHV_DISTANCES[lane], 30) << lane;
    }
}

TEST_F(AILanes, TrafficAheadBlocksItsLaneAndTheLanesBeside)
{
    makeCars(3);
    RaceCar& ai = *cars[1];
    RaceCar& traffic = *cars[2]; // driven as a traffic car here
    view.cars.pop_back();
    view.traffic = {&traffic}; // one traffic car: the other six slots are empty
    atLane(ai, 0.5f, 6);
    atLane(traffic, 0.5f + 2000.0f / 6000.0f, 7);
    for (int lane = 0; lane < LANEBHV_COUNT; ++lane)
    {
        ai.m_ai.m_targetLane = 13;
        const bool valid = ai.m_ai.IsCurrentLaneBhvValid(lane, true, true);
        const bool expected = lane >= 1 && lane <= 11 && std::abs(lane - 7) > 1;
        EXPECT_EQ(valid, expected) << lane;
        if (lane >= 6 && lane <= 8)
            EXPECT_EQ(ai.m_ai.m_targetLane, 7) << lane;
        // Without the traffic test only the road counts.
        EXPECT_EQ(ai.m_ai.IsCurrentLaneBhvValid(lane, false, true), lane >= 1 && lane <= 11) << lane;
    }
    // Traffic behind, or 10000 and more ahead, blocks nothing.
    for (float along : {-1000.0f, 10100.0f})
    {
        atLane(traffic, 0.5f + along / 6000.0f, 7);
        EXPECT_TRUE(ai.m_ai.IsCurrentLaneBhvValid(7, true, true)) << along;
    }
    traffic.SetActive(false);
    atLane(traffic, 0.5f + 2000.0f / 6000.0f, 7);
    EXPECT_TRUE(ai.m_ai.IsCurrentLaneBhvValid(7, true, true));
}

TEST_F(AILanes, BehavioursChooseTheirLanes)
{
    makeCars(2);
    RaceCar& player = *cars[0];
    RaceCar& ai = *cars[1];
    atLane(player, 0.5f, 9);
    atLane(ai, 0.3f, 6);
    struct
    {
        int behaviour;
        int lane;
    } cases[] = {{AIBHV_INTRO, 6}, {AIBHV_CUTSCENE, 3}, {AIBHV_DEFENSIVE, 9}, {AIBHV_AGGRESSIVE, 7}};
    for (const auto& c : cases)
    {
        ai.m_ai.AIReset(false);
        ai.m_ai.m_targetLane = 6;
        ai.m_ai.m_aiBehaviour = c.behaviour;
        ai.m_ai.AIUpdateLane(33);
        EXPECT_EQ(ai.m_ai.m_targetLane, c.lane) << c.behaviour;
        EXPECT_EQ(ai.m_laneOffset, aLANEBHV_DISTANCES[c.lane]) << c.behaviour;
    }
    // The defender follows the player's lane again only when its timer ran
    // out (1500 to 2999 ms).
    atLane(player, 0.5f, 4);
    // The aggressive car's lane (7) is now 3 from the player's: it picks
    // again, two lanes beside the player toward itself.
    ai.m_ai.AIUpdateLane(33);
    EXPECT_EQ(ai.m_ai.m_targetLane, 6);
    ai.m_ai.m_aiBehaviour = AIBHV_DEFENSIVE;
    ai.m_ai.m_laneTimer = 1500;
    ai.m_ai.AIUpdateLane(1400);
    EXPECT_EQ(ai.m_ai.m_targetLane, 6);
    ai.m_ai.AIUpdateLane(100);
    EXPECT_EQ(ai.m_ai.m_targetLane, 4);
    EXPECT_GE(ai.m_ai.m_laneTimer, 1500);
    EXPECT_LT(ai.m_ai.m_laneTimer, 3000);
    // An attacker beside the player (the race car's rule: 2.5 m across)
    // pushes one lane into it with a bias.
    ai.m_ai.m_aiBehaviour = AIBHV_ATTACK;
    atLane(ai, 0.5f, 5);
    ai.m_ai.AIUpdateLane(33);
    EXPECT_EQ(ai.m_ai.m_targetLane, 3);
    EXPECT_EQ(ai.m_ai.m_steerBias, -AICar::ATTACK_STEER_BIAS);
}

TEST_F(AILanes, NoTargetLaneStepsOutWhileTheLanesStayValid)
{
    makeCars(2);
    RaceCar& ai = *cars[1];
    atLane(*cars[0], 2.0f, 6);
    atLane(ai, 0.5f, 6);
    ai.m_ai.m_aiBehaviour = AIBHV_RANKSPEED;
    ai.m_ai.m_targetLane = LANEBHV_NONE;
    ai.m_ai.AIUpdateLane(33);
    EXPECT_EQ(ai.m_ai.m_targetLane, 11); // lane 12 lies off the road
    // From off the road: the usable lane nearest to the car, or to the asked
    // lane among those more than one away from it.
    atLane(ai, 0.5f, 12);
    ai.m_ai.m_targetLane = LANEBHV_NONE;
    ai.m_ai.AIUpdateLane(33);
    EXPECT_EQ(ai.m_ai.m_targetLane, 11);
    atLane(ai, 0.5f, 0);
    ai.m_ai.m_targetLane = 3;
    ai.m_ai.AIUpdateLane(33);
    EXPECT_EQ(ai.m_ai.m_targetLane, 1);
}

class CollectorView : public ai_test::AIView
{
public:
    int GetCollectibleCount() const override { return static_cast<int>(items.size()); }
    bool GetCollectible(int i, AICollectible& out) const override
    {
        if (i < 0 || i >= GetCollectibleCount())
            return false;
        out = items[static_cast<std::size_t>(i)];
        return true;
    }
    std::vector<AICollectible> items;
};

TEST_F(AILanes, CollectorRacesCastTwoMoreRaysForCollectibles)
{
    CollectorView collector;
    AIRaceView::SetCurrent(&collector);
    makeCars(1);
    collector.cars = view.cars;
    RaceCar& ai = *cars[0];
    atLane(ai, 0.5f, 6);
    // A collectible 3000 ahead, 400 to the side: outside the car rays, on a
    // collectible ray (500 times the width factor 1 off the centre).
    AICollectible item;
    item.lap = ai.m_currentLap;
    int point = ai.m_targetNavPointIndex;
    item.position = nav->AdvanceOnSpline(0, &point, ai.m_position, 3000, -400);
    item.point = point;
    item.lane = 4;
    collector.items = {item};
    std::vector<sObstacleToCheck*> obstacles;
    for (int raceType : {0, 8})
    {
        collector.raceType = raceType;
        const sObstacleResults r = ai.m_ai.AIGetObstacle(33, 2000, 1.0f, &obstacles);
        if (raceType == 0)
        {
            EXPECT_EQ(r.count, 0);
            EXPECT_TRUE(obstacles.empty());
            continue;
        }
        ASSERT_EQ(obstacles.size(), 1u);
        EXPECT_EQ(obstacles[0]->kind, 2);
        EXPECT_NEAR(obstacles[0]->distance, 3000, 150);
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(r.collectible);
        EXPECT_NEAR(r.lateral, 0.2f, 0.05f); // 100 of the 500 toward the centre line
    }
    AIRaceView::SetCurrent(&view);
}

} // namespace
