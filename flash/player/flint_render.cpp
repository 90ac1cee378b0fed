/*
 * Supplies the render handler's default behaviour and the free functions through which other code
 * makes bitmaps. Each free function asks for the current handler on every call and forwards to it,
 * so a handler's own overrides take effect; with no handler, most fall back to plain bitmap
 * descriptions.
 */
#include "flash/player/flint_render.h"

#include "flash/base/image.h"
#include "flash/base/membuf.h"
#include "flash/loader/flint_character_def.h"

#include <cstddef>

namespace flint
{

// The matrix and colour transform are ignored here: the definition displays the instance itself. A
// handler that needs them must override this.
void render_handler::draw_character(character* instance, character_def* definition, const matrix&, const cxform&)
{
    if (definition && instance)
        definition->display(instance);
}

bitmap_info* render_handler::create_bitmap_info_empty()
{
    return bitmap_info::create_empty();
}

bitmap_info* render_handler::create_bitmap_info_alpha(int width, int height, const std::uint8_t* data)
{
    bitmap_info* info = bitmap_info::create_empty();
    // An empty size gives an info without dimensions, never null.
    if (width <= 0 || height <= 0)
        return info;
    info->set_dimension(width, height);
    // Multiplied in 64 bits because the int product can overflow: 65536 x 65536 is 4294967296. A
    // product above the int limit, or null data, leaves an info that has its size but no pixels.
    const long long bytes = static_cast<long long>(width) * height;
    // One byte a pixel, so the row pitch equals the width.
    if (data && bytes <= 0x7FFFFFFF)
        info->adopt_pixels(bitmap_info::ALPHA, width, data, static_cast<int>(bytes));
    return info;
}

bitmap_info* render_handler::create_bitmap_info_rgb(const image_rgb* image)
{
    return bitmap_info::create_rgb(image);
}

bitmap_info* render_handler::create_bitmap_info_rgba(const image_rgba* image)
{
    return bitmap_info::create_rgba(image);
}

bitmap_info* render_handler::create_bitmap_info_native(int width, int height, membuf* data)
{
    return bitmap_info::create_native(width, height, data);
}

namespace render
{

bitmap_info* create_bitmap_info_empty()
{
    // A 2 x 2 coverage whose first pixel is opaque.
    static const std::uint8_t pixels[4] = {0xFF, 0, 0, 0};
    if (render_handler* handler = get_render_handler())
        return handler->create_bitmap_info_alpha(2, 2, pixels);
    return bitmap_info::create_empty();
}

// Without a handler the size and the data are both dropped and an empty info comes back.
bitmap_info* create_bitmap_info_alpha(int width, int height, const std::uint8_t* data)
{
    render_handler* handler = get_render_handler();
    return handler ? handler->create_bitmap_info_alpha(width, height, data) : bitmap_info::create_empty();
}

bitmap_info* create_bitmap_info_rgb(const image_rgb* image)
{
    render_handler* handler = get_render_handler();
    return handler ? handler->create_bitmap_info_rgb(image) : bitmap_info::create_rgb(image);
}

bitmap_info* create_bitmap_info_rgba(const image_rgba* image)
{
    render_handler* handler = get_render_handler();
    return handler ? handler->create_bitmap_info_rgba(image) : bitmap_info::create_rgba(image);
}

bitmap_info* create_bitmap_info_native(int width, int height, membuf* data)
{
    render_handler* handler = get_render_handler();
    return handler ? handler->create_bitmap_info_native(width, height, data)
                   : bitmap_info::create_native(width, height, data);
}

// Has no fallback, unlike the others: without a handler the result is null, and callers must be
// ready for it.
bitmap_info* create_bitmap_info_texture(void* texture)
{
    render_handler* handler = get_render_handler();
    return handler ? handler->create_bitmap_info_texture(texture) : nullptr;
}

} // namespace render

} // namespace flint
