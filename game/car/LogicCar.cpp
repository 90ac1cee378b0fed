#include "game/car/LogicCar.h"

#include "game/base/GameConstants.h"
#include "game/car/CarCollision.h"
#include "game/car/CarControl.h"
#include "game/collision/CCollisionManager.h"
#include "game/level/SceneHelper.h"
#include "game/level/NavLineManager.h"

#include "engine/scene/ISceneNode.h"

#include <algorithm>
#include <cmath>

using travik::core::vector2df;
using travik::core::vector3df;

namespace
{
constexpr float kLogicPi = 3.1415927f;
// The lanes tried when a car is put back on the road, middle first.
constexpr int kRepositionLanes[LANEBHV_COUNT] = {6, 5, 7, 4, 8, 3, 9, 2, 10, 1, 11, 0, 12};
} // namespace

CarRaceWorld& CarRaceWorld::Default()
{
    static CarRaceWorld world;
    return world;
}

LogicCar::LogicCar(CARTYPE kind, int catalogueIndex, CarRaceWorld* scene, int carIndex, eControlType control,
                   int* tuning, int extra)
    : BaseCar(carIndex), PhysicCar(catalogueIndex, control, kind, tuning, extra), m_scene(scene)
{
    ResetCar();
    SetCarControlType(control);
    m_targetNavPointIndex = -1;
    SetNavLineIndex(0, false);
}

// The physics car deletes the control it holds a copy of.
LogicCar::~LogicCar()
{
    // While the car's own node is still known: a crash scene gives it back.
    ReleaseCrashAnims();
}

void LogicCar::ForgetCar(const LogicCar* other)
{
    if (other == nullptr)
        return;
    if (m_lastCollidedCar == other)
        m_lastCollidedCar = nullptr;
    std::erase(m_frameCarContacts, other);
    std::erase_if(m_collidedCars, [other](const auto& entry) { return entry.first == other; });
    for (SavedState& s : m_savedStates)
        if (s.lastCollidedCar == other)
            s.lastCollidedCar = nullptr;
}

void LogicCar::ResetCar()
{
    m_snapRotation = 1;
    m_normalRaceTime = 0;
    m_lastTakedownCarIndex = 0;
    m_highestLap = 0;
    m_shortcutTimer = 0;
    m_carTime = 0;
    m_driversLapAt = -1;
    m_saveIndex = 0;
    m_lastNetX = 0;
    m_lastNetWord = 0;
    m_lastNetZ = 0;
    m_wheelSteerAngle = 0;
    m_frontWheelSpin = m_rearWheelSpin = 0;
    m_frontWheelAngle = m_rearWheelAngle = 0;
    for (SavedState& s : m_savedStates)
    {
        s.valid = 0;
        s.time = 0;
    }
    m_currentLap = -1;
    m_navLap = 0;
    SetCurrentLap(0);
}

void LogicCar::ResetPhysicValues()
{
    m_snapRotation = 1;
    PhysicCar::ResetPhysicValues();
}

void LogicCar::SetCarControlType(eControlType type)
{
    const eControlType before = m_controlType;
    PhysicCar::SetCarControlType(type);
    const int t = static_cast<int>(type);
    if (t == 0 || t == 1 || t == 2 || t == 3 || t == 5)
    {
        if (m_control == nullptr)
            m_control = new CarControl(this);
    }
    else if (t != 6)
    {
        delete m_control;
        m_control = nullptr;
    }
    m_carControl = m_control;
    // An AI car handed to this game in a network race (its driver finished
    // or left): its lap is the crossings of the line this game saw it make.
    // Its driver's lap messages may have run ahead of them (counted on, the
    // crossing would count twice: a finish seconds into the race) or never
    // come (sent while this game did not yet take that driver's word for
    // the AI cars, or lost with a driver that left: no finish at all). A
    // lap message that came long before is not ahead of the car seen here:
    // this game missed that crossing (it went later than the driver, and
    // the car's first state here was past the line), and the message
    // holds. A car whose finish is in keeps its lap. A finish seen here and
    // not yet in is left to its old driver's report, which may still be on
    // its way (over a poor network after that driver's own finish): should
    // none come, the car finishes at its next crossing here.
    const bool crossingMissed =
        m_navLap < m_currentLap && m_driversLapAt >= 0 && m_carTime - m_driversLapAt >= DRIVERS_LAP_LEAD_MS;
    if (before == CONTROL_TYPE_NETWORK_AI && type == CONTROL_TYPE_AI && !IsPlayerCar() && World().IsOnlineRace() &&
        World().RunsAICars() && m_navLap != m_currentLap && !crossingMissed && m_currentLap <= World().GetRaceLaps() &&
        !World().HasAIRaceTime(m_carIndex))
        ChangeLap(std::min(m_navLap, World().GetRaceLaps()));
}

