/*
 * Turns a body's position, rotation and extents into the world-space shapes that collision tests
 * read. Code that changes an input sets the matching dirty bit; ComputeCollisionBody then
 * refreshes the axes first, because the box, corners and contact points are built from them. The
 * nearest-corner lookup reads what the last recompute left, so it belongs after one. The flat
 * rectangle is independent of this cycle and is filled from a center and axes or from four
 * vertices.
 */
#include "game/collision/CCollidable.h"

#include <algorithm>
#include <cmath>

using travik::core::vector3df;

namespace collision
{
namespace
{
vector3df rotX(const vector3df& v, float t)
{
    const float c = std::cos(t);
    const float s = std::sin(t);
    return vector3df(v.x, v.y * c - v.z * s, v.y * s + v.z * c);
}

vector3df rotY(const vector3df& v, float t)
{
    const float c = std::cos(t);
    const float s = std::sin(t);
    return vector3df(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

vector3df rotZ(const vector3df& v, float t)
{
    const float c = std::cos(t);
    const float s = std::sin(t);
    return vector3df(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}
} // namespace

vector3df rotateXYZ(const vector3df& v, const vector3df& angles)
{
    return rotZ(rotY(rotX(v, angles.x), angles.y), angles.z);
}

vector3df rotateZXY(const vector3df& v, const vector3df& angles)
{
    return rotY(rotX(rotZ(v, angles.z), angles.x), angles.y);
}

vector3df floorNormal(const TriangleSection& section)
{
    vector3df n = (section.corner1 - section.corner0).crossProduct(section.corner2 - section.corner0);
    const float length = n.getLength();
    // The negated comparison also catches a NaN length, so collapsed and non-finite triangles
    // leave before the division.
    if (!(length > 0.0f) || !std::isfinite(length))
    {
        return vector3df(0, 1, 0);
    }
    n /= length;
    if (n.y < 0.0f)
    {
        n = -n;
    }
    return n.y > 1e-3f ? n : vector3df(0, 1, 0);
}
} // namespace collision

// 0xFFFF includes the four DIRTY bits, so the first ComputeCollisionBody rebuilds everything. The
// axes set here last until then: with zero angles, forward becomes (0, 0, 1).
CCollidable::CCollidable()
    : m_dirtyFlags(0xFFFF), m_box(-1, -1, -1, 1, 1, 1), m_radius(0), m_frontLength(0), m_backLength(0),
      m_rightWidth(0), m_leftWidth(0), m_height(0), m_contactFrontLength(0), m_contactBackLength(0),
      m_contactRightWidth(0), m_contactLeftWidth(0), m_floorGroupIds{}, m_floorNavLines{},
      m_wallResult{}, m_forward(0, 0, -1), m_right(1, 0, 0), m_up(0, 1, 0)
{
    for (vector3df& color : m_floorColors)
    {
        color = vector3df(1, 1, 1);
    }
    for (vector3df& normal : m_floorNormals)
    {
        normal = vector3df(0, 1, 0);
    }
}

void CCollidable::ComputeCollisionBody()
{
    if ((m_dirtyFlags & DIRTY_ROTATION) != 0)
    {
        const vector3df angles = m_rotation + m_rotationOffset;
        m_forward = collision::rotateXYZ(vector3df(0, 0, 1), angles);
        m_right = collision::rotateXYZ(vector3df(1, 0, 0), angles);
        m_up = collision::rotateXYZ(vector3df(0, 1, 0), angles);
    }
    const vector3df& p = m_position;
    // Built from the stored axes, so this has to follow the rotation block; after a plain move the
    // old axes are reused.
    const vector3df boxCorners[4] = {
        p + m_forward * m_frontLength + m_right * m_rightWidth, p + m_forward * m_frontLength - m_right * m_leftWidth,
        p - m_forward * m_backLength + m_right * m_rightWidth, p - m_forward * m_backLength - m_right * m_leftWidth};
    if ((m_dirtyFlags & (DIRTY_BOX_EXTENTS | DIRTY_POSITION | DIRTY_ROTATION)) != 0)
    {
        m_box.reset(p);
        for (const vector3df& corner : boxCorners)
        {
            m_box.addInternalPoint(corner);
        }
        // Only the front-right corner is lifted: the box holds that corner's
        // height alone.
        m_box.addInternalPoint(boxCorners[0] + m_up * m_height);
    }
    if ((m_dirtyFlags & (DIRTY_CONTACT_EXTENTS | DIRTY_POSITION | DIRTY_ROTATION)) != 0)
    {
        for (int i = 0; i < 4; ++i)
        {
            // Corners take the body's own height, so pitch and roll shift them in x and z but not
            // in y.
            m_corners[i] = vector3df(boxCorners[i].x, p.y, boxCorners[i].z);
            m_cornersCopy[i] = m_corners[i];
        }
        m_contactPoints[0] = p + m_forward * m_contactFrontLength + m_right * m_contactRightWidth;
        m_contactPoints[1] = p + m_forward * m_contactFrontLength - m_right * m_contactLeftWidth;
        m_contactPoints[2] = p - m_forward * m_contactBackLength + m_right * m_contactRightWidth;
        m_contactPoints[3] = p - m_forward * m_contactBackLength - m_right * m_contactLeftWidth;
    }
    if ((m_dirtyFlags & DIRTY_BOX_EXTENTS) != 0)
    {
        // The larger extent of each pair makes a sphere around the position reach the farthest
        // corner: front 3, back 1, right 2, left 1 and height 6 give sqrt(9 + 4 + 36) = 7.
        const float length = std::max(m_frontLength, m_backLength);
        const float width = std::max(m_rightWidth, m_leftWidth);
        m_radius = std::sqrt(length * length + width * width + m_height * m_height);
    }
    m_dirtyFlags = 0;
}

int CCollidable::GetClosestContactPoint(const vector3df& p) const
{
    int best = 0;
    float bestDistance = p.getDistanceFromSQ(m_corners[0]);
    for (int i = 1; i < 4; ++i)
    {
        const float distance = p.getDistanceFromSQ(m_corners[i]);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void CCollisionBody::SetBox(const vector3df& center, const vector3df& axisA, const vector3df& axisB, float halfA,
                            float halfB)
{
    m_center = center;
    m_axisA = axisA;
    m_axisB = axisB;
    m_halfLengthA = halfA;
    m_halfLengthB = halfB;
    // Half the rectangle's diagonal: 5 for halves of 3 and 4.
    m_radius = std::sqrt(std::max(0.0f, halfA * halfA + halfB * halfB));
}

void CCollisionBody::SetBoxFromVertices(const vector3df& p0, const vector3df& p1, const vector3df& p2,
                                        const vector3df& p3)
{
    // p3 must lie opposite p0. Then a runs from the center to the middle of edge p0-p1, and b to
    // the middle of p0-p2; vertices in the order of m_corners give a forward and b to the right.
    const vector3df center = (p0 + p1 + p2 + p3) * 0.25f;
    vector3df a = (p0 + p1) * 0.5f - center;
    vector3df b = (p0 + p2) * 0.5f - center;
    // The lengths are truncated to whole units, and the axes come out about
    // 4096 long: the rectangle's fixed-point form.
    const auto lengthA = static_cast<std::int32_t>(a.getLength());
    const auto lengthB = static_cast<std::int32_t>(b.getLength());
    // A length below one unit truncates to 0 and leaves the axis unscaled, avoiding a division by
    // zero. A length of 150.5 becomes 150, and the axis comes out near 4110 long.
    if (lengthA != 0)
    {
        a = a * 4096.0f / static_cast<float>(lengthA);
    }
    if (lengthB != 0)
    {
        b = b * 4096.0f / static_cast<float>(lengthB);
    }
    SetBox(center, a, b, static_cast<float>(lengthA), static_cast<float>(lengthB));
}
