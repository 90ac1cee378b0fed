/*
 * Turns an AI car's chosen behaviour into steering, speed and nitro. AIUpdate runs the steps in a
 * fixed order: behaviour, lane, target speed, obstacle search, avoidance, nitro, and finally the
 * steering angle and control flags derived from the speed error. Later steps use what earlier ones
 * left in the members, and some results only take effect next frame, such as the collectible's
 * distance and the opponents' nitro level. Distances here are a hundred times those of the state
 * machine, and a negative distance from this car to the player means the player is ahead.
 */
#include "game/car/AICar.h"

#include "game/car/AIRaceView.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/base/PrintScreen.h"
#include "game/car/CarControl.h"
#include "game/car/RaceCar.h"
#include "game/collision/CCollisionManager.h"
#include "game/level/NavLineManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using travik::core::vector3df;

namespace
{

constexpr int kRankRows = 6;
constexpr int kColumns = 4;
constexpr int kRankTableCount = 9;

// Rank-speed ratios per behaviour, rank 1 to 6, columns: player far ahead,
// just ahead, just behind, far behind.
struct RankTable
{
    // Tables are found by this value, so their order in the array does not matter.
    int behaviour;
    float ratios[kRankRows][kColumns];
};

const RankTable kRankTables[kRankTableCount] = {
    {AIBHV_RANKSPEED,
     {{1, 0, 0.96f, 0.84f},
      {1.04f, 1.05f, 0.95f, 0.82f},
      {1.01f, 1.02f, 0.94f, 0.77f},
      {0.98f, 0.98f, 0.92f, 0.7f},
      {1, 1, 0.89f, 0.73f},
      {0.96f, 1.06f, 0.84f, 0.7f}}},
    {AIBHV_RANKSPEED_UNDERPRESSURE,
     {{2.73f, 2, 0.59f, 0.35f},
      {2.54f, 1.91f, 0.44f, 0.34f},
      {2.31f, 1.86f, 0.42f, 0.33f},
      {2.1f, 1.75f, 0.3f, 0.32f},
      {1.92f, 1.66f, 0.54f, 0.31f},
      {1.84f, 1.5f, 0.33f, 0.3f}}},
    {AIBHV_RANKSPEED_BEATEMALL,
     {{2.73f, 2.4f, 0.89f, 0.65f},
      {2.54f, 2.31f, 0.64f, 0.59f},
      {2.31f, 2.16f, 0.82f, 0.55f},
      {2.1f, 1.95f, 0.6f, 0.52f},
      {1.92f, 1.76f, 0.84f, 0.51f},
      {1.84f, 1.5f, 0.63f, 0.5f}}},
    {AIBHV_RANKSPEED_DUEL,
     {{1.3f, 1.15f, 0.97f, 0.8f},
      {1.3f, 1.15f, 0.97f, 0.7f},
      {1.1f, 1, 0.96f, 0.37f},
      {1.05f, 1, 0.92f, 0.3f},
      {1.05f, 1, 0.89f, 0.33f},
      {1.05f, 1, 0.84f, 0.3f}}},
    {AIBHV_RANKSPEED_START_DUEL,
     {{2.2f, 2.2f, 1.9f, 1.8f},
      {2.2f, 2.2f, 1.9f, 1.8f},
      {2.01f, 2.02f, 1.7f, 1.6f},
      {1.98f, 1.98f, 1.1f, 1.4f},
      {2, 2, 0.9f, 1.2f},
      {2.06f, 2.06f, 1, 1}}},
    {AIBHV_RANKSPEED_START,
     {{2.5f, 2.5f, 2.05f, 2},
      {2.24f, 2.23f, 1.9f, 1.8f},
      {2.01f, 2.02f, 1.7f, 1.6f},
      {1.98f, 1.88f, 1.1f, 1.4f},
      {1.75f, 1.4f, 0.75f, 1.1f},
      {1.86f, 1, 0.7f, 1.1f}}},
    {AIBHV_RANKSPEED_START_COLLETOR,
     {{1, 0, 0.9f, 0.84f},
      {1.04f, 1.05f, 0.86f, 0.82f},
      {1.01f, 1.18f, 0.88f, 0.77f},
      {0.98f, 1.18f, 0.89f, 0.7f},
      {1, 1.2f, 0.9f, 0.73f},
      {0.96f, 1.25f, 0.87f, 0.7f}}},
    {AIBHV_RANKSPEED_START_LASTMAN,
     {{2.5f, 1.5f, 1.44f, 2.25f},
      {2.24f, 1.35f, 1.41f, 1.8f},
      {2.01f, 1.45f, 1.38f, 1.2f},
      {1.05f, 1.4f, 1.35f, 0.95f},
      {1.05f, 1.25f, 1.34f, 0.7f},
      {1.86f, 1.15f, 1.28f, 0.5f}}},
    {AIBHV_RANKSPEED_LASTMAN,
     {{1.15f, 1.17f, 0.97f, 0.93f},
      {1.1f, 1.22f, 0.95f, 0.91f},
      {1.01f, 1.2f, 0.93f, 0.9f},
      {0.98f, 1.2f, 0.9f, 0.85f},
      {1, 1.17f, 0.91f, 0.8f},
      {0.96f, 1.15f, 0.89f, 0.86f}}},
};

// Null means the behaviour has no ratios; AIComputeTargetSpeed then leaves the ratio at 1.
const RankTable* rankTable(int behaviour)
{
    for (const RankTable& t : kRankTables)
        if (t.behaviour == behaviour)
            return &t;
    return nullptr;
}

// A lane outside the table gives offset 0 instead of reading past its end.
float laneDistance(int lane)
{
    return lane >= 0 && lane < LANEBHV_COUNT ? aLANEBHV_DISTANCES[lane] : 0.0f;
}

// Kind 0 is a race car and 1 a traffic car, as set by AIGetObstacle; 2 is a collectible.
bool isCarObstacle(int kind)
{
    return kind == 0 || kind == 1;
}

} // namespace

