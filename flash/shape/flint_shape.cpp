/*
 * Reads shape records into paths of edges, tests points against them and draws them through meshes
 * built on demand. Reading turns the bit stream into absolute coordinates and style numbers that
 * index the whole style lists. Drawing works out how fine a mesh the current scale needs, then
 * takes a cached set that fits or tessellates a new one. The cache belongs to the shape and
 * describes the paths as they were when it was built, so code that changes paths must flush it.
 */
#include "flash/shape/flint_shape.h"

#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_mesh_set.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_sprite.h"
#include "flash/shape/flint_tesselate.h"

#include <algorithm>
#include <cmath>

namespace flint
{

namespace
{

float s_curve_max_pixel_error = 1.0f;

float finite_or_zero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Whether the stream has gone past the end of the tag being read (a cut or
// lying shape record would otherwise read the tags after it).
bool past_tag_end(stream* in)
{
    return in->get_position() > in->get_tag_end_position();
}

// A style array's count: UI8, and 255 escapes to a UI16 where the format
// has one.
int read_style_count(stream* in, bool escape)
{
    int count = in->read_u8();
    if (escape && count == 255)
        count = in->read_u16();
    return count;
}

template <class Style>
void read_styles(stream* in, int tag_type, movie_definition_sub* definition, bool escape, array<Style>* out)
{
    // Appends to the list, so a second style list inside a shape lands behind the first. A count
    // larger than the data stops at the tag's end.
    const int count = read_style_count(in, escape);
    for (int k = 0; k < count && !past_tag_end(in); ++k)
    {
        Style style;
        style.read(in, tag_type, definition);
        out->push_back(style);
    }
}

} // namespace

edge::edge(float cx, float cy, float ax, float ay)
    : m_control_x(finite_or_zero(cx)), m_control_y(finite_or_zero(cy)), m_anchor_x(finite_or_zero(ax)),
      m_anchor_y(finite_or_zero(ay))
{
}

void path::reset(float start_x, float start_y, int fill_0, int fill_1, int line)
{
    m_start_x = start_x;
    m_start_y = start_y;
    m_fill_style_0 = fill_0;
    m_fill_style_1 = fill_1;
    m_line_style = line;
    m_edges.clear();
}

// Counts how often a ray from the point towards greater x crosses the outline; an odd number means
// inside. The outline is taken as stored, with no closing edge added.
bool path::point_test(float x, float y) const
{
    if (m_edges.size() == 0)
        return false;
    int crossings = 0;
    float x0 = m_start_x;
    float y0 = m_start_y;
    for (int k = 0; k < m_edges.size(); ++k)
    {
        const edge& e = m_edges[k];
        const float x1 = e.m_anchor_x;
        const float y1 = e.m_anchor_y;
        if (e.is_straight())
        {
            // Compares x with the edge's x at height y, multiplied through by y1 - y0 to avoid a
            // division. For (0, 0) to (10, 10) and the point (3, 5), lhs is 30 and rhs 50, so the
            // edge lies to the right and counts. A falling y makes the factor negative, hence the
            // turned comparison in the second case.
            const float lhs = x * (y1 - y0);
            const float rhs = x0 * (y1 - y0) + (x1 - x0) * (y - y0);
            if (y0 < y && y <= y1)
            {
                if (lhs < rhs)
                    ++crossings;
            }
            else if (y0 > y && y >= y1)
            {
                if (lhs > rhs)
                    ++crossings;
            }
        }
        else
        {
            const float cx = e.m_control_x;
            const float cy = e.m_control_y;
            // A curve stays within the triangle of its three points, so when all lie on one side
            // in y, or all left of the point, the ray misses it.
            const bool all_above = y0 < y && y1 < y && cy < y;
            const bool all_below = y0 > y && y1 > y && cy > y;
            const bool all_left = x0 < x && x1 < x && cx < x;
            if (!all_above && !all_below && !all_left)
            {
                // Solves a*t*t + b*t + c = 0 for the t where the curve is at height y. With curve
                // heights 0, 10, 0 and y 3.75, a is -20, b 20 and c -3.75; then s is 10 and q -15,
                // and the roots are 0.75 and 0.25.
                const float a = y0 - 2 * cy + y1;
                const float b = 2 * (cy - y0);
                const float c = y0 - y;
                const float discriminant = b * b - 4 * a * c;
                if (discriminant >= 0)
                {
                    const float s = std::sqrt(discriminant);
                    // b and the square root are combined with the same sign, so no digits cancel;
                    // one root is then q / a and the other c / q.
                    const float q = b < 0 ? -0.5f * (b - s) : -0.5f * (b + s);
                    const auto count_root = [&](float t) {
                        if (t >= 0 && t < 1)
                        {
                            const float xt = x0 + 2 * (cx - x0) * t + (x0 - 2 * cx + x1) * t * t;
                            if (xt > x)
                                ++crossings;
                        }
                    };
                    if (a != 0)
                        count_root(q / a);
                    if (q != 0)
                        count_root(c / q);
                }
            }
        }
        x0 = x1;
        y0 = y1;
    }
    return (crossings & 1) != 0;
}

shape_character_def::shape_character_def(player* owner) : m_owner(owner) {}

shape_character_def::~shape_character_def()
{
    flush_cache();
}

// The mesh sets are left out: each shape deletes its own, and a copied pointer would be deleted
// twice.
shape_character_def& shape_character_def::operator=(const shape_character_def& other)
{
    if (&other == this)
        return *this;
    m_fill_styles = other.m_fill_styles;
    m_line_styles = other.m_line_styles;
    m_paths = other.m_paths;
    m_bound = other.m_bound;
    m_edge_bound = other.m_edge_bound;
    m_uses_non_scaling_strokes = other.m_uses_non_scaling_strokes;
    m_uses_scaling_strokes = other.m_uses_scaling_strokes;
    return *this;
}

// Without styles, the bounds and first style lists are not read here; a morph reads its own
// beforehand and calls this for the edges alone.
void shape_character_def::read(stream* in, int tag_type, bool with_styles, movie_definition_sub* definition)
{
    if (with_styles)
    {
        m_bound.read(in);
        if (tag_type == 83)
        {
            m_edge_bound.read(in);
            const int flags = in->read_u8();
            m_uses_non_scaling_strokes = (flags & 0x02) != 0;
            m_uses_scaling_strokes = (flags & 0x01) != 0;
        }
        read_styles(in, tag_type, definition, tag_type > 2, &m_fill_styles);
        read_styles(in, tag_type, definition, true, &m_line_styles);
    }

    int fill_bits = static_cast<int>(in->read_uint(4));
    int line_bits = static_cast<int>(in->read_uint(4));
    float pen_x = 0;
    float pen_y = 0;
    int fill_base = 0;
    int line_base = 0;
    path current;
    // Appends the current path when it has edges and empties its edges.
    const auto store = [&]() {
        if (current.m_edges.size() == 0)
            return;
        m_paths.push_back(current);
        current.m_edges.clear();
    };

    for (;;)
    {
        // A record cut off by the tag's end is dropped and ends the shape as
        // the end record would.
        if (past_tag_end(in))
        {
            store();
            break;
        }
        const bool is_edge = in->read_bool();
        if (!is_edge)
        {
            const int flags = static_cast<int>(in->read_uint(5));
            if (flags == 0)
            {
                store();
                break;
            }
            if (flags & 0x01)
            {
                const int bits = static_cast<int>(in->read_uint(5));
                const float x = static_cast<float>(in->read_sint(bits));
                const float y = static_cast<float>(in->read_sint(bits));
                if (past_tag_end(in))
                {
                    store();
                    break;
                }
                store();
                pen_x = x;
                pen_y = y;
                current.m_start_x = x;
                current.m_start_y = y;
            }
            const auto selection = [&](int bits, int base, int* field) {
                if (bits <= 0)
                    return;
                int value = static_cast<int>(in->read_uint(bits));
                // A style change in the middle of an outline splits it: the edges so far keep the
                // old style and the next path goes on from the pen.
                if (current.m_edges.size() > 0)
                {
                    store();
                    current.m_start_x = pen_x;
                    current.m_start_y = pen_y;
                }
                // Numbers in the stream count within the latest list. With 3 fills read before it,
                // number 2 becomes 5, while 0 stays 0 and means no style.
                if (value > 0)
                    value += base;
                *field = value;
            };
            if (flags & 0x02)
                selection(fill_bits, fill_base, &current.m_fill_style_0);
            if (flags & 0x04)
                selection(fill_bits, fill_base, &current.m_fill_style_1);
            if (flags & 0x08)
                selection(line_bits, line_base, &current.m_line_style);
            if (flags & 0x10)
            {
                if (current.m_edges.size() > 0)
                {
                    store();
                    current.m_fill_style_0 = 0;
                    current.m_fill_style_1 = 0;
                    current.m_line_style = 0;
                }
                path marker;
                marker.m_new_shape = true;
                m_paths.push_back(marker);
                // Taken before the new lists are read, so the bases equal the number of styles
                // already there.
                fill_base = m_fill_styles.size();
                line_base = m_line_styles.size();
                read_styles(in, tag_type, definition, tag_type > 2, &m_fill_styles);
                read_styles(in, tag_type, definition, true, &m_line_styles);
                fill_bits = static_cast<int>(in->read_uint(4));
                line_bits = static_cast<int>(in->read_uint(4));
            }
            continue;
        }
        const bool straight = in->read_bool();
        // The stored width is 2 less than the real one, so 0 means 2 bits and 15 means 17.
        const int bits = static_cast<int>(in->read_uint(4)) + 2;
        if (straight)
        {
            float dx = 0;
            float dy = 0;
            if (in->read_bool())
            {
                dx = static_cast<float>(in->read_sint(bits));
                dy = static_cast<float>(in->read_sint(bits));
            }
            else if (in->read_bool())
                dy = static_cast<float>(in->read_sint(bits));
            else
                dx = static_cast<float>(in->read_sint(bits));
            if (past_tag_end(in))
            {
                store();
                break;
            }
            pen_x += dx;
            pen_y += dy;
            current.m_edges.push_back(edge(pen_x, pen_y, pen_x, pen_y));
        }
        else
        {
            // The control point is relative to the pen and the anchor to the control point: from
            // (100, 100), deltas (10, 0) and (0, 10) give (110, 100) and (110, 110).
            const float cx = pen_x + static_cast<float>(in->read_sint(bits));
            const float cy = pen_y + static_cast<float>(in->read_sint(bits));
            const float ax = cx + static_cast<float>(in->read_sint(bits));
            const float ay = cy + static_cast<float>(in->read_sint(bits));
            if (past_tag_end(in))
            {
                store();
                break;
            }
            current.m_edges.push_back(edge(cx, cy, ax, ay));
            pen_x = ax;
            pen_y = ay;
        }
    }
}

// Covers start points and anchors, not control points. A shape without paths leaves the box inside
// out, with minimum 1e10 and maximum -1e10.
void shape_character_def::compute_bound(rect* out) const
{
    out->m_x_min = out->m_y_min = 1e10f;
    out->m_x_max = out->m_y_max = -1e10f;
    const auto widen = [out](float x, float y) {
        out->m_x_min = std::min(out->m_x_min, x);
        out->m_x_max = std::max(out->m_x_max, x);
        out->m_y_min = std::min(out->m_y_min, y);
        out->m_y_max = std::max(out->m_y_max, y);
    };
    for (int p = 0; p < m_paths.size(); ++p)
    {
        const path& current = m_paths[p];
        widen(current.m_start_x, current.m_start_y);
        for (int k = 0; k < current.m_edges.size(); ++k)
            widen(current.m_edges[k].m_anchor_x, current.m_edges[k].m_anchor_y);
    }
}

bool shape_character_def::point_test_local(float x, float y) const
{
    if (x < m_bound.m_x_min || x > m_bound.m_x_max || y < m_bound.m_y_min || y > m_bound.m_y_max)
        return false;
    for (int p = 0; p < m_paths.size(); ++p)
        if (m_paths[p].point_test(x, y))
            return true;
    return false;
}

float shape_character_def::pixel_scale_of(character* instance)
{
    character* parent = instance ? instance->get_parent() : nullptr;
    if (auto* clip = cast_to<sprite_instance>(static_cast<as_object*>(parent)))
        return clip->get_pixel_scale();
    return 1.0f;
}

bool shape_character_def::display(character* instance)
{
    display(instance->get_world_matrix(), instance->get_world_cxform(), pixel_scale_of(instance), m_fill_styles,
            m_line_styles);
    return true;
}

void shape_character_def::display(const matrix& m, const cxform& cx, float pixel_scale,
                                  const array<fill_style>& fill_styles, const array<line_style>& line_styles) const
{
    const float scale = std::sqrt(std::max(m.m_[0][0] * m.m_[0][0] + m.m_[0][1] * m.m_[0][1],
                                           m.m_[1][0] * m.m_[1][0] + m.m_[1][1] * m.m_[1][1]));
    // Written as a negated comparison so that a NaN scale returns too, along with one too small to
    // divide by.
    if (!(std::fabs(scale) >= 0.000001f))
        return;
    // The largest error allowed, in twips: a pixel is 20, so scale 2 with pixel scale 1 and an
    // error of 1 needs 10.
    const float needed = 20.0f / scale / pixel_scale * s_curve_max_pixel_error;
    for (int k = 0; k < m_cached_mesh_sets.size(); ++k)
    {
        const float e = m_cached_mesh_sets[k]->get_error_tolerance();
        // Sets run from coarse to fine. One is used while its tolerance is below the need but not
        // under a third of it: tolerance 15 serves needs above 15 and up to 45. Past that it is
        // needlessly fine, and so are those after it, so the search ends.
        if (3 * e < needed)
            break;
        if (needed > e)
        {
            m_cached_mesh_sets[k]->display(m, cx, fill_styles, line_styles);
            return;
        }
    }
    // Three quarters of the need leaves room to zoom in by about a third before a finer set is
    // required: a need of 20 gives 15, which serves until the need falls to 15.
    const float tolerance = needed * 0.75f;
    mesh_set* set = new mesh_set(tolerance);
    execute_tesselate(set, this, tolerance);
    m_cached_mesh_sets.push_back(set);
    set->display(m, cx, fill_styles, line_styles);
    // Keep the sets by decreasing tolerance (a handful per shape): the new
    // one moves down past every coarser set.
    for (int k = m_cached_mesh_sets.size() - 1; k > 0; --k)
    {
        // Sets finer than the new one move up a place: 15 followed by a new 60 becomes 60, 15, the
        // order the search relies on.
        mesh_set* finer = m_cached_mesh_sets[k - 1];
        if (!(finer->get_error_tolerance() < m_cached_mesh_sets[k]->get_error_tolerance()))
            break;
        m_cached_mesh_sets[k - 1] = m_cached_mesh_sets[k];
        m_cached_mesh_sets[k] = finer;
    }
}

// Takes ownership, as flush_cache deletes the set. It goes at the end unsorted, so sets have to be
// added coarsest first.
void shape_character_def::add_mesh_set(mesh_set* set)
{
    if (set)
        m_cached_mesh_sets.push_back(set);
}

void shape_character_def::flush_cache()
{
    for (int k = 0; k < m_cached_mesh_sets.size(); ++k)
        delete m_cached_mesh_sets[k];
    m_cached_mesh_sets.clear();
}

void shape_character_def::output_cached_data(rt_file* out, const cache_options&)
{
    const std::uint32_t count = static_cast<std::uint32_t>(m_cached_mesh_sets.size());
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                                   static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
    out->write_bytes(bytes, 4);
    for (int k = 0; k < m_cached_mesh_sets.size(); ++k)
        m_cached_mesh_sets[k]->output_cached_data(out);
}

// All or nothing: new sets are gathered apart and replace the cache only if each was read whole
// and undamaged.
void shape_character_def::input_cached_data(rt_file* in)
{
    std::uint8_t bytes[4] = {};
    if (in->read_bytes(bytes, 4) != 4)
        return;
    const std::uint32_t count = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
    // Every set takes at least 8 bytes, so a count the file cannot back ends
    // at the file's end.
    array<mesh_set*> sets;
    bool whole = true;
    bool damaged = false;
    for (std::uint32_t k = 0; k < count && whole; ++k)
    {
        mesh_set* set = new mesh_set();
        sets.push_back(set);
        if (sets.size() == 0 || sets.back() != set)
        {
            delete set;
            whole = false;
            break;
        }
        // A damaged set does not stop the loop; reading on moves the file past the sets that
        // follow.
        whole = set->input_cached_data(in, &damaged);
    }
    if (whole && !damaged)
    {
        flush_cache();
        for (int k = 0; k < sets.size(); ++k)
            m_cached_mesh_sets.push_back(sets[k]);
        return;
    }
    for (int k = 0; k < sets.size(); ++k)
        delete sets[k];
    // A cut file is reported by the movie's reader, which meets its end next.
    if (whole)
        log_error("cached meshes of shape %d are damaged; they will be built again\n", get_id());
}

float get_curve_max_pixel_error()
{
    return s_curve_max_pixel_error;
}

void set_curve_max_pixel_error(float pixels)
{
    // The lower limit stays above 0: with a need of 0 no cached set could pass the test in
    // display, and each draw would build another.
    s_curve_max_pixel_error = fclamp(pixels, 0.000001f, 1000000.0f);
}

} // namespace flint
