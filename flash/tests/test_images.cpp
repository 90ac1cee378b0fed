/*
 * Checks the image buffers, their mip reduction, the TGA writer and the JPEG entry points against
 * values worked out by hand. The image tests set pixels or raw bytes, call one operation and read
 * the result back from the image or through its hash. The TGA test goes through a file in the
 * temporary folder, which a Python script reads and turns into text for the comparison.
 */
#include "flash/base/image.h"
#include "flash/base/jpeg.h"
#include "flash/base/rt_file.h"
#include "flint_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace flint;

TEST(Image, PitchesAndFailedSizes)
{
    std::unique_ptr<image_rgb> rgb(create_rgb(5, 2));
    std::unique_ptr<image_rgba> rgba_image(create_rgba(5, 2));
    std::unique_ptr<image_alpha> alpha(create_alpha(5, 2));
    // Five rgb pixels take 15 bytes but the row is 16 long, so code that walks rows has to step by
    // m_pitch and not by width * 3. The 20 rgba bytes and the 5 alpha bytes get no padding.
    EXPECT_EQ(rgb->m_pitch, 16);
    EXPECT_EQ(rgba_image->m_pitch, 20);
    EXPECT_EQ(alpha->m_pitch, 5);
    EXPECT_EQ(scanline(rgb.get(), 1), rgb->m_data + 16);
    EXPECT_EQ(create_rgba(0, 4), nullptr);
    // 70000 * 70000 * 4 is 19,600,000,000 bytes, against an int's largest value of 2,147,483,647.
    EXPECT_EQ(create_rgba(70000, 70000), nullptr) << "the buffer would not fit an int";
    EXPECT_EQ(create_rgb(-1, 1), nullptr);
}

TEST(Image, AlphaImagesCompareAndHashByWidthHeightAndRows)
{
    std::unique_ptr<image_alpha> a(create_alpha(4, 2));
    std::unique_ptr<image_alpha> b(create_alpha(4, 2));
    std::unique_ptr<image_alpha> wide(create_alpha(8, 1));
    // All three images get the same eight bytes in the same order: k = 5 lands at (1, 1) in the 4
    // x 2 images and at (5, 0) in the 8 x 1 one. Only the dimensions can tell wide from a.
    for (int k = 0; k < 8; ++k)
    {
        a->set_pixel(k % 4, k / 4, static_cast<std::uint8_t>(k * 30));
        b->set_pixel(k % 4, k / 4, static_cast<std::uint8_t>(k * 30));
        wide->set_pixel(k, 0, static_cast<std::uint8_t>(k * 30));
    }
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->compute_hash(), b->compute_hash());
    EXPECT_FALSE(*a == *wide);
    EXPECT_NE(a->compute_hash(), wide->compute_hash());

    // By hand for a 1 x 1 image of 7: width bytes 00 00 00 01, height bytes
    // 00 00 00 01 (last byte first), then 07.
    std::unique_ptr<image_alpha> one(create_alpha(1, 1));
    one->set_pixel(0, 0, 7);
    // Each step multiplies by 33 and then xors the byte in, wrapping at 32 bits; the first zero
    // byte turns 5381 into 177573.
    std::uint32_t h = 5381;
    for (int b : {0, 0, 0, 1, 0, 0, 0, 1, 7})
        h = (h * 33) ^ static_cast<std::uint32_t>(b);
    EXPECT_EQ(one->compute_hash(), h);
    // Pixel (3, 1) is k = 7 and held 210, so the two images now differ in their last byte alone.
    b->set_pixel(3, 1, 1);
    EXPECT_FALSE(*a == *b);
}

