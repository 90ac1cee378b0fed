// DDS files written by ImageMagick, and copies of them with header fields
// changed by hand.
#include "engine/testing/RecordingTexture.h"
#include "engine/video/tests/test_image_support.h"
#include "engine/video/textures/CImageLoaderDDS.h"

#include <functional>
#include <string>

namespace travik::video
{
namespace
{

using namespace test;

// Header fields by their file offset (the header starts at byte 4).
constexpr std::size_t Flags = 8;
constexpr std::size_t DdsWidth = 16;
constexpr std::size_t LinearSize = 20;
constexpr std::size_t Depth = 24;
constexpr std::size_t MipmapCount = 28;
constexpr std::size_t PixelFlags = 80;
constexpr std::size_t FourCC = 84;
// The green, blue and alpha masks follow in the next twelve bytes, so the tests reach green at
// RedMask + 4 and blue at RedMask + 8.
constexpr std::size_t RedMask = 92;
constexpr std::size_t Caps2 = 112;

// Stores the value low byte first, the order DDS fields have on disk, whatever the byte order of
// the machine: 0x20000 becomes 00 00 02 00. Nothing checks the range, so at + 3 must lie inside
// the bytes.
void put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Reads the fixture anew on each call, so a change stays in that copy and cannot reach another
// case. A default-constructed std::function tests false, which leaves the bytes as they are on
// disk.
Bytes dds(const char* name, const std::function<void(Bytes&)>& change = {})
{
    Bytes bytes = readBytes(fixtureFolder() + "/" + name);
    if (change)
    {
        change(bytes);
    }
    return bytes;
}

// A file and what the loader must make of it. The file comes from a function instead of being
// stored, so reading and patching happen inside the loop, under the trace that names the case.
struct SHeaderCase
{
    const char* what;
    std::function<Bytes()> make;
    bool accepted;
    // Compared for accepted files only, as is mipmaps; refused cases carry EPF_UNKNOWN and false
    // as fillers.
    E_PIXEL_FORMAT format;
    bool mipmaps;
    // The whole expected log with its line ends. An empty string demands silence, which covers the
    // accepted files and also the header cut short, refused without a message.
    const char* log;
};

// One loader serves the whole table, so state left by an earlier file would show in a later case.
// A refused file then goes to loadTextureData, which has to refuse it with the same message: it
// checks the header itself instead of relying on a successful loadTextureHeader.
TEST(DdsLoaderTest, HeadersAreCheckedOnEveryLoad)
{
    // A 64 x 64 texture has seven levels (64, 32, 16, 8, 4, 2, 1), hence "expected 7". A count of
    // 1 is accepted as a texture without mipmaps, while 3 and 4 are neither a single level nor the
    // full chain.
    const SHeaderCase cases[] = {
        {"DXT1 with its chain", [] { return dds("dxt1.dds"); }, true, EPF_COMPRESSED_RGBA_S3TC_DXT1, true,
         ""},
        {"DXT5 alone", [] { return dds("dxt5.dds"); }, true, EPF_COMPRESSED_RGBA_S3TC_DXT5, false, ""},
        {"32-bit masks", [] { return dds("rgba.dds"); }, true, EPF_B8G8R8A8, false, ""},
        {"24-bit masks", [] { return dds("rgb.dds"); }, true, EPF_B8G8R8, true, ""},
        {"chain count 1", [] { return dds("dxt1.dds", [](Bytes& b) { put32(b, MipmapCount, 1); }); }, true,
         EPF_COMPRESSED_RGBA_S3TC_DXT1, false, ""},
        {"chain count 4", [] { return dds("dxt1.dds", [](Bytes& b) { put32(b, MipmapCount, 4); }); }, false,
         EPF_UNKNOWN, false, "loading d.dds: only complete mipmap chains are supported; expected 7, got 4\n"},
        {"ImageMagick's chain of 3", [] { return dds("rgb3.dds"); }, false, EPF_UNKNOWN, false,
         "loading d.dds: only complete mipmap chains are supported; expected 7, got 3\n"},
        {"five cube faces", [] { return dds("dxt5.dds", [](Bytes& b) { put32(b, Caps2, 0x200 | 0x7C00); }); },
         false, EPF_UNKNOWN, false, "loading d.dds: partial cube map not supported\n"},
        {"unknown FourCC",
         [] { return dds("dxt5.dds", [](Bytes& b) { std::memcpy(b.data() + FourCC, "AB7D", 4); }); }, false,
         EPF_UNKNOWN, false, "loading d.dds: unknown FourCC -- AB7D\n"},
        {"luminance",
         []
         {
             // Just the flags and the red mask change. The other masks of rgba.dds stay in the
             // header and must not keep the file from being read as EPF_L8.
             return dds("rgba.dds",
                        [](Bytes& b)
                        {
                            put32(b, PixelFlags, 0x20000);
                            put32(b, RedMask, 0xFF);
                        });
         },
         true, EPF_L8, false, ""},
        {"masks of no format",
         []
         {
             // The three masks take bits 0 to 2, 3 to 5 and 6 to 7. Alpha is left alone, so the
             // message still shows the file's own 0xff000000 in fourth place.
             return dds("rgba.dds",
                        [](Bytes& b)
                        {
                            put32(b, RedMask, 7);
                            put32(b, RedMask + 4, 0x38);
                            put32(b, RedMask + 8, 0xC0);
                        });
         },
         false, EPF_UNKNOWN, false,
         "loading d.dds: unknown pixel format (0x00000007, 0x00000038, 0x000000c0, 0xff000000)\n"},
        {"wider than any texture",
         [] { return dds("dxt5.dds", [](Bytes& b) { put32(b, DdsWidth, 1u << 20); }); }, false, EPF_UNKNOWN,
         false, "loading d.dds: texture size 1048576 x 64 x 1 not supported\n"},
        {"volume of depth 0",
         []
         {
             // Flags and depth change together, so that the zero reaches the size check and the
             // message. With its flags left alone the same file counts as depth 1, as the message
             // of the previous case shows.
             return dds("dxt5.dds",
                        [](Bytes& b)
                        {
                            put32(b, Flags, 0x81007 | 0x800000);
                            put32(b, Depth, 0);
                        });
         },
         false, EPF_UNKNOWN, false, "loading d.dds: texture size 64 x 64 x 0 not supported\n"},
        {"data cut short", [] { return dds("dxt1.dds", [](Bytes& b) { b.resize(b.size() - 10); }); }, false,
         EPF_UNKNOWN, false, "loading d.dds: file too short for its levels\n"},
        {"header cut short", [] { return Bytes{'D', 'D', 'S', ' ', 124, 0, 0, 0}; }, false, EPF_UNKNOWN,
         false, ""},
    };
    // The false adopts the reference that the create function hands over; adding another one would
    // leak the loader.
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderDDS(), false);
    CTextureTestDriver driver;
    for (const SHeaderCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Bytes bytes = c.make();
        auto file = memoryFile(bytes, "d.dds");
        // The content test passes for refused files too, even for the one of eight bytes, so a
        // true here says nothing about the rest of the header.
        EXPECT_TRUE(loader->isALoadableFileFormat(file.get()));
        CLogCatcher log;
        STextureDesc desc;
        EXPECT_EQ(loader->loadTextureHeader(file.get(), desc), c.accepted);
        EXPECT_EQ(log.joined(), c.log);
        if (!c.accepted)
        {
            CLogCatcher dataLog;
            // The target is a valid 64 x 64 DXT5 texture with a matching description, so the
            // refusal has to come from the file. The file object is the one already read above,
            // and the test does not rewind it.
            auto texture = driver.makeTexture(makeDesc(64, 64, false, EPF_COMPRESSED_RGBA_S3TC_DXT5));
            EXPECT_FALSE(loader->loadTextureData(file.get(), texture,
                                                 makeDesc(64, 64, false, EPF_COMPRESSED_RGBA_S3TC_DXT5),
                                                 nullptr, 0xFFFFFFFFu));
            EXPECT_EQ(dataLog.joined(), c.log);
            continue;
        }
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.HasMipmaps, c.mipmaps);
        EXPECT_EQ(desc.Width, 64);
        EXPECT_EQ(desc.Type, ETT_2D);
    }
}

