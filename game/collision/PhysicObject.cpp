/*
 * Moves an object in discrete steps: displacement and turn are added to the position and angles,
 * and each change goes through SetPhysicPosition and SetPhysicRotation, which copy it into the
 * collidable and raise its dirty flags. SetPhysicsTimeFactor has to set the step length first,
 * since both update methods scale by it and a new object starts with a step of 0. Pushes and turns
 * come in two kinds, a persistent one that fades over the steps and a brief one that either update
 * clears after using it. UpdatePhysics fades by vector length, UpdateCrashPhysics by component.
 */
#include "game/collision/PhysicObject.h"

#include "game/collision/CCollisionManager.h"

#include <cmath>
#include <cstring>

using travik::core::vector3df;

namespace
{
constexpr float kTwoPi = 6.2831855f;

float wrapAngle(float a)
{
    // Angles come from small per-step increments; a non-finite angle would
    // never reach the range, so it is taken as 0.
    if (!std::isfinite(a))
    {
        return 0.0f;
    }
    if (a >= kTwoPi || a < 0.0f)
    {
        // fmod keeps the sign, so the result lies in (-2pi, 2pi): -1 stays -1 and becomes about
        // 5.28 below. A tiny negative such as -1e-9 rounds up to kTwoPi itself in that sum, so the
        // last test turns it into 0 and keeps 2pi out of the range.
        a = std::fmod(a, kTwoPi);
        if (a < 0.0f)
        {
            a += kTwoPi;
        }
        if (a >= kTwoPi)
        {
            a -= kTwoPi;
        }
    }
    return a;
}

// Shortens v by amount along its own direction; what the decrement covers
// becomes zero. A zero vector stays.
void shrinkVector(vector3df& v, float amount)
{
    const float lengthSQ = v.getLengthSQ();
    if (lengthSQ == 0.0f)
    {
        return;
    }
    // Without this case the factor below could turn negative and reverse the vector. With amount
    // 1, (3, 0, 4) has length 5 and is scaled by 0.8 to (2.4, 0, 3.2).
    if (lengthSQ <= amount * amount)
    {
        v = vector3df(0, 0, 0);
        return;
    }
    const float length = std::sqrt(lengthSQ);
    v *= (length - amount) / length;
}
} // namespace

PhysicObject::PhysicObject()
    : m_collidable(), m_collisionBody{}, m_position(0, 0, 0), m_previousPosition(0, 0, 0), m_rotationMatrix(),
      m_velocity(0, 0, 0), m_rotation(0, 0, 0), m_force(0, 0, 0), m_torque(0, 0, 0), m_frameForce(0, 0, 0),
      m_angularVelocity(0, 0, 0), m_timeStep(0), m_frameRatio(0), m_spin(0)
{
    // SetPhysicRotation writes nine of the sixteen elements, so the others keep what is set here.
    m_rotationMatrix.makeIdentity();
    m_rotationMatrix.setIdentityFlag(true);
    // Non-virtual call on purpose: a derived object is not built yet.
    PhysicObject::ResetPhysicValues();
    m_timeStep = 0;
    m_frameRatio = 0;
}

void PhysicObject::ResetPhysicValues()
{
    m_velocity = vector3df(0, 0, 0);
    m_force = vector3df(0, 0, 0);
    m_torque = vector3df(0, 0, 0);
    m_frameForce = vector3df(0, 0, 0);
    m_angularVelocity = vector3df(0, 0, 0);
    SetPhysicPosition(m_position);
    SetPhysicRotation(m_rotation, true);
    m_spin = 0;
}

void PhysicObject::SetPhysicsTimeFactor(int ms)
{
    m_timeStep = static_cast<float>(ms) / 1000.0f;
    // 33 ms gives a step of 0.033 and a ratio of about 1, so a persistent torque is roughly the
    // turn made in one 33 ms step, while m_angularVelocity is a turn per second.
    m_frameRatio = static_cast<float>(ms) / 1000.0f * 30.30303f;
}

void PhysicObject::SetPhysicPosition(const vector3df& pos)
{
    m_position = pos;
    m_collidable.m_position = pos;
    m_collidable.m_dirtyFlags |= CCollidable::DIRTY_POSITION;
}

