/*
 * Drives a traffic car along its nav line, at a speed that normally depends on its angle to the
 * player and on the cars ahead. Respawn places and activates the car; UpdateCar then steers it,
 * sets its speed, runs its timers and updates its effects, while a replay runs only the honk and
 * the effects. Collisions reach the update through shared countdowns: CollidedWithRaceCar and
 * TakeDown start them, and UpdateCar counts them down and decides from them when walls matter. The
 * car does not remove itself; it only sets m_shouldRemove.
 */
#include "game/car/TrafficCar.h"

#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/base/PrintScreen.h"
#include "game/camera/Camera.h"
#include "game/level/CustomAnimator.h"
#include "game/car/CarControl.h"
#include "game/sound/SoundManager.h"
#include "game/level/NavLineManager.h"
#include "game/car/TrafficManager.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/device/IDevice.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/IReadFile.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using travik::core::vector3df;

namespace
{
constexpr float kTrafficPi = 3.1415927f;
// The force per km/h of target speed and the downward push.
constexpr float kTrafficForcePerKmh = 30.30303f;
constexpr float kTrafficDownForce = -297.1712f;
// Squared: 800 units (pass-by) and 15000 units (drawn).
constexpr float kPassByRangeSQ = 640000.0f;
constexpr float kTrafficDrawRangeSQ = 2.25e8f;

Camera* trafficCamera()
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetCamera() : nullptr;
}

LogicCar* trafficPlayer()
{
    const TrafficManager* manager = TrafficManager::Peek();
    return manager != nullptr ? manager->GetPlayerCar() : nullptr;
}

float wrapPi(float a)
{
    while (a > kTrafficPi)
        a -= 2.0f * kTrafficPi;
    while (a < -kTrafficPi)
        a += 2.0f * kTrafficPi;
    return a;
}

// The model's body from entry 2 of its traffic pack, under the game's
// scene root; null without a device, a pack entry or a database. The entry
// is read whole and handed over as a file of its own, named after the pack.
travik::scene::ISceneNode* trafficBody(int model)
{
    Game* game = Game::s_pInstance;
    travik::IDevice* device = game != nullptr ? game->GetDevice() : nullptr;
    travik::video::IVideoDriver* driver = device != nullptr ? device->getVideoDriver() : nullptr;
    travik::scene::CSceneManager* scenes = game != nullptr ? game->GetSceneManager() : nullptr;
    TrafficManager* catalogue = TrafficManager::Peek();
    if (driver == nullptr || scenes == nullptr || catalogue == nullptr)
        return nullptr;
    travik::io::IReadFile* entry = catalogue->GetPackFile(model, catalogue->GetObjectId());
    if (entry == nullptr)
        return nullptr;
    // The pack file comes open at the entry; the database, the pack's last
    // entry, runs to the end of the file.
    const long size = static_cast<long>(entry->getSize()) - static_cast<long>(entry->getPos());
    auto* bytes = size > 0 ? new std::uint8_t[static_cast<std::size_t>(size)] : nullptr;
    const bool read = bytes != nullptr && entry->read(bytes, static_cast<std::uint32_t>(size)) == size;
    entry->drop();
    if (!read)
    {
        delete[] bytes;
        return nullptr;
    }
    const std::string name = catalogue->GetPackFilename(model) + ".bdae";
    auto* file = new travik::io::CMemoryReadFile(bytes, static_cast<std::int32_t>(size), name.c_str(), true);
    travik::scene::ISceneNode* body = travik::collada::CColladaDatabase::constructScene(driver, file, true);
    file->drop();
    if (body != nullptr)
        scenes->getRootSceneNode()->addChild(body);
    return body;
}
} // namespace

// A car starts inactive and with m_lod at -1, so IsViewable rejects it until an update has run.
// The explosion hangs hidden under the body; the forklift, or a car without a body, gets none.
TrafficCar::TrafficCar(int model, CarRaceWorld* scene, int index, eControlType control)
    : LogicCar(CARTYPE_TRAFFIC, model, scene, index, control, nullptr, -1), m_model(model)
{
    m_lod = -1;
    // The car keeps one reference to its body (released by the base).
    m_rootNode = trafficBody(model);
    // The forklift drives at a speed of its own and never honks.
    if (model == MODEL_FORKLIFT)
    {
        m_special = true;
        if (m_maxSpeed > 0)
            m_ownSpeed = static_cast<float>(m_maxSpeed);
    }
    SetActive(false);
    if (m_special || m_rootNode == nullptr)
        return;
    // A body exists only if trafficBody found the game, its device and a driver, so these need no
    // null test here.
    travik::video::IVideoDriver* driver = Game::s_pInstance->GetDevice()->getVideoDriver();
    m_explosionNode = travik::collada::CColladaDatabase::constructScene(driver, "fx_explosion_effect_01.bdae");
    if (m_explosionNode == nullptr)
        return;
    m_rootNode->addChild(m_explosionNode);
    m_explosionNode->setPosition(vector3df(0, 80, 150));
    m_explosionAnimator = CustomAnimator::createAnimator(m_explosionNode, "fx_explosion_effect_01.bdae");
    m_explosionNode->setVisible(false);
}

