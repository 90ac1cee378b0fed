#pragma once

// Box tests the two selectors share.
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/scene/ISceneNode.h"

#include <cmath>
#include <memory>
#include <vector>

namespace collision
{

inline constexpr float PointTolerance = 0.000001f;

inline bool isFinite(const travik::core::vector3df& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The bytes a vector holds.
template <class T> std::size_t bytesOf(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

// Whether the maximum lies within the tolerance of the minimum on every axis.
inline bool isPointBox(const travik::core::aabbox3df& box)
{
    const auto flat = [](float mn, float mx) { return mn - PointTolerance <= mx && mx <= mn + PointTolerance; };
    return flat(box.minEdge.x, box.maxEdge.x) && flat(box.minEdge.y, box.maxEdge.y) &&
           flat(box.minEdge.z, box.maxEdge.z);
}

// Boxes that only touch meet.
inline bool boxesMeet(const travik::core::aabbox3df& a, const travik::core::aabbox3df& b)
{
    return a.minEdge.x <= b.maxEdge.x && a.minEdge.y <= b.maxEdge.y && a.minEdge.z <= b.maxEdge.z &&
           a.maxEdge.x >= b.minEdge.x && a.maxEdge.y >= b.minEdge.y && a.maxEdge.z >= b.minEdge.z;
}

// Whether three points all lie strictly beyond the box on some axis (x,
// then y, then z).
inline bool allBeyond(const travik::core::vector3df& a, const travik::core::vector3df& b,
                      const travik::core::vector3df& c, const travik::core::aabbox3df& box)
{
    const auto beyond = [](float p, float q, float r, float mn, float mx) {
        return (p < mn && q < mn && r < mn) || (p > mx && q > mx && r > mx);
    };
    return beyond(a.x, b.x, c.x, box.minEdge.x, box.maxEdge.x) || beyond(a.y, b.y, c.y, box.minEdge.y, box.maxEdge.y) ||
           beyond(a.z, b.z, c.z, box.minEdge.z, box.maxEdge.z);
}

// Whether the segment from start to end passes through the box: its
// parameter interval narrowed slab by slab.
inline bool segmentMeetsBox(const travik::core::vector3df& start, const travik::core::vector3df& end,
                            const travik::core::aabbox3df& box)
{
    using Box = travik::core::aabbox3df;
    float enter = 0;
    float leave = 1;
    return Box::intersectsWithLine_impl_1d(box.minEdge.x, box.maxEdge.x, start.x, end.x, enter, leave) &&
           Box::intersectsWithLine_impl_1d(box.minEdge.y, box.maxEdge.y, start.y, end.y, enter, leave) &&
           Box::intersectsWithLine_impl_1d(box.minEdge.z, box.maxEdge.z, start.z, end.z, enter, leave);
}

// The matrix a selector's answers go through: the node's absolute
// transformation (when it is not the identity), then the caller's transform.
inline travik::core::matrix4 resultTransform(const travik::scene::ISceneNode* node,
                                             const travik::core::matrix4* transform)
{
    travik::core::matrix4 result = transform != nullptr ? *transform : travik::core::matrix4();
    if (node != nullptr && !node->getAbsoluteTransformation().isIdentity())
    {
        const travik::core::matrix4& absolute = node->getAbsoluteTransformation();
        result = result.isIdentity() ? absolute : result * absolute;
    }
    return result;
}

// Deletes a tree of nodes owning their children without recursion.
template <class Node> void deleteTree(std::unique_ptr<Node> root)
{
    std::vector<std::unique_ptr<Node>> pending;
    pending.push_back(std::move(root));
    while (!pending.empty())
    {
        std::unique_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        if (node == nullptr)
        {
            continue;
        }
        for (auto& child : node->children)
        {
            pending.push_back(std::move(child));
        }
    }
}

} // namespace collision
