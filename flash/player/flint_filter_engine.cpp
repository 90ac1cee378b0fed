/*
 * Draws characters that carry filters into regions of one shared texture and later shows them from
 * there; it also holds pixel filters that work on raster pairs in memory. For the texture, run
 * drops dead entries, collects the filtered characters, gives each new or outdated one a region
 * and captures it, and display_cached then draws the stored picture. While capture draws a
 * character, m_current names it, so that display_cached declines and the character draws itself.
 * The raster side is separate: prepare sets the destination's geometry, and apply and apply_shadow
 * work on the pair in params.
 */
#include "flash/player/flint_filter_engine.h"

#include "flash/base/image.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_character_def.h"
#include "flash/loader/flint_execute_tags.h"
#include "flash/player/flint_dlist.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_root.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_freetype.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace flint
{

filter_engine* filter_engine::s_instance = nullptr;

filter_texture_cache::filter_texture_cache() : texture_cache(256, 256, 4, false)
{
    if (bitmap_info* bitmap = get_bitmap())
        bitmap->layout();
}

namespace
{

// The kernel array bounds the radius.
constexpr int k_max_blur_radius = 128;

std::uint8_t* raster_row(const filter_engine::raster& r, int row)
{
    return r.m_data + static_cast<std::ptrdiff_t>(r.m_y + row) * r.m_pitch + r.m_x;
}

// One blur pass along rows (step = bytes per pixel, count = width) or
// columns (step = pitch, count = height).
void blur_pass(const filter_engine::params& p, float size, bool horizontal)
{
    const filter_engine::raster& src = p.m_source;
    const filter_engine::raster& dst = p.m_destination;
    const int bpp = src.m_bpp == 4 ? 4 : 1;
    const int lines = horizontal ? src.m_height : src.m_width;
    const int count = horizontal ? src.m_width : src.m_height;
    // Sizes below 0.5 end here with nothing written. From 0.5 up to 1 the radius is 0 and the pass
    // copies; 3.7 gives radius 3, and 200 is held at 128.
    if (static_cast<int>(2.0f * size) <= 0 || lines <= 0 || count <= 0)
        return;
    const int radius = std::min(static_cast<int>(size), k_max_blur_radius);
    // A radius of 0 has no spread: the pass is a copy.
    float kernel[2 * k_max_blur_radius + 1] = {1.0f};
    if (radius > 0)
        gaussian_kernel(kernel, radius);
    const std::ptrdiff_t src_step = horizontal ? bpp : src.m_pitch;
    const std::ptrdiff_t dst_step = horizontal ? bpp : dst.m_pitch;
    for (int line = 0; line < lines; ++line)
    {
        const std::uint8_t* from = horizontal ? raster_row(src, line) : raster_row(src, 0) + line * bpp;
        std::uint8_t* to = horizontal ? raster_row(dst, line) : raster_row(dst, 0) + line * bpp;
        for (int at = 0; at < count; ++at)
        {
            float sums[4] = {0, 0, 0, 0};
            // The window is cut at the ends of the line: with radius 3 the first pixel sees
            // offsets 0 to 3. The weights are not scaled up to make good the missing part, so
            // borders fade.
            for (int k = std::max(-radius, -at); k <= std::min(radius, count - 1 - at); ++k)
            {
                const float w = kernel[k + radius];
                const std::uint8_t* pixel = from + (at + k) * src_step;
                if (bpp == 1)
                    sums[0] += pixel[0] * w;
                else
                {
                    // Colour is weighed by its pixel's alpha, so a fully clear pixel adds no
                    // colour of its own to its neighbours.
                    const float a = pixel[3];
                    for (int c = 0; c < 3; ++c)
                        sums[c] += pixel[c] * (w * a / 255.0f);
                    sums[3] += w * a;
                }
            }
            std::uint8_t* out = to + at * dst_step;
            // Rounding in the weights can push a sum just past 255, which would not fit the byte,
            // hence the limit; the fraction is cut off.
            for (int c = 0; c < bpp; ++c)
                out[c] = static_cast<std::uint8_t>(std::min(255.0f, sums[c]));
        }
    }
}

} // namespace

// Fills 2 * radius + 1 weights, so the caller's array must hold that many; a radius of 0 is raised
// to 1 and writes three. Sigma is half the radius. Radius 2 gives about 0.054, 0.244, 0.403,
// 0.244, 0.054.
void gaussian_kernel(float* values, int radius)
{
    radius = std::clamp(radius, 1, k_max_blur_radius);
    const float sigma = radius / 2.0f;
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
    {
        values[i + radius] =
            std::exp(-(i * i) / (2.0f * sigma * sigma)) / (sigma * std::sqrt(2.0f * 3.14159265f));
        sum += values[i + radius];
    }
    // Dividing by the sum makes the weights add up to 1, so an even area keeps its brightness
    // although the curve is cut at the radius.
    for (int i = 0; i <= 2 * radius; ++i)
        values[i] /= sum;
}

void filter_engine::apply_blur_h(const params& p)
{
    blur_pass(p, p.m_filter ? p.m_filter->m_blur_x : 0.0f, true);
}

void filter_engine::apply_blur_v(const params& p)
{
    blur_pass(p, p.m_filter ? p.m_filter->m_blur_y : 0.0f, false);
}

// May exchange the two rasters in p, so the caller must look for the result through
// p.m_destination afterwards and not through a raster it remembered. Without a filter, or with an
// id not handled here, nothing changes.
void filter_engine::apply(params& p)
{
    if (!p.m_filter)
        return;
    switch (p.m_filter->m_id)
    {
    case 0:
        copy(p.m_source, p.m_destination);
        break;
    case 1:
        if (p.m_filter->m_blur_x > 0)
        {
            apply_blur_h(p);
            // After each pass the newest pixels become the source, so the vertical pass reads the
            // horizontal result.
            std::swap(p.m_source, p.m_destination);
        }
        if (p.m_filter->m_blur_y > 0)
        {
            apply_blur_v(p);
            std::swap(p.m_source, p.m_destination);
        }
        // Turns the newest pixels back into the destination. With both passes run, they lie in the
        // memory that first held the source, whose original content is gone; with neither, the
        // destination is simply the untouched source.
        std::swap(p.m_source, p.m_destination);
        break;
    case 2:
        std::swap(p.m_source, p.m_destination);
        clear(p.m_destination);
        break;
    default:
        break;
    }
}

// Goes row by row because the two pitches may differ. Size and pixel width come from the source,
// so the destination must have room for them, and the rows must not overlap.
void filter_engine::copy(const raster& source, const raster& destination)
{
    const std::size_t bytes = static_cast<std::size_t>(source.m_width) * (source.m_bpp == 4 ? 4 : 1);
    for (int row = 0; row < source.m_height; ++row)
        std::memcpy(raster_row(destination, row), raster_row(source, row), bytes);
}

void filter_engine::clear(const raster& r)
{
    // Clears whole rows including the padding up to the pitch, from the start of the data and
    // regardless of m_x and m_y. The sign tests matter because a negative value would turn into a
    // huge size.
    if (r.m_data && r.m_height > 0 && r.m_pitch > 0)
        std::memset(r.m_data, 0, static_cast<std::size_t>(r.m_height) * static_cast<std::size_t>(r.m_pitch));
}

void swap(filter_engine::raster& a, filter_engine::raster& b)
{
    std::swap(a, b);
}

// Expects four-byte pixels, source rows packed without padding and a destination at least as large
// as the source, as no bounds are tested.
void filter_engine::blend(const raster& source, const raster& destination)
{
    if (!source.m_data || !destination.m_data)
        return;
    for (int row = 0; row < source.m_height; ++row)
    {
        const std::uint8_t* from = source.m_data + static_cast<std::ptrdiff_t>(row) * source.m_width * 4;
        std::uint8_t* to = destination.m_data + static_cast<std::ptrdiff_t>(row) * destination.m_pitch;
        for (int column = 0; column < source.m_width; ++column, from += 4, to += 4)
        {
            const int alpha = from[3];
            if (alpha == 0)
                continue;
            // The source is added in full and the destination is scaled by what the source's alpha
            // leaves. A source value of 100 with alpha 128 over 200 gives 100 + 200 * 127 / 255 =
            // 199.
            for (int c = 0; c < 4; ++c)
                to[c] = static_cast<std::uint8_t>(std::min(255, from[c] + to[c] * (255 - alpha) / 255));
        }
    }
}

void filter_engine::apply_shadow(const params& p)
{
    const filter* f = p.m_filter;
    const raster& src = p.m_source;
    const raster& dst = p.m_destination;
    if (!f || !src.m_data || !dst.m_data)
        return;
    // The angle is in radians and the offset is cut towards zero: distance 4 at 45 degrees gives
    // 2.83, hence 2 pixels each way.
    const int dx = static_cast<int>(f->m_distance * std::cos(f->m_angle));
    const int dy = static_cast<int>(f->m_distance * std::sin(f->m_angle));
    const std::uint32_t colour = f->m_color;
    const int colour_alpha = static_cast<int>(colour >> 24);
    for (int row = 0; row < src.m_height; ++row)
    {
        const int to_row = row + dy;
        if (to_row < 0 || to_row >= dst.m_height)
            continue;
        const std::uint8_t* from = raster_row(src, row);
        std::uint8_t* to = raster_row(dst, to_row);
        for (int column = 0; column < src.m_width; ++column)
        {
            const int to_column = column + dx;
            const int a = from[4 * column + 3];
            // Clear source pixels and those shifted past an edge leave the destination as it was.
            if (a == 0 || to_column < 0 || to_column >= dst.m_width)
                continue;
            std::uint8_t* out = to + 4 * to_column;
            // The lowest colour byte goes first and the top byte is the alpha, scaled by the
            // source's: a colour alpha of 128 over a source alpha of 128 gives 64. The pixel is
            // overwritten, not mixed.
            out[0] = static_cast<std::uint8_t>(colour);
            out[1] = static_cast<std::uint8_t>(colour >> 8);
            out[2] = static_cast<std::uint8_t>(colour >> 16);
            out[3] = static_cast<std::uint8_t>(colour_alpha * a / 255);
        }
    }
    // The source goes on after the shadow, and without the shift, so that it covers the shadow.
    if (f->m_flag_byte & 0x20)
        blend(src, dst);
}

// Sets position and size only; the destination's data and pitch stay as the caller left them. For
// id 0 with distance 4, angle 0, both blurs 6 and a 100 by 50 source, the width is 100 + 4 + 6 =
// 110, the height 56, and the position 4 - 3 = 1 across and -3 down.
void filter_engine::prepare(params& p)
{
    raster& dst = p.m_destination;
    dst.m_x = 0;
    dst.m_y = 0;
    dst.m_width = p.m_source.m_width;
    dst.m_height = p.m_source.m_height;
    const filter* f = p.m_filter;
    if (!f)
        return;
    if (f->m_id == 0)
    {
        dst.m_x = static_cast<int>(0.5f + f->m_distance * std::cos(f->m_angle));
        dst.m_y = static_cast<int>(0.5f + f->m_distance * std::sin(f->m_angle));
        dst.m_width += std::abs(dst.m_x);
        dst.m_height += std::abs(dst.m_y);
    }
    else if (f->m_id == 2)
    {
        dst.m_width += 2;
        dst.m_height += 2;
    }
    // Room for the blur is added for each filter id, and half of it is taken off the position so
    // that the spread falls on both sides.
    dst.m_width += static_cast<int>(f->m_blur_x + 0.5f);
    dst.m_height += static_cast<int>(f->m_blur_y + 0.5f);
    dst.m_x -= static_cast<int>(f->m_blur_x * 0.5f);
    dst.m_y -= static_cast<int>(f->m_blur_y * 0.5f);
}

void create_filter_engine()
{
    if (!filter_engine::s_instance)
        filter_engine::s_instance = new filter_engine();
}

void close_filter_engine()
{
    filter_engine* engine = filter_engine::s_instance;
    if (!engine)
        return;
    // The texture must not be destroyed while its pixels are locked.
    if (engine->m_locked_pixels && engine->get_bitmap())
        engine->get_bitmap()->unlock();
    engine->m_locked_pixels = nullptr;
    delete engine;
    // Cleared so that create_filter_engine can build a new engine later.
    filter_engine::s_instance = nullptr;
}

// Bounds are in twips, 20 to a pixel: a width of 1280 becomes 64 pixels before the texture cache
// adjusts the size to its own needs.
void filter_engine::get_region_size(const rect& bound, int* width, int* height)
{
    *width = static_cast<int>((bound.m_x_max - bound.m_x_min) / 20.0f);
    *height = static_cast<int>((bound.m_y_max - bound.m_y_min) / 20.0f);
    get_region_size_requirement(width, height);
}

void filter_engine::collect_filtered_characters(character* start)
{
    // Depth first in display-list order, with an explicit stack: movies nest
    // deeply.
    array<character*> stack;
    if (start)
        stack.push_back(start);
    while (!stack.empty())
    {
        character* ch = stack.back();
        stack.resize(stack.size() - 1);
        // Leaves out the whole subtree, since the children are pushed further down.
        if (!ch->get_visible() || ch->get_world_cxform().m_[3][0] == 0.0f)
            continue;
        if (ch->get_effect().m_filters.size() > 0)
            m_filtered.push_back(ch);
        display_list* children = ch->is(AS_SPRITE) ? ch->get_display_list() : nullptr;
        // Pushed last to first, so the first child is popped next and its own subtree is finished
        // before its sibling's.
        for (int k = children ? children->size() : 0; k-- > 0;)
            if (character* child = children->get_character(k))
                stack.push_back(child);
    }
}

const filter_cache_infos* filter_engine::find_entry(const character* ch) const
{
    // The test on ch keeps a null argument from matching an entry whose character is gone.
    for (int k = 0; k < m_cache.size(); ++k)
        if (ch && m_cache[k].m_character.get_ptr() == ch)
            return &m_cache[k];
    return nullptr;
}

// Leaves m_region null when the texture has no room, which run checks afterwards.
void filter_engine::give_region(filter_cache_infos* entry)
{
    int width = 0;
    int height = 0;
    get_region_size(entry->m_bound, &width, &height);
    entry->m_region = find_available_region(width, height);
}

void filter_engine::run(root* movie_root)
{
    // Entries of characters that are gone go first, so a new character at
    // a freed one's address never takes its entry.
    for (int k = m_cache.size(); k-- > 0;)
        if (!m_cache[k].m_character.get_ptr())
            m_cache.remove(k);
    m_filtered.clear();
    collect_filtered_characters(movie_root ? movie_root->get_root_movie() : nullptr);
    if (m_filtered.empty())
        return;
    bool failed = false;
    for (int k = 0; k < m_filtered.size(); ++k)
    {
        character* ch = m_filtered[k];
        filter_cache_infos* entry = const_cast<filter_cache_infos*>(find_entry(ch));
        // An entry that is up to date keeps its region and its picture.
        if (entry && !entry->m_to_update)
            continue;
        if (!entry)
        {
            m_cache.resize(m_cache.size() + 1);
            // Growing the cache may move its entries, so the pointer is used within this round and
            // looked up again in the next.
            entry = &m_cache.back();
        }
        entry->m_character = ch;
        ch->get_bound(&entry->m_bound);
        entry->m_to_update = true;
        give_region(entry);
        failed = failed || !entry->m_region;
    }
    // One failure is enough to hand out regions again for the whole cache. An entry that still
    // gets none is logged and keeps a null region, which the capture loop and display_cached pass
    // over.
    if (failed)
    {
        reset();
        for (int k = 0; k < m_cache.size(); ++k)
        {
            give_region(&m_cache[k]);
            if (!m_cache[k].m_region)
                log_error("filter texture cache allocation failed\n");
        }
    }
    int viewport_x = 0;
    int viewport_y = 0;
    int viewport_width = 0;
    int viewport_height = 0;
    if (movie_root)
        movie_root->get_display_viewport(&viewport_x, &viewport_y, &viewport_width, &viewport_height);
    for (int k = 0; k < m_cache.size(); ++k)
        if (m_cache[k].m_region && m_cache[k].m_to_update)
            capture(&m_cache[k], viewport_height);
}

void filter_engine::capture(filter_cache_infos* entry, int viewport_height)
{
    smart_ptr<character> ch = entry->m_character.get_ptr();
    render_handler* handler = get_render_handler();
    // Leaves m_to_update set, so the next run tries again.
    if (!ch || !handler)
        return;
    handler->clear_frame_buffer();
    // Copies rather than references, because the setters below may change what a reference points
    // to.
    const matrix saved_matrix = ch->get_matrix();
    const cxform saved_cxform = ch->get_cxform();
    character* parent = ch->get_parent();
    // Without a parent and with a neutral colour transform the picture holds the character's own
    // look; display_cached applies the world transforms when it draws.
    ch->set_parent(nullptr);
    ch->set_cxform(cxform::identity);
    m_current = ch.get_ptr();
    int x = 0;
    int y = 0;
    get_region_position(entry->m_region, &x, &y);
    const rect& b = entry->m_bound;
    const int width = static_cast<int>((b.m_x_max - b.m_x_min) / 20.0f);
    const int height = static_cast<int>((b.m_y_max - b.m_y_min) / 20.0f);
    handler->begin_display(rgba(255, 255, 255, 255), x, y, width, height, b.m_x_min, b.m_x_max, b.m_y_max,
                           b.m_y_min);
    ch->display();
    handler->end_display();
    ch->set_matrix(saved_matrix);
    ch->set_cxform(saved_cxform);
    ch->set_parent(parent);
    m_current = nullptr;

    // The height is measured from the opposite edge for reading: a viewport 600 high with a 50
    // pixel picture at y 16 is read from 534.
    read_frame_buffer(x, viewport_height - height - y, width, height);
    bitmap_info* bitmap = get_bitmap();
    std::uint8_t* pixels = bitmap ? bitmap->lock() : nullptr;
    if (pixels && width > 0 && height > 0)
    {
        const std::size_t stride = static_cast<std::size_t>(get_width()) * 4;
        // A region counts in cells of 16 pixels. Copying more than it covers would spill into
        // neighbouring pictures: a region 4 cells wide takes at most 64 columns, even of a 70
        // pixel picture.
        const int rows = std::min(height, entry->m_region->m_height * 16);
        const int columns = std::min(width, entry->m_region->m_width * 16);
        for (int row = 0; row < rows; ++row)
            std::memcpy(pixels + (static_cast<std::size_t>(y) + row) * stride +
                            static_cast<std::size_t>(x) * 4,
                        m_frame_buffer.data() + static_cast<std::size_t>(row) * width * 4,
                        static_cast<std::size_t>(columns) * 4);
    }
    if (bitmap && pixels)
        bitmap->unlock();
    entry->m_to_update = false;
}

void filter_engine::read_frame_buffer(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const long long bytes = static_cast<long long>(width) * height * 4;
    if (bytes > 0x7FFFFFFF)
        return;
    if (m_frame_buffer.size() < bytes)
    {
        const int old = m_frame_buffer.size();
        m_frame_buffer.resize(static_cast<int>(bytes));
        if (m_frame_buffer.size() < bytes)
            return;
        std::memset(m_frame_buffer.data() + old, 0, static_cast<std::size_t>(bytes - old));
    }
    if (render_handler* handler = get_render_handler())
        handler->read_frame_buffer(x, y, width, height, m_frame_buffer.data());
    for (long long k = 0; k < bytes; k += 4)
    {
        std::uint8_t* p = m_frame_buffer.data() + k;
        const int alpha = p[3];
        if (alpha == 0 || alpha == 255)
        {
            std::swap(p[0], p[2]);
            continue;
        }
        const float f = 255.0f / sqrt_table[alpha];
        const auto weigh = [f](int v) { return static_cast<std::uint8_t>(std::min(255.0f, v * f)); };
        const std::uint8_t c0 = p[0];
        p[0] = weigh(p[2]);
        p[1] = weigh(p[1]);
        p[2] = weigh(c0);
        p[3] = weigh(alpha);
    }
}

bool filter_engine::display_cached(character* ch)
{
    if (ch == m_current)
        return false;
    const filter_cache_infos* entry = find_entry(ch);
    if (!entry || !entry->m_region)
        return false;
    render_handler* handler = get_render_handler();
    if (!handler)
        return true;
    int x = 0;
    int y = 0;
    get_region_position(entry->m_region, &x, &y);
    const float width = entry->m_bound.m_x_max - entry->m_bound.m_x_min;
    const float height = entry->m_bound.m_y_max - entry->m_bound.m_y_min;
    const float atlas_width = static_cast<float>(get_width());
    const float atlas_height = static_cast<float>(get_height());
    const rect coords{0, width, 0, height};
    const rect uv{x / atlas_width, (x + width / 20.0f) / atlas_width, y / atlas_height,
                  (y + height / 20.0f) / atlas_height};
    handler->draw_bitmap(ch->get_world_matrix(), get_bitmap(), coords, uv,
                         ch->get_world_cxform().transform(rgba(255, 255, 255, 255)));
    return true;
}

} // namespace flint
