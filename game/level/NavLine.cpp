#include "game/level/NavLine.h"

#include "game/collision/CCollisionManager.h"
#include "game/level/NavLineManager.h"

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using travik::core::vector3df;

namespace
{

// The caller must have checked that vertex k lies inside the data. The bytes are copied with
// memcpy because a vertex need not be aligned for T. With two components z stays 0, and a fourth
// component is ignored.
template <class T>
vector3df splineVertex(const std::uint8_t* data, std::uint32_t stride, std::uint32_t components,
                       std::uint32_t k)
{
    T values[3] = {};
    std::memcpy(values, data + std::size_t{k} * stride, sizeof(T) * (components < 3 ? components : 3));
    return vector3df(static_cast<float>(values[0]), static_cast<float>(values[1]),
                     static_cast<float>(values[2]));
}

// Reads as many vertices as out already holds, so out must be sized beforehand.
template <class T>
void copySplineVertices(const std::uint8_t* data, std::uint32_t stride, std::uint32_t components,
                        std::vector<vector3df>& out)
{
    for (std::uint32_t k = 0; k < out.size(); ++k)
    {
        out[k] = splineVertex<T>(data, stride, components, k);
    }
}

// The vertex positions of the one buffer of the first database mesh below
// node, in buffer order; none when there is no such mesh, when it has
// another number of buffers or when its positions cannot all be read.
std::vector<vector3df> readSplineVertices(travik::scene::ISceneNode* node)
{
    using namespace travik::video;
    if (node == nullptr)
    {
        return {};
    }
    auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(
        node->getSceneNodeFromType(travik::scene::ESNT_DAE_MESH));
    const boost::intrusive_ptr<travik::scene::IMesh> mesh =
        meshNode != nullptr ? meshNode->getMesh() : nullptr;
    if (mesh == nullptr || mesh->getMeshBufferCount() != 1)
    {
        return {};
    }
    const boost::intrusive_ptr<travik::scene::CMeshBuffer> buffer = mesh->getMeshBuffer(0);
    if (buffer == nullptr || buffer->vertexStreams == nullptr || buffer->vertexStreams->StreamCount == 0)
    {
        return {};
    }
    const CVertexStreams& streams = *buffer->vertexStreams;
    const SVertexStream& position = *streams.getStreams();
    const std::uint32_t count = streams.VertexCount;
    // These checks guard the raw reads below: at least x and y, a known value type, and a buffer
    // that really holds all count vertices.
    if (count == 0 || position.Buffer == nullptr || position.ComponentCount < 2 ||
        position.ComponentCount > 4 || position.ValueType >= EVAVT_COUNT || !position.holdsVertices(0, count))
    {
        return {};
    }
    const SVertexStream::SMapBuffer<const void> mapped(position, EBRMA_READ);
    if (mapped.get() == nullptr)
    {
        return {};
    }
    const auto* data = static_cast<const std::uint8_t*>(mapped.get());
    std::vector<vector3df> points(count);
    switch (position.ValueType)
    {
    case EVAVT_BYTE:
        copySplineVertices<std::int8_t>(data, position.Stride, position.ComponentCount, points);
        break;
    case EVAVT_UBYTE:
        copySplineVertices<std::uint8_t>(data, position.Stride, position.ComponentCount, points);
        break;
    case EVAVT_SHORT:
        copySplineVertices<std::int16_t>(data, position.Stride, position.ComponentCount, points);
        break;
    case EVAVT_USHORT:
        copySplineVertices<std::uint16_t>(data, position.Stride, position.ComponentCount, points);
        break;
    case EVAVT_INT:
        copySplineVertices<std::int32_t>(data, position.Stride, position.ComponentCount, points);
        break;
    case EVAVT_UINT:
        copySplineVertices<std::uint32_t>(data, position.Stride, position.ComponentCount, points);
        break;
    default:
        copySplineVertices<float>(data, position.Stride, position.ComponentCount, points);
        break;
    }
    // Quantized positions are stored as scaled values and are turned back here: a raw 100 with
    // scale 0.5 and offset 10 becomes 60.
    if ((streams.Flags & CVertexStreams::EVSF_QUANTIZED_POSITION) != 0 && streams.TexCoordCount > 0)
    {
        const CVertexStreams::SScaleOffset& record = streams.getScaleOffsets()[0];
        for (vector3df& p : points)
        {
            p = p * record.Scale + record.Offset;
        }
    }
    return points;
}

} // namespace

