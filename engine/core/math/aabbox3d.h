/*
 * Keeps an axis-aligned box as two opposite corners, grows it point by point and tests it against
 * points, other boxes and segments. The constructors store the corners as given and the tests
 * compare them directly, so they count on minEdge not exceeding maxEdge on each axis; repair()
 * restores that order. A box around a set of points starts with reset() on the first point, then
 * takes addInternalPoint() for the rest. The segment test handles one axis at a time and carries a
 * shared interval from axis to axis.
 */
#pragma once

#include "engine/core/math/line3d.h"
#include "engine/core/math/vector3d.h"

#include <algorithm>

namespace travik::core
{

template <class T> class aabbox3d
{
public:
    // Spans -1 to 1 on each axis, so a default box that is grown still contains that cube; call
    // reset() first when only the added points should count.
    constexpr aabbox3d() : minEdge(-1, -1, -1), maxEdge(1, 1, 1) {}
    constexpr aabbox3d(const vector3d<T>& mn, const vector3d<T>& mx) : minEdge(mn), maxEdge(mx) {}
    constexpr explicit aabbox3d(const vector3d<T>& point) : minEdge(point), maxEdge(point) {}
    constexpr aabbox3d(T minx, T miny, T minz, T maxx, T maxy, T maxz)
        : minEdge(minx, miny, minz), maxEdge(maxx, maxy, maxz)
    {
    }

    constexpr bool operator==(const aabbox3d& o) const
    {
        return minEdge == o.minEdge && maxEdge == o.maxEdge;
    }
    constexpr bool operator!=(const aabbox3d& o) const { return !(*this == o); }

    void reset(const vector3d<T>& point)
    {
        minEdge = point;
        maxEdge = point;
    }
    void reset(const aabbox3d& box) { *this = box; }

    void addInternalPoint(const vector3d<T>& p)
    {
        minEdge.set(std::min(minEdge.x, p.x), std::min(minEdge.y, p.y), std::min(minEdge.z, p.z));
        maxEdge.set(std::max(maxEdge.x, p.x), std::max(maxEdge.y, p.y), std::max(maxEdge.z, p.z));
    }
    void addInternalBox(const aabbox3d& box)
    {
        // Both corners go through the minimum and maximum on each axis, so a box with reversed
        // corners is enclosed too.
        addInternalPoint(box.minEdge);
        addInternalPoint(box.maxEdge);
    }

    constexpr vector3d<T> getCenter() const { return (minEdge + maxEdge) / static_cast<T>(2); }
    constexpr vector3d<T> getExtent() const { return maxEdge - minEdge; }
    // A box that is flat on just one axis has zero volume but is not empty by this test.
    constexpr bool isEmpty() const { return minEdge == maxEdge; }
    constexpr T getVolume() const
    {
        const vector3d<T> e = getExtent();
        return e.x * e.y * e.z;
    }

    // Swaps the corners' coordinates where minimum and maximum are reversed.
    void repair()
    {
        // The copy is needed because minEdge is overwritten before maxEdge is worked out. With x
        // values 5 and 2, minEdge.x becomes 2, and the old 5 must still be there to become
        // maxEdge.x.
        const vector3d<T> mn = minEdge;
        minEdge.set(std::min(mn.x, maxEdge.x), std::min(mn.y, maxEdge.y), std::min(mn.z, maxEdge.z));
        maxEdge.set(std::max(mn.x, maxEdge.x), std::max(mn.y, maxEdge.y), std::max(mn.z, maxEdge.z));
    }

    // The eight corners; bit 0 of the index picks the maximum x, bit 1 y, bit 2 z.
    void getEdges(vector3d<T>* edges) const
    {
        for (int i = 0; i < 8; ++i)
        {
            edges[i].set((i & 1) ? maxEdge.x : minEdge.x, (i & 2) ? maxEdge.y : minEdge.y,
                         (i & 4) ? maxEdge.z : minEdge.z);
        }
    }

    // Borders included.
    constexpr bool isPointInside(const vector3d<T>& p) const
    {
        return p.x >= minEdge.x && p.x <= maxEdge.x && p.y >= minEdge.y && p.y <= maxEdge.y &&
               p.z >= minEdge.z && p.z <= maxEdge.z;
    }
    // Borders excluded.
    constexpr bool isPointTotallyInside(const vector3d<T>& p) const
    {
        return p.x > minEdge.x && p.x < maxEdge.x && p.y > minEdge.y && p.y < maxEdge.y && p.z > minEdge.z &&
               p.z < maxEdge.z;
    }
    constexpr bool intersectsWithBox(const aabbox3d& o) const
    {
        // Boxes that share no more than a face, an edge or a corner count as intersecting.
        return minEdge.x <= o.maxEdge.x && minEdge.y <= o.maxEdge.y && minEdge.z <= o.maxEdge.z &&
               maxEdge.x >= o.minEdge.x && maxEdge.y >= o.minEdge.y && maxEdge.z >= o.minEdge.z;
    }
    // Whether this box lies entirely within the other.
    constexpr bool isFullInside(const aabbox3d& o) const
    {
        return minEdge.x >= o.minEdge.x && minEdge.y >= o.minEdge.y && minEdge.z >= o.minEdge.z &&
               maxEdge.x <= o.maxEdge.x && maxEdge.y <= o.maxEdge.y && maxEdge.z <= o.maxEdge.z;
    }

    // Whether the segment touches the box.
    bool intersectsWithLine(const line3d<T>& line) const
    {
        // Starts with the whole segment, which each axis then narrows. If x leaves 0 to 0.3 and y
        // allows 0.5 to 1, tIn ends above tOut and the answer is false, although each axis
        // overlaps by itself.
        T tIn = 0;
        T tOut = 1;
        return intersectsWithLine_impl_1d(minEdge.x, maxEdge.x, line.start.x, line.end.x, tIn, tOut) &&
               intersectsWithLine_impl_1d(minEdge.y, maxEdge.y, line.start.y, line.end.y, tIn, tOut) &&
               intersectsWithLine_impl_1d(minEdge.z, maxEdge.z, line.start.z, line.end.z, tIn, tOut);
    }

    // One slab of the segment test: narrows [tIn, tOut], the part of the segment
    // (0 at s, 1 at e) inside the slab from mn to mx, and answers whether any
    // part is left.
    static bool intersectsWithLine_impl_1d(T mn, T mx, T s, T e, T& tIn, T& tOut)
    {
        T enter = 0;
        T exit = 1;
        if (s < e)
        {
            if (mx < s || e < mn)
            {
                return false;
            }
            enter = s < mn ? (mn - s) / (e - s) : 0;
            exit = mx < e ? (mx - s) / (e - s) : 1;
        }
        else
        {
            if (mx < e || s < mn)
            {
                return false;
            }
            // When s equals e, the check above has already placed s within the slab, so neither
            // division runs and the range stays 0 to 1. For s = 10, e = 0 and a slab from 2 to 4,
            // enter is -6 / -10 = 0.6 and exit is -8 / -10 = 0.8.
            enter = mx < s ? (mx - s) / (e - s) : 0;
            exit = mn > e ? (mn - s) / (e - s) : 1;
        }
        tIn = std::max(tIn, enter);
        tOut = std::min(tOut, exit);
        return tIn <= tOut;
    }

    vector3d<T> minEdge;
    vector3d<T> maxEdge;
};

using aabbox3df = aabbox3d<float>;

} // namespace travik::core

namespace travik::os
{

// For files written in the other byte order: minimum corner first.
inline core::aabbox3d<float> byteswap(const core::aabbox3d<float>& box)
{
    return core::aabbox3d<float>(byteswap(box.minEdge), byteswap(box.maxEdge));
}

} // namespace travik::os