void PhysicObject::SetPhysicRotation(const vector3df& rot, bool yawOnly)
{
    m_rotation = vector3df(wrapAngle(rot.x), wrapAngle(rot.y), wrapAngle(rot.z));
    m_collidable.m_rotation = m_rotation;
    m_collidable.m_rotationOffset = vector3df(0, 0, 0);
    m_collidable.m_dirtyFlags |= CCollidable::DIRTY_ROTATION;

    const float pitch = yawOnly ? 0.0f : m_rotation.x;
    const float roll = yawOnly ? 0.0f : m_rotation.z;
    const float cx = std::cos(pitch);
    const float sx = std::sin(pitch);
    const float cy = std::cos(m_rotation.y);
    const float sy = std::sin(m_rotation.y);
    const float cz = std::cos(roll);
    const float sz = std::sin(roll);
    travik::core::CMatrix4<float>& m = m_rotationMatrix;
    // With yaw only, the middle row and column reduce to (0, 1, 0); a yaw of a quarter turn takes
    // local (0, 0, 1) to world (1, 0, 0).
    m[0] = cy * cz;
    m[1] = cy * sz;
    m[2] = -sy;
    m[4] = sx * sy * cz - cx * sz;
    m[5] = sx * sy * sz + cx * cz;
    m[6] = sx * cy;
    m[8] = cx * sy * cz + sx * sz;
    m[9] = cx * sy * sz - sx * cz;
    m[10] = cx * cy;
    m.setIdentityFlag(false);
}

vector3df PhysicObject::GetLocalToWorldVec(const vector3df& v) const
{
    const travik::core::CMatrix4<float>& m = m_rotationMatrix;
    return vector3df(v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                     v.x * m[2] + v.y * m[6] + v.z * m[10]);
}

vector3df PhysicObject::GetWorldToLocalVec(const vector3df& v) const
{
    const travik::core::CMatrix4<float>& m = m_rotationMatrix;
    return vector3df(v.x * m[0] + v.y * m[1] + v.z * m[2], v.x * m[4] + v.y * m[5] + v.z * m[6],
                     v.x * m[8] + v.y * m[9] + v.z * m[10]);
}

void PhysicObject::AddForce(const vector3df& f, bool persistent, bool keepLarger)
{
    vector3df& target = persistent ? m_force : m_frameForce;
    if (keepLarger)
    {
        // The longer push replaces the other instead of adding to it, and a tie keeps the one in
        // place: (0, 0, 4) over (3, 0, 0) leaves (0, 0, 4).
        if (f.getLengthSQ() > target.getLengthSQ())
        {
            target = f;
        }
    }
    else
    {
        target += f;
    }
}

void PhysicObject::AddForce(float x, float y, float z, bool persistent, bool keepLarger)
{
    AddForce(vector3df(x, y, z), persistent, keepLarger);
}

void PhysicObject::ResetForce(bool persistent)
{
    (persistent ? m_force : m_frameForce) = vector3df(0, 0, 0);
}

void PhysicObject::AddTorque(const vector3df& t, bool persistent)
{
    (persistent ? m_torque : m_angularVelocity) += t;
}

void PhysicObject::AddTorque(float x, float y, float z, bool persistent)
{
    AddTorque(vector3df(x, y, z), persistent);
}

void PhysicObject::ResetTorque(bool persistent)
{
    (persistent ? m_torque : m_angularVelocity) = vector3df(0, 0, 0);
}

vector3df PhysicObject::ComputePhysicDisplacementOneSecond(float k) const
{
    return m_velocity * k + m_force + m_frameForce;
}

vector3df PhysicObject::ComputePhysicDisplacement(float k) const
{
    return ComputePhysicDisplacementOneSecond(k) * m_timeStep;
}

void PhysicObject::dissipate(float& value, float amount)
{
    if (value == 0.0f)
    {
        return;
    }
    const bool positive = value >= 0.0f;
    value -= positive ? amount : -amount;
    // A value that has stepped past zero is caught by the same test, so 0.1 less 0.2 ends at 0 and
    // not at -0.1. This relies on an amount of 0 or more.
    if (positive ? value <= 0.001f : value >= -0.001f)
    {
        value = 0.0f;
    }
}

