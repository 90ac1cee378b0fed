// Files written by outside tools decode to the pixels those tools' own
// decoders see.
#include "engine/video/tests/test_image_support.h"

#include <memory>

namespace travik::video
{
namespace
{

using namespace test;

enum E_CODEC
{
    PNG,
    JPG,
    BMP,
    TGA
};

boost::intrusive_ptr<IImageLoader> makeLoader(E_CODEC codec)
{
    IImageLoader* loader = codec == PNG   ? createImageLoaderPNG()
                           : codec == JPG ? createImageLoaderJPG()
                           : codec == BMP ? createImageLoaderBMP()
                                          : createImageLoaderTGA();
    return boost::intrusive_ptr<IImageLoader>(loader, false);
}

struct SDecodeCase
{
    const char* file;
    E_CODEC codec;
    E_PIXEL_FORMAT format;
    // JPEG: within this many steps of djpeg's pixels.
    int tolerance;
    // Formats of 5 or 6 bits a channel are compared without the low 3 bits.
    int colourShift;
};

const SDecodeCase DecodeCases[] = {
    {"rgb8.png", PNG, EPF_R8G8B8, 0, 0},         {"rgba8.png", PNG, EPF_R8G8B8A8, 0, 0},
    {"palette.png", PNG, EPF_R8G8B8, 0, 0},      {"palette_trns.png", PNG, EPF_R8G8B8A8, 0, 0},
    {"grey1.png", PNG, EPF_R8G8B8, 0, 0},        {"greyalpha.png", PNG, EPF_R8G8B8A8, 0, 0},
    {"interlaced.png", PNG, EPF_R8G8B8A8, 0, 0}, {"grey16.png", PNG, EPF_R8G8B8, 0, 0},
    {"rgb16.png", PNG, EPF_R8G8B8, 0, 0},        {"baseline.jpg", JPG, EPF_R8G8B8, 1, 0},
    {"progressive.jpg", JPG, EPF_R8G8B8, 1, 0},  {"grey.jpg", JPG, EPF_R8G8B8, 1, 0},
    {"magick.jpg", JPG, EPF_R8G8B8, 1, 0},       {"stray.jpg", JPG, EPF_R8G8B8, 1, 0},
    {"cut.jpg", JPG, EPF_R8G8B8, 1, 0},          {"restart.jpg", JPG, EPF_R8G8B8, 1, 0},
    {"rgb24.bmp", BMP, EPF_R8G8B8, 0, 0},        {"mono.bmp", BMP, EPF_R5G5B5A1, 0, 3},
    {"pal4.bmp", BMP, EPF_R5G5B5A1, 0, 3},       {"pal4v5.bmp", BMP, EPF_R5G5B5A1, 0, 3},
    {"rle8.bmp", BMP, EPF_R5G5B5A1, 0, 3},       {"rle4.bmp", BMP, EPF_R5G5B5A1, 0, 3},
    {"rgb565.bmp", BMP, EPF_R5G6B5, 0, 3},       {"argb32.bmp", BMP, EPF_B8G8R8A8, 0, 0},
    {"rgb24top.bmp", BMP, EPF_R8G8B8, 0, 0},     {"pal4top.bmp", BMP, EPF_R5G5B5A1, 0, 3},
    {"rgb565top.bmp", BMP, EPF_R5G6B5, 0, 3},    {"argb32top.bmp", BMP, EPF_B8G8R8A8, 0, 0},
    {"rgb24.tga", TGA, EPF_R8G8B8, 0, 0},        {"rgb24top.tga", TGA, EPF_R8G8B8, 0, 0},
    {"rgba32rle.tga", TGA, EPF_B8G8R8A8, 0, 0},  {"rgba32toprle.tga", TGA, EPF_B8G8R8A8, 0, 0},
    {"rgb16.tga", TGA, EPF_A1R5G5B5, 0, 3},      {"rgb16rle.tga", TGA, EPF_A1R5G5B5, 0, 3},
};

TEST(ImageDecodeTest, OutsideToolFilesDecodeToTheToolsPixels)
{
    for (const SDecodeCase& c : DecodeCases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = fixtureFolder() + "/" + c.file;
        const SPixels reference = readReference(path);
        auto file = memoryFile(readBytes(path), c.file);
        auto loader = makeLoader(c.codec);
        EXPECT_TRUE(loader->isALoadableFileExtension(c.file));
        CLogCatcher log;
        boost::intrusive_ptr<CImage> image = loader->loadImage(file.get());
        ASSERT_NE(image, nullptr) << log.joined();
        EXPECT_EQ(image->format, c.format);
        ASSERT_EQ(static_cast<std::uint32_t>(image->width), reference.width);
        ASSERT_EQ(static_cast<std::uint32_t>(image->height), reference.height);
        EXPECT_TRUE(samePixels(reference.rgba, toRGBA(*image), c.tolerance, c.colourShift));
    }
}

TEST(ImageDecodeTest, ContentTestsKnowTheirFormatsOnly)
{
    const struct
    {
        const char* file;
        E_CODEC codec;
    } cases[] = {
        {"rgb8.png", PNG},
        {"baseline.jpg", JPG},
        {"rgb24.bmp", BMP},
        {"rgb24top.tga", TGA},
    };
    for (const auto& fixture : cases)
    {
        const Bytes bytes = readBytes(fixtureFolder() + "/" + fixture.file);
        for (E_CODEC codec : {PNG, JPG, BMP, TGA})
        {
            auto file = memoryFile(bytes);
            EXPECT_EQ(makeLoader(codec)->isALoadableFileFormat(file.get()), codec == fixture.codec)
                << fixture.file << " asked of loader " << codec;
        }
    }
    // ImageMagick writes TGA files without the footer: found by name only.
    auto noFooter = memoryFile(readBytes(fixtureFolder() + "/rgb24.tga"));
    EXPECT_FALSE(makeLoader(TGA)->isALoadableFileFormat(noFooter.get()));
    // A JPEG whose first segment is not JFIF, and a 5-byte file.
    Bytes exif = readBytes(fixtureFolder() + "/baseline.jpg");
    std::memcpy(exif.data() + 6, "Exif", 4);
    EXPECT_FALSE(makeLoader(JPG)->isALoadableFileFormat(memoryFile(exif).get()));
    EXPECT_FALSE(makeLoader(JPG)->isALoadableFileFormat(memoryFile(Bytes(5, 0xFF)).get()));
    EXPECT_FALSE(makeLoader(PNG)->isALoadableFileFormat(nullptr));
}

TEST(ImageDecodeTest, ExtensionTestsFollowEachFormatsRule)
{
    const struct
    {
        const char* name;
        E_CODEC codec;
        bool loadable;
    } cases[] = {
        {"a.png", PNG, true}, {"a.PNG", PNG, true},  {"a.Png", PNG, false},    {"a.png.bak", PNG, false},
        {"png", PNG, false},  {"a.jpg", JPG, true},  {"a.JPG.old", JPG, true}, {"a.jpeg", JPG, false},
        {"a.bmp", BMP, true}, {"x.BMP~", BMP, true}, {"a.tga", TGA, true},     {"a.TGA", TGA, true},
        {"a.tg", TGA, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(makeLoader(c.codec)->isALoadableFileExtension(c.name), c.loadable) << c.name;
    }
    boost::intrusive_ptr<IImageWriter> jpeg(createImageWriterJPG(), false);
    EXPECT_TRUE(jpeg->isAWriteableFileExtension("shot.jpeg"));
    EXPECT_TRUE(jpeg->isAWriteableFileExtension("shot.JPEG"));
    EXPECT_FALSE(jpeg->isAWriteableFileExtension("shot.jpg.tmp"));
    boost::intrusive_ptr<IImageWriter> png(createImageWriterPNG(), false);
    EXPECT_TRUE(png->isAWriteableFileExtension("shot.png.tmp"));
    boost::intrusive_ptr<IImageWriter> tga(createImageWriterTGA(), false);
    EXPECT_TRUE(tga->isAWriteableFileExtension("shot.TGA"));
    EXPECT_FALSE(tga->isAWriteableFileExtension("shot.png"));
}

// Codes no tool here writes, decoded by hand: a delta, runs past the end of
// the image and an absolute run cut by the end of the data.
TEST(ImageDecodeTest, RunLengthCodesStayInsideTheImage)
{
    // 4 x 2 pixels, 8-bit RLE, palette: 0 black, 1 white, 2 red.
    const Bytes codes = {2,   1,        // row 0: white white
                         0,   2, 1, 1,  // delta: 1 right, 1 down -> row 1, x 3
                         200, 2,        // a run of 200 red: only x 3 of row 1 is left
                         0,   0, 0, 0}; // never reached
    Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 66, 0, 0, 0, 40, 0, 0,
                  0,   4,   0, 0, 0, 2, 0, 0, 0, 1, 0,  8, 0, 1, 0,  0, 0};
    file.resize(54, 0);
    file[34] = static_cast<std::uint8_t>(codes.size());
    const Bytes palette = {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0};
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), codes.begin(), codes.end());
    CLogCatcher log;
    auto image = makeLoader(BMP)->loadImage(memoryFile(file).get());
    ASSERT_NE(image, nullptr) << log.joined();
    const Bytes pixels = toRGBA(*image);
    // Top row (stored last): black black black red; bottom: white white black black.
    const Bytes expected = {0,   0,   0,   255, 0,   0,   0,   255, 0, 0, 0, 255, 255, 0, 0, 255,
                            255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0,   0, 0, 255};
    EXPECT_TRUE(samePixels(expected, pixels, 0, 3));
}

