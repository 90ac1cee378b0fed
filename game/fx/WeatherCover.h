// What stands over the track for the weather: the level's triangles sorted
// into square columns seen from above, so that a falling drop can be asked
// which surface it meets first on its way down (a tunnel's roof, a bridge,
// the road) and whether it starts under one.
#pragma once

#include "engine/core/math/triangle3d.h"
#include "engine/core/math/vector3d.h"

#include <cstdint>
#include <vector>

class WeatherCover
{
public:
    // Replaces the triangles (world space); none leaves nothing covered.
    void Build(const std::vector<travik::core::triangle3df>& triangles);
    void Clear();
    bool IsEmpty() const { return m_triangles.empty(); }
    // The highest point of any triangle.
    float Top() const { return m_top; }
    // The fraction along the segment from `from` to `to` where it first
    // meets a triangle (either face), or a negative value when it meets none.
    float FirstHit(const travik::core::vector3df& from, const travik::core::vector3df& to) const;

private:
    int column(float v, float origin) const;

    std::vector<travik::core::triangle3df> m_triangles;
    // Per column (x major), the triangles whose box from above meets it:
    // m_columnStart[c] .. m_columnStart[c + 1] in m_entries.
    std::vector<std::uint32_t> m_columnStart;
    std::vector<std::uint32_t> m_entries;
    // The query that last looked at each triangle, so that a triangle met
    // in several columns is tested once.
    mutable std::vector<std::uint32_t> m_seen;
    mutable std::uint32_t m_query = 0;
    float m_minX = 0.0f, m_minZ = 0.0f, m_cell = 1.0f, m_top = 0.0f;
    int m_columnsX = 0, m_columnsZ = 0;
};
