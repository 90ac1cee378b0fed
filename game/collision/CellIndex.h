#pragma once

// A grid over x and z of the items of one large tree node, so that a small
// query visits the items near it instead of all of them. Each cell lists
// the items whose bounds touch it in ascending order; items whose bounds
// cover many cells stand once in a list of wide items instead, so the index
// holds at most about three entries an item however the items overlap. A query
// covering at most sixteen cells merges their lists with the wide one, so
// items still come in their node's order, each once. Wider queries are left
// to the caller's plain scan, and so are nodes whose items are mostly wide.
#include "engine/core/math/aabbox3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace collision
{

class CCellIndex
{
public:
    // Nodes with fewer items are scanned as they are.
    static constexpr std::size_t MinItems = 48;
    // Wider queries scan the node: merging more lists costs more than it saves.
    static constexpr int MaxCells = 16;
    // Cell entries an item may have on average; the items covering the most
    // cells go to the wide list until the rest fit.
    static constexpr std::size_t EntriesPerItem = 2;

    // bounds[i] is item i's box; only x and z are used.
    void build(const std::vector<travik::core::aabbox3df>& bounds)
    {
        build(bounds.size(), [&](std::size_t item) -> const travik::core::aabbox3df& { return bounds[item]; });
    }

    // boundsOf(i) gives item i's box, for items 0 .. count - 1. The grid has
    // about count / 2 cells, at most maxSide a side; or, given a cell size,
    // cells of about that size, at most 2 x count of them. Each item may
    // have entriesPerItem cell entries on average.
    template <class BoundsOf>
    void build(std::size_t count, BoundsOf&& boundsOf, int maxSide = 256, float cellSize = 0,
               std::size_t entriesPerItem = EntriesPerItem)
    {
        const SItems<BoundsOf> bounds{count, boundsOf};
        m_offsets.clear();
        m_items.clear();
        m_wide.clear();
        if (bounds.size() < MinItems)
        {
            return;
        }
        m_min = bounds.front().minEdge;
        travik::core::vector3df max = bounds.front().maxEdge;
        for (std::size_t item = 0; item < bounds.size(); ++item)
        {
            const travik::core::aabbox3df& box = bounds[item];
            m_min.x = std::min(m_min.x, box.minEdge.x);
            m_min.z = std::min(m_min.z, box.minEdge.z);
            max.x = std::max(max.x, box.maxEdge.x);
            max.z = std::max(max.z, box.maxEdge.z);
        }
        int side = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(bounds.size()) / 2)), 1, maxSide);
        if (cellSize > 0)
        {
            const float across = std::max(max.x - m_min.x, max.z - m_min.z);
            const int fitting = static_cast<int>(std::sqrt(2.0 * static_cast<double>(bounds.size())));
            side = std::clamp(static_cast<int>(std::min(across / cellSize, 4096.0f)), 1, std::min(maxSide, fitting));
        }
        m_columns = m_rows = side;
        m_scaleX = max.x > m_min.x ? static_cast<float>(side) / (max.x - m_min.x) : 0.0f;
        m_scaleZ = max.z > m_min.z ? static_cast<float>(side) / (max.z - m_min.z) : 0.0f;

        // The widest items leave the cells until the entries fit the budget:
        // an item's cell count is at most side x side, so a count table
        // sorts them in one pass.
        std::vector<std::uint32_t> cellsOf(bounds.size());
        std::vector<std::size_t> itemsCovering(static_cast<std::size_t>(side) * side + 1, 0);
        for (std::uint32_t item = 0; item < bounds.size(); ++item)
        {
            const auto& box = bounds[item];
            cellsOf[item] = static_cast<std::uint32_t>((column(box.maxEdge.x) - column(box.minEdge.x) + 1) *
                                                       (row(box.maxEdge.z) - row(box.minEdge.z) + 1));
            ++itemsCovering[cellsOf[item]];
        }
        const std::size_t budget = entriesPerItem * bounds.size();
        std::size_t used = 0;
        std::uint32_t widest = 0; // items covering more cells than this are wide
        for (std::size_t cells = 1; cells < itemsCovering.size(); ++cells)
        {
            if (used + cells * itemsCovering[cells] > budget)
            {
                break;
            }
            used += cells * itemsCovering[cells];
            widest = static_cast<std::uint32_t>(cells);
        }

        // An index whose items are mostly wide saves nothing over a scan.
        std::size_t wide = 0;
        for (std::size_t cells = widest + 1; cells < itemsCovering.size(); ++cells)
        {
            wide += itemsCovering[cells];
        }
        if (2 * wide > bounds.size())
        {
            return;
        }

        // Counts, then offsets, then the items: one flat array for all cells.
        m_offsets.assign(static_cast<std::size_t>(side) * side + 1, 0);
        forEachCell(bounds, cellsOf, widest, [&](std::size_t cell, std::uint32_t) { ++m_offsets[cell + 1]; });
        for (std::size_t i = 1; i < m_offsets.size(); ++i)
        {
            m_offsets[i] += m_offsets[i - 1];
        }
        m_items.resize(m_offsets.back());
        std::vector<std::uint32_t> fill(m_offsets.begin(), m_offsets.end() - 1);
        forEachCell(bounds, cellsOf, widest, [&](std::size_t cell, std::uint32_t item) { m_items[fill[cell]++] = item; });
        for (std::uint32_t item = 0; item < bounds.size(); ++item)
        {
            if (cellsOf[item] > widest)
            {
                m_wide.push_back(item);
            }
        }
        m_items.shrink_to_fit();
        m_wide.shrink_to_fit();
    }

    bool built() const { return !m_offsets.empty(); }

    // Entries held: cell list entries, wide items and cell offsets.
    std::size_t entryCount() const { return m_items.size() + m_wide.size() + m_offsets.size(); }

    // Calls visit(item) in ascending item order for the items of the cells
    // the box covers and the wide items, each once, until visit returns
    // true. False (and nothing visited) when the index is not built or the
    // box covers more than sixteen cells.
    template <class Visit> bool visit(const travik::core::aabbox3df& box, Visit&& visit) const
    {
        if (!built())
        {
            return false;
        }
        const int c0 = column(box.minEdge.x);
        const int c1 = column(box.maxEdge.x);
        const int r0 = row(box.minEdge.z);
        const int r1 = row(box.maxEdge.z);
        if ((c1 - c0 + 1) * (r1 - r0 + 1) > MaxCells)
        {
            return false;
        }
        const std::uint32_t* cursor[MaxCells + 1];
        const std::uint32_t* end[MaxCells + 1];
        int lists = 0;
        for (int c = c0; c <= c1; ++c)
        {
            for (int r = r0; r <= r1; ++r)
            {
                const std::size_t cell = static_cast<std::size_t>(c) * m_rows + static_cast<std::size_t>(r);
                if (m_offsets[cell] != m_offsets[cell + 1])
                {
                    cursor[lists] = m_items.data() + m_offsets[cell];
                    end[lists] = m_items.data() + m_offsets[cell + 1];
                    ++lists;
                }
            }
        }
        if (!m_wide.empty())
        {
            cursor[lists] = m_wide.data();
            end[lists] = m_wide.data() + m_wide.size();
            ++lists;
        }
        if (lists == 1)
        {
            for (const std::uint32_t* item = cursor[0]; item != end[0]; ++item)
            {
                if (visit(*item))
                {
                    return true;
                }
            }
            return true;
        }
        for (;;)
        {
            std::uint32_t next = UINT32_MAX;
            for (int l = 0; l < lists; ++l)
            {
                if (cursor[l] != end[l] && *cursor[l] < next)
                {
                    next = *cursor[l];
                }
            }
            if (next == UINT32_MAX)
            {
                return true;
            }
            for (int l = 0; l < lists; ++l)
            {
                if (cursor[l] != end[l] && *cursor[l] == next)
                {
                    ++cursor[l];
                }
            }
            if (visit(next))
            {
                return true;
            }
        }
    }

