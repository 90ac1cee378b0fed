// PVR files written by tools/pvrgen (independent of the loader) from
// pictures made by Pillow.
#include "engine/io/archive/CZipReader.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/video/tests/test_image_support.h"
#include "engine/video/textures/CImageLoaderPVR.h"
#include "engine/testing/TestPaths.h"

#include <string>

namespace travik::video
{
namespace
{

using namespace test;

std::string pvrFolder()
{
    return fixtureFolder();
}

// Writes NAME with pvrgen from the pictures and options and returns its bytes.
Bytes pvrgen(const std::string& name, const std::string& inputs, const std::string& options = "")
{
    const std::string path = pvrFolder() + "/" + name;
    std::string pictures;
    std::string rest = inputs;
    // Splits the space-separated list and puts each name in quotes behind the folder: "face0.png
    // face1.png" becomes two quoted paths. At the last name find() returns npos, so substr() takes
    // the remainder, and the step then empties rest, which ends the loop. Names must be parted by
    // single spaces, as a double one would yield an empty name.
    for (std::size_t at; !rest.empty(); rest = at == std::string::npos ? "" : rest.substr(at + 1))
    {
        at = rest.find(' ');
        pictures += " '" + pvrFolder() + "/" + rest.substr(0, at) + "'";
    }
    // The paths are quoted against spaces, while the options go in bare so that the shell splits
    // them into separate arguments.
    const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/pvrgen/pvrgen.py' '" + path + "'" +
                                pictures + " " + options;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readBytes(path);
}

// The order sets the face numbers: the cube tests expect the picture at position i of this list in
// face slot i.
const char* const CubeFaces = "face0.png face1.png face2.png face3.png face4.png face5.png";

struct SHeaderCase
{
    const char* what;
    const char* inputs;
    const char* options;
    bool accepted;
    E_PIXEL_FORMAT format;
    // The log, exactly ("" for none).
    const char* log;
};

TEST(PvrLoaderTest, HeadersAreCheckedOnEveryLoad)
{
    // The mipmap count leaves out the top level: 256 halves to 1 in 8 steps, so a count of 8 is a
    // full chain and 7 is refused. In the row with the short data size, cutting 924 of the 1024
    // bytes (16 x 16 x 4) leaves the 100 that the header claims, so the file size check passes and
    // the check against the levels must catch it. Two rows are refused with no log at all: the
    // mipmap flag with count 0 and the cube of five surfaces.
    const SHeaderCase cases[] = {
        {"plain", "square16.png", "", true, EPF_R8G8B8A8, ""},
        {"prefixed", "square16.png", "--prefix --mipmaps", true, EPF_R8G8B8A8, ""},
        {"256 x 128 chain of 8", "wide256.png", "--type 19 --mipmaps", true, EPF_R5G6B5, ""},
        {"256 x 128 chain of 7", "wide256.png", "--type 19 --mipmaps --mipcount 7", false, EPF_UNKNOWN,
         "loading p.pvr: incomplete mipmap chain not supported\n"},
        {"mipmap flag, count 0", "square16.png", "--mipmaps --mipcount 0", false, EPF_UNKNOWN, ""},
        {"cube of 5 surfaces", CubeFaces, "--surfaces 5", false, EPF_UNKNOWN, ""},
        {"one byte too many", "square16.png", "--extra 1", false, EPF_UNKNOWN,
         "loading p.pvr: file size mismatches header info\n"},
        {"one byte too few", "square16.png", "--prefix --cut 1", false, EPF_UNKNOWN,
         "loading p.pvr: file size mismatches header info\n"},
        {"PVRTC 2 bpp", "square16.png", "--flags 12", true, EPF_COMPRESSED_RGB_PVRTC_2BPP, ""},
        {"PVRTC 2 bpp with alpha", "square16.png", "--flags 0x800C", true, EPF_COMPRESSED_RGBA_PVRTC_2BPP,
         ""},
        {"twiddled PVRTC", "square16.png", "--flags 0x20D", true, EPF_COMPRESSED_RGB_PVRTC_4BPP, ""},
        {"twiddled R5G6B5", "square16.png", "--type 19 --twiddled", false, EPF_UNKNOWN,
         "loading p.pvr: twiddled format not supported\n"},
        {"pixel type 0", "square16.png", "--flags 0", true, EPF_A4R4G4B4, ""},
        {"pixel type 99", "square16.png", "--flags 99", false, EPF_UNKNOWN,
         "loading p.pvr: pixel format 6302u not supported\n"},
        {"data size short of its levels", "square16.png", "--datasize 100 --cut 924", false, EPF_UNKNOWN,
         "loading p.pvr: data size 100 too small for its levels (1024)\n"},
        {"wider than any texture", "square16.png", "--width 40000", false, EPF_UNKNOWN,
         "loading p.pvr: texture size 40000 x 16 x 1 not supported\n"},
        {"no height", "square16.png", "--height 0", false, EPF_UNKNOWN,
         "loading p.pvr: texture size 16 x 0 x 1 not supported\n"},
    };
    // Passing false adopts the reference that the create function hands over; the default would
    // add a second one that nothing releases.
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPVR(), false);
    CTextureTestDriver driver;
    for (const SHeaderCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto file = memoryFile(pvrgen("p.pvr", c.inputs, c.options), "p.pvr");
        // Recognition succeeds for the refused rows too, so their refusal has to come from the
        // header check below.
        EXPECT_TRUE(loader->isALoadableFileFormat(file.get()));
        CLogCatcher log;
        STextureDesc desc;
        EXPECT_EQ(loader->loadTextureHeader(file.get(), desc), c.accepted);
        EXPECT_EQ(log.joined(), c.log);
        if (c.accepted)
        {
            EXPECT_EQ(desc.Format, c.format);
            continue;
        }
        // Data loading applies the same checks to whatever description it is given.
        CLogCatcher dataLog;
        // Texture and description agree with each other, 16 x 16 RGBA, so the failure has to stem
        // from the file's own header.
        auto texture = driver.makeTexture(makeDesc(16, 16, false, EPF_R8G8B8A8));
        EXPECT_FALSE(loader->loadTextureData(file.get(), texture, makeDesc(16, 16, false, EPF_R8G8B8A8),
                                             nullptr, 0xFFFFFFFFu));
        EXPECT_EQ(dataLog.joined(), c.log);
        EXPECT_EQ(texture->getData(), nullptr);
    }
}

TEST(PvrLoaderTest, DescriptionFollowsTheHeader)
{
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPVR(), false);
    STextureDesc desc;
    // Set before the load to show that the header fills in its own fields and leaves this one as
    // the caller had it.
    desc.KeepInList = true;
    ASSERT_TRUE(
        loader->loadTextureHeader(memoryFile(pvrgen("c.pvr", CubeFaces, "--mipmaps --type 21")).get(), desc));
    EXPECT_EQ(desc.Type, ETT_CUBE_MAP);
    EXPECT_EQ(desc.Format, EPF_R8G8B8);
    EXPECT_EQ(desc.Width, 4);
    EXPECT_EQ(desc.Height, 4);
    EXPECT_EQ(desc.Depth, 1u);
    EXPECT_TRUE(desc.HasMipmaps);
    EXPECT_EQ(desc.Layout, ETL_LINEAR);
    EXPECT_TRUE(desc.KeepInList);
}

