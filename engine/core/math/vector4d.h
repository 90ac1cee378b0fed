/*
 * Provides a four-component vector in two layers. The base class owns the components and the
 * length arithmetic, and the derived class adds the operators, set and dotProduct. Here w is an
 * ordinary fourth component throughout: it counts in lengths, dot products, comparisons and
 * normalising.
 */
#pragma once

#include <cmath>

namespace travik::core
{
namespace detail
{

// Components and length operations shared by the four-component vectors.
template <class T> class CVector4Base
{
public:
    constexpr CVector4Base() : x(0), y(0), z(0), w(0) {}
    constexpr CVector4Base(T nx, T ny, T nz, T nw) : x(nx), y(ny), z(nz), w(nw) {}

    constexpr T getLengthSQ() const { return x * x + y * y + z * z + w * w; }
    T getLength() const { return static_cast<T>(std::sqrt(getLengthSQ())); }

    // Divides all four components by their Euclidean length; the zero vector stays.
    CVector4Base& normalize()
    {
        const T lengthSQ = getLengthSQ();
        if (lengthSQ == 0)
        {
            return *this;
        }
        // (0, 0, 3, 4) has length 5 and becomes (0, 0, 0.6, 0.8).
        const T length = static_cast<T>(std::sqrt(lengthSQ));
        x /= length;
        y /= length;
        z /= length;
        w /= length;
        return *this;
    }

    T x;
    T y;
    T z;
    T w;
};

} // namespace detail

template <class T> class vector4d : public detail::CVector4Base<T>
{
public:
    using Base = detail::CVector4Base<T>;

    // Still gives four zeros, because the base constructor sets them.
    constexpr vector4d() = default;
    constexpr vector4d(T nx, T ny, T nz, T nw) : Base(nx, ny, nz, nw) {}

    // Members of a base that depends on T are found only through this-> or a qualified name, here
    // and in the methods below.
    constexpr vector4d operator-() const { return vector4d(-this->x, -this->y, -this->z, -this->w); }
    constexpr vector4d operator+(const vector4d& o) const
    {
        return vector4d(this->x + o.x, this->y + o.y, this->z + o.z, this->w + o.w);
    }
    constexpr vector4d operator-(const vector4d& o) const
    {
        return vector4d(this->x - o.x, this->y - o.y, this->z - o.z, this->w - o.w);
    }
    constexpr vector4d operator*(T v) const
    {
        return vector4d(this->x * v, this->y * v, this->z * v, this->w * v);
    }
    constexpr bool operator==(const vector4d& o) const
    {
        return this->x == o.x && this->y == o.y && this->z == o.z && this->w == o.w;
    }
    constexpr bool operator!=(const vector4d& o) const { return !(*this == o); }

    vector4d& set(T nx, T ny, T nz, T nw)
    {
        this->x = nx;
        this->y = ny;
        this->z = nz;
        this->w = nw;
        return *this;
    }

    constexpr T dotProduct(const vector4d& o) const
    {
        return this->x * o.x + this->y * o.y + this->z * o.z + this->w * o.w;
    }

    // Hides the base version, which returns CVector4Base&, so that a chained call still sees the
    // vector4d operators.
    vector4d& normalize()
    {
        Base::normalize();
        return *this;
    }
};

using vector4df = vector4d<float>;

} // namespace travik::core
