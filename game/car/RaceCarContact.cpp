// Contact between a race car and the cars it touches: who is taken down,
// smashed or wrecked, where a crash leads (the crash page, the takedown
// page or a timed respawn), the trophy bumps, and the damage and rider
// weights of the morphing meshes.
#include "game/car/RaceCar.h"

#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/car/TrafficCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/TrophyManager.h"
#include "game/car/CarControl.h"
#include "game/level/NavLineManager.h"

#include "engine/collada/CColladaMorphingMesh.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// Crash types of the physics part used by the contact rules.
constexpr int CONTACT_CRASH_HEAD_ON_TRAFFIC = 4;
constexpr int CONTACT_CRASH_INVINCIBLE = 6;
constexpr int CONTACT_CRASH_NITRO = 7;
// AI behaviours that attack.
constexpr int CONTACT_ATTACKING_BEHAVIOURS[] = {AIBHV_AGGRESSIVE, AIBHV_HUNTER, AIBHV_DEFENSIVE, AIBHV_ALIGN,
                                                AIBHV_ATTACK};

bool contactIsAttacking(const LogicCar* other)
{
    if (other == nullptr || other->IsTrafficCar())
        return false;
    const int behaviour = static_cast<const RaceCar*>(other)->m_ai.m_aiBehaviour;
    return std::find(std::begin(CONTACT_ATTACKING_BEHAVIOURS), std::end(CONTACT_ATTACKING_BEHAVIOURS), behaviour) !=
           std::end(CONTACT_ATTACKING_BEHAVIOURS);
}
} // namespace

bool RaceCar::IsInvincibleVSOtherCar(PhysicCar*) const
{
    return IsPlayerCar() && (World().IsFerovinMode() || IsPoweredUp());
}

bool RaceCar::TestNitroTakedown(LogicCar* other) const
{
    return other != nullptr && IsNitroBoosting(false) && m_NitroTakedownTime > 0 &&
           other->GetCurrentSpeed(false) <= m_NitroTakedownSpeed;
}

void RaceCar::CollidedWithRaceCar(LogicCar* other)
{
    if (other == nullptr)
        return;
    const bool player = IsPlayerCar();
    const bool nitro3 = player && GetNitroLevel(false) == NITRO_LEVEL_3;
    bool takedown = false;
    if (IsPoweredUp() || (World().IsFerovinMode() && player))
    {
        other->SetCrashType(static_cast<eCrashType>(CONTACT_CRASH_INVINCIBLE), false);
        other->SetCarDamage();
        takedown = true;
    }
    else if (TestNitroTakedown(other) || nitro3)
    {
        other->SetCrashType(static_cast<eCrashType>(CONTACT_CRASH_NITRO), false);
        other->SetCarDamage();
        takedown = true;
    }
    if (!player)
        return;
    ManageTriggeredReward(2, takedown, 0.0f);
    TrophyManager* trophies = TrophyManager::Peek();
    if (trophies != nullptr)
        trophies->m_hitRaceCar = true;
    if (m_BumpTimer > 750 && m_impactStrength >= 65.0f)
    {
        if (trophies != nullptr)
            trophies->BumpedOpponent(other->m_carIndex, World().GetClock());
        m_BumpTimer = 0;
    }
    // An attacker's touch lowers the player's wall-crash threshold until the
    // impact timer runs out (UpdateCar).
    if (contactIsAttacking(other))
        m_recentRaceCarHit = 1;
}

