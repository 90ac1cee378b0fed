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

    std::int32_t getNodeCount() const { return m_nodeCount; }

private:
    // A run of a node's triangles, in list order, with the box of their
    // points; runs split in halves down to a few triangles, so that the walks
    // skip whole runs that miss the query without changing which triangles
    // come out or their order.
    struct SRun
    {
        core::aabbox3df Box;
        std::uint32_t Begin;
        std::uint32_t End;
        // Indices of the two halves in the node's run list; 0 for a leaf.
        std::uint32_t First = 0;
        std::uint32_t Second = 0;
    };

    struct SOctTreeNode
    {
        TriangleList Triangles;
        std::vector<SRun> Runs;
        // Child i lies towards the corner with the maximum x for bit 2, y for
        // bit 0 and z for bit 1.
        std::array<std::unique_ptr<SOctTreeNode>, 8> Children;
        core::aabbox3df Box;
    };

    struct SSlabs;

    void constructOctTree(SOctTreeNode& node);
    // Moves every triangle that fits a child's octant down into that child.
    void split(SOctTreeNode& node);
    static std::uint32_t buildRuns(SOctTreeNode& node, std::uint32_t begin, std::uint32_t end);
    // Tests, in list order, the node's triangles whose runs meet the query;
    // false once the output is full.
    template <class Meets, class Test>
    static bool visitRuns(const SOctTreeNode& node, std::uint32_t run, SQuery& query, Meets meets, Test test);
    void getTrianglesFromOctTreeBox(const SOctTreeNode& node, SQuery& query) const;
    void getTrianglesFromOctTreeLine(const SOctTreeNode& node, SQuery& query, const SSlabs& slabs) const;

    std::unique_ptr<SOctTreeNode> m_root;
    std::int32_t m_nodeCount = 0;
    std::int32_t m_minimalPolysPerNode;
};

} // namespace travik::scene
