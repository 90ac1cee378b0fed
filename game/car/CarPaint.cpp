#include "game/car/CarPaint.h"

#include <algorithm>

void RGBtoHSL(unsigned char r, unsigned char g, unsigned char b, unsigned& h, unsigned& s, unsigned& l)
{
    const double R = r / 255.0;
    const double G = g / 255.0;
    const double B = b / 255.0;
    const double M = std::max({R, G, B});
    const double m = std::min({R, G, B});
    const double L = (M + m) / 2.0;
    if (M == m)
    {
        h = 0;
        s = 0;
        l = static_cast<unsigned>(L * 100.0);
        return;
    }
    const double d = M - m;
    const double S = L < 0.5 ? d / (M + m) : d / (2.0 - M - m);
    double H;
    if (B == M)
        H = (R - G) / d + 4.0;
    else if (G == M)
        H = (B - R) / d + 2.0;
    else
        H = (G - B) / d;
    H *= 60.0;
    if (H < 0.0)
        H += 360.0;
    h = static_cast<unsigned>(H);
    s = static_cast<unsigned>(S * 100.0);
    l = static_cast<unsigned>(L * 100.0);
}

void HSLtoRGB_Subfunction(unsigned& out, double t2, double t1, double t)
{
    double v;
    if (6.0 * t < 1.0)
        v = (t1 + (t2 - t1) * 6.0 * t) * 100.0;
    else if (2.0 * t < 1.0)
        v = t2 * 100.0;
    else if (3.0 * t < 2.0)
        v = (t1 + (t2 - t1) * (0.66666 - t) * 6.0) * 100.0;
    else
        v = t1 * 100.0;
    out = v <= 0.0 ? 0u : static_cast<unsigned>(v);
}

void HSLtoRGB(unsigned& h, unsigned& s, unsigned& l, unsigned char& r, unsigned char& g, unsigned char& b)
{
    unsigned pr = l;
    unsigned pg = l;
    unsigned pb = l;
    if (s != 0)
    {
        const double L = l / 100.0;
        const double S = s / 100.0;
        const double t2 = L < 0.5 ? L * (1.0 + S) : L + S - L * S;
        const double t1 = 2.0 * L - t2;
        const double H = h / 360.0;
        double tr = H + 0.33333;
        if (tr > 1.0)
            tr -= 1.0;
        double tb = H - 0.33333;
        if (tb < 0.0)
            tb += 1.0;
        HSLtoRGB_Subfunction(pr, t2, t1, tr);
        HSLtoRGB_Subfunction(pg, t2, t1, H);
        HSLtoRGB_Subfunction(pb, t2, t1, tb);
    }
    // Percentages above 100 (from out-of-range input) stay within a byte.
    auto toByte = [](unsigned p) { return static_cast<unsigned char>(std::min(p / 100.0 * 255.0, 255.0)); };
    r = toByte(pr);
    g = toByte(pg);
    b = toByte(pb);
}

namespace
{

int paintByte(int word, int index)
{
    return static_cast<int>((static_cast<std::uint32_t>(word) >> (8 * index)) & 0xFF);
}

int paintTint(double strength, int colour, int baseByte)
{
    const int v = static_cast<int>(strength * colour - (128 - baseByte));
    return std::clamp(v, 0, 255);
}

int paintWord(int alpha, int byte2, int byte1, int byte0)
{
    return static_cast<int>((static_cast<std::uint32_t>(alpha) << 24) | (static_cast<std::uint32_t>(byte2) << 16) |
                            (static_cast<std::uint32_t>(byte1) << 8) | static_cast<std::uint32_t>(byte0));
}

} // namespace

namespace CarPaint
{

int CalculateOverlayColor(int base, int overlay, const CarCustomizeColor* colors, int driverType)
{
    if (static_cast<std::uint32_t>(overlay) == 0xFF000000u || !colors)
        return base;
    const int a = 255 - paintByte(overlay, 3);
    const int b0 = paintByte(overlay, 0);
    const int b1 = paintByte(overlay, 1);
    const int b2 = paintByte(overlay, 2);
    const int m = std::max({a, b0, b1, b2});
    int colour;
    if (a == m)
        colour = 3;
    else if (b0 == m)
        colour = 2;
    else if (b1 == m)
        colour = 0;
    else
        colour = 1;
    const double x = std::min(m / 255.0, 1.0);
    const int alpha = paintByte(base, 3);
    int v[3];
    for (int i = 0; i < 3; ++i)
    {
        v[i] = paintTint(x, colors->bytes[colour * 3 + i], paintByte(base, i));
        if (driverType != 0)
            v[i] = v[i] * alpha / 255;
    }
    return paintWord(alpha, v[0], v[1], v[2]);
}

int CalculateRimsColor(int base, int overlay, int c1, int c2, int c3)
{
    if (static_cast<std::uint32_t>(overlay) == 0xFF000000u)
        return base;
    const double x = std::min(paintByte(overlay, 1) / 255.0, 1.0);
    return paintWord(paintByte(base, 3), paintTint(x, c1, paintByte(base, 0)), paintTint(x, c2, paintByte(base, 1)),
                     paintTint(x, c3, paintByte(base, 2)));
}

float InterpolateLinearf(float x0, float x1, float x, float y0, float y1)
{
    return y0 + (x - x0) * ((y1 - y0) / (x1 - x0));
}

} // namespace CarPaint
