/*
 * Checks the pixel format table and the helpers that compute sizes, look up formats by mask, build
 * swizzle tables, swap bytes and unpack palettized images. The table tests walk the enum by number
 * and compare the columns with each other or with literal values. The other tests call one helper
 * with small inputs worked out by hand. Output arrays are often pre-filled with 9 or 0xEE, so that
 * an entry the helper must leave alone can be told from one it wrote. The tests share no state and
 * can run in any order.
 */
#include "engine/core/coreUtil.h"
#include "engine/testing/LogCatcher.h"
#include "engine/video/textures/EPixelFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

using namespace travik;
using namespace travik::video;
using namespace travik::video::pixel_format;

namespace
{

// Lets the table loops count with a plain integer, and also makes a value beyond the enumerators,
// such as 1000, for the unknown-name check.
E_PIXEL_FORMAT fmt(unsigned value)
{
    return static_cast<E_PIXEL_FORMAT>(value);
}

} // namespace

TEST(PixelFormatTable, NamesEndWithNullAndUnknownPrintsUnknown)
{
    // The null pointer is never meant to point at anything; its type selects the name list of this
    // enum.
    const char* const* names = getStringsInternal(static_cast<E_PIXEL_FORMAT*>(nullptr));
    EXPECT_STREQ(names[EPF_L8], "L8");
    EXPECT_STREQ(names[EPF_R5G6B5], "R5G6B5");
    EXPECT_STREQ(names[EPF_A2B10G10R10], "A2B10G10R10");
    EXPECT_STREQ(names[EPF_COMPRESSED_RGBA_PVRTC_4BPP], "COMPRESSED_RGBA_PVRTC_4BPP");
    EXPECT_STREQ(names[EPF_COMPRESSED_ATC_RGBI], "COMPRESSED_ATC_RGBI");
    // The slot at EPF_UNKNOWN holds the terminating null, so getName has to supply the text
    // "unknown" itself instead of returning the slot.
    EXPECT_EQ(names[EPF_UNKNOWN], nullptr);
    EXPECT_EQ(core::getStrings<E_PIXEL_FORMAT>(), names);
    EXPECT_STREQ(getName(EPF_UNKNOWN), "unknown");
    EXPECT_STREQ(getName(fmt(1000)), "unknown");
}

// The channel table is consistent with itself: masks follow from bits and
// shifts, and whole bytes per pixel match the bit count.
TEST(PixelFormatTable, MasksBitsAndSizesAgree)
{
    // The bound is inclusive, so the entry of EPF_UNKNOWN must be consistent as well.
    for (unsigned value = 0; value <= EPF_UNKNOWN; ++value)
    {
        const SPixelFormatDesc& d = getDesc(fmt(value));
        SCOPED_TRACE(getName(fmt(value)));
        for (int c = 0; c < 4; ++c)
        {
            // Float and compressed formats have no bit masks, so all four must be 0 whatever their
            // channel columns say.
            if ((d.flags & (EPFF_FLOAT | EPFF_COMPRESSED)) != 0)
            {
                EXPECT_EQ(d.masks[c], 0u);
                continue;
            }
            // Computed in 64 bits because a 32-bit channel needs a shift by 32, which is undefined
            // on a 32-bit value. For green in R5G6B5, 6 bits at shift 5 give (64 - 1) << 5 =
            // 0x7E0. An absent channel of 0 bits gives mask 0.
            const std::uint64_t expected = ((std::uint64_t{1} << d.channelBits[c]) - 1) << d.channelShifts[c];
            EXPECT_EQ(d.masks[c], static_cast<std::uint32_t>(expected)) << "channel " << c;
        }
        // The two stencil formats left out take less than a byte per pixel, so a whole number of
        // bytes cannot match their bit count.
        if ((d.flags & EPFF_COMPRESSED) == 0 && value != EPF_STENCIL1 && value != EPF_STENCIL4)
        {
            EXPECT_EQ(d.bytesPerPixel * 8, d.bitsPerPixel);
        }
    }
}

