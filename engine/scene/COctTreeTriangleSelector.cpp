/*
 * Sorts the base class's triangles into search structures once, at construction, and answers box
 * and segment queries from them. A temporary octree is built by recursive splitting and then
 * copied into flat arrays of nodes, runs and triangles; a binary hierarchy for segments is laid
 * over the same triangle array. Box queries descend the octree, while segment queries walk the
 * binary hierarchy and sort their hits, so both deliver triangles in the order of m_treeTriangles.
 * Triangle positions must be settled before runs and the segment index refer to them, which fixes
 * the order of the build steps.
 */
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
    // The comparisons are inclusive, so boxes that merely touch overlap. Flat boxes, such as that
    // of an axis-aligned floor, depend on this.
    return a.maxEdge.x >= b.minEdge.x && a.minEdge.x <= b.maxEdge.x && a.maxEdge.y >= b.minEdge.y &&
           a.minEdge.y <= b.maxEdge.y && a.maxEdge.z >= b.minEdge.z && a.minEdge.z <= b.maxEdge.z;
}

bool isDegenerate(const aabbox3df& box)
{
    // All three axes must be flat. A floor of 10 by 10 with no height is still worth splitting;
    // only a box shrunk to a point is not.
    const auto flat = [](float low, float high) { return std::fabs(high - low) <= 0.000001f; };
    return flat(box.minEdge.x, box.maxEdge.x) && flat(box.minEdge.y, box.maxEdge.y) &&
           flat(box.minEdge.z, box.maxEdge.z);
}

bool isInside(const aabbox3df& box, const triangle3df& triangle)
{
    // A box is convex, so three corners inside mean the whole triangle is inside. A triangle that
    // straddles two octants fails for both and stays with the parent.
    return box.isPointInside(triangle.pointA) && box.isPointInside(triangle.pointB) &&
           box.isPointInside(triangle.pointC);
}

// A box grown by a margin that keeps rounding in the segment test from ever
// dropping a triangle the segment crosses.
aabbox3df widened(const aabbox3df& box)
{
    // A side from 0 to 10 gets a margin of 0.0101 at each end. The constant part gives even a flat
    // side some thickness.
    const auto margin = [](float low, float high) { return (high - low) * 0.001f + 0.0001f; };
    const vector3df grow(margin(box.minEdge.x, box.maxEdge.x), margin(box.minEdge.y, box.maxEdge.y),
                         margin(box.minEdge.z, box.maxEdge.z));
    return aabbox3df(box.minEdge - grow, box.maxEdge + grow);
}

} // namespace

// The segment as slabs with the reciprocals of its extent taken once, for
// the many boxes of one query.
struct COctTreeTriangleSelector::SSlabs
{
    explicit SSlabs(const core::line3df& line)
        : Start{line.start.x, line.start.y, line.start.z},
          Extent{line.end.x - line.start.x, line.end.y - line.start.y, line.end.z - line.start.z}
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            // An axis along which the segment does not move has no reciprocal. The 0 stored here
            // is a filler: meets() handles such an axis by its Extent and never reads it.
            Inverse[axis] = Extent[axis] != 0.0f ? 1.0f / Extent[axis] : 0.0f;
        }
    }

    // Whether the segment meets the (widened) box.
    bool meets(const aabbox3df& box) const
    {
        const float low[3] = {box.minEdge.x, box.minEdge.y, box.minEdge.z};
        const float high[3] = {box.maxEdge.x, box.maxEdge.y, box.maxEdge.z};
        // entry and exit are fractions of the segment, 0 at its start and 1 at its end. Beginning
        // with the full range 0 to 1 rejects boxes that only the infinite line would hit.
        float entry = 0;
        float exit = 1;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float lower = low[axis] - Start[axis];
            const float upper = high[axis] - Start[axis];
            if (Extent[axis] == 0.0f)
            {
                // The coordinate is constant on this axis, so the segment is either between the
                // two planes throughout or misses the box altogether.
                if (lower > 0.0f || upper < 0.0f)
                {
                    return false;
                }
                continue;
            }
            const float a = lower * Inverse[axis];
            const float b = upper * Inverse[axis];
            // A segment running towards smaller values meets the upper plane first, hence the min
            // and max. From 10 to 0 against a slab from 2 to 4, a is 0.8 and b is 0.6, so the
            // segment is inside from 0.6 to 0.8.
            entry = std::max(entry, std::min(a, b));
            exit = std::min(exit, std::max(a, b));
            // Equal values pass: the segment then touches the box in a single point.
            if (entry > exit)
            {
                return false;
            }
        }
        return true;
    }

    float Start[3];
    float Extent[3];
    float Inverse[3];
};