// True means the car should not move to that side. side true looks toward higher lanes: from lane
// 5 it checks 6 and 7, with false 4 and 3. The outermost lanes 0 and 12 are blocked outward even
// without a list. Only objects from 200 behind to 500 ahead matter, as those could be hit while
// changing lanes.
bool sObstacleHelper::IsBlockedSide(const std::vector<sObstacleToCheck*>* obstacles, bool side, int lane)
{
    if ((side && lane >= 12) || (!side && lane <= 0))
        return true;
    if (obstacles == nullptr)
        return false;
    const int a = side ? lane + 1 : lane - 1;
    const int b = side ? lane + 2 : lane - 2;
    for (const sObstacleToCheck* o : *obstacles)
        if (o != nullptr && o->distance > -200 && o->distance < 500 && (o->lane == a || o->lane == b))
            return true;
    return false;
}

// The state machine keeps a raw pointer to the same car, so the car must outlive this object.
void AICar::AIInit(RaceCar* car)
{
    m_raceCar = car;
    m_stateMachine.m_raceCar = car;
    m_aiBehaviour = AIBHV_RANKSPEED;
    AIReset(true);
}

// Without full the state machine keeps its behaviour and timers; with it the shared behaviour
// counts are zeroed as well on the next update.
void AICar::AIReset(bool full)
{
    m_stopped = false;
    m_wantedNitroLevel = -1;
    m_nitroRefill = 0;
    m_playerBoostLeft = 0;
    m_lastObstacle.count = 0;
    m_lastObstacle.memory = 0;
    m_steerBias = 0;
    m_targetLane = LANEBHV_NONE;
    if (full)
        m_stateMachine.Reset();
    m_attackLane = -1;
    m_laneTimer = 0;
}

void AICar::AIUpdateBehaviour(int dt)
{
    m_aiBehaviour = m_stateMachine.UpdateStateMachine(dt);
    // Forgetting the lane makes the next approach choose a side again. AIBHV_AGGRESSIVE is not in
    // the list, so it chooses anew each frame.
    if (m_aiBehaviour != AIBHV_ALIGN && m_aiBehaviour != AIBHV_ATTACK && m_aiBehaviour != AIBHV_TEASE)
        m_attackLane = -1;
}

// One frame of AI driving. The result is the car's steering angle plus the control flags, which
// are rebuilt from zero each time.
void AICar::AIUpdate(int dt)
{
    RaceCar* car = m_raceCar;
    if (car == nullptr)
        return;
    AIUpdateBehaviour(dt);
    AIUpdateLane(dt);
    float target = AIComputeTargetSpeed(static_cast<float>(car->m_maxSpeed));
    float aim = 0;
    const float speed = car->GetCurrentSpeed(false);
    // The rays reach further at speed: 1000 below speed 100, then ten times the speed, for example
    // 2000 at 200. Both formulas meet at 100, so the length does not jump.
    const float lookAhead = speed < 100.0f ? 1000.0f : 10.0f * speed;
    // Scales the side rays' distance from the middle of the car. A half width of 100 gives 2.5, so
    // the rays run 250 to either side.
    const float widthFactor = car->m_halfWidth / 100.0f * 2.0f + 0.5f;
    const sObstacleResults result = AIGetObstacle(dt, lookAhead, widthFactor, &m_candidatePointers);
    // May lower target and limit aim, so it has to run before the steering angle and the speed
    // error are computed.
    AIUpdateObstacles(dt, target, aim, result, &m_candidatePointers);
    // Applies the nitro level and refill that the code further down decided in the previous frame.
    AIUpdateNitro(dt);
    car->m_aiSteeringAngle = m_steerBias + aim * STEER_FACTOR;
    CarControl* control = car->m_control;
    if (control != nullptr)
        control->m_controlFlags = 0;
    if (m_stopped)
    {
        // The speed error then becomes negative and leads to the slowing flags; below speed 10 the
        // steering is straightened too.
        target = 0;
        if (std::fabs(speed) < 10.0f)
            car->m_aiSteeringAngle = 0;
    }
    // With input barred the flags stay at the zero written above.
    if (control == nullptr || control->m_inputAllowed == 0)
        return;
    m_targetSpeed = static_cast<int>(target);
    const float e = target - speed;
    if (car->IsPlayerCar())
    {
        DriverSeatNitro(dt, e);
        // Bit 0x1 is set for too little speed and 0x2 for too much, with 0x80 added when the error
        // is small. An error of 5 gives 0x81, 30 gives 0x1, -15 gives 0x82, -30 gives 0x2, and
        // from -10 to 0 nothing is set, so the car coasts around its target.
        control->m_controlFlags |= e > 0.0f ? (e < 10.0f ? 0x81u : 0x1u) : e < -10.0f ? (e > -20.0f ? 0x82u : 0x2u) : 0u;
        return;
    }
    // Opponents get their gauge refilled whenever they lack more than 10, so they do not depend on
    // pick-ups. The nitro level grows with the gap: 60 asks for level 0, 75 for level 1, 90 for
    // level 2. Between -10 and 50 the previous level is kept, which prevents rapid switching.
    if (e > 0.0f)
    {
        if (e > 10.0f)
            m_nitroRefill = 100;
        if (e > 80.0f)
            m_wantedNitroLevel = 2;
        else if (e > 70.0f)
            m_wantedNitroLevel = 1;
        else if (e > 50.0f)
            m_wantedNitroLevel = 0;
        const std::uint32_t flags = e < 10.0f ? 0x81u : 0x1u;
        // Outside race kind 2, in which the state table is walked, refill and boost are withdrawn
        // again.
        if (car->World().GetRaceKind() != 2)
        {
            m_nitroRefill = 0;
            m_wantedNitroLevel = -1;
        }
        control->m_controlFlags |= flags;
    }
    else if (e < -10.0f)
    {
        // Being clearly too fast ends the boost.
        m_wantedNitroLevel = -1;
        control->m_controlFlags |= e > -20.0f ? 0x82u : 0x2u;
    }
}

