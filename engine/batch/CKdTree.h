#pragma once

#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector3d.h"

#include <boost/pool/object_pool.hpp>

#include <algorithm>
#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

namespace travik::core
{

// An identifier and a box; the tree works on the box's centre.
using SKdElement = std::pair<std::uint32_t, aabbox3d<float>>;

inline vector3d<float> getKdCentre(const aabbox3d<float>& box)
{
    return vector3d<float>((box.minEdge.x + box.maxEdge.x) * 0.5f, (box.minEdge.y + box.maxEdge.y) * 0.5f,
                           (box.minEdge.z + box.maxEdge.z) * 0.5f);
}

inline float getKdAxis(const vector3d<float>& v, std::int8_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Whether the element's centre lies below the value on the axis.
inline bool lessThanPlane(const SKdElement& e, float value, std::int8_t axis)
{
    return getKdAxis(getKdCentre(e.second), axis) < value;
}

// Squared distance between the centres of the element and the box.
inline float distanceKdTree(const SKdElement& e, const aabbox3d<float>& box)
{
    return getKdCentre(e.second).getDistanceFromSQ(getKdCentre(box));
}

inline float distanceKdTree(const SKdElement& a, const SKdElement& b)
{
    return getKdCentre(a.second).getDistanceFromSQ(getKdCentre(b.second));
}

// Squared distance from the element's centre to a plane across the axis.
inline float distanceKdTree(const SKdElement& e, float value, std::int8_t axis)
{
    const float d = getKdAxis(getKdCentre(e.second), axis) - value;
    return d * d;
}

// A k-d tree over boxed elements that splits space at box midpoints, cycling
// the axes x, y, z, and keeps elements only at its depth limit. Built for
// one clustering call: filled, searched and emptied, then destroyed with all
// its nodes at once.
class CKdTree
{
public:
    struct SKdNode
    {
        std::vector<SKdElement> Elements;
        float Split = 0.0f;
        SKdNode* Left = nullptr;
        SKdNode* Right = nullptr;
        std::int8_t Axis = 0;
    };

    // A candidate of the nearest-neighbour search; the heap keeps the
    // largest distance on top.
    struct SKdDistance
    {
        float Distance;
        const SKdElement* Element;
        bool operator<(const SKdDistance& other) const { return Distance < other.Distance; }
    };

    // Depths beyond this would only make empty levels: a float box cannot be
    // halved usefully more often, and the walks stay shallow.
    static constexpr std::uint32_t DepthLimit = 48;

    CKdTree(const aabbox3d<float>& bounds, std::uint32_t maxDepth)
        : MaxDepth(std::min(maxDepth, DepthLimit)), Bounds(bounds)
    {
        Root.Split = (bounds.minEdge.x + bounds.maxEdge.x) * 0.5f;
        Root.Axis = 0;
    }
    CKdTree(const CKdTree&) = delete;
    CKdTree& operator=(const CKdTree&) = delete;

    void add(const SKdElement& e)
    {
        SKdNode* node = &Root;
        aabbox3d<float> box = Bounds;
        for (std::uint32_t depth = MaxDepth; depth != 0; --depth)
        {
            const std::int8_t a = node->Axis;
            const auto n = static_cast<std::int8_t>((a + 1) % 3);
            const bool left = lessThanPlane(e, node->Split, a);
            if (left)
            {
                setAxis(box.maxEdge, a, node->Split);
            }
            else
            {
                setAxis(box.minEdge, a, node->Split);
            }
            SKdNode*& child = left ? node->Left : node->Right;
            if (child == nullptr)
            {
                child = NodePool.construct();
                child->Split = getKdAxis(getKdCentre(box), n);
                child->Axis = n;
            }
            node = child;
        }
        node->Elements.push_back(e);
        ++Count;
    }

    // Removes every stored element equal to e in identifier and box; an
    // element that is not there changes nothing.
    void remove(const SKdElement& e)
    {
        SKdNode* node = &Root;
        while (true)
        {
            SKdNode* next = lessThanPlane(e, node->Split, node->Axis) ? node->Left : node->Right;
            if (next == nullptr)
            {
                break;
            }
            node = next;
        }
        std::vector<SKdElement>& list = node->Elements;
        const auto end = std::remove_if(list.begin(), list.end(),
                                        [&e](const SKdElement& other)
                                        {
                                            return other.first == e.first &&
                                                   other.second.minEdge == e.second.minEdge &&
                                                   other.second.maxEdge == e.second.maxEdge;
                                        });
        Count -= static_cast<std::uint32_t>(list.end() - end);
        list.erase(end, list.end());
    }

    // The stored element whose centre is farthest from the centre of the
    // bounds (the first met on ties, left before right); null when empty.
    const SKdElement* findFarthest() const
    {
        const SKdElement* result = nullptr;
        float best = -1.0f;
        findFarthestInternal(result, best, &Root);
        return result;
    }

    // Appends copies of up to k stored elements nearest to the query's
    // centre to out, farthest first. k of 0 finds nothing.
    void findKNearest(std::uint32_t k, const SKdElement& query, std::vector<SKdElement>& out) const
    {
        if (k == 0)
        {
            return;
        }
        std::uint32_t remaining = k;
        float bound = 0.0f;
        std::priority_queue<SKdDistance> heap;
        findKNearestInternal(remaining, query, heap, &Root, bound);
        while (!heap.empty())
        {
            out.push_back(*heap.top().Element);
            heap.pop();
        }
    }

    std::uint32_t getCount() const { return Count; }
    std::uint32_t getMaxDepth() const { return MaxDepth; }
    const SKdNode& getRoot() const { return Root; }

private:
    static void setAxis(vector3d<float>& v, std::int8_t axis, float value)
    {
        (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = value;
    }

    // The recursions below go at most MaxDepth levels deep.
    void findFarthestInternal(const SKdElement*& result, float& best, const SKdNode* node) const
    {
        if (node == nullptr)
        {
            return;
        }
        if (node->Left != nullptr || node->Right != nullptr)
        {
            findFarthestInternal(result, best, node->Left);
            findFarthestInternal(result, best, node->Right);
            return;
        }
        for (const SKdElement& e : node->Elements)
        {
            const float d = distanceKdTree(e, Bounds);
            if (d > best)
            {
                best = d;
                result = &e;
            }
        }
    }

    void findKNearestInternal(std::uint32_t& remaining, const SKdElement& query,
                              std::priority_queue<SKdDistance>& heap, const SKdNode* node, float& bound) const
    {
        if (node == nullptr)
        {
            return;
        }
        if (node->Left != nullptr || node->Right != nullptr)
        {
            const bool below = lessThanPlane(query, node->Split, node->Axis);
            const SKdNode* near = below ? node->Left : node->Right;
            const SKdNode* far = below ? node->Right : node->Left;
            findKNearestInternal(remaining, query, heap, near, bound);
            const float p = distanceKdTree(query, node->Split, node->Axis);
            if (remaining != 0 || bound > p)
            {
                findKNearestInternal(remaining, query, heap, far, bound);
            }
            return;
        }
        for (const SKdElement& e : node->Elements)
        {
            const float d = distanceKdTree(query, e);
            if (remaining == 0)
            {
                if (!(d < heap.top().Distance))
                {
                    continue;
                }
                heap.pop();
                bound = heap.empty() ? 0.0f : heap.top().Distance;
                ++remaining;
            }
            if (d > bound)
            {
                bound = d;
            }
            heap.push({d, &e});
            --remaining;
        }
    }

    SKdNode Root;
    boost::object_pool<SKdNode> NodePool;
    std::uint32_t MaxDepth;
    aabbox3d<float> Bounds;
    std::uint32_t Count = 0;
};

} // namespace travik::core
