#pragma once

// The walls of one collision mesh: the engine selector's triangle list,
// indexed by a quadtree over x and z (every cell keeps the mesh's whole
// height). A triangle stands in every leaf its bounds touch, so a query can
// return it more than once.
#include "game/collision/CellIndex.h"

#include "engine/scene/CTriangleSelector.h"

#include <memory>
#include <vector>

class CQuadTreeTriangleSelector : public travik::scene::CTriangleSelector
{
public:
    struct SQuadTreeNode
    {
        std::vector<int> triangleIndices;
        std::unique_ptr<SQuadTreeNode> children[4];
        travik::core::aabbox3df box;
        // A large leaf's triangles by place (positions in triangleIndices).
        collision::CCellIndex index;
    };

    // The triangles stay in the mesh's space; node places them at each query
    // and must outlive the selector.
    CQuadTreeTriangleSelector(const travik::scene::IMesh* mesh, const travik::scene::ISceneNode* node,
                              int maxDepth);
    ~CQuadTreeTriangleSelector() override;

    using travik::scene::CTriangleSelector::getTriangles;
    // Every triangle of the leaves whose cells meet the box.
    void getTriangles(travik::core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                      const travik::core::aabbox3df& box, const travik::core::matrix4* transform) const override;
    // The triangles of the cells the segment crosses whose bounds meet the
    // segment's box: candidates, not tested exactly.
    void getTriangles(travik::core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                      const travik::core::line3df& line, const travik::core::matrix4* transform) const override;
    // The triangles of those cells whose own bounds meet the box.
    virtual void getTrianglesExt(travik::core::triangle3df* triangles, std::int32_t arraySize,
                                 std::int32_t& outTriangleCount, const travik::core::aabbox3df& box,
                                 const travik::core::matrix4* transform) const;

private:
    enum class EWalk
    {
        Box,
        BoxExt,
        Segment,
    };
    void constructQuadTree(SQuadTreeNode* root, int depth);
    void indexLeaf(SQuadTreeNode& leaf) const;
    void walk(EWalk kind, const travik::core::aabbox3df& queryBox, const travik::core::line3df& segment,
              travik::core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& count,
              const travik::core::matrix4* transform) const;

    const travik::scene::ISceneNode* m_sceneNode;
    std::unique_ptr<SQuadTreeNode> m_root;
};
