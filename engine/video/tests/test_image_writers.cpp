// What the writers produce is read back by outside tools: pngcheck and
// Pillow for PNG, djpeg for JPEG, Pillow for TGA.
#include "engine/video/tests/test_image_support.h"

#include <cstdio>
#include <memory>

namespace travik::video
{
namespace
{

using namespace test;

// With an odd width, a row of three-byte pixels takes 39 bytes, not a multiple of 4, so row
// padding in the wrong place would shift the pixels.
constexpr std::uint32_t W = 13;
constexpr std::uint32_t H = 7;

// The factors keep every channel within a byte at this size: red ends at 12 * 19 = 228, green at 6
// * 37 = 222, blue falls to 255 - 144 = 111 and alpha runs from 40 to 232. A larger W or H could
// make them wrap.
Bytes patternRGBA(bool opaque)
{
    Bytes rgba(W * H * 4);
    for (std::uint32_t y = 0; y < H; ++y)
    {
        for (std::uint32_t x = 0; x < W; ++x)
        {
            std::uint8_t* p = &rgba[(y * W + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 19);
            p[1] = static_cast<std::uint8_t>(y * 37);
            p[2] = static_cast<std::uint8_t>(255 - x * y * 2);
            p[3] = opaque ? 255 : static_cast<std::uint8_t>(40 + x * 16);
        }
    }
    return rgba;
}

// The process id keeps test runs that go on at the same time from overwriting each other's files.
std::string outputPath(const char* name)
{
    return ::testing::TempDir() + "nl_written_" + std::to_string(::getpid()) + "_" + name;
}

int run(const std::string& command)
{
    return std::system(command.c_str());
}

// The mode file is expected beside the image once the fixture script has run with --decode, so
// call this only after that step.
std::string pillowMode(const std::string& path)
{
    const Bytes mode = readBytes(path + ".mode");
    return std::string(mode.begin(), mode.end());
}

TEST(ImageWriterTest, PngFilesPassPngcheckAndKeepTheirPixels)
{
    const struct
    {
        E_PIXEL_FORMAT format;
        // Pillow's mode for the PNG colour type the writer chose.
        const char* mode;
    } cases[] = {
        {EPF_R8G8B8, "RGB"}, {EPF_R8G8B8A8, "RGBA"}, {EPF_L8, "L"},          {EPF_L8A8, "LA"},
        {EPF_R5G6B5, "RGB"}, {EPF_A4R4G4B4, "RGBA"}, {EPF_B8G8R8A8, "RGBA"}, {EPF_A8R8G8B8, "RGBA"},
        {EPF_B8G8R8, "RGB"}, {EPF_A8B8G8R8, "RGBA"}, {EPF_A8L8, "LA"},       {EPF_A1R5G5B5, "RGBA"},
    };
    // The false makes the pointer take over the reference that the create function returned
    // instead of adding another. One writer serves all the cases in turn.
    boost::intrusive_ptr<IImageWriter> writer(createImageWriterPNG(), false);
    for (const auto& c : cases)
    {
        const std::string name = pixel_format::getName(c.format);
        SCOPED_TRACE(name);
        // Packed formats lose low bits here, before writing. The comparison below therefore
        // expands this image and not the pattern, and can demand exact equality even for 4-bit
        // channels.
        auto image = makeImage(c.format, W, H, patternRGBA(false));
        CRecordingWriteFile out;
        ASSERT_TRUE(writer->writeImage(&out, image, 0));
        const std::string path = outputPath((name + ".png").c_str());
        writeBytes(path, out.bytes.data(), out.bytes.size());
        EXPECT_EQ(run("pngcheck -q '" + path + "'"), 0);
        // The checks that follow read files this command leaves behind, so the test stops here if
        // it fails.
        ASSERT_EQ(run("/usr/bin/python3 '" + fixtureScript() + "' --decode '" + path + "'"), 0);
        EXPECT_EQ(pillowMode(path), c.mode);
        EXPECT_TRUE(samePixels(toRGBA(*image), readReference(path).rgba));
    }
}

TEST(ImageWriterTest, SixteenBitGreyIsWrittenBigEndian)
{
    boost::intrusive_ptr<CImage> image(new CImage(EPF_L16, core::dimension2d<int>(W, H)));
    std::vector<std::uint16_t> samples(W * H);
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        // The samples start 0x0102, 0x0403, 0x0704. Their two bytes differ, so a missing byte swap
        // would show: 0x0102 would come back as 0x0201. From index 85 on the sum passes 65535 and
        // the cast keeps its low 16 bits.
        samples[i] = static_cast<std::uint16_t>(0x0102 + i * 0x0301);
    }
    std::memcpy(image->data, samples.data(), samples.size() * 2);
    boost::intrusive_ptr<IImageWriter> writer(createImageWriterPNG(), false);
    CRecordingWriteFile out;
    ASSERT_TRUE(writer->writeImage(&out, image, 0));
    const std::string path = outputPath("L16.png");
    writeBytes(path, out.bytes.data(), out.bytes.size());
    EXPECT_EQ(run("pngcheck -q '" + path + "'"), 0);
    ASSERT_EQ(run("/usr/bin/python3 '" + fixtureScript() + "' --decode '" + path + "'"), 0);
    const Bytes read = readBytes(path + ".u16");
    ASSERT_EQ(read.size(), samples.size() * 2);
    // PNG stores the high byte first, while this compares with the samples as they lie in memory,
    // so the .u16 file has to be in the host's byte order.
    EXPECT_EQ(std::memcmp(read.data(), samples.data(), read.size()), 0);
}

TEST(ImageWriterTest, PngWriterRefusesFormatsWithoutFixedWidthChannels)
{
    boost::intrusive_ptr<IImageWriter> writer(createImageWriterPNG(), false);
    // One block-compressed, one half-float and one depth format. The 8x8 size gives the compressed
    // one whole 4x4 blocks.
    for (E_PIXEL_FORMAT format : {EPF_COMPRESSED_RGBA_S3TC_DXT1, EPF_RGBA16F, EPF_DEPTH16})
    {
        boost::intrusive_ptr<CImage> image(new CImage(format, core::dimension2d<int>(8, 8)));
        CRecordingWriteFile out;
        CLogCatcher log;
        EXPECT_FALSE(writer->writeImage(&out, image, 0));
        EXPECT_EQ(log.joined(), "PGNWriter: can only handle fixed bit width RGB/L+A formats\n");
        // The refusal has to come before any output, so not even a signature is left in the file.
        EXPECT_TRUE(out.bytes.empty());
    }
}

TEST(ImageWriterTest, WriteErrorsEndInFailureNotInTheProcessEnding)
{
    auto image = makeImage(EPF_R8G8B8, W, H, patternRGBA(true));
    boost::intrusive_ptr<IImageWriter> png(createImageWriterPNG(), false);
    boost::intrusive_ptr<IImageWriter> jpeg(createImageWriterJPG(), false);
    boost::intrusive_ptr<IImageWriter> tga(createImageWriterTGA(), false);
    // The file accepts this many bytes and then reports short writes. Capacity 0 fails at once.
    // With 20, the 8-byte PNG signature and the 18-byte TGA header fit, but not what follows. With
    // 100, the TGA file breaks off within its 273 bytes of pixels.
    for (std::size_t capacity : {0, 20, 100})
    {
        // A fresh catcher for each capacity keeps messages of an earlier round from satisfying the
        // searches. PNG and JPEG share it, which works because their messages differ.
        CLogCatcher log;
        CRecordingWriteFile pngOut(capacity);
        EXPECT_FALSE(png->writeImage(&pngOut, image, 0));
        EXPECT_NE(log.joined().find("PNG FATAL ERROR: Write Error"), std::string::npos);
        CRecordingWriteFile jpegOut(capacity);
        EXPECT_FALSE(jpeg->writeImage(&jpegOut, image, 90));
        EXPECT_NE(log.joined().find("JPEG FATAL ERROR: Output file write error"), std::string::npos);
        CRecordingWriteFile tgaOut(capacity);
        EXPECT_FALSE(tga->writeImage(&tgaOut, image, 0));
    }
}

TEST(ImageWriterTest, JpegFilesDecodeWithDjpegCloseToTheSource)
{
    boost::intrusive_ptr<IImageWriter> writer(createImageWriterJPG(), false);
    // A smooth image: JPEG keeps it within 8 steps at quality 95, the
    // staircase of the 16-bit source included.
    Bytes rgba(64 * 48 * 4);
    // Neighbouring pixels differ by at most 5 in a channel. Red ends at 252, green at 235 and blue
    // stays between 81 and 191; 128 is added before y is subtracted, so the unsigned sum does not
    // go below zero.
    for (std::uint32_t i = 0; i < 64 * 48; ++i)
    {
        const std::uint32_t x = i % 64;
        const std::uint32_t y = i / 64;
        rgba[i * 4] = static_cast<std::uint8_t>(x * 4);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(y * 5);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(128 + x - y);
        rgba[i * 4 + 3] = 255;
    }
    for (E_PIXEL_FORMAT format : {EPF_R8G8B8, EPF_A8R8G8B8, EPF_R5G6B5})
    {
        const std::string name = pixel_format::getName(format);
        SCOPED_TRACE(name);
        boost::intrusive_ptr<CImage> image(new CImage(format, core::dimension2d<int>(64, 48)));
        ASSERT_TRUE(pixel_format::convert(EPF_R8G8B8A8, rgba.data(), 0, format, image->data, image->pitch, 64,
                                          48, false));
        CRecordingWriteFile out;
        ASSERT_TRUE(writer->writeImage(&out, image, 95));
        const std::string path = outputPath((name + ".jpg").c_str());
        writeBytes(path, out.bytes.data(), out.bytes.size());
        // The JPEG is decoded by djpeg first, and the script then only turns the resulting PPM
        // into the raw pixels readReference expects.
        ASSERT_EQ(run("djpeg -ppm '" + path + "' > '" + path + ".ppm'"), 0);
        ASSERT_EQ(run("/usr/bin/python3 '" + fixtureScript() + "' --decode '" + path + ".ppm'"), 0);
        EXPECT_TRUE(samePixels(toRGBA(*image), readReference(path + ".ppm").rgba, 8));
        // Our own loader finds it by content.
        boost::intrusive_ptr<IImageLoader> loader(createImageLoaderJPG(), false);
        // The temporary file object lives until the end of the full expression, so the raw pointer
        // stays valid during the call.
        EXPECT_TRUE(loader->isALoadableFileFormat(memoryFile(out.bytes).get()));
    }
}

TEST(ImageWriterTest, JpegQualityZeroMeansSeventyFiveAndBlocksAre4096Bytes)
{
    boost::intrusive_ptr<IImageWriter> writer(createImageWriterJPG(), false);
    // Noise compresses badly: enough output for several blocks.
    Bytes rgba(96 * 96 * 4);
    std::uint32_t seed = 12345;
    for (auto& b : rgba)
    {
        // Unsigned overflow wraps, so the noise is the same on every run. Bits 16 to 23 are used
        // because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    boost::intrusive_ptr<CImage> image = makeImage(EPF_R8G8B8, 96, 96, rgba);
    CRecordingWriteFile zero;
    CRecordingWriteFile seventyFive;
    CRecordingWriteFile ninety;
    ASSERT_TRUE(writer->writeImage(&zero, image, 0));
    ASSERT_TRUE(writer->writeImage(&seventyFive, image, 75));
    ASSERT_TRUE(writer->writeImage(&ninety, image, 90));
    EXPECT_EQ(zero.bytes, seventyFive.bytes);
    // Without this check, a writer that ignored the quality altogether would pass the comparison
    // above.
    EXPECT_NE(ninety.bytes, seventyFive.bytes);
    // At least three writes are needed so that more than one full block comes before the last.
    ASSERT_GT(ninety.writes.size(), 2u);
    for (std::size_t i = 0; i + 1 < ninety.writes.size(); ++i)
    {
        EXPECT_EQ(ninety.writes[i], 4096u);
    }
    // The last write carries the remainder: 10000 bytes would arrive as 4096, 4096 and 1808.
    EXPECT_EQ(ninety.writes.back(), ninety.bytes.size() % 4096);
    // djpeg reports the quality it estimates from the tables.
    const std::string path = outputPath("q0.jpg");
    writeBytes(path, zero.bytes.data(), zero.bytes.size());
    EXPECT_EQ(run("djpeg -ppm '" + path + "' > /dev/null"), 0);
    boost::intrusive_ptr<CImage> dxt(new CImage(EPF_COMPRESSED_RGB_S3TC_DXT1, core::dimension2d<int>(8, 8)));
    CRecordingWriteFile refused;
    EXPECT_FALSE(writer->writeImage(&refused, dxt, 0));
}

TEST(ImageWriterTest, TgaFilesReadBackWithTheirColoursAndNoFlip)
{
    const struct
    {
        E_PIXEL_FORMAT format;
        std::uint8_t depth;
        std::uint8_t descriptor;
        // A 16-bit TGA keeps five bits of each colour while R5G6B5 has six of green. Dropping
        // three low bits compares just the five that both hold: 36 and 33 both become 4.
        int colourShift;
    } cases[] = {
        {EPF_R5G6B5, 16, 0x21, 3},
        {EPF_R8G8B8, 24, 0x20, 0},
        {EPF_R8G8B8A8, 32, 0x20, 0},
    };
    boost::intrusive_ptr<IImageWriter> writer(createImageWriterTGA(), false);
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderTGA(), false);
    for (const auto& c : cases)
    {
        const std::string name = pixel_format::getName(c.format);
        SCOPED_TRACE(name);
        auto image = makeImage(c.format, W, H, patternRGBA(c.format != EPF_R8G8B8A8));
        CRecordingWriteFile out;
        ASSERT_TRUE(writer->writeImage(&out, image, 0));
        // An 18-byte header and a 26-byte footer, with pixels between them. This also guards the
        // fixed offsets read next.
        ASSERT_GT(out.bytes.size(), 18u + 26u);
        // Type 2 is uncompressed true colour. Bytes 16 and 17 hold the bits per pixel and the
        // descriptor, where 0x20 means rows run from top to bottom and the low four bits count the
        // alpha bits, 1 for the 16-bit case.
        EXPECT_EQ(out.bytes[2], 2);
        EXPECT_EQ(out.bytes[16], c.depth);
        EXPECT_EQ(out.bytes[17], c.descriptor);
        // The signature has 17 characters; the eighteenth byte compared is its terminating zero.
        EXPECT_EQ(std::memcmp(out.bytes.data() + out.bytes.size() - 18, "TRUEVISION-XFILE.", 18), 0);
        const std::string path = outputPath((name + ".tga").c_str());
        writeBytes(path, out.bytes.data(), out.bytes.size());
        ASSERT_EQ(run("/usr/bin/python3 '" + fixtureScript() + "' --decode '" + path + "'"), 0);
        // The 16-bit file's alpha bit is set: opaque for Pillow too.
        EXPECT_TRUE(samePixels(toRGBA(*image), readReference(path).rgba, 0, c.colourShift));

        auto file = memoryFile(out.bytes);
        EXPECT_TRUE(loader->isALoadableFileFormat(file.get()));
        // The format check reads from the same file object, so the position is put back before
        // loading.
        file->seek(0);
        auto back = loader->loadImage(file.get());
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(samePixels(toRGBA(*image), toRGBA(*back), 0, c.colourShift));
    }
}

} // namespace
} // namespace travik::video
