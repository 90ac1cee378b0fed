// What the player sees of a car beyond its rigid body: the body's dip and
// lean, the tremble on loose surfaces, the drift yaw and a rider's nitro
// lean on the scene node, the wheels' spin, and the aim angle the AI and
// the traffic steer by.
#include "game/car/LogicCar.h"

#include "game/base/GameConstants.h"
#include "game/level/SceneHelper.h"
#include "game/level/NavLineManager.h"

#include "engine/scene/ISceneNode.h"

#include <algorithm>
#include <cmath>

using travik::core::quaternion;
using travik::core::vector2df;
using travik::core::vector3df;

namespace
{

constexpr double kDisplayPi = 3.14159265358979323846;

// Quaternions in double precision, (x, y, z, w), Hamilton product.
struct DisplayQuat
{
    double x = 0, y = 0, z = 0, w = 1;
};

// Order matters. A factor multiplied on the left is undone by multiplying its conjugate on the
// left again, which is how UpdateRotationReal takes the tilt off.
DisplayQuat displayMul(const DisplayQuat& a, const DisplayQuat& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Unit rotation of angle radians about x (0), y (1) or, for other values, z; the half angle goes
// into both sine and cosine.
DisplayQuat displayAxis(int axis, double angle)
{
    DisplayQuat q;
    const double s = std::sin(angle / 2);
    q.w = std::cos(angle / 2);
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
    return q;
}

DisplayQuat displayFromEngine(const quaternion& q)
{
    return {q.x, q.y, q.z, q.w};
}

quaternion displayToEngine(const DisplayQuat& q)
{
    return quaternion(static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                      static_cast<float>(q.w));
}

void normaliseIfNeeded(DisplayQuat& q)
{
    const double lengthSQ = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // A zero length is left as it is, so the division below never meets 0.
    if (lengthSQ != 1.0 && lengthSQ > 0.0)
    {
        const double inv = 1.0 / std::sqrt(lengthSQ);
        q = {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
    }
}

// 0 at lo, top above hi, linear between.
float displayRamp(float v, float lo, float hi, float top)
{
    if (v <= lo)
        return 0;
    if (v >= hi)
        return top;
    return (v - lo) * top / (hi - lo);
}

// The surface kinds of the wheel records (sand 3, grass 2, mud 9,
// thicksnow 8, snow 4) by their m_flags bits, in the order tested.
constexpr std::uint32_t kLooseSurfaceBits[5] = {0x10, 0x20, 0x200, 0x80, 0x40};
// Paired by index with kLooseSurfaceBits: a flag found at position i means wheel surface kind i
// here, so reorder both together.
constexpr int kLooseSurfaceKinds[5] = {3, 2, 9, 8, 4};

} // namespace

void LogicCar::GraphicUpdate(int)
{
    UpdateNodePosAndRot();
}

// Advances filter state kept in the car, so an extra call in a frame moves the body further. The
// filter weights apply per call; dt only drives the redraw timer and the largest step toward the
// target angles.
void LogicCar::ComputeDisplayCarAngle(int dt, float& pitch, float&, float& roll, float& fourth)
{
    const float mass = m_attributes[CAR_ATTR_MASS] != 0.0f ? m_attributes[CAR_ATTR_MASS] : 1.0f;
    // Kept before the filter moves on, because the change filter below needs the difference
    // between the two values.
    const float oldL = m_filteredLongitudinal;
    m_filteredLongitudinal = 0.8f * m_filteredLongitudinal + 0.2f * m_longitudinalTransfer / mass;
    m_filteredLateral = 0.8f * m_filteredLateral + 0.2f * m_turnRoll / mass;
    m_filteredLongitudinalChange = 0.9f * m_filteredLongitudinalChange + 0.1f * (m_filteredLongitudinal - oldL);
    m_filteredLateral2 = 0.9f * m_filteredLateral2 + 0.1f * m_filteredLateral;

    // Pitch is limited to 18 degrees and roll to 16, both reached when the filtered value is 1; a
    // filtered longitudinal value of 0.5 gives 9 degrees of pitch.
    float p = std::clamp(0.31415927f * m_filteredLongitudinal, -0.31415927f, 0.31415927f);
    float r = std::clamp(-0.27925268f * m_filteredLateral, -0.27925268f, 0.27925268f);
    // A changing load adds up to 3 degrees of pitch in the direction of the change: 0.0051 lies
    // halfway up the ramp and adds 1.5. The twice-filtered lateral value adds up to 2 degrees of
    // roll in the same way.
    const float dL = m_filteredLongitudinalChange;
    if (std::fabs(dL) >= 0.0002f)
        p += (dL > 0 ? 1.0f : -1.0f) * displayRamp(std::fabs(dL), 0.0002f, 0.01f, 0.05235988f);
    const float t2 = m_filteredLateral2;
    if (std::fabs(t2) >= 0.0001f)
        r -= (t2 > 0 ? 1.0f : -1.0f) * displayRamp(std::fabs(t2), 0.0001f, 0.01f, 0.034906585f);

    const float h = m_attributes[CAR_ATTR_CENTRE_HEIGHT];
    // A higher centre sways more: a height of 0.2 or less keeps a fifth of the angles, 0.4 keeps
    // 0.6 of them, 0.6 and above all.
    const float k = h < 0.2f ? 0.2f : h > 0.6f ? 1.0f : (h - 0.2f) * 0.8f / 0.4f + 0.2f;

    m_modifierTimer -= dt;
    // Between redraws the modifiers hold their values. The timer is set, not added to, so a long
    // frame still causes a single redraw.
    if (m_modifierTimer <= 0)
    {
        m_modifierTimer = 40;
        const float v = std::fabs(GetCurrentSpeed(false));
        // The random part fades with speed: none below 5, half at 100, full from 200.
        const auto scaled = [v](float drawn) { return v < 5.0f ? 0.0f : v < 200.0f ? drawn * v / 200.0f : drawn; };
        // The same five bits as kLooseSurfaceBits, so the call below finds a surface kind. It may
        // leave its outputs untouched, hence the zeros.
        if ((m_flags & (0x10u | 0xC0u | 0x20u | 0x200u)) != 0)
        {
            float rollOut = 0;
            float pitchOut = 0;
            ComputeDisplaySurfaceModifierCarAngle(rollOut, pitchOut);
            m_rollModifier = scaled(getRand(-0.017453292f, 0.017453292f)) + rollOut;
            m_pitchModifier = scaled(getRand(-0.017453292f, 0.017453292f)) + pitchOut;
        }
        else if ((m_flags & 0x800u) != 0)
        {
            // This flag shakes the roll to the negative side only, by up to 5 degrees; the next
            // branch mirrors it to the positive side.
            m_rollModifier = scaled(getRand(-0.08726647f, 0.0f));
            m_pitchModifier = 0;
        }
        else if ((m_flags & 0x1000u) != 0)
        {
            m_rollModifier = scaled(getRand(0.0f, 0.08726647f));
            m_pitchModifier = 0;
        }
        else
        {
            m_rollModifier = 0;
            m_pitchModifier = 0;
        }
    }

    // Moves by at most step and stops at the target, so jumps in the modifiers show as a quick
    // sway. The rates below are 60 degrees per second for pitch and 40 for roll.
    const auto approach = [](float current, float target, float step) {
        if (target > current)
            return std::min(target, current + step);
        return std::max(target, current - step);
    };
    m_currentPitch = approach(m_currentPitch, p * k + m_pitchModifier, static_cast<float>(dt) * 0.0010471976f);
    m_currentRoll = approach(m_currentRoll, r * k + m_rollModifier, static_cast<float>(dt) * 0.00069813174f);

    pitch = (1.0f - m_attributes[CAR_ATTR_LONGITUDINAL_TRANSFER]) * m_currentPitch;
    roll = (1.0f - m_attributes[CAR_ATTR_LATERAL_TRANSFER]) * m_currentRoll;
    m_lastPitch = pitch;
    m_lastRoll = roll;
    // Added to the caller's value, which must therefore be initialised. Each ramp runs from 5 to
    // 15 degrees, so a pitch of 10 degrees adds 3.75.
    fourth += displayRamp(std::fabs(pitch), 0.08726647f, 0.2617994f, 7.5f) +
              displayRamp(std::fabs(roll), 0.08726647f, 0.2617994f, 15.0f);
}

// Writes an output only when the wheels on the loose surface are unevenly spread; with all four on
// it, or none, both keep the caller's values.
void LogicCar::ComputeDisplaySurfaceModifierCarAngle(float& rollOut, float& pitchOut) const
{
    int kind = -1;
    for (int i = 0; i < 5 && kind < 0; ++i)
        if ((m_flags & kLooseSurfaceBits[i]) != 0)
            kind = kLooseSurfaceKinds[i];
    if (kind < 0)
        return;
    // Wheels 0 and 2 are the right side, 1 and 3 the left, 0 and 1 the front axle.
    const auto on = [&](int wheel) { return m_wheels[wheel].surface == kind; };
    const bool right = on(0) && on(2);
    const bool left = on(1) && on(3);
    const bool front = on(0) && on(1);
    const bool rear = on(2) && on(3);
    const bool oneSide = right != left;
    if (oneSide)
        rollOut = right ? 0.08726647f : -0.08726647f;
    // With wheels 0, 1 and 2 on the surface, the right side and the front axle both count: roll is
    // 5 degrees and pitch drops to -1.25. A whole axle alone gives 2.5 either way.
    if (front != rear)
        pitchOut = (rear ? 0.08726647f : -0.08726647f) * (oneSide ? 0.25f : 0.5f);
}

// Goes through ComputeDisplayCarAngle and so advances the display filters by dt, whatever the
// scale; the second and fourth angles are dropped.
void LogicCar::GetSurfaceTrembleRotation(int dt, quaternion& q, float scale)
{
    float pitch = 0;
    float second = 0;
    float roll = 0;
    float fourth = 0;
    ComputeDisplayCarAngle(dt, pitch, second, roll, fourth);
    q = displayToEngine(displayMul(displayAxis(2, roll * scale), displayAxis(0, pitch * scale)));
}

void LogicCar::GetBankTiltRotation(quaternion& q, bool withTilt, bool withBank) const
{
    // Two-wheelers and traffic cars use their own lean values. For the others the ground's slope
    // is subtracted, leaving the lean relative to the road: a body pitch of 0.15 on a 0.1 slope
    // gives 0.05.
    const bool own = (m_carFlags & CARFLAG_TWO_WHEELER) != 0 || IsTrafficCar();
    const float tilt = own ? m_tilt : m_bodyPitch - m_groundPitch;
    const float bank = own ? m_roll : m_bodyRoll - m_groundRoll;
    // Starts as the identity, which is also the result when both flags are off.
    DisplayQuat r;
    if (withTilt)
        r = displayAxis(0, tilt);
    if (withBank)
        r = displayMul(r, displayAxis(2, bank));
    q = displayToEngine(r);
}

void LogicCar::UpdateNodePosAndRot()
{
    // Leaves the node, m_displayTilt and a pending snap untouched under scripted control or while
    // a crash animation plays.
    if (m_controlType == CONTROL_TYPE_SCRIPTED || m_crashAnimIndex != -1)
        return;
    const double rx = m_rotation.x;
    const double ry = m_rotation.y;
    const double rz = m_rotation.z;
    DisplayQuat base;
    if ((m_collisionFlags & COLLISION_CRASH_MODE) != 0)
    {
        // A crashing car shows its full body rotation, multiplied in a different order from the
        // cases below. In normal driving pitch and roll come from the ground and only the yaw from
        // m_rotation.
        base = displayMul(displayMul(displayAxis(2, -rz), displayAxis(1, -ry)), displayAxis(0, -rx));
        normaliseIfNeeded(base);
    }
    else if (m_controlType == CONTROL_TYPE_WHEEL)
    {
        base = displayMul(displayMul(displayAxis(2, -rz), displayAxis(0, -rx)), displayAxis(1, -ry));
    }
    else
    {
        base = displayMul(displayMul(displayAxis(2, m_groundRoll), displayAxis(0, -m_groundPitch)),
                          displayAxis(1, -ry));
    }
    // The drift yaw is held in degrees, unlike the other angles here.
    DisplayQuat tilt = displayAxis(1, m_driftVisualRotation * kDisplayPi / 180.0);
    const bool twoWheeler = (m_carFlags & CARFLAG_TWO_WHEELER) != 0;
    if (twoWheeler)
        tilt = displayMul(displayAxis(0, m_riderNitroLean), tilt);
    // Saved so that UpdateRotationReal can take this left factor off the node's rotation again.
    m_displayTilt = displayToEngine(tilt);
    const DisplayQuat target = displayMul(tilt, base);

    DisplayQuat current = displayFromEngine(m_rootNode != nullptr ? m_rootNode->getRotation() : m_nodeRotation);
    // Each call covers a quarter of the remaining turn, whatever the frame time: 90 degrees off
    // becomes 67.5, then about 50.6. A snap goes all the way.
    const double f = m_snapRotation != 0 ? 1.0 : 0.25;
    double dot = current.x * target.x + current.y * target.y + current.z * target.z + current.w * target.w;
    // A quaternion and its negative are the same rotation; flipping one makes the blend take the
    // shorter way round.
    if (dot < 0)
    {
        current = {-current.x, -current.y, -current.z, -current.w};
        dot = -dot;
    }
    DisplayQuat out;
    // Spherical blend only when the two are well apart. Close together, the sine would near 0 as a
    // divisor, so a linear blend is used and brought back to unit length.
    if (1.0 - dot >= 0.05)
    {
        const double theta = std::acos(std::min(dot, 1.0));
        const double s = std::sin(theta);
        const double a = std::sin(theta * (1.0 - f)) / s;
        const double b = std::sin(theta * f) / s;
        out = {a * current.x + b * target.x, a * current.y + b * target.y, a * current.z + b * target.z,
               a * current.w + b * target.w};
    }
    else
    {
        out = {(1 - f) * current.x + f * target.x, (1 - f) * current.y + f * target.y,
               (1 - f) * current.z + f * target.z, (1 - f) * current.w + f * target.w};
        normaliseIfNeeded(out);
    }
    // A snap request lasts for one placement.
    m_snapRotation = 0;
    m_nodeRotation = displayToEngine(out);
    // Position is not smoothed, only rotation. A two-wheeler is raised with the rider's lean: 30
    // degrees lifts it by half of m_rearLength.
    m_nodePosition = m_position;
    if (twoWheeler)
        m_nodePosition.y += std::sin(m_riderNitroLean) * m_rearLength;
    if (m_rootNode != nullptr)
    {
        m_rootNode->setRotation(m_nodeRotation);
        m_rootNode->setPosition(m_nodePosition);
    }
}

// Relies on the m_displayTilt left by the last UpdateNodePosAndRot, so call it after that. During
// a crash animation it returns the value from before.
const quaternion& LogicCar::UpdateRotationReal()
{
    if (m_crashAnimIndex == -1)
    {
        const DisplayQuat tilt = displayFromEngine(m_displayTilt);
        // The tilt is a product of unit rotations, so its conjugate is its inverse.
        const DisplayQuat conj{-tilt.x, -tilt.y, -tilt.z, tilt.w};
        const quaternion node = m_rootNode != nullptr ? m_rootNode->getRotation() : m_nodeRotation;
        m_rotationReal = displayToEngine(displayMul(conj, displayFromEngine(node)));
    }
    return m_rotationReal;
}

void LogicCar::UpdateWheels()
{
    m_wheelSteerAngle = -GetSteeringAngle();
    if (m_crashType != CRASH_NONE && World().GetRaceKind() != 1)
    {
        // The bit marks that the fixed wheel angles were set for this crash, so they are written
        // once while the spin is rewritten on every call. The normal path clears it for the next
        // crash.
        if ((m_lightFlags & 0x40u) == 0)
        {
            m_frontWheelAngle = 10.0f;
            m_rearWheelAngle = 10.0f;
            m_lightFlags |= 0x40u;
        }
        m_frontWheelSpin = 15.0f;
        m_rearWheelSpin = 15.0f;
        return;
    }
    const float r = m_attributes[CAR_ATTR_WHEEL_RADIUS];
    // Surface speed over radius gives the spin: 30 over 0.3 is 100. A zero radius gives no spin.
    float front = r != 0.0f ? m_frontWheelSpeed / r : 0.0f;
    float rear = r != 0.0f ? m_rearWheelSpeed / r : 0.0f;
    // In gear 0 the spin never comes out positive, in other gears never negative: 20 becomes -20
    // in gear 0 and stays 20 elsewhere, while -20 becomes 0 in both.
    const auto alongGear = [this](float spin) {
        if (m_gear != 0)
            return spin < 0.0f ? 0.0f : spin;
        return spin > 0.0f ? -spin : 0.0f;
    };
    front = alongGear(front);
    rear = alongGear(rear);
    m_frontWheelSpin = front;
    m_rearWheelSpin = rear;
    m_lightFlags &= ~0x40u;
}

float LogicCar::ComputeAimAngle(bool ignoreWrap) const
{
    const NavLineManager* nav = NavLineManager::Peek();
    const NavLine* line = nav != nullptr ? nav->GetNavLine(m_navLineIndex) : nullptr;
    if (line == nullptr || line->m_pointCount == 0)
        return 0;
    // Both vectors compared below are reversed, the car's back and the way from the aim point to
    // the car, so the angle equals that between its front and the aim point.
    const vector3df back = GetLocalToWorldVec(vector3df(0, 0, -1));
    const int last = static_cast<int>(line->m_pointCount) - 1;
    vector3df aim;
    if (line->m_type == NAVLINE_START)
    {
        aim = nav->GetPoint(m_navLineIndex, last);
    }
    else
    {
        const float s = GetCurrentSpeed(false);
        // Looks further ahead at speed, 1500 units at 150, but never less than 1000; the two rules
        // meet at 100.
        const float d = s < 100.0f ? 1000.0f : s * 10.0f;
        // A copy, since the call moves the index along the line and the car's own target must
        // stay.
        int index = m_targetNavPointIndex;
        aim = nav->AdvanceOnSpline(m_navLineIndex, &index, m_position, d, m_laneOffset);
        // An index lower than the starting one means the look-ahead ran past the line's end to its
        // beginning; the aim then stays on the last point unless the caller ignores the wrap.
        if (!ignoreWrap && index < m_targetNavPointIndex)
            aim = nav->GetPoint(m_navLineIndex, last);
    }
    const vector2df u(back.x, back.z);
    const vector2df v(m_position.x - aim.x, m_position.z - aim.z);
    const SceneHelper::AngleComponents c = SceneHelper::GetATAN2AngleComponents(u, v);
    if (c.smaller < 0.00001f)
        return 0;
    // The smaller angle gives the size, and comparing the two directions gives the side to turn
    // to.
    return c.forward > c.backward ? -c.smaller : c.smaller;
}