void LogicCar::InputAllow()
{
    if (m_control != nullptr)
        m_control->m_inputAllowed = 1;
}

void LogicCar::InputBlock()
{
    if (m_control != nullptr)
        m_control->m_inputAllowed = 0;
}

void LogicCar::UpdateCar(int dt)
{
    BaseCar::UpdateCar(dt);
    UpdateCrashAnim(dt);
    m_carTime += dt;
    if (dt != 0)
        SetPhysicsTimeFactor(dt);
    m_navLineSide = GetDistanceToNavLine() >= 0.0f ? 1.0f : -1.0f;
    if (m_control != nullptr)
        m_control->UpdateCarControl(dt);
    if (World().GetCurrentMenu() == MENU_RACE_NORMAL)
        m_normalRaceTime += dt;
    if (m_shortcutTimer > 0)
        m_shortcutTimer = std::max(0, m_shortcutTimer - dt);
}

int LogicCar::lineKind(int line) const
{
    const NavLineManager* nav = NavLineManager::Peek();
    const NavLine* l = nav != nullptr ? nav->GetNavLine(line) : nullptr;
    return l != nullptr ? static_cast<int>(l->m_type) : -1;
}

void LogicCar::PostUpdate(int dt)
{
    if (m_controlType == CONTROL_TYPE_SCRIPTED || m_crashType != CRASH_NONE || IsDisabled() || !IsActive())
        return;
    const int kind = lineKind(m_navLineIndex);
    if ((kind == NAVLINE_CENTER_ROUTE || kind == NAVLINE_CUSTOM) && !IsTrafficCar() && m_shortcutTimer == 0)
    {
        const std::uint8_t* ids = m_collidable.m_floorNavLines;
        int candidate = -1;
        for (int i = 0; i < 4 && candidate < 0; ++i)
            if (ids[i] != m_navLineIndex)
                candidate = ids[i];
        if (candidate >= 0)
        {
            const int count = static_cast<int>(std::count(ids, ids + 4, static_cast<std::uint8_t>(candidate)));
            if (count >= 3)
                ChangeSpline(candidate);
        }
    }
    UpdateNavLine(dt);
    updateWrongWay(dt);
}

void LogicCar::updateWrongWay(int dt)
{
    const float speed = GetCurrentSpeed(false);
    if (!IsPlayerCar() || std::fabs(speed) <= 50.0f || World().GetRaceKind() == 1)
    {
        m_flags &= ~FLAG_WRONG_WAY;
        return;
    }
    vector3df seg;
    if (const NavLineManager* nav = NavLineManager::Peek())
        seg = nav->GetSegment(m_navLineIndex, m_targetNavPointIndex);
    const vector3df forward = GetLocalToWorldVec(vector3df(0, 0, 1));
    const float angle =
        SceneHelper::GetATAN2AngleComponents(vector2df(seg.x, seg.z), vector2df(forward.x, forward.z)).smaller *
        180.0f / kLogicPi;
    const bool wrong = (speed < 0.0f && angle < 45.0f) || (speed >= 0.0f && angle > 135.0f);
    if (wrong)
    {
        m_flags |= FLAG_WRONG_WAY;
        if (m_wrongWayTimer <= 0)
        {
            World().PlaySound2D(WRONG_WAY_SOUND + getRand(0, 3));
            m_wrongWayTimer = WRONG_WAY_SOUND_TIME;
        }
        m_wrongWayTimer -= dt;
    }
    else
    {
        m_flags &= ~FLAG_WRONG_WAY;
        if (m_wrongWayTimer > 0)
            m_wrongWayTimer -= dt;
    }
}