COctTreeTriangleSelector::COctTreeTriangleSelector(const boost::intrusive_ptr<const IMesh>& mesh,
                                                   const ISceneNode* node, std::int32_t minimalPolysPerNode, bool bake)
    : CTriangleSelector(mesh, node, bake), m_minimalPolysPerNode(minimalPolysPerNode)
{
    // The build needs at least one triangle, since it takes first points from front() and from the
    // start of ranges. Without any, the node arrays stay empty, and both queries check for that.
    if (getTriangleList().empty())
    {
        return;
    }
    const std::uint32_t start = os::Timer::getRealTime();
    {
        // The inner scope frees the pointer-based tree before the segment index is built. The root
        // works on a copy, because splitting empties its list while the base class's list has to
        // stay whole.
        SOctTreeNode root;
        root.Triangles = getTriangleList();
        constructOctTree(root, 0);
        m_treeTriangles.reserve(getTriangleList().size());
        // flatten() writes into a slot that already exists, so the root's is made here.
        m_nodes.resize(1);
        flatten(root, 0);
    }
    buildLineIndex();
    const std::uint32_t elapsed = os::Timer::getRealTime() - start;
    char text[256];
    std::snprintf(text, sizeof(text), "Needed %ums to create OctTreeTriangleSelector.(%d nodes, %u polys)", elapsed,
                  getNodeCount(), static_cast<unsigned>(getTriangleList().size()));
    os::Printer::log(text, ELL_INFORMATION);
}

COctTreeTriangleSelector::~COctTreeTriangleSelector() = default;

void COctTreeTriangleSelector::constructOctTree(SOctTreeNode& node, std::uint32_t depth)
{
    // Starting from a real point keeps the origin out of the box. The list must not be empty,
    // which split() ensures by recursing only into children that received triangles.
    node.Box.reset(node.Triangles.front().pointA);
    for (const triangle3df& triangle : node.Triangles)
    {
        node.Box.addInternalPoint(triangle.pointA);
        node.Box.addInternalPoint(triangle.pointB);
        node.Box.addInternalPoint(triangle.pointC);
    }
    // Boxes halve at every level, so a real mesh never comes near the cap;
    // it only stops splits that float rounding keeps from shrinking.
    constexpr std::uint32_t kMaxDepth = 64;
    // A negative minimum is clamped to 0, as its conversion to size_t would give a huge number and
    // prevent any split. With a minimum of 8, a node of 8 triangles stays a leaf and one of 9 is
    // split.
    if (!isDegenerate(node.Box) && depth < kMaxDepth &&
        node.Triangles.size() > static_cast<std::size_t>(std::max(m_minimalPolysPerNode, 0)))
    {
        split(node, depth);
    }
}

