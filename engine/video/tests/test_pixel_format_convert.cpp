/*
 * Checks convert() by comparing its output with bytes worked out by hand, from plain copies
 * through packed, luminance and reordering conversions to refusals and in-place use. Most value
 * tests go through convertRow, which also detects writes past the end of the row. The refusal
 * tests compare buffers before and after and read the logged messages. The last test uses
 * convert() as its own reference: a conversion into a separate buffer must equal the same
 * conversion done in place.
 */
#include "engine/testing/LogCatcher.h"
#include "engine/video/textures/EPixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace travik;
using namespace travik::video;
using namespace travik::video::pixel_format;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Fill value for destination bytes that a conversion must leave alone.
constexpr std::uint8_t Guard = 0xEE;

// Converts one row of pixels into a buffer with guard bytes behind the
// natural row, and checks that the guards survive.
Bytes convertRow(E_PIXEL_FORMAT from, const Bytes& source, E_PIXEL_FORMAT to, std::uint32_t width)
{
    // The natural pitch sets both where the guard bytes begin and how much is returned, so callers
    // compare the exact row without the 8 guards.
    const std::size_t size = computePitch(to, width);
    Bytes out(size + 8, Guard);
    // A pitch of 0 means the natural pitch of the format. EXPECT is used because the fatal ASSERT
    // macros do not compile in a function that returns a value; after a failure the row still
    // comes back and the caller's comparison runs.
    EXPECT_TRUE(convert(from, source.data(), 0, to, out.data(), 0, width, 1, false));
    for (std::size_t i = size; i < out.size(); ++i)
    {
        EXPECT_EQ(out[i], Guard) << "byte " << i << " written past the row";
    }
    out.resize(size);
    return out;
}

// Stores each word low byte first, the byte order in which these tests expect 16-bit pixels in
// memory.
Bytes word16(std::initializer_list<std::uint16_t> words)
{
    Bytes bytes;
    for (std::uint16_t w : words)
    {
        bytes.push_back(static_cast<std::uint8_t>(w));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

// Inverse of word16. The index counts words, not bytes, and the buffer must hold at least index *
// 2 + 2 bytes.
std::uint16_t readWord16(const Bytes& bytes, std::size_t index = 0)
{
    return static_cast<std::uint16_t>(bytes[index * 2] | (bytes[index * 2 + 1] << 8));
}

// The same seed gives the same bytes on each run, so a failure can be repeated.
Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
    {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

} // namespace

TEST(PixelConvertCopy, SameFormatCopiesAndFlips)
{
    const Bytes source = randomBytes(3 * 4 * 4, 1);
    Bytes out(source.size());
    ASSERT_TRUE(convert(EPF_R8G8B8A8, source.data(), 0, EPF_R8G8B8A8, out.data(), 0, 3, 4, false));
    EXPECT_EQ(out, source);
    ASSERT_TRUE(convert(EPF_R8G8B8A8, source.data(), 0, EPF_R8G8B8A8, out.data(), 0, 3, 4, true));
    // Rows are 3 * 4 = 12 bytes long; flipped, output row 0 is source row 3.
    for (int row = 0; row < 4; ++row)
    {
        EXPECT_TRUE(
            std::equal(out.begin() + row * 12, out.begin() + row * 12 + 12, source.begin() + (3 - row) * 12));
    }
    // Different pitches copy row by row and leave the padding alone.
    Bytes padded(4 * 16, Guard);
    // The source pitch of 12 equals the natural one. The destination pitch of 16 leaves bytes 12
    // to 15 of each row as padding.
    ASSERT_TRUE(convert(EPF_R8G8B8A8, source.data(), 12, EPF_R8G8B8A8, padded.data(), 16, 3, 4, false));
    for (int row = 0; row < 4; ++row)
    {
        EXPECT_TRUE(
            std::equal(padded.begin() + row * 16, padded.begin() + row * 16 + 12, source.begin() + row * 12));
        EXPECT_EQ(padded[row * 16 + 12], Guard);
    }
}

TEST(PixelConvertCopy, BlockFormatCopiesWholeBlockRows)
{
    // 4 x 2 pixels of DXT5 are one block row of one 16-byte block.
    const Bytes source = randomBytes(32, 2);
    // Twice as large as the one block needed. Counting the height of 2 as two rows of 16 bytes
    // would overwrite byte 16.
    Bytes out(32, Guard);
    ASSERT_TRUE(convert(EPF_COMPRESSED_RGBA_S3TC_DXT5, source.data(), 0, EPF_COMPRESSED_RGBA_S3TC_DXT5,
                        out.data(), 0, 4, 2, false));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, source.begin()));
    EXPECT_EQ(out[16], Guard);
}