NavLine::NavLine(int index, int indexInType, std::string name, eNavLineType type)
    : m_index(index), m_indexInType(indexInType), m_name(std::move(name)), m_type(type)
{
}

NavLine::NavLine(int index, int indexInType, std::string name, eNavLineType type,
                 travik::scene::ISceneNode* node, const NavLineManager& lines)
    : NavLine(index, indexInType, std::move(name), type)
{
    std::vector<vector3df> vertices = readSplineVertices(node);
    // With no vertices the line stays without points, and front() and back() below are never
    // reached.
    if (vertices.empty())
    {
        return;
    }
    if (type != NAVLINE_CUSTOM)
    {
        m_points = std::move(vertices);
    }
    else
    {
        m_points.resize(vertices.size() + 2);
        std::copy(vertices.begin(), vertices.end(), m_points.begin() + 1);
        const std::size_t last = m_points.size() - 1;
        m_joinPoint = lines.GetClosestSegmentToPos(0, m_points[1]).second;
        m_leavePoint = lines.GetClosestSegmentToPos(0, m_points[last - 1]).first;
        m_points[0] = lines.GetPoint(0, m_joinPoint);
        m_points[last] = lines.GetPoint(0, m_leavePoint);
    }
    m_pointCount = static_cast<std::uint32_t>(m_points.size());
    // The limit is a squared distance, so a traffic line is open when its ends lie more than 1000
    // units apart. Other types are never open.
    m_isOpen = type == NAVLINE_TRAFFIC && m_points.front().getDistanceFromSQ(m_points.back()) > 1000000.0f;
}

// Segment i runs from point i to the next, the last one back to point 0. Distances left are summed
// from the end and include the point's own segment: lengths 10, 20 and 30 give 60, 50 and 30. Must
// run again whenever the points change, as the grid is built from them too.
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
    for (std::uint32_t i = n; i-- > 0;)
    {
        sum += m_segmentLengths[i];
        m_distancesLeft[i] = sum;
    }
    buildGrid();
}

