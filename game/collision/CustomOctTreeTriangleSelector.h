#pragma once

// The floor of one collision mesh: every triangle read once into a
// TriangleSection (corners, surface, colour, navigation line) and sorted into
// an octree, asked for the records near a box or crossed by a segment.
#include "game/collision/CellIndex.h"
#include "game/collision/CollisionTypes.h"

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
    struct CustomOctTreeNode
    {
        std::vector<TriangleSection> triangles;
        std::unique_ptr<CustomOctTreeNode> children[8];
        travik::core::aabbox3df box;
        // The node's own records by place, for queries much smaller than
        // the node (built for large nodes only).
        collision::CCellIndex index;
    };

    // The mesh is read here only; node places it in the world at each query
    // and must outlive the selector.
    CustomOctTreeTriangleSelector(const travik::scene::IMesh* mesh, const travik::scene::ISceneNode* node,
                                  int minTrianglesPerNode);
    ~CustomOctTreeTriangleSelector() override;

    // Records whose corners' bounds meet the box (world space), in walk order.
    virtual void getTriangles(TriangleSection* triangles, int arraySize, int& outTriangleCount,
                              const travik::core::aabbox3df& box, const travik::core::matrix4* transform) const;
    // Records the segment (world space) crosses strictly between its ends.
    virtual void getTriangles(TriangleSection* triangles, int arraySize, int& outTriangleCount,
                              const travik::core::line3df& line, const travik::core::matrix4* transform) const;
    virtual int getTriangleCount() const { return static_cast<int>(m_triangles.size()); }

    static std::uint32_t FindGroupId(const char* materialName);

private:
    // Appends one record to the results; true when the array is full.
    bool AddResult(const TriangleSection& record) const;
    void constructOctTree(CustomOctTreeNode* root);
    void getTrianglesFromOctTreeBox(const CustomOctTreeNode* root) const;
    void getTrianglesFromOctTreeLine(const CustomOctTreeNode* root) const;
    // Offers the node's records that may meet the query box, in order, to
    // take; stops when take reports the results full. True when full.
    template <class Take> static bool eachCandidate(const CustomOctTreeNode& node, const travik::core::aabbox3df& box,
                                                    Take&& take);
    bool crossedStrictly(const TriangleSection& record) const;
    void startQuery(TriangleSection* triangles, int arraySize, const travik::core::matrix4* transform) const;

    const travik::scene::ISceneNode* const m_sceneNode;
    std::vector<TriangleSection> m_triangles;
    std::unique_ptr<CustomOctTreeNode> m_root;
    int m_minTrianglesPerNode;

    // State of the query under way: queries are not re-entrant.
    mutable travik::core::line3df m_queryLine;
    mutable float m_queryLineLengthSq = 0;
    mutable travik::core::vector3df m_queryDirection;
    mutable travik::core::aabbox3df m_queryBox;
    mutable travik::core::matrix4 m_resultTransform;
    mutable TriangleSection* m_results = nullptr;
    mutable int m_maxResults = 0;
    mutable int m_resultCount = 0;
};
