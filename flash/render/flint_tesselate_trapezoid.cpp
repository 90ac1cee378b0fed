/*
 * Turns outlines into trapezoids and strokes into point strips, both handed to the caller's
 * accepter. Between begin_shape and end_shape each path runs from begin_path through line and
 * curve calls to end_path; curves are split until flat and then go through add_line_segment like
 * straight lines. That call feeds two stores: segments, which pile up over the whole shape, and
 * path points, which last for one path. Strokes therefore go out at end_path, while trapezoids
 * wait for end_shape, which runs the sweep and lets go of the accepter.
 */
#include "flash/render/flint_tesselate_trapezoid.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace flint::tesselate
{

namespace
{

// Borrowed from begin_shape until end_shape; while it is null, strips and trapezoids are skipped.
trapezoid_accepter* s_accepter = nullptr;
float s_tolerance = 1.0f;
std::vector<fill_segment> s_current_segments;
std::vector<point> s_current_path;
point s_last_point;
int s_current_left_style = -1;
int s_current_right_style = -1;
int s_current_line_style = -1;
// Set once a path has a style on either side; without it end_shape skips the sweep.
bool s_shape_has_fill = false;

// Halving stops at this depth even if a piece is not flat yet, so one curve gives at most 2^16 =
// 65536 lines.
constexpr int k_max_curve_depth = 16;

bool compare_segment_y(const fill_segment& a, const fill_segment& b)
{
    if (a.m_begin.m_y != b.m_begin.m_y)
        return a.m_begin.m_y < b.m_begin.m_y;
    return a.m_end.m_y < b.m_end.m_y;
}

// Pieces in a slab share their top and bottom, so the top x decides and the bottom x orders edges
// that leave one point.
bool compare_segment_x(const fill_segment& a, const fill_segment& b)
{
    if (a.m_begin.m_x != b.m_begin.m_x)
        return a.m_begin.m_x < b.m_begin.m_x;
    return a.m_end.m_x < b.m_end.m_x;
}

void curve(const point& p0, const point& c, const point& p1)
{
    struct piece
    {
        point p0, c, p1;
        int depth;
    };
    // The piece holds a copy of p0, which refers to s_last_point when add_curve_segment calls and
    // changes with the first line added.
    std::vector<piece> stack{{p0, c, p1, 0}};
    while (!stack.empty())
    {
        const piece at = stack.back();
        stack.pop_back();
        const point m((at.p0.m_x + at.p1.m_x) * 0.5f, (at.p0.m_y + at.p1.m_y) * 0.5f);
        const point q((m.m_x + at.c.m_x) * 0.5f, (m.m_y + at.c.m_y) * 0.5f);
        // m is the middle of the chord, q the curve's point halfway along. From (0,0) over (10,20)
        // to (20,0) they lie 10 apart; each halving quarters that, to 2.5 and then 0.625, so a
        // tolerance of 1 gives four lines.
        if (at.depth < k_max_curve_depth && !(s_tolerance > std::fabs(m.m_x - q.m_x) + std::fabs(m.m_y - q.m_y)))
        {
            const point left_c((at.p0.m_x + at.c.m_x) * 0.5f, (at.p0.m_y + at.c.m_y) * 0.5f);
            const point right_c((at.c.m_x + at.p1.m_x) * 0.5f, (at.c.m_y + at.p1.m_y) * 0.5f);
            const point middle((left_c.m_x + right_c.m_x) * 0.5f, (left_c.m_y + right_c.m_y) * 0.5f);
            // The right half goes in first so that the left is popped first and the lines come out
            // in path order.
            stack.push_back({middle, right_c, at.p1, at.depth + 1});
            stack.push_back({at.p0, left_c, middle, at.depth + 1});
        }
        else
            add_line_segment(at.p1.m_x, at.p1.m_y);
    }
}

// Cuts the group [first, last) at y1: the parts above go into one slab,
// the segments keep what lies below.
void peel_off_and_emit(std::size_t first, std::size_t last, float y0, float y1)
{
    // A slab without height has no area; horizontal edges leave the sweep this way without output.
    if (y0 == y1)
        return;
    std::vector<fill_segment> slab;
    slab.reserve(last - first);
    for (std::size_t k = first; k < last; ++k)
    {
        fill_segment& s = s_current_segments[k];
        const float height = s.m_end.m_y - s.m_begin.m_y;
        const float t = height != 0.0f ? (y1 - s.m_begin.m_y) / height : 1.0f;
        const point cut(s.m_begin.m_x + (s.m_end.m_x - s.m_begin.m_x) * t, y1);
        fill_segment piece = s;
        piece.m_end = cut;
        slab.push_back(piece);
        s.m_begin = cut;
    }
    std::sort(slab.begin(), slab.end(), compare_segment_x);
    for (std::size_t k = 0; k + 1 < slab.size();)
    {
        fill_segment& a = slab[k];
        fill_segment& b = slab[k + 1];
        if (a.m_end.m_x > b.m_end.m_x)
        {
            // Crossing inside the slab: uncross at the nearer end.
            if (std::fabs(a.m_end.m_x - b.m_end.m_x) <= std::fabs(a.m_begin.m_x - b.m_begin.m_x))
                std::swap(a.m_end.m_x, b.m_end.m_x);
            else
            {
                // With tops at 0 and 1 and bottoms at 10 and 4, the bottoms are 6 apart and the
                // tops 1, so the tops change places: the edges become 1 to 10 and 0 to 4, and
                // swapping the entries puts the left one first again.
                std::swap(a.m_begin.m_x, b.m_begin.m_x);
                std::swap(a, b);
            }
            ++k;
        }
        else if (a.m_begin.m_x == b.m_begin.m_x && a.m_end.m_x == b.m_end.m_x && a.m_left_style == b.m_right_style &&
                 a.m_right_style == b.m_left_style)
        {
            // One edge walked both ways: it separates nothing.
            slab.erase(slab.begin() + static_cast<std::ptrdiff_t>(k), slab.begin() + static_cast<std::ptrdiff_t>(k) + 2);
        }
        else
            ++k;
    }
    // The leftmost edge decides for the whole slab which style is read: with nothing on its left
    // and a fill on its right, each edge's right style fills the space up to the next edge.
    const bool right_side = !slab.empty() && slab[0].m_left_style == -1 && slab[0].m_right_style >= 0;
    for (std::size_t k = 0; k + 1 < slab.size(); ++k)
    {
        const int style = right_side ? slab[k].m_right_style : slab[k].m_left_style;
        if (style < 0 || !s_accepter)
            continue;
        const trapezoid tr{slab[k].m_begin.m_y, slab[k].m_end.m_y, slab[k].m_begin.m_x,
                           slab[k].m_end.m_x, slab[k + 1].m_begin.m_x, slab[k + 1].m_end.m_x};
        s_accepter->emit_trapezoid(style, tr);
    }
}

// Segments from i to j begin at the same y. Two edges over y 0 to 10 and two over 4 to 8 give
// slabs 0 to 4, 4 to 8 and 8 to 10: the first cut is where new edges join, the others where edges
// end.
void output_current_segments()
{
    std::vector<fill_segment>& segments = s_current_segments;
    std::sort(segments.begin(), segments.end(), compare_segment_y);
    std::size_t i = 0;
    while (i < segments.size())
    {
        const float y = segments[i].m_begin.m_y;
        std::size_t j = i + 1;
        while (j < segments.size() && !(segments[j].m_begin.m_y > y))
            ++j;
        // Edges cut in an earlier round now share their top with newcomers, so sorting again puts
        // the one that ends first at i.
        std::sort(segments.begin() + static_cast<std::ptrdiff_t>(i), segments.begin() + static_cast<std::ptrdiff_t>(j),
                  compare_segment_y);
        if (j < segments.size() && segments[j].m_begin.m_y < segments[i].m_end.m_y)
        {
            peel_off_and_emit(i, j, y, segments[j].m_begin.m_y);
            continue;
        }
        const float end = segments[i].m_end.m_y;
        peel_off_and_emit(i, j, y, end);
        // At least the segment just finished is passed.
        ++i;
        while (i < segments.size() && !(segments[i].m_end.m_y > end))
            ++i;
    }
}

} // namespace

void begin_shape(trapezoid_accepter* accepter, float tolerance)
{
    s_accepter = accepter;
    s_tolerance = tolerance > 0.0f ? tolerance : 1.0f;
    s_current_segments.clear();
    s_current_path.clear();
    s_current_left_style = s_current_right_style = s_current_line_style = -1;
    s_shape_has_fill = false;
}

void begin_path(int left_style, int right_style, int line_style, float x, float y)
{
    s_current_left_style = left_style;
    s_current_right_style = right_style;
    s_current_line_style = line_style;
    s_last_point = point(x, y);
    s_current_path.assign(1, s_last_point);
    s_shape_has_fill = s_shape_has_fill || left_style != -1 || right_style != -1;
}

void add_line_segment(float x, float y)
{
    fill_segment s;
    s.m_begin = s_last_point;
    s.m_end = point(x, y);
    s.m_left_style = s_current_left_style;
    s.m_right_style = s_current_right_style;
    s.m_line_style = s_current_line_style;
    if (s.m_end.m_y < s.m_begin.m_y)
    {
        std::swap(s.m_begin, s.m_end);
        // Pointing the edge the other way exchanges its sides, so the styles must change places
        // with the ends.
        std::swap(s.m_left_style, s.m_right_style);
    }
    // A point that is not a number has no place in the sweep's order.
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(s_last_point.m_x) && std::isfinite(s_last_point.m_y))
        s_current_segments.push_back(s);
    s_last_point = point(x, y);
    s_current_path.push_back(s_last_point);
}

void add_curve_segment(float cx, float cy, float ax, float ay)
{
    if (cx == ax && cy == ay)
        add_line_segment(ax, ay);
    else
        curve(s_last_point, point(cx, cy), point(ax, ay));
}

void end_path()
{
    // The strip includes the start point from begin_path, so a path without segments has one point
    // and gives no strip.
    if (s_current_line_style != -1 && s_current_path.size() > 1 && s_accepter)
        s_accepter->emit_line_strip(s_current_line_style, s_current_path.data(),
                                    static_cast<int>(s_current_path.size()));
    s_current_path.clear();
}

void end_shape()
{
    if (s_shape_has_fill)
        output_current_segments();
    // Swapping with an empty vector gives the memory back, which clear alone need not do.
    std::vector<fill_segment>().swap(s_current_segments);
    s_accepter = nullptr;
    std::vector<point>().swap(s_current_path);
}

} // namespace flint::tesselate
