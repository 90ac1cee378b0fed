/*
 * Answers box and segment queries over one mesh's triangles from two structures that the
 * constructor builds once: a quadtree split in x and z, whose leaves list triangle indices, and a
 * bounds tree over the same triangles. The getTriangles family goes through walk, which copies
 * candidates into the caller's array in quadtree order. nearestHit and firstHit go through
 * eachHit, which tests for real intersections and reports each with its place among the crossed
 * leaves, so ties and the first hit are settled as a scan of the quadtree would settle them.
 * Queries are taken into mesh space before either structure is searched.
 */
#include "game/collision/CQuadTreeTriangleSelector.h"

#include "game/collision/CollisionBoxes.h"

#include "engine/scene/ISceneNode.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>

using travik::core::aabbox3df;
using travik::core::line3df;
using travik::core::matrix4;
using travik::core::triangle3df;
using travik::core::vector3df;

namespace
{

// Starts from a corner, not from a default box, so the result holds the triangle's own points and
// nothing else.
aabbox3df boundsOf(const triangle3df& t)
{
    aabbox3df box(t.pointA);
    box.addInternalPoint(t.pointB);
    box.addInternalPoint(t.pointC);
    return box;
}

// The box holding all eight corners of box carried by m.
aabbox3df transformBox(const matrix4& m, const aabbox3df& box)
{
    const float in[2][3] = {{box.minEdge.x, box.minEdge.y, box.minEdge.z},
                            {box.maxEdge.x, box.maxEdge.y, box.maxEdge.z}};
    // Starts at the translation and adds, per input axis, the smaller product to the minimum and
    // the larger to the maximum, so negative factors need no special case. With m[0] = -1, m[12] =
    // 10, no other x terms and x from 2 to 5, the products are -2 and -5, giving 5 to 8.
    float mn[3] = {m[12], m[13], m[14]};
    float mx[3] = {m[12], m[13], m[14]};
    for (int out = 0; out < 3; ++out)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            const float a = m[axis * 4 + out] * in[0][axis];
            const float b = m[axis * 4 + out] * in[1][axis];
            mn[out] += std::min(a, b);
            mx[out] += std::max(a, b);
        }
    }
    return aabbox3df(mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]);
}

// The node's transformation inverted (itself when it has no inverse), or
// the identity without a node.
matrix4 meshSpace(const travik::scene::ISceneNode* node)
{
    matrix4 toNode;
    if (node != nullptr)
    {
        // A failed inversion leaves the node's own transformation in toNode, because the inverse
        // goes to a separate matrix and is copied over only on success.
        toNode = node->getAbsoluteTransformation();
        matrix4 inverse;
        if (!toNode.isIdentity() && toNode.getInverse(inverse))
        {
            toNode = inverse;
        }
    }
    return toNode;
}

// Works on a copy, so the stored triangle stays in mesh space. An identity matrix skips the
// arithmetic and leaves the coordinates exactly as stored.
triangle3df placed(const triangle3df& t, const matrix4& m)
{
    triangle3df out = t;
    if (!m.isIdentity())
    {
        m.transformVect(out.pointA);
        m.transformVect(out.pointB);
        m.transformVect(out.pointC);
    }
    return out;
}

} // namespace

