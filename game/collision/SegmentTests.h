#pragma once

// The two segment-against-triangle tests of the collision world, with the
// unit normal and its plane offset worked out once per triangle: the
// engine's triangle3d::getIntersectionWithLimitedLine and the floor
// octree's strict crossing. Each runs the same float operations in the same
// order as the test it stands for, so it gives the same answer and the same
// point, bit for bit; only the normal is not recomputed at every query.
#include "engine/core/math/line3d.h"
#include "engine/core/math/triangle3d.h"
#include "engine/core/math/vector3d.h"

#include <cmath>

namespace collision
{

// A unit normal and the plane offset it gives the triangle's first corner.
struct SPlane
{
    travik::core::vector3df normal;
    float offset = 0;
};

// getIntersectionWithLimitedLine's plane of the triangle (a, b, c):
// (b - a) x (c - a), normalised.
inline SPlane enginePlane(const travik::core::vector3df& a, const travik::core::vector3df& b,
                          const travik::core::vector3df& c)
{
    SPlane plane;
    plane.normal = travik::core::triangle3df(a, b, c).getNormal();
    plane.normal.normalize();
    plane.offset = plane.normal.dotProduct(a);
    return plane;
}

// The segment as both tests read it, worked out once per query.
struct SSegment
{
    explicit SSegment(const travik::core::line3df& line)
        : start(line.start), end(line.end), vector(line.getVector()), lengthSQ(line.getLengthSQ())
    {
    }
    travik::core::vector3df start;
    travik::core::vector3df end;
    travik::core::vector3df vector;
    float lengthSQ;
};

// triangle3df(a, b, c).getIntersectionWithLimitedLine(segment, out) with
// plane = enginePlane(a, b, c). out is written as the engine writes it
// whenever the plane is not parallel to the segment.
inline bool engineIntersection(const travik::core::vector3df& a, const travik::core::vector3df& b,
                               const travik::core::vector3df& c, const SPlane& plane, const SSegment& segment,
                               travik::core::vector3df& out)
{
    using Triangle = travik::core::triangle3df;
    const travik::core::vector3df& n = plane.normal;
    const float t2 = n.dotProduct(segment.vector);
    if (std::abs(t2) <= 1e-6f)
    {
        return false;
    }
    const float t = -(n.dotProduct(segment.start) - plane.offset) / t2;
    out = segment.start + segment.vector * t;
    // The engine tests the triangle first and the ends after; both must
    // hold, so the cheaper ends go first here.
    if (!(out.getDistanceFromSQ(segment.start) <= segment.lengthSQ &&
          out.getDistanceFromSQ(segment.end) <= segment.lengthSQ))
    {
        return false;
    }
    return Triangle::isOnSameSide(out, a, b, c) && Triangle::isOnSameSide(out, b, a, c) &&
           Triangle::isOnSameSide(out, c, a, b);
}

// The floor octree's segment test, in its own float steps: the plane
// (c2 - c0) x (c1 - c0) normalised, crossed inside the triangle (edges
// included) and strictly between the segment's ends.
struct SStrictSegment
{
    explicit SStrictSegment(const travik::core::line3df& line)
        : start(line.start), end(line.end), lengthSQ(line.start.getDistanceFromSQ(line.end))
    {
        const float length = std::sqrt(lengthSQ);
        direction = length > 0 ? (line.end - line.start) / length : travik::core::vector3df(0, 0, 0);
    }
    travik::core::vector3df start;
    travik::core::vector3df end;
    travik::core::vector3df direction;
    float lengthSQ;
};

inline SPlane strictPlane(const travik::core::vector3df& c0, const travik::core::vector3df& c1,
                          const travik::core::vector3df& c2)
{
    SPlane plane;
    plane.normal = (c2 - c0).crossProduct(c1 - c0);
    plane.normal.normalize();
    plane.offset = plane.normal.dotProduct(c0);
    return plane;
}

// PointTolerance of CollisionBoxes.h.
// enginePlane(c0, c1, c2) from strictPlane(c0, c1, c2), bit for bit: each
// component of one normal is the other's two products subtracted the other
// way round, so it is the other's negation, and a zero is +0 in both (a
// difference of equal values); 0 - x negates and keeps that zero. The
// offset is worked out as enginePlane does.
inline SPlane enginePlaneFromStrict(const travik::core::vector3df& c0, const SPlane& strict)
{
    SPlane plane;
    plane.normal = travik::core::vector3df(0.0f - strict.normal.x, 0.0f - strict.normal.y, 0.0f - strict.normal.z);
    plane.offset = plane.normal.dotProduct(c0);
    return plane;
}

inline bool strictCrossing(const travik::core::vector3df& c0, const travik::core::vector3df& c1,
                           const travik::core::vector3df& c2, const SPlane& plane, const SStrictSegment& segment)
{
    using Triangle = travik::core::triangle3df;
    const travik::core::vector3df& n = plane.normal;
    const float d = n.dotProduct(segment.direction);
    if (std::abs(d) <= 0.000001f)
    {
        return false;
    }
    const float t = -(n.dotProduct(segment.start) - plane.offset) / d;
    const travik::core::vector3df p = segment.start + segment.direction * t;
    if (!(p.getDistanceFromSQ(segment.start) < segment.lengthSQ && p.getDistanceFromSQ(segment.end) < segment.lengthSQ))
    {
        return false;
    }
    return Triangle::isOnSameSide(p, c0, c1, c2) && Triangle::isOnSameSide(p, c1, c0, c2) &&
           Triangle::isOnSameSide(p, c2, c0, c1);
}

} // namespace collision
