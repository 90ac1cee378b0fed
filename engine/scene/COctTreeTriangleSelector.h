#pragma once

#include "engine/scene/CTriangleSelector.h"

#include <array>
#include <memory>
#include <vector>

namespace travik::scene
{

// The flat selector's triangles sorted once more into an octree whose nodes
// split while they hold more than a given number of triangles; box and
// segment queries visit only the nodes whose bounds meet the query. The
// answers are the flat selector's, in walk order.
class COctTreeTriangleSelector : public CTriangleSelector
{
public:
    COctTreeTriangleSelector(const boost::intrusive_ptr<const IMesh>& mesh, const ISceneNode* node,
                             std::int32_t minimalPolysPerNode, bool bake);
    ~COctTreeTriangleSelector() override;

    void getTriangles(core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                      const core::matrix4* transform) const override
    {
        CTriangleSelector::getTriangles(triangles, arraySize, outTriangleCount, transform);
    }
    void getTriangles(core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                      const core::aabbox3df& box, const core::matrix4* transform) const override;
    void getTriangles(core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                      const core::line3df& line, const core::matrix4* transform) const override;

    std::int32_t getNodeCount() const { return static_cast<std::int32_t>(m_nodes.size()); }

private:
    // The tree as it is built: each node owns its children and the triangles
    // that fit none of them.
    struct SOctTreeNode
    {
        TriangleList Triangles;
        // Child i lies towards the corner with the maximum x for bit 2, y for
        // bit 0 and z for bit 1.
        std::array<std::unique_ptr<SOctTreeNode>, 8> Children;
        core::aabbox3df Box;
    };

    // The tree as it is walked, in three arrays: a node's triangles lie
    // together, and so do its children, in child order.
    struct SNode
    {
        core::aabbox3df Box;
        std::uint32_t FirstTriangle;
        std::uint32_t TriangleCount;
        std::uint32_t FirstChild;
        std::uint32_t ChildCount;
        // The run spanning the node's triangles, when it has any.
        std::uint32_t FirstRun;
    };

    // A range of triangles, in list order, with the box of their points;
    // ranges split in halves down to a few triangles, so that the walks skip
    // whole ranges that miss the query without changing which triangles
    // come out or their order.
    struct SRun
    {
        core::aabbox3df Box;
        std::uint32_t Begin;
        std::uint32_t End;
        // The two halves; 0 for a leaf (run 0 is nobody's half).
        std::uint32_t First = 0;
        std::uint32_t Second = 0;
    };

    // The segment index: the tree's triangles once more in a binary
    // hierarchy of boxes split at the median of the triangles' centres, so
    // that a segment query visits only the few boxes along the segment
    // rather than every octree node and run whose box the segment's box
    // meets. A leaf spans a range of LineOrder, which holds indices into
    // the tree's triangle list; an inner node's two halves lie side by side
    // from First on.
    struct SLineNode
    {
        // The triangles' box, widened by a margin for rounding.
        core::aabbox3df Box;
        std::uint32_t First;
        // Triangles in a leaf; 0 for an inner node.
        std::uint32_t Count;
    };

    struct SSlabs;

    void constructOctTree(SOctTreeNode& node, std::uint32_t depth);
    // Moves every triangle that fits a child's octant down into that child.
    void split(SOctTreeNode& node, std::uint32_t depth);
    // Copies the built subtree into the walk arrays at node index.
    void flatten(const SOctTreeNode& built, std::uint32_t index);
    std::uint32_t buildRuns(std::uint32_t begin, std::uint32_t end);
    // Tests, in list order, the node's triangles whose runs meet the query;
    // false once the output is full.
    template <class Meets, class Test>
    bool visitRuns(std::uint32_t run, bool spansNode, SQuery& query, Meets meets, Test test) const;
    void getTrianglesFromOctTreeBox(const SNode& node, SQuery& query) const;
    // Builds the segment index over m_treeTriangles.
    void buildLineIndex();
    core::aabbox3df buildLineNodes(std::uint32_t node, std::uint32_t begin, std::uint32_t end,
                                   const std::vector<core::vector3df>& centres);
    // Gives found the index into m_treeTriangles of every triangle the
    // segment crosses, in no particular order.
    template <class Found> void walkLineIndex(const SQuery& query, const SSlabs& slabs, Found found) const;

    std::vector<SNode> m_nodes;
    TriangleList m_treeTriangles;
    std::vector<SRun> m_runs;
    std::vector<SLineNode> m_lineNodes;
    std::vector<std::uint32_t> m_lineOrder;
    std::int32_t m_minimalPolysPerNode;
};

} // namespace travik::scene
