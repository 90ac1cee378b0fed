/*
 * Exercises CImage from construction to blending, mostly by comparing exact bytes or colours.
 * Images are built from sizes, foreign memory, mip chains or other images, then read, filled,
 * copied, scaled and drawn on. The constructors that take memory end in two flags: the first uses
 * the memory in place instead of copying it, the second hands over its deletion. The helpers
 * makeRGBA, setRaw and rawPixel work on plain bytes, so a test need not rely on getPixel or
 * setPixel to judge other code. Refusals are checked through the emptied image and the messages in
 * a log catcher.
 */
#include "engine/testing/LogCatcher.h"
#include "engine/video/textures/CImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

using namespace travik;
using namespace travik::video;
using boost::intrusive_ptr;
using core::dimension2d;
using core::position2d;
using core::rect;

namespace
{

using Bytes = std::vector<std::uint8_t>;
using Pixel = std::array<std::uint8_t, 4>;

// The returned pointer holds the image's reference, so a test needs no explicit release.
intrusive_ptr<CImage> makeRGBA(int width, int height, bool mipmaps = false)
{
    return intrusive_ptr<CImage>(new CImage(EPF_R8G8B8A8, dimension2d<int>(width, height), mipmaps));
}

// Reads four bytes at y * pitch + x * 4 in memory order; with a pitch of 16, pixel (1, 2) starts
// at byte 36. There is no bounds check, and the pitch is a parameter so that mip levels and plain
// arrays can be read too.
Pixel rawPixel(const std::uint8_t* base, std::size_t pitch, int x, int y)
{
    const std::uint8_t* p = base + y * pitch + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Writes to the base level at the image's own pitch. It fits formats of four bytes per pixel and
// checks no bounds.
void setRaw(CImage& image, int x, int y, const Pixel& value)
{
    std::memcpy(image.data + y * image.pitch + x * 4, value.data(), 4);
}

} // namespace

TEST(ImageConstruction, SizesAndOwnership)
{
    const intrusive_ptr<CImage> image(new CImage(EPF_R8G8B8, dimension2d<int>(5, 3)));
    EXPECT_EQ(image->getReferenceCount(), 1);
    // Rows are packed: 5 pixels of 3 bytes give 15, with no rounding up to 4, and 3 rows give 45.
    EXPECT_EQ(image->pitch, 15u);
    EXPECT_EQ(image->dataSize, 45u);
    EXPECT_TRUE(image->ownsData);
    EXPECT_EQ(image->mipLevels, nullptr);

    // Foreign memory is used as it is and, when asked, freed with the image.
    auto* memory = new std::uint8_t[16];
    {
        const intrusive_ptr<CImage> over(
            new CImage(EPF_R8G8B8A8, dimension2d<int>(2, 2), memory, true, true));
        // Ownership passes to the image, so the test must not delete this memory itself.
        EXPECT_EQ(over->data, memory);
        EXPECT_TRUE(over->ownsData);
    }
    std::uint8_t stack[16] = {1, 2, 3, 4};
    {
        const intrusive_ptr<CImage> borrowed(
            new CImage(EPF_R8G8B8A8, dimension2d<int>(2, 2), stack, true, false));
        EXPECT_FALSE(borrowed->ownsData);
        // A copy is the image's own, whatever the flag says.
        const intrusive_ptr<CImage> copied(
            new CImage(EPF_R8G8B8A8, dimension2d<int>(2, 2), stack, false, false));
        EXPECT_NE(copied->data, stack);
        EXPECT_TRUE(copied->ownsData);
        EXPECT_EQ(copied->getPixel(0, 0), SColor(1, 2, 3, 4));
    }
    // Block formats keep room for their minimum level size.
    const intrusive_ptr<CImage> pvrtc(new CImage(EPF_COMPRESSED_RGB_PVRTC_4BPP, dimension2d<int>(1, 1)));
    // PVRTC at 4 bits per pixel stores at least 8 x 8 pixels: 64 x 4 / 8 = 32 bytes.
    EXPECT_EQ(pvrtc->dataSize, 32u);
}

// A block-format row is a row of blocks: the data of a block image is the
// level's size, and copying reads no more than that from the caller.
TEST(ImageConstruction, BlockImagesCarryTheirLevelSize)
{
    // Sides are rounded up to whole 4 x 4 blocks, of 8 bytes for DXT1 and 16 for DXT3 and DXT5. So
    // 5 x 9 in DXT1 is 2 x 3 blocks, 48 bytes, and 8 x 5 in DXT3 is 2 x 2 blocks, 64 bytes.
    const struct
    {
        E_PIXEL_FORMAT format;
        int width;
        int height;
        std::size_t size;
    } cases[] = {
        {EPF_COMPRESSED_RGB_S3TC_DXT1, 4, 4, 8},      {EPF_COMPRESSED_RGBA_S3TC_DXT5, 4, 4, 16},
        {EPF_COMPRESSED_RGBA_S3TC_DXT1, 16, 16, 128}, {EPF_COMPRESSED_RGBA_S3TC_DXT3, 8, 5, 64},
        {EPF_COMPRESSED_RGB_S3TC_DXT1, 5, 9, 48},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(pixel_format::getName(c.format));
        const dimension2d<int> size(c.width, c.height);
        const intrusive_ptr<CImage> blank(new CImage(c.format, size));
        EXPECT_EQ(blank->dataSize, c.size);
        // An exactly sized heap block: reading past it is caught.
        const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[c.size]);
        std::memset(block.get(), 0x5A, c.size);
        const intrusive_ptr<CImage> copied(new CImage(c.format, size, block.get(), false, false));
        // The comparison below reads this many bytes from the copy, so a wrong size has to stop
        // the test first.
        ASSERT_EQ(copied->dataSize, c.size);
        EXPECT_EQ(std::memcmp(copied->data, block.get(), c.size), 0);
    }
}