// Loads a file into a texture made from its own description.
boost::intrusive_ptr<test::CRecordingTexture> loadTexture(CTextureTestDriver& driver, const Bytes& bytes,
                                                          STextureDesc* descOut = nullptr)
{
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPVR(), false);
    auto file = memoryFile(bytes, "t.pvr");
    STextureDesc desc;
    // EXPECT rather than ASSERT, since a GoogleTest ASSERT returns without a value and cannot
    // stand in a function that returns one.
    EXPECT_TRUE(loader->loadTextureHeader(file.get(), desc));
    auto texture = driver.makeTexture(desc);
    EXPECT_TRUE(loader->loadTextureData(file.get(), texture, desc, nullptr, 0xFFFFFFFFu));
    if (descOut)
    {
        *descOut = desc;
    }
    return texture;
}

// Pixel data starts right after the 52-byte header; in a file made with --prefix 8 more bytes come
// first, so the caller passes 60.
Bytes dataOf(const Bytes& file, std::size_t start = 52)
{
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
}

Bytes clientBytes(const ITexture& texture, std::size_t offset, std::size_t size)
{
    const auto* data = static_cast<const std::uint8_t*>(texture.getData());
    return Bytes(data + offset, data + offset + size);
}

TEST(PvrLoaderTest, LevelsStreamIntoTheClientCopy)
{
    CTextureTestDriver driver;
    auto plain = loadTexture(driver, pvrgen("s.pvr", "square16.png"));
    EXPECT_TRUE(samePixels(readReference(pvrFolder() + "/square16.png").rgba, clientBytes(*plain, 0, 1024)));

    // A 565 chain: 512 + 128 + 32 + 8 + 2 bytes, read whole.
    const Bytes chain = pvrgen("m.pvr", "square16.png", "--type 19 --mipmaps --prefix");
    auto mipmapped = loadTexture(driver, chain);
    ASSERT_EQ(mipmapped->getMipmapCount(), 5);
    EXPECT_EQ(clientBytes(*mipmapped, 0, 682), dataOf(chain, 60));

    // RGB888 into an RGBA texture: converted through a buffer.
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPVR(), false);
    auto file = memoryFile(pvrgen("r.pvr", "square16.png", "--type 21"), "r.pvr");
    STextureDesc desc;
    ASSERT_TRUE(loader->loadTextureHeader(file.get(), desc));
    EXPECT_EQ(desc.Format, EPF_R8G8B8);
    // The texture is made as RGBA while fileDesc keeps the RGB888 of the file. That difference is
    // what makes the loader widen 3 bytes per pixel to 4.
    desc.Format = EPF_R8G8B8A8;
    auto converted = driver.makeTexture(desc);
    STextureDesc fileDesc = desc;
    fileDesc.Format = EPF_R8G8B8;
    ASSERT_TRUE(loader->loadTextureData(file.get(), converted, fileDesc, nullptr, 0xFFFFFFFFu));
    Bytes opaque = readReference(pvrFolder() + "/square16.png").rgba;
    // The file stores no alpha, so the converted pixels must come out opaque: bytes 3, 7, 11 and
    // so on of the reference are set to 255 to match.
    for (std::size_t i = 3; i < opaque.size(); i += 4)
    {
        opaque[i] = 255;
    }
    EXPECT_TRUE(samePixels(opaque, clientBytes(*converted, 0, 1024)));
}

