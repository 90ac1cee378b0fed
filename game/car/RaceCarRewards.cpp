// What the player's car earns while it drives: the oncoming-lane, drift,
// leading, near-miss and jump rewards paid as scripted events, and the
// drift and flight distances kept for the profile's records and trophies.
#include "game/car/RaceCar.h"

#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/car/TrafficCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/TrophyManager.h"
#include "game/level/NavLineManager.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int REWARD_EVENT_LEADING = 9;
constexpr int REWARD_EVENT_LEADING_LAP = 10;
constexpr int REWARD_EVENT_NITRO_JUMP = 12;
constexpr int REWARD_EVENT_JUMP = 13;
constexpr int REWARD_EVENT_CLOSE_ONCOMING = 14;
constexpr int REWARD_EVENT_CLOSE_OVERTAKE = 15;
constexpr int REWARD_EVENT_DRIFT = 17;
constexpr int REWARD_EVENT_ONCOMING = 25;
constexpr int REWARD_WRONG_WAY_PERIOD = 1550; // ms
// Squares of about 274 and 447 units. A traffic car must come inside the first and then get beyond
// the second before a pass pays; the gap keeps small changes near one limit from counting as a
// finished pass.
constexpr float REWARD_CLOSE_ARM = 75000.0f;     // squared distance
constexpr float REWARD_CLOSE_PAY = 200000.0f;    // squared distance

bool rewardInAir(const PhysicCar& car)
{
    return (car.m_flags & (PhysicCar::FLAG_FRONT_AIR | PhysicCar::FLAG_REAR_AIR)) != 0;
}
} // namespace

// Static, so all race cars share it: the steps come out right only while a single car calls
// CalculateRecordDistances. The exact zero vector stands for no previous position.
travik::core::vector3df RaceCar::s_recordLastPos{0, 0, 0};

void RaceCar::ResetRewards()
{
    m_WrongWayTimer = 0;
    m_PrevLap = 0;
    m_NitroAtTakeOff = false;
    m_NitroJump = false;
    m_Airborne = false;
    m_JumpDistance = 0;
    m_DriftDistance = 0;
    m_DriftSoundArmed = true;
    m_DriftPaid = 0;
    m_TotalDrift = 0;
    m_AirDistance = 0;
    m_TotalJump = 0;
    for (int i = 0; i < CLOSE_TRAFFIC_SLOTS; ++i)
    {
        m_CloseOncoming[i] = false;
        m_CloseOvertake[i] = false;
        m_CloseArmed[i] = false;
        m_closeRewardPaid[i] = nullptr;
    }
}

// Gates both the drift pay and the drift records, so the two start and end together. A short hop
// does not break a drift: an m_airTime of 249 still counts, 250 does not.
bool RaceCar::IsDriftRewardCondition() const
{
    return (m_flags & FLAG_DRIFT) != 0 && m_controlType == CONTROL_TYPE_PLAYER && m_airTime <= 249;
}

// Keeps no memory of earlier calls, so it fires on each call where fire is true; a caller that
// wants a single payment must pass a one-time condition. The event goes to car 0, or to this car
// when that slot is empty.
void RaceCar::ManageTriggeredReward(int event, bool fire, float)
{
    if (!fire)
        return;
    CarRaceWorld& world = World();
    LogicCar* player = world.GetRaceCarAt(0);
    world.FireScriptedEvent(player != nullptr ? player : this, event, 0.0f);
}

// Tests the timer before adding dt and takes off one period instead of zeroing, so the excess
// counts towards the next payment. With a period of 1550 and steps of 100, sixteen calls reach
// 1600; the seventeenth pays and leaves 50 + 100 = 150. A false condition drops the time gathered
// so far.
bool RaceCar::ManageTimedReward(int& timer, int period, int dt, int event, bool condition, float length, bool fire)
{
    if (!condition)
    {
        timer = 0;
        return false;
    }
    bool elapsed = false;
    if (timer > period)
    {
        timer -= period;
        if (fire)
        {
            LogicCar* player = World().GetRaceCarAt(0);
            World().FireScriptedEvent(player != nullptr ? player : this, event, length);
        }
        elapsed = true;
    }
    timer += dt;
    return elapsed;
}