TEST(PixelConvertCopy, InPlaceFlipKeepsTheMiddleRow)
{
    // Five rows of one 2-byte pixel. Rows 0 and 4 change places, as do 1 and 3, while row 2 has no
    // partner and must stay as it is.
    Bytes rows = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    ASSERT_TRUE(convert(EPF_A8L8, rows.data(), 0, EPF_A8L8, rows.data(), 0, 1, 5, true));
    EXPECT_EQ(rows, (Bytes{5, 5, 4, 4, 3, 3, 2, 2, 1, 1}));
    // Without flip nothing moves.
    ASSERT_TRUE(convert(EPF_A8L8, rows.data(), 0, EPF_A8L8, rows.data(), 0, 1, 5, false));
    EXPECT_EQ(rows, (Bytes{5, 5, 4, 4, 3, 3, 2, 2, 1, 1}));
}

TEST(PixelConvertPacked, PartExamples)
{
    // Narrow channels widen by repeating their top bits, so full stays full: red 16 of 5 bits
    // becomes 128 + 4 = 0x84, and green 32 of 6 bits becomes 128 + 2 = 0x82. The missing alpha is
    // filled with 0xFF.
    EXPECT_EQ(convertRow(EPF_R5G6B5, word16({0xFFFF}), EPF_A8R8G8B8, 1), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // 0x8410: red 16, green 32, blue 16; into A8R8G8B8 bytes A, R, G, B.
    EXPECT_EQ(convertRow(EPF_R5G6B5, word16({0x8410}), EPF_A8R8G8B8, 1), (Bytes{0xFF, 0x84, 0x82, 0x84}));
    // The nibbles of 0xF8C4 are alpha F, red 8, green C, blue 4; doubling each gives FF, 88, CC,
    // 44, then stored in the order R, G, B, A.
    EXPECT_EQ(convertRow(EPF_A4R4G4B4, word16({0xF8C4}), EPF_R8G8B8A8, 1), (Bytes{0x88, 0xCC, 0x44, 0xFF}));
    // Alpha moves from the top bit to the lowest one.
    EXPECT_EQ(readWord16(convertRow(EPF_A1R5G5B5, word16({0x8000 | 0x1234}), EPF_R5G5B5A1, 1)) & 1, 1);
    // A source without alpha counts as opaque, so black still gets its alpha bit set.
    EXPECT_EQ(readWord16(convertRow(EPF_R5G6B5, word16({0x0000}), EPF_A1R5G5B5, 1)), 0x8000);
    // Alpha of one bit widens through the table, two bits to four by
    // replication.
    EXPECT_EQ(convertRow(EPF_A1R5G5B5, word16({0x8000}), EPF_R8G8B8A8, 1), (Bytes{0, 0, 0, 0xFF}));
    EXPECT_EQ(readWord16(convertRow(EPF_A1R5G5B5, word16({0x8000}), EPF_A4R4G4B4, 1)), 0xF000);
    // A2B10G10R10 has red in the low bits; alpha 2 of 3 widens to 0xAA.
    const Bytes a2 = {0xFF, 0x03, 0x00, 0x80};
    EXPECT_EQ(convertRow(EPF_A2B10G10R10, a2, EPF_R8G8B8A8, 1), (Bytes{0xFF, 0x00, 0x00, 0xAA}));
}

TEST(PixelConvertPacked, ThreeByteDestinationsWriteThreeBytesPerPixel)
{
    // White, red, green, blue and black. Storing four bytes for the last pixel would hit the
    // guards behind the 15-byte row.
    const Bytes source = word16({0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000});
    EXPECT_EQ(convertRow(EPF_R5G6B5, source, EPF_R8G8B8, 5),
              (Bytes{255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}));
    EXPECT_EQ(convertRow(EPF_R5G6B5, source, EPF_B8G8R8, 5),
              (Bytes{255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}));
    // The alpha values 4 and 8 are dropped.
    const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(convertRow(EPF_R8G8B8A8, rgba, EPF_B8G8R8, 2), (Bytes{3, 2, 1, 7, 6, 5}));
}

TEST(PixelConvertPacked, QuirksTheDataWasMadeFor)
{
    // A8 into a colour format repeats the alpha into every channel.
    EXPECT_EQ(convertRow(EPF_A8, Bytes{0x5A}, EPF_R8G8B8A8, 1), (Bytes{0x5A, 0x5A, 0x5A, 0x5A}));
    // L8 into colour repeats the luminance, alpha filled.
    EXPECT_EQ(convertRow(EPF_L8, Bytes{0x40}, EPF_R8G8B8, 1), (Bytes{0x40, 0x40, 0x40}));
    EXPECT_EQ(convertRow(EPF_L8, Bytes{0x40}, EPF_A8R8G8B8, 1), (Bytes{0xFF, 0x40, 0x40, 0x40}));
    // R8G8B8 into 16 bits keeps the top bits; to A2B10G10R10 replicates.
    EXPECT_EQ(readWord16(convertRow(EPF_R8G8B8, Bytes{0xFF, 0x80, 0x0F}, EPF_R5G6B5, 1)), 0xFC01);
    // Red 0xFF widens to 0x3FF; a bare shift by two would stop at 0x3FC. With alpha filled to 3
    // the word is 0xC00003FF.
    const Bytes wide = convertRow(EPF_B8G8R8, Bytes{0x00, 0x00, 0xFF}, EPF_A2B10G10R10, 1);
    EXPECT_EQ(wide, (Bytes{0xFF, 0x03, 0x00, 0xC0}));
    // L16 narrows to its top byte, L8 widens by repetition.
    EXPECT_EQ(convertRow(EPF_L16, word16({0xABCD}), EPF_L8, 1), (Bytes{0xAB}));
    EXPECT_EQ(readWord16(convertRow(EPF_L8, Bytes{0xAB}, EPF_L16, 1)), 0xABAB);
}

TEST(PixelConvertLuminance, WeightsAndAlpha)
{
    // Grey 128 has to come out as 127 while white reaches the full 255 and 65535. The alpha of 9
    // plays no part when the destination has none.
    EXPECT_EQ(convertRow(EPF_R8G8B8A8, Bytes{128, 128, 128, 9}, EPF_L8, 1), (Bytes{127}));
    EXPECT_EQ(convertRow(EPF_R8G8B8A8, Bytes{255, 255, 255, 9}, EPF_L8, 1), (Bytes{255}));
    EXPECT_EQ(readWord16(convertRow(EPF_R8G8B8A8, Bytes{255, 255, 255, 9}, EPF_L16, 1)), 65535);
    // Full red gives 76, and below full green gives 150 and full blue 28. These add up to 254
    // while white must give 255, so adding separately converted channels would not pass.
    EXPECT_EQ(convertRow(EPF_R8G8B8A8, Bytes{255, 0, 0, 9}, EPF_L8, 1), (Bytes{76}));
    // The source has no alpha, so the destination gets 255. The next two cases carry real alpha,
    // where 0xF widens to 255 and 0x5 to 0x55.
    EXPECT_EQ(convertRow(EPF_R5G6B5, word16({0x07E0}), EPF_L8A8, 1), (Bytes{150, 255}));
    EXPECT_EQ(convertRow(EPF_A4R4G4B4, word16({0xF000}), EPF_L8A8, 1), (Bytes{0, 255}));
    EXPECT_EQ(convertRow(EPF_A4R4G4B4, word16({0x5000}), EPF_A8L8, 1), (Bytes{0x55, 0}));
    EXPECT_EQ(convertRow(EPF_R8G8B8, Bytes{0, 0, 255}, EPF_L8, 1), (Bytes{28}));
    // A depth source has only red; the missing channels weigh nothing.
    EXPECT_EQ(convertRow(EPF_DEPTH16, word16({0xFFFF}), EPF_L8, 1), (Bytes{76}));
}

TEST(PixelConvertReorder, ComponentsAndFloats)
{
    EXPECT_EQ(convertRow(EPF_B8G8R8A8, Bytes{1, 2, 3, 4}, EPF_R8G8B8A8, 1), (Bytes{3, 2, 1, 4}));
    EXPECT_EQ(convertRow(EPF_A8R8G8B8, Bytes{1, 2, 3, 4}, EPF_A8B8G8R8, 1), (Bytes{1, 4, 3, 2}));
    // In A8L8 the alpha comes first: 7 goes to the last byte and the luminance 9 is repeated in
    // red, green and blue.
    EXPECT_EQ(convertRow(EPF_A8L8, Bytes{7, 9}, EPF_R8G8B8A8, 1), (Bytes{9, 9, 9, 7}));
    EXPECT_EQ(convertRow(EPF_L8A8, Bytes{9, 7}, EPF_A8L8, 1), (Bytes{7, 9}));
    // RGBA16F to RGB16F drops the fourth half-float.
    const Bytes halves = word16({0x3C00, 0x4000, 0x4200, 0x4400});
    EXPECT_EQ(convertRow(EPF_RGBA16F, halves, EPF_RGB16F, 1), word16({0x3C00, 0x4000, 0x4200}));
    // 32-bit floats reorder as whole components.
    const float rgba[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Bytes source(16);
    std::memcpy(source.data(), rgba, 16);
    const Bytes rgb = convertRow(EPF_RGBA32F, source, EPF_RGB32F, 1);
    // The result is 12 bytes long, so this compares the first three floats bit for bit.
    EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), source.begin()));
    // A stencil source has no green or blue: those bytes come out 0.
    EXPECT_EQ(convertRow(EPF_STENCIL8, Bytes{0x42}, EPF_R8G8B8, 1), (Bytes{0x42, 0, 0}));
}

