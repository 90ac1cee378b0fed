// Ground, gravity and road surface of PhysicCar: the weight and downforce on
// the two axles, the wheel loads, and the grip and resistance of the
// surfaces under the wheels.
#include "game/car/PhysicCar.h"

#include "game/collision/CCollisionManager.h"

#include <cmath>

using travik::core::vector3df;

namespace
{
constexpr float kGroundGravity = 9.80665f; // m/s^2

// Per surface kind: the m_flags bit, the front and rear grip multiplier
// attributes and the resistance attribute (-1: none).
struct SurfaceKind
{
    std::uint32_t flag;
    int frontGrip;
    int rearGrip;
    int resistance;
};

const SurfaceKind kSurfaceKinds[] = {
    {0x4, -1, -1, -1},   // 0 molvan
    {0x8, 48, 55, 61},   // 1 brick
    {0x20, 46, 53, 59},  // 2 grass
    {0x10, 47, 54, 60},  // 3 sand
    {0x40, 49, 56, 62},  // 4 snow
    {0x100, 50, 57, 63}, // 5 ice
    {0x800, 48, 55, 61}, // 6 apron (0x1000 under the other wheels)
    {0x2000, 48, 55, 61}, // 7 gravel
    {0x80, 49, 56, 64},  // 8 thicksnow
    {0x200, 51, 58, 65}, // 9 mud
    {0x400, 51, 58, 65}, // 10 wood
};
constexpr int kSurfaceAir = 11;
constexpr int kSurfaceKillzone = 14;
constexpr std::uint32_t kSurfaceBits = 0x3FFC;
} // namespace

void PhysicCar::UpdateGravity(bool simple)
{
    const float m = attr(8);
    const float f = attr(6);
    float W = -kGroundGravity * m;
    if ((m_flags & (FLAG_FRONT_AIR | FLAG_REAR_AIR)) != 0 && IsPlayerCar())
        W *= 1.6f;
    if (simple)
    {
        m_gravityForce[0] = vector3df(0, W * f, 0);
        m_gravityForce[1] = vector3df(0, W * (1.0f - f), 0);
        return;
    }
    m_groundPitchSin = std::sin(m_groundPitch);
    m_groundPitchCos = std::cos(m_groundPitch);
    m_groundRollSin = std::sin(m_groundRoll);
    m_groundRollCos = std::cos(m_groundRoll);
    const float lateral = m_groundRollSin * std::fabs(m * m_groundPitchCos);
    const float longitudinal = m * m_groundPitchSin * kGroundGravity;
    m_gravityForce[0] = vector3df(lateral * f, W * f, longitudinal * f);
    m_gravityForce[1] = vector3df(lateral * (1.0f - f), W * (1.0f - f), longitudinal * (1.0f - f));

    m_longitudinalTransfer = (m_axleForce[0].z + m_axleForce[1].z) / kGroundGravity * m * attr(41);
    if ((m_inputFlags & INPUT_REVERSE) != 0)
        m_longitudinalTransfer = -m_longitudinalTransfer;
    m_lateralTransfer = (m_axleForce[0].x + m_axleForce[1].x) / kGroundGravity * m * attr(42);

    const float h = attr(7);
    const float v = h * m_longitudinalTransfer;
    const float rollDivisor = m_rollMoment + v * m_halfTrackDiff;
    const float q = rollDivisor != 0.0f ? h * m_lateralTransfer / rollDivisor : 0.0f;
    const float wf = (m_frontStaticMoment - v) * 0.5f;
    const float wr = (v + m_rearStaticMoment) * 0.5f;
    m_wheelLoad[0] = (q + m_invWheelbase) * wf;
    m_wheelLoad[1] = (m_invWheelbase - q) * wf;
    m_wheelLoad[2] = (q + m_invWheelbase) * wr;
    m_wheelLoad[3] = (m_invWheelbase - q) * wr;

    const float vz2 = m_localVelocity.z * m_localVelocity.z;
    m_gravityForce[0].y -= vz2 * attr(13) * kGroundGravity;
    m_gravityForce[1].y -= vz2 * attr(14) * kGroundGravity;
    m_downforce = vector3df(0, 0, vz2 * attr(13) + vz2 * attr(14));
}

void PhysicCar::UpdateRoadSurface()
{
    m_surfaceResistance = 0;
    m_flags &= ~kSurfaceBits;
    float grip[4] = {};
    float sum = 0;
    for (int i = 0; i < 4; ++i)
    {
        Wheel& wheel = m_wheels[i];
        const bool front = i < 2;
        wheel.resistance = 0;
        const int kind = wheel.surface;
        if (kind != kSurfaceAir)
            grip[i] = attr(front ? 32 : 33);
        if (kind >= 0 && kind < static_cast<int>(sizeof kSurfaceKinds / sizeof kSurfaceKinds[0]))
        {
            const SurfaceKind& s = kSurfaceKinds[kind];
            m_flags |= (kind == 6 && i != 0) ? 0x1000u : s.flag;
            const int gripAttribute = front ? s.frontGrip : s.rearGrip;
            if (gripAttribute >= 0)
                grip[i] *= attr(gripAttribute);
            if (s.resistance >= 0)
                wheel.resistance = attr(s.resistance);
        }
        else if (kind == kSurfaceKillzone)
        {
            SetCrashType(static_cast<eCrashType>(3), false);
        }
        sum += wheel.resistance;
    }
    m_surfaceResistance = sum / 4.0f;
    const float frontLoad = m_wheelLoad[0] + m_wheelLoad[1];
    const float rearLoad = m_wheelLoad[2] + m_wheelLoad[3];
    m_frontGrip = frontLoad != 0.0f
                      ? 1.05f * std::fabs((m_wheelLoad[0] * grip[0] + m_wheelLoad[1] * grip[1]) / frontLoad)
                      : 0.0f;
    m_rearGrip = rearLoad != 0.0f
                     ? 1.05f * std::fabs((m_wheelLoad[2] * grip[2] + m_wheelLoad[3] * grip[3]) / rearLoad)
                     : 0.0f;
}

// In its first form: the rigid body's floor test, the body at the height the
// floor gave; the wheels keep their surfaces.
bool PhysicCar::UpdateGroundPosition(bool snap, bool second)
{
    const bool r = PhysicObject::UpdateGroundPosition(snap, second);
    if (CCollisionManager::s_pInstance != nullptr)
        m_groundHeight = m_collidable.m_position.y;
    return r;
}

void PhysicCar::UpdateGroundRotation()
{
    m_previousPitch = m_groundPitch;
    m_previousRoll = m_groundRoll;
}