// Pays for the distance added since the last call, which paid remembers. Whole amounts go out and
// the fractions stay in the remainders: at 3 cash per unit, a step of 0.5 gives 1.5, so 1 is paid
// and 0.5 waits. Without that, short steps would lose their fractions. Nitro is counted per 100
// units.
bool RaceCar::ManageDistanceReward(int event, bool condition, float distance, float& paid)
{
    if (!condition)
        return false;
    int cash = 0;
    int nitro = 0;
    World().GetScriptEventRow(event, cash, nitro);
    const float delta = distance - paid;
    m_CashRemainder += delta * static_cast<float>(cash);
    m_NitroRemainder += delta / 100.0f * static_cast<float>(nitro);
    paid = distance;
    const float wholeCash = std::trunc(m_CashRemainder);
    const float wholeNitro = std::trunc(m_NitroRemainder);
    m_CashRemainder -= wholeCash;
    m_NitroRemainder -= wholeNitro;
    LogicCar* player = World().GetRaceCarAt(0);
    World().FireScriptedEvent(player != nullptr ? player : this, event, distance, wholeCash, wholeNitro);
    return true;
}

void RaceCar::ManageRewards(int dt)
{
    CarRaceWorld& world = World();
    if (!IsPlayerCar() || (m_collisionFlags & COLLISION_CRASH_MODE) != 0 || world.GetRaceKind() != 2)
        return;
    const float speed = GetCurrentSpeed(false);
    const NavLineManager* nav = NavLineManager::Peek();
    const NavLine* line = nav != nullptr ? nav->GetNavLine(m_navLineIndex) : nullptr;
    if (line != nullptr && line->m_type == NAVLINE_CENTER_ROUTE)
    {
        const float d = nav->GetDistanceToNavLine(0, m_targetNavPointIndex, m_position);
        const bool condition = speed > 100.0f && (world.IsOppositeSideDriving() ? d > 100.0f : d < -100.0f);
        ManageTimedReward(m_WrongWayTimer, REWARD_WRONG_WAY_PERIOD, dt, REWARD_EVENT_ONCOMING, condition, 0.0f, true);
    }
    const bool drifting = IsDriftRewardCondition();
    const bool paid = ManageDistanceReward(REWARD_EVENT_DRIFT, drifting, m_DriftDistance, m_DriftPaid);
    // Each drift gets one try at the sound: passing 500 disarms it whether or not the 0.8 chance
    // comes up, and the first update without drift pay arms it again.
    if (!paid)
        m_DriftSoundArmed = true;
    else if (m_DriftSoundArmed && m_DriftDistance > 500.0f)
    {
        m_DriftSoundArmed = false;
        if (getRand(0.0f, 1.0f) < 0.8f)
            world.PlaySound2D(197 + getRand(0, 5));
    }
    if (world.GetOpponentCount() > 0)
    {
        ManageTriggeredReward(REWARD_EVENT_LEADING, m_Rank == 1, 0.0f);
        ManageTriggeredReward(REWARD_EVENT_LEADING_LAP, m_currentLap > 1 && m_Rank == 1 && m_PrevLap < m_currentLap,
                              0.0f);
    }
    // Must follow the lap test, which would otherwise never see the lap rise. It also advances
    // when the car is not first, so taking the lead later in the lap does not pay the lap event.
    m_PrevLap = m_currentLap;
    ManageCloseRewards();
    ManageWhatAJumpReward(dt);
}

// Works in two stages per traffic slot: coming close notes the kind of pass, and getting away
// again pays it. A recent contact or a speed below 100 wipes the notes, so a pass that ends in a
// touch earns nothing.
void RaceCar::ManageCloseRewards()
{
    CarRaceWorld& world = World();
    const float speed = GetCurrentSpeed(false);
    if (m_timeSinceCarContact <= 1000 || speed < 100.0f)
    {
        for (int i = 0; i < CLOSE_TRAFFIC_SLOTS; ++i)
            m_CloseOncoming[i] = m_CloseOvertake[i] = m_CloseArmed[i] = false;
        return;
    }
    const int count = std::min(world.GetTrafficCarCount(), CLOSE_TRAFFIC_SLOTS);
    for (int i = 0; i < count; ++i)
    {
        LogicCar* traffic = world.GetTrafficCarAt(i);
        if (traffic == nullptr || !traffic->IsActive() || traffic->IsDisabled() || m_closeRewardPaid[i] == traffic)
            continue;
        const float a = GetAngleBetweenCar(traffic);
        const float s = m_position.getDistanceFromSQ(traffic->m_position);
        if (s < REWARD_CLOSE_ARM)
        {
            // An angle above a quarter turn counts as oncoming. Otherwise the player needs 1.5
            // times the other's speed: 120 against 80 counts, 110 does not. The flags add up while
            // the cars are close, so one pass can earn both events.
            if (a > 1.5707964f)
                m_CloseOncoming[i] = true;
            else if (speed >= 1.5f * traffic->GetCurrentSpeed(false))
                m_CloseOvertake[i] = true;
            m_CloseArmed[i] = true;
        }
        if (m_CloseArmed[i] && s > REWARD_CLOSE_PAY)
        {
            ManageTriggeredReward(REWARD_EVENT_CLOSE_ONCOMING, m_CloseOncoming[i], 0.0f);
            ManageTriggeredReward(REWARD_EVENT_CLOSE_OVERTAKE, m_CloseOvertake[i], 0.0f);
            if (getRand(0.0f, 1.0f) < 0.5f)
                world.PlaySound2D(193 + getRand(0, 3));
            m_closeRewardPaid[i] = traffic;
            m_CloseOncoming[i] = m_CloseOvertake[i] = m_CloseArmed[i] = false;
        }
    }
}