TEST(PixelFormatTable, PackedTypeColumn)
{
    // Indexed by the numeric value of the enum, with the last entry for EPF_UNKNOWN. A format
    // inserted in the enum needs its value inserted at the same place; if one is missing at the
    // end, the array still compiles and that entry is 0.
    const std::uint8_t expected[EPF_UNKNOWN + 1] = {0,   1, 0, 1, 1, 1,   1,   1, 1, 1, 2, 2,   2,   2,
                                                    2,   2, 2, 2, 2, 2,   2,   2, 2, 2, 2, 255, 255, 255,
                                                    255, 1, 2, 2, 2, 255, 255, 0, 2, 2, 2, 1};
    for (unsigned value = 0; value <= EPF_UNKNOWN; ++value)
    {
        EXPECT_EQ(getPackedType(fmt(value)), expected[value]) << getName(fmt(value));
    }
}

TEST(PixelFormatSizes, PitchAndSizeTable)
{
    struct SCase
    {
        E_PIXEL_FORMAT format;
        std::uint32_t width;
        std::uint32_t height;
        std::size_t pitch;
        std::size_t size;
    };
    // Block formats round up to whole blocks: DXT1 at 13x5 is 4 blocks by 2 rows of 8 bytes, so
    // pitch 32 and size 64. Formats below a byte per pixel round down: 7 pixels of STENCIL4 are 28
    // bits, so pitch 3, and 7 of STENCIL1 give 0. PVRTC sizes have a minimum of 32 bytes, which
    // does not affect the pitch: 9x4 at 2 bits has two 8-byte blocks, pitch 16, yet size 32.
    const SCase cases[] = {
        {EPF_COMPRESSED_RGBA_PVRTC_2BPP, 9, 4, 16, 32},
        {EPF_R8G8B8, 5, 3, 15, 45},
        {EPF_STENCIL1, 7, 2, 0, 0},
        {EPF_STENCIL4, 7, 2, 3, 6},
        {EPF_COMPRESSED_RGB_PVRTC_4BPP, 1, 1, 8, 32},
        {EPF_COMPRESSED_RGBA_PVRTC_4BPP, 4, 4, 8, 32},
        {EPF_COMPRESSED_RGB_PVRTC_2BPP, 8, 4, 8, 32},
        {EPF_COMPRESSED_RGB_PVRTC_4BPP, 16, 16, 32, 128},
        {EPF_COMPRESSED_RGBA_S3TC_DXT5, 2, 2, 16, 16},
        {EPF_COMPRESSED_RGB_S3TC_DXT1, 1, 1, 8, 8},
        {EPF_COMPRESSED_RGB_S3TC_DXT1, 13, 5, 32, 64},
        {EPF_RGBA32F, 3, 3, 48, 144},
        {EPF_UNKNOWN, 64, 64, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(getName(c.format));
        EXPECT_EQ(computePitch(c.format, c.width), c.pitch);
        EXPECT_EQ(computeSizeInBytes(c.format, c.width, c.height), c.size);
    }
    // The minimum applies to each slice of a volume.
    EXPECT_EQ(computeSizeInBytes(EPF_COMPRESSED_RGB_PVRTC_4BPP, 1, 1, 3), 96u);
}

TEST(PixelFormatSizes, MipLevelsAndChains)
{
    // Level 7 of 256x64 is 2x1, since the height stops at 1 instead of reaching 0: 2 * 4 = 8
    // bytes. With uniform pitch the row keeps its base width, 256 * 4 = 1024.
    EXPECT_EQ(computeMipmapSizeInBytes(EPF_R8G8B8A8, 256, 64, 7, false), 8u);
    EXPECT_EQ(computeMipmapSizeInBytes(EPF_R8G8B8A8, 256, 64, 7, true), 1024u);
    // A level far past the end of the chain stays at 1x1, 4 bytes. Shifting a 32-bit size by 40
    // would be undefined, so the level has to be limited first.
    EXPECT_EQ(computeMipmapSizeInBytes(EPF_R8G8B8A8, 256, 64, 40, false), 4u);
    EXPECT_EQ(computeMipmapSizeInBytes(EPF_L8, 8, 8, 8, 1, false), 4u * 4 * 4);

    // The fourth argument here is a number of levels, not a depth: no levels take no bytes, and
    // one level is just the base image, 16 * 16 * 4 = 1024.
    EXPECT_EQ(computeSizeInBytes(EPF_R8G8B8A8, 16, 16, std::uint8_t{0}, false), 0u);
    EXPECT_EQ(computeSizeInBytes(EPF_R8G8B8A8, 16, 16, std::uint8_t{1}, false), 1024u);
    // 16x16 .. 1x1 in RGBA: 1024 + 256 + 64 + 16 + 4.
    EXPECT_EQ(computeSizeInBytes(EPF_R8G8B8A8, 16, 16, std::uint8_t{5}, false), 1364u);
    // A DXT1 chain of 16x16: 128 + 32 + 8 + 8 + 8.
    EXPECT_EQ(computeSizeInBytes(EPF_COMPRESSED_RGBA_S3TC_DXT1, 16, 16, std::uint8_t{5}, false), 184u);
    // PVRTC levels never drop below 32 bytes: 128 + 32 + 32 + 32 + 32.
    EXPECT_EQ(computeSizeInBytes(EPF_COMPRESSED_RGB_PVRTC_4BPP, 16, 16, std::uint8_t{5}, false), 256u);
    // Uniform pitch keeps the base width: 5 levels of 16 pixels per row.
    EXPECT_EQ(computeSizeInBytes(EPF_L8, 16, 16, std::uint8_t{5}, true), 16u * (16 + 8 + 4 + 2 + 1));
    // Volumes: each level shrinks in depth too.
    EXPECT_EQ(computeSizeInBytes(EPF_L8, 4, 4, 4, 3, false), 64u + 8 + 1);
}

TEST(PixelFormatSizes, LargeDimensionsDoNotWrap)
{
    // The expected values are widened to size_t before multiplying, as the helpers must do. 65536
    // * 65536 is 2^32, which would become 0 in 32-bit arithmetic.
    EXPECT_EQ(computePitch(EPF_RGBA32F, 0xFFFFFFFFu), std::size_t{0xFFFFFFFFu} * 16);
    EXPECT_EQ(computeSizeInBytes(EPF_RGBA32F, 65536, 65536), std::size_t{65536} * 65536 * 16);
    // The limit itself is still allowed and so is a dimension of 0; one above the limit or a
    // negative value is not.
    EXPECT_TRUE(isSizeSupported(MaxTextureSize, 0));
    EXPECT_FALSE(isSizeSupported(MaxTextureSize + 1, 1));
    EXPECT_FALSE(isSizeSupported(-1, 1));
}

TEST(PixelFormatLookup, GetFormatByMasks)
{
    // The masks are passed in the order red, green, blue, alpha.
    EXPECT_EQ(getFormat(0xF800, 0x7E0, 0x1F, 0), EPF_R5G6B5);
    EXPECT_EQ(getFormat(0xFF0000, 0xFF00, 0xFF, 0xFF000000), EPF_B8G8R8A8);
    // Float and compressed formats all carry zero masks, so four zeros do not identify a single
    // format. This fixes which one the lookup returns.
    EXPECT_EQ(getFormat(0, 0, 0, 0), EPF_COMPRESSED_RGB_S3TC_DXT1);
    EXPECT_EQ(getFormat(0x7C00, 0x3E0, 0x1F, 0x8000), EPF_A1R5G5B5);
    EXPECT_EQ(getFormat(0x1, 0x2, 0x4, 0x8), EPF_UNKNOWN);
}

TEST(PixelFormatLookup, RelativeSwizzleTables)
{
    // Entry i of the table names the source position that feeds destination position i. The 9s
    // show which entries were written.
    std::uint8_t table[4] = {9, 9, 9, 9};
    computeRelativeSwizzleTable(EPF_B8G8R8A8, EPF_R8G8B8A8, table);
    EXPECT_EQ((std::array<std::uint8_t, 4>{table[0], table[1], table[2], table[3]}),
              (std::array<std::uint8_t, 4>{2, 1, 0, 3}));

    std::uint8_t rgb[4] = {9, 9, 9, 9};
    // A destination with three components gets three entries; the fourth keeps its 9.
    computeRelativeSwizzleTable(EPF_R8G8B8A8, EPF_R8G8B8, rgb);
    EXPECT_EQ((std::array<std::uint8_t, 4>{rgb[0], rgb[1], rgb[2], rgb[3]}),
              (std::array<std::uint8_t, 4>{0, 1, 2, 9}));

    // Luminance into colour repeats the luminance; colour into luminance
    // takes red.
    std::uint8_t fromGrey[4] = {9, 9, 9, 9};
    computeRelativeSwizzleTable(EPF_A8L8, EPF_A8R8G8B8, fromGrey);
    EXPECT_EQ((std::array<std::uint8_t, 4>{fromGrey[0], fromGrey[1], fromGrey[2], fromGrey[3]}),
              (std::array<std::uint8_t, 4>{0, 1, 1, 1}));
    std::uint8_t toGrey[4] = {9, 9, 9, 9};
    // Red is the third byte of B8G8R8, hence position 2. The single-component destination leaves
    // entry 1 alone.
    computeRelativeSwizzleTable(EPF_B8G8R8, EPF_L8, toGrey);
    EXPECT_EQ(toGrey[0], 2);
    EXPECT_EQ(toGrey[1], 9);

    // A packed destination has no positions; nothing is written.
    std::uint8_t packed[4] = {9, 9, 9, 9};
    computeRelativeSwizzleTable(EPF_R8G8B8A8, EPF_R5G6B5, packed);
    EXPECT_EQ((std::array<std::uint8_t, 4>{packed[0], packed[1], packed[2], packed[3]}),
              (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
}

TEST(PixelFormatSwap, SwapsUnitsOfTheComponentType)
{
    const std::uint8_t l16[6] = {1, 2, 3, 4, 5, 6};
    // Only 6 bytes are passed as the size, so the two 0xEE bytes must survive.
    std::uint8_t out[8] = {0, 0, 0, 0, 0, 0, 0xEE, 0xEE};
    EXPECT_TRUE(swapBytes(EPF_L16, l16, 6, false, out));
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8),
              (std::vector<std::uint8_t>{2, 1, 4, 3, 6, 5, 0xEE, 0xEE}));

    std::uint8_t rgba[6] = {1, 2, 3, 4, 5, 6};
    // Components of one byte have no order to swap, so the call returns false. So do a true fourth
    // argument and a compressed format.
    EXPECT_FALSE(swapBytes(EPF_R8G8B8A8, rgba, 6, false, rgba));
    EXPECT_FALSE(swapBytes(EPF_L16, l16, 6, true, out));
    EXPECT_FALSE(swapBytes(EPF_COMPRESSED_RGB_PVRTC_4BPP, l16, 6, false, out));

    // 32-bit words in place; trailing bytes that make no word stay.
    std::uint8_t depth[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_TRUE(swapBytes(EPF_DEPTH32, depth, 7, false, depth));
    EXPECT_EQ(std::vector<std::uint8_t>(depth, depth + 7), (std::vector<std::uint8_t>{4, 3, 2, 1, 5, 6, 7}));

    // An odd size swaps the whole units only and reads nothing past the end.
    std::vector<std::uint8_t> odd = {1, 2, 3, 4, 5};
    std::uint8_t oddOut[5] = {0, 0, 0, 0, 0xEE};
    // The unit is the 16-bit component, not the 8-byte pixel: five bytes hold less than one pixel
    // but still two units to swap.
    EXPECT_TRUE(swapBytes(EPF_RGBA16F, odd.data(), odd.size(), false, oddOut));
    EXPECT_EQ(std::vector<std::uint8_t>(oddOut, oddOut + 5), (std::vector<std::uint8_t>{2, 1, 4, 3, 0xEE}));
}

TEST(PixelFormatPalette, IndicesComeFromTheTopBitsDown)
{
    const std::uint8_t palette[16] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    // Two rows of three 4-bit indices, rows 2 bytes apart.
    const std::uint8_t nibbles[4] = {0x12, 0x3F, 0xAB, 0xC0};
    std::uint8_t out[6] = {};
    // 0x12, 0x3F holds the indices 1, 2, 3; the low nibble F lies beyond the width of 3 and is
    // skipped. The next row starts on a new byte with A, B, C, giving entries 10 to 12 of the
    // palette.
    ASSERT_TRUE(unpackPalettized(nibbles, 2, 4, EPF_L8, palette, 16, out, 3, 3, 2, false));
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{11, 12, 13, 20, 21, 22}));

    // Flipped: the first source row lands in the last destination row.
    ASSERT_TRUE(unpackPalettized(nibbles, 2, 4, EPF_L8, palette, 16, out, 3, 3, 2, true));
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{20, 21, 22, 11, 12, 13}));

    // One bit per index, 8 pixels per byte, into 16-bit entries.
    const std::uint16_t colours[2] = {0x0000, 0xFFFF};
    // 0xA5 is 10100101, read from the left; the ninth pixel is the top bit of 0x80.
    const std::uint8_t bits[2] = {0xA5, 0x80};
    std::uint16_t wide[9] = {};
    ASSERT_TRUE(unpackPalettized(bits, 2, 1, EPF_R5G6B5, colours, 2, wide, 18, 9, 1, false));
    const std::vector<std::uint16_t> expected = {0xFFFF, 0, 0xFFFF, 0, 0, 0xFFFF, 0, 0xFFFF, 0xFFFF};
    EXPECT_EQ(std::vector<std::uint16_t>(wide, wide + 9), expected);

    // 2-bit indices into 32-bit entries.
    const std::uint32_t quads[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    // 0x1B is 00 01 10 11, so the four pixels name entries 0, 1, 2, 3 in turn.
    const std::uint8_t twoBit[1] = {0x1B};
    std::uint32_t words[4] = {};
    ASSERT_TRUE(unpackPalettized(twoBit, 1, 2, EPF_R8G8B8A8, quads, 4, words, 16, 4, 1, false));
    EXPECT_EQ(std::vector<std::uint32_t>(words, words + 4),
              (std::vector<std::uint32_t>{0x11111111, 0x22222222, 0x33333333, 0x44444444}));
}

