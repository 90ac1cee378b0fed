#include "game/car/RaceCar.h"

#include "game/car/CarControl.h"
#include "game/track/NavLineManager.h"

#include <cmath>

using travik::core::vector3df;

RaceCar::RaceCar(int catalogueIndex, CarRaceWorld* scene, int slot, bool player, eControlType control, int* tuning,
                 int sponsor)
    : LogicCar(CARTYPE_CAR, catalogueIndex, scene, slot, control, tuning, 0), m_slot(slot), m_sponsor(sponsor)
{
    m_isPlayerCar = player ? 1 : 0;
    m_catalogueIndex = catalogueIndex;
}

RaceCar::RaceCar() : LogicCar(CARTYPE_CAR, 0, nullptr, 0, CONTROL_TYPE_NONE, nullptr, 0) {}

void RaceCar::PreUpdateCar(int)
{
    if (m_controlType == CONTROL_TYPE_NONE || m_controlType == CONTROL_TYPE_SCRIPTED ||
        (m_collisionFlags & COLLISION_CRASH_MODE) != 0)
        return;
    if (m_controlType == CONTROL_TYPE_AI)
        driveAlongLine();
    else
        m_navLineDistance = GetDistanceToNavLine();
}

// Steers toward the point of the line 1500 units ahead and keeps the
// accelerator down.
void RaceCar::driveAlongLine()
{
    const NavLineManager* nav = NavLineManager::Peek();
    if (nav == nullptr || m_control == nullptr)
        return;
    int index = m_targetNavPointIndex;
    const vector3df aim = nav->AdvanceOnSpline(m_navLineIndex, &index, m_position, 1500.0f, m_laneOffset);
    const vector3df f = GetLocalToWorldVec(vector3df(0, 0, 1));
    const vector3df d = aim - m_position;
    const float angle = std::atan2(f.x * d.z - f.z * d.x, f.x * d.x + f.z * d.z);
    m_aiSteeringAngle = angle;
    m_control->m_controlFlags = CarControl::FLAG_ACCELERATE;
}

void RaceCar::UpdateCar(int dt)
{
    m_timeSinceCarContact += dt;
    LogicCar::UpdateCar(dt);
    if ((m_collisionFlags & COLLISION_CRASH_MODE) != 0)
        UpdateCrashPhysics(dt, IsPlayerCar());
    else
        UpdatePhysics(dt, IsPlayerCar());
    SaveState();
}

void RaceCar::SetToStartingPosition(int place, bool, bool)
{
    const NavLineManager* nav = NavLineManager::Peek();
    if (nav == nullptr)
        return;
    const int startLine = place + 2;
    const NavLine* line = nav->GetNavLine(startLine);
    vector3df pos;
    vector3df dir;
    if (line != nullptr && line->m_pointCount >= 2)
    {
        pos = line->m_points[0];
        dir = line->m_points[1] - line->m_points[0];
    }
    else
    {
        // Two cars a row, 600 units between rows, 300 either side.
        int index = 0;
        const vector3df start = nav->GetPoint(0, 0);
        pos = nav->AdvanceOnSpline(0, &index, start, -600.0f * static_cast<float>(place / 2 + 1),
                                   place % 2 == 0 ? -300.0f : 300.0f);
        dir = nav->GetSegment(0, 1);
    }
    const float yaw = std::atan2(dir.x, dir.z);
    PhysicSetup(pos, vector3df(0, yaw, 0), true, true);
    SetNavLineIndex(0, true);
}