TEST(PixelConvertRefusals, MessagesAndUntouchedDestination)
{
    struct SCase
    {
        E_PIXEL_FORMAT from;
        E_PIXEL_FORMAT to;
        bool inPlace;
        std::uint32_t destinationPitch;
        const char* message;
    };
    // A source pitch of 0 means the natural one, 16 bytes for four 4-byte pixels, so a destination
    // pitch of 20 makes the in-place cases fail. Same-format calls report that with a different
    // text from real conversions.
    const SCase cases[] = {
        {EPF_RGB16F, EPF_RGBA16F, false, 0,
         "handling floating point conversion (except swizzle from RGBA to RGB with same component type) not "
         "implemented yet"},
        {EPF_R8G8B8A8, EPF_COMPRESSED_RGBA_S3TC_DXT5, false, 0,
         "Compressed destination format not supported: COMPRESSED_RGBA_S3TC_DXT5"},
        {EPF_COMPRESSED_RGB_S3TC_DXT1, EPF_R8G8B8A8, false, 0,
         "decompression of DXT formats not implemented"},
        {EPF_COMPRESSED_ATC_RGBA, EPF_R8G8B8A8, false, 0, "decompression of ATC formats not implemented"},
        {EPF_A8, EPF_L8, false, 0, "conversion to luminance from float format not implemented yet"},
        {EPF_RGBA32F, EPF_L16, false, 0, "conversion to luminance from float format not implemented yet"},
        {EPF_R8G8B8A8, EPF_R8G8B8, true, 0,
         "in place conversion with different format pitches not supported"},
        {EPF_B8G8R8A8, EPF_R8G8B8A8, true, 20,
         "in place conversion with different format pitches not supported"},
        {EPF_R8G8B8A8, EPF_R8G8B8A8, true, 20,
         "Bad conversion parameters: in-place conversion with different pitch"},
        {EPF_UNKNOWN, EPF_R8G8B8A8, false, 0, "Bad conversion parameters: unknown pixel format"},
        {EPF_R8G8B8A8, EPF_UNKNOWN, false, 0, "Bad conversion parameters: unknown pixel format"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Created anew in each round, so the count below covers a single conversion.
        travik::test::CLogCatcher log;
        Bytes source = randomBytes(256, 3);
        Bytes destination(256, Guard);
        void* target = c.inPlace ? static_cast<void*>(source.data()) : destination.data();
        // Taken before the call, because in place the source is also the destination and must
        // survive the refusal.
        const Bytes before = c.inPlace ? source : destination;
        EXPECT_FALSE(convert(c.from, source.data(), 0, c.to, target, c.destinationPitch, 4, 2, false));
        EXPECT_EQ(c.inPlace ? source : destination, before);
        // Exactly one message per refusal. The check is fatal because the next lines read the
        // first entry.
        ASSERT_EQ(log.entries.size(), 1u) << log.joined();
        EXPECT_EQ(log.entries[0].text, c.message);
        EXPECT_EQ(log.entries[0].level, ELL_ERROR);
    }
}

TEST(PixelConvertRefusals, SilentRefusalsAndOtherChecks)
{
    Bytes source = randomBytes(64, 4);
    Bytes destination(64, Guard);
    {
        // The inner block gives the silent cases their own catcher, so the count of four further
        // down starts from zero.
        travik::test::CLogCatcher log;
        // A8L8 to L8 reorders into a single component: refused silently.
        EXPECT_FALSE(convert(EPF_A8L8, source.data(), 0, EPF_L8, destination.data(), 0, 4, 2, false));
        // STENCIL1 has no word type.
        EXPECT_FALSE(convert(EPF_STENCIL1, source.data(), 0, EPF_R5G6B5, destination.data(), 0, 4, 2, false));
        EXPECT_TRUE(log.entries.empty()) << log.joined();
    }
    travik::test::CLogCatcher log;
    EXPECT_FALSE(convert(EPF_COMPRESSED_RGB_PVRTC_4BPP, source.data(), 0, EPF_COMPRESSED_RGB_PVRTC_4BPP,
                         destination.data(), 0, 4, 4, true));
    // Width 4 is one 8-byte block, so the natural pitch is 8 and the given 12 does not match it.
    EXPECT_FALSE(convert(EPF_COMPRESSED_RGB_PVRTC_4BPP, source.data(), 12, EPF_R8G8B8A8, destination.data(),
                         0, 4, 4, false));
    // The size must be rejected before any pixel is read, as the source holds just 64 bytes.
    EXPECT_FALSE(
        convert(EPF_L8, source.data(), 0, EPF_L16, destination.data(), 0, MaxTextureSize + 1, 1, false));
    EXPECT_FALSE(convert(EPF_L8, nullptr, 0, EPF_L16, destination.data(), 0, 1, 1, false));
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[0].text, "flipping compressed pixel format not supported");
    EXPECT_EQ(log.entries[1].text,
              "decompressing PVRTC formats with non \"natural\" pitch size not supported");
    // Covers all six refused calls above, the silent ones included.
    EXPECT_EQ(destination, Bytes(64, Guard));
}