TEST(Image, NextMipLevelAveragesTwoByTwoBlocks)
{
    std::unique_ptr<image_rgba> image(create_rgba(4, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image->set_pixel(x, y, static_cast<std::uint8_t>(10 * x + y), static_cast<std::uint8_t>(100 + x),
                             static_cast<std::uint8_t>(y * 200), 255);
    // The image is reduced in place, so its size, pitch and bytes are all read again from the same
    // object. Averages are truncated: the right block's red is (20 + 30 + 21 + 31) / 4 = 25.5,
    // stored as 25.
    make_next_miplevel(image.get());
    EXPECT_EQ(image->m_width, 2);
    EXPECT_EQ(image->m_height, 1);
    EXPECT_EQ(image->m_pitch, 8);
    // Left block: r = (0 + 10 + 1 + 11) / 4 = 5, g = (100 + 101 + 100 + 101) / 4 = 100, b = 400 / 4.
    const std::uint8_t expected[8] = {5, 100, 100, 255, 25, 102, 100, 255};
    EXPECT_EQ(std::vector<std::uint8_t>(image->m_data, image->m_data + 8),
              std::vector<std::uint8_t>(expected, expected + 8));

    std::unique_ptr<image_rgb> odd(create_rgb(3, 2));
    // Two rows of three rgb pixels hold at least 18 bytes, so these 16 writes stay inside the
    // buffer.
    for (int k = 0; k < 16; ++k)
        odd->m_data[k] = static_cast<std::uint8_t>(k);
    make_next_miplevel(odd.get());
    EXPECT_EQ(odd->m_width, 1);
    EXPECT_EQ(odd->m_height, 1);
    EXPECT_EQ(odd->m_data[3], 3) << "no resampling unless both sides halve exactly";

    // A side of 1 stays 1 instead of halving to 0.
    std::unique_ptr<image_rgb> single(create_rgb(1, 1));
    make_next_miplevel(single.get());
    EXPECT_EQ(single->m_width, 1);
}

class TgaTest : public flint_test::temp_folder_test
{
};

// The file is read back by PIL, pixel by pixel.
TEST_F(TgaTest, WrittenFileReadsBackThroughPil)
{
    std::unique_ptr<image_rgba> image(create_rgba(3, 2));
    const std::uint8_t pixels[2][3][4] = {{{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}},
                                          {{10, 20, 30, 40}, {200, 150, 100, 50}, {1, 2, 3, 4}}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image->set_pixel(x, y, pixels[y][x][0], pixels[y][x][1], pixels[y][x][2], pixels[y][x][3]);
    {
        // The inner block ends the life of out before Python opens the file; bytes still buffered
        // in an open FILE would be missing from what it reads.
        rt_file out(std::fopen(path("out.tga").c_str(), "wb"), true);
        write_tga(&out, image.get());
    }
    ASSERT_EQ(run_python(R"(
from PIL import Image
im = Image.open('out.tga')
assert im.format == 'TGA', im.format
with open('pixels.txt', 'w') as f:
    f.write('%s %d %d\n' % (im.mode, im.width, im.height))
    for y in range(im.height):
        f.write(' '.join('%d,%d,%d,%d' % im.getpixel((x, y)) for x in range(im.width)) + '\n')
)"),
              0);
    // Builds the same text as the script writes: commas inside a pixel, spaces between pixels, a
    // newline after the third. The int casts are needed because a uint8_t would be streamed as a
    // character.
    std::ostringstream expected;
    expected << "RGBA 3 2\n";
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            expected << int(pixels[y][x][0]) << ',' << int(pixels[y][x][1]) << ',' << int(pixels[y][x][2]) << ','
                     << int(pixels[y][x][3]) << (x == 2 ? "\n" : " ");
    EXPECT_EQ(read_text("pixels.txt"), expected.str());
}

TEST(Jpeg, EntryPointsDecodeNothing)
{
    const char bytes[] = "\xFF\xD8\xFF\xE0";
    // The length of 4 leaves out the literal's terminating zero.
    rt_file in(rt_file::memory_buffer, 4, bytes);
    EXPECT_EQ(jpeg::input::create(&in), nullptr);
    EXPECT_EQ(read_jpeg(&in), nullptr);
    EXPECT_EQ(read_swf_jpeg3(&in), nullptr);
    EXPECT_EQ(read_jpeg("/nonexistent/file.jpg"), nullptr);
    EXPECT_EQ(jpeg::output::create(&in, 4, 4, 90), nullptr);
}
