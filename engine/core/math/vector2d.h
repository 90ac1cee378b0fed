/*
 * Provides two-component vector arithmetic, from component-wise operators to dot product, length
 * and interpolation. The binary operators return new vectors, while the compound ones, set() and
 * normalize() change the object and return it for chaining. Length and distance both build on
 * getLengthSQ(), which needs no square root.
 */
#pragma once

#include <cmath>

namespace travik::core
{

template <class T> class vector2d
{
public:
    constexpr vector2d() : x(0), y(0) {}
    constexpr vector2d(T nx, T ny) : x(nx), y(ny) {}
    constexpr explicit vector2d(T n) : x(n), y(n) {}

    constexpr vector2d operator-() const { return vector2d(-x, -y); }
    constexpr vector2d operator+(const vector2d& o) const { return vector2d(x + o.x, y + o.y); }
    constexpr vector2d operator-(const vector2d& o) const { return vector2d(x - o.x, y - o.y); }
    // Multiplies component by component; dotProduct() gives the scalar product.
    constexpr vector2d operator*(const vector2d& o) const { return vector2d(x * o.x, y * o.y); }
    constexpr vector2d operator/(const vector2d& o) const { return vector2d(x / o.x, y / o.y); }
    constexpr vector2d operator*(T v) const { return vector2d(x * v, y * v); }
    constexpr vector2d operator/(T v) const { return vector2d(x / v, y / v); }
    vector2d& operator+=(const vector2d& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    vector2d& operator-=(const vector2d& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    vector2d& operator*=(T v)
    {
        // The factor is passed by value, so scaling a vector by its own x still multiplies y by
        // the old x.
        x *= v;
        y *= v;
        return *this;
    }
    vector2d& operator/=(T v)
    {
        x /= v;
        y /= v;
        return *this;
    }
    constexpr bool operator==(const vector2d& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const vector2d& o) const { return !(*this == o); }

    vector2d& set(T nx, T ny)
    {
        x = nx;
        y = ny;
        return *this;
    }

    constexpr T dotProduct(const vector2d& o) const { return x * o.x + y * o.y; }
    constexpr T getLengthSQ() const { return x * x + y * y; }
    T getLength() const { return static_cast<T>(std::sqrt(getLengthSQ())); }
    T getDistanceFrom(const vector2d& o) const { return (*this - o).getLength(); }

    // A zero vector stays as it is.
    vector2d& normalize()
    {
        const T lengthSQ = getLengthSQ();
        if (lengthSQ == 0)
        {
            return *this;
        }
        const T inverse = static_cast<T>(1 / std::sqrt(lengthSQ));
        x *= inverse;
        y *= inverse;
        return *this;
    }

    // d = 1 gives this vector, d = 0 the other one.
    vector2d getInterpolated(const vector2d& other, T d) const
    {
        // Starts at the other vector and adds the fraction d of the difference: x = 10, other.x =
        // 2 and d = 0.25 give 2 + 8 * 0.25 = 4. d is not clamped, so values outside 0 to 1
        // extrapolate.
        return vector2d(other.x + (x - other.x) * d, other.y + (y - other.y) * d);
    }

    T x;
    T y;
};

using vector2df = vector2d<float>;
using vector2di = vector2d<int>;

} // namespace travik::core
