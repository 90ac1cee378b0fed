// In-place filters on level 0 of a texture's client copy: colour keys for
// font and glyph textures, and height maps turned into normal maps.
#include "engine/core/Printer.h"
#include "engine/video/textures/CTextureManager.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace travik::video
{

namespace
{

// The alpha bit sits above three five-bit colour fields, so OR-ing it in makes a 16-bit texel
// opaque without touching its colour.
constexpr std::uint16_t Alpha1555 = 0x8000;

// SMappedLevel depends on this pair: it takes four bytes per texel for EPF_A8R8G8B8 and two for
// anything else, so a format added here needs its size there.
bool isAlphaFilterFormat(E_PIXEL_FORMAT format)
{
    return format == EPF_A1R5G5B5 || format == EPF_A8R8G8B8;
}

// Drops the low three bits of each channel and sets alpha: red 255, green 128, blue 0 become
// 0x7C00 | 0x200 | 0x8000 = 0xFE00. Inputs must stay within 0 to 255, or one field spills into the
// next.
std::uint16_t pack1555(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return static_cast<std::uint16_t>(Alpha1555 | (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
}

// Works on single bytes, low byte first, so neither the texel's alignment nor the host's byte
// order matters; store16 is the inverse.
std::uint16_t load16(const std::uint8_t* texel)
{
    return static_cast<std::uint16_t>(texel[0] | texel[1] << 8);
}

void store16(std::uint8_t* texel, std::uint16_t value)
{
    texel[0] = static_cast<std::uint8_t>(value);
    texel[1] = static_cast<std::uint8_t>(value >> 8);
}

// Level 0 of face 0 mapped for writing, with its size in texels.
struct SMappedLevel
{
    // Members initialise in declaration order, so bytesPerTexel must stay declared ahead of
    // rowTexels, which divides by it. Taken from the pitch, rowTexels also counts padding at the
    // end of a row.
    SMappedLevel(const boost::intrusive_ptr<ITexture>& texture)
        : mapping(texture), bytesPerTexel(texture->getPixelFormat() == EPF_A8R8G8B8 ? 4u : 2u),
          rowTexels(texture->getPitch() / bytesPerTexel), rows(static_cast<std::size_t>(texture->getHeight()))
    {
    }

    std::uint8_t* data() const { return static_cast<std::uint8_t*>(mapping.get()); }
    std::size_t texelCount() const { return rowTexels * rows; }

    SMapTextureWrite mapping;
    std::size_t bytesPerTexel;
    std::size_t rowTexels;
    std::size_t rows;
};

// The texel in the form the key is compared in: opaque.
std::uint32_t opaqueTexel(const std::uint8_t* texel, std::size_t bytesPerTexel)
{
    if (bytesPerTexel == 2)
    {
        return load16(texel) | Alpha1555;
    }
    // Byte 0 is alpha and is replaced by 0xFF; red, green and blue follow. Bytes 0, 0x10, 0x20,
    // 0x30 give 0x302010FF.
    return 0xFFu | std::uint32_t{texel[1]} << 8 | std::uint32_t{texel[2]} << 16 |
           std::uint32_t{texel[3]} << 24;
}

// Undoes the packing of opaqueTexel. Despite the name, the value 0 that applyColorKey passes for a
// keyed texel clears alpha as well as colour.
void writeOpaqueTexel(std::uint8_t* texel, std::size_t bytesPerTexel, std::uint32_t value)
{
    if (bytesPerTexel == 2)
    {
        store16(texel, static_cast<std::uint16_t>(value));
        return;
    }
    for (std::size_t i = 0; i < 4; ++i)
    {
        texel[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The key must already have the form opaqueTexel returns, with alpha set, or nothing matches.
// Former alpha is lost: a match becomes all zero and every other texel fully opaque.
void applyColorKey(const SMappedLevel& level, std::uint32_t key)
{
    std::uint8_t* texel = level.data();
    for (std::size_t i = 0; i < level.texelCount(); ++i, texel += level.bytesPerTexel)
    {
        const std::uint32_t value = opaqueTexel(texel, level.bytesPerTexel);
        writeOpaqueTexel(texel, level.bytesPerTexel, value == key ? 0 : value);
    }
}

bool checkFormat(const boost::intrusive_ptr<ITexture>& texture, const char* message)
{
    if (isAlphaFilterFormat(texture->getPixelFormat()))
    {
        return true;
    }
    os::Printer::log(message, ELL_ERROR);
    return false;
}

constexpr const char* ColorKeyFormatError =
    "Error: Unsupported texture color format for making color key channel.";
constexpr const char* ColorKeyLockError = "Could not lock texture for making color key channel.";

// The heights of a level, read with wrap-around at every edge.
class CHeights
{
public:
    // The normal map overwrites the level while walking it, so heights come from this copy; in the
    // level itself the left and upper neighbours would already be normals.
    CHeights(const SMappedLevel& level)
        : m_copy(level.data(), level.data() + level.texelCount() * level.bytesPerTexel),
          m_bytesPerTexel(level.bytesPerTexel), m_columns(static_cast<std::int64_t>(level.rowTexels)),
          m_rows(static_cast<std::int64_t>(level.rows))
    {
    }

    float operator()(std::int64_t x, std::int64_t y) const
    {
        // Adding the size once keeps the remainder from going negative for x down to -m_columns:
        // with 256 columns, -1 becomes 255 and 256 becomes 0.
        x = (x + m_columns) % m_columns;
        y = (y + m_rows) % m_rows;
        const std::uint8_t* texel =
            m_copy.data() + (y * m_columns + x) * static_cast<std::int64_t>(m_bytesPerTexel);
        if (m_bytesPerTexel == 4)
        {
            return texel[2];
        }
        const std::uint16_t value = load16(texel);
        const std::uint32_t sum = (value >> 10 & 0x1F) + (value >> 5 & 0x1F) + (value & 0x1F);
        // Averages the three five-bit channels and scales by 8 in whole numbers: 10, 20 and 30
        // give 8 * 60 / 3 = 160, and white gives 248.
        return static_cast<float>(8 * sum / 3);
    }

private:
    std::vector<std::uint8_t> m_copy;
    std::size_t m_bytesPerTexel;
    std::int64_t m_columns;
    std::int64_t m_rows;
};

// Maps -1 to 1 onto 0 to 255 and truncates, so 0 gives 127. The caller normalises first, because a
// component well below -1 would make the cast to unsigned undefined.
std::uint32_t toChannel(float component)
{
    return static_cast<std::uint32_t>((0.5f + 0.5f * component) * 255.0f);
}

} // namespace

namespace
{

// Maps level 0 for a colour key and hands it to the filter; logs why not.
template <class Filter>
void withKeyedLevel(const boost::intrusive_ptr<ITexture>& texture, const Filter& filter)
{
    if (texture == nullptr || !checkFormat(texture, ColorKeyFormatError))
    {
        return;
    }
    const SMappedLevel level(texture);
    if (level.data() == nullptr)
    {
        os::Printer::log(ColorKeyLockError, ELL_ERROR);
        return;
    }
    filter(level);
}

} // namespace

void CTextureManager::makeColorKeyTexture(const boost::intrusive_ptr<ITexture>& texture, SColor key) const
{
    withKeyedLevel(texture,
                   [&](const SMappedLevel& level)
                   {
                       // The key's own alpha is ignored, since both forms mirror opaqueTexel. In
                       // 16-bit textures the key loses its low bits, so red values 248 to 255 all
                       // select the same texels.
                       applyColorKey(level, level.bytesPerTexel == 2
                                                ? pack1555(key.getRed(), key.getGreen(), key.getBlue())
                                                : 0xFFu | key.getRed() << 8 | key.getGreen() << 16 |
                                                      key.getBlue() << 24);
                   });
}

void CTextureManager::makeColorKeyTexture(const boost::intrusive_ptr<ITexture>& texture,
                                          const core::position2d<int>& position) const
{
    withKeyedLevel(texture,
                   [&](const SMappedLevel& level)
                   {
                       const std::size_t index = static_cast<std::size_t>(position.y) *
                                                     static_cast<std::size_t>(texture->getWidth()) +
                                                 static_cast<std::size_t>(position.x);
                       if (position.x < 0 || position.y < 0 || position.x >= texture->getWidth() ||
                           index >= level.texelCount())
                       {
                           os::Printer::log("Color key position lies outside the texture.", ELL_ERROR);
                           return;
                       }
                       // The key is read and passed by value before the first write, so clearing
                       // the sampled texel cannot change it midway.
                       applyColorKey(level, opaqueTexel(level.data() + index * level.bytesPerTexel,
                                                        level.bytesPerTexel));
                   });
}

void CTextureManager::makeNormalMapTexture(const boost::intrusive_ptr<ITexture>& texture,
                                           float amplitude) const
{
    if (texture == nullptr ||
        !checkFormat(texture, "Error: Unsupported texture color format for making normal map."))
    {
        return;
    }
    {
        const SMappedLevel level(texture);
        if (level.data() == nullptr)
        {
            os::Printer::log("Could not lock texture for making normal map.", ELL_ERROR);
            return;
        }
        const float a = amplitude / 255.0f;
        const float vh = static_cast<float>(texture->getHeight()) / static_cast<float>(texture->getWidth());
        const float hh = static_cast<float>(texture->getWidth()) / static_cast<float>(texture->getHeight());
        // The distance between opposite neighbours, stretched by the aspect ratio. For 256 by 128,
        // hh is 2 and vh 0.5, so sx is -4 and sz is -1.
        const float sx = -2.0f * hh;
        const float sz = -2.0f * vh;
        const CHeights height(level);
        for (std::size_t y = 0; y < level.rows; ++y)
        {
            std::uint8_t* texel = level.data() + y * level.rowTexels * level.bytesPerTexel;
            for (std::size_t x = 0; x < level.rowTexels; ++x, texel += level.bytesPerTexel)
            {
                const auto ix = static_cast<std::int64_t>(x);
                const auto iy = static_cast<std::int64_t>(y);
                const float dx = a * (height(ix - 1, iy) - height(ix + 1, iy));
                const float dy = a * (height(ix, iy - 1) - height(ix, iy + 1));
                // Cross product of the horizontal slope (sx, dx, 0) and the vertical slope (0, dy,
                // sz). The middle term is -4 up to rounding for any size, because hh * vh is 1, so
                // height differences move only the outer two.
                float n[3] = {sz * dx, -sz * sx, sx * dy};
                const float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
                if (lengthSquared != 0.0f)
                {
                    const float length = std::sqrt(lengthSquared);
                    for (float& component : n)
                    {
                        component /= length;
                    }
                }
                // The last two components trade places: green takes n[2] and blue takes n[1].
                // Level ground, where dx and dy are zero, yields 127, 127, 0.
                const std::uint32_t red = toChannel(n[0]);
                const std::uint32_t green = toChannel(n[2]);
                const std::uint32_t blue = toChannel(n[1]);
                if (level.bytesPerTexel == 2)
                {
                    store16(texel, pack1555(red, green, blue));
                    continue;
                }
                // Alpha carries the original height along with the normal; the 16-bit branch has
                // no room for it and just sets the alpha bit.
                texel[0] = static_cast<std::uint8_t>(height(ix, iy));
                texel[1] = static_cast<std::uint8_t>(red);
                texel[2] = static_cast<std::uint8_t>(green);
                texel[3] = static_cast<std::uint8_t>(blue);
            }
        }
    }
    // The new level 0 is complete once unmapped; the smaller levels follow it.
    texture->generateMipmaps();
}

} // namespace travik::video
