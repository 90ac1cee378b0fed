// Walls and impacts of PhysicCar: the four-ray prediction for fast steps,
// the wall push-out and response (yaw toward the wall, loss of speed), the
// notes of wall and car impacts (jolts, crash triggers, damage) and the
// bookkeeping of the cars touched. Displacements are in game units per
// step; the head-on speed cut (60 % per step of contact) is per step on
// purpose.
#include "game/car/PhysicCar.h"

#include "game/base/DeviceConfig.h"
#include "game/car/RaceCar.h"
#include "game/career/TrophyManager.h"
#include "game/collision/CCollisionManager.h"

#include <algorithm>
#include <cmath>

using travik::core::vector3df;

namespace
{
// Keeps a car out of walls and turns each contact into spin, lost speed, jolts, damage or a crash.
// A long step is first probed with four corner rays, and the post-prediction method then corrects
// the position and hands over to UpdateWallCollision. RespondToFace does the shared work for walls
// and wrecks, and NoteWallImpact decides whether the hit is a crash. The methods share
// m_collisionFlags, m_wallHit and m_wallSpin. ManageCollisions ages the timers, starts pending
// crashes and clears the contact flags for the next step.
constexpr float kWallPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

// Treats the angle as that of a line without direction: 2.5 becomes -0.64. One half turn is enough
// because the callers pass results of atan2.
float foldHalfTurn(float a)
{
    if (a > kHalfPi)
        return a - kWallPi;
    if (a < -kHalfPi)
        return a + kWallPi;
    return a;
}

// The horizontal part of v, normalised (zero stays zero).
vector3df flatUnit(const vector3df& v)
{
    vector3df f(v.x, 0, v.z);
    const float length = f.getLength();
    return length > 0.0f ? f / length : f;
}

vector3df yawed(const vector3df& v, float yaw)
{
    const float c = std::cos(yaw);
    const float s = std::sin(yaw);
    return vector3df(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

// Zero counts as positive here.
bool sameSide(float a, float b)
{
    return (a >= 0.0f) == (b >= 0.0f);
}
} // namespace

// True when the moved box no longer touches the box at its old place, for then a thin wall between
// the two could be skipped by an overlap test. The player's box is a square of the smallest extent
// e, so his steps are probed once they exceed 2e along an axis.
bool PhysicCar::UseWallCollisionPrediction(const vector3df& d) const
{
    travik::core::aabbox3df box;
    const CCollidable& c = m_collidable;
    if (IsPlayerCar())
    {
        const float e = std::min({c.m_frontLength, c.m_backLength, c.m_rightWidth, c.m_leftWidth});
        box = travik::core::aabbox3df(-e, 0, -e, e, c.m_height, e);
    }
    else
    {
        box = c.m_box;
    }
    const travik::core::aabbox3df moved(box.minEdge + d, box.maxEdge + d);
    return !moved.intersectsWithBox(box);
}

// Casts a ray from each corner at half height along the step and keeps the hit with the largest
// correction. It stores that hit in m_collidable.m_wallResult and marks the corner in bits 0 to 3,
// but does not move the car. With rotate, d is given in the car's own axes.
bool PhysicCar::UpdateWallCollisionPrediction(const vector3df& d, bool rotate)
{
    CCollisionManager* world = CCollisionManager::s_pInstance;
    if (world == nullptr)
        return false;
    const CCollidable& c = m_collidable;
    const float yaw = c.m_rotation.y + c.m_rotationOffset.y;
    const float h = c.m_height / 2.0f;
    const vector3df local[4] = {{-c.m_rightWidth, h, c.m_frontLength},
                                {c.m_leftWidth, h, c.m_frontLength},
                                {c.m_leftWidth, h, -c.m_backLength},
                                {-c.m_rightWidth, h, -c.m_backLength}};
    const vector3df step = rotate ? yawed(d, yaw) : d;
    bool any = false;
    // Starting below zero lets a hit with a zero correction count. On equal corrections the
    // earlier corner stays.
    float longest = -1;
    int best = -1;
    CCollisionResult bestResult{};
    for (int i = 0; i < 4; ++i)
    {
        const vector3df start = yawed(local[i], yaw) + c.m_position;
        m_wallRays[i].setLine(start, start + step);
        CCollisionResult result{};
        if (!world->TestWallRay(m_wallRays[i], result, false))
            continue;
        any = true;
        const float length = result.correction.getLengthSQ();
        if (length > longest)
        {
            longest = length;
            best = i;
            bestResult = result;
        }
    }
    if (best >= 0)
    {
        m_collidable.m_wallResult = bestResult;
        m_collisionFlags |= 0x1u << best;
    }
    return any;
}

void PhysicCar::UpdateWallCollisionPostPredition(bool hit, CCollisionResult result)
{
    if (!hit)
    {
        UpdateWallCollision(true);
        return;
    }
    const vector3df n = flatUnit(result.normal);
    const vector3df d = ComputePhysicDisplacement(1.0f);
    // Taken before UpdateWallCollision, whose response cuts the velocity and would make the impact
    // look weaker.
    result.impactSpeed = -(d.x * n.x + d.z * n.z);
    const vector3df B = GetLocalToWorldVec(vector3df(0, 0, -1));
    const float a = std::acos(std::clamp(-(B.x * n.x + B.z * n.z), -1.0f, 1.0f));
    SetPhysicPosition(m_position + result.correction);
    // The impact is not noted here, because the next line notes it with the speed from before the
    // correction. Noting both would count one hit twice.
    UpdateWallCollision(false);
    NoteWallImpact(result.impactSpeed, kWallPi - a);
}

// Tests the car's body against the walls, takes over the corrected position and responds to the
// wall. The contact time adds up over touching steps and returns to zero at the first step without
// a wall.
void PhysicCar::UpdateWallCollision(bool noteImpact)
{
    m_wallSpin = 0;
    m_wallContactTime += m_stepMs;
    CCollisionManager* world = CCollisionManager::s_pInstance;
    m_wallHit = CCollisionResult{};
    const bool hit = world != nullptr && world->TestWallHybrid(m_collidable, m_wallHit, true);
    if (!hit)
    {
        m_collisionFlags &= ~COLLISION_WALL_TOUCH;
        m_wallSpin = 0;
        m_wallContactTime = 0;
    }
    else
    {
        const vector3df n = flatUnit(m_wallHit.normal);
        const vector3df d = ComputePhysicDisplacement(1.0f);
        // The speed towards the wall is positive when the displacement runs against the normal. It
        // has to be read before RespondToFace slows the car.
        m_wallHit.impactSpeed = -(d.x * n.x + d.z * n.z);
        SetPhysicPosition(m_collidable.m_position);
        RespondToFace(n, m_wallHit.impactSpeed, noteImpact, true);
        m_lastWallHit = m_wallHit;
        m_collisionFlags |= COLLISION_WALL_TOUCH;
    }
    if (std::fabs(m_wallSpin) > 0.001f)
    {
        AddTorque(0, m_wallSpin, 0, false);
        if (hit)
        {
            // Turning can push a corner back into the wall, so the position is corrected once
            // more. The separate result keeps m_wallHit as it was, and this second contact brings
            // no further loss of speed.
            CCollisionResult scratch{};
            if (world->TestWallHybrid(m_collidable, scratch, true))
                SetPhysicPosition(m_collidable.m_position);
        }
    }
}

// Sorts the contact by the angle between car and face, and sets spin and loss of speed to match. n
// must be horizontal and of unit length. It adds to m_wallSpin without applying it; the caller
// turns it into torque.
PhysicCar::FaceHit PhysicCar::RespondToFace(const vector3df& n, float approach, bool noteImpact, bool wall)
{
    const int ms = m_stepMs;
    const float dt = m_stepSeconds;
    // Local -z points to the car's rear, since the front corners lie at +z. A dot of 1 is
    // therefore a hit straight with the nose, 0 is driving along the wall and -1 is a hit with the
    // rear.
    const vector3df B = flatUnit(GetLocalToWorldVec(vector3df(0, 0, -1)));
    const float dot = B.x * n.x + B.z * n.z;
    const float hitAngle = std::acos(std::clamp(-dot, -1.0f, 1.0f));
    const float cross = B.x * n.z - B.z * n.x;
    // m_wallAngleA is the angle to the wall's line and m_wallAngleB that to its normal; their
    // sizes add up to 90 degrees. At 30 degrees off the wall they are 30 and 60, so the car
    // glances. Equal signs, as with a zero normal, end the response without any effect.
    m_wallAngleA = foldHalfTurn(std::atan2(-dot, cross));
    m_wallAngleB = foldHalfTurn(std::atan2(cross, dot));
    m_wallHeadingAngle = std::acos(std::clamp(dot, -1.0f, 1.0f));
    if (sameSide(m_wallAngleA, m_wallAngleB))
        return FACE_NONE;

    FaceHit kind = FACE_GLANCING;
    const float spd = std::min(GetCurrentSpeed(false), 200.0f);
    const float t = static_cast<float>(ms);
    if (m_wallHeadingAngle > kHalfPi || (m_collisionFlags & (COLLISION_RAY_REAR_LEFT | COLLISION_RAY_REAR_RIGHT)) != 0)
        m_collisionFlags |= COLLISION_REAR;
    float k;
    // Without this bound a long step could turn the car by more than the angle it has to the wall.
    // A step of zero length leaves the spin alone.
    const auto limitSpin = [&](float bound) {
        // Keeps m_wallSpin x dt within +-bound.
        if (dt > 0.0f)
            m_wallSpin = std::clamp(m_wallSpin, -bound / dt, bound / dt);
    };
    if ((m_collisionFlags & COLLISION_REAR) != 0 && m_gear == 0)
    {
        m_wallHeadingAngle -= kHalfPi;
        m_wallSpin += -m_wallHeadingAngle * spd * 0.0001f * t;
        k = 0.15f * dt;
    }
    else if (std::fabs(m_wallAngleA) < std::fabs(m_wallAngleB))
    {
        m_wallSpin += -m_wallAngleA * spd * 0.004f * t;
        limitSpin(std::fabs(0.8f * m_wallAngleA));
        // The factors times dt are shares per second: at 20 ms this one takes 1.1 percent of the
        // speed per step, against 60 percent for the head-on case below.
        k = 0.55f * dt;
    }
    else if (std::fabs(m_wallAngleA) < 1.308997f)
    {
        // The limit of 1.308997 is 75 degrees, so a hit counts as head-on within 15 degrees of the
        // wall's normal.
        m_wallSpin += -m_wallAngleA * spd * 0.00008f * t;
        limitSpin(std::fabs(m_wallAngleA));
        k = 0.35f * dt;
    }
    else
    {
        m_wallSpin += -m_wallAngleB * spd * 0.00008f * t;
        limitSpin(std::fabs(m_wallAngleB));
        k = 0.6f; // per step: a head-on hit
        kind = FACE_HEAD_ON;
    }
    if ((m_flags & FLAG_DRIFT) != 0 && m_controlType == CONTROL_TYPE_PLAYER)
        m_wallSpin = 0;
    // Invincibility and the third nitro level spare the speed but not the spin, and the impact is
    // still noted.
    if (!IsInvincibleVSOtherCar(nullptr) && m_nitroLevel != NITRO_LEVEL_3)
        m_localVelocity *= std::max(1.0f - k, 0.0f);
    if (noteImpact)
        NoteWallImpact(approach, kWallPi - hitAngle, wall);
    return kind;
}

// Treats the side of a wreck as a wall for one hit. A car that is not closing in, or a direction
// without a horizontal part, is ignored.
void PhysicCar::MeetWreckFace(const vector3df& away, float approach, const vector3df& point)
{
    const vector3df n = flatUnit(away);
    if (approach <= 0.0f || n.getLengthSQ() == 0.0f)
        return;
    // The face is the wall of this hit: its crash pushes the car off it and
    // its jolt takes the car's corner nearest to the contact.
    m_wallHit = CCollisionResult{};
    m_wallHit.normal = n;
    m_wallHit.point = point;
    m_wallHit.impactSpeed = approach;
    // m_wallSpin belongs to the wall step, so it is set aside, used for this hit alone and put
    // back at the end. The velocity is kept as well, since RespondToFace cuts it.
    const float wallSpin = m_wallSpin;
    m_wallSpin = 0;
    const vector3df drive = m_localVelocity;
    const FaceHit kind = RespondToFace(n, approach, true, false);
    // Head-on, a wall takes 60 percent of the car's speed every step until
    // it stands; a car does not stand dead at a wreck: closing on it at the
    // speed a crash needs, it crashes as at a hard wall hit. Both go by the
    // closing speed, not the car's own: a wreck sliding ahead nearly as
    // fast is touched, not hit (at 250 km/h on one sliding at 245 the car
    // crashed). A car met at its rear (a wreck sliding into it: the rear
    // never crashes a car at a wall) or whose crash would be taken back
    // keeps its drive instead.
    if (kind == FACE_HEAD_ON)
    {
        if (CrashTakenBack() || (m_collisionFlags & COLLISION_REAR) != 0)
        {
            m_localVelocity = drive;
        }
        else
        {
            // From units per step to km/h: a closing distance worth 0.8 m in 0.02 s is 40 m/s, or
            // 144 km/h. A zero step counts as standing still.
            const float closingKmh = m_stepSeconds > 0.0f ? approach / m_stepSeconds / UNITS_PER_METRE * 3.6f : 0.0f;
            if (closingKmh >= CRASH_SPEED_KMH)
                SetCrashType(static_cast<eCrashType>(1), false);
            if (m_crashType == CRASH_NONE)
            {
                const vector3df d = ComputePhysicDisplacement(1.0f);
                const float own = std::sqrt(d.x * d.x + d.z * d.z);
                m_localVelocity = drive * (own > 0.0f ? std::max(1.0f - 0.6f * approach / own, 0.0f) : 0.0f);
            }
        }
    }
    if (std::fabs(m_wallSpin) > 0.001f)
        AddTorque(0, m_wallSpin, 0, false);
    m_wallSpin = wallSpin;
}

void PhysicCar::addJolt(const int (&plus)[2], const int (&minus)[2], float c)
{
    for (int i : plus)
        m_wheels[i].joltSpeed += c;
    for (int i : minus)
        m_wheels[i].joltSpeed -= c;
}

// Raises a crash for a single hard hit or for long grinding, then shakes the wheels and the
// camera. The angle is 0 for a hit with the nose and 90 degrees along the wall.
void PhysicCar::NoteWallImpact(float approach, float angle, bool wall)
{
    const int ms = m_stepMs;
    const float attr19 = attr(CAR_ATTR_WALL_TOLERANCE);
    const float M = DeviceConfig::s_crashAmplitudeModifier;
    m_impactStrength = approach * 0.1f;
    const bool player = IsPlayerCar();
    bool cosineApplied = false;
    float value = approach;
    if ((m_collisionFlags & COLLISION_REAR) == 0)
    {
        float K;
        // A recent car contact lowers the limit, so a car knocked into a wall crashes more easily.
        // With both factors at 1, a value of 140 crashes a player who was just hit by a race car,
        // but not one who was left alone. Hits with the rear skip this test.
        if (player)
            K = m_timeSinceCarImpact >= 1200 ? 145.0f : (m_recentRaceCarHit != 0 ? 137.0f : 145.0f);
        else
            K = m_timeSinceCarImpact >= 1200 ? 135.0f : 125.0f;
        if (player || m_timeSinceCarImpact >= 1200)
        {
            value = std::fabs(approach * std::cos(kHalfPi - angle));
            cosineApplied = true;
        }
        if (value > M * attr19 * K)
            SetCrashType(static_cast<eCrashType>(1), true);
    }
    if ((m_flags & FLAG_DRIFT) != 0 && m_controlType == CONTROL_TYPE_PLAYER && m_wallContactTime > m_wallDriftExitTime)
        m_driftExitPending = 1;
    if (!cosineApplied)
        value = std::fabs(approach * std::cos(kHalfPi - angle));

    const float t = static_cast<float>(ms);
    // The lower bound makes even a light touch add 2.2 per ms. A car that is not the player's
    // reaches 550 after 183 to 250 ms, before the decay in ManageCollisions is taken off.
    m_impactAccumulator += std::clamp(value, 2.2f * t, 3.0f * t);
    if (m_impactAccumulator > (player ? attr19 * 9000.0f : 550.0f))
        SetCrashType(static_cast<eCrashType>(2), true);

    const float c = InterpolateFloatClamp(0.0f, 100.0f, 0.0f, std::fabs(value), 15.0f);
    const int corner = m_collidable.GetClosestContactPoint(m_wallHit.point);
    // Below 45 degrees the kick runs between front and rear, otherwise between the two sides; the
    // corner nearest to the contact decides which pair gets the positive part.
    if (angle < 0.7853982f)
    {
        if (corner > 1)
            addJolt({2, 3}, {0, 1}, c);
        else
            addJolt({0, 1}, {2, 3}, c);
        if (player)
            m_cameraPitchOffset += c;
    }
    else if (corner == 1 || corner == 3)
    {
        addJolt({1, 3}, {0, 2}, c);
        if (player)
            m_cameraRollOffset += -c;
    }
    else
    {
        addJolt({0, 2}, {1, 3}, c);
        if (player)
            m_cameraRollOffset += c;
    }
    // Damage dents the body outside the pre-race and lose pages.
    if (DeviceConfig::s_useCarMorphMesh && (m_carFlags & CARFLAG_DAMAGE_MORPH) != 0 && m_crashType != CRASH_NONE &&
        GetPhysicRaceKind() != 1)
    {
        const float w = InterpolateFloatClamp(0.0f, 1.0f, 0.0f, std::fabs(value), 150.0f);
        const int end = corner < 2 ? 0 : 1;
        if (w > m_damageWeight[end])
            UpdateDamageWeight(end, w);
    }
    // The trophy for a race without touching a wall.
    if (player && wall)
        TrophyManager::GetInstance()->m_hitWall = true;
    m_collisionFlags |= COLLISION_WALL_IMPACT;
}

// Turns a contact between cars into spin and jolts. part is this car's share: below 0.5 it counts
// as the one being hit, which restarts m_timeSinceCarImpact and gives the jolts their positive
// sign. relative is a copy, so flattening it leaves the caller's vector alone.
void PhysicCar::NoteCarImpact(float part, vector3df relative, float contactAngle, float impactAngle, PhysicCar* other)
{
    relative.y = 0;
    m_lastImpactAngle = contactAngle;
    const float closing = relative.getLength();
    m_impactStrength = closing * 0.04f;
    const bool hit = part < 0.5f;
    if (hit)
        m_timeSinceCarImpact = 0;
    // Grows to 1 at a closing speed of 500 and is squared below, so a contact at 250 gives a
    // quarter of the spin.
    const float o = closing < 500.0f ? closing * 0.002f : 1.0f;
    const float ownMass = attr(CAR_ATTR_MASS);
    const float otherMass = other != nullptr ? other->attr(CAR_ATTR_MASS) : 0.0f;
    // Both masses are held between 250 and 2250, so the ratio stays between 1/9 and 9. A missing
    // mass counts as equal.
    const float r = (ownMass == 0.0f || otherMass == 0.0f)
                        ? 1.0f
                        : std::clamp(otherMass, 250.0f, 2250.0f) / std::clamp(ownMass, 250.0f, 2250.0f);
    const bool player = IsPlayerCar();
    if (!(player && std::fabs(contactAngle) < 0.5f))
    {
        const float f = player ? (r > 1.0f ? 0.75f : 0.3f) : (r > 1.0f ? 3.0f : 2.5f);
        // Softens the mass ratio: a player hit by a car of twice his mass gets 1.75, and the
        // result is capped at 2.5.
        const float G = 1.0f + (r - 1.0f) * f;
        const float q = player ? (hit ? 0.6f : 0.003f) : 2.0f;
        m_impactSpin += o * o * std::max(impactAngle, 0.0f) * (contactAngle <= 0.0f ? 1.0f : -1.0f) *
                        std::min(G, 2.5f) * (1.0f - part) * 0.007f * static_cast<float>(m_stepMs) * q;
    }
    float c = InterpolateFloatClamp(0.0f, 100.0f, 0.0f, m_impactStrength, 25.0f);
    if (!hit)
        c = -c;
    if ((m_collisionFlags & COLLISION_FRONT) != 0)
    {
        addJolt({0, 1}, {2, 3}, c);
        if (player)
            m_cameraPitchOffset += c;
    }
    if ((m_collisionFlags & COLLISION_REAR) != 0)
    {
        addJolt({2, 3}, {0, 1}, c);
        if (player)
            m_cameraPitchOffset += c;
    }
    if ((m_collisionFlags & COLLISION_SIDE_A) != 0)
    {
        addJolt({1, 3}, {0, 2}, c);
        if (player)
            m_cameraRollOffset += c;
    }
    if ((m_collisionFlags & COLLISION_SIDE_B) != 0)
    {
        addJolt({0, 2}, {1, 3}, c);
        if (player)
            m_cameraRollOffset += -c;
    }
    m_timeSinceCarContact = 0;
}

// Chooses the end to dent. Corner evidence comes first: a front flag alone together with a rear
// ray dents the rear. A contact with nothing but side flags leaves the body unchanged. The
// strength is the one the latest impact note left.
void PhysicCar::SetCarDamage()
{
    const std::uint32_t f = m_collisionFlags;
    const bool side = (f & (COLLISION_SIDE_A | COLLISION_SIDE_B)) != 0;
    int end;
    if ((f & (COLLISION_RAY_FRONT_RIGHT | COLLISION_RAY_FRONT_LEFT)) != 0 || ((f & COLLISION_FRONT) != 0 && side))
        end = 0;
    else if ((f & (COLLISION_RAY_REAR_LEFT | COLLISION_RAY_REAR_RIGHT)) != 0 || ((f & COLLISION_REAR) != 0 && side))
        end = 1;
    else if ((f & COLLISION_FRONT) != 0)
        end = 0;
    else if ((f & COLLISION_REAR) != 0)
        end = 1;
    else
        return;
    if (DeviceConfig::s_useCarMorphMesh && (m_carFlags & CARFLAG_DAMAGE_MORPH) != 0 && GetPhysicRaceKind() != 1)
    {
        const float w = InterpolateFloatClamp(0.0f, 1.0f, 0.0f, std::fabs(m_impactStrength), 150.0f);
        if (w > m_damageWeight[end])
            UpdateDamageWeight(end, w);
    }
}

bool PhysicCar::IsPlayerInMostRecentCollision() const
{
    // The local player's car, wherever the race keeps its cars.
    return std::any_of(m_collidedCars.begin(), m_collidedCars.end(),
                       [](const auto& entry) { return entry.first != nullptr && entry.first->IsPlayerCar(); });
}

// Both cars must be touching with their fronts and point more than 135 degrees apart. The null
// test comes first because the flags of the other car are read after it.
bool PhysicCar::IsHeadOnCollision(PhysicCar* other) const
{
    return other != nullptr && (m_collisionFlags & COLLISION_FRONT) != 0 &&
           (other->m_collisionFlags & COLLISION_FRONT) != 0 && GetAngleBetweenCar(other) > 2.3561945f;
}

// Comparing the two rear directions gives the same angle as comparing the fronts: 0 for the same
// heading, pi for opposite ones. A null car gives 0.
float PhysicCar::GetAngleBetweenCar(PhysicCar* other) const
{
    if (other == nullptr)
        return 0.0f;
    const vector3df a = flatUnit(GetLocalToWorldVec(vector3df(0, 0, -1)));
    const vector3df b = flatUnit(other->GetLocalToWorldVec(vector3df(0, 0, -1)));
    return std::acos(std::clamp(a.dotProduct(b), -1.0f, 1.0f));
}

void PhysicCar::AddFrameCarCollision(LogicCar* car)
{
    if (!IsFrameCarCollision(car))
        m_frameCarContacts.push_back(car);
}

void PhysicCar::AddCollidedCar(LogicCar* car)
{
    AddFrameCarCollision(car);
    m_collidedCars.emplace(car, 0u);
    m_lastCollidedCar = car;
    m_timeSinceCarContact = 0;
}

// During a crash the flags stay, so the crash can still see which side was hit.
void PhysicCar::ClearCollisionFlags()
{
    if (m_crashType == CRASH_NONE)
        m_collisionFlags &= ~(0xFFu | COLLISION_WALL_IMPACT);
}

// Closes the collision step. A pending crash goes first, the flags are then copied for later
// comparison, and clearing them comes last.
void PhysicCar::ManageCollisions(int ms)
{
    if (m_crashType != CRASH_NONE)
    {
        m_impactAccumulator = 0;
        InitCrash();
    }
    if ((m_collisionFlags & COLLISION_CRASH_MODE) != 0 && m_crashModeTime > 0)
    {
        m_crashModeTime -= ms;
        if (m_crashModeTime <= 0)
        {
            SetCrashMode(false);
            m_crashModeTime = 0;
            // Requests the repositioning in the same step in which crash mode runs out. It is set
            // before the copy below, so the previous flags hold it too.
            m_collisionFlags |= COLLISION_REPOSITION;
        }
    }
    m_previousCollisionFlags = m_collisionFlags;
    const bool player = IsPlayerCar();
    // The player loses 7 per ms, more than the 3 per ms a wall note can add, so grinding builds up
    // for him just within the time after a car contact.
    if (m_timeSinceCarContact > (player ? 800 : 700))
        m_impactAccumulator = std::max(m_impactAccumulator - static_cast<float>(ms) * (player ? 7.0f : 1.5f), 0.0f);
    for (auto it = m_collidedCars.begin(); it != m_collidedCars.end();)
    {
        if (it->second < 1500u)
        {
            // The max keeps a negative step from wrapping to a huge unsigned age. With steps of 20
            // ms an entry reaches 1500 on the 75th pass and is erased on the next.
            it->second += static_cast<unsigned>(std::max(m_stepMs, 0));
            ++it;
        }
        else
        {
            it = m_collidedCars.erase(it);
        }
    }
    ClearCollisionFlags();
}