void RaceCar::CollidedWithTrafficCar(LogicCar* other)
{
    const bool player = IsPlayerCar();
    const int nitroLevel = GetNitroLevel(false);
    const bool nitro3 = player && nitroLevel == NITRO_LEVEL_3;
    if (other == nullptr || !other->IsTrafficCar())
        return;
    auto* traffic = static_cast<TrafficCar*>(other);
    bool takedown = false;
    bool smash = false;
    if (IsInvincibleVSOtherCar(traffic))
    {
        traffic->TakeDown();
        takedown = true;
    }
    else if (IsHeadOnCollision(traffic) && m_impactStrength > 200.0f)
    {
        if (nitroLevel != NITRO_LEVEL_3)
        {
            SetCrashType(static_cast<eCrashType>(CONTACT_CRASH_HEAD_ON_TRAFFIC), false);
            SetCarDamage();
        }
        if ((IsPlayerInMostRecentCollision() || traffic->IsPlayerInMostRecentCollision()) && !player)
        {
            // The crash counts for the player.
            if (LogicCar* playerCar = World().GetRaceCarAt(0))
                AddCollidedCar(playerCar);
        }
        else
            smash = nitroLevel == NITRO_LEVEL_3 && !(player && traffic->IsDisabled());
        traffic->TakeDown();
    }
    else if (traffic->m_takedownCountdown > 0)
    {
    }
    else if (nitro3)
    {
        traffic->TakeDown();
        takedown = true;
    }
    else if (CalculateSpeedDifference(traffic) >= 200.0f ||
             (traffic->m_collisionFlags & COLLISION_WALL_IMPACT) != 0)
    {
        traffic->TakeDown();
        smash = true;
    }
    if (!player)
        return;
    if (takedown)
        smash = false;
    ManageTriggeredReward(2, takedown, 0.0f);
    ManageTriggeredReward(4, smash, 0.0f);
}

void RaceCar::SaveRespawnPoint()
{
    m_RespawnPos = m_position;
    m_RespawnNavLine = m_navLineIndex;
    m_RespawnTargetPoint = m_targetNavPointIndex;
    m_RespawnLap = m_currentLap;
    m_RespawnNavLap = m_navLap;
}

void RaceCar::ManageCollisions(int ms)
{
    CarRaceWorld& world = World();
    if (IsPoweredUp() || (m_collisionFlags & COLLISION_LEAVE_CRASH) != 0)
        SetCrashMode(false);
    if ((m_collisionFlags & COLLISION_REPOSITION) != 0)
    {
        m_collidedCars.clear();
        const bool aiBeatThemAll = !IsPlayerCar() && world.GetRaceType() == RACE_BEAT_THEM_ALL;
        const float distance = aiBeatThemAll ? 50000.0f : -3000.0f;
        if (HasRespawnPoint())
        {
            SetPhysicPosition(m_RespawnPos);
            SetNavLineIndex(m_RespawnNavLine, false);
            m_targetNavPointIndex = m_RespawnTargetPoint;
            // Back before the line it may have slid over while it crashed:
            // the lap goes back with it, or the next crossing counts a lap
            // twice. In a network race the peers hear of it as of any lap.
            if (!world.IsOnlineRace())
                m_currentLap = m_RespawnLap;
            else if (m_currentLap != m_RespawnLap)
                ChangeLap(m_RespawnLap);
            // The crossings seen here go back with it too: a car driven from
            // another game has its lap from there, not from what was seen.
            m_navLap = m_RespawnNavLap;
            m_RespawnPos = travik::core::vector3df(0, 0, 0);
            m_RespawnNavLine = -1;
            m_RespawnTargetPoint = -1;
            m_RespawnLap = -1;
        }
        const travik::core::vector3df local = m_localVelocity;
        const float speed = m_speed;
        const int gear = m_gear;
        RepositionCarOnTrack(distance, true);
        m_ai.AIReset(true);
        if (m_RespawnKeepsVelocity)
        {
            // The crash page sets the car off at its restart speed: the
            // placement keeps it.
            m_localVelocity = local;
            m_speed = speed;
            m_gear = gear;
            m_velocity = GetLocalToWorldVec(local) * UNITS_PER_METRE;
            m_RespawnKeepsVelocity = false;
        }
        m_collisionFlags &= ~COLLISION_REPOSITION;
    }
    if (m_crashType != CRASH_NONE && (m_collisionFlags & COLLISION_CRASH_MODE) == 0)
    {
        if (m_crashType == 3)
            SetNavLineIndex(0, true);
        OnCrash();
        // The crash and takedown pages stop this timer and respawn the car
        // themselves; where no page runs, the car comes back on its own.
        m_crashModeTime = IsPlayerCar() ? CRASHCAM_TOTAL_TIME : CRASHAI_TOTAL_TIME;
        auto* playerCar = static_cast<RaceCar*>(world.GetRaceCarAt(0));
        if (IsPlayerCar())
        {
            m_CrashedCar = this;
            world.SelectMenu(MENU_RACE_CRASH);
        }
        else if (IsPlayerInMostRecentCollision() && world.GetRaceKind() != 1 && playerCar != nullptr)
        {
            const int crashType = m_crashType;
            // A car the player touched may be wrecked a frame after the
            // player's own crash began (a pile-up at the frame's end): the
            // takedown counts, but the player's crash stands with its page,
            // which the takedown page would close and take back. The victim
            // then comes back on its own.
            const bool playerCrashing = (playerCar->m_collisionFlags & COLLISION_CRASH_MODE) != 0;
            playerCar->m_lastTakedownCarIndex = m_carIndex;
            ++playerCar->m_TakedownCount;
            if (Game* game = Game::s_pInstance)
                if (PlayerProfile* profile = game->GetCurrentProfile())
                    ++profile->m_takedowns;
            if (playerCrashing)
            {
                SaveRespawnPoint();
            }
            else
            {
                playerCar->m_CrashedCar = this;
                world.SelectMenu(MENU_RACE_CRASH_AI);
            }
            if (crashType == 1 || crashType == 2 || crashType == 3 || crashType == CONTACT_CRASH_INVINCIBLE)
                playerCar->ManageTriggeredReward(3, true, 0.0f);
        }
        else
        {
            SaveRespawnPoint();
            if (playerCar != nullptr && playerCar->m_control != nullptr)
                playerCar->m_control->m_controlFlags = 0;
        }
    }
    PhysicCar::ManageCollisions(ms);
}