TEST(ImageConstruction, RefusesSizesBeyondTheLargestTexture)
{
    travik::test::CLogCatcher log;
    // One side just past the limit of 16384, and one negative side. Mip levels are requested as
    // well, and the refusal must come out just as empty.
    for (const dimension2d<int> size : {dimension2d<int>(16385, 1), dimension2d<int>(1, -4)})
    {
        const intrusive_ptr<CImage> image(new CImage(EPF_R8G8B8A8, size, true));
        EXPECT_EQ(image->format, EPF_UNKNOWN);
        EXPECT_EQ(image->data, nullptr);
        EXPECT_EQ(image->width, 0);
        EXPECT_EQ(image->dataSize, 0u);
    }
    // Handed-over memory of a refused image is still freed.
    const intrusive_ptr<CImage> refused(
        new CImage(EPF_L8, dimension2d<int>(1, 20000), new std::uint8_t[4], true, true));
    EXPECT_EQ(refused->data, nullptr);
    // One message for each of the three refused images. The assertion also protects the access to
    // entries[0].
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].text, "image size 16385 x 1 not supported (largest side 16384)");
    EXPECT_EQ(log.entries[0].level, ELL_ERROR);
}

TEST(ImageLevels, MipBuffersCarryTheirFillPattern)
{
    const intrusive_ptr<CImage> image(new CImage(EPF_R8G8B8A8, dimension2d<int>(8, 2), true));
    // The count leaves out the base level. Each side halves and stops at 1, so 8 x 2 is followed
    // by 4 x 1, 2 x 1 and 1 x 1.
    ASSERT_EQ(image->mipLevelCount, 3u);
    EXPECT_TRUE(image->ownsMipLevels);
    // The pointer array ends with a null entry after the last level.
    EXPECT_EQ(image->mipLevels[3], nullptr);
    const int sizes[3][2] = {{4, 1}, {2, 1}, {1, 1}};
    for (unsigned level = 1; level <= 3; ++level)
    {
        // getDimension counts the base as level 0, while mipLevels starts at level 1, hence the
        // level - 1 below.
        const dimension2d<int> size = image->getDimension(level);
        EXPECT_EQ(size, dimension2d<int>(sizes[level - 1][0], sizes[level - 1][1]));
        const std::uint8_t* buffer = image->mipLevels[level - 1];
        // New levels are filled with 0, 15 and 30, a different byte for each, so a test can
        // recognise a level nobody has written to.
        const Bytes expected(static_cast<std::size_t>(size.width) * size.height * 4,
                             static_cast<std::uint8_t>((level - 1) * 15));
        EXPECT_EQ(Bytes(buffer, buffer + expected.size()), expected);
    }
    const intrusive_ptr<CImage> odd(new CImage(EPF_L8, dimension2d<int>(20, 5)));
    // 20 x 5 shifted by 3 is 2 x 0, and the zero side is raised to 1. Level 40 is more than an int
    // can be shifted by and still has to give 1 x 1.
    EXPECT_EQ(odd->getDimension(3), dimension2d<int>(2, 1));
    EXPECT_EQ(odd->getDimension(40), dimension2d<int>(1, 1));
}

