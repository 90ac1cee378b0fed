/*
 * Stores a 3D segment as two end points and derives its direction, middle and length from them on
 * each call, so nothing needs updating when an end point changes.
 */
#pragma once

#include "engine/core/math/vector3d.h"

namespace travik::core
{

template <class T> class line3d
{
public:
    constexpr line3d() = default;
    constexpr line3d(const vector3d<T>& s, const vector3d<T>& e) : start(s), end(e) {}
    constexpr line3d(T sx, T sy, T sz, T ex, T ey, T ez) : start(sx, sy, sz), end(ex, ey, ez) {}

    constexpr bool operator==(const line3d& o) const { return start == o.start && end == o.end; }
    constexpr bool operator!=(const line3d& o) const { return !(*this == o); }

    void setLine(const vector3d<T>& s, const vector3d<T>& e)
    {
        start = s;
        end = e;
    }

    // Not normalised, so start + getVector() * t runs from start at t = 0 to end at t = 1;
    // triangle3d's segment test relies on this scale.
    constexpr vector3d<T> getVector() const { return end - start; }
    constexpr vector3d<T> getMiddle() const { return (start + end) * static_cast<T>(0.5); }
    T getLength() const { return start.getDistanceFrom(end); }
    constexpr T getLengthSQ() const { return start.getDistanceFromSQ(end); }

    vector3d<T> start;
    vector3d<T> end;
};

using line3df = line3d<float>;

} // namespace travik::core