// Runs the two steps in the order a caller needs: the header fills the description, the texture is
// made from it, and the data goes into that texture. The checks are EXPECTs, so after a failure
// the function still returns its texture.
boost::intrusive_ptr<CRecordingTexture> loadTexture(CTextureTestDriver& driver, const Bytes& bytes)
{
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderDDS(), false);
    auto file = memoryFile(bytes, "t.dds");
    STextureDesc desc;
    EXPECT_TRUE(loader->loadTextureHeader(file.get(), desc));
    auto texture = driver.makeTexture(desc);
    EXPECT_TRUE(loader->loadTextureData(file.get(), texture, desc, nullptr, 0xFFFFFFFFu));
    return texture;
}

TEST(DdsLoaderTest, DataStreamsIntoTheTexture)
{
    CTextureTestDriver driver;
    // DXT1 blocks stay as they are: 2048 + 512 + 128 + 32 + 8 + 8 + 8 bytes.
    const Bytes dxt1 = dds("dxt1.dds");
    auto compressed = loadTexture(driver, dxt1);
    // Both counts are ASSERTs because the comparison below reads 2744 bytes through a raw pointer
    // and would run past a smaller texture. The last three levels (4, 2 and 1 pixels wide) take 8
    // bytes each, since a block is the smallest unit.
    ASSERT_EQ(compressed->getMipmapCount(), 7);
    ASSERT_EQ(compressed->getSizeInBytes(), 2744u);
    const auto* data = static_cast<const std::uint8_t*>(compressed->getData());
    // The blocks start at byte 128: 4 bytes of magic and 124 of header.
    EXPECT_EQ(Bytes(data, data + 2744), Bytes(dxt1.begin() + 128, dxt1.end()));

    for (const char* name : {"rgba.dds", "rgb.dds"})
    {
        SCOPED_TRACE(name);
        auto texture = loadTexture(driver, dds(name));
        const SPixels reference = readReference(fixtureFolder() + "/" + name);
        // Level zero lies at the start of the texture's data, so an image over that pointer sees
        // it without the rest of the chain that rgb.dds brings along. Converting to RGBA makes
        // both pixel formats comparable with the reference.
        CImage level0(texture->getPixelFormat(), core::dimension2d<int>(64, 64), texture->getData(), true,
                      false);
        EXPECT_TRUE(samePixels(reference.rgba, toRGBA(level0)));
    }
}

