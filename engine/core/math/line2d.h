/*
 * Stores two vector2d end points, compares them exactly and derives the vector between them. Order
 * matters: a segment and its reverse are unequal, and their getVector() results have opposite
 * signs. A default segment has both ends at the origin.
 */
#pragma once

#include "engine/core/math/vector2d.h"

namespace travik::core
{

// A segment in the plane from start to end.
template <class T> class line2d
{
public:
    constexpr line2d() = default;
    constexpr line2d(const vector2d<T>& s, const vector2d<T>& e) : start(s), end(e) {}
    constexpr line2d(T sx, T sy, T ex, T ey) : start(sx, sy), end(ex, ey) {}
    constexpr bool operator==(const line2d& o) const { return start == o.start && end == o.end; }
    constexpr bool operator!=(const line2d& o) const { return !(*this == o); }
    constexpr vector2d<T> getVector() const { return end - start; }

    vector2d<T> start;
    vector2d<T> end;
};

using line2df = line2d<float>;
using line2di = line2d<int>;

} // namespace travik::core
