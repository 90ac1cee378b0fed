#pragma once

// What a moving thing shows the collision world: an oriented box with its
// derived bounds, corners and floor contact points, and a flat rectangle for
// car-to-car contacts.
#include "game/collision/CollisionTypes.h"

#include "engine/core/math/aabbox3d.h"

#include <cstdint>

class CCollidable
{
public:
    // Bits of m_dirtyFlags: what changed since the last recompute.
    enum : std::uint32_t
    {
        DIRTY_BOX_EXTENTS = 1,
        DIRTY_CONTACT_EXTENTS = 2,
        DIRTY_POSITION = 4,
        DIRTY_ROTATION = 8,
    };

    CCollidable();
    virtual ~CCollidable() = default;

    // Recomputes what the dirty flags ask for and clears them.
    void ComputeCollisionBody();
    // The corner nearest to p (the lower index on a tie), as the corners are.
    int GetClosestContactPoint(const travik::core::vector3df& p) const;

    std::uint32_t m_dirtyFlags;
    travik::core::aabbox3df m_box;
    float m_radius;
    float m_frontLength;
    float m_backLength;
    float m_rightWidth;
    float m_leftWidth;
    float m_height;
    float m_contactFrontLength;
    float m_contactBackLength;
    float m_contactRightWidth;
    float m_contactLeftWidth;
    // 0 front-right, 1 front-left, 2 back-right, 3 back-left.
    travik::core::vector3df m_corners[4];
    travik::core::vector3df m_cornersCopy[4];
    travik::core::vector3df m_contactPoints[4];
    std::int32_t m_floorGroupIds[4];
    travik::core::vector3df m_floorColors[4];
    std::uint8_t m_floorNavLines[4];
    // The upward unit normal of the floor triangle under each contact point,
    // straight up where no floor was found.
    travik::core::vector3df m_floorNormals[4];
    CCollisionResult m_wallResult;
    travik::core::vector3df m_forward;
    travik::core::vector3df m_right;
    travik::core::vector3df m_up;
    travik::core::vector3df m_position;
    // Euler angles in radians.
    travik::core::vector3df m_rotation;
    travik::core::vector3df m_rotationOffset;
};

// A flat oriented rectangle (only x and z are read by the rectangle test).
struct CCollisionBody
{
    void SetBox(const travik::core::vector3df& center, const travik::core::vector3df& axisA,
                const travik::core::vector3df& axisB, float halfA, float halfB);
    void SetBoxFromVertices(const travik::core::vector3df& p0, const travik::core::vector3df& p1,
                            const travik::core::vector3df& p2, const travik::core::vector3df& p3);

    travik::core::vector3df m_center;
    travik::core::vector3df m_axisA;
    travik::core::vector3df m_axisB;
    float m_halfLengthA = 0;
    float m_halfLengthB = 0;
    float m_radius = 0;
};

namespace collision
{
// The orientation of Euler angles (a, b, c): Rz(c)·Ry(b)·Rx(a), x applied
// first.
travik::core::vector3df rotateXYZ(const travik::core::vector3df& v, const travik::core::vector3df& angles);
// The same axis rotations applied z first, then x, then y.
travik::core::vector3df rotateZXY(const travik::core::vector3df& v, const travik::core::vector3df& angles);
// The unit normal of a floor triangle, turned to face up; straight up for a
// degenerate or upright triangle (none is a floor to stand on).
travik::core::vector3df floorNormal(const TriangleSection& section);
} // namespace collision