TEST(DdsLoaderTest, LinearSizeMustMatchLevelZeroOfTheSameFormat)
{
    CTextureTestDriver driver;
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderDDS(), false);
    // Level zero of a 64 x 64 DXT5 file is 16 x 16 blocks of 16 bytes, 4096 in all, so 4000 cannot
    // match. The header still loads; the mismatch is found when the data is read.
    auto file = memoryFile(dds("dxt5.dds", [](Bytes& b) { put32(b, LinearSize, 4000); }), "d.dds");
    STextureDesc desc;
    ASSERT_TRUE(loader->loadTextureHeader(file.get(), desc));
    auto texture = driver.makeTexture(desc);
    CLogCatcher log;
    EXPECT_FALSE(loader->loadTextureData(file.get(), texture, desc, nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(log.joined(), "loading d.dds: level 0 size mismatch\n");
}

TEST(DdsLoaderTest, ImagesAreMadeOfCompressedFilesOnly)
{
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderDDS(), false);
    CLogCatcher log;
    auto image = loader->loadImage(memoryFile(dds("dxt1.dds")).get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, EPF_COMPRESSED_RGBA_S3TC_DXT1);
    // Counts the levels below the first: the file's seven give 6 here, where the texture above
    // reports 7.
    EXPECT_EQ(image->mipLevelCount, 6u);
    EXPECT_EQ(log.joined(), "DDS : EPF_DXT1 format\n");
    EXPECT_EQ(log.count(ELL_INFORMATION), 1u);

    // The messages show how far loading got. Where the format line comes first, the format was
    // recognised and the level count or the read failed after it; the other cases stop earlier,
    // PVRTC without a word.
    const struct
    {
        const char* what;
        Bytes bytes;
        const char* log;
    } refused[] = {
        {"uncompressed", dds("rgba.dds"), "UNKNOWN DDS FORMAT TEXTURE\n"},
        {"volume",
         dds("dxt5.dds",
             [](Bytes& b)
             {
                 put32(b, Flags, 0x81007 | 0x800000);
                 put32(b, Depth, 4);
             }),
         "UNSUPORTED DDS FORMAT TEXTURE\n"},
        {"PVRTC", dds("dxt5.dds", [](Bytes& b) { std::memcpy(b.data() + FourCC, "PTC4", 4); }), ""},
        {"data cut short", dds("dxt1.dds", [](Bytes& b) { b.resize(b.size() - 10); }),
         "DDS : EPF_DXT1 format\n"
         "loading d.dds: read error\n"},
        {"more levels than the size has", dds("dxt1.dds", [](Bytes& b) { put32(b, MipmapCount, 30); }),
         "DDS : EPF_DXT1 format\n"
         "loading d.dds: 30 mipmap levels do not fit 64 x 64\n"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.what);
        CLogCatcher catcher;
        EXPECT_EQ(loader->loadImage(memoryFile(c.bytes, "d.dds").get()), nullptr);
        EXPECT_EQ(catcher.joined(), c.log);
    }
}

TEST(DdsLoaderTest, ContentAndNameTests)
{
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderDDS(), false);
    EXPECT_FALSE(loader->isALoadableFileFormat(memoryFile(Bytes{'D', 'D', 'S', 'X'}).get()));
    EXPECT_FALSE(loader->isALoadableFileFormat(nullptr));
    EXPECT_TRUE(loader->isALoadableFileExtension("sky.dds"));
    // The extension is found inside the name and need not end it, and the next line shows that
    // case matters.
    EXPECT_TRUE(loader->isALoadableFileExtension("sky.dds.old"));
    EXPECT_FALSE(loader->isALoadableFileExtension("sky.DDS"));
    EXPECT_TRUE(loader->hasTextureLoadInterface());
}

} // namespace
} // namespace travik::video
