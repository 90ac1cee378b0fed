#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/vector3d.h"

#include <cmath>

namespace travik::core
{

// A rotation: (x, y, z) the vector part, w the scalar part; (0, 0, 0, 1) is no
// rotation.
class quaternion
{
public:
    constexpr quaternion() : x(0), y(0), z(0), w(1) {}
    constexpr quaternion(float nx, float ny, float nz, float nw) : x(nx), y(ny), z(nz), w(nw) {}
    // From Euler angles in radians about x, y and z.
    explicit quaternion(const vector3d<float>& eulerRadians) { set(eulerRadians); }

    constexpr bool operator==(const quaternion& o) const
    {
        return x == o.x && y == o.y && z == o.z && w == o.w;
    }
    constexpr bool operator!=(const quaternion& o) const { return !(*this == o); }
    constexpr quaternion operator+(const quaternion& o) const
    {
        return quaternion(x + o.x, y + o.y, z + o.z, w + o.w);
    }
    constexpr quaternion operator-() const { return quaternion(-x, -y, -z, -w); }
    constexpr quaternion operator*(float s) const { return quaternion(x * s, y * s, z * s, w * s); }

    quaternion& set(float nx, float ny, float nz, float nw)
    {
        x = nx;
        y = ny;
        z = nz;
        w = nw;
        return *this;
    }

    // Euler angles in radians; the half-angle sines and cosines are taken in
    // double precision.
    quaternion& set(const vector3d<float>& eulerRadians)
    {
        const double halfX = eulerRadians.x * 0.5f;
        const double halfY = eulerRadians.y * 0.5f;
        const double halfZ = eulerRadians.z * 0.5f;
        const double sr = std::sin(halfX);
        const double cr = std::cos(halfX);
        const double sp = std::sin(halfY);
        const double cp = std::cos(halfY);
        const double sy = std::sin(halfZ);
        const double cy = std::cos(halfZ);
        x = static_cast<float>(sr * cp * cy - cr * sp * sy);
        y = static_cast<float>(cr * sp * cy + sr * cp * sy);
        z = static_cast<float>(cr * cp * sy - sr * sp * cy);
        w = static_cast<float>(cr * cp * cy + sr * sp * sy);
        return normalize();
    }

    quaternion& makeIdentity() { return set(0, 0, 0, 1); }

    constexpr float dotProduct(const quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }

    // Divides by the length unless the squared length is exactly 1 (or 0).
    quaternion& normalize()
    {
        const float lengthSQ = dotProduct(*this);
        if (lengthSQ == 1.0f || lengthSQ == 0.0f)
        {
            return *this;
        }
        const float length = std::sqrt(lengthSQ);
        x /= length;
        y /= length;
        z /= length;
        w /= length;
        return *this;
    }

    // The inverse rotation of a unit quaternion.
    quaternion& makeInverse()
    {
        x = -x;
        y = -y;
        z = -z;
        return *this;
    }

    // Sets this to the spherical interpolation from q1 (time 0) to q2 (time 1)
    // along the shorter arc.
    quaternion& slerp(quaternion q1, quaternion q2, float time)
    {
        float angle = q1.dotProduct(q2);
        if (angle < 0.0f)
        {
            q1 = -q1;
            angle = -angle;
        }
        if (1.0f - angle >= 0.05f)
        {
            const float theta = std::acos(angle);
            const float invSinTheta = 1.0f / std::sin(theta);
            const float scale = std::sin(theta * (1.0f - time)) * invSinTheta;
            const float invScale = std::sin(theta * time) * invSinTheta;
            return *this = q1 * scale + q2 * invScale;
        }
        // Too close for the arc formula: interpolate linearly and renormalise.
        *this = q1 * (1.0f - time) + q2 * time;
        return normalize();
    }

    // The rotation matrix of a unit quaternion, as scene nodes and attribute lists build it.
    void getMatrix(CMatrix4<float>& m) const
    {
        m = CMatrix4<float>(CMatrix4<float>::EM4_NOTHING);
        m[0] = 1.0f - 2.0f * (y * y + z * z);
        m[1] = 2.0f * (x * y - w * z);
        m[2] = 2.0f * (x * z + w * y);
        m[4] = 2.0f * (x * y + w * z);
        m[5] = 1.0f - 2.0f * (x * x + z * z);
        m[6] = 2.0f * (y * z - w * x);
        m[8] = 2.0f * (x * z - w * y);
        m[9] = 2.0f * (y * z + w * x);
        m[10] = 1.0f - 2.0f * (x * x + y * y);
        m[15] = 1.0f;
    }
    CMatrix4<float> getMatrix() const
    {
        CMatrix4<float> m(CMatrix4<float>::EM4_NOTHING);
        getMatrix(m);
        return m;
    }

    float x;
    float y;
    float z;
    float w;
};

} // namespace travik::core