bool PhysicObject::UpdateGroundPosition(bool computeHeight, bool lowest)
{
    if (CCollisionManager::s_pInstance != nullptr)
    {
        return CCollisionManager::s_pInstance->TestFloorWithContactPoints(m_collidable, true, computeHeight, lowest);
    }
    return true;
}

void PhysicObject::PhysicSetup(const vector3df& pos, const vector3df& rot, bool groundFlag, bool reset)
{
    // The reset comes first because it publishes the old place again; the floor test comes last
    // because it works on the collidable that the two setters fill. Its answer is dropped, so the
    // object stays placed even when no floor is found.
    if (reset)
    {
        ResetPhysicValues();
    }
    SetPhysicPosition(pos);
    SetPhysicRotation(rot, true);
    UpdateGroundPosition(true, groundFlag);
}

void PhysicObject::UpdatePhysics()
{
    SetPhysicPosition(m_position + ComputePhysicDisplacement(1.0f));
    SetPhysicRotation(m_rotation + m_angularVelocity * m_timeStep + m_torque * m_frameRatio, true);

    if (m_spin > 0.0f)
    {
        // The spin loses 85% a second: from 10, a step of 0.033 takes 0.2805. Proportional decay
        // alone would not reach 0, so anything under 1 is dropped at once; the cap covers steps
        // longer than about 1.18 s.
        float w = m_spin * 0.85f * m_timeStep;
        if (w > m_spin)
        {
            w = m_spin;
        }
        if (std::fabs(m_spin) <= std::fabs(w) || m_spin < 1.0f)
        {
            m_spin = 0.0f;
        }
        else
        {
            m_spin -= w;
        }
    }

    m_angularVelocity = vector3df(0, 0, 0);
    shrinkVector(m_torque, 100.0f * m_timeStep);
    m_frameForce = vector3df(0, 0, 0);
    shrinkVector(m_force, 1000.0f * m_timeStep);
}

void PhysicObject::UpdateCrashPhysics(bool hard, bool medium, bool clearTorque)
{
    SetPhysicPosition(m_position + ComputePhysicDisplacement(1.0f));
    SetPhysicRotation(m_rotation + m_angularVelocity * m_timeStep + m_torque * m_frameRatio, true);
    m_angularVelocity = vector3df(0, 0, 0);

    const float v = 0.003f * m_timeStep;
    if (hard)
    {
        dissipate(m_torque.x, v * 50.0f);
        dissipate(m_torque.y, v * 50.0f);
        dissipate(m_torque.z, v * 25.0f);
    }
    else if (medium)
    {
        dissipate(m_torque.x, v * 1.0f);
        dissipate(m_torque.y, v * 5.0f);
        dissipate(m_torque.z, v * 25.0f);
    }
    else
    {
        dissipate(m_torque.x, v * 1.0f);
        dissipate(m_torque.y, v * 1.0f);
        dissipate(m_torque.z, v * 5.0f);
    }
    if (clearTorque)
    {
        m_torque = vector3df(0, 0, 0);
    }
    m_frameForce = vector3df(0, 0, 0);

    // Taken per call, not scaled by the step. What is no larger than w is zeroed first so that the
    // subtraction cannot flip its sign: with w 5, an x of 12 leaves 7, while 3 goes to 0, then -5,
    // then 0 in the last pass. The exact comparison there also drops a 10 that has come down to 5.
    const float w = hard ? 25.0f : (medium ? 5.0f : 1.0f);
    float* components[3] = {&m_force.x, &m_force.y, &m_force.z};
    for (float* c : components)
    {
        if (std::fabs(*c) <= w)
        {
            *c = 0.0f;
        }
    }
    // A zero component counts as positive here; the last pass below brings
    // it back to zero.
    m_force.x -= m_force.x >= 0.0f ? w : -w;
    m_force.z -= m_force.z >= 0.0f ? w : -w;
    if (clearTorque)
    {
        m_force = vector3df(0, 0, 0);
    }
    for (float* c : components)
    {
        if (std::fabs(*c) == w)
        {
            *c = 0.0f;
        }
    }
}
