#pragma once

// The walls of one collision mesh: the engine selector's triangle list,
// indexed by a quadtree over x and z (every cell keeps the mesh's whole
// height). A triangle stands in every leaf its bounds touch, so a query can
// return it more than once.
#include "game/collision/BoundsTree.h"
#include "game/collision/CellIndex.h"
#include "game/collision/SegmentTests.h"

#include "engine/scene/CTriangleSelector.h"

#include <memory>
#include <vector>

class CQuadTreeTriangleSelector : public travik::scene::CTriangleSelector
{
public:
    // The triangles stay in the mesh's space; node places them at each query
    // and must outlive the selector. Triangles with a coordinate that is not
    // finite are left out of every query of this class (getRefusedCount).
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

    // Where a wall ray met a wall: the point, the triangle (world space) and
    // the candidate's place in the segment query's answer (getTriangles
    // with a line), for telling apart hits at the same distance.
    struct SWallHit
    {
        travik::core::vector3df point;
        travik::core::triangle3df triangle;
        std::uint32_t leaf = 0;
        std::uint32_t index = 0;
    };
    // The world's wall rays (world space), over every candidate the
    // segment query returns, however many, each tested with the engine's
    // getIntersectionWithLimitedLine. nearestHit keeps in hit the nearest
    // intersection whose squared distance from the start is at most
    // bestDistanceSQ, the last candidate on a tie, and lowers
    // bestDistanceSQ; true when it found one. firstHit finds the first
    // candidate (in the query's order) that the segment meets from its
    // front (raw normal (C - A) x (B - A) facing the start) or, with
    // anyFace, from either side.
    bool nearestHit(const travik::core::line3df& segment, float& bestDistanceSQ, SWallHit& hit) const;
    bool firstHit(const travik::core::line3df& segment, bool anyFace, SWallHit& hit) const;

    // Triangles with a coordinate that is not finite, left out.
    int getRefusedCount() const { return m_refused; }
    // The memory the quadtree and its indices hold, in bytes.
    std::size_t getMemoryUse() const;

private:
    static constexpr std::uint32_t None = 0xFFFFFFFFu;
    struct SNode
    {
        travik::core::aabbox3df box;
        std::uint32_t children[4] = {None, None, None, None};
        // A leaf's triangles: m_leafItems[first .. first + count - 1].
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        // A large leaf's triangles by place (positions in its list).
        collision::CCellIndex index;
    };
    // One cache line.
    struct alignas(64) SSegmentTriangle
    {
        travik::core::triangle3df triangle;
        collision::SPlane engine;
        std::uint32_t index;
    };
    enum class EWalk
    {
        Box,
        BoxExt,
        Segment,
    };
    void constructQuadTree(std::vector<std::uint32_t> indices, const travik::core::aabbox3df& rootBox, int maxDepth);
    void walk(EWalk kind, const travik::core::aabbox3df& queryBox, const travik::core::line3df& segment,
              travik::core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& count,
              const travik::core::matrix4* transform) const;
    travik::core::line3df toMeshSpace(const travik::core::line3df& line) const;
    // The leaves the segment walk visits, in its order (mesh space).
    void crossedLeaves(const travik::core::line3df& line, const travik::core::aabbox3df& box,
                       std::vector<std::uint32_t>& leaves) const;
    // Calls take(triangle index, world triangle, hit point) for every
    // triangle that a candidate of the segment query is and that the
    // segment meets, in no particular order, until take returns true; skip
    // as for CBoundsTree::segment, in the mesh's space (it is only asked
    // when the mesh's space is the world's). first and last get the
    // triangle's first and last place in the query's answer (crossed
    // leaves by their walk order).
    template <class Skip, class Take>
    void eachHit(const travik::core::line3df& segment, Skip&& skip, Take&& take) const;

    const travik::scene::ISceneNode* m_sceneNode;
    int m_refused = 0;
    std::vector<SNode> m_nodes;
    std::vector<std::uint32_t> m_leafItems;
    collision::CBoundsTree m_tree;
    std::vector<SSegmentTriangle> m_segmentTriangles;
};