// Without a usable triangle it returns before either structure is built; m_nodes then stays empty,
// and the queries test for that before touching node 0.
CQuadTreeTriangleSelector::CQuadTreeTriangleSelector(const travik::scene::IMesh* mesh,
                                                     const travik::scene::ISceneNode* node, int maxDepth)
    : CTriangleSelector(boost::intrusive_ptr<const travik::scene::IMesh>(mesh), node, false), m_sceneNode(node)
{
    const TriangleList& list = getTriangleList();
    std::vector<std::uint32_t> indices;
    indices.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const triangle3df& t = list[i];
        // An infinite or NaN corner would spoil the root box and the centres computed from it, so
        // such triangles are left out of both structures. The indices still refer to the full
        // list: with triangle 2 of five refused, they are 0, 1, 3, 4 and m_refused is 1.
        if (collision::isFinite(t.pointA) && collision::isFinite(t.pointB) && collision::isFinite(t.pointC))
        {
            indices.push_back(static_cast<std::uint32_t>(i));
        }
    }
    m_refused = static_cast<int>(list.size() - indices.size());
    if (indices.empty())
    {
        return;
    }
    aabbox3df rootBox = boundsOf(list[indices.front()]);
    std::vector<aabbox3df> bounds;
    bounds.reserve(indices.size());
    for (const std::uint32_t index : indices)
    {
        bounds.push_back(boundsOf(list[index]));
        rootBox.addInternalBox(bounds.back());
    }
    m_tree.build(bounds);
    m_segmentTriangles.resize(indices.size());
    for (std::size_t position = 0; position < indices.size(); ++position)
    {
        // The records are laid out in the bounds tree's order, so a position it reports addresses
        // them directly. Two mappings lead back to the list: if order()[0] is 3 and indices is 0,
        // 1, 3, 4, record 0 holds triangle 4.
        const std::uint32_t index = indices[m_tree.order()[position]];
        const triangle3df& t = list[index];
        m_segmentTriangles[position] = {t, collision::enginePlane(t.pointA, t.pointB, t.pointC), index};
    }
    // Comes last because it moves indices away, and the records above still need them.
    constructQuadTree(std::move(indices), rootBox, maxDepth);
}

CQuadTreeTriangleSelector::~CQuadTreeTriangleSelector() = default;