void LogicCar::SetNavLineIndex(int line, bool retarget)
{
    m_navLineIndex = line;
    if (!retarget)
        return;
    if (const NavLineManager* nav = NavLineManager::Peek())
        m_targetNavPointIndex = nav->GetClosestSegmentToPos(line, m_position).first;
}

void LogicCar::SetTargetNavPointIndex(int point, bool checkLap)
{
    if (checkLap)
    {
        int step = 0;
        if (point == 1 && m_targetNavPointIndex == 0)
            step = 1;
        else if (point == 0 && m_targetNavPointIndex == 1)
            step = -1;
        if (step != 0)
        {
            const int kind = lineKind(m_navLineIndex);
            if (kind == NAVLINE_CENTER_ROUTE)
            {
                m_navLap += step;
                ChangeLap(m_currentLap + step);
            }
            else if (kind == NAVLINE_START)
            {
                m_navLap = 0;
                SetCurrentLap(0);
            }
        }
    }
    m_targetNavPointIndex = point;
}

void LogicCar::TakeDriversLap(int lap)
{
    m_driversLapAt = m_carTime;
    SetCurrentLap(lap);
}

void LogicCar::ChangeLap(int lap)
{
    CarRaceWorld& world = World();
    if (world.IsOnlineRace())
    {
        if (!IsPlayerCar() && !RunsAsRaceAICar(world))
            return;
        world.SendSetLap(IsPlayerCar() ? 0 : m_carIndex, lap);
    }
    SetCurrentLap(lap);
}

void LogicCar::SetCurrentLap(int lap)
{
    if (lap == -1)
        lap = 0;
    CarRaceWorld& world = World();
    const int laps = world.GetRaceLaps();
    if (lap != m_currentLap)
    {
        m_currentLap = lap;
        if (lap - 1 > m_highestLap)
        {
            m_highestLap = lap - 1;
            m_displayedLap = lap - 1;
            OnNewLap();
        }
        else
        {
            OnLapChange();
        }
        m_displayedLap = std::min(std::max({m_currentLap, 1, m_highestLap + 1}), laps);
    }
    if (world.IsOnlineRace() && world.RunsAICars() && RunsAsRaceAICar(world) && m_currentLap > laps)
    {
        // No car drives the race that fast: a crossing was counted twice
        // (a car handed over, or seen over the line by its mirror), and the
        // peers would take no such finish. The car finishes at its next
        // crossing instead.
        if (world.GetAIRaceTime() < world.FastestRaceTime())
            ChangeLap(laps);
        else
            world.ReportAIRaceTime(-m_carIndex, world.GetAIRaceTime());
    }
}

bool LogicCar::RunsAsRaceAICar(const CarRaceWorld& world) const
{
    // One of the race's AI cars, run here: the humans' cars come first in a
    // network race. The player's own car and a finished player's car the AI
    // drives on have their laps and finish from their player.
    return m_controlType == CONTROL_TYPE_AI && !IsPlayerCar() && m_carIndex >= world.GetNetworkPlayerCount();
}

float LogicCar::UpdateNavLine(int)
{
    const NavLineManager* nav = NavLineManager::Peek();
    if (nav == nullptr)
        return m_distanceLeft;
    const int line = m_navLineIndex;
    const int target = m_targetNavPointIndex;
    const int p = nav->UpdatePoint(line, target, m_position);
    if (p != target)
    {
        SetTargetNavPointIndex(p, true);
        if (m_controlType == CONTROL_TYPE_AI)
            DecideIfTakeShortcut();
    }
    m_distanceLeft = nav->GetRealDistanceLeft(line, p, m_position);
    return m_distanceLeft;
}

void LogicCar::DecideIfTakeShortcut()
{
    const NavLineManager* nav = NavLineManager::Peek();
    CarRaceWorld& world = World();
    if (nav == nullptr || world.GetRaceKind() == 1 || lineKind(m_navLineIndex) != NAVLINE_CENTER_ROUTE)
        return;
    for (const NavLine* custom : nav->GetFilteredLanes(NAVLINE_CUSTOM))
    {
        if (custom == nullptr)
            continue;
        if (nav->GetNextPointIndex(m_navLineIndex, custom->m_joinPoint) != m_targetNavPointIndex)
            continue;
        const float side =
            nav->GetDistanceToNavLine(m_navLineIndex, m_targetNavPointIndex, nav->GetPoint(custom->m_index, 2));
        if ((side >= 0.0f ? 1.0f : -1.0f) != m_navLineSide)
            continue;
        if (!world.HasScriptedEventLaunched(custom->m_shortcutEvent))
            continue;
        int chance = custom->m_shortcutChance;
        if (!world.PlayerDroveOnLine(custom->m_index) && chance <= 99)
            chance = static_cast<int>(static_cast<float>(chance) * 0.33f);
        if (chance >= getRand(0, 99))
        {
            m_shortcutTimer = SHORTCUT_TIME;
            ChangeSpline(custom->m_index);
        }
    }
}

