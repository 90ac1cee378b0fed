#pragma once

#include "engine/core/math/line3d.h"
#include "engine/core/math/plane3d.h"
#include "engine/core/math/vector3d.h"

#include <cmath>

namespace travik::core
{

template <class T> class triangle3d
{
public:
    constexpr triangle3d() = default;
    constexpr triangle3d(const vector3d<T>& a, const vector3d<T>& b, const vector3d<T>& c)
        : pointA(a), pointB(b), pointC(c)
    {
    }

    constexpr bool operator==(const triangle3d& o) const
    {
        return pointA == o.pointA && pointB == o.pointB && pointC == o.pointC;
    }
    constexpr bool operator!=(const triangle3d& o) const { return !(*this == o); }

    void set(const vector3d<T>& a, const vector3d<T>& b, const vector3d<T>& c)
    {
        pointA = a;
        pointB = b;
        pointC = c;
    }

    // Not normalised; its length is twice the area.
    constexpr vector3d<T> getNormal() const { return (pointB - pointA).crossProduct(pointC - pointA); }
    T getArea() const { return getNormal().getLength() * static_cast<T>(0.5); }
    plane3d<T> getPlane() const { return plane3d<T>(pointA, pointB, pointC); }

    // Whether p lies within the three edges; meant for points in the triangle's plane.
    bool isPointInside(const vector3d<T>& p) const
    {
        return isOnSameSide(p, pointA, pointB, pointC) && isOnSameSide(p, pointB, pointA, pointC) &&
               isOnSameSide(p, pointC, pointA, pointB);
    }

    // The point where the segment meets the triangle. The candidate point is
    // written to outIntersection even when the answer is false.
    bool getIntersectionWithLimitedLine(const line3d<T>& line, vector3d<T>& outIntersection) const
    {
        vector3d<T> n = getNormal();
        n.normalize();
        const vector3d<T> v = line.getVector();
        const T t2 = n.dotProduct(v);
        if (std::abs(t2) <= static_cast<T>(1e-6))
        {
            return false;
        }
        const T t = -(n.dotProduct(line.start) - n.dotProduct(pointA)) / t2;
        outIntersection = line.start + v * t;
        if (!isPointInside(outIntersection))
        {
            return false;
        }
        const T lengthSQ = line.getLengthSQ();
        return outIntersection.getDistanceFromSQ(line.start) <= lengthSQ &&
               outIntersection.getDistanceFromSQ(line.end) <= lengthSQ;
    }

    // Whether p1 and p2 lie on the same side of the edge a-b; a point on the
    // edge's line counts as on the same side.
    static bool isOnSameSide(const vector3d<T>& p1, const vector3d<T>& p2, const vector3d<T>& a,
                             const vector3d<T>& b)
    {
        const vector3d<T> edge = b - a;
        const vector3d<T> cp1 = edge.crossProduct(p1 - a);
        const vector3d<T> cp2 = edge.crossProduct(p2 - a);
        return cp1.dotProduct(cp2) >= 0;
    }

    vector3d<T> pointA;
    vector3d<T> pointB;
    vector3d<T> pointC;
};

using triangle3df = triangle3d<float>;

} // namespace travik::core
