/*
 * Turns a shape's outlines into line strips and filled triangles for a mesh accepter. A caller
 * runs begin_shape, then for each path begin_path, its segments and end_path, and lastly
 * end_shape. Curves are flattened as they arrive and strips are emitted at end_path, while fills
 * wait for end_shape, which needs all the outlines to join them into closed rings and triangulate
 * them per style. The state between calls is static to the file, so only one shape can be in
 * progress at a time.
 */
#include "flash/render/flint_tesselate_new.h"

#include "flash/render/flint_ear_clip.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace flint::tesselate_new
{

namespace
{

// Not owned: it must outlive the calls from begin_shape to end_shape, which resets it to null.
mesh_accepter* s_accepter = nullptr;
float s_tolerance = 1.0f;
std::vector<std::unique_ptr<path_part>> s_path_parts;
// The pen position, from which the next curve starts.
point s_last_point;

// Deeper splits than this add nothing visible and would let a huge curve
// (or a tiny tolerance) make 2^depth points.
constexpr int k_max_curve_depth = 16;

// Exact equality: pieces join only if their end points have identical coordinates.
bool same(const point& a, const point& b)
{
    return a.m_x == b.m_x && a.m_y == b.m_y;
}

void reverse_points(array<point>& points)
{
    for (int k = 0, j = points.size() - 1; k < j; ++k, --j)
        std::swap(points[k], points[j]);
}

// Flattens the curve from p0 through c to p1, splitting while the curve
// bulges by the tolerance or more (walked with an explicit stack).
void curve(const point& p0, const point& c, const point& p1)
{
    struct piece
    {
        point p0, c, p1;
        int depth;
    };
    // The pieces hold copies of the points. add_curve_segment passes s_last_point by reference as
    // p0, and add_line_segment overwrites it during the walk, so p0 must not be read after this
    // line.
    std::vector<piece> stack{{p0, c, p1, 0}};
    while (!stack.empty())
    {
        const piece at = stack.back();
        stack.pop_back();
        const point m((at.p0.m_x + at.p1.m_x) * 0.5f, (at.p0.m_y + at.p1.m_y) * 0.5f);
        // m is the middle of the chord and q the curve's own point at one half. From (0, 0)
        // through (10, 20) to (20, 0) they are (10, 0) and (10, 10), a bulge of 10. Each split
        // quarters it, 10, 2.5, 0.625, so tolerance 1 ends with four segments.
        const point q((m.m_x + at.c.m_x) * 0.5f, (m.m_y + at.c.m_y) * 0.5f);
        if (at.depth < k_max_curve_depth && !(s_tolerance > std::fabs(m.m_x - q.m_x) + std::fabs(m.m_y - q.m_y)))
        {
            const point left_c((at.p0.m_x + at.c.m_x) * 0.5f, (at.p0.m_y + at.c.m_y) * 0.5f);
            const point right_c((at.c.m_x + at.p1.m_x) * 0.5f, (at.c.m_y + at.p1.m_y) * 0.5f);
            const point middle((left_c.m_x + right_c.m_x) * 0.5f, (left_c.m_y + right_c.m_y) * 0.5f);
            // The first half is walked first.
            stack.push_back({middle, right_c, at.p1, at.depth + 1});
            stack.push_back({at.p0, left_c, middle, at.depth + 1});
        }
        else
            add_line_segment(at.p1.m_x, at.p1.m_y);
    }
}

// Makes at most one change for part i and reports whether it did: it closes the part if its ends
// meet, or joins it with another open part of the same right style. A right style below 0 marks a
// part that has no fill or was absorbed.
bool try_to_combine_path(int i)
{
    path_part& part = *s_path_parts[static_cast<std::size_t>(i)];
    if (part.m_closed || part.m_right_style < 0 || part.m_points.size() == 0)
        return false;
    if (same(part.m_points[0], part.m_points.back()))
    {
        part.m_closed = true;
        return true;
    }
    for (std::size_t j = 0; j < s_path_parts.size(); ++j)
    {
        path_part& other = *s_path_parts[j];
        if (static_cast<int>(j) == i || other.m_closed || other.m_right_style != part.m_right_style ||
            other.m_points.size() == 0)
            continue;
        if (same(part.m_points.back(), other.m_points[0]))
        {
            // Starts at 1 to leave out the shared point: A B C and C D A become A B C D A, which a
            // later pass marks closed.
            for (int k = 1; k < other.m_points.size(); ++k)
                part.m_points.push_back(other.m_points[k]);
            // Retired in place, not erased, so the indices of the loops in end_shape stay valid.
            other.m_right_style = -1;
            return true;
        }
        if (same(part.m_points[0], other.m_points.back()))
        {
            for (int k = 1; k < part.m_points.size(); ++k)
                other.m_points.push_back(part.m_points[k]);
            part.m_right_style = -1;
            return true;
        }
    }
    return false;
}

// The ring of a closed part, without its repeated closing point.
void copy_points_into_array(array<float>* out, const path_part& part)
{
    // A B C D A yields four points; a part of a single point yields an empty ring.
    for (int k = 0; k + 1 < part.m_points.size(); ++k)
    {
        out->push_back(part.m_points[k].m_x);
        out->push_back(part.m_points[k].m_y);
    }
}

} // namespace

void begin_shape(mesh_accepter* accepter, float tolerance)
{
    s_accepter = accepter;
    // Zero, negative and NaN tolerances fall back to 1.
    s_tolerance = tolerance > 0.0f ? tolerance : 1.0f;
    s_path_parts.clear();
}

void begin_path(int left_style, int right_style, int line_style, float x, float y)
{
    auto part = std::make_unique<path_part>();
    part->m_left_style = left_style;
    part->m_right_style = right_style;
    part->m_line_style = line_style;
    part->m_points.push_back(point(x, y));
    s_path_parts.push_back(std::move(part));
    s_last_point = point(x, y);
}

void add_line_segment(float x, float y)
{
    s_last_point = point(x, y);
    if (!s_path_parts.empty())
        s_path_parts.back()->m_points.push_back(s_last_point);
}

void add_curve_segment(float cx, float cy, float ax, float ay)
{
    // A control point on the end point gives a straight line, so one segment is enough.
    if (cx == ax && cy == ay)
        add_line_segment(ax, ay);
    else
        curve(s_last_point, point(cx, cy), point(ax, ay));
}

void end_path()
{
    if (s_path_parts.empty() || !s_accepter)
        return;
    const path_part& part = *s_path_parts.back();
    // Must happen before end_shape, which reverses and joins the points. The strip is passed as
    // packed x, y floats with a count in points, which relies on point holding just those two; a
    // lone point draws nothing.
    if (part.m_line_style >= 0 && part.m_points.size() > 1)
        s_accepter->emit_line_strip(part.m_line_style, &part.m_points[0].m_x, part.m_points.size());
}

void end_shape()
{
    // Every part gets its fill on its right.
    const std::size_t original = s_path_parts.size();
    // The bound is the count before the loop, as the twins appended here already have their fill
    // on the right.
    for (std::size_t k = 0; k < original; ++k)
    {
        path_part& part = *s_path_parts[k];
        if (part.m_left_style < 0)
            continue;
        if (part.m_right_style < 0)
        {
            part.m_right_style = part.m_left_style;
            part.m_left_style = -1;
            reverse_points(part.m_points);
            continue;
        }
        // An edge between two fills bounds both. With left 3 and right 5, the part keeps 5 and a
        // reversed copy carries 3, since walking backwards swaps the sides.
        auto twin = std::make_unique<path_part>();
        twin->m_right_style = part.m_left_style;
        twin->m_points = part.m_points;
        reverse_points(twin->m_points);
        part.m_left_style = -1;
        s_path_parts.push_back(std::move(twin));
    }

    // Open pieces meeting end to start are joined, one join per pass, until
    // a pass joins nothing; every join closes or retires a part.
    for (bool joined = true; joined;)
    {
        joined = false;
        for (std::size_t i = 0; i < s_path_parts.size() && !joined; ++i)
            joined = try_to_combine_path(static_cast<int>(i));
    }

    for (std::size_t i = 0; i < s_path_parts.size(); ++i)
    {
        path_part& part = *s_path_parts[i];
        if (part.m_processed || part.m_right_style < 0 || !part.m_closed || part.m_points.size() == 0)
            continue;
        part.m_processed = true;
        std::vector<array<float>> rings(1);
        copy_points_into_array(&rings[0], part);
        // All closed rings of one style go into a single compute call, so that a hole reaches the
        // triangulator with the outline around it. m_processed keeps a ring from being taken
        // twice; parts still open are not filled.
        for (std::size_t j = i + 1; j < s_path_parts.size(); ++j)
        {
            path_part& other = *s_path_parts[j];
            if (other.m_right_style != part.m_right_style || !other.m_closed || other.m_processed ||
                other.m_points.size() == 0)
                continue;
            other.m_processed = true;
            rings.emplace_back();
            copy_points_into_array(&rings.back(), other);
        }
        array<float> triangles;
        ear_clip_triangulate::compute(&triangles, static_cast<int>(rings.size()), rings.data());
        if (triangles.size() > 0 && s_accepter)
        {
            // Six floats make a triangle and two a point: 12 floats are announced as 2 triangles
            // and emitted as 6 points.
            s_accepter->begin_triangles(part.m_right_style, triangles.size() / 6);
            s_accepter->emit_triangles(triangles.data(), triangles.size() / 2);
            s_accepter->end_triangles();
        }
    }
    // Called even when no triangles came out, so the accepter sees the end of every shape.
    if (s_accepter)
        s_accepter->finish_shape();
    s_accepter = nullptr;
    s_path_parts.clear();
}

} // namespace flint::tesselate_new