void LogicCar::ChangeSpline(int line)
{
    if (line == -1)
        line = 0;
    const NavLineManager* nav = NavLineManager::Peek();
    // A line that does not exist would leave the car without a target.
    if (nav == nullptr || nav->GetNavLine(line) == nullptr)
        return;
    if (line == m_navLineIndex ||
        (lineKind(m_navLineIndex) == NAVLINE_CENTER_ROUTE && lineKind(line) == NAVLINE_CENTER_ROUTE))
        return;
    int s = nav->GetClosestSegmentToPos(line, m_position).first;
    const auto ratios = nav->GetCurrentAndLastSegmentProjectionRatios(line, s, m_position);
    if (ratios.second > 0.9f && ratios.second < 1.0f)
        s = nav->GetNextPointIndex(line, s);
    SetTargetNavPointIndex(s == 0 ? 1 : s, true);
    SetNavLineIndex(line, false);
}

void LogicCar::RepositionCarOnTrack(float distance, bool fullSetup)
{
    SetCrashMode(false);
    const NavLineManager* nav = NavLineManager::Peek();
    if (nav == nullptr)
        return;
    const int line = m_navLineIndex;
    // A wreck slides on without its target point following it: the point is
    // brought up to where the car lies first, as driving would have brought
    // it (a line crossed counts as driven over), or the place would be
    // found on the far line through a segment the car has left long ago,
    // off the road.
    const NavLine* l = nav->GetNavLine(line);
    const int cap = l != nullptr ? static_cast<int>(l->m_pointCount) + 1 : 0;
    for (int steps = 0; steps < cap; ++steps)
    {
        const int p = nav->UpdatePoint(line, m_targetNavPointIndex, m_position);
        if (p == m_targetNavPointIndex)
            break;
        SetTargetNavPointIndex(p, true);
    }
    int index = m_targetNavPointIndex;
    const vector3df onLine = nav->AdvanceOnSpline(line, &index, m_position, distance, 0);
    // One step per point: a lap at most, whatever the line answers.
    for (int steps = 0; m_targetNavPointIndex != index && steps < cap; ++steps)
        SetTargetNavPointIndex(nav->GetPointIndex(line, m_targetNavPointIndex, distance > 0.0f), true);
    vector3df pos = onLine;
    for (int lane : kRepositionLanes)
    {
        if (nav->IsCurrentLaneValid(line, m_targetNavPointIndex, static_cast<eLaneBehaviour>(lane)))
        {
            pos = nav->AdvanceOnSpline(line, &index, onLine, 0, aLANEBHV_DISTANCES[lane]);
            break;
        }
    }
    // The walk keeps the height of the last point it crossed (or the car's
    // own, a wreck's far from the place): the car is put at the line's
    // height there, or on a ramp's slope it would be put on the ground
    // under the raised road, the floor nearer that height.
    pos.y = nav->GetLineHeight(line, index, pos);
    const float yaw =
        SceneHelper::GetYRotationFromDirection(nav->GetProjectedTrackOrientation(line, m_targetNavPointIndex, false),
                                               false);
    if (fullSetup)
    {
        PhysicSetup(pos, vector3df(0, yaw, 0), true, true);
    }
    else
    {
        SetPhysicPosition(pos);
        SetPhysicRotation(vector3df(0, yaw, 0), true);
    }
}

void LogicCar::OnNewLap()
{
    if (m_scene != nullptr)
        m_scene->OnNewLap(this);
}

float LogicCar::GetDistanceToNavLine() const
{
    const NavLineManager* nav = NavLineManager::Peek();
    return nav != nullptr ? nav->GetDistanceToNavLine(m_navLineIndex, m_targetNavPointIndex, m_position) : 0.0f;
}

