// The colour arithmetic of the paint shop: RGB <-> HSL and the tints of the
// body texture's overlay and of the rims.
#pragma once

#include <cstdint>

// Four colours of three channels each, as the paint shop stores them.
struct CarCustomizeColor
{
    unsigned char bytes[12] = {};
};

// Hue in degrees 0..359, saturation and lightness in percent, truncated.
void RGBtoHSL(unsigned char r, unsigned char g, unsigned char b, unsigned& h, unsigned& s, unsigned& l);
void HSLtoRGB(unsigned& h, unsigned& s, unsigned& l, unsigned char& r, unsigned char& g, unsigned char& b);
// One channel's percentage from the two HSL terms; negative values give 0.
void HSLtoRGB_Subfunction(unsigned& out, double t2, double t1, double t);

namespace CarPaint
{
// Tints one body pixel by the overlay mask; the first and third channel
// change places in the result (byte 0 of the base goes to byte 2). The
// driver type decides whether the result is premultiplied by the alpha.
int CalculateOverlayColor(int base, int overlay, const CarCustomizeColor* colors, int driverType);
int CalculateRimsColor(int base, int overlay, int c1, int c2, int c3);
float InterpolateLinearf(float x0, float x1, float x, float y0, float y1);
} // namespace CarPaint
