/*
 * Recolours car textures one 32-bit pixel at a time and prepares the paint colours used for it.
 * PreparePaintColor goes through RGBtoHSL and HSLtoRGB to soften a colour, while the overlay and
 * rims formulas mix a paint with a pixel by the strength of its mask. The Paint functions run
 * those formulas over whole images and reuse the previous result for repeated pixels. Nothing is
 * kept between calls.
 */
#include "game/car/CarPaint.h"

#include "engine/video/textures/CImage.h"

#include <algorithm>
#include <cstring>

void CarCustomizeColor::SetSlot(int index, std::uint32_t rgb)
{
    // Index 3, the fourth colour, is accepted too; other indexes are ignored.
    if (index < 0 || index > 3)
        return;
    slot[index][0] = static_cast<std::uint8_t>(rgb >> 16);
    slot[index][1] = static_cast<std::uint8_t>(rgb >> 8);
    slot[index][2] = static_cast<std::uint8_t>(rgb);
}

void RGBtoHSL(unsigned char r, unsigned char g, unsigned char b, unsigned int& h, unsigned int& s,
              unsigned int& l)
{
    const double rf = r / 255.0;
    const double gf = g / 255.0;
    const double bf = b / 255.0;
    const double high = std::max({rf, gf, bf});
    const double low = std::min({rf, gf, bf});
    const double light = (high + low) / 2.0;
    double hue = 0.0;
    double saturation = 0.0;
    // Greys skip this block, which avoids dividing by a zero range, and come out with hue and
    // saturation 0.
    if (high != low)
    {
        const double range = high - low;
        saturation = light < 0.5 ? range / (high + low) : range / (2.0 - high - low);
        // On a tie blue is tested first, then green. Magenta, with red and blue equal, gives 60 x
        // (1 + 4) = 300.
        if (high == bf)
            hue = 60.0 * ((rf - gf) / range + 4.0);
        else if (high == gf)
            hue = 60.0 * ((bf - rf) / range + 2.0);
        else
            hue = 60.0 * ((gf - bf) / range);
        // Only the red branch can go negative, when blue exceeds green.
        if (hue < 0.0)
            hue += 360.0;
    }
    h = static_cast<unsigned int>(hue);
    s = static_cast<unsigned int>(saturation * 100.0);
    l = static_cast<unsigned int>(light * 100.0);
}

namespace
{

// One channel as a whole percentage. The thirds are the five-digit
// constants the colour tables were made with, not exact thirds, and the
// percentage is truncated before it becomes a byte.
unsigned int paintHueChannel(double t2, double t1, double t)
{
    double out;
    if (6.0 * t < 1.0)
        out = (t1 + (t2 - t1) * 6.0 * t) * 100.0;
    else if (2.0 * t < 1.0)
        out = t2 * 100.0;
    else if (3.0 * t < 2.0)
        out = (t1 + (t2 - t1) * (0.66666 - t) * 6.0) * 100.0;
    else
        out = t1 * 100.0;
    // Rounding can leave a tiny negative value, and converting that to unsigned would be
    // undefined.
    return out > 0.0 ? static_cast<unsigned int>(out) : 0u;
}

// Lightness is held at 100 % at most, so the bytes never wrap.
unsigned char paintToByte(unsigned int percent)
{
    return static_cast<unsigned char>(static_cast<unsigned int>(percent / 100.0 * 255.0));
}

int paintClamp(float value)
{
    // Drops the fraction first, then limits to a byte, so sums below 0 or above 255 saturate
    // instead of wrapping.
    return std::clamp(static_cast<int>(value), 0, 255);
}

} // namespace

void HSLtoRGB(unsigned int h, unsigned int s, unsigned int l, unsigned char& r, unsigned char& g,
              unsigned char& b)
{
    l = std::min(l, 100u);
    s = std::min(s, 100u);
    if (s == 0)
    {
        r = g = b = paintToByte(l);
        return;
    }
    const double light = l / 100.0;
    const double saturation = s / 100.0;
    // t2 and t1 are the upper and lower channel levels. Each channel then reads its level from the
    // hue, shifted by a third of the circle for red and blue and wrapped back into 0 to 1.
    const double t2 = light < 0.5 ? light * (1.0 + saturation) : light + saturation - light * saturation;
    const double t1 = 2.0 * light - t2;
    const double hue = (h % 360u) / 360.0;
    double red = hue + 0.33333;
    if (red > 1.0)
        red -= 1.0;
    double blue = hue - 0.33333;
    if (blue < 0.0)
        blue += 1.0;
    r = paintToByte(paintHueChannel(t2, t1, red));
    g = paintToByte(paintHueChannel(t2, t1, hue));
    b = paintToByte(paintHueChannel(t2, t1, blue));
}

void PreparePaintColor(std::uint8_t rgb[3])
{
    unsigned int h = 0;
    unsigned int s = 0;
    unsigned int l = 0;
    RGBtoHSL(rgb[0], rgb[1], rgb[2], h, s, l);
    // Colours with both hue and saturation at 5 or less keep their values but still make the round
    // trip, whose truncation can darken them slightly: grey 128 returns as 127. Pure red becomes
    // hue 0, saturation 62, lightness 52, and comes out as 206, 56, 56.
    if (h > 5 || s > 5)
    {
        s = static_cast<unsigned int>(static_cast<float>(s) * 0.62f);
        l = std::min(static_cast<unsigned int>(static_cast<float>(l) * 1.05f), 100u);
    }
    HSLtoRGB(h, s, l, rgb[0], rgb[1], rgb[2]);
}