void AICar::DriverSeatNitro(int dt, float e)
{
    // One boost of the player's gauge (16 of its 96 units) for three
    // seconds, fired once under way (from 60 % of the top speed) while the
    // car still wants speed; the gauge fills from the track's pick-ups
    // alone.
    constexpr float kBoostUnits = 16.0f;
    constexpr int kBoostTime = 3000;
    constexpr float kUnderWay = 0.6f;
    // Cancels any pending refill, so AIUpdateNitro cannot overwrite the player's gauge.
    m_nitroRefill = 0;
    // While a boost runs only its time is counted, and no second one can be paid for. The same
    // counter makes AIComputeTargetSpeed add 100 to the target.
    if (m_playerBoostLeft > 0)
    {
        m_playerBoostLeft -= dt;
        if (m_playerBoostLeft <= 0)
            m_wantedNitroLevel = -1;
        return;
    }
    const float gauge = GetCarNitroAmount();
    // A gauge of 20 pays for one boost and leaves 4, too little for another. All conditions are
    // tested anew each frame until they hold together.
    if (e > 10.0f && gauge >= kBoostUnits && m_raceCar->World().GetRaceKind() == 2 &&
        m_raceCar->GetCurrentSpeed(false) >= kUnderWay * static_cast<float>(m_raceCar->m_maxSpeed))
    {
        SetCarNitroAmount(gauge - kBoostUnits);
        m_playerBoostLeft = kBoostTime;
        m_wantedNitroLevel = 0;
    }
    else
        m_wantedNitroLevel = -1;
}

// Leaves nitro alone during a cut-scene. The refill is written before the level is set, so the car
// has something in the gauge when the boost begins.
void AICar::AIUpdateNitro(int)
{
    RaceCar* car = m_raceCar;
    if (car == nullptr || m_aiBehaviour == AIBHV_CUTSCENE)
        return;
    if (m_nitroRefill != 0)
    {
        SetCarNitroAmount(static_cast<float>(std::clamp(m_nitroRefill, 0, MAX_NITRO)));
        m_nitroRefill = 0;
    }
    // The car is only told about changes. If the gauge is empty after a change, the wish is
    // dropped and the next call sets the level back to -1.
    if (m_wantedNitroLevel != car->GetNitroLevel(false))
    {
        car->SetNitroLevel(static_cast<eNitroLevel>(m_wantedNitroLevel));
        if (GetCarNitroAmount() == 0.0f)
            m_wantedNitroLevel = -1;
    }
}

