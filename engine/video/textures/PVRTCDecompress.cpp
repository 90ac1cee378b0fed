#include "engine/video/textures/PVRTCDecompress.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace travik::video
{

namespace
{

// Colours of a block widened to 5 bits of red, green and blue and 4 of alpha.
struct SColour5554
{
    int r;
    int g;
    int b;
    int a;
};

struct SBlock
{
    std::uint32_t modulation;
    std::uint32_t colours;
};

int widen4To5(std::uint32_t v)
{
    return static_cast<int>((v << 1) | (v >> 3));
}

int widen3To5(std::uint32_t v)
{
    return static_cast<int>((v << 2) | (v >> 1));
}

// Colour B sits in the top 16 bits: opaque RGB555, or ARGB3444 when its top
// bit is clear.
SColour5554 unpackColourB(std::uint32_t colours)
{
    const std::uint32_t c = colours >> 16;
    if ((c & 0x8000) != 0)
    {
        return {static_cast<int>((c >> 10) & 0x1F), static_cast<int>((c >> 5) & 0x1F),
                static_cast<int>(c & 0x1F), 15};
    }
    return {widen4To5((c >> 8) & 0xF), widen4To5((c >> 4) & 0xF), widen4To5(c & 0xF),
            static_cast<int>(((c >> 12) & 0x7) << 1)};
}

// Colour A sits in bits 1 to 15: opaque RGB554, or ARGB3443 when bit 15 is
// clear. Bit 0 is the block's modulation mode.
SColour5554 unpackColourA(std::uint32_t colours)
{
    const std::uint32_t c = colours & 0xFFFF;
    if ((c & 0x8000) != 0)
    {
        return {static_cast<int>((c >> 10) & 0x1F), static_cast<int>((c >> 5) & 0x1F),
                widen4To5((c >> 1) & 0xF), 15};
    }
    return {widen4To5((c >> 8) & 0xF), widen4To5((c >> 4) & 0xF), widen3To5((c >> 1) & 0x7),
            static_cast<int>(((c >> 12) & 0x7) << 1)};
}

class CDecoder
{
public:
    CDecoder(const std::uint8_t* data, std::size_t dataSize, bool twoBitMode, std::uint32_t width,
             std::uint32_t height)
        : m_data(data), m_dataSize(dataSize), m_blockWidth(twoBitMode ? 8 : 4),
          m_blocksX(std::max<std::uint32_t>(2, (width + m_blockWidth - 1) / m_blockWidth)),
          m_blocksY(std::max<std::uint32_t>(2, (height + BlockHeight - 1) / BlockHeight)),
          m_twiddleSide(std::min(std::bit_ceil(m_blocksX), std::bit_ceil(m_blocksY)))
    {
    }

    void decodePixel(int x, int y, std::uint8_t* out) const
    {
        SColour5554 a;
        SColour5554 b;
        interpolate(x, y, a, b);
        bool punchThrough = false;
        const int weight = modulation(x, y, punchThrough);
        out[0] = static_cast<std::uint8_t>((a.r * (8 - weight) + b.r * weight) / 8);
        out[1] = static_cast<std::uint8_t>((a.g * (8 - weight) + b.g * weight) / 8);
        out[2] = static_cast<std::uint8_t>((a.b * (8 - weight) + b.b * weight) / 8);
        out[3] = punchThrough ? 0 : static_cast<std::uint8_t>((a.a * (8 - weight) + b.a * weight) / 8);
    }

private:
    static constexpr int BlockHeight = 4;

    std::size_t twiddle(std::uint32_t bx, std::uint32_t by) const
    {
        std::size_t index = 0;
        int bit = 0;
        for (std::uint32_t step = 1; step < m_twiddleSide; step <<= 1, ++bit)
        {
            index |= static_cast<std::size_t>((by & step) != 0) << (2 * bit);
            index |= static_cast<std::size_t>((bx & step) != 0) << (2 * bit + 1);
        }
        const std::uint32_t rest = m_blocksX > m_blocksY ? bx : by;
        return index | (static_cast<std::size_t>(rest >> bit) << (2 * bit));
    }

    // Block coordinates wrap around the texture, as the format filters across
    // its edges.
    SBlock block(int bx, int by) const
    {
        const auto wx =
            static_cast<std::uint32_t>((bx % static_cast<int>(m_blocksX) + m_blocksX) % m_blocksX);
        const auto wy =
            static_cast<std::uint32_t>((by % static_cast<int>(m_blocksY) + m_blocksY) % m_blocksY);
        const std::size_t offset = twiddle(wx, wy) * 8;
        SBlock result{0, 0};
        if (offset + 8 <= m_dataSize)
        {
            std::memcpy(&result.modulation, m_data + offset, 4);
            std::memcpy(&result.colours, m_data + offset + 4, 4);
        }
        return result;
    }

    static int floorDiv(int value, int divisor)
    {
        return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
    }

    // Colours A and B at a pixel, bilinear between the four blocks whose
    // centres surround it, widened to 8 bits.
    void interpolate(int x, int y, SColour5554& colourA, SColour5554& colourB) const
    {
        const int rx = x - m_blockWidth / 2;
        const int ry = y - BlockHeight / 2;
        const int bx = floorDiv(rx, m_blockWidth);
        const int by = floorDiv(ry, BlockHeight);
        const int u = rx - bx * m_blockWidth;
        const int v = ry - by * BlockHeight;
        const int weights[4] = {(m_blockWidth - u) * (BlockHeight - v), u * (BlockHeight - v),
                                (m_blockWidth - u) * v, u * v};
        const int corners[4][2] = {{bx, by}, {bx + 1, by}, {bx, by + 1}, {bx + 1, by + 1}};
        SColour5554 sumA{0, 0, 0, 0};
        SColour5554 sumB{0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
        {
            const std::uint32_t colours = block(corners[i][0], corners[i][1]).colours;
            accumulate(sumA, unpackColourA(colours), weights[i]);
            accumulate(sumB, unpackColourB(colours), weights[i]);
        }
        colourA = widen(sumA);
        colourB = widen(sumB);
    }

    static void accumulate(SColour5554& sum, const SColour5554& c, int weight)
    {
        sum.r += c.r * weight;
        sum.g += c.g * weight;
        sum.b += c.b * weight;
        sum.a += c.a * weight;
    }

    // Scales the sums to 16 times the channel values, then widens 5-bit
    // colour and 4-bit alpha to 8 bits by bit replication.
    SColour5554 widen(const SColour5554& sum) const
    {
        const int scale = m_blockWidth * BlockHeight / 16;
        const int r = sum.r / scale;
        const int g = sum.g / scale;
        const int b = sum.b / scale;
        const int a = sum.a / scale;
        return {(r >> 1) + (r >> 6), (g >> 1) + (g >> 6), (b >> 1) + (b >> 6), a + (a >> 4)};
    }

    static constexpr int StandardWeights[4] = {0, 3, 5, 8};

    // Stored modulation weight (0 to 8) of a pixel of a 2-bit block, where
    // the block stores one; interpolated blocks store every other pixel.
    int storedWeight2(int x, int y) const
    {
        const SBlock b = block(floorDiv(x, m_blockWidth), floorDiv(y, BlockHeight));
        const int px = x - floorDiv(x, m_blockWidth) * m_blockWidth;
        const int py = y - floorDiv(y, BlockHeight) * BlockHeight;
        if ((b.colours & 1) == 0)
        {
            return ((b.modulation >> (py * 8 + px)) & 1) != 0 ? 8 : 0;
        }
        return StandardWeights[storedValue2(b.modulation, px, py)];
    }

    // The 2-bit value of a stored pixel of an interpolated block. Pixels
    // (0, 0) and (4, 2) lend their low bit to the interpolation mode and keep
    // only their high bit as the value.
    static int storedValue2(std::uint32_t modulation, int px, int py)
    {
        const int index = (py * 8 + px) / 2;
        const int value = static_cast<int>((modulation >> (index * 2)) & 3);
        if ((px == 0 && py == 0) || (px == 4 && py == 2))
        {
            return (value & 2) != 0 ? 3 : 0;
        }
        return value;
    }

    int modulation2(int x, int y) const
    {
        const int px = x % m_blockWidth;
        const int py = y % BlockHeight;
        const SBlock b = block(x / m_blockWidth, y / BlockHeight);
        if ((b.colours & 1) == 0 || ((px ^ py) & 1) == 0)
        {
            return storedWeight2(x, y);
        }
        const bool flagA = (b.modulation & 1) != 0;
        const bool flagB = ((b.modulation >> 20) & 1) != 0;
        const int left = storedWeight2(x - 1, y);
        const int right = storedWeight2(x + 1, y);
        const int up = storedWeight2(x, y - 1);
        const int down = storedWeight2(x, y + 1);
        if (!flagA)
        {
            return (left + right + up + down + 2) / 4;
        }
        if (flagB)
        {
            return (left + right + 1) / 2;
        }
        return (up + down + 1) / 2;
    }

    int modulation(int x, int y, bool& punchThrough) const
    {
        if (m_blockWidth == 8)
        {
            return modulation2(x, y);
        }
        const SBlock b = block(x / m_blockWidth, y / BlockHeight);
        const int value = static_cast<int>((b.modulation >> (((y % BlockHeight) * 4 + x % 4) * 2)) & 3);
        if ((b.colours & 1) == 0)
        {
            return StandardWeights[value];
        }
        static constexpr int PunchThroughWeights[4] = {0, 4, 4, 8};
        punchThrough = value == 2;
        return PunchThroughWeights[value];
    }

    const std::uint8_t* m_data;
    std::size_t m_dataSize;
    int m_blockWidth;
    std::uint32_t m_blocksX;
    std::uint32_t m_blocksY;
    // Side of the square whose blocks interleave x and y bits in the data.
    std::uint32_t m_twiddleSide;
};

} // namespace

void PVRTCDecompress(const void* data, std::size_t dataSize, bool twoBitMode, std::uint32_t width,
                     std::uint32_t height, std::uint8_t* output)
{
    const CDecoder decoder(static_cast<const std::uint8_t*>(data), dataSize, twoBitMode, width, height);
    for (std::uint32_t y = 0; y < height; ++y)
    {
        std::uint8_t* row = output + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x)
        {
            decoder.decodePixel(static_cast<int>(x), static_cast<int>(y), row + x * 4);
        }
    }
}

} // namespace travik::video