TEST(ImageLevels, BlockImagePointsIntoItsData)
{
    // The whole chain in one block: 128 bytes for 16 x 16, 32 for 8 x 8, then 8 each for 4 x 4, 2
    // x 2 and 1 x 1, since no level is smaller than one DXT1 block.
    auto* block = new std::uint8_t[184];
    const intrusive_ptr<CImage> image(
        new CImage(EPF_COMPRESSED_RGBA_S3TC_DXT1, dimension2d<int>(16, 16), block, 184, 4, true, true));
    ASSERT_EQ(image->mipLevelCount, 4u);
    // The levels are addresses inside the block, so they must not be freed one by one; deleting
    // the base covers them.
    EXPECT_FALSE(image->ownsMipLevels);
    EXPECT_EQ(image->mipLevels[0] - block, 128);
    EXPECT_EQ(image->mipLevels[1] - block, 160);
    EXPECT_EQ(image->mipLevels[2] - block, 168);
    EXPECT_EQ(image->mipLevels[3] - block, 176);
    EXPECT_EQ(image->mipLevels[4], nullptr);

    // A block too short for the levels it claims keeps those that fit, and
    // a level count past 1 x 1 stops there.
    travik::test::CLogCatcher log;
    std::uint8_t borrowed[170];
    const intrusive_ptr<CImage> shortBlock(
        new CImage(EPF_COMPRESSED_RGBA_S3TC_DXT1, dimension2d<int>(16, 16), borrowed, 170, 4, true, false));
    // Level 2 ends at byte 168, but level 3 would end at 176, beyond the 170 given.
    EXPECT_EQ(shortBlock->mipLevelCount, 2u);
    EXPECT_EQ(shortBlock->mipLevels[2], nullptr);
    EXPECT_EQ(log.entries.size(), 1u);
    std::uint8_t chain[8 * 8 + 16 + 4 + 1];
    const intrusive_ptr<CImage> longCount(
        new CImage(EPF_L8, dimension2d<int>(8, 8), chain, sizeof(chain), 200, true, false));
    // After 8 x 8 come 4 x 4, 2 x 2 and 1 x 1. The claimed 200 must not carry the walk beyond
    // these 85 bytes.
    EXPECT_EQ(longCount->mipLevelCount, 3u);
}

TEST(ImageLevels, BlockTooShortForTheBaseLevelIsRefusedBeforeCopying)
{
    travik::test::CLogCatcher log;
    // A 4 x 4 L8 base level needs 16 bytes.
    std::uint8_t fifteen[15] = {};
    const intrusive_ptr<CImage> copied(
        new CImage(EPF_L8, dimension2d<int>(4, 4), fifteen, sizeof(fifteen), 0, false, false));
    // The size is checked before the copy, which would otherwise read a sixteenth byte.
    EXPECT_EQ(copied->format, EPF_UNKNOWN);
    EXPECT_EQ(copied->data, nullptr);
    // A size of 0 claims no bytes at all; nothing is read from the block.
    const intrusive_ptr<CImage> unsized(
        new CImage(EPF_L8, dimension2d<int>(4, 4), fifteen, 0, 0, false, false));
    EXPECT_EQ(unsized->data, nullptr);
    // Memory handed over goes with the refusal.
    const intrusive_ptr<CImage> handed(
        new CImage(EPF_L8, dimension2d<int>(4, 4), new std::uint8_t[15], 15, 0, true, true));
    EXPECT_EQ(handed->data, nullptr);
    EXPECT_EQ(log.entries.size(), 3u);
}

TEST(ImageLevels, LevelArraysCopiedOrAdopted)
{
    std::uint8_t base[16] = {};
    std::uint8_t level1[4] = {7, 7, 7, 7};
    std::uint8_t level2[1] = {9};
    void* levels[] = {level1, level2, nullptr};
    // No level count is passed: the null entry ends the array, so an array without one would be
    // read past its end.
    const intrusive_ptr<CImage> copied(
        new CImage(EPF_L8, dimension2d<int>(4, 4), base, levels, false, false));
    ASSERT_EQ(copied->mipLevelCount, 2u);
    EXPECT_NE(copied->mipLevels[0], level1);
    EXPECT_EQ(Bytes(copied->mipLevels[0], copied->mipLevels[0] + 4), Bytes(4, 7));
    EXPECT_EQ(copied->mipLevels[1][0], 9);

    // Fewer levels than the chain: the rest are released.
    void* oneLevel[] = {level1, nullptr};
    const intrusive_ptr<CImage> partial(
        new CImage(EPF_L8, dimension2d<int>(4, 4), base, oneLevel, false, false));
    // The full chain for 4 x 4 has two levels, 2 x 2 and 1 x 1, but the array supplies one. The
    // count follows the array.
    EXPECT_EQ(partial->mipLevelCount, 1u);
    EXPECT_EQ(partial->mipLevels[1], nullptr);

    const intrusive_ptr<CImage> adopted(
        new CImage(EPF_L8, dimension2d<int>(4, 4), base, oneLevel, true, false));
    // The pointer array itself is adopted, not just the levels in it, so it has to outlive the
    // image.
    EXPECT_EQ(adopted->mipLevels, reinterpret_cast<std::uint8_t**>(oneLevel));
    EXPECT_EQ(adopted->mipLevelCount, 1u);

    // Handed over with deleteMemory: the image frees base, levels and array.
    auto** owned = new void* [2] { new std::uint8_t[4], nullptr };
    const intrusive_ptr<CImage> owner(
        new CImage(EPF_L8, dimension2d<int>(4, 4), new std::uint8_t[16], owned, true, true));
    EXPECT_EQ(owner->mipLevelCount, 1u);
}

