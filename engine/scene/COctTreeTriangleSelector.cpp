#include "engine/scene/COctTreeTriangleSelector.h"

#include "engine/core/Printer.h"
#include "engine/core/Timer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace travik::scene
{
namespace
{

using core::aabbox3df;
using core::triangle3df;
using core::vector3df;

bool boxesOverlap(const aabbox3df& a, const aabbox3df& b)
{
    return a.maxEdge.x >= b.minEdge.x && a.minEdge.x <= b.maxEdge.x && a.maxEdge.y >= b.minEdge.y &&
           a.minEdge.y <= b.maxEdge.y && a.maxEdge.z >= b.minEdge.z && a.minEdge.z <= b.maxEdge.z;
}

bool isDegenerate(const aabbox3df& box)
{
    const auto flat = [](float low, float high) { return std::fabs(high - low) <= 0.000001f; };
    return flat(box.minEdge.x, box.maxEdge.x) && flat(box.minEdge.y, box.maxEdge.y) &&
           flat(box.minEdge.z, box.maxEdge.z);
}

bool isInside(const aabbox3df& box, const triangle3df& triangle)
{
    return box.isPointInside(triangle.pointA) && box.isPointInside(triangle.pointB) &&
           box.isPointInside(triangle.pointC);
}

// Narrows [entry, exit] to the part of the segment s..e (one axis) inside
// low..high; false when none is.
bool clipAxis(float s, float e, float low, float high, float& entry, float& exit)
{
    float enter = 0;
    float leave = 1;
    if (s < e)
    {
        if (high < s || low > e)
        {
            return false;
        }
        enter = low > s ? (low - s) / (e - s) : 0;
        leave = high < e ? (high - s) / (e - s) : 1;
    }
    else
    {
        if (high < e || low > s)
        {
            return false;
        }
        enter = high < s ? (high - s) / (e - s) : 0;
        leave = low > e ? (low - s) / (e - s) : 1;
    }
    entry = std::max(entry, enter);
    exit = std::min(exit, leave);
    return entry <= exit;
}

bool segmentMeetsBox(const core::line3df& line, const aabbox3df& box)
{
    float entry = 0;
    float exit = 1;
    return clipAxis(line.start.x, line.end.x, box.minEdge.x, box.maxEdge.x, entry, exit) &&
           clipAxis(line.start.y, line.end.y, box.minEdge.y, box.maxEdge.y, entry, exit) &&
           clipAxis(line.start.z, line.end.z, box.minEdge.z, box.maxEdge.z, entry, exit);
}

} // namespace

COctTreeTriangleSelector::COctTreeTriangleSelector(const boost::intrusive_ptr<const IMesh>& mesh,
                                                   const ISceneNode* node, std::int32_t minimalPolysPerNode, bool bake)
    : CTriangleSelector(mesh, node, bake), m_minimalPolysPerNode(minimalPolysPerNode)
{
    if (getTriangleList().empty())
    {
        return;
    }
    const std::uint32_t start = os::Timer::getRealTime();
    m_root = std::make_unique<SOctTreeNode>();
    m_root->Triangles = getTriangleList();
    constructOctTree(*m_root);
    const std::uint32_t elapsed = os::Timer::getRealTime() - start;
    char text[256];
    std::snprintf(text, sizeof(text), "Needed %ums to create OctTreeTriangleSelector.(%d nodes, %u polys)", elapsed,
                  m_nodeCount, static_cast<unsigned>(getTriangleList().size()));
    os::Printer::log(text, ELL_INFORMATION);
}

COctTreeTriangleSelector::~COctTreeTriangleSelector() = default;

void COctTreeTriangleSelector::constructOctTree(SOctTreeNode& node)
{
    ++m_nodeCount;
    node.Box.reset(node.Triangles.front().pointA);
    for (const triangle3df& triangle : node.Triangles)
    {
        node.Box.addInternalPoint(triangle.pointA);
        node.Box.addInternalPoint(triangle.pointB);
        node.Box.addInternalPoint(triangle.pointC);
    }
    if (isDegenerate(node.Box) || node.Triangles.size() <= static_cast<std::size_t>(std::max(m_minimalPolysPerNode, 0)))
    {
        return;
    }
    const vector3df centre = node.Box.getCenter();
    for (std::uint32_t i = 0; i < 8; ++i)
    {
        const vector3df corner((i & 4) != 0 ? node.Box.maxEdge.x : node.Box.minEdge.x,
                               (i & 1) != 0 ? node.Box.maxEdge.y : node.Box.minEdge.y,
                               (i & 2) != 0 ? node.Box.maxEdge.z : node.Box.minEdge.z);
        aabbox3df childBox(centre);
        childBox.addInternalPoint(corner);
        auto child = std::make_unique<SOctTreeNode>();
        TriangleList kept;
        for (const triangle3df& triangle : node.Triangles)
        {
            (isInside(childBox, triangle) ? child->Triangles : kept).push_back(triangle);
        }
        if (child->Triangles.empty())
        {
            continue;
        }
        node.Triangles.swap(kept);
        constructOctTree(*child);
        node.Children[i] = std::move(child);
    }
}

void COctTreeTriangleSelector::getTrianglesFromOctTreeBox(const SOctTreeNode& node, SQuery& query) const
{
    if (!boxesOverlap(node.Box, query.Box))
    {
        return;
    }
    for (const triangle3df& triangle : node.Triangles)
    {
        if (query.full())
        {
            return;
        }
        if (!outsideBox(triangle, query.Box))
        {
            query.write(triangle);
        }
    }
    for (const auto& child : node.Children)
    {
        if (query.full())
        {
            return;
        }
        if (child != nullptr)
        {
            getTrianglesFromOctTreeBox(*child, query);
        }
    }
}

void COctTreeTriangleSelector::getTrianglesFromOctTreeLine(const SOctTreeNode& node, SQuery& query) const
{
    if (!boxesOverlap(node.Box, query.Box) || !segmentMeetsBox(query.Line, node.Box))
    {
        return;
    }
    for (const triangle3df& triangle : node.Triangles)
    {
        if (query.full())
        {
            return;
        }
        if (crossesSegment(triangle, query))
        {
            query.write(triangle);
        }
    }
    for (const auto& child : node.Children)
    {
        if (query.full())
        {
            return;
        }
        if (child != nullptr)
        {
            getTrianglesFromOctTreeLine(*child, query);
        }
    }
}

void COctTreeTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize,
                                            std::int32_t& outTriangleCount, const aabbox3df& box,
                                            const core::matrix4* transform) const
{
    SQuery query = prepareBoxQuery(triangles, arraySize, box, transform);
    if (m_root != nullptr)
    {
        getTrianglesFromOctTreeBox(*m_root, query);
    }
    outTriangleCount = query.Count;
}

void COctTreeTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize,
                                            std::int32_t& outTriangleCount, const core::line3df& line,
                                            const core::matrix4* transform) const
{
    SQuery query = prepareLineQuery(triangles, arraySize, line, transform);
    if (m_root != nullptr)
    {
        getTrianglesFromOctTreeLine(*m_root, query);
    }
    outTriangleCount = query.Count;
}

} // namespace travik::scene