TEST(PvrLoaderTest, CubeFacesLandInTheirSlots)
{
    CTextureTestDriver driver;
    // 4 x 4 RGBA faces of 64 bytes: the texture's faces lie 128 bytes apart.
    auto cube = loadTexture(driver, pvrgen("c.pvr", CubeFaces));
    ASSERT_EQ(cube->getType(), ETT_CUBE_MAP);
    for (int face = 0; face < 6; ++face)
    {
        const std::string picture = pvrFolder() + "/face" + std::to_string(face) + ".png";
        EXPECT_TRUE(samePixels(readReference(picture).rgba, clientBytes(*cube, face * 128u, 64))) << face;
    }
}

TEST(PvrLoaderTest, TextureWithoutMipmapsTakesLevelZeroOfEachFace)
{
    CTextureTestDriver driver;
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPVR(), false);
    auto file = memoryFile(pvrgen("cm.pvr", CubeFaces, "--mipmaps"), "cm.pvr");
    STextureDesc desc;
    ASSERT_TRUE(loader->loadTextureHeader(file.get(), desc));
    STextureDesc single = desc;
    // The texture asks for one level while the loader is still given the description with mipmaps,
    // which creates the mismatch under test.
    single.HasMipmaps = false;
    auto texture = driver.makeTexture(single);
    CLogCatcher log;
    ASSERT_TRUE(loader->loadTextureData(file.get(), texture, desc, nullptr, 0xFFFFFFFFu));
    // One message covers the whole cube; a warning per face would fail this exact comparison.
    EXPECT_EQ(log.joined(), "loading cm.pvr: superfluous texture data (texture file has mipmaps but texture "
                            "requests none)\n");
    // Each face has 64 + 16 + 4 bytes of levels in the file, and just the first 64 may arrive in
    // its slot, with the smaller levels passed over.
    for (int face = 0; face < 6; ++face)
    {
        const std::string picture = pvrFolder() + "/face" + std::to_string(face) + ".png";
        EXPECT_TRUE(samePixels(readReference(picture).rgba, clientBytes(*texture, face * 128u, 64))) << face;
    }
}

TEST(PvrLoaderTest, LargestLevelsCanBeSkipped)
{
    CTextureTestDriver driver;
    // 16 x 16 RGBA, 5 levels; keeping 3 skips 1024 + 256 bytes.
    const Bytes bytes = pvrgen("k.pvr", "square16.png", "--mipmaps");
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPVR(), false);
    auto file = memoryFile(bytes, "k.pvr");
    // Level 2 of the picture is 4 x 4, and its chain of 4, 2 and 1 gives the three levels kept.
    STextureDesc reduced = makeDesc(4, 4, true, EPF_R8G8B8A8);
    auto texture = driver.makeTexture(reduced);
    ASSERT_EQ(texture->getMipmapCount(), 3);
    // No header call comes first, so loadTextureData() has to work out the position of the pixels
    // on its own.
    ASSERT_TRUE(loader->loadTextureData(file.get(), texture, reduced, &reduced, 2));
    // The 84 bytes (64 + 16 + 4) must match the file from byte 1332 to its end.
    EXPECT_EQ(clientBytes(*texture, 0, 84), dataOf(bytes, 52 + 1280));
}

