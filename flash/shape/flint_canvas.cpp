/*
 * Builds a shape at run time from pen moves, edges and style changes. Edges collect in the current
 * path; a pen move, a new fill or a new line style opens another path that carries the style
 * numbers current at that moment. Ending a fill leaves no current path, so the next edge opens one
 * itself. Cached meshes are flushed on changes because they were built from the older paths.
 */
#include "flash/shape/flint_canvas.h"

#include <algorithm>

namespace flint
{

canvas::canvas(player* owner) : shape_character_def(owner) {}

void canvas::move_to(float x, float y)
{
    if (x == m_pen_x && y == m_pen_y)
        return;
    m_pen_x = x;
    m_pen_y = y;
    add_path(false);
}

void canvas::add_edge(const edge& e)
{
    if (m_current_path < 0)
        add_path(true);
    if (m_current_path < 0 || m_current_path >= m_paths.size())
        return;
    m_pen_x = e.m_anchor_x;
    m_pen_y = e.m_anchor_y;
    path& p = m_paths[m_current_path];
    // The start point counts only once an edge leaves it, so a move without drawing does not widen
    // the bounds.
    if (p.m_edges.size() == 0)
        widen_bound(p.m_start_x, p.m_start_y);
    p.m_edges.push_back(e);
    // The curve lies inside the triangle of its ends and control point.
    widen_bound(e.m_control_x, e.m_control_y);
    widen_bound(e.m_anchor_x, e.m_anchor_y);
    flush_cache();
}

void canvas::line_to(float x, float y)
{
    add_edge(edge(x, y, x, y));
}

void canvas::curve_to(float cx, float cy, float ax, float ay)
{
    add_edge(edge(cx, cy, ax, ay));
}

void canvas::begin_fill(const rgba& color)
{
    fill_style style;
    style.m_type = fill_style::SOLID;
    style.m_color = color;
    m_fill_styles.push_back(style);
    // Style numbers count from 1 and 0 means none: the first fill added gets number 1.
    m_current_fill = m_fill_styles.size();
    add_path(true);
}

void canvas::end_fill()
{
    if (m_current_path >= 0)
    {
        close_path();
        flush_cache();
    }
    m_current_path = -1;
    m_current_fill = 0;
}

void canvas::set_line_style(std::uint16_t width, const rgba& color)
{
    line_style style;
    style.m_width = width;
    style.m_color = color;
    m_line_styles.push_back(style);
    m_current_line = m_line_styles.size();
    add_path(false);
}

void canvas::add_path(bool new_layer)
{
    if (m_current_path >= 0 && m_current_fill > 0)
        close_path();
    path p(m_pen_x, m_pen_y, m_current_fill, 0, m_current_line);
    p.m_new_shape = new_layer;
    m_paths.push_back(p);
    m_current_path = m_paths.size() - 1;
    flush_cache();
}

// Leaves the pen where it is and does not flush the cache; add_path and end_fill do that after
// calling it.
void canvas::close_path()
{
    if (m_current_path < 0 || m_current_path >= m_paths.size())
        return;
    path& p = m_paths[m_current_path];
    if (p.m_edges.size() == 0)
        return;
    const edge& last = p.m_edges.back();
    if (last.m_anchor_x != p.m_start_x || last.m_anchor_y != p.m_start_y)
        p.m_edges.push_back(edge(p.m_start_x, p.m_start_y, p.m_start_x, p.m_start_y));
}

void canvas::widen_bound(float x, float y)
{
    // The first point sets all four sides: (100, 50) and then (40, 80) give x 40 to 100 and y 50
    // to 80.
    if (!m_has_bound)
    {
        m_bound.m_x_min = m_bound.m_x_max = x;
        m_bound.m_y_min = m_bound.m_y_max = y;
        m_has_bound = true;
        return;
    }
    m_bound.m_x_min = std::min(m_bound.m_x_min, x);
    m_bound.m_x_max = std::max(m_bound.m_x_max, x);
    m_bound.m_y_min = std::min(m_bound.m_y_min, y);
    m_bound.m_y_max = std::max(m_bound.m_y_max, y);
}

} // namespace flint
