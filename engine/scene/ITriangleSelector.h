#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/line3d.h"
#include "engine/core/math/triangle3d.h"

#include <cstdint>

namespace travik::scene
{

// A source of a node's triangles for collision and picking. Every query
// writes at most arraySize triangles into the caller's array, mapped by the
// node's transformation and then by the caller's transform when given, and
// reports how many it wrote.
class ITriangleSelector : public virtual IReferenceCounted
{
public:
    virtual std::int32_t getTriangleCount() const = 0;
    // The first triangles of the list.
    virtual void getTriangles(core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                              const core::matrix4* transform) const = 0;
    // The triangles whose extent meets the box (world space) on every axis;
    // a superset of those that touch it.
    virtual void getTriangles(core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                              const core::aabbox3df& box, const core::matrix4* transform) const = 0;
    // The triangles the segment (world space) crosses strictly between its
    // ends.
    virtual void getTriangles(core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                              const core::line3df& line, const core::matrix4* transform) const = 0;
};

} // namespace travik::scene
