// The drawing interface the display tree talks to. The engine's backend
// implements it; without one registered every drawing call is skipped.
#pragma once

#include "flash/flint_types.h"

#include <cstdint>

namespace flint
{

class bitmap_info;
class character;
class character_def;
class membuf;
class player_context;
class render_cache;
struct image_rgb;
struct image_rgba;

class render_handler
{
public:
    // How a bitmap fill continues beyond the bitmap.
    enum bitmap_wrap_mode
    {
        WRAP_REPEAT = 0,
        WRAP_CLAMP = 1,
    };

    virtual ~render_handler() = default;
    virtual void open() {}
    virtual void set_antialiased(bool) {}
    // Lets go of the textures of a movie being unloaded.
    virtual void reset() {}
    virtual void set_wire_frame(bool) {}
    virtual void set_orientation(int /*orientation*/) {}

    // Bitmaps. A handler without textures keeps the pixels on the CPU; the
    // engine's handler makes bitmaps that become engine textures when first
    // drawn.
    virtual bitmap_info* create_bitmap_info_empty();
    // 8-bit coverage of width x height pixels; data may be null.
    virtual bitmap_info* create_bitmap_info_alpha(int width, int height, const std::uint8_t* data);
    virtual bitmap_info* create_bitmap_info_rgb(const image_rgb* image);
    virtual bitmap_info* create_bitmap_info_rgba(const image_rgba* image);
    // Takes the image file's bytes over (the buffer is left empty).
    virtual bitmap_info* create_bitmap_info_native(int width, int height, membuf* data);
    // A bitmap that can be drawn into; null when the handler cannot.
    virtual bitmap_info* create_bitmap_info_target(int /*width*/, int /*height*/) { return nullptr; }
    // A new bitmap that draws the engine texture, sized from it; null when
    // the handler cannot draw textures.
    virtual bitmap_info* create_bitmap_info_texture(void* /*texture*/) { return nullptr; }

    virtual void begin_display(const rgba& /*background*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/,
                               float /*x0*/, float /*x1*/, float /*y0*/, float /*y1*/)
    {
    }
    virtual void end_display() {}
    // 0 and 2 are upright, 1 and 3 turned a quarter.
    virtual int get_orientation() { return 0; }
    virtual void set_blend_mode(int /*mode*/) {}
    // Draws into the bitmap's target from now on; null goes back to the
    // target drawn into before.
    virtual void set_target(bitmap_info*) {}
    virtual void clear_frame_buffer() {}
    virtual void read_frame_buffer(int /*x*/, int /*y*/, int /*width*/, int /*height*/, std::uint8_t* /*out*/) {}
    // Mode 0 starts every batch at the first vertex, mode 1 keeps what was
    // drawn; the batch grows to at least vertex_count vertices.
    virtual void set_buffer_capacity(int /*mode*/, int /*vertex_count*/) {}
    virtual void set_context(player_context*) {}
    // Records the bitmap quads drawn from now on into the cache (null stops).
    virtual void set_render_cache(render_cache*) {}

    // Everything drawn next goes through this matrix and colour transform.
    virtual void set_matrix(const matrix&) {}
    virtual void set_cxform(const cxform&) {}
    // Coordinates are x, y float pairs in twips, in the shape's own space.
    virtual void draw_mesh_strip(const void* /*coords*/, int /*vertex_count*/) {}
    virtual void draw_triangle_list(const void* /*coords*/, int /*vertex_count*/, const std::uint16_t* /*indices*/,
                                    int /*index_count*/)
    {
    }
    virtual void draw_line_strip(const void* /*coords*/, int /*vertex_count*/) {}
    // Draws the quads a cache recorded.
    virtual void draw(render_cache*) {}
    // Styles of the next meshes (fill side 0; side 1 is kept but not drawn)
    // and lines.
    virtual void fill_style_disable(int /*fill_side*/) {}
    virtual void fill_style_color(int /*fill_side*/, const rgba&) {}
    virtual void fill_style_bitmap(int /*fill_side*/, bitmap_info*, const matrix&, bitmap_wrap_mode) {}
    virtual void line_style_disable() {}
    virtual void line_style_color(rgba) {}
    // Twips.
    virtual void line_style_width(float) {}
    // The bitmap's uv rectangle over the coords rectangle, through m.
    virtual void draw_bitmap(const matrix& /*m*/, bitmap_info*, const rect& /*coords*/, const rect& /*uv*/,
                             rgba /*color*/)
    {
    }

    // Everything drawn between these two forms the mask until disable_mask.
    virtual void begin_submit_mask() {}
    virtual void end_submit_mask() {}
    virtual void disable_mask() {}
    // Draws what is queued.
    virtual void flush() {}
    virtual void set_cursor(int /*cursor*/) {}
    // Whether a rectangle in twips may show on the display.
    virtual bool is_visible(const rect&) { return true; }
    // A shape, morph or bitmap instance with its world transforms; the
    // default lets the definition draw itself (character_def::display).
    virtual void draw_character(character* instance, character_def* definition, const matrix& world,
                                const cxform& colour);
    virtual void begin_display_callback() {}
    virtual void end_display_callback() {}

    // Bitmap corners land on whole pixels (text sets it before its glyphs).
    bool m_pixel_snap = true;
};

void set_render_handler(render_handler* handler);
render_handler* get_render_handler();

// The bitmaps the rest of the runtime asks for, whether or not a handler is
// registered: the registered handler's, or else bitmaps that keep their
// pixels on the CPU.
namespace render
{

bitmap_info* create_bitmap_info_empty();
bitmap_info* create_bitmap_info_alpha(int width, int height, const std::uint8_t* data);
bitmap_info* create_bitmap_info_rgb(const image_rgb* image);
bitmap_info* create_bitmap_info_rgba(const image_rgba* image);
bitmap_info* create_bitmap_info_native(int width, int height, membuf* data);
bitmap_info* create_bitmap_info_texture(void* texture);

} // namespace render

} // namespace flint