// Splits with a work list: a node with depth left and a cell that is not a
// point offers each of its triangles to the four quadrants in turn, and
// only the leaves keep indices (ascending, as the root's).
void CQuadTreeTriangleSelector::constructQuadTree(std::vector<std::uint32_t> indices, const aabbox3df& rootBox,
                                                  int maxDepth)
{
    const TriangleList& list = getTriangleList();
    // Addressed by triangle index, hence the full list's size; entries of refused triangles keep
    // their default box and are not read.
    std::vector<aabbox3df> bounds(list.size());
    for (const std::uint32_t index : indices)
    {
        bounds[index] = boundsOf(list[index]);
    }
    struct SPending
    {
        std::uint32_t node;
        std::vector<std::uint32_t> indices;
        int depthLeft;
    };
    m_nodes.emplace_back();
    m_nodes.back().box = rootBox;
    std::vector<SPending> pending;
    pending.push_back({0, std::move(indices), maxDepth});
    std::vector<std::uint8_t> quadrants;
    while (!pending.empty())
    {
        SPending work = std::move(pending.back());
        pending.pop_back();
        // A copy, not a reference: adding children below can reallocate m_nodes.
        const aabbox3df box = m_nodes[work.node].box;
        if (work.depthLeft < 1 || collision::isPointBox(box))
        {
            // This reference holds because the leaf branch adds no nodes. A leaf owns the run of
            // count entries from first in m_leafItems, and a triangle that meets several cells is
            // entered in each of their leaves.
            SNode& leaf = m_nodes[work.node];
            leaf.first = static_cast<std::uint32_t>(m_leafItems.size());
            leaf.count = static_cast<std::uint32_t>(work.indices.size());
            m_leafItems.insert(m_leafItems.end(), work.indices.begin(), work.indices.end());
            // Small leaves get no index; walk then scans their items one by one. Positions given
            // to the index count from the start of the leaf, not from the start of m_leafItems.
            if (leaf.count >= collision::CCellIndex::MinItems)
            {
                leaf.index.build(work.indices.size(), [&](std::size_t position) -> const aabbox3df& {
                    return bounds[work.indices[position]];
                });
            }
            continue;
        }
        const vector3df mn = box.minEdge;
        const vector3df mx = box.maxEdge;
        const vector3df centre = (mn + mx) * 0.5f;
        // Both sides are taken from the centre and the maximum edge. With centre 5 and maximum 10,
        // low is 5 + (5 - 10) = 0 and high is 5 - (5 - 10) = 10.
        const float lowX = centre.x + (centre.x - mx.x);
        const float highX = centre.x - (centre.x - mx.x);
        const float lowY = centre.y + (centre.y - mx.y);
        const float highY = centre.y - (centre.y - mx.y);
        const float lowZ = centre.z + (centre.z - mx.z);
        const float highZ = centre.z - (centre.z - mx.z);
        aabbox3df cells[4];
        for (int j = 0; j < 4; ++j)
        {
            // Bit 1 of j picks the x side and bit 0 the z side, so cell 2 is high x, low z. Both
            // points added below have the full y range, so the split never divides height.
            const float x = (j & 2) != 0 ? highX : lowX;
            const float z = (j & 1) != 0 ? highZ : lowZ;
            cells[j].reset(centre);
            cells[j].addInternalPoint(vector3df(x, lowY, z));
            cells[j].addInternalPoint(vector3df(x, highY, z));
        }
        // Which quadrants each triangle meets, then each child's list at
        // its final size.
        quadrants.resize(work.indices.size());
        std::size_t counts[4] = {};
        for (std::size_t k = 0; k < work.indices.size(); ++k)
        {
            const aabbox3df& triangleBox = bounds[work.indices[k]];
            std::uint8_t mask = 0;
            for (int j = 0; j < 4; ++j)
            {
                if (collision::boxesMeet(triangleBox, cells[j]))
                {
                    // The shift binds before the or. A triangle meeting cells 0 and 2 gets mask 1
                    // + 4 = 5 and is counted for both, so the children's lists together can be
                    // longer than the parent's.
                    mask = static_cast<std::uint8_t>(mask | 1u << j);
                    ++counts[j];
                }
            }
            quadrants[k] = mask;
        }
        for (int j = 0; j < 4; ++j)
        {
            // An empty quadrant gets no node; its entry in children stays None and the walks pass
            // over it.
            if (counts[j] == 0)
            {
                continue;
            }
            std::vector<std::uint32_t> inside;
            inside.reserve(counts[j]);
            for (std::size_t k = 0; k < work.indices.size(); ++k)
            {
                if ((quadrants[k] & 1u << j) != 0)
                {
                    // Filtering in k order keeps each child's list ascending, which the binary
                    // search in eachHit depends on.
                    inside.push_back(work.indices[k]);
                }
            }
            const auto child = static_cast<std::uint32_t>(m_nodes.size());
            m_nodes.emplace_back();
            m_nodes.back().box = cells[j];
            // The parent is looked up again by number, since the emplace_back just above may have
            // moved it.
            m_nodes[work.node].children[j] = child;
            pending.push_back({child, std::move(inside), work.depthLeft - 1});
        }
    }
    m_nodes.shrink_to_fit();
    m_leafItems.shrink_to_fit();
}

// The index entries of the leaves are added node by node. The triangle list behind getTriangleList
// is not part of the sum.
std::size_t CQuadTreeTriangleSelector::getMemoryUse() const
{
    std::size_t bytes = sizeof(*this) + collision::bytesOf(m_nodes) + collision::bytesOf(m_leafItems) + collision::bytesOf(m_segmentTriangles) +
                        m_tree.memoryUse();
    for (const SNode& node : m_nodes)
    {
        bytes += node.index.entryCount() * sizeof(std::uint32_t);
    }
    return bytes;
}

// Coarse answer: every triangle of each leaf whose cell meets the box, without testing the
// triangle's own bounds. One standing in two such leaves is written twice.
void CQuadTreeTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize,
                                             std::int32_t& outTriangleCount, const aabbox3df& box,
                                             const matrix4* transform) const
{
    walk(EWalk::Box, box, line3df(), triangles, arraySize, outTriangleCount, transform);
}

