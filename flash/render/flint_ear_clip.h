// Ear clipping: closed rings of points (an outline and its holes) become
// triangles. Rings are joined into one through bridges from each hole's
// leftmost vertex, vertices are kept sorted by position so that coincident
// ones form runs, and a grid of the reflex vertices keeps the "is any
// vertex inside this ear" test local.
//
// A ring with its interior on the left of its walk (positive area in x-right,
// y-up terms; the fill on the right in the movie's y-down space) is an
// outline; holes run the other way.
#pragma once

#include "flash/base/container.h"

#include <cmath>
#include <vector>

namespace flint
{

template <class coord_t> struct index_box
{
    coord_t m_min_x = 0, m_min_y = 0, m_max_x = 0, m_max_y = 0;
};

// Cells for a grid over a box holding item_count items: about grain x
// sqrt(items) along each side, in proportion to the box, 1 to 256 each.
template <class coord_t>
void grid_index_pick_good_grid_size(int* x_cells, int* y_cells, const index_box<coord_t>& box, int item_count,
                                    float grain)
{
    *x_cells = 1;
    *y_cells = 1;
    if (item_count >= 1)
    {
        const double w = static_cast<double>(box.m_max_x) - box.m_min_x;
        const double h = static_cast<double>(box.m_max_y) - box.m_min_y;
        const double side = grain * std::sqrt(static_cast<double>(item_count));
        if (w * h > 0)
        {
            *x_cells = static_cast<int>(w * w / (w * h) * side);
            *y_cells = static_cast<int>(h * h / (w * h) * side);
        }
        else if (w > 0)
            *x_cells = static_cast<int>(static_cast<double>(grain) * grain * item_count);
        else if (h > 0)
            *y_cells = static_cast<int>(static_cast<double>(grain) * grain * item_count);
    }
    const auto clamp = [](int v) { return v < 1 ? 1 : v > 256 ? 256 : v; };
    *x_cells = clamp(*x_cells);
    *y_cells = clamp(*y_cells);
}

// Points in the cells of a grid over a box; each cell a list of entries.
template <class coord_t, class payload_t> class grid_index_point
{
public:
    struct entry
    {
        coord_t x, y;
        payload_t value;
        int next;
    };

    grid_index_point(const index_box<coord_t>& box, int x_cells, int y_cells)
        : m_box(box), m_x_cells(x_cells), m_y_cells(y_cells),
          m_cells(static_cast<std::size_t>(x_cells) * static_cast<std::size_t>(y_cells), -1)
    {
    }

    void insert(coord_t x, coord_t y, payload_t value)
    {
        int cx, cy;
        get_containing_cell_clamped(x, y, &cx, &cy);
        int& head = m_cells[static_cast<std::size_t>(cy) * m_x_cells + cx];
        m_entries.push_back({x, y, value, head});
        head = static_cast<int>(m_entries.size()) - 1;
    }

    // The cell of a point, each coordinate held to the grid.
    void get_containing_cell_clamped(coord_t x, coord_t y, int* cx, int* cy) const
    {
        *cx = cell_of(x, m_box.m_min_x, m_box.m_max_x, m_x_cells);
        *cy = cell_of(y, m_box.m_min_y, m_box.m_max_y, m_y_cells);
    }

    // Calls f(entry) for every entry in the cells the box covers.
    template <class F> void for_each_in(const index_box<coord_t>& query, F f) const
    {
        int x0, y0, x1, y1;
        get_containing_cell_clamped(query.m_min_x, query.m_min_y, &x0, &y0);
        get_containing_cell_clamped(query.m_max_x, query.m_max_y, &x1, &y1);
        for (int cy = y0; cy <= y1; ++cy)
            for (int cx = x0; cx <= x1; ++cx)
                for (int e = m_cells[static_cast<std::size_t>(cy) * m_x_cells + cx]; e >= 0;
                     e = m_entries[static_cast<std::size_t>(e)].next)
                    f(m_entries[static_cast<std::size_t>(e)]);
    }

private:
    static int cell_of(coord_t v, coord_t lo, coord_t hi, int cells)
    {
        const double extent = static_cast<double>(hi) - lo;
        if (!(extent > 0))
            return 0;
        const double at = (static_cast<double>(v) - lo) * cells / extent;
        if (!(at >= 0))
            return 0;
        return at >= cells - 1 ? cells - 1 : static_cast<int>(at);
    }

    index_box<coord_t> m_box;
    int m_x_cells;
    int m_y_cells;
    std::vector<int> m_cells;
    std::vector<entry> m_entries;
};

namespace ear_clip_triangulate
{

// Input: path_count rings, each x0, y0, x1, y1, ... without a repeated
// closing point. Output: six values (x0, y0, x1, y1, x2, y2) per triangle.
// A step limit of 0 or more stops after that many ears; debug_edges, when
// given, receives the joined ring's edges (four values each).
template <class coord_t> struct ear_clip_array_io
{
    using output = array<coord_t>;
    using path = array<coord_t>;
};

void compute(array<float>* out, int path_count, const array<float>* paths, int step_limit = -1,
             array<float>* debug_edges = nullptr);

} // namespace ear_clip_triangulate

} // namespace flint