TEST(PvrLoaderTest, ZipWrappedFilesLoadFromTheirMember)
{
    const Bytes zip = pvrgen("z.zip", "square16.png", "--zip inner/tex.pvr --prefix");
    auto archiveFile = memoryFile(zip, "z.zip");
    boost::intrusive_ptr<io::CZipReader> archive(new io::CZipReader(archiveFile.get(), false, false, 0),
                                                 false);
    boost::intrusive_ptr<io::IReadFile> member(archive->openFile("inner/tex.pvr"), false);
    ASSERT_NE(member, nullptr);
    CTextureTestDriver driver;
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPVR(), false);
    // Recognition, header and data are read from the same member in turn with no seek in between,
    // so each call has to find its own start position.
    EXPECT_TRUE(loader->isALoadableFileFormat(member.get()));
    STextureDesc desc;
    ASSERT_TRUE(loader->loadTextureHeader(member.get(), desc));
    auto texture = driver.makeTexture(desc);
    ASSERT_TRUE(loader->loadTextureData(member.get(), texture, desc, nullptr, 0xFFFFFFFFu));
    EXPECT_TRUE(
        samePixels(readReference(pvrFolder() + "/square16.png").rgba, clientBytes(*texture, 0, 1024)));
}

TEST(PvrLoaderTest, ImagesComeFromTheSmallerTable)
{
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPVR(), false);
    auto image = loader->loadImage(memoryFile(pvrgen("i.pvr", "square16.png", "--mipmaps")).get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, EPF_R8G8B8A8);
    // Counts the levels below the top one (8, 4, 2 and 1), whereas getMipmapCount() of a texture
    // with the same chain gives 5.
    EXPECT_EQ(image->mipLevelCount, 4u);
    EXPECT_TRUE(samePixels(readReference(pvrFolder() + "/square16.png").rgba, toRGBA(*image)));

    CLogCatcher log;
    // The header check for textures accepts pixel type 0 as EPF_A4R4G4B4, but loadImage() goes by
    // its own narrower table and refuses it, without naming the file in the log.
    EXPECT_EQ(loader->loadImage(memoryFile(pvrgen("i.pvr", "square16.png", "--flags 0")).get()), nullptr);
    EXPECT_EQ(log.joined(), "PVR loader: unsupported format\n");
    // The header claims 5000 bytes of data where the file holds 1024. This message names the file,
    // so the memory file is given a name here.
    CLogCatcher corrupt;
    EXPECT_EQ(
        loader->loadImage(memoryFile(pvrgen("i.pvr", "square16.png", "--datasize 5000"), "i.pvr").get()),
        nullptr);
    EXPECT_EQ(corrupt.joined(), "corrupt PVR file: i.pvr\n");
}

TEST(PvrLoaderTest, ContentAndNameTests)
{
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPVR(), false);
    // Eight prefix bytes and three more, far too short for a header: the prefix alone is enough to
    // be recognised.
    Bytes prefixOnly = {'B', 'T', 'E', 'X', 'p', 'v', 'r', 0, 1, 2, 3};
    auto file = memoryFile(prefixOnly);
    file->seek(0);
    EXPECT_TRUE(loader->isALoadableFileFormat(file.get()));
    // The content test must put the position back, so that whoever reads the file next starts at
    // the same place.
    EXPECT_EQ(file->getPos(), 0);
    EXPECT_FALSE(loader->isALoadableFileFormat(memoryFile(Bytes(60, 0)).get()));
    EXPECT_TRUE(loader->isALoadableFileExtension("car.pvr"));
    // The extension counts inside the name too, not just at its end, and its case matters.
    EXPECT_TRUE(loader->isALoadableFileExtension("car.pvr.bak"));
    EXPECT_TRUE(loader->isALoadableFileExtension("car.btex"));
    EXPECT_FALSE(loader->isALoadableFileExtension("car.PVR"));
    EXPECT_TRUE(loader->hasTextureLoadInterface());
}

} // namespace
} // namespace travik::video