TEST(ImageConversion, ConvertsBaseAndLevels)
{
    const intrusive_ptr<CImage> source = makeRGBA(4, 2, true);
    source->fill(SColor(10, 20, 30, 40));
    // Level 1 is 2 x 1 pixels, 8 bytes. With all bytes equal, swapping red and blue cannot change
    // them, so the same bytes are expected after the conversion.
    std::memset(source->mipLevels[0], 0x11, 2 * 1 * 4);
    const intrusive_ptr<CImage> converted(new CImage(EPF_B8G8R8A8, source));
    EXPECT_EQ(converted->format, EPF_B8G8R8A8);
    // getPixel returns the logical colour, so it must be the same although the channels now lie in
    // another order.
    EXPECT_EQ(converted->getPixel(3, 1), SColor(10, 20, 30, 40));
    ASSERT_EQ(converted->mipLevelCount, 2u);
    EXPECT_EQ(Bytes(converted->mipLevels[0], converted->mipLevels[0] + 8), Bytes(8, 0x11));
    // Level 2 (1 x 1) still held its fill pattern 15 in the source and is
    // converted as it is, not left at another pattern.
    EXPECT_EQ(Bytes(converted->mipLevels[1], converted->mipLevels[1] + 4), Bytes(4, 15));

    const intrusive_ptr<CImage> grey(new CImage(EPF_L8, source));
    ASSERT_EQ(grey->mipLevelCount, 2u);
    // The expected grey comes from the converter itself, so the test checks that level 1 goes
    // through it without fixing the weights.
    std::uint8_t expected = 0;
    ASSERT_TRUE(
        pixel_format::convert(EPF_R8G8B8A8, source->mipLevels[0], 0, EPF_L8, &expected, 0, 1, 1, false));
    EXPECT_EQ(grey->mipLevels[0][0], expected);

    // A null source gives an empty image that keeps the requested format, unlike a failed
    // conversion, which ends in EPF_UNKNOWN.
    const intrusive_ptr<CImage> nothing(new CImage(EPF_A8, intrusive_ptr<CImage>()));
    EXPECT_EQ(nothing->format, EPF_A8);
    EXPECT_EQ(nothing->width, 0);
}

TEST(ImageConversion, FailedConversionLeavesAnEmptyImage)
{
    travik::test::CLogCatcher log;
    const intrusive_ptr<CImage> source = makeRGBA(4, 4, true);
    // DXT1 is refused as a destination. The source has mip levels, so the fields of both the base
    // and the levels have to be found reset.
    const intrusive_ptr<CImage> compressed(new CImage(EPF_COMPRESSED_RGBA_S3TC_DXT1, source));
    EXPECT_EQ(compressed->format, EPF_UNKNOWN);
    EXPECT_EQ(compressed->data, nullptr);
    EXPECT_EQ(compressed->mipLevels, nullptr);
    EXPECT_EQ(compressed->mipLevelCount, 0u);
    // With no data left there must be nothing for the destructor to free.
    EXPECT_FALSE(compressed->ownsData);
    EXPECT_EQ(compressed->width, 0);
    EXPECT_EQ(compressed->height, 0);
    EXPECT_EQ(compressed->dataSize, 0u);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries[0].text, "Compressed destination format not supported: COMPRESSED_RGBA_S3TC_DXT1");
}

TEST(ImageConversion, SubRectangleCopiesBaseAndLevels)
{
    const intrusive_ptr<CImage> source = makeRGBA(8, 8, true);
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            // Each pixel stores its own coordinates, so a value read back later tells where it was
            // copied from.
            setRaw(*source, x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255});
        }
    }
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            // Level 1 does the same with 100 added, which keeps its pixels distinct from those of
            // the base level.
            std::memcpy(
                source->mipLevels[0] + (y * 4 + x) * 4,
                Pixel{static_cast<std::uint8_t>(100 + x), static_cast<std::uint8_t>(100 + y), 1, 1}.data(),
                4);
        }
    }
    const intrusive_ptr<CImage> part(new CImage(source, position2d<int>(2, 4), dimension2d<int>(4, 4)));
    EXPECT_EQ(part->format, EPF_R8G8B8A8);
    EXPECT_EQ(part->getPixel(0, 0), SColor(2, 4, 0, 255));
    // The corner is offset plus position: 2 + 3 = 5 and 4 + 3 = 7.
    EXPECT_EQ(part->getPixel(3, 3), SColor(5, 7, 0, 255));
    ASSERT_GE(part->mipLevelCount, 1u);
    // Level 1 is the 2 x 2 rectangle at (1, 2) of the source's level 1.
    EXPECT_EQ(rawPixel(part->mipLevels[0], 8, 0, 0), (Pixel{101, 102, 1, 1}));
    // Pixel (1, 1) of the part is (2, 3) in the source's level 1. The pitch of 8 is two pixels of
    // 4 bytes.
    EXPECT_EQ(rawPixel(part->mipLevels[0], 8, 1, 1), (Pixel{102, 103, 1, 1}));

    travik::test::CLogCatcher log;
    // The rectangle would reach column 10 of 8. It is refused as a whole with one message, where
    // copyTo would clip.
    const intrusive_ptr<CImage> outside(new CImage(source, position2d<int>(6, 0), dimension2d<int>(4, 4)));
    EXPECT_EQ(outside->format, EPF_UNKNOWN);
    EXPECT_EQ(outside->data, nullptr);
    EXPECT_EQ(log.entries.size(), 1u);
}