TrafficCar::~TrafficCar()
{
    if (m_explosionNode == nullptr)
        return;
    // The animator lets go of the node before the node leaves the body and its reference is
    // dropped. This has to happen here, because the base releases the body afterwards.
    if (m_explosionAnimator)
        m_explosionAnimator->removeAnimator(m_explosionNode);
    m_explosionAnimator.reset();
    m_explosionNode->remove();
    m_explosionNode->drop();
    m_explosionNode = nullptr;
}

void TrafficCar::TrafficReset()
{
    m_swerveAngle = 0;
    m_closeRewarded = false;
    m_activationTime = -1;
    m_wallTimeAfterHit = 0;
    m_takedownCountdown = 0;
    m_shouldRemove = false;
    // A full timer lets the car honk on its first update.
    m_passByTimer = PASSBY_INTERVAL;
    m_swerveTimer = 0;
}

// Resets on each activation, even of a car that was already active. The body is shown only at the
// end of the next UpdateCar, after the car has been placed and moved.
void TrafficCar::SetActive(bool active)
{
    LogicCar::SetActive(active);
    if (IsActive())
    {
        TrafficReset();
        m_showBodyPending = true;
    }
}

// The yaw follows the track at the point: a direction of (1, 0, 0) gives pi / 2, and the fallback
// (0, 0, 1) gives 0. Line, point and m_despawnAtEnd are set before the closing UpdateNavLine, and
// TrafficReset leaves them alone.
void TrafficCar::Respawn(bool reverse, bool despawnAtEnd, int line, int point, vector3df position)
{
    const NavLineManager* nav = NavLineManager::Peek();
    const vector3df direction =
        nav != nullptr ? nav->GetProjectedTrackOrientation(line, point, reverse) : vector3df(0, 0, 1);
    const float yaw = std::atan2(direction.x, direction.z);
    PhysicSetup(position, vector3df(0, yaw, 0), true, true);
    SetNavLineIndex(line, false);
    SetTargetNavPointIndex(point, true);
    m_despawnAtEnd = despawnAtEnd;
    SetActive(true);
    UpdateNavLine(0);
}

// The speed falls evenly from 120 at 0 degrees to 17 at 180: 90 degrees gives 90 * 103 / 180 + 17
// = 68.5, which is also the value without a player. The forklift skips all of this, the slowing
// for cars ahead included.
float TrafficCar::GetMaxSpeed(bool forward, float distanceLeft) const
{
    if (m_special)
        return m_ownSpeed;
    LogicCar* player = trafficPlayer();
    const float a = player != nullptr ? GetAngleBetweenCar(player) * 180.0f / kTrafficPi : 90.0f;
    float v = 0;
    if (a < 0.0f)
        v = 120.0f;
    else if (a > 180.0f)
        v = 17.0f;
    else
        v = (180.0f - a) * 103.0f / 180.0f + 17.0f;
    const TrafficManager* manager = TrafficManager::Peek();
    const NavLineManager* nav = NavLineManager::Peek();
    if (manager == nullptr || nav == nullptr)
        return v;
    for (TrafficCar* other : manager->m_trafficCars)
    {
        if (other == nullptr || other == this || !other->IsActive() || other->m_navLineIndex != m_navLineIndex)
            continue;
        // Both distances are measured in this car's direction, so a positive gap means the other
        // car is nearer the end, that is, ahead. The cuts multiply: cars 10 and 25 ahead leave
        // 0.12 * 0.5 of the speed, so 68.5 becomes about 4.1.
        const float gap =
            (distanceLeft - nav->GetDistanceLeft(m_navLineIndex, other->m_targetNavPointIndex, other->m_position,
                                                 forward)) /
            100.0f;
        if (gap <= 0.0f)
            continue;
        if (gap < 8.0f)
            v = 0;
        else if (gap < 12.0f)
            v *= 0.12f;
        else if (gap < 20.0f)
            v *= 0.25f;
        else if (gap < 30.0f)
            v *= 0.5f;
    }
    return v;
}

