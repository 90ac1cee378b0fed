#pragma once

// A bounding-volume tree over the items of one collision section, for the
// segment queries: it finds the items whose boxes a segment passes through,
// nearest first, and leaves out boxes beyond a limit the caller lowers as it
// finds answers. Boxes are widened a little (relative to their coordinates
// and to the segment's) so that float rounding never loses an item the
// exact tests could accept: the tree only proposes, the caller decides.
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector3d.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace collision
{

class CBoundsTree
{
public:
    struct SNode
    {
        float low[3];
        float high[3];
        // A leaf holds positions first .. first + count - 1 of order(); an
        // inner node (count 0) has its two children at first and first + 1.
        std::uint32_t first;
        std::uint32_t count;
    };
    // Siblings share one cache line: node n is m_pairs[n / 2].nodes[n % 2],
    // the root is node 0 and node 1 is unused.
    struct alignas(64) SPair
    {
        SNode nodes[2];
    };

    // Relative widening of every box: far above float rounding in the tests.
    static constexpr float Widening = 1e-5f;
    static constexpr std::uint32_t LeafItems = 4;

    // The box widened for the tree: by Widening of its largest coordinate,
    // and at least by Widening.
    static travik::core::aabbox3df widened(const travik::core::aabbox3df& box)
    {
        const float m = std::max({std::abs(box.minEdge.x), std::abs(box.minEdge.y), std::abs(box.minEdge.z),
                                  std::abs(box.maxEdge.x), std::abs(box.maxEdge.y), std::abs(box.maxEdge.z)});
        const float e = Widening * (m + 1);
        return travik::core::aabbox3df(box.minEdge - travik::core::vector3df(e, e, e),
                                       box.maxEdge + travik::core::vector3df(e, e, e));
    }

    // The widening for a segment's own coordinates, added to every box it
    // is tested against.
    static float segmentSlack(const travik::core::vector3df& start, const travik::core::vector3df& end)
    {
        const float m = std::max({std::abs(start.x), std::abs(start.y), std::abs(start.z), std::abs(end.x),
                                  std::abs(end.y), std::abs(end.z)});
        return Widening * (m + 1);
    }

    // Builds over boxes[i] for every item i (boxes are widened here).
    void build(const std::vector<travik::core::aabbox3df>& boxes)
    {
        m_pairs.clear();
        m_order.resize(boxes.size());
        if (boxes.empty())
        {
            m_order.shrink_to_fit();
            return;
        }
        std::vector<travik::core::aabbox3df> wide(boxes.size());
        std::vector<travik::core::vector3df> centres(boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i)
        {
            wide[i] = widened(boxes[i]);
            centres[i] = (wide[i].minEdge + wide[i].maxEdge) * 0.5f;
            m_order[i] = static_cast<std::uint32_t>(i);
        }
        m_pairs.reserve(boxes.size() / LeafItems + 1);
        m_pairs.push_back(SPair{});
        struct SPending
        {
            std::uint32_t node;
            std::uint32_t begin;
            std::uint32_t end;
        };
        std::vector<SPending> pending{{0, 0, static_cast<std::uint32_t>(boxes.size())}};
        while (!pending.empty())
        {
            const SPending work = pending.back();
            pending.pop_back();
            travik::core::aabbox3df box = wide[m_order[work.begin]];
            travik::core::aabbox3df centreBox(centres[m_order[work.begin]]);
            for (std::uint32_t k = work.begin; k < work.end; ++k)
            {
                box.addInternalBox(wide[m_order[k]]);
                centreBox.addInternalPoint(centres[m_order[k]]);
            }
            SNode& node = at(work.node);
            store(node, box);
            const std::uint32_t split = work.end - work.begin > LeafItems
                                            ? partition(work.begin, work.end, wide, centres, centreBox)
                                            : work.begin;
            if (split == work.begin || split == work.end)
            {
                node.first = work.begin;
                node.count = work.end - work.begin;
                continue;
            }
            const auto left = static_cast<std::uint32_t>(m_pairs.size() * 2);
            node.first = left;
            node.count = 0;
            m_pairs.push_back(SPair{});
            pending.push_back({left + 1, split, work.end});
            pending.push_back({left, work.begin, split});
        }
        m_pairs.shrink_to_fit();
    }

    bool empty() const { return m_pairs.empty(); }
    // Item numbers by position: leaves hold runs of positions.
    const std::vector<std::uint32_t>& order() const { return m_order; }
    // The memory the nodes and the order hold, in bytes.
    std::size_t memoryUse() const
    {
        return m_pairs.capacity() * sizeof(SPair) + m_order.capacity() * sizeof(std::uint32_t);
    }

    // Walks the nodes whose (widened) boxes the segment from start to end
    // passes through, nearer entries first. For each such node, skip(low,
    // high, enter) may leave it out (enter is where the segment enters it,
    // 0 at start and 1 at end); visit(position) is called for every position
    // of a leaf and stops the walk by returning true. skip is asked again
    // when a node comes off the stack, so limits lowered meanwhile apply.
    template <class Skip, class Visit>
    void segment(const travik::core::vector3df& start, const travik::core::vector3df& end, Skip&& skip,
                 Visit&& visit) const
    {
        segment(start, end, skip, visit, [](std::uint32_t) {});
    }

    // As above; prefetch(position) is called for each position of a leaf
    // the segment enters, a step before it is visited, so that the caller
    // can bring the item's data closer.
    template <class Skip, class Visit, class Prefetch>
    void segment(const travik::core::vector3df& start, const travik::core::vector3df& end, Skip&& skip,
                 Visit&& visit, Prefetch&& prefetch) const
    {
        if (m_pairs.empty())
        {
            return;
        }
        const float s[3] = {start.x, start.y, start.z};
        const float e[3] = {end.x, end.y, end.z};
        float inverse[3];
        for (int a = 0; a < 3; ++a)
        {
            // A zero step becomes a tiny one: the slab then holds the whole
            // segment or none of it.
            const float step = e[a] - s[a];
            inverse[a] = 1.0f / (step != 0 ? step : 1e-30f);
        }
        const float slack = segmentSlack(start, end);
        const auto enter = [&](const SNode& node) {
            float near = 0;
            float far = 1;
            for (int a = 0; a < 3; ++a)
            {
                const float t0 = (node.low[a] - slack - s[a]) * inverse[a];
                const float t1 = (node.high[a] + slack - s[a]) * inverse[a];
                near = std::max(near, std::min(t0, t1));
                far = std::min(far, std::max(t0, t1));
            }
            return near <= far ? near : std::numeric_limits<float>::infinity();
        };
        struct SEntry
        {
            std::uint32_t node;
            float enter;
        };
        boost::container::small_vector<SEntry, 64> stack;
        const float rootEnter = enter(at(0));
        if (rootEnter == std::numeric_limits<float>::infinity())
        {
            return;
        }
        stack.push_back({0, rootEnter});
        while (!stack.empty())
        {
            const SEntry entry = stack.back();
            stack.pop_back();
            const SNode* node = &at(entry.node);
            if (skip(node->low, node->high, entry.enter))
            {
                continue;
            }
            if (node->count != 0)
            {
                for (std::uint32_t p = node->first; p < node->first + node->count; ++p)
                {
                    if (visit(p))
                    {
                        return;
                    }
                }
                continue;
            }
            const SPair& children = m_pairs[node->first / 2];
            const SNode& left = children.nodes[0];
            const SNode& right = children.nodes[1];
            const float leftEnter = enter(left);
            const float rightEnter = enter(right);
            // The next level's nodes (or items) are asked for now, so that
            // both children's misses overlap.
            for (const SNode* child : {&left, &right})
            {
                if (child->count == 0)
                {
                    __builtin_prefetch(&m_pairs[child->first / 2]);
                }
                else
                {
                    for (std::uint32_t p = child->first; p < child->first + child->count; ++p)
                    {
                        prefetch(p);
                    }
                }
            }
            const bool leftFirst = leftEnter <= rightEnter;
            const SEntry near{leftFirst ? node->first : node->first + 1, leftFirst ? leftEnter : rightEnter};
            const SEntry far{leftFirst ? node->first + 1 : node->first, leftFirst ? rightEnter : leftEnter};
            if (far.enter != std::numeric_limits<float>::infinity())
            {
                stack.push_back(far);
            }
            if (near.enter != std::numeric_limits<float>::infinity())
            {
                stack.push_back(near);
            }
        }
    }

private:
    SNode& at(std::uint32_t node) { return m_pairs[node / 2].nodes[node % 2]; }
    const SNode& at(std::uint32_t node) const { return m_pairs[node / 2].nodes[node % 2]; }

    static void store(SNode& node, const travik::core::aabbox3df& box)
    {
        node.low[0] = box.minEdge.x;
        node.low[1] = box.minEdge.y;
        node.low[2] = box.minEdge.z;
        node.high[0] = box.maxEdge.x;
        node.high[1] = box.maxEdge.y;
        node.high[2] = box.maxEdge.z;
    }

    static float halfArea(const travik::core::aabbox3df& box)
    {
        const travik::core::vector3df d = box.maxEdge - box.minEdge;
        return d.x * d.y + d.y * d.z + d.z * d.x;
    }

    // Splits order[begin, end) by the best of sixteen bins per axis on the
    // centres (surface area heuristic); the split position, or begin when a
    // leaf costs less or the centres cannot be told apart.
    std::uint32_t partition(std::uint32_t begin, std::uint32_t end, const std::vector<travik::core::aabbox3df>& wide,
                            const std::vector<travik::core::vector3df>& centres,
                            const travik::core::aabbox3df& centreBox)
    {
        constexpr int Bins = 16;
        const float low[3] = {centreBox.minEdge.x, centreBox.minEdge.y, centreBox.minEdge.z};
        const float high[3] = {centreBox.maxEdge.x, centreBox.maxEdge.y, centreBox.maxEdge.z};
        const auto coordinate = [](const travik::core::vector3df& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; };
        float scale[3];
        for (int a = 0; a < 3; ++a)
        {
            scale[a] = high[a] > low[a] ? Bins / (high[a] - low[a]) : 0.0f;
        }
        const auto binOf = [&](float value, int a) {
            const float bin = (value - low[a]) * scale[a];
            return bin < Bins - 1 ? static_cast<int>(bin) : Bins - 1;
        };
        float bestCost = std::numeric_limits<float>::infinity();
        int bestAxis = -1;
        int bestBin = 0;
        for (int a = 0; a < 3; ++a)
        {
            if (!(scale[a] > 0) || !std::isfinite(scale[a]))
            {
                continue;
            }
            std::array<travik::core::aabbox3df, Bins> binBoxes;
            std::array<std::uint32_t, Bins> counts{};
            for (std::uint32_t k = begin; k < end; ++k)
            {
                const std::uint32_t item = m_order[k];
                const auto bin = static_cast<std::size_t>(binOf(coordinate(centres[item], a), a));
                if (counts[bin]++ == 0)
                {
                    binBoxes[bin] = wide[item];
                }
                else
                {
                    binBoxes[bin].addInternalBox(wide[item]);
                }
            }
            // Areas of everything right of each cut, then a sweep from the left.
            std::array<float, Bins> rightArea{};
            std::array<std::uint32_t, Bins> rightCount{};
            travik::core::aabbox3df accumulated;
            std::uint32_t count = 0;
            const auto take = [&](int b) {
                const auto bin = static_cast<std::size_t>(b);
                if (counts[bin] != 0)
                {
                    if (count == 0)
                    {
                        accumulated = binBoxes[bin];
                    }
                    else
                    {
                        accumulated.addInternalBox(binBoxes[bin]);
                    }
                    count += counts[bin];
                }
            };
            for (int b = Bins - 1; b > 0; --b)
            {
                take(b);
                rightArea[static_cast<std::size_t>(b)] = count != 0 ? halfArea(accumulated) : 0;
                rightCount[static_cast<std::size_t>(b)] = count;
            }
            count = 0;
            for (int b = 0; b < Bins - 1; ++b)
            {
                take(b);
                const std::uint32_t right = rightCount[static_cast<std::size_t>(b + 1)];
                if (count == 0 || right == 0)
                {
                    continue;
                }
                const float cost = halfArea(accumulated) * static_cast<float>(count) +
                                   rightArea[static_cast<std::size_t>(b + 1)] * static_cast<float>(right);
                if (cost < bestCost)
                {
                    bestCost = cost;
                    bestAxis = a;
                    bestBin = b;
                }
            }
        }
        if (bestAxis < 0)
        {
            return begin;
        }
        const auto middle = std::partition(m_order.begin() + begin, m_order.begin() + end, [&](std::uint32_t item) {
            return binOf(coordinate(centres[item], bestAxis), bestAxis) <= bestBin;
        });
        return static_cast<std::uint32_t>(middle - m_order.begin());
    }

    std::vector<SPair> m_pairs;
    std::vector<std::uint32_t> m_order;
};

} // namespace collision