std::uint32_t CalculateOverlayColor(std::uint32_t pixel, std::uint32_t mask, const CarCustomizeColor& colors,
                                    bool premultiply)
{
    // Opaque black in the mask means unpainted: the pixel is returned as it is, without
    // premultiplying.
    if (mask == 0xFF000000u)
        return pixel;
    // Mask alpha counts inverted, so a transparent mask selects slot 4. Otherwise the strongest
    // channel decides: blue slot 3, green slot 1, red slot 2. Ties follow the order of the tests
    // below.
    const int m0 = 255 - static_cast<int>(mask >> 24);
    const int m3 = static_cast<int>((mask >> 16) & 0xFF);
    const int m2 = static_cast<int>((mask >> 8) & 0xFF);
    const int m1 = static_cast<int>(mask & 0xFF);
    const int x = std::max({m0, m1, m2, m3});
    int slot = 2;
    if (m0 == x)
        slot = 4;
    else if (m1 == x)
        slot = 3;
    else if (m2 == x)
        slot = 1;
    const std::uint8_t* c = colors.slot[slot - 1];
    const float h = std::min(static_cast<float>(x) / 255.0f, 1.0f);
    const int a = static_cast<int>(pixel >> 24);
    const int scale = premultiply ? a : 255;
    // A texture value of 128 is neutral and shows the paint itself at full mask; other values
    // lighten or darken it. Paint 100 on a channel of 150 gives 122, and with alpha 128
    // premultiplying makes that 61. Clamping before scaling keeps each result within its byte.
    const int low = paintClamp(h * c[2] + static_cast<float>((pixel >> 16) & 0xFF) - 128.0f) * scale / 255;
    const int mid = paintClamp(h * c[1] + static_cast<float>((pixel >> 8) & 0xFF) - 128.0f) * scale / 255;
    const int high = paintClamp(h * c[0] + static_cast<float>(pixel & 0xFF) - 128.0f) * scale / 255;
    return static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(mid) << 8 |
           static_cast<std::uint32_t>(high) << 16 | static_cast<std::uint32_t>(a) << 24;
}

std::uint32_t CalculateRimsColor(std::uint32_t pixel, std::uint32_t mask, int c1, int c2, int c3)
{
    if (mask == 0xFF000000u)
        return pixel;
    // Only the mask's green byte sets the strength. Unlike the body overlay, the result is not
    // multiplied by alpha, which passes through unchanged.
    const float x = std::min(static_cast<float>((mask >> 8) & 0xFF) / 255.0f, 1.0f);
    const int low =
        paintClamp(x * static_cast<float>(c3) + static_cast<float>((pixel >> 16) & 0xFF) - 128.0f);
    const int mid = paintClamp(x * static_cast<float>(c2) + static_cast<float>((pixel >> 8) & 0xFF) - 128.0f);
    const int high = paintClamp(x * static_cast<float>(c1) + static_cast<float>(pixel & 0xFF) - 128.0f);
    return static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(mid) << 8 |
           static_cast<std::uint32_t>(high) << 16 | (pixel & 0xFF000000u);
}

void PaintBodyPixels(const std::uint32_t* body, const std::uint32_t* mask, std::uint32_t* out,
                     std::size_t count, const CarCustomizeColor& colors)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        // The comparison rereads the previous inputs, so out must not overlap body or mask;
        // painting in place would compare against painted pixels. The first pixel has no
        // predecessor and is computed directly.
        if (i > 0 && body[i] == body[i - 1] && mask[i] == mask[i - 1])
            out[i] = out[i - 1];
        else
            out[i] = CalculateOverlayColor(body[i], mask[i], colors);
    }
}

void PaintRimsPixels(const std::uint32_t* base, const std::uint32_t* mask, std::uint32_t* out,
                     std::size_t count, int c1, int c2, int c3)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        // Same reuse as in PaintBodyPixels, with the same need for a separate out buffer. The
        // three colour arguments stay fixed for the run, so equal inputs give equal results.
        if (i > 0 && base[i] == base[i - 1] && mask[i] == mask[i - 1])
            out[i] = out[i - 1];
        else
            out[i] = CalculateRimsColor(base[i], mask[i], c1, c2, c3);
    }
}

std::size_t CopyImageToBuffer(const travik::video::CImage* image, void* buffer, std::size_t size)
{
    if (buffer == nullptr)
        return 0;
    std::size_t copied = 0;
    if (image != nullptr && image->data != nullptr && image->height > 0)
    {
        const std::size_t level0 =
            static_cast<std::size_t>(image->pitch) * static_cast<std::size_t>(image->height);
        // The smallest of the three limits guards both ends: the buffer's size, the first level's
        // bytes and the data held. With size 4096, pitch 128, height 16 and 2730 bytes of data,
        // 2048 are copied and 2048 zeroed.
        copied = std::min({size, level0, image->dataSize});
        std::memcpy(buffer, image->data, copied);
    }
    // Copied never exceeds size, so the subtraction cannot wrap; without a usable image the whole
    // buffer is zeroed.
    std::memset(static_cast<std::uint8_t*>(buffer) + copied, 0, size - copied);
    return copied;
}