void COctTreeTriangleSelector::split(SOctTreeNode& node, std::uint32_t depth)
{
    const std::size_t total = node.Triangles.size();
    const vector3df centre = node.Box.getCenter();
    for (std::uint32_t i = 0; i < 8; ++i)
    {
        // For i = 5, bits 4 and 1 are set, which gives the corner with maximum x, maximum y and
        // minimum z.
        const vector3df corner((i & 4) != 0 ? node.Box.maxEdge.x : node.Box.minEdge.x,
                               (i & 1) != 0 ? node.Box.maxEdge.y : node.Box.minEdge.y,
                               (i & 2) != 0 ? node.Box.maxEdge.z : node.Box.minEdge.z);
        aabbox3df childBox(centre);
        childBox.addInternalPoint(corner);
        auto child = std::make_unique<SOctTreeNode>();
        TriangleList kept;
        // Only triangles that no earlier octant took are still in the list, so one lying on a
        // shared face, and fitting two octants, goes to one child only.
        for (const triangle3df& triangle : node.Triangles)
        {
            (isInside(childBox, triangle) ? child->Triangles : kept).push_back(triangle);
        }
        if (child->Triangles.empty())
        {
            // Nothing was moved, so the node's list is left as it is and the child pointer stays
            // null, which flatten() skips.
            continue;
        }
        // A child that takes every triangle would get the same box again:
        // when rounding puts the centre on a corner of a box a float step
        // wide, splitting would never end. The node stays a leaf.
        if (child->Triangles.size() == total)
        {
            // total is the count before the first octant, so this can happen only while no
            // triangle has been handed down yet. The swap has not been made, and the node keeps
            // its full list.
            return;
        }
        // The swap comes before the next octant is tried, which then sees just the leftovers. What
        // remains after the eighth octant belongs to the node itself.
        node.Triangles.swap(kept);
        constructOctTree(*child, depth + 1);
        node.Children[i] = std::move(child);
    }
}

void COctTreeTriangleSelector::flatten(const SOctTreeNode& built, std::uint32_t index)
{
    // A node's own triangles are appended before those of its subtrees, so array order equals the
    // order in which a box query visits them.
    const auto firstTriangle = static_cast<std::uint32_t>(m_treeTriangles.size());
    m_treeTriangles.insert(m_treeTriangles.end(), built.Triangles.begin(), built.Triangles.end());
    const auto end = static_cast<std::uint32_t>(m_treeTriangles.size());
    // The 0 for a node without triangles is not a marker, as run 0 is a real run. Readers have to
    // check TriangleCount first.
    const std::uint32_t firstRun = end > firstTriangle ? buildRuns(firstTriangle, end) : 0;
    std::uint32_t childCount = 0;
    for (const auto& child : built.Children)
    {
        childCount += child != nullptr ? 1 : 0;
    }
    const auto firstChild = static_cast<std::uint32_t>(m_nodes.size());
    m_nodes[index] = {built.Box, firstTriangle, end - firstTriangle, firstChild, childCount, firstRun};
    // All child slots are taken before any child is flattened, which keeps siblings adjacent. If
    // the root has three children they get 1, 2 and 3, and the first grandchildren start at 4.
    // Nodes are addressed by index because this resize may move the array.
    m_nodes.resize(m_nodes.size() + childCount);
    std::uint32_t next = firstChild;
    for (const auto& child : built.Children)
    {
        if (child != nullptr)
        {
            flatten(*child, next++);
        }
    }
}

std::uint32_t COctTreeTriangleSelector::buildRuns(std::uint32_t begin, std::uint32_t end)
{
    constexpr std::uint32_t LeafSize = 8;
    // The run takes its slot before its halves do, so a half never has index 0 and First == 0 can
    // mark a leaf. Twenty triangles give seven runs: one of 20, two of 10 and four of 5.
    const auto index = static_cast<std::uint32_t>(m_runs.size());
    m_runs.push_back({aabbox3df(m_treeTriangles[begin].pointA), begin, end});
    if (end - begin <= LeafSize)
    {
        aabbox3df box(m_treeTriangles[begin].pointA);
        for (std::uint32_t i = begin; i < end; ++i)
        {
            box.addInternalPoint(m_treeTriangles[i].pointA);
            box.addInternalPoint(m_treeTriangles[i].pointB);
            box.addInternalPoint(m_treeTriangles[i].pointC);
        }
        m_runs[index].Box = box;
        return index;
    }
    const std::uint32_t middle = begin + (end - begin) / 2;
    const std::uint32_t first = buildRuns(begin, middle);
    const std::uint32_t second = buildRuns(middle, end);
    // The reference is taken only now because the recursive calls append to m_runs and may move
    // its storage.
    SRun& run = m_runs[index];
    run.First = first;
    run.Second = second;
    run.Box = m_runs[first].Box;
    run.Box.addInternalBox(m_runs[second].Box);
    return index;
}