// Narrower than the plain box query: a triangle must also have bounds that meet the box in mesh
// space. Repeats from several leaves remain.
void CQuadTreeTriangleSelector::getTrianglesExt(triangle3df* triangles, std::int32_t arraySize,
                                                std::int32_t& outTriangleCount, const aabbox3df& box,
                                                const matrix4* transform) const
{
    walk(EWalk::BoxExt, box, line3df(), triangles, arraySize, outTriangleCount, transform);
}

// Gives candidates, not hits: the cell must be crossed by the segment and the triangle must not
// lie wholly beyond the segment's box, but no intersection is computed.
void CQuadTreeTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize,
                                             std::int32_t& outTriangleCount, const line3df& line,
                                             const matrix4* transform) const
{
    walk(EWalk::Segment, aabbox3df(), line, triangles, arraySize, outTriangleCount, transform);
}

line3df CQuadTreeTriangleSelector::toMeshSpace(const line3df& line) const
{
    const matrix4 toNode = meshSpace(m_sceneNode);
    line3df segment = line;
    toNode.transformVect(segment.start);
    toNode.transformVect(segment.end);
    return segment;
}

// The three walks share their set-up and order: quadrants 0 to 3 depth
// first, and within a leaf its triangles by ascending index.
void CQuadTreeTriangleSelector::walk(EWalk kind, const aabbox3df& worldBox, const line3df& worldSegment,
                                     triangle3df* triangles, std::int32_t arraySize, std::int32_t& count,
                                     const matrix4* transform) const
{
    // Set before any return, so an empty tree or an array size of zero or less reports 0 and
    // writes nothing.
    count = 0;
    aabbox3df queryBox;
    line3df segment;
    if (kind == EWalk::Segment)
    {
        segment = toMeshSpace(worldSegment);
        queryBox.reset(segment.start);
        queryBox.addInternalPoint(segment.end);
    }
    else
    {
        // Under a rotation the box around the turned corners is larger than the original, so more
        // cells can be visited but none that the world box reaches is lost.
        queryBox = transformBox(meshSpace(m_sceneNode), worldBox);
    }
    const matrix4 result = collision::resultTransform(m_sceneNode, transform);
    if (m_nodes.empty() || arraySize <= 0)
    {
        return;
    }
    const TriangleList& list = getTriangleList();
    // The braces make a list with one element, the root's number 0. Up to 64 pending nodes need no
    // heap allocation.
    boost::container::small_vector<std::uint32_t, 64> pending{0};
    while (!pending.empty())
    {
        const SNode& node = m_nodes[pending.back()];
        pending.pop_back();
        if (!collision::boxesMeet(node.box, queryBox))
        {
            continue;
        }
        if (kind == EWalk::Segment && !collision::segmentMeetsBox(segment.start, segment.end, node.box))
        {
            continue;
        }
        const std::uint32_t* items = m_leafItems.data() + node.first;
        const auto take = [&](std::uint32_t index) {
            const triangle3df& t = list[index];
            if (kind == EWalk::BoxExt && !collision::boxesMeet(boundsOf(t), queryBox))
            {
                return false;
            }
            if (kind == EWalk::Segment && collision::allBeyond(t.pointA, t.pointB, t.pointC, queryBox))
            {
                return false;
            }
            triangles[count] = placed(t, result);
            // True means the array is full and ends the walk. With arraySize 100 the hundredth
            // triangle is still written, and further candidates are dropped without notice.
            return ++count >= arraySize;
        };
        // The plain box query takes every triangle of the cell: no index.
        bool full = false;
        // The assignment inside the callback both stops the index and keeps the reason in full. A
        // false result from visit sends the leaf to the plain scan below.
        const bool indexed = kind != EWalk::Box &&
                             node.index.visit(queryBox, [&](std::uint32_t position) { return full = take(items[position]); });
        if (!indexed)
        {
            for (std::uint32_t k = 0; k < node.count && !full; ++k)
            {
                full = take(items[k]);
            }
        }
        if (full)
        {
            return;
        }
        // Pushed in reverse because the last one pushed is taken first, so quadrant 0 and all
        // below it come before quadrant 1.
        for (int j = 3; j >= 0; --j)
        {
            if (node.children[j] != None)
            {
                pending.push_back(node.children[j]);
            }
        }
    }
}