// On the ground the take-off point and nitro state are refreshed on each call, so in the air they
// hold the last grounded values. d is taken before that refresh, which is why the landing call
// still has the length of the jump.
void RaceCar::ManageWhatAJumpReward(int)
{
    CarRaceWorld& world = World();
    const float d = m_TakeOffPos.getDistanceFrom(m_position) / 100.0f;
    LogicCar* player = world.GetRaceCarAt(0);
    LogicCar* payee = player != nullptr ? player : this;
    if (!rewardInAir(*this))
    {
        if (m_Airborne && m_NitroJump)
            world.FireScriptedEvent(payee, REWARD_EVENT_NITRO_JUMP, d);
        m_NitroAtTakeOff = IsNitroBoosting(false);
        m_TakeOffPos = m_position;
        m_Airborne = false;
        return;
    }
    if (!m_Airborne)
    {
        m_JumpDistance = 0;
        m_NitroJump = false;
    }
    const float prev = m_JumpDistance;
    m_JumpDistance = d;
    if (IsPlayerCar() && m_currentLap >= 1 && m_currentLap <= 3)
        if (TrophyManager* trophies = TrophyManager::Peek())
        {
            const float height = (m_position.y - m_TakeOffPos.y) / 100.0f;
            float& best = trophies->m_lapBestJump[m_currentLap - 1];
            if (height > best)
                best = height;
        }
    // Pays only for the distance added by this step, and nothing below 30: going from 29 to 31
    // pays for 2, not 31. With 200 cash in the row that is 200 * 2 * 0.01 = 4, or 6 while nitro
    // burns.
    if (d >= 30.0f)
    {
        int cash = 0;
        int nitro = 0;
        world.GetScriptEventRow(REWARD_EVENT_JUMP, cash, nitro);
        const float f = IsNitroBoosting(false) ? 0.01f * 1.5f : 0.01f;
        world.FireScriptedEvent(payee, REWARD_EVENT_JUMP, d, static_cast<float>(cash) * (d - prev) * f,
                                static_cast<float>(nitro) * (d - prev) * f);
        m_TotalJump += d - prev;
    }
    // Judged anew on each airborne call, so a landing pays by the last call in the air.
    m_NitroJump = d >= 100.0f && m_NitroAtTakeOff;
    m_Airborne = true;
}

void RaceCar::CalculateRecordDistances()
{
    CarRaceWorld& world = World();
    const travik::core::vector3df zero(0, 0, 0);
    // Forgetting the position makes this step's length zero, so ground covered in crash mode or
    // another race kind does not count.
    if ((m_collisionFlags & COLLISION_CRASH_MODE) != 0 || world.GetRaceKind() != 2)
        s_recordLastPos = zero;
    const float e = s_recordLastPos == zero ? 0.0f : s_recordLastPos.getDistanceFrom(m_position) / 100.0f;
    s_recordLastPos = m_position;
    PlayerProfile* profile = Game::s_pInstance != nullptr ? Game::s_pInstance->GetCurrentProfile() : nullptr;
    TrophyManager* trophies = TrophyManager::Peek();
    if (IsDriftRewardCondition())
    {
        m_DriftDistance += e;
        m_TotalDrift += e;
        if (trophies != nullptr)
            trophies->SetMaxDriftDistance(m_DriftDistance);
    }
    else
    {
        if (profile != nullptr && m_DriftDistance > profile->m_longestDrift)
            profile->m_longestDrift = m_DriftDistance;
        m_DriftDistance = 0;
        // Has to go back together with m_DriftDistance: were 120 left here, a new drift of 3 would
        // be paid as -117.
        m_DriftPaid = 0;
    }
    if (rewardInAir(*this))
        m_AirDistance += e;
    else
    {
        if (profile != nullptr && m_AirDistance > profile->m_longestJump)
            profile->m_longestJump = m_AirDistance;
        m_AirDistance = 0;
    }
    const int cars = world.GetRaceCarCount();
    for (int i = 0; i < cars; ++i)
    {
        LogicCar* other = world.GetRaceCarAt(i);
        if (other == nullptr || other == this)
            continue;
        // Lapped: a lap ahead but behind on the lap.
        if (m_currentLap > other->m_currentLap && m_distanceLeft > other->m_distanceLeft && trophies != nullptr)
            trophies->m_lappedOpponent = true;
    }
}