// First the behaviour names a lane, then the lane is moved or replaced until the car can take it,
// and last it becomes the car's m_laneOffset. The lanes run from 0 to 12 with 6 in the middle.
void AICar::AIUpdateLane(int dt)
{
    RaceCar* car = m_raceCar;
    if (car == nullptr)
        return;
    RaceCar* player = AIRaceView::Current().GetRaceCar(0);
    // The player's lane is worked out by that car's own AI object, so validity is checked at the
    // player's place on the track. Without a player the centre lane stands in.
    const int p = player != nullptr
                      ? player->m_ai.ComputeCurrentLaneBhvFromLaneOffset(nullptr, NAVLINE_CURRENT, nullptr, nullptr, 0,
                                                                         false)
                      : LANEBHV_CENTER;
    m_steerBias = 0;
    m_laneTimer -= dt;
    switch (m_aiBehaviour)
    {
    case AIBHV_COLLECTOR:
        // -1 means no usable item, and the previous target lane is kept.
        if (m_stateMachine.m_collectibleLane != -1)
            m_targetLane = m_stateMachine.m_collectibleLane;
        break;
    case AIBHV_RANKSPEED_START_DUEL:
    case AIBHV_RANKSPEED_START:
    case AIBHV_RANKSPEED_START_COLLETOR:
    case AIBHV_RANKSPEED_START_LASTMAN:
    case AIBHV_RANKSPEED_LASTMAN:
        // Stays in the nearest valid lane, so these behaviours do not change lanes on purpose.
        m_targetLane = ComputeCurrentLaneBhvFromLaneOffset(nullptr, NAVLINE_CURRENT, nullptr, nullptr, 0, false);
        break;
    case AIBHV_AGGRESSIVE:
    case AIBHV_ALIGN:
    case AIBHV_ATTACK:
    case AIBHV_TEASE:
        // A chosen lane is kept while it lies one or two lanes from the player, so the car does
        // not swap sides with each small move.
        if (m_attackLane == -1 || m_attackLane == p || std::abs(m_attackLane - p) > 2)
        {
            // An attacker goes right beside the player, the others leave one lane between. With
            // the player in lane 4 and the old target at 4 or higher, the attack lane is 5 and the
            // tease lane 6, on the side toward the middle. If the old target is on the player's
            // outer side, it stays.
            const int g = m_aiBehaviour == AIBHV_ATTACK ? 1 : 2;
            if (p <= 5 && p <= m_targetLane)
                m_targetLane = p + g;
            if (p >= 6 && p >= m_targetLane)
                m_targetLane = p - g;
            m_attackLane = m_targetLane;
        }
        // Once level, the attacker aims one lane beyond the player toward the nearer edge, and the
        // bias adds steering to the same side. In lanes 0 and 12 no further lane exists, so the
        // player's own is used.
        if (m_aiBehaviour == AIBHV_ATTACK && player != nullptr && car->IsAlignedWithCar(player))
        {
            if (p >= 6)
            {
                m_steerBias = ATTACK_STEER_BIAS;
                m_targetLane = p == 12 ? p : p + 1;
            }
            else
            {
                m_steerBias = -ATTACK_STEER_BIAS;
                m_targetLane = p == 0 ? p : p - 1;
            }
        }
        break;
    case AIBHV_DEFENSIVE:
        // The player's lane is copied only every 1.5 to 3 s, so the block follows with a delay and
        // can be passed.
        if (m_laneTimer <= 0)
        {
            m_targetLane = p;
            m_laneTimer = 1500 + getRand() % 1500;
        }
        break;
    case AIBHV_CUTSCENE:
        // Goes to the other half of the road from the player's lane.
        m_targetLane = p > 6 ? 3 : 9;
        break;
    case AIBHV_INTRO:
        m_targetLane = 6;
        break;
    default:
        break;
    }
    // The nearest lane by distance alone, valid or not: this is where the car is now.
    int c = ComputeCurrentLaneBhvFromLaneOffset(nullptr, NAVLINE_CURRENT, nullptr, nullptr, 0, true);
    // The check can store a blocking traffic car's lane in m_targetLane, and the last branch below
    // relies on that.
    if (IsCurrentLaneBhvValid(c, true, true) || m_aiBehaviour == AIBHV_COLLECTOR)
    {
        // One lane a step toward the target while the lanes stay valid.
        for (int steps = 0; m_targetLane != c && steps <= LANEBHV_COUNT; ++steps)
        {
            // Stops at the first lane that is not valid: from lane 3 toward 7 with 6 blocked, the
            // target becomes 5. The assignment also replaces a blocker's lane that the check may
            // have stored.
            const int next = m_targetLane > c ? c + 1 : c - 1;
            if (IsCurrentLaneBhvValid(next, true, true))
                c = next;
            else
                m_targetLane = c;
        }
        if (m_targetLane != c)
            m_targetLane = c;
    }
    else if (m_targetLane == LANEBHV_NONE)
    {
        m_targetLane = ComputeCurrentLaneBhvFromLaneOffset(nullptr, NAVLINE_CURRENT, nullptr, nullptr, 0, false);
    }
    else
    {
        // When traffic blocks the current lane, m_targetLane now holds the traffic car's lane. The
        // search takes the nearest valid lane to it but leaves out that lane and its neighbours:
        // for traffic in lane 5, lanes 4 to 6 are excluded and 3 or 7 are the closest left.
        const float offset = laneDistance(m_targetLane);
        const int excluded = m_targetLane;
        m_targetLane = ComputeCurrentLaneBhvFromLaneOffset(nullptr, NAVLINE_CURRENT, &offset, &excluded, 1, false);
    }
    car->m_laneOffset = laneDistance(m_targetLane);
}

// A lane is valid if the nav line allows it at the car's next nav point and, with checkTraffic, no
// traffic car ahead is in it or next to it. With storeBlocker a failed traffic check writes
// m_targetLane, so this is not a pure query.
bool AICar::IsCurrentLaneBhvValid(int lane, bool checkTraffic, bool storeBlocker)
{
    RaceCar* car = m_raceCar;
    const NavLineManager* nav = NavLineManager::Peek();
    if (car == nullptr || nav == nullptr || lane < 0 || lane >= LANEBHV_COUNT)
        return false;
    const int line = car->m_navLineIndex;
    bool valid = nav->IsCurrentLaneValid(line, car->m_targetNavPointIndex, static_cast<eLaneBehaviour>(lane));
    if (!valid || !checkTraffic)
        return valid;
    const AIRaceView& view = AIRaceView::Current();
    for (int t = 0; t < 7 && valid; ++t)
    {
        // A race may have fewer traffic cars than the seven looked at.
        LogicCar* traffic = view.GetTrafficCar(t);
        if (traffic == nullptr || !traffic->IsActive())
            continue;
        const float d = traffic->GetDistanceWithCar(car, false);
        // Only traffic ahead and nearer than 10000 can block.
        if (d <= 0.0f || d >= 10000.0f)
            continue;
        // Works on a copy of the index. It is advanced to where the traffic car is, because the
        // lane has to be judged there and not at this car's position.
        int index = car->m_targetNavPointIndex;
        nav->AdvanceOnSpline(line, &index, car->m_position, d, 0);
        const int trafficLane = nav->GetClosestLane(line, index, traffic->m_position);
        if (std::abs(trafficLane - lane) <= 1)
        {
            valid = false;
            if (storeBlocker)
                m_targetLane = trafficLane;
        }
    }
    return valid;
}

