#include "game/car/TrafficCar.h"

#include "game/track/NavLineManager.h"

#include <cmath>

using travik::core::vector3df;

TrafficCar::TrafficCar(int model, CarRaceWorld* scene, int index, int line)
    : LogicCar(CARTYPE_TRAFFIC, model, scene, 6 + index, CONTROL_TYPE_NONE, nullptr, 0), m_line(line)
{
}

void TrafficCar::UpdateCar(int dt)
{
    m_timeSinceCarContact += dt;
    LogicCar::UpdateCar(dt);
    if (m_crashTime > 0)
        m_crashTime -= dt;
    const NavLineManager* nav = NavLineManager::Peek();
    if (nav != nullptr && m_crashTime <= 0 && dt > 0)
    {
        // Drives its lane: the point the speed reaches this frame.
        int index = m_targetNavPointIndex;
        const float step = m_cruiseSpeed / 3.6f * 92.0f * static_cast<float>(dt) / 1000.0f;
        const vector3df next = nav->AdvanceOnSpline(m_navLineIndex, &index, m_position, step, 0);
        const vector3df d = next - m_position;
        m_speed = m_cruiseSpeed;
        m_velocity = d * (1000.0f / static_cast<float>(dt));
        SetPhysicPosition(next);
        if (d.x * d.x + d.z * d.z > 0.0f)
            SetPhysicRotation(vector3df(0, std::atan2(d.x, d.z), 0), true);
        m_targetNavPointIndex = index;
    }
    SaveState();
}

void TrafficCar::ManageCollisions(int ms)
{
    if (m_crashType != CRASH_NONE && (m_collisionFlags & COLLISION_CRASH_MODE) == 0)
        m_crashModeTime = m_crashTime;
    PhysicCar::ManageCollisions(ms);
}

void TrafficCar::TakeDown()
{
    if (m_crashTime > 0)
        return;
    SetCrashType(static_cast<eCrashType>(8), false);
    m_crashTime = TAKEDOWN_TIME;
}
