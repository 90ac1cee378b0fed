#pragma once

// The floor of one collision mesh: every triangle read once into a
// TriangleSection (corners, surface, colour, navigation line) and sorted into
// an octree, asked for the records near a box or crossed by a segment.
#include "game/collision/BoundsTree.h"
#include "game/collision/CellIndex.h"
#include "game/collision/CollisionTypes.h"
#include "game/collision/SegmentTests.h"

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/line3d.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace travik::scene
{
class IMesh;
class ISceneNode;
} // namespace travik::scene

// The navigation line a section node names by its user-property text; -1
// when there is none. The navigation lines install it; until then every
// floor triangle is on line 0.
using NavLineIndexLookup = int (*)(const char* name);
void SetNavLineIndexLookup(NavLineIndexLookup lookup);

class CustomOctTreeTriangleSelector : public travik::IReferenceCounted
{
public:
    // The octree stops splitting this many levels below its root.
    static constexpr int MaxDepth = 48;

    // The mesh is read here only; node places it in the world at each query
    // and must outlive the selector. Triangles with a coordinate that is not
    // finite are left out (getRefusedCount).
    CustomOctTreeTriangleSelector(const travik::scene::IMesh* mesh, const travik::scene::ISceneNode* node,
                                  int minTrianglesPerNode);
    ~CustomOctTreeTriangleSelector() override;

    // Records whose corners' bounds meet the box (world space), in walk order.
    virtual void getTriangles(TriangleSection* triangles, int arraySize, int& outTriangleCount,
                              const travik::core::aabbox3df& box, const travik::core::matrix4* transform) const;
    // Records the segment (world space) crosses strictly between its ends.
    virtual void getTriangles(TriangleSection* triangles, int arraySize, int& outTriangleCount,
                              const travik::core::line3df& line, const travik::core::matrix4* transform) const;
    virtual int getTriangleCount() const { return static_cast<int>(m_records.size()); }

    // The world's floor ray (world space): whether the segment crosses any
    // record strictly (what getTriangles(line) would return, however many).
    // With computeHeight, also the record whose engine intersection
    // (triangle3df(corner0, corner1, corner2), world space) lies highest,
    // or lowest, beyond best, the first in walk order on a tie: best then
    // gets its height and chosen the record (world space), and picked says
    // whether one was found (chosen may be null).
    bool floorRay(const travik::core::line3df& segment, bool computeHeight, bool highest, float& best,
                  TriangleSection* chosen, bool& picked) const;

    // Triangles with a coordinate that is not finite, left out.
    int getRefusedCount() const { return m_refused; }
    // The height range of the records, in the mesh's space; false when
    // there are none.
    bool getHeightRange(float& low, float& high) const;
    // Octree nodes and their levels below the root (0 for none or a root
    // alone); the memory the selector holds, in bytes.
    std::size_t getNodeCount() const { return m_nodes.size(); }
    int getDepth() const { return m_depth; }
    std::size_t getMemoryUse() const;

    static std::uint32_t FindGroupId(const char* materialName);

private:
    static constexpr std::uint32_t None = 0xFFFFFFFFu;
    struct SNode
    {
        travik::core::aabbox3df box;
        // Own records: ranks first .. first + count - 1.
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t parent = None;
        std::uint32_t children[8] = {None, None, None, None, None, None, None, None};
        // The node's own records by place, for queries much smaller than
        // the node (built for large nodes only).
        collision::CCellIndex index;
    };
    // What the segment tests read of a record, by position in the bounds
    // tree's order: one cache line.
    struct alignas(64) SSegmentRecord
    {
        travik::core::vector3df corner0;
        travik::core::vector3df corner1;
        travik::core::vector3df corner2;
        collision::SPlane strict;
        std::uint32_t rank;
        std::uint32_t node;
    };

    void build(std::vector<TriangleSection> records);
    // Calls take(rank) for the records the octree's segment walk reaches
    // and crosses strictly, in no particular order, until take returns true.
    template <class Take> void walkSegment(const travik::core::line3df& line, Take&& take) const;
    // Calls visit(position) for every segment record whose box the segment
    // (mesh space) may pass through, until visit returns true; skip as for
    // CBoundsTree::segment (a vertical segment asks it nothing).
    template <class Skip, class Visit>
    void eachNearSegment(const travik::core::line3df& line, Skip&& skip, Visit&& visit) const;
    // Whether the octree's segment walk reaches the record: every node from
    // its own up to the root passes the walk's two box tests.
    bool reached(std::uint32_t node, const travik::core::line3df& line, const travik::core::aabbox3df& box) const;
    bool candidate(const SSegmentRecord& record, const travik::core::line3df& line, const travik::core::aabbox3df& box,
                   const collision::SStrictSegment& strict) const;
    // The segment in the mesh's space, as the octree's walk carries it.
    travik::core::line3df toMeshSpace(const travik::core::line3df& line) const;
    void emit(const TriangleSection& record, const travik::core::matrix4& transform, TriangleSection& out) const;

    const travik::scene::ISceneNode* const m_sceneNode;
    int m_minTrianglesPerNode;
    int m_refused = 0;
    int m_depth = 0;
    // Records by rank: the order of the octree's walk (a node's own records,
    // then its children 0 to 7, depth first).
    std::vector<TriangleSection> m_records;
    std::vector<SNode> m_nodes;
    // The nodes' boxes again, close together for the segment queries.
    std::vector<travik::core::aabbox3df> m_nodeBoxes;
    collision::CBoundsTree m_tree;
    std::vector<SSegmentRecord> m_segmentRecords;
    // The segment records by place over x and z (positions in
    // m_segmentRecords), for vertical segments: one cell holds every record
    // such a segment can cross.
    collision::CCellIndex m_columns;
};