TEST(ImagePixels, GetAndSetByFormat)
{
    // Green has six bits in the middle of the word. 0x07E0 sets them all and gives 255; 0x0400 is
    // the value 32, widened by repeating its top bits: 32 x 4 + 2 = 130.
    std::uint16_t words[3] = {0x07E0, 0x0400, 0x7FFF};
    const intrusive_ptr<CImage> rgb565(new CImage(EPF_R5G6B5, dimension2d<int>(3, 1), words, true, false));
    EXPECT_EQ(rgb565->getPixel(0, 0), SColor(0, 255, 0, 255));
    EXPECT_EQ(rgb565->getPixel(1, 0).getGreen(), 130u);
    // Column 3 is past the last one: black with zero alpha comes back.
    EXPECT_EQ(rgb565->getPixel(3, 0), SColor(0));
    rgb565->setPixel(2, 0, SColor(255, 0, 8, 0));
    // Red 255 becomes 31 in the top five bits, 0xF800, and blue 8 becomes 1. Alpha is dropped, and
    // nothing remains of the old word.
    EXPECT_EQ(words[2], 0xF801);

    std::uint16_t argb1555[1] = {0x7C00};
    const intrusive_ptr<CImage> a1(new CImage(EPF_A1R5G5B5, dimension2d<int>(1, 1), argb1555, true, false));
    // All five red bits are set and the top bit, alpha, is clear, so alpha reads as 0 and not as
    // opaque.
    EXPECT_EQ(a1->getPixel(0, 0), SColor(255, 0, 0, 0));
    a1->setPixel(0, 0, SColor(0, 0, 255, 128));
    // Alpha 128 is enough to set the single alpha bit, 0x8000; blue 255 fills the low five bits,
    // 0x1F.
    EXPECT_EQ(argb1555[0], 0x801F);

    std::uint8_t alpha[1] = {77};
    const intrusive_ptr<CImage> a8(new CImage(EPF_A8, dimension2d<int>(1, 1), alpha, true, false));
    EXPECT_EQ(a8->getPixel(0, 0), SColor(0, 0, 0, 77));

    const Pixel colour = {1, 2, 3, 4};
    // This round trip shows that writing and reading agree with each other. The fixed bytes after
    // the loop pin the order in memory: alpha first, then red, green and blue.
    for (E_PIXEL_FORMAT format : {EPF_A8R8G8B8, EPF_B8G8R8A8, EPF_R8G8B8A8})
    {
        const intrusive_ptr<CImage> image(new CImage(format, dimension2d<int>(2, 2)));
        image->setPixel(1, 1, SColor(colour[0], colour[1], colour[2], colour[3]));
        EXPECT_EQ(image->getPixel(1, 1), SColor(1, 2, 3, 4)) << pixel_format::getName(format);
    }
    std::uint8_t argb[4] = {4, 1, 2, 3};
    const intrusive_ptr<CImage> a8r8(new CImage(EPF_A8R8G8B8, dimension2d<int>(1, 1), argb, true, false));
    EXPECT_EQ(a8r8->getPixel(0, 0), SColor(1, 2, 3, 4));

    // Rows are pitch bytes apart, also when the pitch exceeds the pixels.
    std::uint8_t rows[2 * 12] = {};
    // Pixel (1, 1) starts at 12 + 3 = 15, so byte 16 is its green and red still reads 0 until byte
    // 15 is set. With packed rows of 6 bytes the pixel would be looked up at byte 9.
    rows[12 + 4] = 50;
    const intrusive_ptr<CImage> padded(new CImage(EPF_R8G8B8, dimension2d<int>(2, 2), rows, true, false));
    padded->pitch = 12;
    EXPECT_EQ(padded->getPixel(1, 1).getRed(), 0u);
    rows[12 + 3] = 60;
    EXPECT_EQ(padded->getPixel(1, 1).getRed(), 60u);
}