// Finds the lane whose offset is closest to a distance: the one given, or the car's own from the
// line. On equal difference the lower lane wins, as the comparison is strict. If every lane is
// excluded or not valid, the result is the centre lane.
int AICar::ComputeCurrentLaneBhvFromLaneOffset(LogicCar* car, int line, const float* offset, const int* excludedLane,
                                               int excludedRange, bool ignoreValidity)
{
    if (car == nullptr)
        car = m_raceCar;
    if (car == nullptr)
        return LANEBHV_CENTER;
    float distance = 0;
    if (offset != nullptr)
    {
        distance = *offset;
    }
    else if (line == car->m_navLineIndex || line == NAVLINE_CURRENT)
    {
        distance = car->GetDistanceToNavLine();
    }
    else if (const NavLineManager* nav = NavLineManager::Peek())
    {
        distance = nav->GetDistanceToNavLine(line, nav->GetClosestSegmentToPos(line, car->m_position).first,
                                             car->m_position);
    }
    int best = -1;
    float bestDiff = 0;
    for (int lane = 0; lane < LANEBHV_COUNT; ++lane)
    {
        if (excludedLane != nullptr && std::abs(lane - *excludedLane) <= excludedRange)
            continue;
        // Validity is tested for this object's own car, even when the position belongs to another
        // one. As traffic is not checked, m_targetLane stays untouched.
        if (!ignoreValidity && !IsCurrentLaneBhvValid(lane, false, true))
            continue;
        const float diff = std::fabs(distance - aLANEBHV_DISTANCES[lane]);
        if (best < 0 || diff < bestDiff)
        {
            best = lane;
            bestDiff = diff;
        }
    }
    return best < 0 ? LANEBHV_CENTER : best;
}

// g is the distance from this car to the player, negative with the player ahead. In a duel -35000
// gives column 0, -100 gives 1, 20000 still gives 2 and 20001 gives 3.
int AICar::RankSpeedColumn(int raceType, float g)
{
    float lo = -20000;
    float hi = 10000;
    switch (raceType)
    {
    case RACE_DUEL:
        lo = -34000;
        hi = 20000;
        break;
    case RACE_UNDER_PRESSURE:
        lo = -15000;
        hi = 20000;
        break;
    case RACE_BEAT_THEM_ALL:
        lo = -10000;
        hi = 25000;
        break;
    default:
        break;
    }
    if (g < lo)
        return 0;
    if (g < 0)
        return 1;
    if (g <= hi)
        return 2;
    return 3;
}

float AICar::RankSpeedRatio(int behaviour, int rank, int column)
{
    const RankTable* table = rankTable(behaviour);
    if (table == nullptr)
        return 1.0f;
    // Ranks past the last row use that row, so rank 8 reads the ratios of rank 6, and ranks below
    // 1 read the first.
    const int row = std::clamp(rank, 1, kRankRows) - 1;
    return table->ratios[row][std::clamp(column, 0, kColumns - 1)];
}

