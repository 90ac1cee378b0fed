#pragma once

#include "engine/core/SColor.h"
#include "engine/video/textures/EPixelFormat.h"

#include <cstdint>
#include <cstring>

// Pixel words shared by the image's per-pixel operations and its blitters.
namespace travik::video::detail::image
{

inline std::uint16_t load16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void store16(std::uint8_t* p, std::uint16_t v)
{
    std::memcpy(p, &v, 2);
}

// The top five bits of each colour channel, and the alpha bit set for an
// alpha of 128 or more.
inline std::uint16_t toA1R5G5B5(const SColor& c)
{
    return static_cast<std::uint16_t>(((c.getAlpha() >> 7) << 15) | ((c.getRed() >> 3) << 10) |
                                      ((c.getGreen() >> 3) << 5) | (c.getBlue() >> 3));
}

// The colour as a word whose bytes follow the image's byte order; formats
// other than A8R8G8B8 and B8G8R8A8 get the colour's own bytes.
inline std::uint32_t toImageOrder(E_PIXEL_FORMAT format, const SColor& c)
{
    switch (format)
    {
    case EPF_A8R8G8B8:
        return c.getAlpha() | (c.getRed() << 8) | (c.getGreen() << 16) | (c.getBlue() << 24);
    case EPF_B8G8R8A8:
        return c.getBlue() | (c.getGreen() << 8) | (c.getRed() << 16) | (c.getAlpha() << 24);
    default:
        return c.color;
    }
}

} // namespace travik::video::detail::image
