/*
 * Sorts triangles into a grid of columns over x and z and finds where a segment first meets one.
 * Build fills the grid and must run before FirstHit can report a hit; FirstHit looks in the
 * columns under the segment's box and runs the exact test in crossing on the triangles listed
 * there. FirstHit is const but writes m_seen and m_query, so calls on one object must not overlap
 * across threads.
 */
#include "game/fx/WeatherCover.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

using travik::core::triangle3df;
using travik::core::vector3df;

// Columns are at least this wide, and no more than this many a side.
constexpr float MinCell = 1000.0f;
constexpr int MaxColumns = 256;

bool finite(const vector3df& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The fraction along from + t (to - from), t in 0..1, where the segment
// crosses the triangle; negative when it does not.
float crossing(const triangle3df& tri, const vector3df& from, const vector3df& dir)
{
    // This is the Möller-Trumbore test. dir is not normalised, so t comes out as a fraction of the
    // segment: from y 100 down to y 0, a flat roof at y 75 gives 0.25.
    const vector3df e1 = tri.pointB - tri.pointA;
    const vector3df e2 = tri.pointC - tri.pointA;
    const vector3df p = dir.crossProduct(e2);
    const float det = e1.dotProduct(p);
    // Near zero, the segment is parallel to the triangle or one of them has no extent, and the
    // division below would blow up. Taking fabs lets both signs of det through, so either face can
    // be hit.
    if (std::fabs(det) < 1e-12f)
        return -1.0f;
    const float inv = 1.0f / det;
    const vector3df s = from - tri.pointA;
    const float u = s.dotProduct(p) * inv;
    if (u < 0.0f || u > 1.0f)
        return -1.0f;
    const vector3df q = s.crossProduct(e1);
    const float v = dir.dotProduct(q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return -1.0f;
    const float t = e2.dotProduct(q) * inv;
    return t >= 0.0f && t <= 1.0f ? t : -1.0f;
}

} // namespace

void WeatherCover::Clear()
{
    m_triangles.clear();
    m_columnStart.clear();
    m_entries.clear();
    m_seen.clear();
    m_columnsX = m_columnsZ = 0;
    m_top = 0.0f;
}

int WeatherCover::column(float v, float origin) const
{
    return static_cast<int>(std::floor((v - origin) / m_cell));
}

void WeatherCover::Build(const std::vector<triangle3df>& triangles)
{
    Clear();
    for (const triangle3df& t : triangles)
        if (finite(t.pointA) && finite(t.pointB) && finite(t.pointC))
            m_triangles.push_back(t);
    if (m_triangles.empty())
        return;
    float minX = std::numeric_limits<float>::max(), minZ = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxZ = maxX;
    m_top = std::numeric_limits<float>::lowest();
    for (const triangle3df& t : m_triangles)
        for (const vector3df* p : {&t.pointA, &t.pointB, &t.pointC})
        {
            minX = std::min(minX, p->x);
            maxX = std::max(maxX, p->x);
            minZ = std::min(minZ, p->z);
            maxZ = std::max(maxZ, p->z);
            m_top = std::max(m_top, p->y);
        }
    m_minX = minX;
    m_minZ = minZ;
    // An extent of 512000 gives cells of 2000; one of 3500 keeps the minimum of 1000 and needs
    // columns 0 to 3, so four.
    m_cell = std::max(MinCell, std::max(maxX - minX, maxZ - minZ) / static_cast<float>(MaxColumns));
    m_columnsX = std::min(MaxColumns, column(maxX, minX) + 1);
    m_columnsZ = std::min(MaxColumns, column(maxZ, minZ) + 1);

    // Two passes: the count per column, then the entries.
    const auto columnsOf = [&](const triangle3df& t, auto&& visit) {
        const float x0 = std::min({t.pointA.x, t.pointB.x, t.pointC.x});
        const float x1 = std::max({t.pointA.x, t.pointB.x, t.pointC.x});
        const float z0 = std::min({t.pointA.z, t.pointB.z, t.pointC.z});
        const float z1 = std::max({t.pointA.z, t.pointB.z, t.pointC.z});
        // A corner at the far edge of a full grid falls in column 256, one past the last, and is
        // clamped to 255. The box may cover columns the triangle itself misses; that costs extra
        // tests but adds no hits.
        const int cx0 = std::clamp(column(x0, m_minX), 0, m_columnsX - 1);
        const int cx1 = std::clamp(column(x1, m_minX), 0, m_columnsX - 1);
        const int cz0 = std::clamp(column(z0, m_minZ), 0, m_columnsZ - 1);
        const int cz1 = std::clamp(column(z1, m_minZ), 0, m_columnsZ - 1);
        for (int cx = cx0; cx <= cx1; ++cx)
            for (int cz = cz0; cz <= cz1; ++cz)
                visit(cx * m_columnsZ + cz);
    };
    const std::size_t columns = static_cast<std::size_t>(m_columnsX) * static_cast<std::size_t>(m_columnsZ);
    m_columnStart.assign(columns + 1, 0);
    for (const triangle3df& t : m_triangles)
        columnsOf(t, [&](int c) { ++m_columnStart[static_cast<std::size_t>(c) + 1]; });
    // Counts were stored one slot up, so the running sum turns them into starts: counts 2, 0, 1
    // are held as 0, 2, 0, 1 and become 0, 2, 2, 3.
    for (std::size_t c = 0; c < columns; ++c)
        m_columnStart[c + 1] += m_columnStart[c];
    m_entries.resize(m_columnStart[columns]);
    // A copy of the starts serves as write cursors, leaving m_columnStart intact for queries.
    std::vector<std::uint32_t> fill(m_columnStart.begin(), m_columnStart.end() - 1);
    for (std::uint32_t i = 0; i < m_triangles.size(); ++i)
        columnsOf(m_triangles[i], [&](int c) { m_entries[fill[static_cast<std::size_t>(c)]++] = i; });
    m_seen.assign(m_triangles.size(), 0);
    m_query = 0;
}

float WeatherCover::FirstHit(const vector3df& from, const vector3df& to) const
{
    if (m_triangles.empty() || !finite(from) || !finite(to))
        return -1.0f;
    const int cx0 = column(std::min(from.x, to.x), m_minX);
    const int cx1 = column(std::max(from.x, to.x), m_minX);
    const int cz0 = column(std::min(from.z, to.z), m_minZ);
    const int cz1 = column(std::max(from.z, to.z), m_minZ);
    if (cx1 < 0 || cz1 < 0 || cx0 > m_columnsX || cz0 > m_columnsZ)
        return -1.0f;
    // Stamp 0 marks a triangle not yet looked at, so when the counter wraps round to 0 the old
    // stamps are cleared and it restarts at 1.
    if (++m_query == 0)
    {
        std::fill(m_seen.begin(), m_seen.end(), 0u);
        m_query = 1;
    }
    const vector3df dir = to - from;
    float best = -1.0f;
    for (int cx = std::max(cx0, 0); cx <= std::min(cx1, m_columnsX - 1); ++cx)
        for (int cz = std::max(cz0, 0); cz <= std::min(cz1, m_columnsZ - 1); ++cz)
        {
            const std::size_t c = static_cast<std::size_t>(cx) * static_cast<std::size_t>(m_columnsZ) +
                                  static_cast<std::size_t>(cz);
            for (std::uint32_t e = m_columnStart[c]; e < m_columnStart[c + 1]; ++e)
            {
                const std::uint32_t i = m_entries[e];
                if (m_seen[i] == m_query)
                    continue;
                m_seen[i] = m_query;
                const float t = crossing(m_triangles[i], from, dir);
                // Columns are visited in index order, not along the segment, so a hit does not end
                // the search; the smallest t wins.
                if (t >= 0.0f && (best < 0.0f || t < best))
                    best = t;
            }
        }
    return best;
}