private:
    // The items' boxes as build reads them.
    template <class BoundsOf> struct SItems
    {
        std::size_t count;
        BoundsOf& boundsOf;
        std::size_t size() const { return count; }
        bool empty() const { return count == 0; }
        decltype(auto) operator[](std::size_t item) const { return boundsOf(item); }
        decltype(auto) front() const { return boundsOf(0); }
    };

    // Monotonic in the coordinate, so an item whose bounds meet the box on x
    // has a column range meeting the box's.
    static int cellOf(float value, float min, float scale, int cells)
    {
        const float scaled = (value - min) * scale;
        if (!(scaled > 0))
        {
            return 0;
        }
        return scaled >= static_cast<float>(cells - 1) ? cells - 1 : static_cast<int>(scaled);
    }
    int column(float x) const { return cellOf(x, m_min.x, m_scaleX, m_columns); }
    int row(float z) const { return cellOf(z, m_min.z, m_scaleZ, m_rows); }

    // Calls f(cell, item) for every cell of every item that is not wide.
    template <class Bounds, class F>
    void forEachCell(const Bounds& bounds, const std::vector<std::uint32_t>& cellsOf, std::uint32_t widest, F&& f) const
    {
        for (std::uint32_t item = 0; item < bounds.size(); ++item)
        {
            if (cellsOf[item] > widest)
            {
                continue;
            }
            const auto& box = bounds[item];
            const int c1 = column(box.maxEdge.x);
            const int r1 = row(box.maxEdge.z);
            for (int c = column(box.minEdge.x); c <= c1; ++c)
            {
                for (int r = row(box.minEdge.z); r <= r1; ++r)
                {
                    f(static_cast<std::size_t>(c) * m_rows + static_cast<std::size_t>(r), item);
                }
            }
        }
    }

    travik::core::vector3df m_min;
    float m_scaleX = 0;
    float m_scaleZ = 0;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<std::uint32_t> m_offsets;
    std::vector<std::uint32_t> m_items;
    std::vector<std::uint32_t> m_wide;
};

} // namespace collision
