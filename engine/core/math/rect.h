#pragma once

#include "engine/core/math/dimension2d.h"
#include "engine/core/math/position2d.h"

#include <algorithm>

namespace travik::core
{

// A rectangle by its upper-left (x0, y0) and lower-right (x1, y1) corners; image
// copies and blits treat the lower-right corner as exclusive.
template <class T> class rect
{
public:
    constexpr rect() : x0(0), y0(0), x1(0), y1(0) {}
    constexpr rect(T left, T top, T right, T bottom) : x0(left), y0(top), x1(right), y1(bottom) {}
    constexpr rect(const position2d<T>& upperLeft, const position2d<T>& lowerRight)
        : x0(upperLeft.x), y0(upperLeft.y), x1(lowerRight.x), y1(lowerRight.y)
    {
    }
    constexpr rect(const position2d<T>& upperLeft, const dimension2d<T>& size)
        : x0(upperLeft.x), y0(upperLeft.y), x1(upperLeft.x + size.width), y1(upperLeft.y + size.height)
    {
    }

    constexpr bool operator==(const rect& o) const
    {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
    }
    constexpr bool operator!=(const rect& o) const { return !(*this == o); }
    constexpr rect operator+(const position2d<T>& p) const
    {
        return rect(x0 + p.x, y0 + p.y, x1 + p.x, y1 + p.y);
    }
    constexpr rect operator-(const position2d<T>& p) const
    {
        return rect(x0 - p.x, y0 - p.y, x1 - p.x, y1 - p.y);
    }

    constexpr T getWidth() const { return x1 - x0; }
    constexpr T getHeight() const { return y1 - y0; }
    constexpr dimension2d<T> getSize() const { return dimension2d<T>(getWidth(), getHeight()); }
    constexpr position2d<T> getUpperLeft() const { return position2d<T>(x0, y0); }
    constexpr position2d<T> getLowerRight() const { return position2d<T>(x1, y1); }
    constexpr position2d<T> getCenter() const { return position2d<T>((x0 + x1) / 2, (y0 + y1) / 2); }
    constexpr bool isValid() const { return x1 >= x0 && y1 >= y0; }
    constexpr bool isEmpty() const { return x1 <= x0 || y1 <= y0; }

    // All four edges inclusive.
    constexpr bool isPointInside(const position2d<T>& p) const
    {
        return x0 <= p.x && p.x <= x1 && y0 <= p.y && p.y <= y1;
    }

    constexpr bool isRectCollided(const rect& o) const
    {
        return y1 > o.y0 && y0 < o.y1 && x1 > o.x0 && x0 < o.x1;
    }

    // Limits this rectangle to the other; a rectangle outside it collapses to
    // zero size on the other's edge.
    void clipAgainst(const rect& o)
    {
        x1 = std::min(x1, o.x1);
        y1 = std::min(y1, o.y1);
        x0 = std::max(x0, o.x0);
        y0 = std::max(y0, o.y0);
        x0 = std::min(x0, x1);
        y0 = std::min(y0, y1);
    }

    // Swaps the corners where needed so that x0 <= x1 and y0 <= y1.
    void repair()
    {
        if (x1 < x0)
        {
            std::swap(x0, x1);
        }
        if (y1 < y0)
        {
            std::swap(y0, y1);
        }
    }

    void addInternalPoint(const position2d<T>& p)
    {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }

    T x0;
    T y0;
    T x1;
    T y1;
};

} // namespace travik::core
