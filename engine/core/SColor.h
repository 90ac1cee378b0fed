#pragma once

#include <algorithm>
#include <cstdint>

namespace travik::video
{

// Four 8-bit channels in one 32-bit word: red in bits 0-7, green 8-15, blue
// 16-23 and alpha 24-31, so the bytes in memory are red, green, blue, alpha.
class SColor
{
public:
    constexpr SColor() : color(0) {}
    constexpr explicit SColor(std::uint32_t word) : color(word) {}
    constexpr SColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255)
        : color((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16) | ((a & 0xFF) << 24))
    {
    }

    constexpr std::uint32_t getRed() const { return color & 0xFF; }
    constexpr std::uint32_t getGreen() const { return (color >> 8) & 0xFF; }
    constexpr std::uint32_t getBlue() const { return (color >> 16) & 0xFF; }
    constexpr std::uint32_t getAlpha() const { return color >> 24; }

    void setRed(std::uint32_t v) { color = (color & ~0xFFu) | (v & 0xFF); }
    void setGreen(std::uint32_t v) { color = (color & ~0xFF00u) | ((v & 0xFF) << 8); }
    void setBlue(std::uint32_t v) { color = (color & ~0xFF0000u) | ((v & 0xFF) << 16); }
    void setAlpha(std::uint32_t v) { color = (color & 0xFFFFFFu) | ((v & 0xFF) << 24); }
    void set(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
    {
        *this = SColor(r, g, b, a);
    }

    constexpr bool operator==(const SColor& o) const { return color == o.color; }
    constexpr bool operator!=(const SColor& o) const { return color != o.color; }

    // d = 1 gives this colour, d = 0 the other; d is clamped to 0 .. 1.
    SColor getInterpolated(const SColor& other, float d) const
    {
        const float t = std::clamp(d, 0.0f, 1.0f);
        return SColor(lerpChannel(getRed(), other.getRed(), t), lerpChannel(getGreen(), other.getGreen(), t),
                      lerpChannel(getBlue(), other.getBlue(), t),
                      lerpChannel(getAlpha(), other.getAlpha(), t));
    }

    std::uint32_t color;

private:
    static std::uint32_t lerpChannel(std::uint32_t self, std::uint32_t other, float t)
    {
        const float value =
            static_cast<float>(self) + (1.0f - t) * (static_cast<float>(other) - static_cast<float>(self));
        return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 255.0f));
    }
};

// Red, green, blue and alpha as floats, normally 0 to 1.
class SColorf
{
public:
    constexpr SColorf() : r(0), g(0), b(0), a(1) {}
    constexpr SColorf(float nr, float ng, float nb, float na = 1.0f) : r(nr), g(ng), b(nb), a(na) {}
    constexpr explicit SColorf(const SColor& c)
        : r(c.getRed() / 255.0f), g(c.getGreen() / 255.0f), b(c.getBlue() / 255.0f), a(c.getAlpha() / 255.0f)
    {
    }

    constexpr bool operator==(const SColorf& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(const SColorf& o) const { return !(*this == o); }

    // Each channel clamped to 0 .. 1 and rounded to the nearest byte.
    SColor toSColor() const { return SColor(toByte(r), toByte(g), toByte(b), toByte(a)); }

    // d = 1 gives this colour, d = 0 the other.
    SColorf getInterpolated(const SColorf& other, float d) const
    {
        const float inv = 1.0f - d;
        return SColorf(other.r * inv + r * d, other.g * inv + g * d, other.b * inv + b * d,
                       other.a * inv + a * d);
    }

    float r;
    float g;
    float b;
    float a;

private:
    static std::uint32_t toByte(float v)
    {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
};

} // namespace travik::video
