/*
 * Builds a guide line without points and derives the segment lengths and the distances left from
 * the points it holds.
 */
#include "game/track/NavLine.h"

#include <utility>

NavLine::NavLine(int index, int indexInType, std::string name, eNavLineType type)
    : m_index(index), m_indexInType(indexInType), m_name(std::move(name)), m_type(type)
{
}

void NavLine::ComputeLengths()
{
    const std::uint32_t n = m_pointCount;
    m_segmentLengths.assign(n, 0.0f);
    m_distancesLeft.assign(n, 0.0f);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        m_segmentLengths[i] = m_points[i].getDistanceFrom(m_points[(i + 1) % n]);
    }
    float sum = 0;
    // Runs backwards to need one pass: lengths 3, 4, 5 give 12, 9, 5.
    for (std::uint32_t i = n; i-- > 0;)
    {
        sum += m_segmentLengths[i];
        m_distancesLeft[i] = sum;
    }
}
