// CPU-side images handed from the decoders and rasterisers to the render
// layer: RGB (rows padded to 4 bytes), RGBA and 8-bit alpha, top row first.
#pragma once

#include "flash/flint_allocator.h"

#include <cstdint>

namespace flint
{

class rt_file;

struct image_base
{
    FLINT_RUNTIME_ALLOCATED

    enum id_image
    {
        RGB = 1,
        RGBA = 2,
        ALPHA = 3,
    };

    id_image m_type;
    std::uint8_t* m_data = nullptr;
    int m_width;
    int m_height;
    int m_pitch;

    image_base(std::uint8_t* data, int width, int height, int pitch, id_image type);
    image_base(const image_base&) = delete;
    image_base& operator=(const image_base&) = delete;
    virtual ~image_base();
};

struct image_rgb : image_base
{
    image_rgb(std::uint8_t* data, int width, int height);
};

struct image_rgba : image_base
{
    image_rgba(std::uint8_t* data, int width, int height);
    void set_pixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
};

struct image_alpha : image_base
{
    image_alpha(std::uint8_t* data, int width, int height);
    void set_pixel(int x, int y, std::uint8_t value);
    std::uint32_t compute_hash() const;
    bool operator==(const image_alpha& other) const;
};

// The buffers are not cleared. Null when a size is not positive, the buffer
// would not fit in an int, or memory ran out.
image_rgb* create_rgb(int width, int height);
image_rgba* create_rgba(int width, int height);
image_alpha* create_alpha(int width, int height);

std::uint8_t* scanline(image_base* image, int y);
const std::uint8_t* scanline(const image_base* image, int y);

// Halves an RGB or RGBA image in place (2x2 box filter when both sides halve
// exactly, else the pixels are left as they are).
void make_next_miplevel(image_base* image);

// An uncompressed 32-bit TGA, bottom row first, pixels as B, G, R, A.
void write_tga(rt_file* out, const image_rgba* image);

} // namespace flint