void COctTreeTriangleSelector::buildLineIndex()
{
    const auto count = static_cast<std::uint32_t>(m_treeTriangles.size());
    std::vector<vector3df> centres;
    centres.reserve(count);
    m_lineOrder.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const triangle3df& t = m_treeTriangles[i];
        // The sum of the corners is three times the centre. Leaving out the division changes
        // neither the order along an axis nor which axis is longest.
        centres.push_back(t.pointA + t.pointB + t.pointC);
        m_lineOrder[i] = i;
    }
    // No more nodes than triangles: a split range has five or more, so
    // every leaf but a lone triangle's holds at least two.
    m_lineNodes.reserve(count);
    // Slot 0 is the root, where walkLineIndex() starts.
    m_lineNodes.push_back({});
    buildLineNodes(0, 0, count, centres);
}

// Splitting at the median halves the range at every level, so the recursion
// is at most log2 of the triangle count deep whatever the mesh. Returns the
// box of the range's triangles; the node keeps it widened.
aabbox3df COctTreeTriangleSelector::buildLineNodes(std::uint32_t node, std::uint32_t begin, std::uint32_t end,
                                                   const std::vector<vector3df>& centres)
{
    constexpr std::uint32_t LeafSize = 4;
    if (end - begin <= LeafSize)
    {
        aabbox3df box(m_treeTriangles[m_lineOrder[begin]].pointA);
        for (std::uint32_t i = begin; i < end; ++i)
        {
            const triangle3df& t = m_treeTriangles[m_lineOrder[i]];
            box.addInternalPoint(t.pointA);
            box.addInternalPoint(t.pointB);
            box.addInternalPoint(t.pointC);
        }
        m_lineNodes[node] = {widened(box), begin, end - begin};
        // The unwidened box goes up to the parent, so margins do not pile up from level to level.
        return box;
    }
    aabbox3df spread(centres[m_lineOrder[begin]]);
    for (std::uint32_t i = begin + 1; i < end; ++i)
    {
        spread.addInternalPoint(centres[m_lineOrder[i]]);
    }
    const vector3df extent = spread.getExtent();
    // The split follows the axis on which the centres spread most; ties prefer x, then y.
    const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
    const auto along = [axis](const vector3df& v) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); };
    const std::uint32_t middle = begin + (end - begin) / 2;
    // A full sort is not needed, only that no centre before middle lies beyond one after it. The
    // cut is made by count, so even identical centres are divided: five triangles become two and
    // three.
    std::nth_element(m_lineOrder.begin() + begin, m_lineOrder.begin() + middle, m_lineOrder.begin() + end,
                     [&](std::uint32_t a, std::uint32_t b) { return along(centres[a]) < along(centres[b]); });
    const auto first = static_cast<std::uint32_t>(m_lineNodes.size());
    // Both halves get adjacent slots before either is built, since the node stores only the first
    // and the walk adds 1 for the second.
    m_lineNodes.resize(m_lineNodes.size() + 2);
    aabbox3df box = buildLineNodes(first, begin, middle, centres);
    box.addInternalBox(buildLineNodes(first + 1, middle, end, centres));
    // A count of 0 marks an inner node. It cannot be mistaken for a leaf, which holds at least one
    // triangle.
    m_lineNodes[node] = {widened(box), first, 0};
    return box;
}

template <class Found>
void COctTreeTriangleSelector::walkLineIndex(const SQuery& query, const SSlabs& slabs, Found found) const
{
    // The tree is at most 33 levels deep and the walk keeps at most one
    // pending half per level.
    std::uint32_t pending[64];
    std::uint32_t depth = 0;
    pending[depth++] = 0;
    while (depth != 0)
    {
        const SLineNode& node = m_lineNodes[pending[--depth]];
        if (!slabs.meets(node.Box))
        {
            continue;
        }
        if (node.Count == 0)
        {
            // The second half goes on first so that the first is popped next. Each inner node
            // removes one entry and adds two, which is why one pending half per level is enough.
            pending[depth++] = node.First + 1;
            pending[depth++] = node.First;
            continue;
        }
        for (std::uint32_t i = node.First; i < node.First + node.Count; ++i)
        {
            const std::uint32_t index = m_lineOrder[i];
            // The box test only narrows the candidates; this test decides for the triangle itself.
            if (crossesSegment(m_treeTriangles[index], query))
            {
                found(index);
            }
        }
    }
}

