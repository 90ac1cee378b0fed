/*
 * Holds a width and a height with exact comparison, uniform scaling and area; rect takes it as a
 * size and returns it from getSize().
 */
#pragma once

namespace travik::core
{

template <class T> class dimension2d
{
public:
    constexpr dimension2d() : width(0), height(0) {}
    constexpr dimension2d(T w, T h) : width(w), height(h) {}

    constexpr bool operator==(const dimension2d& o) const { return width == o.width && height == o.height; }
    constexpr bool operator!=(const dimension2d& o) const { return !(*this == o); }
    constexpr dimension2d operator*(T scale) const { return dimension2d(width * scale, height * scale); }
    // With an integer T the division truncates: 5 by 3 divided by 2 gives 2 by 1.
    constexpr dimension2d operator/(T scale) const { return dimension2d(width / scale, height / scale); }
    constexpr T getArea() const { return width * height; }

    T width;
    T height;
};

} // namespace travik::core
