#pragma once

// Paint and rims colour arithmetic of a race car: the HSL conversions, the
// softening of a catalogue colour before it is painted, the per-pixel body
// overlay and rims formulas, and whole-image runs of them. Pixels are
// 32-bit words as the TGA images hold them (blue in bits 0 to 7, green in
// 8 to 15, red in 16 to 23, alpha in 24 to 31).
#include <cstddef>
#include <cstdint>

namespace travik::video
{
class CImage;
}

// Four paint colours of three bytes each (slot 1 first); a slot's bytes are
// red, green, blue of the catalogue's 0xRRGGBB colour.
struct CarCustomizeColor
{
    std::uint8_t slot[4][3] = {};

    // Fills slot 1..3 (index 0..2) from a 0xRRGGBB word.
    void SetSlot(int index, std::uint32_t rgb);
};

// Hue in whole degrees (0 to 359), saturation and lightness in whole
// percent, each truncated.
void RGBtoHSL(unsigned char r, unsigned char g, unsigned char b, unsigned int& h, unsigned int& s,
              unsigned int& l);
// The inverse; lightness and saturation above 100 are taken as 100, so a
// very light colour comes out white rather than wrapping to a dark one.
void HSLtoRGB(unsigned int h, unsigned int s, unsigned int l, unsigned char& r, unsigned char& g,
              unsigned char& b);

// Softens a catalogue colour before painting: every colour that is not a
// grey loses 38 % of its saturation and gains 5 % of lightness.
void PreparePaintColor(std::uint8_t rgb[3]);

// One body pixel painted through its mask pixel with the four colours,
// premultiplied by the pixel's alpha unless told otherwise (the software
// driver's textures are not).
std::uint32_t CalculateOverlayColor(std::uint32_t pixel, std::uint32_t mask, const CarCustomizeColor& colors,
                                    bool premultiply = true);
// One rims pixel painted through its mask pixel with one colour.
std::uint32_t CalculateRimsColor(std::uint32_t pixel, std::uint32_t mask, int c1, int c2, int c3);

// The overlay over count pixels; a run of equal (pixel, mask) pairs is
// computed once.
void PaintBodyPixels(const std::uint32_t* body, const std::uint32_t* mask, std::uint32_t* out,
                     std::size_t count, const CarCustomizeColor& colors);
void PaintRimsPixels(const std::uint32_t* base, const std::uint32_t* mask, std::uint32_t* out,
                     std::size_t count, int c1, int c2, int c3);

// Copies at most size bytes of the image's first level into the buffer and
// zeroes the rest of the buffer, so that a missing, short or wider image
// never leaves stale memory behind nor reads past its pixels. Returns the
// bytes copied (0 for a null image).
std::size_t CopyImageToBuffer(const travik::video::CImage* image, void* buffer, std::size_t size);