TEST(ImagePixels, FillCoversEveryPixel)
{
    // Three 16-bit pixels are an odd number, so a fill that writes them in pairs must still reach
    // the last.
    const intrusive_ptr<CImage> odd(new CImage(EPF_R5G6B5, dimension2d<int>(3, 1)));
    odd->fill(SColor(255, 0, 0, 255));
    for (unsigned x = 0; x < 3; ++x)
    {
        EXPECT_EQ(odd->getPixel(x, 0), SColor(255, 0, 0, 255));
    }
    for (E_PIXEL_FORMAT format : {EPF_A1R5G5B5, EPF_A8R8G8B8, EPF_B8G8R8A8, EPF_R8G8B8A8, EPF_R8G8B8, EPF_A8})
    {
        const intrusive_ptr<CImage> image(new CImage(format, dimension2d<int>(5, 3)));
        image->fill(SColor(255, 255, 0, 255));
        // A8 stores alpha alone, so its colour channels read back as 0. The fill uses just 0 and
        // 255, which the five-bit channels of A1R5G5B5 hold without loss.
        const SColor expected = format == EPF_A8 ? SColor(0, 0, 0, 255) : SColor(255, 255, 0, 255);
        EXPECT_EQ(image->getPixel(4, 2), expected) << pixel_format::getName(format);
        EXPECT_EQ(image->getPixel(0, 0), expected) << pixel_format::getName(format);
    }
}

TEST(ImageCopy, ClippedCopies)
{
    const intrusive_ptr<CImage> source = makeRGBA(4, 2);
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            setRaw(*source, x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 9});
        }
    }
    const intrusive_ptr<CImage> target = makeRGBA(4, 2);
    target->fill(SColor(0xEE, 0xEE, 0xEE, 0xEE));
    // Two columns fall off the left edge, so source columns 2 and 3 land on 0 and 1, and target
    // column 2 keeps its fill.
    source->copyTo(target, position2d<int>(-2, 0));
    EXPECT_EQ(rawPixel(target->data, target->pitch, 0, 0), (Pixel{2, 0, 9, 9}));
    EXPECT_EQ(rawPixel(target->data, target->pitch, 1, 1), (Pixel{3, 1, 9, 9}));
    EXPECT_EQ(rawPixel(target->data, target->pitch, 2, 0), (Pixel{0xEE, 0xEE, 0xEE, 0xEE}));

    // A clip rectangle reaching past the target is cut to it; the copy
    // converts into the target's format.
    const intrusive_ptr<CImage> grey(new CImage(EPF_A8R8G8B8, dimension2d<int>(3, 3)));
    grey->fill(SColor(0, 0, 0, 0));
    const rect<int> clip(1, 1, 100, 100);
    source->copyTo(grey, position2d<int>(0, 0), rect<int>(0, 0, 4, 2), &clip);
    EXPECT_EQ(grey->getPixel(0, 0), SColor(0, 0, 0, 0));
    // The clip hides pixels, it does not move them: target (1, 1) still gets source (1, 1). Row 0
    // lies outside the clip and row 2 below the two source rows, so both stay untouched.
    EXPECT_EQ(grey->getPixel(1, 1), SColor(1, 1, 9, 9));
    EXPECT_EQ(grey->getPixel(2, 1), SColor(2, 1, 9, 9));
    EXPECT_EQ(grey->getPixel(2, 2), SColor(0, 0, 0, 0));

    // Into a mip level of the target, at that level's pitch.
    const intrusive_ptr<CImage> mipped = makeRGBA(8, 8, true);
    // The last argument chooses the level. Level 1 is 4 x 4 with a pitch of 16, and at x = 1 the
    // fourth source column is cut off.
    source->copyTo(mipped, position2d<int>(1, 1), 1);
    EXPECT_EQ(rawPixel(mipped->mipLevels[0], 16, 1, 1), (Pixel{0, 0, 9, 9}));
    EXPECT_EQ(rawPixel(mipped->mipLevels[0], 16, 3, 2), (Pixel{2, 1, 9, 9}));
    // Neither this call nor the next has a place to write: 8 x 8 ends at level 3, and x = 8 is
    // past the last column. They have to return without harm.
    source->copyTo(mipped, position2d<int>(0, 0), 4);
    source->copyTo(mipped, position2d<int>(8, 0), 0);
}

