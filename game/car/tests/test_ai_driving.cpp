// The AI's driving: pedals and nitro from the speed error, the lose page's
// stop, the start-line target, the rank-speed tables, blocked sides and
// the avoidance angle.
#include "AITestSupport.h"

namespace
{

using ai_test::AITest;
using travik::core::vector3df;

class AIDriving : public AITest
{
};

TEST_F(AIDriving, SpeedErrorGivesPedalsRefillAndNitroLevel)
{
    makeCars(2);
    RaceCar& car = *cars[1];
    placeOnCircle(*cars[0], 0.5f);
    placeOnCircle(car, 0.5f);
    // An opponent beside the player's car on lap 0 in the start behaviour:
    // its target is the car's top speed times the lap factor 0.97.
    const float target = static_cast<float>(car.m_maxSpeed) * 0.97f;
    struct
    {
        float error;
        std::uint32_t flags;
        int refill;
        int level;
    } cases[] = {{5, 0x81, 0, -1},    {15, 0x1, 100, -1},   {55, 0x1, 100, 0},  {75, 0x1, 100, 1},
                 {85, 0x1, 100, 2},   {0, 0, 0, -1},        {-5, 0, 0, -1},     {-15, 0x82, 0, -1},
                 {-25, 0x2, 0, -1}};
    for (const auto& c : cases)
    {
        car.m_ai.AIReset(false);
        car.m_speed = target - c.error;
        car.m_ai.AIUpdate(33);
        EXPECT_EQ(car.m_ai.m_aiBehaviour, AIBHV_RANKSPEED_START);
        EXPECT_EQ(car.m_control->m_controlFlags, c.flags) << c.error;
        EXPECT_EQ(car.m_ai.m_nitroRefill, c.refill) << c.error;
        EXPECT_EQ(car.m_ai.m_wantedNitroLevel, c.level) << c.error;
    }
    // The refill and level take effect in the next frame: the nitro amount
    // is held at 96 at most.
    car.m_ai.AIReset(false);
    car.m_speed = target - 85;
    car.m_ai.AIUpdate(33);
    car.m_ai.AIUpdate(33);
    EXPECT_EQ(car.m_ai.GetCarNitroAmount(), 96.0f);
    EXPECT_EQ(car.GetNitroLevel(false), 2);
    // Outside normal driving no refill and no nitro.
    world.raceKind = 3;
    car.m_ai.AIReset(false);
    car.m_normalRaceTime = 0;
    car.m_speed = target - 85;
    car.m_ai.AIUpdate(33);
    EXPECT_EQ(car.m_control->m_controlFlags, 0x1u);
    EXPECT_EQ(car.m_ai.m_nitroRefill, 0);
    EXPECT_EQ(car.m_ai.m_wantedNitroLevel, -1);
}

TEST_F(AIDriving, TheLosePageStopsEveryCar)
{
    makeCars(1);
    RaceCar& car = *cars[0];
    placeOnCircle(car, 0.5f, 600);
    car.m_ai.m_stopped = true;
    car.m_speed = 30;
    car.m_ai.AIUpdate(33);
    EXPECT_EQ(car.m_ai.m_targetSpeed, 0);
    EXPECT_EQ(car.m_control->m_controlFlags, 0x2u);
    EXPECT_NE(car.m_aiSteeringAngle, 0.0f); // steers back toward its lane
    car.m_speed = 9;
    car.m_ai.AIUpdate(33);
    EXPECT_EQ(car.m_aiSteeringAngle, 0.0f);
    EXPECT_EQ(car.m_control->m_controlFlags, 0u);
}

TEST_F(AIDriving, StartLineTargetFallsFromFortyToMinusTen)
{
    makeCars(1);
    RaceCar& car = *cars[0];
    // An open start line of 4 points 1000 apart (3000 long) and its closing
    // segment back to the first point.
    const int line = ai_test::addNavLine(*nav, {{0, 0, 0}, {0, 0, 1000}, {0, 0, 2000}, {0, 0, 3000}}, NAVLINE_START,
                                         "start0");
    car.SetNavLineIndex(line, false);
    car.m_ai.m_aiBehaviour = AIBHV_CARSTART;
    struct
    {
        float z;
        int point;
        float target;
    } cases[] = {{0, 1, 40}, {1500, 2, 15}, {2400, 3, 0}, {3000, 3, -10}};
    for (const auto& c : cases)
    {
        car.SetPhysicPosition(vector3df(0, 0, c.z));
        car.m_targetNavPointIndex = c.point;
        EXPECT_NEAR(car.m_ai.AIComputeTargetSpeed(300), c.target, 1e-3f) << c.z;
    }
    EXPECT_EQ(car.m_ai.m_stateMachine.UpdateStateMachine(33), AIBHV_CARSTART);
}

TEST_F(AIDriving, RankSpeedTablesAndColumns)
{
    // Entries of the tables as published, rank, column.
    struct
    {
        int behaviour, rank, column;
        float ratio;
    } entries[] = {{AIBHV_RANKSPEED, 1, 1, 0},
                   {AIBHV_RANKSPEED, 2, 1, 1.05f},
                   {AIBHV_RANKSPEED, 6, 3, 0.7f},
                   {AIBHV_RANKSPEED_UNDERPRESSURE, 5, 2, 0.54f},
                   {AIBHV_RANKSPEED_BEATEMALL, 3, 0, 2.31f},
                   {AIBHV_RANKSPEED_DUEL, 3, 3, 0.37f},
                   {AIBHV_RANKSPEED_START_DUEL, 4, 2, 1.1f},
                   {AIBHV_RANKSPEED_START, 6, 1, 1},
                   {AIBHV_RANKSPEED_START_COLLETOR, 6, 1, 1.25f},
                   {AIBHV_RANKSPEED_START_LASTMAN, 4, 0, 1.05f},
                   {AIBHV_RANKSPEED_LASTMAN, 2, 1, 1.22f},
                   {AIBHV_MAXSPEED, 2, 1, 1},
                   {AIBHV_DEFENSIVE, 2, 1, 1}};
    for (const auto& e : entries)
        EXPECT_FLOAT_EQ(AICar::RankSpeedRatio(e.behaviour, e.rank, e.column), e.ratio)
            << e.behaviour << " " << e.rank << " " << e.column;
    struct
    {
        int raceType;
        float g;
        int column;
    } columns[] = {{0, -20001, 0}, {0, -20000, 1}, {0, -1, 1},     {0, 1, 2},      {0, 10000, 2},
                   {0, 10001, 3},  {3, -34001, 0}, {3, 20000, 2},  {3, 20001, 3},  {4, -15001, 0},
                   {4, -15000, 1}, {5, -10001, 0}, {5, 25000, 2},  {5, 25001, 3},  {8, 10001, 3}};
    for (const auto& c : columns)
        EXPECT_EQ(AICar::RankSpeedColumn(c.raceType, c.g), c.column) << c.raceType << " " << c.g;
}

TEST_F(AIDriving, RankSpeedPacesByRankDistanceAndLap)
{
    makeCars(2);
    RaceCar& ai = *cars[1];
    ai.m_ai.m_aiBehaviour = AIBHV_RANKSPEED;
    ai.m_Rank = 2;
    struct
    {
        float left, playerLeft; // distances left to the lap's end
        int lap;
        float factor;
    } cases[] = {{12000, 10000, 0, 1.05f * 0.97f}, // 2000 behind the player: column 1
                 {35000, 10000, 1, 1.04f * 0.94f}, // 25000 behind: column 0
                 {8000, 10000, 2, 0.95f * 0.92f},  // 2000 ahead: column 2
                 {10000, 30000, 0, 0.82f * 0.97f}, // 20000 ahead: column 3
                 {10000, 10000, 1, 0.94f},         // level with the player: ratio 1
                 {8000, 10000, -1, 0.95f}};        // before the first lap: no lap factor
    for (const auto& c : cases)
    {
        ai.m_distanceLeft = c.left;
        cars[0]->m_distanceLeft = c.playerLeft;
        ai.m_currentLap = cars[0]->m_currentLap = c.lap;
        EXPECT_NEAR(ai.m_ai.AIComputeTargetSpeed(200), 200 * c.factor, 1e-3f) << c.left << " " << c.playerLeft;
    }
    ai.m_distanceLeft = 12000;
    cars[0]->m_distanceLeft = 10000;
    ai.m_currentLap = cars[0]->m_currentLap = 0;
    // A boosting player slows everyone by 4 % per nitro level.
    cars[0]->m_inputFlags = PhysicCar::INPUT_ACCELERATE;
    cars[0]->SetNitroLevel(NITRO_LEVEL_3);
    EXPECT_NEAR(ai.m_ai.AIComputeTargetSpeed(200), 200 * 1.05f * 0.97f * 0.88f, 1e-3f);
}

TEST_F(AIDriving, BlockedSides)
{
    sObstacleToCheck two{0, 400, 8, {}, {}};
    sObstacleToCheck behind{0, -100, 4, {}, {}};
    sObstacleToCheck far{0, 500, 7, {}, {}};
    sObstacleToCheck three{0, 0, 9, {}, {}};
    struct
    {
        std::vector<sObstacleToCheck*> obstacles;
        bool side;
        int lane;
        bool blocked;
    } cases[] = {{{&two}, true, 6, true},   {{&two}, false, 6, false}, {{&behind}, false, 6, true},
                 {{&far}, true, 6, false},  {{&three}, true, 6, false}, {{}, true, 12, true},
                 {{}, false, 0, true},      {{}, true, 11, false},      {{&two, &far}, true, 5, false}};
    for (const auto& c : cases)
        EXPECT_EQ(sObstacleHelper::IsBlockedSide(&c.obstacles, c.side, c.lane), c.blocked)
            << c.side << " " << c.lane;
}

TEST_F(AIDriving, AvoidanceShortensTheAimOnlyTowardTheObstacleSide)
{
    makeCars(1);
    RaceCar& car = *cars[0];
    placeOnCircle(car, 0.5f, 900); // off its lane: the aim turns back
    car.m_ai.m_targetLane = 6;
    car.m_laneOffset = 0;
    const float free = car.ComputeAimAngle(true);
    ASSERT_GT(std::fabs(free), 0.01f);
    const float sign = free > 0 ? 1.0f : -1.0f;
    std::vector<sObstacleToCheck*> none;
    // A wall straight ahead: lateral 1, an angle of pi either way, never
    // shorter than the aim.
    for (bool side : {false, true})
    {
        sObstacleResults wall;
        wall.count = 1;
        wall.wall = true;
        wall.lateral = 1;
        wall.side = side;
        float target = 100;
        float aim = 0;
        car.m_ai.AIUpdateObstacles(33, target, aim, wall, &none);
        EXPECT_EQ(aim, free);
        EXPECT_EQ(target, 100.0f);
    }
    // A car on the aim's side close to the ray: the aim shrinks to its
    // angle and the lane is given up.
    sObstacleResults other;
    other.count = 1;
    other.lateral = 0.001f;
    other.side = sign > 0;
    float target = 100;
    float aim = 0;
    car.m_ai.m_targetLane = 6;
    car.m_ai.AIUpdateObstacles(33, target, aim, other, &none);
    EXPECT_NEAR(aim, sign * 0.001f * AICar::AI_PI, 1e-6f);
    EXPECT_EQ(car.m_ai.m_targetLane, LANEBHV_NONE);
    // Both sides blocked: slow down; the angle 0 cuts a positive aim only.
    const int lane = car.m_ai.ComputeCurrentLaneBhvFromLaneOffset(nullptr, NAVLINE_CURRENT, nullptr, nullptr, 0, false);
    sObstacleToCheck below{0, 100, lane - 1, {}, {}};
    sObstacleToCheck above{0, 100, lane + 1, {}, {}};
    std::vector<sObstacleToCheck*> both{&below, &above};
    car.m_ai.m_targetLane = 6;
    target = 100;
    car.m_ai.AIUpdateObstacles(33, target, aim, other, &both);
    EXPECT_EQ(target, 75.0f);
    EXPECT_EQ(aim, free >= 0 ? 0.0f : free);
    EXPECT_EQ(car.m_ai.m_targetLane, 6);
}

TEST_F(AIDriving, LookAheadFindsTheCarAheadOnItsRayAndRemembersIt)
{
    makeCars(2);
    RaceCar& ai = *cars[1];
    RaceCar& ahead = *cars[0];
    placeOnCircle(ai, 0.5f);
    placeOnCircle(ahead, 0.6f); // 600 units ahead along the circle
    std::vector<sObstacleToCheck*> obstacles;
    const sObstacleResults found = ai.m_ai.AIGetObstacle(33, 1000, 1.0f, &obstacles);
    ASSERT_EQ(obstacles.size(), 1u);
    EXPECT_NEAR(obstacles[0]->distance, 600, 5);
    EXPECT_GE(found.count, 1);
    EXPECT_EQ(found.memory, AICar::OBSTACLE_MEMORY);
    // Gone from the rays: remembered for 500 ms.
    placeOnCircle(ahead, 2.5f);
    const sObstacleResults remembered = ai.m_ai.AIGetObstacle(300, 1000, 1.0f, &obstacles);
    EXPECT_EQ(remembered.count, found.count);
    EXPECT_EQ(remembered.memory, 200);
    const sObstacleResults forgotten = ai.m_ai.AIGetObstacle(300, 1000, 1.0f, &obstacles);
    EXPECT_EQ(forgotten.memory, 0);
    EXPECT_EQ(ai.m_ai.AIGetObstacle(33, 1000, 1.0f, &obstacles).count, 0);
}

TEST_F(AIDriving, NetworkRacesPaceTheAIByTheHumanPlayers)
{
    makeCars(4);
    world.online = true;
    world.host = true;
    view.humans = 2;
    RaceCar& ai = *cars[3];
    ai.m_normalRaceTime = 40000;
    EXPECT_EQ(ai.m_ai.m_stateMachine.UpdateStateMachine(33), AIBHV_MULTIPLAYER);
    ai.m_ai.m_aiBehaviour = AIBHV_MULTIPLAYER;
    const float m = static_cast<float>(cars[0]->m_maxSpeed);
    // The humans (cars 0 and 1) at 0.9 and 0.7 of the top speed: the mean of
    // their mean and their highest.
    cars[0]->m_speed = 0.9f * m;
    cars[1]->m_speed = 0.7f * m;
    cars[2]->m_speed = 2 * m; // an AI car: not counted
    EXPECT_NEAR(ai.m_ai.AIComputeTargetSpeed(100), (0.8f * m + 0.9f * m) / 2, 1e-3f);
    // Slow humans: never below three quarters of the player's top speed.
    cars[0]->m_speed = cars[1]->m_speed = 0.2f * m;
    EXPECT_NEAR(ai.m_ai.AIComputeTargetSpeed(100), 0.75f * m, 1e-3f);
    view.humans = 0;
    EXPECT_NEAR(ai.m_ai.AIComputeTargetSpeed(100), 0.75f * m, 1e-3f);
    // A car past the last lap stops in a network race.
    ai.m_currentLap = world.laps + 1;
    EXPECT_EQ(ai.m_ai.AIComputeTargetSpeed(100), 0.0f);
}

TEST_F(AIDriving, DebugLineShowsRankLaneSpeedsDistanceNitroAndBehaviour)
{
    makeCars(2);
    RaceCar& ai = *cars[1];
    ai.m_Rank = 2;
    ai.m_speed = 150;
    ai.m_ai.m_targetLane = 7;
    ai.m_ai.m_targetSpeed = 180;
    ai.m_ai.m_aiBehaviour = AIBHV_DEFENSIVE;
    ai.SetNitroLevel(NITRO_LEVEL_2);
    ai.m_distanceLeft = 12000;
    cars[0]->m_distanceLeft = 10000;
    ai.m_currentLap = cars[0]->m_currentLap = 0;
    const std::string expected = "2.#1   #7\t 150mph\t 180mph\t  " + std::to_string(ai.m_maxSpeed) +
                                 "mph\t -20m\t N2\t AIBHV_DEFENSIVE\t";
    EXPECT_EQ(ai.m_ai.FormatDebugAi(), expected);
}

} // namespace