// Appends the numbers of the non-empty leaves in the order in which walk visits them for a
// segment; a leaf's position in the list is the rank eachHit reports. Reads node 0
// unconditionally, so the tree must not be empty.
void CQuadTreeTriangleSelector::crossedLeaves(const line3df& line, const aabbox3df& box,
                                              std::vector<std::uint32_t>& leaves) const
{
    boost::container::small_vector<std::uint32_t, 64> pending{0};
    while (!pending.empty())
    {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        const SNode& node = m_nodes[id];
        if (!collision::boxesMeet(node.box, box) || !collision::segmentMeetsBox(line.start, line.end, node.box))
        {
            continue;
        }
        if (node.count != 0)
        {
            leaves.push_back(id);
        }
        for (int j = 3; j >= 0; --j)
        {
            if (node.children[j] != None)
            {
                pending.push_back(node.children[j]);
            }
        }
    }
}

// A triangle is a candidate of the segment query when its bounds meet the
// segment's box and it stands in a leaf the walk visits. In place (the
// mesh's space is the world's) the bounds tree finds the triangles whose
// boxes the segment passes through, which hold every one the engine's test
// can accept; otherwise every candidate is tested, leaf by leaf.
template <class Skip, class Take>
void CQuadTreeTriangleSelector::eachHit(const line3df& segment, Skip&& skip, Take&& take) const
{
    if (m_nodes.empty())
    {
        return;
    }
    const line3df line = toMeshSpace(segment);
    aabbox3df box(line.start);
    box.addInternalPoint(line.end);
    const matrix4 result = collision::resultTransform(m_sceneNode, nullptr);
    std::vector<std::uint32_t> leaves;
    if (!result.isIdentity())
    {
        crossedLeaves(line, box, leaves);
        const TriangleList& list = getTriangleList();
        for (std::uint32_t k = 0; k < leaves.size(); ++k)
        {
            const SNode& leaf = m_nodes[leaves[k]];
            for (std::uint32_t i = leaf.first; i < leaf.first + leaf.count; ++i)
            {
                const triangle3df& t = list[m_leafItems[i]];
                if (collision::allBeyond(t.pointA, t.pointB, t.pointC, box))
                {
                    continue;
                }
                const triangle3df world = placed(t, result);
                vector3df point;
                // A triangle in several crossed leaves is reported once for each, with that leaf's
                // rank as both first and last. The test runs in world space against the
                // untransformed segment, and skip is not consulted on this path.
                if (world.getIntersectionWithLimitedLine(segment, point) && take(m_leafItems[i], world, point, k, k))
                {
                    return;
                }
            }
        }
        return;
    }
    const collision::SSegment engineSegment(segment);
    bool leavesFound = false;
    m_tree.segment(line.start, line.end, skip, [&](std::uint32_t position) {
        const SSegmentTriangle& s = m_segmentTriangles[position];
        const triangle3df& t = s.triangle;
        vector3df point;
        if (collision::allBeyond(t.pointA, t.pointB, t.pointC, box) ||
            !collision::engineIntersection(t.pointA, t.pointB, t.pointC, s.engine, engineSegment, point))
        {
            return false;
        }
        // The leaves are collected only at the first accepted intersection, so a segment that hits
        // nothing never walks the quadtree.
        if (!leavesFound)
        {
            crossedLeaves(line, box, leaves);
            leavesFound = true;
        }
        std::uint32_t first = None;
        std::uint32_t last = None;
        for (std::uint32_t k = 0; k < leaves.size(); ++k)
        {
            const SNode& leaf = m_nodes[leaves[k]];
            const std::uint32_t* begin = m_leafItems.data() + leaf.first;
            // Ranks are gathered over all crossed leaves: a triangle in those of rank 2 and 5
            // gives first 2 and last 5. One found in none keeps None and is dropped, since the
            // segment query would not have offered it.
            if (std::binary_search(begin, begin + leaf.count, s.index))
            {
                first = std::min(first, k);
                last = k;
            }
        }
        return first != None && take(s.index, t, point, first, last);
    },
    [&](std::uint32_t position) { __builtin_prefetch(&m_segmentTriangles[position]); });
}