TEST(ImageScaling, BoxFilter)
{
    const intrusive_ptr<CImage> source = makeRGBA(4, 4);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            setRaw(*source, x, y,
                   {static_cast<std::uint8_t>(x * 10 + y), static_cast<std::uint8_t>(y * 50), 255, 7});
        }
    }
    const intrusive_ptr<CImage> half = makeRGBA(2, 2);
    source->copyToScaling(half);
    // Block (0, 0): red 0, 1, 10, 11 average 5.5 truncated; green 0, 50.
    EXPECT_EQ(rawPixel(half->data, half->pitch, 0, 0), (Pixel{5, 25, 255, 7}));
    // Block (1, 1) averages red 22, 23, 32 and 33 to 27.5, truncated to 27, and green 100 and 150
    // to 125.
    EXPECT_EQ(rawPixel(half->data, half->pitch, 1, 1), (Pixel{27, 125, 255, 7}));

    const intrusive_ptr<CImage> doubled = makeRGBA(8, 8);
    // Each pixel of the 2 x 2 image covers 4 x 4 target pixels, so enlarging repeats values and
    // does not blend between them.
    half->copyToScalingBoxFilter(doubled);
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            EXPECT_EQ(rawPixel(doubled->data, doubled->pitch, x, y),
                      rawPixel(half->data, half->pitch, x / 4, y / 4));
        }
    }

    // Same size: the raw form adds the bias, clamped at full scale; the
    // image form copies without it.
    Bytes raw(4 * 4 * 4);
    // A pitch of 0 stands for packed rows: the result is read back at 4 x 4 = 16 bytes a row.
    // Pixel (1, 2) holds 12, 100, 255, 7, and the bias of 4 leaves 255 where it is.
    source->copyToScaling(raw.data(), 4, 4, EPF_R8G8B8A8, 0, 4);
    EXPECT_EQ(rawPixel(raw.data(), 16, 1, 2), (Pixel{16, 104, 255, 11}));
    source->copyToScaling(raw.data(), 4, 4, EPF_R8G8B8A8, 0, -20);
    // A negative bias is clamped at the other end: 12 - 20 and 7 - 20 both become 0.
    EXPECT_EQ(rawPixel(raw.data(), 16, 1, 2), (Pixel{0, 80, 235, 0}));
    const intrusive_ptr<CImage> same = makeRGBA(4, 4);
    source->copyToScaling(same, 4);
    EXPECT_EQ(rawPixel(same->data, same->pitch, 1, 2), (Pixel{12, 100, 255, 7}));
}

TEST(ImageScaling, OtherFormatsGoThroughRGBA)
{
    // Neither this format nor the target's is RGBA, so both the way in and the way out are
    // converted. One uniform colour keeps the filter from altering the result.
    const intrusive_ptr<CImage> source(new CImage(EPF_R5G6B5, dimension2d<int>(4, 2)));
    source->fill(SColor(255, 0, 0, 255));
    const intrusive_ptr<CImage> target(new CImage(EPF_A8R8G8B8, dimension2d<int>(2, 1)));
    source->copyToScaling(target);
    EXPECT_EQ(target->getPixel(1, 0), SColor(255, 0, 0, 255));
    const intrusive_ptr<CImage> small(new CImage(EPF_R8G8B8, dimension2d<int>(1, 1)));
    target->copyToScaling(small);
    EXPECT_EQ(small->getPixel(0, 0), SColor(255, 0, 0, 255));
    // Three columns into two: the middle column is shared half and half.
    const intrusive_ptr<CImage> three = makeRGBA(3, 1);
    setRaw(*three, 0, 0, {0, 0, 0, 0});
    setRaw(*three, 1, 0, {100, 100, 100, 100});
    setRaw(*three, 2, 0, {200, 200, 200, 200});
    const intrusive_ptr<CImage> two = makeRGBA(2, 1);
    three->copyToScaling(two);
    // Each target pixel spans one and a half columns: (0 + 50) / 1.5 = 33.3 and (50 + 200) / 1.5 =
    // 166.7, both truncated.
    EXPECT_EQ(rawPixel(two->data, two->pitch, 0, 0), (Pixel{33, 33, 33, 33}));
    EXPECT_EQ(rawPixel(two->data, two->pitch, 1, 0), (Pixel{166, 166, 166, 166}));
}

TEST(ImageBlit, RectanglesAndLines)
{
    const intrusive_ptr<CImage> image(new CImage(EPF_A8R8G8B8, dimension2d<int>(4, 4)));
    image->fill(SColor(0, 0, 0, 255));
    // Cut to columns 0 and 1 and rows 1 to 3. The right and bottom edges are exclusive, so column
    // 2 keeps the background.
    image->drawRectangle(rect<int>(-1, 1, 2, 10), SColor(255, 0, 0, 255));
    EXPECT_EQ(image->getPixel(0, 1), SColor(255, 0, 0, 255));
    EXPECT_EQ(image->getPixel(1, 3), SColor(255, 0, 0, 255));
    EXPECT_EQ(image->getPixel(2, 1), SColor(0, 0, 0, 255));
    EXPECT_EQ(image->getPixel(0, 0), SColor(0, 0, 0, 255));
    // Half alpha: d + (c - d) x 128 >> 8.
    image->drawRectangle(rect<int>(2, 0, 4, 1), SColor(255, 100, 0, 128));
    // Red is 255 x 128 >> 8 = 127 and green 100 x 128 >> 8 = 50; the destination's alpha stays
    // 255.
    EXPECT_EQ(image->getPixel(3, 0), SColor(127, 50, 0, 255));

    const intrusive_ptr<CImage> lines(new CImage(EPF_A8R8G8B8, dimension2d<int>(5, 5)));
    lines->fill(SColor(0, 0, 0, 0));
    lines->drawLine(position2d<int>(0, 0), position2d<int>(4, 0), SColor(9, 9, 9, 255));
    EXPECT_EQ(lines->getPixel(3, 0), SColor(9, 9, 9, 255));
    // A line leaves out its end point, so lines joined end to start do not blend the shared pixel
    // twice.
    EXPECT_EQ(lines->getPixel(4, 0), SColor(0, 0, 0, 0));
    // A diagonal from far outside is clipped to the image.
    lines->drawLine(position2d<int>(-100, -100), position2d<int>(100, 100), SColor(1, 2, 3, 255));
    for (unsigned i = 0; i < 4; ++i)
    {
        EXPECT_EQ(lines->getPixel(i, i), SColor(1, 2, 3, 255));
    }
    // The end clipped to the corner is left out like any other end point.
    EXPECT_EQ(lines->getPixel(4, 4), SColor(0, 0, 0, 0));
    // Both ends lie left of the image, so clipping leaves nothing to draw.
    lines->drawLine(position2d<int>(-5, 2), position2d<int>(-1, 3), SColor(7, 7, 7, 255));
    EXPECT_EQ(lines->getPixel(0, 2), SColor(0, 0, 0, 0));

    const intrusive_ptr<CImage> small(new CImage(EPF_A1R5G5B5, dimension2d<int>(2, 1)));
    small->fill(SColor(0, 0, 0, 255));
    small->drawLine(position2d<int>(0, 0), position2d<int>(2, 0), SColor(255, 255, 255, 128));
    // The end clipped to the last column is not drawn either. Alpha 128
    // blends 16 of 32 steps: 15 of 31, widened to 123.
    EXPECT_EQ(small->getPixel(0, 0), SColor(123, 123, 123, 255));
    EXPECT_EQ(small->getPixel(1, 0), SColor(0, 0, 0, 255));
}

