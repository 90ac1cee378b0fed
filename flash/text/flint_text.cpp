/*
 * Reads static text from a movie stream into glyph records, draws such records through the render
 * handler, and fills atlas cells ahead of drawing. Reading keeps only font ids, glyph indices and
 * advances; fonts are looked up at the first draw and then stay in the record's style. Drawing
 * moves one pen through the records and works out quad and texture coordinates according to which
 * atlas holds the glyph's bitmap. Cells in the glyph atlas are found by code, font, size and
 * filter margins, so a preload helps a later draw only when these agree.
 */
#include "flash/text/flint_text.h"

#include "flash/flint_log.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_execute_tags.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_render.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_bitmapfont.h"
#include "flash/text/flint_freetype.h"

#include <cmath>

namespace flint
{

namespace
{

// A glyph with neither outline nor image: a box in glyph units, y down.
const float s_empty_char_box[5 * 2] = {32, 32, 480, 32, 480, -656, 32, -656, 32, 32};

// NaN and infinite entries become 0, so that one bad value cannot spread through the products that
// follow or reach the render handler.
void make_finite(matrix* m)
{
    for (auto& row : m->m_)
        for (float& v : row)
            if (!std::isfinite(v) || std::fabs(v) > 3.4028235e38f)
                v = 0;
}

// The matrix of a glyph at pen (x, y) scaled by s.
matrix glyph_matrix(const matrix& base, bool simple, float x, float y, float s)
{
    matrix g = base;
    if (simple)
    {
        g.m_[0][2] += x;
        g.m_[1][2] += y;
        g.m_[0][0] = s;
        g.m_[1][1] = s;
    }
    else
    {
        // The pen lies in the text's own space, so the whole base matrix moves it. The scale s
        // then touches only the 2x2 part and never the pen position.
        point moved;
        base.transform(&moved, point(x, y));
        g.m_[0][2] = moved.m_x;
        g.m_[1][2] = moved.m_y;
        g.m_[0][0] *= s;
        g.m_[0][1] *= s;
        g.m_[1][0] *= s;
        g.m_[1][1] *= s;
    }
    make_finite(&g);
    return g;
}

// Static text names glyphs by their index in the movie font; without the
// outlines (never loaded) the glyph is drawn from the font file by the code
// the font maps to that index.
bool resolve_from_code(const font* f, const glyph& in, float text_height, glyph* out)
{
    if (!f || in.m_glyph_index < 0)
        return false;
    const int code = f->get_code_by_index(in.m_glyph_index);
    // Twips to whole pixels, rounded down: a height of 250 gives size 12, and a height below 20
    // gives 0 and is refused. The upper limit keeps the size within the 16 bits of m_fontsize.
    const int size = static_cast<int>(text_height / 20.0f);
    if (code < 0 || size <= 0 || size > 0xFFFF)
        return false;
    if (!f->get_glyph(out, static_cast<std::uint16_t>(code), size) || !out->m_bitmap)
        return false;
    out->m_code = static_cast<std::uint16_t>(code);
    out->m_fontsize = static_cast<std::uint16_t>(size);
    // The movie's advance replaces the font file's, so an underline under the resolved glyph is as
    // long as the step the pen takes.
    out->m_advance = in.m_advance;
    return true;
}

} // namespace

text_character_def::text_character_def(movie_definition_sub* root_def) : m_root_def(root_def) {}

// Style and glyph records are told apart by turn alone: the byte after a glyph record holds style
// flags, and the byte after a style record holds a glyph count. A zero byte ends the text in
// either place.
void text_character_def::read(stream* in, int tag_type, movie_definition_sub* m)
{
    m_root_def = m;
    m_rect.read(in);
    m_matrix.read(in);
    in->align();
    const int glyph_bits = in->read_u8();
    const int advance_bits = in->read_u8();

    // Lives outside the loop because font, colour and height carry over to later records that do
    // not set them again.
    text_glyph_record::glyph_style style;
    bool last_was_style = false;
    while (in->get_position() < in->get_tag_end_position())
    {
        // Glyph entries are packed in bits, so what is left of the last byte is dropped before the
        // next record's first byte.
        in->align();
        const int first = in->read_u8();
        if (first == 0)
            break;
        if (!last_was_style)
        {
            last_was_style = true;
            // Offsets do not carry over. Without one, the pen goes on from where the previous
            // record left it.
            style.m_has_x_offset = false;
            style.m_has_y_offset = false;
            style.m_x_offset = 0;
            style.m_y_offset = 0;
            if (first & 0x08)
            {
                style.m_font_id = in->read_u16();
                style.m_font = nullptr;
            }
            if (first & 0x04)
            {
                // DefineText (tag 11) stores colours without alpha; the other text tag stores four
                // channels.
                if (tag_type == 11)
                    style.m_color.read_rgb(in);
                else
                    style.m_color.read_rgba(in);
            }
            if (first & 0x01)
            {
                style.m_x_offset = in->read_s16();
                style.m_has_x_offset = true;
            }
            if (first & 0x02)
            {
                style.m_y_offset = in->read_s16();
                style.m_has_y_offset = true;
            }
            // The height shares its flag with the font id but comes after the colour and offsets
            // in the stream, so the two reads cannot be joined.
            if (first & 0x08)
                style.m_text_height = in->read_u16();
            continue;
        }
        last_was_style = false;
        m_text_glyph_records.resize(m_text_glyph_records.size() + 1);
        text_glyph_record& record = m_text_glyph_records.back();
        record.m_style = style;
        record.m_glyphs.resize(first);
        for (int k = 0; k < first; ++k)
        {
            glyph& g = record.m_glyphs[k];
            g.m_glyph_index = static_cast<std::int16_t>(in->read_uint(glyph_bits));
            // Signed, so an advance can also move the pen to the left.
            g.m_advance = static_cast<float>(in->read_sint(advance_bits));
        }
    }
}

void text_character_def::csm_textsetting(stream* in, int)
{
    m_use_flashtype = in->read_uint(2) != 0;
    m_grid_fit = static_cast<int>(in->read_uint(3));
    // Unused bits, read to complete the byte: 2 + 3 + 3 = 8.
    in->read_uint(3);
    m_thickness = static_cast<float>(in->read_s32()) / 65536.0f;
    m_sharpness = static_cast<float>(in->read_s32()) / 65536.0f;
    in->read_u8();
}

bool text_character_def::display(character* instance)
{
    display_glyph_records(&m_matrix, instance, m_text_glyph_records, m_root_def, nullptr, 0, 0, 0);
    return true;
}

// The pen starts at (0, 0) and runs on across records. The records are not const because fonts
// found here are stored in their styles. Blur margins take precedence over the glow size when both
// are given, and they affect only glyphs from the glyph atlas.
void display_glyph_records(const matrix* extra_matrix, character* instance, array<text_glyph_record>& records,
                           movie_definition_sub* root_def, const rgba* color_override, std::uint8_t glow_size,
                           std::uint8_t blur_x, std::uint8_t blur_y)
{
    render_handler* handler = get_render_handler();
    if (!handler || !instance)
        return;
    player* owner = instance->get_player();
    player_context* context = owner ? owner->get_context() : nullptr;
    glyph_provider* provider = context ? context->get_glyph_provider() : nullptr;
    glyph_texture_cache* atlas = provider ? provider->get_texture_cache() : nullptr;
    bitmap_glyph_provider* bitmaps = context ? context->get_bitmap_glyph_provider() : nullptr;
    bitmap_glyph_texture_cache* bitmap_atlas = bitmaps ? bitmaps->get_texture_cache() : nullptr;
    const float scale = provider ? provider->get_scale() : 1.0f;

    matrix base = instance->get_world_matrix();
    if (extra_matrix)
        base.concatenate(*extra_matrix);
    make_finite(&base);
    const cxform world_cxform = instance->get_world_cxform();
    // With no rotation, skew or scaling in the base, glyph_matrix can add the pen straight to the
    // translation.
    const bool simple = base.m_[0][1] == 0 && base.m_[1][0] == 0 && base.m_[0][0] == 1 && base.m_[1][1] == 1;

    float x = 0;
    float y = 0;
    for (int r = 0; r < records.size(); ++r)
    {
        text_glyph_record& record = records[r];
        text_glyph_record::glyph_style& style = record.m_style;
        // A record whose font is not found is skipped whole: its offsets and advances do not move
        // the pen, and the lookup is tried again at the next draw.
        if (!style.m_font && style.m_use_font)
        {
            style.m_font = root_def ? root_def->get_font(style.m_font_id) : nullptr;
            if (!style.m_font)
            {
                log_error("error: text style with undefined font; font_id = %d\n", style.m_font_id);
                continue;
            }
        }
        const font* f = style.m_font.get_ptr();
        const bool zones = f && f->has_zone_records();
        // Glyph units to twips, at 1024 units per em: height 240 at scale 1 gives 0.234375. Fonts
        // with zone records use units 20 times finer, hence the further division; the bitmap quads
        // below multiply by 20 to match.
        float s = style.m_text_height / (1024.0f * scale);
        if (zones)
            s /= 20.0f;
        if (style.m_has_x_offset)
            x = style.m_x_offset;
        if (style.m_has_y_offset)
            y = style.m_y_offset;

        rgba color = world_cxform.transform(style.m_color);
        if (color_override)
        {
            // The override replaces red, green and blue outright, past the world colour transform,
            // but its alpha is multiplied with the transformed one: 128 and 128 give 64.
            color.m_a = color_override->m_a * color.m_a / 255;
            color.m_r = color_override->m_r;
            color.m_g = color_override->m_g;
            color.m_b = color_override->m_b;
        }

        for (int k = 0; k < record.m_glyphs.size(); ++k)
        {
            const glyph& stored = record.m_glyphs[k];
            glyph resolved;
            const glyph* g = &stored;
            // Only a glyph with neither image nor outline is resolved from the font file. The
            // result lives in a local for this draw, and the stored glyph stays unchanged; if
            // resolving fails, the stored glyph is used.
            if (!stored.m_bitmap && stored.m_glyph_index >= 0 &&
                !(f && f->get_glyph_by_index(stored.m_glyph_index)) &&
                resolve_from_code(f, stored, style.m_text_height, &resolved))
                g = &resolved;
            const matrix gm = glyph_matrix(base, simple, x, y, s);

            if (g->m_glyph_index == -1 && !g->m_bitmap)
            {
                handler->set_matrix(gm);
                handler->line_style_color(color);
                handler->draw_line_strip(s_empty_char_box, 5);
            }
            else if (style.m_underline && s != 0)
            {
                // The matrix scales by s, so the advance is divided by it first: 120 twips at s =
                // 0.234375 become 512 units. The check for s == 0 above guards this division. With
                // y down, 60 lies below the baseline.
                const float line[4] = {0, 60, g->m_advance / s, 60};
                handler->set_matrix(gm);
                handler->line_style_color(color);
                handler->draw_line_strip(line, 2);
            }

            if (g->m_kind == 2 && g->m_bitmap)
            {
                // Here the bounds serve directly as glyph units: the whole image stands on the
                // baseline and rises to y_max above it.
                const rect coords{0, g->m_bounds.m_x_max, -g->m_bounds.m_y_max, 0};
                handler->draw_bitmap(gm, g->m_bitmap.get_ptr(), coords, rect{0, 1, 0, 1}, color);
            }
            else if (g->m_bitmap && g->m_bounds.m_x_max > 0 && g->m_bounds.m_y_max > 0 && g->m_fontsize > 0)
            {
                const rect& b = g->m_bounds;
                // The bounds are fractions of the cell: the max values give the part in use, the
                // min values the origin within it. With a cell 16 wide, x_min 0.25 and x_max 0.75,
                // the quad runs from -4 to 8 pixels once multiplied by the width.
                rect d{-b.m_x_min, b.m_x_max - b.m_x_min, -b.m_y_min, b.m_y_max - b.m_y_min};
                rect t;
                bitmap_info* bitmap = g->m_bitmap.get_ptr();
                // Glyph units per pixel of the drawn size. Size 12 gives 85.33, which times s =
                // 0.234375 makes 20 twips, one pixel.
                const float units = 1024.0f / g->m_fontsize * (zones ? 20.0f : 1.0f);
                bool draw = true;
                if (atlas && bitmap == atlas->get_bitmap())
                {
                    rect cell;
                    const glyph_texture_cache::filter_info plain;
                    // The plain cell is needed even when a filter is set, since the bounds are
                    // fractions of its width and height. The region is asked for at each draw,
                    // because the cell may have to be drawn again.
                    draw = atlas->get_glyph_region(g->m_code, g->m_fontlib, g->m_fontsize, plain, &cell);
                    const float w = cell.m_x_max - cell.m_x_min;
                    const float h = cell.m_y_max - cell.m_y_min;
                    t = rect{cell.m_x_min, cell.m_x_min + b.m_x_max * w, cell.m_y_min,
                             cell.m_y_min + b.m_y_max * h};
                    glyph_texture_cache::filter_info filter;
                    float grow_x = 0;
                    float grow_y = 0;
                    if (blur_x || blur_y)
                    {
                        filter.m_blur_x = blur_x;
                        filter.m_blur_y = blur_y;
                        // Margins on both sides: a blur of 4 at scale 1 widens the cell by 8
                        // pixels.
                        grow_x = 2.0f * blur_x * scale;
                        grow_y = 2.0f * blur_y * scale;
                    }
                    else if (glow_size)
                    {
                        filter.m_glow = glow_size;
                        grow_x = grow_y = 2.0f * glow_size * scale;
                    }
                    if (draw && (grow_x > 0 || grow_y > 0))
                    {
                        rect filtered;
                        draw = atlas->get_glyph_region(g->m_code, g->m_fontlib, g->m_fontsize, filter,
                                                       &filtered);
                        t = rect{filtered.m_x_min, filtered.m_x_min + b.m_x_max * w + grow_x,
                                 filtered.m_y_min, filtered.m_y_min + b.m_y_max * h + grow_y};
                        // The quad is still in fractions of the plain cell, so the pixels are
                        // divided by its size: 8 more on a width of 16 add 0.5. The texture
                        // rectangle above is still in pixels and takes them as they are.
                        d.m_x_max += grow_x / w;
                        d.m_y_max += grow_y / h;
                    }
                    // Pixels become 0..1 texture coordinates only now, after the margins were
                    // added in pixels.
                    t.m_x_min /= static_cast<float>(bitmap->get_width());
                    t.m_x_max /= static_cast<float>(bitmap->get_width());
                    t.m_y_min /= static_cast<float>(bitmap->get_height());
                    t.m_y_max /= static_cast<float>(bitmap->get_height());
                    d = rect{d.m_x_min * w * units, d.m_x_max * w * units, d.m_y_min * h * units,
                             d.m_y_max * h * units};
                }
                else if (bitmap_atlas && bitmap == bitmap_atlas->get_bitmap())
                {
                    rect cell;
                    // This atlas takes no filter margins, so its glyphs are drawn plain whatever
                    // glow or blur was passed.
                    draw = bitmap_atlas->get_glyph_region(g->m_code, static_cast<bitmap_font_entity*>(g->m_fontlib),
                                                          g->m_fontsize, &cell);
                    const float w = cell.m_x_max - cell.m_x_min;
                    const float h = cell.m_y_max - cell.m_y_min;
                    t = rect{cell.m_x_min / bitmap->get_width(), (cell.m_x_min + b.m_x_max * w) / bitmap->get_width(),
                             cell.m_y_min / bitmap->get_height(),
                             (cell.m_y_min + b.m_y_max * h) / bitmap->get_height()};
                    d = rect{d.m_x_min * w * units, d.m_x_max * w * units, d.m_y_min * h * units, d.m_y_max * h * units};
                }
                else if (!atlas && !bitmap_atlas)
                {
                    // Without atlases the bitmap belongs to the glyph alone, so the bounds already
                    // are texture coordinates and the image size stands in for the cell size.
                    t = rect{0, b.m_x_max, 0, b.m_y_max};
                    const float w = static_cast<float>(bitmap->get_width());
                    const float h = static_cast<float>(bitmap->get_height());
                    d = rect{d.m_x_min * w * units, d.m_x_max * w * units, d.m_y_min * h * units,
                             d.m_y_max * h * units};
                }
                else
                    draw = false;
                // Nothing is drawn when the atlas could not supply the cell, or when an atlas
                // exists but the bitmap belongs to neither one. The pen still advances.
                if (draw)
                    handler->draw_bitmap(gm, bitmap, d, t, color);
            }
            x += stored.m_advance;
        }
    }
}

// Asks for the cells a later draw will need. Codes the font has no glyph for are passed over, and
// the answer is count in every case, not the number of cells made.
int preload_glyph_codes(player_context* context, const std::uint16_t* codes, int count, font* f, int size,
                        const filter* text_filter)
{
    glyph_provider* provider = context ? context->get_glyph_provider() : nullptr;
    glyph_texture_cache* atlas = provider ? provider->get_texture_cache() : nullptr;
    bitmap_glyph_provider* bitmaps = context ? context->get_bitmap_glyph_provider() : nullptr;
    bitmap_glyph_texture_cache* bitmap_atlas = bitmaps ? bitmaps->get_texture_cache() : nullptr;
    if ((!atlas && !bitmap_atlas) || !f || !codes)
        return count;
    // Clamps to 0..255 and drops the fraction: 4.7 gives 4, 300 gives 255, and negative values or
    // NaN give 0.
    const auto to_byte = [](float v) { return static_cast<std::uint8_t>(v > 0 ? (v < 255 ? v : 255) : 0); };
    glyph_texture_cache::filter_info filter;
    // Glow has a single margin for both directions, so the larger blur is taken: 3 and 6 give 6.
    if (text_filter && text_filter->m_id == 2)
        filter.m_glow = to_byte(text_filter->m_blur_x > text_filter->m_blur_y ? text_filter->m_blur_x
                                                                              : text_filter->m_blur_y);
    else if (text_filter && (text_filter->m_id == 0 || text_filter->m_id == 1))
    {
        filter.m_blur_x = to_byte(text_filter->m_blur_x);
        filter.m_blur_y = to_byte(text_filter->m_blur_y);
    }
    for (int k = 0; k < count; ++k)
    {
        glyph g;
        if (!f->get_glyph(&g, codes[k], size))
            continue;
        rect cell;
        // With a filter set, only the filtered cell is requested here; drawing asks for the plain
        // cell as well.
        if (atlas && g.m_bitmap && g.m_bitmap.get_ptr() == atlas->get_bitmap())
            atlas->get_glyph_region(codes[k], g.m_fontlib, size, filter, &cell);
        else if (bitmap_atlas)
            bitmap_atlas->get_glyph_region(codes[k], static_cast<bitmap_font_entity*>(g.m_fontlib), size, &cell);
    }
    return count;
}

void define_text_loader(stream* in, int tag_type, movie_definition_sub* m)
{
    // The id precedes the text body in the tag, so it must be read before the body. The tag type
    // goes along because it decides the colour format.
    const int id = in->read_u16();
    text_character_def* text = new text_character_def(m);
    text->set_id(id);
    text->read(in, tag_type, m);
    m->add_character(id, text);
}

} // namespace flint