vector3df LogicCar::GetCurrentNavSegmentDir(const int* line, const int* point) const
{
    const NavLineManager* nav = NavLineManager::Peek();
    if (nav == nullptr)
        return {};
    return nav->GetSegment(line != nullptr ? *line : m_navLineIndex, point != nullptr ? *point : m_targetNavPointIndex);
}

void LogicCar::SaveState()
{
    SavedState& s = m_savedStates[m_saveIndex];
    s.position = m_position;
    s.rotation = m_rotation;
    s.displacement = ComputePhysicDisplacement(1);
    s.spin = m_spin;
    s.valid = 1;
    s.time = m_carTime;
    s.crashType = m_crashType;
    s.lastCollidedCar = m_lastCollidedCar;
    m_saveIndex = (m_saveIndex + 1) % SAVED_STATE_COUNT;
}

int LogicCar::GetCrashSaveIndex() const
{
    // Slot times are never negative, so with t below 0 no slot qualifies and
    // the answer is -1, never a slot that may hold nothing.
    const int t = m_carTime - 25;
    int result = -1;
    int best = 99999999;
    for (int i = 0; i < SAVED_STATE_COUNT; ++i)
    {
        const SavedState& s = m_savedStates[i];
        if (s.valid == 0 || s.time >= t)
            continue;
        if (t - s.time < best)
        {
            best = t - s.time;
            result = i;
        }
    }
    return result;
}

float LogicCar::GetDistanceWithPos(int line, int point, const vector3df& pos) const
{
    const NavLineManager* nav = NavLineManager::Peek();
    if (nav == nullptr)
        return 0;
    const float len = nav->GetNavLineLength(0);
    const float a = nav->GetRealDistanceLeft(m_navLineIndex, m_targetNavPointIndex, m_position);
    const float b = nav->GetRealDistanceLeft(line, point, pos);
    float d = std::max(a, b) - std::min(a, b);
    if (d > len / 2)
        d = len - d;
    const bool aHalf = a < len / 2;
    const bool bHalf = b < len / 2;
    float sign = 0;
    if (aHalf == bHalf)
        sign = a > b ? -1.0f : 1.0f;
    else
        sign = aHalf ? -1.0f : 1.0f;
    return sign * d;
}

float LogicCar::GetDistanceWithCar(const LogicCar* other, bool byRaceDistance, bool) const
{
    if (other == this || other == nullptr)
        return 0;
    if (byRaceDistance)
    {
        const NavLineManager* nav = NavLineManager::Peek();
        const float len = nav != nullptr ? nav->GetNavLineLength(0) : 0.0f;
        const float own = (len - m_distanceLeft) + len * static_cast<float>(m_currentLap + 1);
        const float theirs = (len - other->m_distanceLeft) + len * static_cast<float>(other->m_currentLap + 1);
        return own - theirs;
    }
    return GetDistanceWithPos(other->m_navLineIndex, other->m_targetNavPointIndex, other->m_position);
}

float LogicCar::CalculateSpeedDifference(const LogicCar* other) const
{
    const float theirs = other->GetCurrentSpeed(false);
    if (theirs == 0.0f)
        return 0;
    return std::fabs(GetCurrentSpeed(false) / theirs) * 100.0f;
}

bool LogicCar::ManageCarCollision(LogicCar* other)
{
    if (other == nullptr || CCollisionManager::s_pInstance == nullptr ||
        !CollideCars(*CCollisionManager::s_pInstance, this, other))
        return false;
    if (IsTrafficCar())
        other->CollidedWithTrafficCar(this);
    else
        other->CollidedWithRaceCar(this);
    if (other->IsTrafficCar())
        CollidedWithTrafficCar(other);
    else
        CollidedWithRaceCar(other);
    AddCollidedCar(other);
    other->AddCollidedCar(this);
    return true;
}

bool LogicCar::IsFrontToBackCollision(const LogicCar* other) const
{
    return (m_collisionFlags & COLLISION_REAR) != 0 && (other->m_collisionFlags & COLLISION_FRONT) != 0;
}

void LogicCar::SetActive(bool active)
{
    m_active = active ? 1 : 0;
    SetVisible(active);
}

void LogicCar::SetVisible(bool visible)
{
    if (m_rootNode != nullptr)
        m_rootNode->setVisible(visible);
}
