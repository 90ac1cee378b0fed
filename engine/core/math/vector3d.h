/*
 * Holds a three-component value and does its arithmetic component by component. The const
 * operators build a new vector, while the compound operators, set, normalize, setLength and invert
 * change the vector in place and return it for chaining. Distances are lengths of a difference,
 * setLength builds on normalize, and the plane rotations share one private helper that is told
 * which two components to turn. A free function reverses the bytes inside each float component.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace travik::core
{

template <class T> class vector3d
{
public:
    constexpr vector3d() : x(0), y(0), z(0) {}
    constexpr vector3d(T nx, T ny, T nz) : x(nx), y(ny), z(nz) {}
    constexpr explicit vector3d(T n) : x(n), y(n), z(n) {}

    constexpr vector3d operator-() const { return vector3d(-x, -y, -z); }
    constexpr vector3d operator+(const vector3d& o) const { return vector3d(x + o.x, y + o.y, z + o.z); }
    constexpr vector3d operator-(const vector3d& o) const { return vector3d(x - o.x, y - o.y, z - o.z); }
    constexpr vector3d operator*(const vector3d& o) const { return vector3d(x * o.x, y * o.y, z * o.z); }
    constexpr vector3d operator/(const vector3d& o) const { return vector3d(x / o.x, y / o.y, z / o.z); }
    constexpr vector3d operator*(T v) const { return vector3d(x * v, y * v, z * v); }
    constexpr vector3d operator/(T v) const { return vector3d(x / v, y / v, z / v); }
    vector3d& operator+=(const vector3d& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    vector3d& operator-=(const vector3d& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    vector3d& operator*=(const vector3d& o)
    {
        x *= o.x;
        y *= o.y;
        z *= o.z;
        return *this;
    }
    vector3d& operator*=(T v)
    {
        x *= v;
        y *= v;
        z *= v;
        return *this;
    }
    vector3d& operator/=(T v)
    {
        x /= v;
        y /= v;
        z /= v;
        return *this;
    }
    // Exact comparison: a NaN component makes a vector unequal even to itself.
    constexpr bool operator==(const vector3d& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const vector3d& o) const { return !(*this == o); }

    bool equals(const vector3d& o, T tolerance) const
    {
        // The tolerance is inclusive and applies per axis, not to the distance: with tolerance 1,
        // (0, 0, 0) and (1, 1, 1) are equal although they lie about 1.73 apart.
        return std::abs(x - o.x) <= tolerance && std::abs(y - o.y) <= tolerance &&
               std::abs(z - o.z) <= tolerance;
    }

    vector3d& set(T nx, T ny, T nz)
    {
        x = nx;
        y = ny;
        z = nz;
        return *this;
    }

    constexpr T dotProduct(const vector3d& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr vector3d crossProduct(const vector3d& p) const
    {
        // The order of the operands sets the sign: (1, 0, 0) cross (0, 1, 0) gives z = 1 * 1 - 0 *
        // 0 = 1, and swapping them gives -1.
        return vector3d(y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x);
    }
    constexpr T getLengthSQ() const { return x * x + y * y + z * z; }
    T getLength() const { return static_cast<T>(std::sqrt(getLengthSQ())); }
    T getDistanceFrom(const vector3d& o) const { return (*this - o).getLength(); }
    constexpr T getDistanceFromSQ(const vector3d& o) const { return (*this - o).getLengthSQ(); }

    // Scales to unit length; a vector whose squared length is exactly 0 stays.
    vector3d& normalize()
    {
        const T lengthSQ = getLengthSQ();
        if (lengthSQ == 0)
        {
            return *this;
        }
        const T inverse = static_cast<T>(1 / std::sqrt(lengthSQ));
        x *= inverse;
        y *= inverse;
        z *= inverse;
        return *this;
    }

    vector3d& setLength(T length)
    {
        // The zero vector has no direction and stays zero for any finite length. A negative length
        // turns the vector round.
        normalize();
        return *this *= length;
    }

    vector3d& invert()
    {
        x = -x;
        y = -y;
        z = -z;
        return *this;
    }

    // d = 1 gives this vector, d = 0 the other one.
    vector3d getInterpolated(const vector3d& other, T d) const
    {
        // Values of d outside 0 to 1 extrapolate. With x = 10, other.x = 2 and d = 0.25 the result
        // is 2 + 8 * 0.25 = 4.
        return vector3d(other.x + (x - other.x) * d, other.y + (y - other.y) * d,
                        other.z + (z - other.z) * d);
    }

    // The three plane rotations take degrees, unlike every other angle of the
    // math types.
    void rotateXYBy(double degrees, const vector3d& center = vector3d())
    {
        // The first component turns towards the second: 90 degrees take +x to +y here, and +y to
        // +z and +x to +z in the next two.
        rotatePair(degrees, center, &vector3d::x, &vector3d::y);
    }
    void rotateYZBy(double degrees, const vector3d& center = vector3d())
    {
        rotatePair(degrees, center, &vector3d::y, &vector3d::z);
    }
    void rotateXZBy(double degrees, const vector3d& center = vector3d())
    {
        rotatePair(degrees, center, &vector3d::x, &vector3d::z);
    }

    T x;
    T y;
    T z;

private:
    void rotatePair(double degrees, const vector3d& center, T vector3d::*first, T vector3d::*second)
    {
        const double radians = degrees * (std::numbers::pi / 180.0);
        const T c = static_cast<T>(std::cos(radians));
        const T s = static_cast<T>(std::sin(radians));
        *this -= center;
        // Both old values are needed for both results, so they are copied before either component
        // is written.
        const T a = this->*first;
        const T b = this->*second;
        this->*first = a * c - b * s;
        this->*second = a * s + b * c;
        *this += center;
    }
};

template <class S, class T> constexpr vector3d<T> operator*(S scalar, const vector3d<T>& v)
{
    // The scalar becomes a T before it multiplies: 2.5 times an int vector (1, 2, 3) uses 2 and
    // gives (2, 4, 6).
    return v * static_cast<T>(scalar);
}

using vector3df = vector3d<float>;
using vector3di = vector3d<int>;

namespace detail
{

inline float byteswapFloat(float value)
{
    std::uint32_t bits;
    // Copying through memcpy reads the bits without breaking the aliasing rules. 1.0f is
    // 0x3F800000 and comes out as 0x0000803F.
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits >> 24) | ((bits >> 8) & 0xFF00u) | ((bits << 8) & 0xFF0000u) | (bits << 24);
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

} // namespace detail
} // namespace travik::core

namespace travik::os
{

// For files written in the other byte order.
inline core::vector3d<float> byteswap(const core::vector3d<float>& v)
{
    using core::detail::byteswapFloat;
    return core::vector3d<float>(byteswapFloat(v.x), byteswapFloat(v.y), byteswapFloat(v.z));
}

} // namespace travik::os