// Gives the heading minus the bearing to the target, so the steering has to take the opposite
// sign. Wrapping keeps the turn short: heading 3.0 and bearing -3.0 give 6.0, which becomes about
// -0.28. Zero, meaning straight on, comes back when there is no line or the target has no
// horizontal offset.
float TrafficCar::ComputeTrafficAimAngle() const
{
    const NavLineManager* nav = NavLineManager::Peek();
    if (nav == nullptr || nav->GetNavLine(m_navLineIndex) == nullptr)
        return 0;
    vector3df target = nav->GetPoint(m_navLineIndex, m_targetNavPointIndex);
    // A target under the car gives no direction: the point after it does.
    if ((target - m_position).getLengthSQ() < 90000.0f)
        target = nav->GetPoint(m_navLineIndex, nav->GetNextPointIndex(m_navLineIndex, m_targetNavPointIndex));
    const vector3df d = target - m_position;
    if (d.x * d.x + d.z * d.z <= 0.0f)
        return 0;
    return wrapPi(m_rotation.y - std::atan2(d.x, d.z));
}

void TrafficCar::UpdateHonk(LogicCar* player)
{
    if (World().GetRaceKind() == 1 || m_special)
        return;
    // Each honk sets the timer to zero, so this keeps the car quiet for PASSBY_INTERVAL afterwards
    // and forgets the sound it last chose.
    if (m_passByTimer < static_cast<unsigned>(PASSBY_INTERVAL) || m_takedownCountdown > 0)
    {
        m_passBySound = -1;
        return;
    }
    if (player == nullptr)
        return;
    SoundManager* sounds = SoundManager::Peek();
    if (m_passBySound != -1 && sounds != nullptr && sounds->IsSoundPlaying(m_passBySound, -1))
        return;
    if (player->m_position.getDistanceFromSQ(m_position) >= kPassByRangeSQ)
        return;
    if (std::fabs(player->GetCurrentSpeed(false) - GetCurrentSpeed(false)) > 50.0f)
    {
        m_passByTimer = 0;
        if (GetAngleBetweenCar(player) <= kTrafficPi / 2.0f)
            m_passBySound = SOUND_PASSBY_RIGHT + getRand(0, 4);
        else
            m_passBySound = SOUND_PASSBY_LEFT + getRand(0, 3);
    }
    // The timer is zero here only when a sound has just been chosen above, so a car that is near
    // but about as fast as the player plays nothing.
    if (m_passByTimer == 0 && m_passBySound != -1 && sounds != nullptr)
        sounds->Play3D(m_passBySound, m_position, false, 1.0f);
}

void TrafficCar::CollidedWithRaceCar(LogicCar* other)
{
    // Off its lane the car meets the walls like any car, until it has swerved
    // and found its lane again.
    m_wallTimeAfterHit = SWERVE_TIME + WALL_GRACE_TIME;
    // The timer runs down from SWERVE_TIME, which gives three cases. At zero a hit starts a
    // swerve; in the last SWERVE_TAKEDOWN of a swerve it wrecks the car; earlier in the swerve it
    // is ignored, so the contact that began the swerve does not count twice.
    if (m_swerveTimer > 0.0f && m_swerveTimer < static_cast<float>(SWERVE_TAKEDOWN))
    {
        TakeDown();
        return;
    }
    if (m_swerveTimer != 0.0f)
        return;
    m_swerveAngle = getRand(0.35f, 0.55f);
    if (other != nullptr && IsFrontToBackCollision(other))
    {
        if (getRand(0, 1) == 1)
            m_swerveAngle = -m_swerveAngle;
    }
    else if ((m_collisionFlags & COLLISION_SIDE_B) != 0)
    {
        m_swerveAngle = -m_swerveAngle;
    }
    m_swerveTimer = static_cast<float>(SWERVE_TIME);
}

// Does nothing while the countdown runs, so further hits cannot prolong the wreck. Zeroing
// m_crashTime restarts the phases that DoCollisions reads.
void TrafficCar::TakeDown()
{
    if (m_takedownCountdown > 0)
        return;
    SetCrashType(static_cast<eCrashType>(8), false);
    m_takedownCountdown = CRASHCAM_TOTAL_TIME;
    m_crashTime = 0;
}

// A crashed car still collides at first, then passes through a stretch without collisions: a crash
// time of 199 gives true, 200 to 1000 give false, and 1001 gives true again.
bool TrafficCar::DoCollisions() const
{
    if (m_crashType != CRASH_NONE && m_crashTime >= 200)
        return m_crashTime > 1000;
    return true;
}