template <class Meets, class Test>
bool COctTreeTriangleSelector::visitRuns(std::uint32_t index, bool spansNode, SQuery& query, Meets meets,
                                         Test test) const
{
    const SRun& run = m_runs[index];
    // The run spanning a node lies in the node's box, which the walk tested.
    if (!spansNode && !meets(run.Box))
    {
        return true;
    }
    if (run.First != 0)
    {
        // A full output in the first half makes the && skip the second, and the false travels up
        // to end the whole walk.
        return visitRuns(run.First, false, query, meets, test) && visitRuns(run.Second, false, query, meets, test);
    }
    for (std::uint32_t i = run.Begin; i < run.End; ++i)
    {
        // Checked before each triangle, so nothing is written once the output has no room.
        if (query.full())
        {
            return false;
        }
        if (test(m_treeTriangles[i]))
        {
            query.write(m_treeTriangles[i]);
        }
    }
    return !query.full();
}

void COctTreeTriangleSelector::getTrianglesFromOctTreeBox(const SNode& node, SQuery& query) const
{
    // Child boxes enclose triangles taken from this node, so a miss here rules out the whole
    // subtree.
    if (!boxesOverlap(node.Box, query.Box))
    {
        return;
    }
    // A triangle whose run misses the query box fails its own box test.
    const auto meets = [&query](const aabbox3df& box) { return boxesOverlap(box, query.Box); };
    const auto touches = [&query](const triangle3df& triangle) { return !outsideBox(triangle, query.Box); };
    // The node's own triangles come before its children's, matching the order laid down by
    // flatten(). False means the output is full, and the children are not visited.
    if (node.TriangleCount != 0 && !visitRuns(node.FirstRun, true, query, meets, touches))
    {
        return;
    }
    for (std::uint32_t i = 0; i < node.ChildCount && !query.full(); ++i)
    {
        getTrianglesFromOctTreeBox(m_nodes[node.FirstChild + i], query);
    }
}

void COctTreeTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize,
                                            std::int32_t& outTriangleCount, const aabbox3df& box,
                                            const core::matrix4* transform) const
{
    SQuery query = prepareBoxQuery(triangles, arraySize, box, transform);
    if (!m_nodes.empty())
    {
        getTrianglesFromOctTreeBox(m_nodes[0], query);
    }
    outTriangleCount = query.Count;
}

void COctTreeTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize,
                                            std::int32_t& outTriangleCount, const core::line3df& line,
                                            const core::matrix4* transform) const
{
    SQuery query = prepareLineQuery(triangles, arraySize, line, transform);
    // Without triangles there is no root to walk, and with no room for output the walk would be
    // wasted.
    if (!m_lineNodes.empty() && !query.full())
    {
        // A segment crosses a handful of triangles: they are gathered in a
        // small array, and only a segment through a crowd of them needs the
        // heap. Sorted by index they come out in the order of the tree walk.
        constexpr std::size_t Inline = 32;
        std::uint32_t inlineHits[Inline];
        std::size_t count = 0;
        std::vector<std::uint32_t> moreHits;
        walkLineIndex(query, SSlabs(query.Line),
                      [&](std::uint32_t index)
                      {
                          if (count < Inline)
                          {
                              inlineHits[count++] = index;
                              return;
                          }
                          // On the 33rd hit the 32 inline ones are copied over, and from then on
                          // hits go to the vector alone. A non-empty vector therefore holds all of
                          // them.
                          if (moreHits.empty())
                          {
                              moreHits.assign(inlineHits, inlineHits + Inline);
                          }
                          moreHits.push_back(index);
                      });
        std::uint32_t* hits = moreHits.empty() ? inlineHits : moreHits.data();
        count = moreHits.empty() ? count : moreHits.size();
        // All hits are collected and sorted before the output limit applies. A short output array
        // thus gets the first triangles in tree order, not whichever ones the walk happened to
        // meet first.
        std::sort(hits, hits + count);
        for (std::size_t i = 0; i < count && !query.full(); ++i)
        {
            query.write(m_treeTriangles[hits[i]]);
        }
    }
    outTriangleCount = query.Count;
}

} // namespace travik::scene
