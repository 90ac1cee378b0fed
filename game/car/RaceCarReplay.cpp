// The replay update of a race car: the car is placed between two recorded
// states instead of being driven, and the player's car shows the power-up
// state it had.
#include "game/car/RaceCar.h"
#include "game/car/ReplayCarState.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float REPLAY_TWO_PI = 6.28318531f;

// a + (b - a) f along the shorter way round the circle.
float replayLerpAngle(float a, float b, float f)
{
    // fmod leaves less than one full turn, so a single correction is enough. From 3.0 to -3.0 the
    // difference -6.0 becomes 0.283, and half way gives about 3.14 instead of 0.
    float d = std::fmod(b - a, REPLAY_TWO_PI);
    if (d > REPLAY_TWO_PI / 2)
        d -= REPLAY_TWO_PI;
    else if (d < -REPLAY_TWO_PI / 2)
        d += REPLAY_TWO_PI;
    return a + d * f;
}
} // namespace

void PhysicCar::UpdateReplayPhysics(int dt, bool, ReplayCarState* current, ReplayCarState* next, RaceCar*)
{
    if (current == nullptr)
        return;
    // A negative dt does not turn the replay clock back.
    m_replayTime += std::max(dt, 0);
    float f = 0.0f;
    // The next record must be strictly later, or the division would be by zero; otherwise f stays
    // 0 and the car rests on the current record.
    if (next != nullptr && next->m_time > current->m_time)
        f = std::clamp(static_cast<float>(m_replayTime - current->m_time) /
                           static_cast<float>(next->m_time - current->m_time),
                       0.0f, 1.0f);
    const ReplayCarState& to = next != nullptr ? *next : *current;
    const travik::core::vector3df pos = current->m_position + (to.m_position - current->m_position) * f;
    const travik::core::vector3df rot(replayLerpAngle(current->m_rotation.x, to.m_rotation.x, f),
                                      replayLerpAngle(current->m_rotation.y, to.m_rotation.y, f),
                                      replayLerpAngle(current->m_rotation.z, to.m_rotation.z, f));
    m_previousPosition = m_position;
    // This must come before SetPhysicPosition, while m_position is still the old place. The factor
    // turns milliseconds into units per second; a dt of 0 keeps the old velocity.
    if (dt > 0)
        m_velocity = (pos - m_position) * (1000.0f / static_cast<float>(dt));
    SetPhysicPosition(pos);
    SetPhysicRotation(rot, false);
    m_speed = current->m_speed + (to.m_speed - current->m_speed) * f;
}

void RaceCar::UpdateCarReplay(int dt)
{
    UpdateReplayPhysics(dt, IsPlayerCar(), m_ReplayCurrent, m_ReplayNext, this);
    if (IsPlayerCar() && m_ReplayCurrent != nullptr)
    {
        // These values are states, not quantities, so they come from the current record without
        // blending.
        m_PoweredUp = m_ReplayCurrent->m_poweredUp;
        m_PowerUpSlots[0].index = m_ReplayCurrent->m_effectIndex;
        m_PowerUpSlots[0].id = m_ReplayCurrent->m_effectId;
    }
}

void RaceCar::SetReplayRecords(ReplayCarState* current, ReplayCarState* next)
{
    // Only the pointers are kept, so the records must outlive their use here.
    m_ReplayCurrent = current;
    m_ReplayNext = next;
}

void RaceCar::ResetReplay()
{
    // With no current record UpdateReplayPhysics returns at once, so the car stays put until
    // SetReplayRecords is called again.
    m_ReplayCurrent = nullptr;
    m_ReplayNext = nullptr;
    m_replayTime = 0;
    m_PoweredUp = 0;
    for (PowerUpEffectSlot& slot : m_PowerUpSlots)
        slot = PowerUpEffectSlot();
}
