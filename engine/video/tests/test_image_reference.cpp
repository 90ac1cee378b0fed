// Conversions and reductions checked against ImageMagick's results on the same
// pixels, produced at test time.
#include "engine/video/textures/CImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace travik;
using namespace travik::video;
using boost::intrusive_ptr;
using core::dimension2d;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Both sides divide by 4, so the reduction test's factors leave whole sizes: 16x8 for factor 2 and
// 8x4 for factor 4.
constexpr int ReferenceWidth = 32;
constexpr int ReferenceHeight = 16;

// The shell exits with 0 only when it finds a command of that name. Tests skip themselves
// otherwise, so a machine without the tool reports skips and not failures.
bool haveImageMagick()
{
    return std::system("command -v convert > /dev/null 2>&1") == 0;
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on every run and a
// failing case can be repeated. Each byte is the low 8 bits of one draw.
Bytes randomPixels(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
    {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Runs convert on raw input of the given ImageMagick raw format and returns
// the raw output.
Bytes imageMagick(const Bytes& input, const std::string& inputFormat, const std::string& options,
                  const std::string& outputFormat)
{
    // The running test's name keeps the files of different tests apart. Cases of one test with the
    // same output format reuse the same two paths, one after another, which is why both files are
    // removed before returning.
    const std::string base = ::testing::TempDir() + "nl_pixels_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                             outputFormat;
    const std::string in = base + ".in";
    const std::string out = base + ".out";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before convert reads it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    // Raw formats carry no header, so size and depth have to come before the input name. The
    // second depth makes the output one byte per channel as well.
    const std::string command = "convert -size " + std::to_string(ReferenceWidth) + "x" +
                                std::to_string(ReferenceHeight) + " -depth 8 " + inputFormat + ":" + in +
                                " " + options + " -depth 8 " + outputFormat + ":" + out;
    // An ASSERT macro needs a function returning void, so a failed command is only recorded here
    // and the caller goes on with whatever output there is.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(out, std::ios::binary);
    Bytes result((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(in.c_str());
    std::remove(out.c_str());
    return result;
}

Bytes convertPixels(E_PIXEL_FORMAT from, const Bytes& source, E_PIXEL_FORMAT to)
{
    Bytes out(pixel_format::computeSizeInBytes(to, ReferenceWidth, ReferenceHeight));
    EXPECT_TRUE(pixel_format::convert(from, source.data(), 0, to, out.data(), 0, ReferenceWidth,
                                      ReferenceHeight, false));
    return out;
}

// The ASSERT leaves only this helper, not the calling test, and keeps the loop from indexing past
// a shorter expected buffer. Bytes are widened to int before subtracting, so 3 - 5 gives -2 and
// counts as 2.
void expectWithin(const Bytes& actual, const Bytes& expected, int tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        worst = std::max(worst, std::abs(actual[i] - expected[i]));
    }
    EXPECT_LE(worst, tolerance);
}

} // namespace

TEST(ImageReference, ChannelReordersMatchImageMagick)
{
    if (!haveImageMagick())
    {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    struct SCase
    {
        E_PIXEL_FORMAT from;
        const char* imFrom;
        E_PIXEL_FORMAT to;
        const char* imTo;
    };
    const SCase cases[] = {
        {EPF_R8G8B8A8, "rgba", EPF_B8G8R8A8, "bgra"}, {EPF_B8G8R8A8, "bgra", EPF_R8G8B8A8, "rgba"},
        {EPF_R8G8B8, "rgb", EPF_B8G8R8, "bgr"},       {EPF_R8G8B8A8, "rgba", EPF_R8G8B8, "rgb"},
        {EPF_B8G8R8A8, "bgra", EPF_R8G8B8, "rgb"},    {EPF_L8, "gray", EPF_R8G8B8, "rgb"},
        {EPF_L8A8, "graya", EPF_R8G8B8A8, "rgba"},    {EPF_R8G8B8, "rgb", EPF_A8B8G8R8, "rgba"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.imFrom) + " -> " + c.imTo);
        // The seed is the source format's enum value, so cases that start from the same format get
        // the same pixels.
        const Bytes source =
            randomPixels(pixel_format::computeSizeInBytes(c.from, ReferenceWidth, ReferenceHeight),
                         static_cast<unsigned>(c.from));
        const Bytes ours = convertPixels(c.from, source, c.to);
        Bytes reference = imageMagick(source, c.imFrom, "", c.imTo);
        if (c.to == EPF_A8B8G8R8)
        {
            // ImageMagick has no ABGR raw format: reverse its RGBA bytes.
            for (std::size_t i = 0; i + 4 <= reference.size(); i += 4)
            {
                // R,G,B,A becomes A,G,B,R after the first swap and A,B,G,R after the second.
                std::swap(reference[i], reference[i + 3]);
                std::swap(reference[i + 1], reference[i + 2]);
            }
        }
        // Reordering channels involves no arithmetic, so no tolerance is allowed.
        EXPECT_EQ(ours, reference);
    }
}

TEST(ImageReference, GreyMatchesWeightedSumWithinRounding)
{
    if (!haveImageMagick())
    {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    const Bytes source = randomPixels(ReferenceWidth * ReferenceHeight * 4, 11);
    // Red 100, green 50 and blue 21 give 30 + 29.5 + 2.31 = 61.81, which is 62 rounded and 61
    // truncated; hence the tolerance of 1.
    const Bytes reference = imageMagick(source, "rgba", "-fx \"0.3*r+0.59*g+0.11*b\"", "gray");
    // ImageMagick rounds, the engine truncates.
    expectWithin(convertPixels(EPF_R8G8B8A8, source, EPF_L8), reference, 1);
    // Alpha has no part in the weighted sum, so the same reference also serves the three-channel
    // copy of the pixels.
    Bytes rgb(ReferenceWidth * ReferenceHeight * 3);
    for (std::size_t i = 0, j = 0; i < source.size(); i += 4, j += 3)
    {
        std::memcpy(&rgb[j], &source[i], 3);
    }
    expectWithin(convertPixels(EPF_R8G8B8, rgb, EPF_L8), reference, 1);
}

TEST(ImageReference, IntegerFactorReductionMatchesBoxAverage)
{
    if (!haveImageMagick())
    {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    Bytes source = randomPixels(ReferenceWidth * ReferenceHeight * 4, 12);
    // Opaque pixels: ImageMagick weights colours by alpha when averaging.
    for (std::size_t i = 3; i < source.size(); i += 4)
    {
        source[i] = 255;
    }
    const intrusive_ptr<CImage> image(
        new CImage(EPF_R8G8B8A8, dimension2d<int>(ReferenceWidth, ReferenceHeight)));
    // Copying in one block relies on rows without padding: 32 pixels of 4 bytes, 128 bytes a row.
    std::memcpy(image->data, source.data(), source.size());
    // Both factors divide 100 exactly, giving 50% and 25%. A factor of 3 would ask for 33% and the
    // two sizes might no longer agree.
    for (int factor : {2, 4})
    {
        SCOPED_TRACE(factor);
        const intrusive_ptr<CImage> reduced(
            new CImage(EPF_R8G8B8A8, dimension2d<int>(ReferenceWidth / factor, ReferenceHeight / factor)));
        image->copyToScaling(reduced);
        const Bytes ours(reduced->data, reduced->data + reduced->dataSize);
        const Bytes reference =
            imageMagick(source, "rgba", "-scale " + std::to_string(100 / factor) + "%", "rgba");
        // A mean of 4 or 16 bytes can have a fraction: 1, 2, 2, 2 average 1.75, which may end as 1
        // or 2.
        expectWithin(ours, reference, 1);
    }
}
