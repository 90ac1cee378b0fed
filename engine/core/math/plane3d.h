#pragma once

#include "engine/core/math/line3d.h"
#include "engine/core/math/vector3d.h"

#include <cmath>

namespace travik::core
{

enum EIntersectionRelation3D
{
    ISREL3D_FRONT = 0,
    ISREL3D_BACK,
    ISREL3D_PLANAR,
    ISREL3D_SPANNING,
    ISREL3D_CLIPPED
};

// The points p with normal . p + d = 0.
template <class T> class plane3d
{
public:
    constexpr plane3d() : normal(0, 1, 0), d(0) {}
    constexpr plane3d(const vector3d<T>& n, T distance) : normal(n), d(distance) {}
    constexpr plane3d(T nx, T ny, T nz, T distance) : normal(nx, ny, nz), d(distance) {}
    plane3d(const vector3d<T>& point, const vector3d<T>& n) { setPlane(point, n); }
    plane3d(const vector3d<T>& p1, const vector3d<T>& p2, const vector3d<T>& p3) { setPlane(p1, p2, p3); }

    constexpr bool operator==(const plane3d& o) const { return d == o.d && normal == o.normal; }
    constexpr bool operator!=(const plane3d& o) const { return !(*this == o); }

    void setPlane(const vector3d<T>& point, const vector3d<T>& n)
    {
        normal = n;
        recalculateD(point);
    }

    // The normal of a plane through three points follows their winding.
    void setPlane(const vector3d<T>& p1, const vector3d<T>& p2, const vector3d<T>& p3)
    {
        normal = (p2 - p1).crossProduct(p3 - p1);
        normal.normalize();
        recalculateD(p1);
    }

    void recalculateD(const vector3d<T>& point) { d = -point.dotProduct(normal); }
    constexpr vector3d<T> getMemberPoint() const { return normal * -d; }

    constexpr T getDistanceTo(const vector3d<T>& point) const { return point.dotProduct(normal) + d; }

    EIntersectionRelation3D classifyPointRelation(const vector3d<T>& point,
                                                  T tolerance = static_cast<T>(1e-6)) const
    {
        const T distance = getDistanceTo(point);
        if (distance < -tolerance)
        {
            return ISREL3D_BACK;
        }
        if (distance > tolerance)
        {
            return ISREL3D_FRONT;
        }
        return ISREL3D_PLANAR;
    }

    // Scales the normal to unit length and the distance with it.
    plane3d& normalize()
    {
        const T length = normal.getLength();
        if (length == 0)
        {
            return *this;
        }
        normal /= length;
        d /= length;
        return *this;
    }

    // The point where the line through the segment meets the plane; false when
    // it runs parallel to the plane.
    bool getIntersectionWithLine(const vector3d<T>& linePoint, const vector3d<T>& lineVector,
                                 vector3d<T>& outIntersection) const
    {
        const T t2 = normal.dotProduct(lineVector);
        if (t2 == 0)
        {
            return false;
        }
        const T t = -(normal.dotProduct(linePoint) + d) / t2;
        outIntersection = linePoint + lineVector * t;
        return true;
    }

    // The common point of this plane and two others, or false when two of them
    // are parallel.
    bool getIntersectionWithPlanes(const plane3d& o1, const plane3d& o2, vector3d<T>& outPoint) const
    {
        vector3d<T> linePoint;
        vector3d<T> lineVector;
        if (!getIntersectionWithPlane(o1, linePoint, lineVector))
        {
            return false;
        }
        return o2.getIntersectionWithLine(linePoint, lineVector, outPoint);
    }

    // The line common to this plane and the other: through outLinePoint in the
    // direction outLineVect. The squared lengths of the normals enter the
    // determinant, so that planes whose normals are not unit length meet at the
    // right place too.
    bool getIntersectionWithPlane(const plane3d& other, vector3d<T>& outLinePoint,
                                  vector3d<T>& outLineVect) const
    {
        const T a = normal.getLengthSQ();
        const T b = other.normal.getLengthSQ();
        const T m = normal.dotProduct(other.normal);
        const T det = a * b - m * m;
        if (std::fabs(static_cast<double>(det)) < 1e-8)
        {
            return false;
        }
        const double invdet = 1.0 / static_cast<double>(det);
        const T f0 = static_cast<T>((m * other.d - b * d) * invdet);
        const T f1 = static_cast<T>((m * d - a * other.d) * invdet);
        outLineVect = other.normal.crossProduct(normal);
        outLinePoint = normal * f0 + other.normal * f1;
        return true;
    }

    vector3d<T> normal;
    T d;
};

using plane3df = plane3d<float>;

} // namespace travik::core
