// The rectangle test of car against car (and of triggers against cars): a
// sphere test, then a separating-axis test over the four rectangle axes that
// also looks at where the other body was before the step. Only x and z take
// part.
#include "game/collision/CCollisionManager.h"

#include <cmath>

using travik::core::vector3df;

namespace
{
float dotXZ(const vector3df& a, const vector3df& b)
{
    return a.x * b.x + a.z * b.z;
}

// One axis: the fixed interval [lo, hi] of one body against the other
// body's interval now and before the step. 0: separated at both moments;
// positive: the other body goes toward negative, negative: toward positive;
// the magnitude is the larger penetration plus a margin of 8 units. cost is
// the distance of the chosen way out.
float SweptSegmentOverlap(float lo, float hi, float nowLo, float nowHi, float beforeLo, float beforeHi, float& cost)
{
    const float top = std::max(nowHi, beforeHi);
    if (top - lo < 0.0f)
        return 0.0f;
    const float bottom = std::min(nowLo, beforeLo);
    if (bottom - hi > 0.0f)
        return 0.0f;
    const float down = beforeHi > nowHi ? beforeHi - lo : (nowHi - lo) - (nowLo - beforeLo);
    const float up = hi - beforeLo;
    if (up > down)
    {
        cost = down;
        return (top - lo) + 8.0f;
    }
    cost = up;
    return (bottom - hi) - 8.0f;
}
} // namespace

bool CCollisionManager::TestSpheres(const vector3df& c1, float r1, const vector3df& c2, float r2)
{
    const float R = r1 + r2;
    const vector3df d = c2 - c1;
    if (std::fabs(d.x) > R || std::fabs(d.z) > R)
        return false;
    const float flat = d.x * d.x + d.z * d.z;
    if (flat > R * R || std::fabs(d.y) > R)
        return false;
    return flat + d.y * d.y <= R * R;
}

bool CCollisionManager::CollideBodies(const CCollisionBody& a, const vector3df& motionA, float shareA,
                                      const CCollisionBody& b, const vector3df& motionB, float shareB,
                                      vector3df& moveA, vector3df& moveB, vector3df& contact, int& codeA,
                                      int& codeB, vector3df& axis)
{
    const vector3df D = b.m_center - a.m_center;
    const vector3df before = D - (motionB - motionA);
    const bool moving = motionA.getLength() > 0.0f && motionB.getLength() > 0.0f;
    const vector3df rel = motionB - motionA;
    const vector3df& A1 = a.m_axisA;
    const vector3df& A2 = a.m_axisB;
    const vector3df& B1 = b.m_axisA;
    const vector3df& B2 = b.m_axisB;
    const float a1 = a.m_halfLengthA;
    const float a2 = a.m_halfLengthB;
    const float b1 = b.m_halfLengthA;
    const float b2 = b.m_halfLengthB;

    const auto overlap = [&](const vector3df& w, float half, float r, float& cost) {
        const float now = dotXZ(D, w);
        const float was = dotXZ(before, w);
        return SweptSegmentOverlap(-half, half, now - r, now + r, was - r, was + r, cost);
    };
    const auto weigh = [&](float& cost, float u, const vector3df& w) {
        if (moving)
        {
            const vector3df left = rel - w * u;
            cost *= left.getLengthSQ();
        }
    };

    // A's axes, the other body's reach projected on them.
    float bestCost = 0;
    float c = 0;
    float r = std::fabs(dotXZ(A1, B1) * b1) + std::fabs(dotXZ(A1, B2) * b2);
    float U = overlap(A1, a1, r, c);
    if (U == 0.0f)
        return false;
    weigh(c, U, A1);
    bestCost = c;
    vector3df W = A1;
    float bestU = U;
    bool onB = false;
    codeA = U < 0.0f ? 0x10 : 0x20;
    codeB = (U * dotXZ(A1, B1) > 0.0f ? 0x10 : 0x20) | (U * dotXZ(A1, B2) > 0.0f ? 0x80 : 0x40);

    r = std::fabs(dotXZ(A2, B1) * b1) + std::fabs(dotXZ(A2, B2) * b2);
    U = overlap(A2, a2, r, c);
    if (U == 0.0f)
        return false;
    weigh(c, U, A2);
    if (c < bestCost)
    {
        bestCost = c;
        W = A2;
        bestU = U;
        codeA = U < 0.0f ? 0x80 : 0x40;
        codeB = (U * dotXZ(A2, B1) > 0.0f ? 0x10 : 0x20) | (U * dotXZ(A2, B2) > 0.0f ? 0x80 : 0x40);
    }

    // B's axes, A's reach projected on them.
    r = std::fabs(dotXZ(A1, B1) * a1) + std::fabs(dotXZ(A2, B1) * a2);
    U = overlap(B1, b1, r, c);
    if (U == 0.0f)
        return false;
    weigh(c, U, B1);
    if (c < bestCost)
    {
        bestCost = c;
        W = B1;
        bestU = U;
        onB = true;
        codeB = U > 0.0f ? 0x10 : 0x20;
        codeA = (U * dotXZ(A1, B1) < 0.0f ? 0x10 : 0x20) | (U * dotXZ(A2, B1) < 0.0f ? 0x80 : 0x40);
    }

    r = std::fabs(dotXZ(A1, B2) * a1) + std::fabs(dotXZ(A2, B2) * a2);
    U = overlap(B2, b2, r, c);
    if (U == 0.0f)
        return false;
    weigh(c, U, B2);
    if (c < bestCost)
    {
        W = B2;
        bestU = U;
        onB = true;
        codeB = U > 0.0f ? 0x80 : 0x40;
        codeA = (U * dotXZ(A1, B2) < 0.0f ? 0x10 : 0x20) | (U * dotXZ(A2, B2) < 0.0f ? 0x80 : 0x40);
    }

    axis = W;
    moveA = W * (bestU * shareA);
    moveB = W * (-bestU * shareB);
    if (bestU < 0.0f)
        axis = -W;
    if (onB)
    {
        // A's corner reached into B's face.
        contact = a.m_center + A1 * ((codeA & 0x10) != 0 ? a1 : -a1) + A2 * ((codeA & 0x80) != 0 ? a2 : -a2);
    }
    else
    {
        contact = b.m_center + B1 * ((codeB & 0x10) != 0 ? b1 : -b1) + B2 * ((codeB & 0x80) != 0 ? b2 : -b2);
    }
    return true;
}

bool CCollisionManager::TestCollideBodies(CCollisionBody& a, CCollisionBody& b, vector3df motionA, vector3df motionB,
                                          float shareA, float shareB)
{
    if (!TestSpheres(a.m_center, a.m_radius, b.m_center, b.m_radius))
        return false;
    vector3df moveA;
    vector3df moveB;
    vector3df contact;
    vector3df axis;
    int codeA = 0;
    int codeB = 0;
    return CollideBodies(a, motionA, shareA, b, motionB, shareB, moveA, moveB, contact, codeA, codeB, axis);
}
