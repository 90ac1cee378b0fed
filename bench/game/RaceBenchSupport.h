// What the race benchmarks share: the writer lines of their car and traffic
// packs, and round navigation lines laid straight into the manager.
#pragma once

#include "game/level/NavLine.h"
#include "game/level/NavLineManager.h"

#include <cmath>
#include <cstdint>

namespace race_bench
{

// Pack-writer lines: car(i, class) and traffic(i).
inline const char* const kCarPacks = R"(
def car(i, cls):
    put(p.CAR_FILES[i], p.car_pack(p.car_info({0: 100 + i, 11: cls}), attributes=p.car_attribute_words(A),
                                   torque=T))
def traffic(i):
    put(p.TRAFFIC_FILES[i], p.traffic_pack(attributes=p.car_attribute_words(A), torque=T))
)";

// A closed circle of points about the origin; with lanes, every lane whose
// offset is within 1250 units of the line is usable.
inline void addCircleLine(NavLineManager& manager, float radius, int points, eNavLineType type, const char* name,
                          bool withLanes)
{
    const int index = static_cast<int>(manager.m_navLineCount);
    NavLine* line = new NavLine(index, static_cast<int>(manager.m_navLinesByType[type].size()), name, type);
    for (int i = 0; i < points; ++i)
    {
        const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(points);
        line->m_points.emplace_back(radius * std::cos(a), 0.0f, radius * std::sin(a));
    }
    line->m_pointCount = static_cast<std::uint32_t>(points);
    line->ComputeLengths();
    if (withLanes)
    {
        for (int j = 0; j < LANEBHV_COUNT; ++j)
        {
            line->m_lanes[j].assign(line->m_pointCount, sLanePoint{});
            for (sLanePoint& p : line->m_lanes[j])
                p.valid = std::fabs(aLANEBHV_DISTANCES[j]) <= 1250.0f ? 1 : 0;
        }
    }
    manager.m_navLinesByType[type].push_back(index);
    manager.m_navLines[index] = line;
    ++manager.m_navLineCount;
}

} // namespace race_bench
