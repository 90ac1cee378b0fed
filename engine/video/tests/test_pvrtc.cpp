#include "engine/testing/LogCatcher.h"
#include "engine/video/textures/EPixelFormat.h"
#include "engine/video/textures/PVRTCDecompress.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace travik;
using namespace travik::video;
using namespace travik::video::pixel_format;

namespace
{

using Bytes = std::vector<std::uint8_t>;
using Pixel = std::array<std::uint8_t, 4>;

// Colour words: colour A in bits 0 to 15 (bit 0 the modulation mode), colour B
// in bits 16 to 31; the top bit of each half marks an opaque colour.
constexpr std::uint32_t OpaqueRedA = 0x8000 | (31u << 10);
constexpr std::uint32_t OpaqueBlueA = 0x8000 | (15u << 1);
constexpr std::uint32_t OpaqueBlueB = (0x8000u | 31u) << 16;
constexpr std::uint32_t PunchThrough = 1;

void putBlock(Bytes& data, std::size_t index, std::uint32_t modulation, std::uint32_t colours)
{
    for (int i = 0; i < 4; ++i)
    {
        data[index * 8 + i] = static_cast<std::uint8_t>(modulation >> (8 * i));
        data[index * 8 + 4 + i] = static_cast<std::uint8_t>(colours >> (8 * i));
    }
}

Bytes uniformBlocks(std::size_t count, std::uint32_t modulation, std::uint32_t colours)
{
    Bytes data(count * 8);
    for (std::size_t i = 0; i < count; ++i)
    {
        putBlock(data, i, modulation, colours);
    }
    return data;
}

Bytes decode(const Bytes& data, bool twoBit, std::uint32_t width, std::uint32_t height)
{
    Bytes out(static_cast<std::size_t>(width) * height * 4, 0xEE);
    PVRTCDecompress(data.data(), data.size(), twoBit, width, height, out.data());
    return out;
}

Pixel pixelAt(const Bytes& image, std::uint32_t width, std::uint32_t x, std::uint32_t y)
{
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
    return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

void expectEveryPixel(const Bytes& image, const Pixel& expected)
{
    for (std::size_t at = 0; at < image.size(); at += 4)
    {
        ASSERT_EQ((Pixel{image[at], image[at + 1], image[at + 2], image[at + 3]}), expected)
            << "pixel " << at / 4;
    }
}

} // namespace

TEST(PVRTC, FourBitModulationBetweenTheTwoColours)
{
    const std::uint32_t colours = OpaqueRedA | OpaqueBlueB;
    expectEveryPixel(decode(uniformBlocks(4, 0x00000000, colours), false, 8, 8), {255, 0, 0, 255});
    expectEveryPixel(decode(uniformBlocks(4, 0xFFFFFFFF, colours), false, 8, 8), {0, 0, 255, 255});
    // Value 1 weighs 3/8 of colour B, value 2 5/8.
    expectEveryPixel(decode(uniformBlocks(4, 0x55555555, colours), false, 8, 8), {159, 0, 95, 255});
    expectEveryPixel(decode(uniformBlocks(4, 0xAAAAAAAA, colours), false, 8, 8), {95, 0, 159, 255});
    // Punch-through mode: value 2 is the midpoint with alpha 0.
    expectEveryPixel(decode(uniformBlocks(4, 0xAAAAAAAA, colours | PunchThrough), false, 8, 8),
                     {127, 0, 127, 0});
    expectEveryPixel(decode(uniformBlocks(4, 0x55555555, colours | PunchThrough), false, 8, 8),
                     {127, 0, 127, 255});
}

TEST(PVRTC, ColourEncodings)
{
    // Colour A opaque RGB554: blue 15 of 4 bits is full scale.
    expectEveryPixel(decode(uniformBlocks(4, 0, OpaqueBlueA), false, 8, 8), {0, 0, 255, 255});
    // Colour A translucent ARGB3443: alpha 7 of 3 bits widens to 14 of 4,
    // 238 in 8 bits; red 15 of 4 bits is full scale.
    const std::uint32_t translucentRed = (7u << 12) | (15u << 8);
    expectEveryPixel(decode(uniformBlocks(4, 0, translucentRed), false, 8, 8), {255, 0, 0, 238});
    // Colour B translucent ARGB3444 with alpha 0 and green 8 of 4 bits (17 of 5, 140 of 8).
    const std::uint32_t translucentGreen = (8u << 4) << 16;
    expectEveryPixel(decode(uniformBlocks(4, 0xFFFFFFFF, translucentGreen), false, 8, 8), {0, 140, 0, 0});
}

// Blocks are stored in Morton order (y in the lower bit) and colours are
// interpolated between block centres.
TEST(PVRTC, BlockOrderAndBilinearColours)
{
    Bytes data = uniformBlocks(4, 0, OpaqueRedA);
    putBlock(data, 2, 0, OpaqueBlueA);
    const Bytes image = decode(data, false, 8, 8);
    EXPECT_EQ(pixelAt(image, 8, 2, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(image, 8, 6, 2), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(image, 8, 4, 2), (Pixel{127, 0, 127, 255}));
    EXPECT_EQ(pixelAt(image, 8, 2, 6), (Pixel{255, 0, 0, 255}));
    // The texture wraps: column 0 lies between blocks 1 and 0 of its row.
    EXPECT_EQ(pixelAt(image, 8, 0, 2), (Pixel{127, 0, 127, 255}));
}

TEST(PVRTC, TwoBitBlocks)
{
    const std::uint32_t colours = OpaqueRedA | OpaqueBlueB;
    // Direct mode: one bit per pixel.
    expectEveryPixel(decode(uniformBlocks(4, 0x00000000, colours), true, 16, 8), {255, 0, 0, 255});
    expectEveryPixel(decode(uniformBlocks(4, 0xFFFFFFFF, colours), true, 16, 8), {0, 0, 255, 255});
    const Bytes stripes = decode(uniformBlocks(4, 0x0000FFFF, colours), true, 16, 8);
    EXPECT_EQ(pixelAt(stripes, 16, 3, 1), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(stripes, 16, 3, 2), (Pixel{255, 0, 0, 255}));
    // Interpolated mode with every stored value 3: the pixels in between
    // average full weights.
    expectEveryPixel(decode(uniformBlocks(4, 0xFFFFFFFF, colours | PunchThrough), true, 16, 8),
                     {0, 0, 255, 255});
}

TEST(PVRTC, SmallImagesAndShortData)
{
    // A 1 x 1 image reads the minimum of 2 x 2 blocks and writes one pixel.
    const Bytes data = uniformBlocks(4, 0, OpaqueBlueA);
    Bytes out(8, 0xEE);
    PVRTCDecompress(data.data(), data.size(), false, 1, 1, out.data());
    EXPECT_EQ(out, (Bytes{0, 0, 255, 255, 0xEE, 0xEE, 0xEE, 0xEE}));
    // Blocks past the end of the data read as zero: no read outside it.
    const Bytes shortData(data.begin(), data.begin() + 8);
    const Bytes image = decode(shortData, false, 8, 8);
    EXPECT_EQ(pixelAt(image, 8, 2, 2), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(image, 8, 6, 6), (Pixel{0, 0, 0, 0}));
}

TEST(PVRTC, ConvertDecompressesDirectOrThroughTheSlowPath)
{
    const Bytes data = uniformBlocks(4, 0, OpaqueRedA | OpaqueBlueB);
    {
        travik::test::CLogCatcher log;
        Bytes rgba(8 * 8 * 4);
        ASSERT_TRUE(
            convert(EPF_COMPRESSED_RGB_PVRTC_4BPP, data.data(), 0, EPF_R8G8B8A8, rgba.data(), 0, 8, 8, true));
        expectEveryPixel(rgba, {255, 0, 0, 255});
        EXPECT_TRUE(log.entries.empty()) << log.joined();
    }
    travik::test::CLogCatcher log;
    Bytes rgb565(8 * 8 * 2 + 4, 0xEE);
    ASSERT_TRUE(
        convert(EPF_COMPRESSED_RGBA_PVRTC_4BPP, data.data(), 0, EPF_R5G6B5, rgb565.data(), 0, 8, 8, false));
    EXPECT_EQ(rgb565[0], 0x00);
    EXPECT_EQ(rgb565[1], 0xF8);
    EXPECT_EQ(rgb565[127], 0xF8);
    EXPECT_EQ(rgb565[128], 0xEE);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text,
              "slow path decompression: destination is not R8G8B8A8 or does not have the "
              "\"natural\" pitch of that format");
    EXPECT_EQ(log.entries[0].level, ELL_WARNING);
}
