#pragma once

#include "engine/core/memory/SAllocator.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/ITriangleSelector.h"

#include <boost/intrusive_ptr.hpp>

#include <vector>

namespace travik::scene
{

class ISceneNode;

// The triangles of a mesh collected once into a flat list, in the mesh's
// space or, baked, in the node's world space of construction time. An
// unbaked selector follows the node's absolute transformation at each query.
class CTriangleSelector : public ITriangleSelector
{
public:
    using TriangleList = std::vector<core::triangle3df, core::SAllocator<core::triangle3df>>;

    // Reads the triangle-list buffers of the mesh; the indices are read in
    // their own width and a triangle naming a vertex outside its position
    // data is left out.
    CTriangleSelector(const boost::intrusive_ptr<const IMesh>& mesh, const ISceneNode* node, bool bake);

    std::int32_t getTriangleCount() const override { return static_cast<std::int32_t>(m_triangles.size()); }
    void getTriangles(core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                      const core::matrix4* transform) const override;
    void getTriangles(core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                      const core::aabbox3df& box, const core::matrix4* transform) const override;
    void getTriangles(core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                      const core::line3df& line, const core::matrix4* transform) const override;

    const TriangleList& getTriangleList() const { return m_triangles; }

protected:
    // One box or segment query: the caller's array, the output transform and
    // the query in selector space.
    struct SQuery
    {
        core::triangle3df* Output = nullptr;
        std::int32_t ArraySize = 0;
        std::int32_t Count = 0;
        core::matrix4 Transform;
        core::aabbox3df Box;
        core::line3df Line;
        float LineLengthSQ = 0;
        core::vector3df Direction;

        bool full() const { return Count >= ArraySize; }
        void write(const core::triangle3df& triangle);
    };

    // Output transform, and the query box (or segment, with its box) mapped
    // into selector space.
    SQuery prepareBoxQuery(core::triangle3df* triangles, std::int32_t arraySize, const core::aabbox3df& box,
                           const core::matrix4* transform) const;
    SQuery prepareLineQuery(core::triangle3df* triangles, std::int32_t arraySize, const core::line3df& line,
                            const core::matrix4* transform) const;
    // Whether all three points lie beyond the box on some axis.
    static bool outsideBox(const core::triangle3df& triangle, const core::aabbox3df& box);
    static bool crossesSegment(const core::triangle3df& triangle, const SQuery& query);

private:
    // The caller's array and the output transform, nothing found yet.
    SQuery startQuery(core::triangle3df* triangles, std::int32_t arraySize, const core::matrix4* transform) const;
    core::matrix4 outputTransform(const core::matrix4* transform) const;
    // The node's transformation to apply at query time, or null.
    const core::matrix4* liveTransformation() const;
    core::matrix4 inverseLiveTransformation() const;

    const ISceneNode* m_node;
    TriangleList m_triangles;
    bool m_baked;
};

} // namespace travik::scene
