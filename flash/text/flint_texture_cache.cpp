/*
 * Shares out one texture as rectangles made of cells of 16 by 16 pixels. After a reset a single
 * free region covers it all; find_available_region takes from the free list, find_used_region
 * evicts the oldest entry that is large enough, and both let subdivide_region return the surplus
 * to the free list. m_regions has one entry per cell, and a region sits at the index of its top
 * left cell, so its address gives its position. A separate list finds the atlas of a player
 * context by role.
 */
#include "flash/text/flint_texture_cache.h"

#include "flash/base/image.h"
#include "flash/loader/flint_character_def.h"
#include "flash/player/flint_render.h"

#include <cstring>
#include <initializer_list>

namespace flint
{

namespace
{

// The atlases that belong to a player context; main thread only.
array<texture_cache*> s_context_atlases;

} // namespace

texture_cache::texture_cache(int width, int height, int bytes_per_pixel, bool render_target)
    : m_bytes_per_pixel(bytes_per_pixel)
{
    get_region_size_requirement(&width, &height);
    m_width = width;
    m_height = height;
    render_handler* handler = get_render_handler();
    if (handler)
    {
        if (bytes_per_pixel == 1)
            m_bitmap = handler->create_bitmap_info_alpha(width, height, nullptr);
        else if (!render_target)
        {
            image_rgba* image = create_rgba(width, height);
            if (image)
            {
                // Cleared by the pitch rather than the width, since a row in memory may be longer
                // than its pixels.
                std::memset(image->m_data, 0, static_cast<std::size_t>(image->m_pitch) * height);
                m_bitmap = handler->create_bitmap_info_rgba(image);
                delete image;
            }
        }
        else
            m_bitmap = handler->create_bitmap_info_target(width, height);
    }
    if (m_bitmap)
        m_bitmap->set_writable();
    reset();
}

texture_cache::~texture_cache()
{
    // Takes the atlas off the shared list, which would otherwise keep a pointer to a destroyed
    // object.
    set_context(nullptr, m_role);
}

void texture_cache::get_region_size_requirement(int* width, int* height)
{
    const auto raise = [](int v) {
        // Rounds up to whole cells: 17 becomes 32, and 16 or less becomes 16. The wide type and
        // the cap, the largest int divisible by 16, prevent overflow.
        const long long up = (static_cast<long long>(v) + 15) / 16 * 16;
        return v <= 16 ? 16 : static_cast<int>(up > 0x7FFFFFF0 ? 0x7FFFFFF0 : up);
    };
    *width = raise(*width);
    *height = raise(*height);
}

void texture_cache::reset()
{
    // Both containers hold pointers into m_regions, so they are emptied before it is resized.
    m_used.clear();
    m_free.clear();
    ++m_timestamp;
    m_generation_id = m_timestamp;
    if (m_locked_pixels)
        std::memset(m_locked_pixels, 0,
                    static_cast<std::size_t>(m_bytes_per_pixel) * static_cast<std::size_t>(m_width) *
                        static_cast<std::size_t>(m_height));
    const int count = (m_width / 16) * (m_height / 16);
    m_regions.resize(count);
    if (m_regions.size() != count || count == 0)
        return;
    std::memset(static_cast<void*>(m_regions.data()), 0, sizeof(region) * static_cast<std::size_t>(count));
    m_regions[0].m_width = m_width / 16;
    m_regions[0].m_height = m_height / 16;
    m_free.push_back(&m_regions[0]);
}

texture_cache::region* texture_cache::find_available_region(int width, int height)
{
    // Sizes are expected as multiples of 16; the division would cut 20 down to one cell.
    const int cw = width / 16;
    const int ch = height / 16;
    int best = -1;
    for (int k = 0; k < m_free.size(); ++k)
    {
        const region* r = m_free[k];
        if (r->m_width < cw || r->m_height < ch)
            continue;
        if (best < 0 || r->m_width < m_free[best]->m_width || r->m_height < m_free[best]->m_height)
            best = k;
    }
    if (best < 0)
        return nullptr;
    region* found = m_free[best];
    // Leaves the free list before the split, which appends the leftovers to that same list.
    m_free.remove(best);
    if (found->m_width > cw || found->m_height > ch)
        subdivide_region(found, cw, ch);
    return found;
}

texture_cache::region* texture_cache::find_used_region(int width, int height)
{
    const int cw = width / 16;
    const int ch = height / 16;
    region* oldest = nullptr;
    key oldest_key;
    for (auto it = m_used.begin(); it != m_used.end(); ++it)
    {
        region* r = it.get_value();
        if (r->m_width < cw || r->m_height < ch)
            continue;
        if (!oldest || r->m_timestamp < oldest->m_timestamp)
        {
            oldest = r;
            oldest_key = it.get_key();
        }
    }
    if (!oldest)
        return nullptr;
    // Removed after the loop by its copied key, so the iteration is not disturbed. The new
    // generation id then marks that a region handed out earlier has been taken away.
    m_used.remove(oldest_key);
    if (oldest->m_width > cw || oldest->m_height > ch)
        subdivide_region(oldest, cw, ch);
    m_generation_id = m_timestamp;
    return oldest;
}

void texture_cache::subdivide_region(region* r, int cell_width, int cell_height)
{
    const int index = get_region_index(r);
    const int columns = m_width / 16;
    // The right part is only as high as the piece kept, and the part below spans the full width,
    // so they do not overlap. Keeping 1 by 1 of 4 by 3 cells frees 3 by 1 and 4 by 2. The region
    // itself shrinks last because its old size is needed here.
    if (r->m_width > cell_width)
    {
        region& right = m_regions[index + cell_width];
        right.m_width = r->m_width - cell_width;
        right.m_height = cell_height;
        right.m_timestamp = 0;
        m_free.push_back(&right);
    }
    if (r->m_height > cell_height)
    {
        region& below = m_regions[index + cell_height * columns];
        below.m_width = r->m_width;
        below.m_height = r->m_height - cell_height;
        below.m_timestamp = 0;
        m_free.push_back(&below);
    }
    r->m_width = cell_width;
    r->m_height = cell_height;
}

void texture_cache::get_region_position(const region* r, int* x, int* y) const
{
    const int index = static_cast<int>(r - m_regions.data());
    const int columns = m_width / 16;
    *x = (index % columns) * 16;
    *y = (index / columns) * 16;
}

void texture_cache::set_context(player_context* context, context_role role)
{
    // Removing any earlier entry first keeps an atlas on the list at most once.
    for (int k = 0; k < s_context_atlases.size(); ++k)
    {
        if (s_context_atlases[k] == this)
        {
            s_context_atlases.remove(k);
            break;
        }
    }
    m_context = context;
    m_role = role;
    if (context)
        s_context_atlases.push_back(this);
}

texture_cache* texture_cache::get_context_atlas(const player_context* context, context_role role)
{
    for (int k = 0; k < s_context_atlases.size(); ++k)
    {
        texture_cache* atlas = s_context_atlases[k];
        if (context && atlas->m_context == context && atlas->m_role == role)
            return atlas;
    }
    return nullptr;
}

void texture_cache::unlock_all(const player_context* context)
{
    for (const context_role role : {GLYPH_ATLAS, BITMAP_GLYPH_ATLAS})
    {
        texture_cache* atlas = get_context_atlas(context, role);
        if (!atlas || !atlas->m_locked_pixels)
            continue;
        if (atlas->m_bitmap)
            atlas->m_bitmap->unlock();
        // Cleared so that reset does not write through the old pointer and a second call skips
        // this atlas.
        atlas->m_locked_pixels = nullptr;
    }
}

} // namespace flint