TEST(ImageBlit, TextureBlends)
{
    const intrusive_ptr<CImage> source(new CImage(EPF_R8G8B8A8, dimension2d<int>(3, 1)));
    // Three source alphas, 0, 255 and 128, cover the cases of keeping, replacing and mixing.
    setRaw(*source, 0, 0, {200, 0, 0, 0});
    setRaw(*source, 1, 0, {200, 100, 0, 255});
    setRaw(*source, 2, 0, {200, 0, 0, 128});
    const intrusive_ptr<CImage> target(new CImage(EPF_R8G8B8A8, dimension2d<int>(3, 1)));
    target->fill(SColor(0, 0, 100, 10));
    source->copyToWithAlpha(target, position2d<int>(0, 0), rect<int>(0, 0, 3, 1), SColor(255, 255, 255, 255));
    // A transparent pixel keeps the colour below it, yet the alpha of 10 comes out as 255.
    EXPECT_EQ(target->getPixel(0, 0), SColor(0, 0, 100, 255));
    EXPECT_EQ(target->getPixel(1, 0), SColor(200, 100, 0, 255));
    // Alpha 128 weighs 129 of 256: 200 -> 100, 100 -> 49 (rounded down).
    EXPECT_EQ(target->getPixel(2, 0), SColor(100, 0, 49, 255));

    // Modulated by the colour first (products divided by 256, so alpha 255
    // becomes 254), then blended with 254 + 1.
    target->fill(SColor(0, 0, 0, 255));
    source->copyToWithAlpha(target, position2d<int>(-1, 0), rect<int>(0, 0, 3, 1),
                            SColor(128, 255, 255, 255));
    // The shift by -1 puts source pixel 1 in column 0. Red: 200 x 128 / 256 = 100, then 100 x 255
    // / 256 = 99. Green: 100 x 255 / 256 = 99, then 98. Each step truncates.
    EXPECT_EQ(target->getPixel(0, 0), SColor(99, 98, 0, 255));

    // 16-bit: a source pixel with the alpha bit replaces the destination.
    std::uint16_t from[2] = {0x801F, 0x0000};
    std::uint16_t to[2] = {0x7C00, 0x7C00};
    const intrusive_ptr<CImage> a(new CImage(EPF_A1R5G5B5, dimension2d<int>(2, 1), from, true, false));
    const intrusive_ptr<CImage> b(new CImage(EPF_A1R5G5B5, dimension2d<int>(2, 1), to, true, false));
    a->copyToWithAlpha(b, position2d<int>(0, 0), rect<int>(0, 0, 2, 1), SColor(255, 255, 255, 255));
    EXPECT_EQ(to[0], 0x801F);
    // The second source word has its alpha bit clear, so the destination word stays as it was.
    EXPECT_EQ(to[1], 0x7C00);
    // Different formats are not blended.
    const intrusive_ptr<CImage> other(new CImage(EPF_A8R8G8B8, dimension2d<int>(2, 1)));
    other->fill(SColor(1, 1, 1, 1));
    a->copyToWithAlpha(other, position2d<int>(0, 0), rect<int>(0, 0, 2, 1), SColor(255, 255, 255, 255));
    // Source pixel 0 has its alpha bit set and would replace the fill if blending took place, so
    // an unchanged pixel shows that the call did nothing there.
    EXPECT_EQ(other->getPixel(0, 0), SColor(1, 1, 1, 1));
}