TEST(ImageDecodeTest, OneBitBitmapsAreBlackAndWhiteWhateverThePalette)
{
    Bytes bytes = readBytes(fixtureFolder() + "/mono.bmp");
    // Paint the two palette entries red and green.
    const Bytes palette = {0, 0, 255, 0, 0, 255, 0, 0};
    std::copy(palette.begin(), palette.end(), bytes.begin() + 54);
    auto image = makeLoader(BMP)->loadImage(memoryFile(bytes).get());
    ASSERT_NE(image, nullptr);
    const SPixels reference = readReference(fixtureFolder() + "/mono.bmp");
    EXPECT_TRUE(samePixels(reference.rgba, toRGBA(*image), 0, 3));
}

TEST(ImageDecodeTest, DamagedJpegDecodesWithOneWarning)
{
    // libjpeg recovers from each and djpeg gives the pixels the decode table
    // compares against; the damage is logged once, not refused.
    const struct
    {
        const char* file;
        const char* warning;
    } cases[] = {
        {"stray.jpg", "JPEG warning: Corrupt JPEG data: 3 extraneous bytes before marker 0xdb\n"},
        {"cut.jpg", "JPEG warning: Premature end of JPEG file\n"},
        {"restart.jpg", "JPEG warning: Corrupt JPEG data: found marker 0xd5 instead of RST2\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        CLogCatcher log;
        EXPECT_NE(makeLoader(JPG)->loadImage(memoryFile(readBytes(fixtureFolder() + "/" + c.file)).get()),
                  nullptr);
        EXPECT_EQ(log.joined(), c.warning);
    }
}

} // namespace
} // namespace travik::video