// x is the car's own top speed. The result may exceed it, or be negative at the start line;
// AIUpdate only looks at its difference from the current speed.
float AICar::AIComputeTargetSpeed(float x)
{
    RaceCar* car = m_raceCar;
    if (car == nullptr)
        return 0;
    const AIRaceView& view = AIRaceView::Current();
    CarRaceWorld& world = car->World();
    // A car that has finished its laps online is brought to a halt.
    if (world.IsOnlineRace() && car->m_currentLap > world.GetRaceLaps())
        return 0;
    const RaceCar* player = view.GetRaceCar(0);
    const float s = player != nullptr ? player->GetCurrentSpeed(false) : 0.0f;
    const float m = player != nullptr ? static_cast<float>(player->m_maxSpeed) : x;
    // The floor of three quarters of the player's top speed keeps the cars moving when the player
    // crawls or stands still.
    const float v = std::max(s, 0.75f * m);
    const float g = player != nullptr ? car->GetDistanceWithCar(player, true) : 0.0f;
    float target = 0;
    switch (m_aiBehaviour)
    {
    case AIBHV_CAUTIOUS:
        target = x * 0.6f;
        m_wantedNitroLevel = -1;
        break;
    case AIBHV_COLLECTOR:
        target = x * 0.75f;
        break;
    case AIBHV_GODLIKE:
        target = x + 100.0f;
        break;
    case AIBHV_MAXSPEED:
        target = x;
        break;
    case AIBHV_AGGRESSIVE:
    case AIBHV_ALIGN:
    case AIBHV_ATTACK:
    case AIBHV_TEASE:
    {
        const bool aggressive = m_aiBehaviour == AIBHV_AGGRESSIVE;
        // Level with the player the car matches the pace; behind it speeds up, in front it lets
        // the player come. For v = 150 an aligning car aims for 235 from behind and 142.5 from in
        // front.
        if (player != nullptr && car->IsAlignedWithCar(player))
            target = v;
        else if (g <= 0.0f)
            target = v + (aggressive ? 200.0f : 85.0f);
        else
            target = v * (aggressive ? 0.9f : 0.95f);
        break;
    }
    case AIBHV_CARSTART:
    {
        target = 0;
        const NavLineManager* nav = NavLineManager::Peek();
        const NavLine* line = nav != nullptr ? nav->GetNavLine(car->m_navLineIndex) : nullptr;
        // Both arrays are indexed by nav point below. If their sizes do not fit, the target stays
        // 0 and the car waits.
        if (line == nullptr || line->m_pointCount < 2 || line->m_distancesLeft.size() != line->m_pointCount ||
            line->m_segmentLengths.size() != line->m_pointCount)
            break;
        const int n = static_cast<int>(line->m_pointCount);
        int i = car->m_targetNavPointIndex;
        if (i == 0)
            i = n - 1;
        const int j = nav->GetLastPointIndex(car->m_navLineIndex, i);
        if (j < 0 || j >= n)
            break;
        // Taken off both lengths, so that the share left is measured up to the last point without
        // the segment after it.
        const float closing = line->m_segmentLengths[static_cast<std::size_t>(n - 1)];
        const float length = line->m_distancesLeft[0] - closing;
        const float r = nav->GetProjectionRatio(car->m_navLineIndex, j, true, car->m_position);
        const float left = line->m_distancesLeft[static_cast<std::size_t>(j)] - closing -
                           r * line->m_segmentLengths[static_cast<std::size_t>(j)];
        // Falls evenly along the line: 40 with all of it left, 15 at half, 0 with a fifth left and
        // -10 at the end, so the car comes to rest shortly before it.
        target = length != 0.0f ? 50.0f * left / length - 10.0f : -10.0f;
        break;
    }
    case AIBHV_CUTSCENE:
    case AIBHV_INTRO:
        target = m_fixedTargetSpeed;
        break;
    case AIBHV_MULTIPLAYER:
    {
        // Looks at the first k cars, which requires the human players to come first in the race
        // view.
        const int k = std::min(view.GetHumanPlayerCount(), view.GetRaceCarCount());
        if (k <= 0)
        {
            target = v;
            break;
        }
        float high = 0;
        float sum = 0;
        int counted = 0;
        for (int i = 0; i < k; ++i)
        {
            const RaceCar* other = view.GetRaceCar(i);
            if (other == nullptr)
                continue;
            const float sp = other->GetCurrentSpeed(false);
            high = counted == 0 ? sp : std::max(high, sp);
            sum += sp;
            ++counted;
        }
        const float mean = counted > 0 ? sum / static_cast<float>(counted) : 0.0f;
        // Halfway between the mean and the fastest: speeds of 100 and 200 have a mean of 150 and
        // give 175. The floor applies as well when no car was counted.
        target = std::max(0.75f * m, (mean + high) / 2.0f);
        break;
    }
    default:
    {
        float ratio = 1.0f;
        // A distance of exactly 0, which also stands for a missing player, leaves the ratio at 1.
        if (rankTable(m_aiBehaviour) != nullptr && g != 0.0f)
            ratio = RankSpeedRatio(m_aiBehaviour, car->m_Rank, RankSpeedColumn(view.GetRaceType(), g));
        // The opponents ease off lap by lap; the AI at the player's wheel
        // keeps the player's pace, and rides a boost it fired.
        const int lap = car->m_currentLap;
        const float lapFactor =
            lap < 0 || car == player ? 1.0f : lap == 0 ? 0.97f : lap == 1 ? 0.94f : 0.92f;
        // With a top speed of 200, ratio 1.05 and lap 1 this is 200 * 1.05 * 0.94 = 197.4.
        target = x * ratio * lapFactor;
        if (m_aiBehaviour == AIBHV_USENITRO || (car == player && m_playerBoostLeft > 0))
            target += 100.0f;
        break;
    }
    }
    // While the player boosts, the other cars lose 4 % per level, counted from one: level 0 costs
    // 4 %, level 2 costs 12 %. This comes last, so it applies to whichever behaviour was chosen.
    if (player != nullptr && car != player && player->IsNitroBoosting(false))
        target *= 1.0f - static_cast<float>(player->GetNitroLevel(false) + 1) * 0.04f;
    return target;
}