// Every path that may run in place gives, with and without flip, the pixels
// of a conversion into a separate buffer.
TEST(PixelConvertInPlace, EqualsOutOfPlaceForEveryPath)
{
    // Both formats of a pair need the same bytes per pixel, since in-place conversion with
    // different pitches is refused. The pairs mix plain copies, packed conversions, byte
    // reordering and luminance.
    const std::vector<std::pair<E_PIXEL_FORMAT, E_PIXEL_FORMAT>> pairs = {
        {EPF_R5G6B5, EPF_A1R5G5B5},
        {EPF_A4R4G4B4, EPF_R4G4B4A4},
        {EPF_R5G5B5A1, EPF_R5G6B5},
        {EPF_A8R8G8B8, EPF_A2B10G10R10},
        {EPF_DEPTH24, EPF_DEPTH32},
        {EPF_A8, EPF_STENCIL8},
        {EPF_L8, EPF_A8},
        {EPF_B8G8R8A8, EPF_R8G8B8A8},
        {EPF_A8R8G8B8, EPF_A8B8G8R8},
        {EPF_R8G8B8, EPF_B8G8R8},
        {EPF_A8L8, EPF_L8A8},
        {EPF_RGBA16F, EPF_RGBA16F},
        {EPF_R5G6B5, EPF_A8L8},
        {EPF_A4R4G4B4, EPF_L8A8},
        {EPF_R4G4B4A4, EPF_L16},
        {EPF_R8G8B8A8, EPF_R8G8B8A8},
    };
    for (const auto& [from, to] : pairs)
    {
        // A flip of 4 rows consists of pairs, while 5 rows leave a middle one without a partner
        // that still has to be converted.
        for (std::uint32_t height : {4u, 5u})
        {
            for (bool flip : {false, true})
            {
                SCOPED_TRACE(std::string(getName(from)) + " -> " + getName(to) + (flip ? " flipped" : "") +
                             " height " + std::to_string(height));
                const std::uint32_t width = 3;
                const std::size_t size = computeSizeInBytes(from, width, height);
                // Guards the pair list: the one size is used for the source, the separate output
                // and the shared buffer.
                ASSERT_EQ(size, computeSizeInBytes(to, width, height));
                const Bytes source = randomBytes(size, height * 7 + flip);
                Bytes separate(size);
                ASSERT_TRUE(convert(from, source.data(), 0, to, separate.data(), 0, width, height, flip));
                // Works on a copy, so both conversions start from the same pixels. Flipped at
                // height 4, row 0 takes row 3 and row 3 takes row 0, so storing one before reading
                // the other would lose data and show up in the comparison.
                Bytes inPlace = source;
                ASSERT_TRUE(convert(from, inPlace.data(), 0, to, inPlace.data(), 0, width, height, flip));
                EXPECT_EQ(inPlace, separate);
            }
        }
    }
}