// Sorts the point indices by x/z cell, so that points near a position can be found without going
// through them all. The grid is emptied first and its count set last, so an early return, as on a
// point that isn't finite, leaves an empty grid rather than a half-built one.
void NavLine::buildGrid()
{
    m_grid = NavPointGrid();
    const std::uint32_t n = m_pointCount;
    if (n == 0 || m_points.size() != n)
        return;
    float minX = m_points[0].x;
    float maxX = minX;
    float minZ = m_points[0].z;
    float maxZ = minZ;
    for (const vector3df& p : m_points)
    {
        if (!std::isfinite(p.x) || !std::isfinite(p.z))
            return;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    // About two points a cell, at most 128 cells a side.
    constexpr int kMaxSide = 128;
    // At least 1, so that a line running straight along one axis still has an area to divide.
    const float width = std::max(maxX - minX, 1.0f);
    const float depth = std::max(maxZ - minZ, 1.0f);
    // An area of 2000 by 1000 with 400 points gives cells of 100, so 21 columns and 11 rows. A
    // long thin line is held back by the next step: at 12800 by 1 with 1000 points the side of
    // about 5 is raised to 100, which gives 129 columns and one row.
    float cell = std::sqrt(width * depth * 2.0f / static_cast<float>(n));
    cell = std::max({cell, width / kMaxSide, depth / kMaxSide, 1.0f});
    NavPointGrid& g = m_grid;
    g.minX = minX;
    g.minZ = minZ;
    g.cell = cell;
    g.columns = std::min(static_cast<int>(width / cell) + 1, kMaxSide + 1);
    g.rows = std::min(static_cast<int>(depth / cell) + 1, kMaxSide + 1);
    // The clamp keeps points on the far edges, or pushed over them by rounding, inside the grid.
    const auto cellOf = [&g](const vector3df& p) {
        const int c = std::clamp(static_cast<int>((p.x - g.minX) / g.cell), 0, g.columns - 1);
        const int r = std::clamp(static_cast<int>((p.z - g.minZ) / g.cell), 0, g.rows - 1);
        return c + r * g.columns;
    };
    // One entry more than there are cells. Each cell's count goes one place up, so that after the
    // running sum start[c] is where cell c begins and start[c + 1] where it ends. Counts of 2, 0
    // and 3 give 0, 2, 2, 5, so the third cell owns indices 2 to 4.
    g.start.assign(static_cast<std::size_t>(g.columns) * static_cast<std::size_t>(g.rows) + 1, 0);
    for (const vector3df& p : m_points)
        ++g.start[static_cast<std::size_t>(cellOf(p)) + 1];
    for (std::size_t i = 1; i < g.start.size(); ++i)
        g.start[i] += g.start[i - 1];
    g.indices.assign(n, 0);
    // A copy serves as the write positions, since start itself must keep the beginnings of the
    // cells. Points are placed in rising order, so indices within a cell rise too.
    std::vector<int> fill(g.start.begin(), g.start.end() - 1);
    for (std::uint32_t k = 0; k < n; ++k)
        g.indices[static_cast<std::size_t>(fill[static_cast<std::size_t>(cellOf(m_points[k]))]++)] =
            static_cast<int>(k);
    g.count = n;
}

float NavLine::laneOffset(float offset, std::uint32_t k) const
{
    return m_type == NAVLINE_CUSTOM && k == 0 ? -offset : offset;
}

// The order matters: validateLanes reads the positions that placeLanes stores. Without a collision
// manager the lanes are still placed, but not put on the floor or tested.
void NavLine::InitNavLinePostCollInit(const NavLineManager& lines, CCollisionManager* collision)
{
    ComputeLengths();
    placeLanes(lines, collision);
    if (collision != nullptr)
    {
        validateLanes(lines, *collision);
    }
    if (m_type == NAVLINE_CENTER_ROUTE)
    {
        fillNearTables(lines);
    }
}

void NavLine::placeLanes(const NavLineManager& lines, CCollisionManager* collision)
{
    for (int j = 0; j < LANEBHV_COUNT; ++j)
    {
        // Sized even for lanes the line doesn't have, so any lane can be indexed by any point.
        m_lanes[j].assign(m_pointCount, sLanePoint{});
        if (!hasLanes() && j != LANEBHV_CENTER)
        {
            continue;
        }
        for (std::uint32_t k = 0; k < m_pointCount; ++k)
        {
            // A copy of the index, because AdvanceOnSpline takes it by pointer and may move it.
            // The advance of 0 leaves just the sideways step to the lane.
            int at = static_cast<int>(k);
            vector3df position =
                lines.AdvanceOnSpline(m_index, &at, m_points[k], 0, laneOffset(aLANEBHV_DISTANCES[j], k));
            if (collision != nullptr)
            {
                collision->TestFloorRay(position, true);
            }
            m_lanes[j][k].position = position;
        }
    }
}

// Marks a lane point valid only if the car's way from it to the next point is clear. Every point
// starts at 0 and each failed test leaves it there, so 1 is written only after the last one. Needs
// the positions from placeLanes.
void NavLine::validateLanes(const NavLineManager& lines, CCollisionManager& collision)
{
    const std::uint32_t n = m_pointCount;
    // True when no wall stands between the two points. It runs between offset points taken from
    // the spline, not between the stored lane positions.
    const auto sideRay = [&](float offset, std::uint32_t k, std::uint32_t next)
    {
        int atK = static_cast<int>(k);
        int atNext = static_cast<int>(next);
        const vector3df from = lines.AdvanceOnSpline(m_index, &atK, m_points[k], 0, laneOffset(offset, k));
        const vector3df to =
            lines.AdvanceOnSpline(m_index, &atNext, m_points[next], 0, laneOffset(offset, next));
        vector3df hit;
        vector3df normal;
        return !collision.TestWallRay(from, to, hit, normal, true);
    };
    for (int j = 0; j < LANEBHV_COUNT; ++j)
    {
        if (!hasLanes() && j != LANEBHV_CENTER)
        {
            continue;
        }
        const float offset = aLANEBHV_DISTANCES[j];
        for (std::uint32_t k = 0; k < n; ++k)
        {
            const std::uint32_t next = (k + 1) % n;
            sLanePoint& point = m_lanes[j][k];
            const vector3df nextPosition = m_lanes[j][next].position;
            point.valid = 0;

            // A copy is tested, so the ray can't change the stored position.
            vector3df probe = point.position;
            if (!collision.TestFloorRay(probe, false))
            {
                // With no floor below, the point takes the height of the centre lane at the same
                // place. It stays invalid all the same.
                point.position.y = m_lanes[LANEBHV_CENTER][k].position.y;
                continue;
            }
            // The next point needs a floor as well, since validity covers the whole stretch up to
            // it.
            probe = nextPosition;
            if (!collision.TestFloorRay(probe, false))
            {
                continue;
            }
            vector3df hit;
            vector3df normal;
            // A lane point beyond a wall is not usable, however free the
            // ground around it: looked for across from the line's point, at
            // the line's height (the lane point may lie on a lower floor
            // than the road the wall stands on).
            if (j != LANEBHV_CENTER)
            {
                int at = static_cast<int>(k);
                const vector3df across = lines.AdvanceOnSpline(m_index, &at, m_points[k], 0, laneOffset(offset, k));
                if (collision.TestWallRay(m_points[k], vector3df(across.x, m_points[k].y, across.z), hit, normal,
                                          true))
                {
                    continue;
                }
            }
            if (collision.TestWallRay(point.position, nextPosition, hit, normal, true))
            {
                continue;
            }
            vector3df u = nextPosition - point.position;
            // Two points in the same place have no direction. u then stays zero and both side
            // probes end at the point itself.
            if (u.getLengthSQ() != 0.0f)
            {
                u.normalize();
            }
            // Looks for walls 250 units to either side, at right angles to the way on: heading
            // along +z, left is +250 in x and right -250.
            const vector3df left = point.position + vector3df(250 * u.z, 250 * u.y, -250 * u.x);
            const vector3df right = point.position + vector3df(-250 * u.z, 250 * u.y, 250 * u.x);
            if (collision.TestWallRay(point.position, left, hit, normal, true) ||
                collision.TestWallRay(point.position, right, hit, normal, true))
            {
                continue;
            }
            // Clears a strip around the lane, not just its middle: an offset of 200 is also tried
            // at 240 and 160.
            if (!sideRay(offset + 40, k, next) || !sideRay(offset - 40, k, next))
            {
                continue;
            }
            point.valid = 1;
        }
    }
}

void NavLine::fillNearTables(const NavLineManager& lines)
{
    m_trafficPointsNear.assign(m_pointCount, {});
    m_cameraPointsNear.assign(m_pointCount, {});
    for (const NavLine* line : lines.m_navLines)
    {
        if (line == nullptr || (line->m_type != NAVLINE_TRAFFIC && line->m_type != NAVLINE_CAMERA))
        {
            continue;
        }
        for (std::uint32_t k = 0; k < line->m_pointCount; ++k)
        {
            const int nearest = lines.GetClosestPointIndexToPos(m_index, line->m_points[k]);
            // A negative answer means no nearest point was found, and it must not be used as an
            // index into the tables.
            if (nearest < 0)
            {
                continue;
            }
            if (line->m_type == NAVLINE_TRAFFIC)
            {
                m_trafficPointsNear[nearest].emplace_back(line->m_index, static_cast<int>(k));
            }
            else
            {
                m_cameraPointsNear[nearest].push_back(static_cast<int>(k));
            }
        }
    }
}