// Collects the nearby objects, casts rays along both sides of the car and returns the nearest hit.
// In a collector race it also stores the next item for the state machine, and two wider rays look
// for items.
sObstacleResults AICar::AIGetObstacle(int dt, float lookAhead, float widthFactor,
                                      std::vector<sObstacleToCheck*>* obstacles)
{
    sObstacleResults result;
    RaceCar* car = m_raceCar;
    if (car == nullptr)
        return result;
    const AIRaceView& view = AIRaceView::Current();
    vector3df forward = -car->GetLocalToWorldVec(vector3df(0, 0, -1));
    forward.normalize();
    // Perpendicular to forward in the ground plane. Rays 0 and 2 lie on this side and report side
    // as true, rays 1 and 3 on the opposite one.
    vector3df side(forward.z, 0, -forward.x);
    side.normalize();
    const vector3df offsets[4] = {side * car->m_halfWidth, side * -car->m_halfWidth, side * 500.0f, side * -500.0f};

    // Candidates.
    m_candidates.clear();
    const auto addCar = [&](LogicCar* other, int kind) {
        if (other == nullptr || other == car || !other->IsActive())
            return;
        const float d = other->GetDistanceWithCar(car, kind == 0);
        // Cars far behind or more than 3000 ahead are dropped here, so the ray tests only see a
        // few.
        if (d <= -500.0f || d >= 3000.0f)
            return;
        sObstacleToCheck o;
        o.kind = kind;
        o.distance = d;
        o.lane = ComputeCurrentLaneBhvFromLaneOffset(other, car->m_navLineIndex, nullptr, nullptr, 0, false);
        o.position = other->m_position;
        o.displacement = other->ComputePhysicDisplacementOneSecond(1);
        m_candidates.push_back(o);
    };
    const int raceCars = view.GetRaceCarCount();
    for (int i = 0; i < raceCars; ++i)
        addCar(view.GetRaceCar(i), 0);
    for (int i = 0; i < 7; ++i)
        addCar(view.GetTrafficCar(i), 1);
    const bool collector = view.GetRaceType() == RACE_COLLECTOR;
    if (collector)
    {
        const int items = view.GetCollectibleCount();
        for (int i = 0; i < items; ++i)
        {
            AICollectible item;
            // Only items of the car's current lap count.
            if (!view.GetCollectible(i, item) || item.lap != car->m_currentLap)
                continue;
            const float d = -car->GetDistanceWithPos(item.line, item.point, item.position);
            if (d <= -100.0f || d >= 5000.0f)
                continue;
            sObstacleToCheck o;
            o.kind = 2;
            o.distance = d;
            o.lane = item.lane;
            o.position = item.position;
            m_candidates.push_back(o);
        }
        float distance = 0;
        // Read by the state machine's row 5 next frame; dividing by 100 brings it to the rows'
        // scale.
        m_stateMachine.m_targetCollectible = view.GetClosestCollectibleAhead(car, distance);
        m_stateMachine.m_collectibleDistance = distance / 100.0f;
    }
    if (obstacles != nullptr)
    {
        // The pointers are taken after the list is complete, because growing the vector could move
        // its elements. They hold only until the next call rebuilds the list.
        obstacles->clear();
        for (sObstacleToCheck& o : m_candidates)
            obstacles->push_back(&o);
    }

    // Rays.
    float best = 0;
    // Drops the point onto the ray in the ground plane and keeps it if it falls within the ray's
    // length and, unless it is a wall, between the ray and the car's middle line. Each hit is
    // counted, but the details are those of the nearest.
    const auto consider = [&](const vector3df& start, const vector3df& end, const vector3df& lateralOffset,
                              const vector3df& p, const vector3df& displacement, int rayIndex, bool wall, int kind) {
        const float ex = end.x - start.x;
        const float ez = end.z - start.z;
        const float len2 = ex * ex + ez * ez;
        if (len2 == 0.0f)
            return;
        const float r = (ex * (p.x - start.x) + ez * (p.z - start.z)) / len2;
        if (r < 0.0f || r > 1.0f)
            return;
        const float qx = start.x + r * ex;
        const float qz = start.z + r * ez;
        float lateral = 1.0f;
        if (!wall)
        {
            const float o2 = lateralOffset.x * lateralOffset.x + lateralOffset.z * lateralOffset.z;
            if (o2 == 0.0f)
                return;
            // 0 means the object is right on the side ray, 1 that it is straight in front of the
            // car's middle. Outside that range it belongs to the other ray or is out of the way.
            lateral = ((qx - p.x) * lateralOffset.x + (qz - p.z) * lateralOffset.z) / o2;
            if (lateral < 0.0f || lateral > 1.0f)
                return;
        }
        const float along = std::sqrt((qx - start.x) * (qx - start.x) + (qz - start.z) * (qz - start.z));
        ++result.count;
        if (result.count == 1 || along < best)
        {
            best = along;
            result.side = rayIndex == 0 || rayIndex == 2;
            result.wall = wall;
            result.collectible = kind == 2;
            result.closeness = 1.0f - r;
            result.lateral = lateral;
            result.position = p;
            result.displacement = displacement;
        }
    };
    const int rays = collector ? 4 : 2;
    for (int k = 0; k < rays; ++k)
    {
        const bool carRay = k < 2;
        const vector3df offset = offsets[k] * widthFactor;
        vector3df start = car->m_position + offset;
        start.y = 0;
        vector3df end = start + forward * (carRay ? lookAhead : 4000.0f);
        end.y = 0;
        for (const sObstacleToCheck& o : m_candidates)
        {
            // The first two rays look at cars only, the outer two at collectibles only.
            if (carRay != isCarObstacle(o.kind))
                continue;
            consider(start, end, offset, o.position, o.displacement, k, false, o.kind);
        }
        if (carRay && CCollisionManager::s_pInstance != nullptr)
        {
            // The wall test starts at the middle of the car and runs out to the side ray's end, at
            // the car's own height. The ground-plane copies with y = 0 are used only for the
            // measuring.
            const vector3df from = car->m_position;
            const vector3df to(end.x, car->m_position.y, end.z);
            vector3df hit;
            vector3df normal;
            if (CCollisionManager::s_pInstance->TestWallRay(from, to, hit, normal, false))
            {
                hit.y = 0;
                vector3df wallStart = car->m_position;
                wallStart.y = 0;
                consider(wallStart, end, offset, hit, vector3df(), k, true, -1);
            }
        }
    }
    if (result.count > 0)
    {
        result.memory = OBSTACLE_MEMORY;
        m_lastObstacle = result;
        return result;
    }
    // After the last hit the old result is returned until its time runs out, so the car does not
    // turn back the moment an object leaves the rays.
    if (m_lastObstacle.memory > 0)
    {
        m_lastObstacle.memory = std::max(0, m_lastObstacle.memory - dt);
        return m_lastObstacle;
    }
    return result;
}

