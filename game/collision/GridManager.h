#pragma once

// A uniform grid over x and z from cells to the indices of the records
// whose corners' bounds touch them. The collision world keeps one, empty.
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

template <class T> class GridManager
{
public:
    using CellList = std::vector<std::int32_t>;
    using CellTable = std::vector<std::unique_ptr<CellList>>;

    // Builds a grid of count / 4 + 1 cells a side over items[0 .. count - 1].
    void Convert(T* items, int count)
    {
        m_items = items;
        m_columns = m_rows = (count > 0 ? count : 0) / 4 + 1;
        m_cells = std::make_unique<CellTable>(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows));
        m_minX = m_minZ = FLT_MAX;
        m_maxX = m_maxZ = -FLT_MAX;
        for (int j = 0; j < count; ++j)
        {
            for (const auto* corner : {&items[j].corner0, &items[j].corner1, &items[j].corner2})
            {
                m_minX = std::min(m_minX, corner->x);
                m_maxX = std::max(m_maxX, corner->x);
                m_minZ = std::min(m_minZ, corner->z);
                m_maxZ = std::max(m_maxZ, corner->z);
            }
        }
        for (int j = 0; j < count; ++j)
        {
            const T& item = items[j];
            const float lowX = std::min({item.corner0.x, item.corner1.x, item.corner2.x});
            const float highX = std::max({item.corner0.x, item.corner1.x, item.corner2.x});
            const float lowZ = std::min({item.corner0.z, item.corner1.z, item.corner2.z});
            const float highZ = std::max({item.corner0.z, item.corner1.z, item.corner2.z});
            const int c1 = column(highX);
            const int r1 = row(highZ);
            for (int c = column(lowX); c <= c1; ++c)
            {
                for (int r = row(lowZ); r <= r1; ++r)
                {
                    auto& cell = (*m_cells)[static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * m_rows];
                    if (cell == nullptr)
                    {
                        cell = std::make_unique<CellList>();
                    }
                    cell->push_back(j);
                }
            }
        }
    }

    // Adopts a ready-made grid. A table whose size is not columns x rows is
    // read only as far as it goes.
    void Load(T* items, float minX, float maxX, float minZ, float maxZ, int columns, int rows, CellTable cells)
    {
        m_items = items;
        m_minX = minX;
        m_maxX = maxX;
        m_minZ = minZ;
        m_maxZ = maxZ;
        m_columns = columns;
        m_rows = rows;
        m_cells = std::make_unique<CellTable>(std::move(cells));
    }

    T* operator[](int i) { return &m_items[i]; }

    // The list of the cell holding (x, z); positions outside fall into the
    // nearest border cell. Null for an empty cell or no grid.
    const CellList* Get(float x, float z) const
    {
        if (m_cells == nullptr || m_columns < 1 || m_rows < 1)
        {
            return nullptr;
        }
        const std::size_t at = static_cast<std::size_t>(row(z)) + static_cast<std::size_t>(column(x)) * m_rows;
        return at < m_cells->size() ? (*m_cells)[at].get() : nullptr;
    }

private:
    static int cellOf(float value, float mn, float mx, int cells)
    {
        const float range = mx - mn;
        if (!(range > 0))
        {
            return 0;
        }
        const float scaled = (value - mn) * static_cast<float>(cells) / range;
        if (!(scaled > 0))
        {
            return 0;
        }
        return scaled >= static_cast<float>(cells - 1) ? cells - 1 : static_cast<int>(scaled);
    }
    int column(float x) const { return cellOf(x, m_minX, m_maxX, m_columns); }
    int row(float z) const { return cellOf(z, m_minZ, m_maxZ, m_rows); }

    T* m_items = nullptr;
    float m_minX = 0;
    float m_maxX = 0;
    float m_minZ = 0;
    float m_maxZ = 0;
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    std::unique_ptr<CellTable> m_cells;
};
