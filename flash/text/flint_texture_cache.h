// An atlas: one writable texture divided into cells of 16 x 16 pixels, handed
// out as rectangles of whole cells (best fit, the rest split off) and found
// again by a 16-byte key of the owner's. When nothing is free the owner may
// take back the least recently used rectangle; every time rectangles may
// have been reused the generation id changes, which tells recorded quads
// that their texture coordinates are stale.
#pragma once

#include "flash/base/container.h"
#include "flash/base/smart_ptr.h"

#include <cstdint>

namespace flint
{

class bitmap_info;
class player_context;

class texture_cache
{
public:
    // A rectangle of cells, stored at the entry of its top-left cell.
    struct region
    {
        // The owner's use counter at the rectangle's last use.
        std::uint64_t m_timestamp = 0;
        int m_width = 0;
        int m_height = 0;
    };

    struct key
    {
        std::uint32_t m_words[4] = {0, 0, 0, 0};
        bool operator==(const key& other) const
        {
            return m_words[0] == other.m_words[0] && m_words[1] == other.m_words[1] &&
                   m_words[2] == other.m_words[2] && m_words[3] == other.m_words[3];
        }
    };

    // The atlases a player context's text draws from.
    enum context_role
    {
        GLYPH_ATLAS = 0,
        BITMAP_GLYPH_ATLAS = 1,
    };

    // Needs a registered render handler for its bitmap. With a render target
    // the texture can be drawn into; otherwise it is written through lock.
    texture_cache(int width, int height, int bytes_per_pixel, bool render_target);
    virtual ~texture_cache();
    texture_cache(const texture_cache&) = delete;
    texture_cache& operator=(const texture_cache&) = delete;

    // Raises each to the next multiple of 16, at least 16.
    static void get_region_size_requirement(int* width, int* height);
    // Sizes in pixels, already raised. A free rectangle of at least that size
    // taken off the free list, or null.
    region* find_available_region(int width, int height);
    // An occupied rectangle taken back (its key forgotten), or null.
    region* find_used_region(int width, int height);
    void subdivide_region(region* r, int cell_width, int cell_height);
    // Everything free, nothing mapped, a new generation.
    void reset();

    // Owners map their keys to the rectangles they fill.
    void add(const key& k, region* r) { m_used.set(k, r); }
    region* find(const key& k) const
    {
        region* r = nullptr;
        return m_used.get(k, &r) ? r : nullptr;
    }
    // The pixel position of a rectangle's top-left corner.
    void get_region_position(const region* r, int* x, int* y) const;
    int get_region_index(const region* r) const { return static_cast<int>(r - m_regions.data()); }
    region* get_region(int index) { return &m_regions[index]; }
    int get_free_count() const { return m_free.size(); }
    int get_used_count() const { return m_used.size(); }
    region* get_free(int index) const { return m_free[index]; }

    bitmap_info* get_bitmap() const { return m_bitmap.get_ptr(); }
    int get_width() const { return m_width; }
    int get_height() const { return m_height; }
    int get_bytes_per_pixel() const { return m_bytes_per_pixel; }
    std::uint64_t get_timestamp() const { return m_timestamp; }
    // Owners stamp a region with the use counter and then raise it.
    std::uint64_t next_timestamp() { return m_timestamp++; }
    std::uint64_t get_generation_id() const { return m_generation_id; }

    // Owners lock the bitmap and keep its pixels here while they write.
    std::uint8_t* m_locked_pixels = nullptr;

    // Makes the atlas the context's atlas of that role (null context: none).
    void set_context(player_context* context, context_role role);
    // The atlas of the role of a context, or null.
    static texture_cache* get_context_atlas(const player_context* context, context_role role);
    // Unlocks the context's atlases that are locked: what was written goes to
    // the texture before the next draw.
    static void unlock_all(const player_context* context);

private:
    std::uint64_t m_timestamp = 0;
    std::uint64_t m_generation_id = 0;
    array<region> m_regions;
    array<region*> m_free;
    hash<key, region*> m_used;
    smart_ptr<bitmap_info> m_bitmap;
    int m_bytes_per_pixel;
    int m_width;
    int m_height;
    const player_context* m_context = nullptr;
    context_role m_role = GLYPH_ATLAS;
};

} // namespace flint
