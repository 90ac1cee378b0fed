#pragma once

// The small rigid-body core under every car and under level objects that need
// a place, an orientation and a collision participant. Kinematic: forces are
// velocity pushes in game units per second, torques are angle increments, and
// there is no mass here.
#include "game/collision/CCollidable.h"

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/vector3d.h"

#include <cstdint>

class PhysicObject
{
public:
    PhysicObject();
    virtual ~PhysicObject() = default;
    PhysicObject(const PhysicObject&) = delete;
    PhysicObject& operator=(const PhysicObject&) = delete;

    virtual void ResetPhysicValues();
    virtual void SetPhysicsTimeFactor(int ms);
    virtual void UpdatePhysics();
    virtual void UpdateCrashPhysics(bool hard, bool medium, bool clearTorque);
    // Puts the collidable on the loaded track's floor and answers whether a
    // floor was found; without a collision world there is no floor, nothing
    // happens and the answer is true.
    virtual bool UpdateGroundPosition(bool computeHeight, bool lowest);

    void SetPhysicPosition(const travik::core::vector3df& pos);
    // Wraps each angle into [0, 2pi). With yawOnly the matrix turns about the
    // vertical axis only; the stored pitch and roll stay as given.
    void SetPhysicRotation(const travik::core::vector3df& rot, bool yawOnly);

    // The matrix acts on column vectors (element 4 x column + row), so these
    // are M.v and its transpose applied to v.
    travik::core::vector3df GetLocalToWorldVec(const travik::core::vector3df& v) const;
    travik::core::vector3df GetWorldToLocalVec(const travik::core::vector3df& v) const;

    void AddForce(const travik::core::vector3df& f, bool persistent, bool keepLarger);
    void AddForce(float x, float y, float z, bool persistent, bool keepLarger);
    void ResetForce(bool persistent);
    void AddTorque(const travik::core::vector3df& t, bool persistent);
    void AddTorque(float x, float y, float z, bool persistent);
    void ResetTorque(bool persistent);

    travik::core::vector3df ComputePhysicDisplacementOneSecond(float k) const;
    travik::core::vector3df ComputePhysicDisplacement(float k) const;

    void PhysicSetup(const travik::core::vector3df& pos, const travik::core::vector3df& rot, bool groundFlag,
                     bool reset);

    // Moves value toward zero by amount; what is left within 0.001 of zero
    // becomes zero.
    static void dissipate(float& value, float amount);

    CCollidable m_collidable;
    std::uint32_t m_collisionBody[12];
    travik::core::vector3df m_position;
    travik::core::vector3df m_previousPosition;
    travik::core::CMatrix4<float> m_rotationMatrix;
    travik::core::vector3df m_velocity;
    travik::core::vector3df m_rotation;
    travik::core::vector3df m_force;
    travik::core::vector3df m_torque;
    travik::core::vector3df m_frameForce;
    travik::core::vector3df m_angularVelocity;
    float m_timeStep;
    float m_frameRatio;
    float m_spin;
};
