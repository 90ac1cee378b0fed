/*
 * Represents a point or offset in the plane with component-wise addition and subtraction. rect
 * builds its corners from it and also takes it as the amount to shift by. The compound operators
 * change the object and return it for chaining.
 */
#pragma once

namespace travik::core
{

template <class T> class position2d
{
public:
    constexpr position2d() : x(0), y(0) {}
    constexpr position2d(T nx, T ny) : x(nx), y(ny) {}

    constexpr position2d operator+(const position2d& o) const { return position2d(x + o.x, y + o.y); }
    constexpr position2d operator-(const position2d& o) const { return position2d(x - o.x, y - o.y); }
    position2d& operator+=(const position2d& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    position2d& operator-=(const position2d& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr bool operator==(const position2d& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const position2d& o) const { return !(*this == o); }

    T x;
    T y;
};

} // namespace travik::core