void TrafficCar::ManageCollisions(int dt)
{
    if (m_crashType != CRASH_NONE && (m_collisionFlags & COLLISION_CRASH_MODE) == 0)
    {
        m_crashModeTime = CRASHTRAFFIC_TOTAL_TIME;
        m_crashAnimIndex = -1;
        // The scripted event of the player's wall-type traffic crash
        // belongs to the race scripts.
    }
    // The request is cleared before the base call, so the base does not see it: a traffic car is
    // hidden and marked for removal instead of being put back on the road.
    if ((m_collisionFlags & COLLISION_REPOSITION) != 0)
    {
        m_collidedCars.clear();
        m_shouldRemove = true;
        ResetPhysicValues();
        SetVisible(false);
        m_collisionFlags &= ~COLLISION_REPOSITION;
    }
    PhysicCar::ManageCollisions(dt);
}

void TrafficCar::UpdateCar(int dt)
{
    if (!IsActive())
        return;
    LogicCar::UpdateCar(dt);
    m_activationTime += dt;
    m_passByTimer += static_cast<unsigned>(std::max(dt, 0));
    UpdateNavLine(dt);

    const bool forward = !m_despawnAtEnd;
    const NavLineManager* nav = NavLineManager::Peek();
    const float distance =
        nav != nullptr ? nav->GetDistanceLeft(m_navLineIndex, m_targetNavPointIndex, m_position, forward) : 0.0f;
    m_laneDistance = distance;
    const float d = std::fabs(distance) / 100.0f;
    const bool arrived = m_despawnAtEnd && d < 2.0f;

    if (m_control != nullptr)
        m_control->m_controlFlags = 0;
    m_inputFlags = 0;

    if ((m_collisionFlags & COLLISION_CRASH_MODE) == 0 && !arrived)
    {
        // The model's turning (its maximum steering angle) sets how far the
        // car may turn in a step.
        float limit = GetMaxSteeringAngle() * kTrafficPi / 36.0f;
        float aim = 0;
        if (m_swerveTimer > 0.0f)
        {
            // A maximum steering angle of 6 allows 6 * pi / 36, about 0.52, and a swerve cuts that
            // to about 0.31. The swerve aims at a fixed angle, so it keeps turning the same way
            // until its timer ends and the nav line takes over again.
            m_swerveTimer = std::max(m_swerveTimer - static_cast<float>(dt), 0.0f);
            aim = m_swerveAngle;
            limit *= 0.6f;
        }
        else
        {
            aim = ComputeTrafficAimAngle();
        }
        float steer = std::clamp(-aim, -limit, limit);
        // A change of turning direction is cut to a third, which damps weaving: after 0.2, a
        // wanted -0.3 becomes about -0.1.
        if ((steer > 0.0f && m_lastSteering < 0.0f) || (steer < 0.0f && m_lastSteering > 0.0f))
            steer *= 0.33f;
        m_lastSteering = steer;
        AddTorque(0, steer * kTrafficForcePerKmh, 0, false);
    }

    if (m_crashType != CRASH_NONE)
        m_crashTime += dt;

    UpdateHonk(trafficPlayer());

    if (m_crashAnimIndex == -1)
    {
        UpdatePhysicsLite(dt, false);
        m_angularVelocity = vector3df(0, 0, 0);
        float target = arrived ? 0.0f : GetMaxSpeed(forward, distance);
        // Slows the car over the last 30 before the end: at 15 the target is halved, and within 2
        // it is already zero because the car has arrived.
        if (m_despawnAtEnd && d < 30.0f)
            target *= d / 30.0f;
        m_targetSpeed = target;
        m_speed = target;
        AddForce(GetLocalToWorldVec(vector3df(0, kTrafficDownForce, target * kTrafficForcePerKmh)), false, false);
        SaveState();
    }

    if (m_takedownCountdown > 0)
    {
        m_takedownCountdown -= dt;
        if (m_takedownCountdown <= 0)
        {
            m_takedownCountdown = 0;
            m_shouldRemove = true;
        }
    }

    m_wallTimeAfterHit = std::max(m_wallTimeAfterHit - dt, 0);
    // Walls are ignored while the car simply keeps to its lane. They count just after activation,
    // during a wreck and after a hit, where the wait outlasts the swerve by WALL_GRACE_TIME.
    m_wallCollisionEnabled =
        (m_activationTime < WALL_GRACE_TIME || m_takedownCountdown > 0 || m_wallTimeAfterHit > 0) ? 1 : 0;

    // A wall impact acts like a second hit by a race car, within the same late part of the swerve.
    if (m_swerveTimer > 0.0f && m_swerveTimer < static_cast<float>(SWERVE_TAKEDOWN) &&
        (m_collisionFlags & COLLISION_WALL_IMPACT) != 0)
        TakeDown();

    // An arrived car stands still until it is out of view. The check uses m_lod from the previous
    // update, as UpdateEffects runs further down.
    if (arrived && !IsViewable())
        m_shouldRemove = true;

    m_wheelSteerAngle = -m_steeringAngle;
    UpdateEffects(dt);
    if (m_showBodyPending)
    {
        SetVisible(true);
        m_showBodyPending = false;
    }
}