bool RaceCar::IsAlignedWithCar(const RaceCar* other) const
{
    if (other == nullptr)
        return false;
    const float d = std::fabs(GetDistanceWithCar(other, false, false) / 100.0f);
    if (d > 2.5f)
        return false;
    return m_position.getDistanceFrom(other->m_position) / 100.0f <= 5.0f;
}

void RaceCar::UpdateDamageWeight(int part, float weight)
{
    PhysicCar::UpdateDamageWeight(part, weight);
    const std::uint32_t flag = part == 0 ? 16u : part == 1 ? 32u : 0u;
    if (flag == 0)
        return;
    if (weight > 0.0f)
        m_lightFlags |= flag;
    else
        m_lightFlags &= ~flag;
}

float RaceCar::GetDriverWeight(int pose) const
{
    const travik::collada::CMorphingMesh* rider = m_MorphMeshes[MORPH_RIDER_SLOT];
    // Target 0 is the rider's base: a pose the mesh lacks weighs nothing.
    if (pose < 0 || pose >= 12 || rider == nullptr || !isMotorbikeWithRider() || m_DriverMorphTargets[pose] <= 0)
        return 0.0f;
    return rider->getWeight(static_cast<std::uint32_t>(m_DriverMorphTargets[pose]));
}

void RaceCar::SetDriverWeight(int pose, float weight)
{
    travik::collada::CMorphingMesh* rider = m_MorphMeshes[MORPH_RIDER_SLOT];
    if (pose < 0 || pose >= 12 || rider == nullptr || !isMotorbikeWithRider() || m_DriverMorphTargets[pose] <= 0)
        return;
    rider->setWeight(static_cast<std::uint32_t>(m_DriverMorphTargets[pose]), weight);
}

void RaceCar::UpdateMotoDriver(int)
{
    for (int i = 0; i < 12; ++i)
        if ((m_driverChanged & (1u << i)) != 0)
            SetDriverWeight(i, m_driverWeight[i]);
}

float RaceCar::GetSteeringAngleRatio() const
{
    if (IsPlayerCar())
        return (m_wheelSteerAngle < 0.0f ? -1.0f : 1.0f) * PhysicCar::GetSteeringAngleRatio();
    const float maxAngle = GetMaxSteeringAngle();
    return maxAngle != 0.0f ? m_wheelSteerAngle / maxAngle : 0.0f;
}
