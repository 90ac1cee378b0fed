#pragma once

#include "engine/scene/CTriangleSelector.h"

#include <array>
#include <memory>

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
    struct SOctTreeNode
    {
        TriangleList Triangles;
        // Child i lies towards the corner with the maximum x for bit 2, y for
        // bit 0 and z for bit 1.
        std::array<std::unique_ptr<SOctTreeNode>, 8> Children;
        core::aabbox3df Box;
    };

    void constructOctTree(SOctTreeNode& node);
    void getTrianglesFromOctTreeBox(const SOctTreeNode& node, SQuery& query) const;
    void getTrianglesFromOctTreeLine(const SOctTreeNode& node, SQuery& query) const;

    std::unique_ptr<SOctTreeNode> m_root;
    std::int32_t m_nodeCount = 0;
    std::int32_t m_minimalPolysPerNode;
};

} // namespace travik::scene
