// The filter engine: a pass before display that captures every visible
// character carrying filters, drawn alone into the frame buffer, into a
// 256 x 256 atlas, so that it can later be drawn as one textured rectangle.
// Nothing in the game starts it: characters other than text fields are
// drawn without their filters.
#pragma once

#include "flash/base/container.h"
#include "flash/base/smart_ptr.h"
#include "flash/flint_types.h"
#include "flash/text/flint_texture_cache.h"

#include <cstdint>

namespace flint
{

class character;
class root;

class filter_texture_cache : public texture_cache
{
public:
    filter_texture_cache();
};

struct filter_cache_infos
{
    // Weak: a removed character's entry is dropped, never used.
    weak_ptr<character> m_character;
    rect m_bound;
    texture_cache::region* m_region = nullptr;
    bool m_to_update = true;
};

struct filter;

class filter_engine : public filter_texture_cache
{
public:
    static filter_engine* s_instance;

    // A rectangle inside a pixel buffer the caller owns: x in bytes from
    // the row start, y in rows; 4 bytes per pixel (blue, green, red, alpha)
    // or 1 (coverage).
    struct raster
    {
        std::uint8_t* m_data = nullptr;
        int m_x = 0;
        int m_y = 0;
        int m_width = 0;
        int m_height = 0;
        int m_pitch = 0;
        int m_bpp = 1;
    };
    struct params
    {
        const filter* m_filter = nullptr;
        raster m_source;
        raster m_destination;
    };

    // The blur of a record runs its passes from source to destination; the
    // result is in the raster the destination then describes (the passes
    // exchange the two descriptions, not the pixels).
    static void apply(params& p);
    static void apply_blur_h(const params& p);
    static void apply_blur_v(const params& p);
    static void copy(const raster& source, const raster& destination);
    static void clear(const raster& r);
    // Source over destination, 4 bytes a pixel, premultiplied: both walked
    // from their data (x and y unused), source rows width x 4 bytes apart,
    // destination rows pitch apart.
    static void blend(const raster& source, const raster& destination);
    // The shadow of the source's alpha in the record's colour, moved by its
    // distance along its angle; with flag byte 0x20 the source is then
    // drawn over it. Only pixels inside the destination rectangle are
    // written.
    static void apply_shadow(const params& p);
    // Sets the destination rectangle a filter of the source needs.
    static void prepare(params& p);
    static void apply_glow(const params&) {}

    // The capture pass over the root's movie.
    void run(root* movie_root);
    void collect_filtered_characters(character* start);
    // Reads a rectangle of the frame buffer and turns its pixels into
    // blue, green, red, alpha order with the alpha's square-root weighting.
    void read_frame_buffer(int x, int y, int width, int height);
    // Draws the character from the atlas; false when it must be drawn
    // normally (being captured, or never captured).
    bool display_cached(character* ch);

    const array<character*>& get_filtered_characters() const { return m_filtered; }
    const array<std::uint8_t>& get_frame_buffer() const { return m_frame_buffer; }
    const filter_cache_infos* find_entry(const character* ch) const;
    int get_cache_size() const { return m_cache.size(); }
    // Pixels, each a multiple of 16 and at least 16.
    static void get_region_size(const rect& bound, int* width, int* height);

private:
    void give_region(filter_cache_infos* entry);
    void capture(filter_cache_infos* entry, int viewport_height);

    array<character*> m_filtered;
    array<std::uint8_t> m_frame_buffer;
    array<filter_cache_infos> m_cache;
    character* m_current = nullptr;
};

// Exchanges the two descriptions, not the pixels.
void swap(filter_engine::raster& a, filter_engine::raster& b);

// Fills 2 x radius + 1 weights summing to 1 (radius 1 to 128).
void gaussian_kernel(float* values, int radius);

void create_filter_engine();
void close_filter_engine();

} // namespace flint