// Starts from the angle toward the driving line and limits it by what the nearest hit allows. Both
// references are changed for AIUpdate.
void AICar::AIUpdateObstacles(int, float& targetSpeed, float& aim, sObstacleResults result,
                              std::vector<sObstacleToCheck*>* obstacles)
{
    RaceCar* car = m_raceCar;
    if (car == nullptr)
        return;
    const int lane = ComputeCurrentLaneBhvFromLaneOffset(nullptr, NAVLINE_CURRENT, nullptr, nullptr, 0, false);
    aim = car->ComputeAimAngle(true);
    if (result.count == 0)
        return;
    float a = 0;
    if (result.collectible)
    {
        // The further an item is from the middle, the larger the angle: 0 straight ahead, AI_PI at
        // the ray. The sign is opposite to the one for dodging, so the car turns toward it.
        a = (1.0f - result.lateral) * AI_PI;
        if (result.side)
            a = -a;
    }
    else if (!result.wall)
    {
        // Here the angle is largest for an object straight ahead: lateral 0.5 gives half of AI_PI.
        // If the lanes on the preferred side are taken, the other side is tried with the sign
        // reversed.
        a = result.lateral * AI_PI;
        if (!result.side)
            a = -a;
        if (!sObstacleHelper::IsBlockedSide(obstacles, result.side, lane))
        {
            // Gives up the planned lane, so the next AIUpdateLane has to settle it again.
            m_targetLane = LANEBHV_NONE;
        }
        else if (!sObstacleHelper::IsBlockedSide(obstacles, !result.side, lane))
        {
            a = -a;
            m_targetLane = LANEBHV_NONE;
        }
        else
        {
            // With both sides blocked the car cannot dodge, so it slows to three quarters instead.
            targetSpeed *= 0.75f;
            a = 0;
        }
    }
    else
    {
        a = result.side ? AI_PI : -AI_PI;
    }
    const bool sameSign = (aim >= 0.0f) == (a >= 0.0f);
    // The obstacle's angle only limits one pointing the same way: with aim 0.8 and a 0.5 the
    // result is 0.5, while with a at -0.5 the aim stays 0.8.
    if (sameSign && std::fabs(aim) > std::fabs(a))
        aim = a;
}

// The gauge is stored in the car, so this and the setter work on the same value as the rest of the
// game. Without a car it reads as empty.
float AICar::GetCarNitroAmount() const
{
    return m_raceCar != nullptr ? m_raceCar->m_nitroGauge : 0.0f;
}

void AICar::SetCarNitroAmount(float amount)
{
    if (m_raceCar != nullptr)
        m_raceCar->m_nitroGauge = amount;
}

std::string AICar::FormatDebugAi() const
{
    const RaceCar* car = m_raceCar;
    if (car == nullptr)
        return {};
    const RaceCar* player = AIRaceView::Current().GetRaceCar(0);
    const int level = car->GetNitroLevel(false);
    const char* nitro = level == 0 ? "N1" : level == 1 ? "N2" : level == 2 ? "N3" : "";
    // Keeps the index inside aAIBehaviourStrings whatever the member holds.
    const int behaviour = m_aiBehaviour >= 0 && m_aiBehaviour < AIBHV_COUNT ? m_aiBehaviour : AIBHV_RANKSPEED;
    const int dist = player != nullptr ? static_cast<int>(car->GetDistanceWithCar(player, true) / 100.0f) : 0;
    char line[256];
    // snprintf cuts the text at the buffer's size. The fields must stay in the order of the header
    // in PrintDebugAi.
    std::snprintf(line, sizeof line, "%d.#%i   #%d\t %dmph\t %dmph\t  %dmph\t %dm\t %s\t %s\t", car->m_Rank,
                  car->m_catalogueIndex, m_targetLane, static_cast<int>(car->GetCurrentSpeed(false)), m_targetSpeed,
                  car->m_maxSpeed, dist, nitro, aAIBehaviourStrings[behaviour]);
    return line;
}

// Each car prints its own line at the height of its rank, counted from the bottom. With six cars
// rank 6 stands 14 above the edge, rank 1 at 84 and the header at 98.
void AICar::PrintDebugAi()
{
    const RaceCar* car = m_raceCar;
    if (car == nullptr)
        return;
    const AIRaceView& view = AIRaceView::Current();
    const int cars = view.GetRaceCarCount();
    const int height = Game::NATIVE_SCREEN_HEIGHT;
    const std::string line = FormatDebugAi();
    PrintScreen(line.c_str(), 10, height - 14 * (cars - car->m_Rank + 1), view.IsCameraCar(car) ? PRINT_RED : PRINT_BLUE);
    char header[128];
    std::snprintf(header, sizeof header, "%s.#%s %s\t %s\t %s\t  %s\t %s\t %s\t %s\t", "Rk", "Id", "Lane", "Speed",
                  "target", "maxSpd", "dist", "nitro", "behavior");
    // Every car prints the header at the same place, so it appears whichever cars are drawn.
    PrintScreen(header, 10, height - 14 * (cars + 1), PRINT_BLACK);
}