// A palette shorter than the indices can name (a BMP may store only the
// colours it uses): indices past its end take entry 0 and nothing is read
// beyond it.
TEST(PixelFormatPalette, IndicesPastAShortPaletteTakeEntryZero)
{
    // Allocated on the heap at its exact length, so that a memory checker can notice a read past
    // the last entry.
    const std::unique_ptr<std::uint8_t[]> palette(new std::uint8_t[3]{40, 41, 42});
    const std::uint8_t indices[4] = {0, 2, 3, 255};
    std::uint8_t out[4] = {};
    ASSERT_TRUE(unpackPalettized(indices, 4, 8, EPF_L8, palette.get(), 3, out, 4, 4, 1, false));
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{40, 42, 40, 40}));

    const std::unique_ptr<std::uint16_t[]> colours(new std::uint16_t[2]{0x1111, 0x2222});
    // The nibbles are 1, F, 2, 0. With two entries, index 2 is already past the end and takes
    // entry 0, just like F.
    const std::uint8_t nibbles[2] = {0x1F, 0x20};
    std::uint16_t wide[4] = {};
    ASSERT_TRUE(unpackPalettized(nibbles, 2, 4, EPF_R5G6B5, colours.get(), 2, wide, 8, 4, 1, false));
    EXPECT_EQ(std::vector<std::uint16_t>(wide, wide + 4),
              (std::vector<std::uint16_t>{0x2222, 0x1111, 0x1111, 0x1111}));
}

