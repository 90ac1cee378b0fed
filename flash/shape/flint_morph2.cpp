/*
 * Reads a morph's start and end shapes from one tag and draws a blend of them. Reading fills the
 * two child shapes, then sizes this shape's own styles, paths and edges after the start shape.
 * Drawing goes through blend, which writes interpolated values into those arrays, and then through
 * the tessellator, which works from the blended paths; so a shape must be read before it is
 * blended, and blended before its mesh is built. The mesh is kept until the ratio changes.
 */
#include "flash/shape/flint_morph2.h"

#include "flash/flint_stream.h"
#include "flash/loader/flint_mesh_set.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_character.h"
#include "flash/shape/flint_tesselate.h"

#include <algorithm>
#include <cmath>

namespace flint
{

namespace
{

bool morph_past_tag_end(stream* in)
{
    return in->get_position() > in->get_tag_end_position();
}

// One byte holds counts up to 254; 255 means that the count follows in 16 bits, so 255 and then
// 300 gives 300.
int read_morph_count(stream* in)
{
    int count = in->read_u8();
    if (count == 255)
        count = in->read_u16();
    return count;
}

// One morph fill record into its start and end styles.
void read_morph_fill(stream* in, movie_definition_sub* definition, fill_style* start, fill_style* end)
{
    // Both ends share one type byte, while the values after it come in pairs, the start's before
    // the end's.
    const int type = in->read_u8();
    start->m_type = end->m_type = type;
    if (type == fill_style::SOLID)
    {
        start->m_color.read_rgba(in);
        end->m_color.read_rgba(in);
    }
    else if (type == fill_style::LINEAR_GRADIENT || type == fill_style::RADIAL_GRADIENT)
    {
        matrix m0;
        matrix m1;
        m0.read(in);
        m1.read(in);
        start->m_gradient_matrix = fill_style::gradient_matrix_from(m0, type);
        end->m_gradient_matrix = fill_style::gradient_matrix_from(m1, type);
        const int stops = in->read_u8();
        start->m_gradients.resize(stops);
        end->m_gradients.resize(stops);
        for (int k = 0; k < stops && k < start->m_gradients.size() && k < end->m_gradients.size(); ++k)
        {
            start->m_gradients[k].read(in, 84);
            end->m_gradients[k].read(in, 84);
        }
        if (start->m_gradients.size() > 0 && end->m_gradients.size() > 0)
        {
            start->m_color = start->m_gradients[0].m_color;
            end->m_color = end->m_gradients[0].m_color;
        }
    }
    else if (type == fill_style::FOCAL_GRADIENT)
    {
        // Read and dropped so that the records after it stay in step.
        matrix ignored;
        ignored.read(in);
        ignored.read(in);
        // The low four bits are the number of stops, each with a start and an end record: 0x43
        // means 3 stops and 6 records.
        const int stops = in->read_u8() & 0x0F;
        for (int k = 0; k < 2 * stops; ++k)
        {
            gradient_record record;
            record.read(in, 84);
        }
        in->read_u16();
        in->read_u16();
    }
    else if (type >= fill_style::BITMAP_REPEAT && type <= fill_style::BITMAP_CLAMP_HARD)
    {
        const int id = in->read_u16();
        bitmap_character_def* bitmap = definition ? definition->get_bitmap_character(id) : nullptr;
        start->m_bitmap_character = bitmap;
        end->m_bitmap_character = bitmap;
        matrix m0;
        matrix m1;
        m0.read(in);
        m1.read(in);
        // The file's matrix takes bitmap to shape coordinates; the inverse is stored, which goes
        // from the shape back to the bitmap.
        start->m_bitmap_matrix.set_inverse(m0);
        end->m_bitmap_matrix.set_inverse(m1);
    }
}

} // namespace

morph2_character_def::morph2_character_def(player* owner)
    : shape_character_def(owner), m_start_shape(new shape_character_def(owner)),
      m_end_shape(new shape_character_def(owner))
{
}

// The two shapes and the mesh belong to this object; m_mesh is still null if nothing was drawn,
// which delete accepts.
morph2_character_def::~morph2_character_def()
{
    delete m_end_shape;
    delete m_start_shape;
    delete m_mesh;
}

void morph2_character_def::read(stream* in, int tag_type, bool, movie_definition_sub* definition)
{
    // The children's own read is called without styles and so skips the bounds; they are read
    // here, ahead of it.
    m_start_shape->m_bound.read(in);
    m_end_shape->m_bound.read(in);
    if (tag_type == 84)
    {
        rect ignored;
        ignored.read(in);
        ignored.read(in);
        // The flags are a whole byte after the rectangles.
        in->align();
        in->read_uint(6);
        m_uses_non_scaling_strokes = in->read_bool();
        m_uses_scaling_strokes = in->read_bool();
    }
    // Only stored: the end edges are read from where the start edges stop, without seeking to this
    // offset.
    m_end_edges_offset = in->read_u32();

    m_fill_style_count = read_morph_count(in);
    for (int k = 0; k < m_fill_style_count && !morph_past_tag_end(in); ++k)
    {
        fill_style start;
        fill_style end;
        read_morph_fill(in, definition, &start, &end);
        m_start_shape->m_fill_styles.push_back(start);
        m_end_shape->m_fill_styles.push_back(end);
    }
    m_line_style_count = read_morph_count(in);
    for (int k = 0; k < m_line_style_count && !morph_past_tag_end(in); ++k)
    {
        line_style start;
        line_style end;
        start.m_width = in->read_u16();
        end.m_width = in->read_u16();
        if (tag_type == 84)
        {
            in->read_uint(2);
            const int join = static_cast<int>(in->read_uint(2));
            const bool has_fill = in->read_bool();
            in->read_uint(7);
            // A join of 2 has a 16-bit miter limit after it, which must be consumed to reach the
            // fill or colours.
            if (join == 2)
                in->read_u16();
            if (has_fill)
            {
                // A filled stroke's fill is read and dropped to keep the stream in step, so both
                // line styles keep their default colour.
                fill_style ignored_start;
                fill_style ignored_end;
                read_morph_fill(in, definition, &ignored_start, &ignored_end);
            }
            else
            {
                start.m_color.read_rgba(in);
                end.m_color.read_rgba(in);
            }
        }
        else
        {
            start.m_color.read_rgba(in);
            end.m_color.read_rgba(in);
        }
        m_start_shape->m_line_styles.push_back(start);
        m_end_shape->m_line_styles.push_back(end);
    }

    m_start_shape->read(in, tag_type, false, definition);
    in->align();
    m_end_shape->read(in, tag_type, false, definition);

    // Sizes are taken after both reads because shape records can append further styles and paths
    // to the lists read above.
    const array<fill_style>& start_fills = m_start_shape->m_fill_styles;
    m_fill_styles.resize(start_fills.size());
    for (int k = 0; k < m_fill_styles.size(); ++k)
        m_fill_styles[k].m_gradients.resize(start_fills[k].m_gradients.size());
    m_line_styles.resize(m_start_shape->m_line_styles.size());
    const array<path>& start_paths = m_start_shape->m_paths;
    m_paths.resize(start_paths.size());
    for (int k = 0; k < m_paths.size(); ++k)
        m_paths[k].m_edges.resize(start_paths[k].m_edges.size());
}

void morph2_character_def::blend(float t)
{
    m_bound.set_lerp(m_start_shape->m_bound, m_end_shape->m_bound, t);
    const array<fill_style>& fills_0 = m_start_shape->m_fill_styles;
    const array<fill_style>& fills_1 = m_end_shape->m_fill_styles;
    for (int k = 0; k < m_fill_styles.size() && k < fills_0.size() && k < fills_1.size(); ++k)
        m_fill_styles[k].set_lerp(fills_0[k], fills_1[k], t);
    const array<line_style>& lines_0 = m_start_shape->m_line_styles;
    const array<line_style>& lines_1 = m_end_shape->m_line_styles;
    for (int k = 0; k < m_line_styles.size() && k < lines_0.size() && k < lines_1.size(); ++k)
    {
        // Widths are rounded to the nearest unit: from 20 to 41 at t 0.5 gives 30.5, and adding
        // 0.5 before the cast stores 31. The difference may be negative: from 100 to 40 at 0.25
        // gives 85.
        const float w = lines_0[k].m_width + t * static_cast<float>(lines_1[k].m_width - lines_0[k].m_width);
        m_line_styles[k].m_width = static_cast<std::uint16_t>(static_cast<int>(w + 0.5f));
        m_line_styles[k].m_color.set_lerp(lines_0[k].m_color, lines_1[k].m_color, t);
    }

    // The end shape gives a flat run of edges; a start edge without a partner
    // (an end shape with fewer edges) keeps its own coordinates.
    const array<path>& paths_0 = m_start_shape->m_paths;
    const array<path>& paths_1 = m_end_shape->m_paths;
    // n and k name the next end edge across path borders. With 3 start edges in one path and end
    // paths of 2 and 1 edges, the third start edge finds k at 2 in path 0, moves on and pairs with
    // edge 0 of path 1.
    int n = 0;
    int k = 0;
    const auto skip_empty = [&]() {
        // A loop rather than a single step, since several end paths in a row can be empty, such as
        // the markers that a new style list leaves.
        while (n < paths_1.size() && k >= paths_1[n].m_edges.size())
        {
            ++n;
            k = 0;
        }
    };
    const auto lerp = [t](float a, float b) { return a + t * (b - a); };
    for (int i = 0; i < m_paths.size() && i < paths_0.size(); ++i)
    {
        const path& p0 = paths_0[i];
        path& out = m_paths[i];
        out.m_fill_style_0 = p0.m_fill_style_1;
        out.m_fill_style_1 = p0.m_fill_style_0;
        out.m_line_style = p0.m_line_style;
        skip_empty();
        const bool paired = n < paths_1.size();
        out.m_start_x = paired ? lerp(p0.m_start_x, paths_1[n].m_start_x) : p0.m_start_x;
        out.m_start_y = paired ? lerp(p0.m_start_y, paths_1[n].m_start_y) : p0.m_start_y;
        for (int j = 0; j < out.m_edges.size() && j < p0.m_edges.size(); ++j)
        {
            const edge& e0 = p0.m_edges[j];
            skip_empty();
            if (n < paths_1.size())
            {
                const edge& e1 = paths_1[n].m_edges[k];
                out.m_edges[j] = edge(lerp(e0.m_control_x, e1.m_control_x), lerp(e0.m_control_y, e1.m_control_y),
                                      lerp(e0.m_anchor_x, e1.m_anchor_x), lerp(e0.m_anchor_y, e1.m_anchor_y));
                ++k;
            }
            else
                out.m_edges[j] = e0;
        }
    }
}

bool morph2_character_def::display(character* instance)
{
    display(instance->get_world_matrix(), instance->get_world_cxform(), pixel_scale_of(instance),
            instance->get_ratio());
    return true;
}

void morph2_character_def::display(const matrix& m, const cxform& cx, float pixel_scale, float ratio)
{
    // Blending comes first on every call: the tessellator reads these paths, and the drawing below
    // takes these styles even when the mesh is kept.
    blend(ratio);
    const float scale = std::sqrt(std::max(m.m_[0][0] * m.m_[0][0] + m.m_[0][1] * m.m_[0][1],
                                           m.m_[1][0] * m.m_[1][0] + m.m_[1][1] * m.m_[1][1]));
    if (ratio != m_last_ratio || !m_mesh)
    {
        delete m_mesh;
        m_last_ratio = ratio;
        // With 20 twips to a pixel, scale 2 and pixel scale 1 give 20 / 2 / 1 * 0.75 = 7.5, so a
        // larger scale at build time makes a finer mesh.
        const float tolerance = 20.0f / scale / pixel_scale * 0.75f;
        m_mesh = new mesh_set(tolerance);
        execute_tesselate(m_mesh, this, tolerance);
    }
    m_mesh->display(m, cx, m_fill_styles, m_line_styles);
}

} // namespace flint