void TrafficCar::UpdateCarReplay(int dt)
{
    if (!IsActive())
        return;
    m_passByTimer += static_cast<unsigned>(std::max(dt, 0));
    UpdateHonk(trafficPlayer());
    UpdateEffects(dt);
}

void TrafficCar::UpdateEffects(int)
{
    if (Camera* camera = trafficCamera())
    {
        const travik::scene::ICameraSceneNode* node = camera->GetCameraNode();
        const vector3df eye = node != nullptr ? node->getAbsolutePosition() : vector3df(0, 0, 0);
        if (eye.getDistanceFromSQ(m_position) > kTrafficDrawRangeSQ || !IsActive() || m_shouldRemove)
            m_lod = -1;
        else
            m_lod = 1;
    }
    SetVisible(IsViewable());
    const bool crashMode = (m_collisionFlags & COLLISION_CRASH_MODE) != 0;
    // The explosion shows from the first frame of crash mode to the first
    // frame after it.
    if (crashMode && !m_wasInCrashMode)
    {
        m_explosionShown = m_explosionNode != nullptr;
        if (m_explosionNode != nullptr)
        {
            m_explosionNode->setVisible(true);
            if (m_explosionAnimator)
                m_explosionAnimator->setAnimation("start", false, false);
        }
    }
    else if (!crashMode && m_wasInCrashMode)
    {
        m_explosionShown = false;
        if (m_explosionNode != nullptr)
        {
            if (m_explosionAnimator)
                m_explosionAnimator->setAnimation("idle", false, false);
            m_explosionNode->setVisible(false);
        }
    }
    m_wasInCrashMode = crashMode;
}

bool TrafficCar::IsViewable() const
{
    if (m_lod == -1)
        return false;
    const Camera* camera = trafficCamera();
    if (camera == nullptr)
        return false;
    // The box is not turned with the car, so the largest of its lengths is used on each side, and
    // never less than 100.
    const float reach = std::max({m_frontLength, m_rearLength, m_halfWidth, 100.0f});
    const travik::core::aabbox3d<float> box(m_position - vector3df(reach, reach, reach),
                                            m_position + vector3df(reach, reach, reach));
    return camera->IsInViewFrustrum(box);
}

void TrafficCar::ResetCar()
{
    TrafficReset();
    SetCarControlType(CONTROL_TYPE_AI);
    LogicCar::ResetCar();
}

// A replay keeps the control type as it is; only the ordinary reset hands the car to the AI.
void TrafficCar::ResetCarReplay()
{
    TrafficReset();
    LogicCar::ResetCar();
}

void TrafficCar::PrintDebugInfo(int page)
{
    if (page != 4)
        return;
    const TrafficManager* manager = TrafficManager::Peek();
    const int count = manager != nullptr ? manager->GetTrafficCount() : 0;
    // Stacks the lines upwards from the bottom edge, 14 pixels apart: with 10 cars, index 9 lies
    // 14 above the edge and index 0 lies 140 above it.
    const int y = (m_carIndex - count) * 14 + Game::NATIVE_SCREEN_HEIGHT;
    const Camera* camera = trafficCamera();
    const ePrintColor color =
        static_cast<ePrintColor>(camera != nullptr && camera->m_followTraffic && camera->m_followedCar == m_carIndex
                                     ? 2
                                     : 0);
    char line[160];
    if (!IsActive())
    {
        std::snprintf(line, sizeof line, "%d.#%i inactive", m_carIndex, m_model);
    }
    else
    {
        LogicCar* player = trafficPlayer();
        const int along = player != nullptr ? static_cast<int>(GetDistanceWithCar(player, false) / 100.0f) : 0;
        std::snprintf(line, sizeof line, "%d.#%i %dm %.2f %.1f dist = %dm line(%d,%d) %s", m_carIndex, m_model,
                      along, static_cast<double>(m_targetSpeed),
                      static_cast<double>(m_lastSteering * 180.0f / kTrafficPi),
                      static_cast<int>(m_laneDistance / 100.0f), m_navLineIndex, m_targetNavPointIndex,
                      m_despawnAtEnd ? "despawn" : "");
    }
    PrintScreen(line, 10, y, color);
}