TEST(PixelFormatPalette, Refusals)
{
    // Has to exist before the calls, since their messages are checked in call order.
    travik::test::CLogCatcher log;
    std::uint8_t buffer[16] = {};
    const std::uint8_t palette[4] = {};
    EXPECT_FALSE(unpackPalettized(buffer, 4, 4, EPF_L8, palette, 4, buffer, 4, 2, 2, false));
    EXPECT_FALSE(unpackPalettized(palette, 4, 3, EPF_L8, palette, 4, buffer, 4, 2, 2, false));
    EXPECT_FALSE(unpackPalettized(palette, 4, 8, EPF_R8G8B8, palette, 4, buffer, 4, 2, 2, false));
    EXPECT_FALSE(unpackPalettized(palette, 4, 8, EPF_UNKNOWN, palette, 4, buffer, 4, 2, 2, false));
    // With no entries there is no entry 0 to fall back on, so an empty palette is refused.
    EXPECT_FALSE(unpackPalettized(palette, 4, 8, EPF_L8, palette, 0, buffer, 4, 2, 2, false));
    // Stops the test on a wrong count, because the lines below index the entries.
    ASSERT_EQ(log.entries.size(), 5u);
    EXPECT_EQ(log.entries[4].text, "palette without entries");
    EXPECT_EQ(log.entries[0].text, "in-place unpacking of palettized image not supported");
    EXPECT_EQ(log.entries[1].text, "invalid bpp value: should be 1, 2, 4 or 8");
    EXPECT_EQ(log.entries[2].text, "palette format not supported: R8G8B8");
    EXPECT_EQ(log.entries[3].text, "palette format not supported: unknown");
    EXPECT_EQ(log.entries[3].level, ELL_ERROR);
}
