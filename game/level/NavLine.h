#pragma once

// One guide line of the track: a closed polygon of points with its segment
// lengths, the distances left to its end and 13 parallel lanes.
#include "engine/core/math/vector3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace travik::scene
{
class ISceneNode;
}
class CCollisionManager;
class NavLineManager;

enum eNavLineType : int
{
    NAVLINE_CENTER_ROUTE = 0,
    NAVLINE_CAMERA = 1,
    NAVLINE_TRAFFIC = 2,
    NAVLINE_CUSTOM = 3,
    NAVLINE_START = 4,
    NAVLINE_TYPE_COUNT = 5
};

// Lanes 0 to 12 at the offsets of aLANEBHV_DISTANCES; 6 is the line itself.
enum eLaneBehaviour : int
{
    LANEBHV_CENTER = 6,
    LANEBHV_COUNT = 13,
    LANEBHV_NONE = 13
};

// A line index; 33 names the car's current line.
enum eNavLines : int
{
    NAVLINE_CURRENT = 33
};

inline constexpr float aLANEBHV_DISTANCES[LANEBHV_COUNT] = {-1500, -1250, -1000, -750, -500, -250, 0,
                                                            250,   500,   750,   1000, 1250, 1500};

struct sLanePoint
{
    std::uint8_t valid = 0;
    travik::core::vector3df position;
};

// The points of a line by square cells of the ground plane (x, z), for the
// nearest-point searches of the race frame.
struct NavPointGrid
{
    float minX = 0;
    float minZ = 0;
    float cell = 1;
    int columns = 0;
    int rows = 0;
    // The points of cell (column c, row r) are indices[start[c + r * columns]]
    // up to the next cell's start.
    std::vector<int> start;
    std::vector<int> indices;
    // The point count the grid was built for (0: none).
    std::uint32_t count = 0;
};

class NavLine
{
public:
    // A line without points: the queries answer with their defaults.
    NavLine(int index, int indexInType, std::string name, eNavLineType type);
    // Takes the points from the first database mesh node below node (whose
    // mesh must have exactly one buffer; any other leaves no points). A
    // custom spline gets two more points, the centre-route points where it
    // joins and leaves line 0 of lines, which must be built already.
    NavLine(int index, int indexInType, std::string name, eNavLineType type, travik::scene::ISceneNode* node,
            const NavLineManager& lines);

    // Lengths, the 13 lanes placed on the collision floor with their
    // validity, and for the centre route the tables of traffic and camera
    // points nearest to each of its points. Without a collision world the
    // lanes keep their heights and are all invalid.
    void InitNavLinePostCollInit(const NavLineManager& lines, CCollisionManager* collision);

    // Segment i runs from point i to the next, the last one closing back to
    // point 0; distances left sum them from i to the end. Also files the
    // points in the grid of the nearest-point searches.
    void ComputeLengths();

    // The index of the point nearest to pos (squared distance in space, the
    // lowest index among equals) among those that accept(index) takes; -1
    // when it takes none. The same answer as trying every point in turn, but
    // looking only at the cells around pos while the grid holds the points
    // (ComputeLengths after the last change of points).
    template <class Accept> int NearestPoint(const travik::core::vector3df& pos, Accept&& accept) const;

    int m_index;
    int m_indexInType;
    std::string m_name;
    eNavLineType m_type;
    std::uint32_t m_pointCount = 0;
    std::vector<travik::core::vector3df> m_points;
    std::vector<float> m_segmentLengths;
    std::vector<float> m_distancesLeft;
    std::vector<sLanePoint> m_lanes[LANEBHV_COUNT];
    // Centre route only, one list per point: {traffic line, its point} and
    // camera-line points whose nearest centre-route point this is.
    std::vector<std::vector<std::pair<int, int>>> m_trafficPointsNear;
    std::vector<std::vector<int>> m_cameraPointsNear;
    int m_trafficCarId = -1;
    int m_trafficCarMax = -1;
    bool m_isOpen = false;
    int m_joinPoint = -1;
    int m_leavePoint = -1;
    int m_shortcutChance = 50;
    std::string m_shortcutEvent;
    bool m_noShortcutRecord = false;

    NavPointGrid m_grid;

private:
    void buildGrid();
    bool hasLanes() const { return m_type == NAVLINE_CENTER_ROUTE || m_type == NAVLINE_CUSTOM; }
    // The offset of lane j at point k: point 0 of a custom spline lies on
    // the closing segment, which runs back from the leave point.
    float laneOffset(float offset, std::uint32_t k) const;
    void placeLanes(const NavLineManager& lines, CCollisionManager* collision);
    void validateLanes(const NavLineManager& lines, CCollisionManager& collision);
    void fillNearTables(const NavLineManager& lines);
};

template <class Accept> int NavLine::NearestPoint(const travik::core::vector3df& pos, Accept&& accept) const
{
    int best = -1;
    float bestSQ = 0;
    const auto consider = [&](int k) {
        if (!accept(k))
            return;
        const float dSQ = m_points[static_cast<std::size_t>(k)].getDistanceFromSQ(pos);
        if (best < 0 || dSQ < bestSQ || (dSQ == bestSQ && k < best))
        {
            best = k;
            bestSQ = dSQ;
        }
    };
    const NavPointGrid& g = m_grid;
    if (g.count == 0 || g.count != m_pointCount || m_points.size() != m_pointCount || !std::isfinite(pos.x) ||
        !std::isfinite(pos.y) || !std::isfinite(pos.z))
    {
        for (std::uint32_t k = 0; k < m_pointCount && k < m_points.size(); ++k)
            consider(static_cast<int>(k));
        return best;
    }
    // Rings of cells around the cell nearest to pos. Every point of ring r
    // lies at least (r - 1) cells from the point of the grid's box nearest to
    // pos, and so from pos: once that bound (less a unit, for rounding) is
    // past the best distance, no farther point can win or tie.
    const float fx = (pos.x - g.minX) / g.cell;
    const float fz = (pos.z - g.minZ) / g.cell;
    const int c0 = static_cast<int>(std::clamp(fx, 0.0f, static_cast<float>(g.columns - 1)));
    const int r0 = static_cast<int>(std::clamp(fz, 0.0f, static_cast<float>(g.rows - 1)));
    const int rings = std::max(g.columns, g.rows);
    for (int ring = 0; ring <= rings; ++ring)
    {
        if (best >= 0 && ring >= 2)
        {
            const float bound = static_cast<float>(ring - 1) * g.cell - 1.0f;
            if (bound > 0.0f && bound * bound > bestSQ)
                break;
        }
        for (int r = r0 - ring; r <= r0 + ring; ++r)
        {
            if (r < 0 || r >= g.rows)
                continue;
            const bool edgeRow = r == r0 - ring || r == r0 + ring;
            for (int c = c0 - ring; c <= c0 + ring; c += edgeRow ? 1 : 2 * std::max(ring, 1))
            {
                if (c < 0 || c >= g.columns)
                    continue;
                const int cellIndex = c + r * g.columns;
                for (int i = g.start[static_cast<std::size_t>(cellIndex)];
                     i < g.start[static_cast<std::size_t>(cellIndex) + 1]; ++i)
                    consider(g.indices[static_cast<std::size_t>(i)]);
            }
        }
    }
    return best;
}