// bestDistanceSQ goes in as the best squared distance so far and must be set by the caller. It and
// hit change only when this returns true, so a search can be carried across several sections.
bool CQuadTreeTriangleSelector::nearestHit(const line3df& segment, float& bestDistanceSQ, SWallHit& hit) const
{
    bool found = false;
    const float lengthSQ = segment.getLengthSQ();
    // Boxes the segment enters beyond the best hit (with a margin far above
    // rounding) cannot hold a nearer or equal one.
    float limit = 2;
    const auto lower = [&] {
        // Turns the best distance into a fraction of the segment. With length 10 and best squared
        // distance 25, the limit is about 0.50006, so a box entered at 0.6 is skipped. A segment
        // of no length gets 2, which avoids dividing by zero.
        limit = lengthSQ > 0 ? std::sqrt(bestDistanceSQ / lengthSQ) * 1.0001f + 1e-5f : 2.0f;
    };
    // Applied once before the search so that a hit from an earlier section already prunes this
    // one.
    lower();
    eachHit(
        segment, [&](const float*, const float*, float enter) { return enter > limit; },
        [&](std::uint32_t index, const triangle3df& t, const vector3df& point, std::uint32_t, std::uint32_t last) {
            const float distance = point.getDistanceFromSQ(segment.start);
            // The last candidate of the nearest distance wins, as in a scan
            // with <=; an equal hit of an earlier section always loses.
            if (distance < bestDistanceSQ ||
                (distance == bestDistanceSQ &&
                 (!found || last > hit.leaf || (last == hit.leaf && index > hit.index))))
            {
                bestDistanceSQ = distance;
                hit.point = point;
                hit.triangle = t;
                hit.leaf = last;
                hit.index = index;
                found = true;
                // The skip test reads limit by reference, so each better hit tightens the rest of
                // the same traversal.
                lower();
            }
            return false;
        });
    return found;
}

// First means lowest leaf rank, then lowest triangle index, not nearest to the start. Distance
// therefore cannot prune, and every hit is compared. hit is left alone when nothing qualifies.
bool CQuadTreeTriangleSelector::firstHit(const line3df& segment, bool anyFace, SWallHit& hit) const
{
    bool found = false;
    eachHit(
        segment, [](const float*, const float*, float) { return false; },
        [&](std::uint32_t index, const triangle3df& t, const vector3df& point, std::uint32_t first, std::uint32_t) {
            // The normal is C - A crossed with B - A. For A at the origin, B at x = 1 and C at y =
            // 1 it is (0, 0, -1): a segment moving towards +z is accepted and one towards -z is
            // rejected. A product of exactly 0 passes.
            const vector3df normal = (t.pointC - t.pointA).crossProduct(t.pointB - t.pointA);
            if (!anyFace && (point - segment.start).dotProduct(normal) > 0)
            {
                return false;
            }
            if (!found || first < hit.leaf || (first == hit.leaf && index < hit.index))
            {
                hit.point = point;
                hit.triangle = t;
                hit.leaf = first;
                hit.index = index;
                found = true;
            }
            return false;
        });
    return found;
}
