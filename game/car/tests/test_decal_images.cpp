// Decal cut-outs: cut, flipped, turned and halved against index tables that
// numpy slicing and Pillow's transpose moved (fixtures/make_decals.py).
#include "game/car/DecalImages.h"

#include "engine/io/CFileSystem.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/textures/CImageLoaderTGA.h"

#include <gtest/gtest.h>

#include <memory>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace
{

struct IndexTable
{
    int width = 0;
    int height = 0;
    std::vector<int> values;
};

std::map<std::string, IndexTable> readDecalTables()
{
    std::ifstream in(travik::test::sourceDir() + "/game/car/tests/fixtures/decal_cuts.txt");
    std::map<std::string, IndexTable> tables;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string name;
        IndexTable table;
        words >> name >> table.width >> table.height;
        int v = 0;
        while (words >> v)
            table.values.push_back(v);
        tables[name] = table;
    }
    return tables;
}

class DecalImagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        files = new travik::io::CFileSystem;
        oldDir = files->getWorkingDirectory();
        ASSERT_TRUE(files->changeWorkingDirectoryTo((travik::test::sourceDir() + "/game/car/tests/fixtures").c_str()));
        tables = readDecalTables();
        ASSERT_EQ(tables.size(), 12u);
        images.AddEntry(3, "decal.tga");
        ASSERT_TRUE(images.ActivateDecalImage(3, files.get(), loader));
        ASSERT_NE(images.GetDecalImage().GetDataPtr(0, 0), nullptr);
    }
    void TearDown() override { files->changeWorkingDirectoryTo(oldDir.c_str()); }

    std::unique_ptr<RawImageData> cut(short x, short y, short w, short h)
    {
        auto raw = std::make_unique<RawImageData>(w, h, images.GetDecalImage().GetBytesPerPixel());
        EXPECT_TRUE(raw->PopulateWithDecalExtract({x, y, w, h}, images.GetDecalImage()));
        return raw;
    }

    // Every pixel equals the picture's pixel the table names, or is 0.
    void expectTable(const RawImageData& raw, const std::string& name)
    {
        SCOPED_TRACE(name);
        const IndexTable& t = tables.at(name);
        ASSERT_EQ(raw.m_width, t.width);
        ASSERT_EQ(raw.m_height, t.height);
        const RO_Texture& tex = images.GetDecalImage();
        const unsigned bpp = raw.m_bytesPerPixel;
        const std::uint8_t zero[8] = {};
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
            {
                const int idx = t.values[x + y * t.width];
                const std::uint8_t* want = idx < 0 ? zero : tex.GetDataPtr(idx % tex.GetWidth(), idx / tex.GetWidth());
                EXPECT_EQ(std::memcmp(raw.GetDataPtr(x, y), want, bpp), 0) << "pixel " << x << "," << y;
            }
    }

    boost::intrusive_ptr<travik::io::CFileSystem> files;
    std::string oldDir;
    travik::video::CImageLoaderTGA loader;
    DecalImageManager images;
    std::map<std::string, IndexTable> tables;
};

} // namespace

TEST_F(DecalImagesTest, LoadedPictureMatchesPillowsPixels)
{
    const IndexTable& rgba = tables.at("rgba");
    const auto& image = images.GetDecalImage().GetImage();
    ASSERT_EQ(image->width, rgba.width);
    ASSERT_EQ(image->height, rgba.height);
    EXPECT_EQ(images.GetDecalImage().GetBytesPerPixel(), 4u);
    for (int i = 0; i < rgba.width * rgba.height; ++i)
    {
        const travik::video::SColor c = image->getPixel(i % rgba.width, i / rgba.width);
        EXPECT_EQ(c.getRed(), unsigned(rgba.values[4 * i]));
        EXPECT_EQ(c.getGreen(), unsigned(rgba.values[4 * i + 1]));
        EXPECT_EQ(c.getBlue(), unsigned(rgba.values[4 * i + 2]));
        EXPECT_EQ(c.getAlpha(), unsigned(rgba.values[4 * i + 3]));
    }
}

TEST_F(DecalImagesTest, CutFlipTurnAndHalfMatchNumpyAndPillow)
{
    expectTable(*cut(1, 1, 4, 3), "cut");
    expectTable(*cut(5, 3, 4, 4), "edge");

    auto a = cut(1, 1, 4, 3);
    a->FlipHorizontally();
    expectTable(*a, "flipH");
    a = cut(1, 1, 4, 3);
    a->FlipVertically();
    expectTable(*a, "flipV");
    a = cut(1, 1, 4, 3);
    a->m_x = 9;
    a->Rotate90DegreesClockWise();
    expectTable(*a, "rot");
    EXPECT_EQ(a->m_x, 9);
    for (int i = 0; i < 3; ++i)
        a->Rotate90DegreesClockWise();
    expectTable(*a, "rot4");
    a = cut(1, 1, 4, 3);
    a->ResizeToHalf();
    expectTable(*a, "half");

    auto c = cut(0, 0, 5, 5);
    c->ResizeToHalf();
    expectTable(*c, "half5");
    c = cut(0, 0, 5, 5);
    c->FlipVertically();
    expectTable(*c, "flipV5");
    auto d = cut(2, 0, 1, 5);
    d->FlipHorizontally();
    expectTable(*d, "flipH1");
    d->Rotate90DegreesClockWise();
    expectTable(*d, "rot1");
}

// Pixels of other sizes move whole: a 3-byte buffer flips and turns by its
// own pixel size (moving 4-byte words would run past the buffer's end).
TEST(DecalRawImage, ThreeBytePixelsMoveWhole)
{
    RawImageData raw(3, 2, 3);
    for (int i = 0; i < 18; ++i)
        raw.m_pixels[i] = static_cast<std::uint8_t>(i);
    raw.FlipHorizontally();
    const std::uint8_t flipped[18] = {6, 7, 8, 3, 4, 5, 0, 1, 2, 15, 16, 17, 12, 13, 14, 9, 10, 11};
    EXPECT_EQ(std::memcmp(raw.m_pixels.get(), flipped, 18), 0);
    raw.Rotate90DegreesClockWise();
    // Turned clockwise: new (x, y) = old (y, 1 - x), old being the flipped rows.
    const std::uint8_t turned[18] = {15, 16, 17, 6, 7, 8, 12, 13, 14, 3, 4, 5, 9, 10, 11, 0, 1, 2};
    ASSERT_EQ(raw.m_width, 2);
    EXPECT_EQ(std::memcmp(raw.m_pixels.get(), turned, 18), 0);

    RawImageData empty;
    empty.m_pixels.reset();
    empty.FlipHorizontally();
    empty.Rotate90DegreesClockWise();
    EXPECT_FALSE(empty.PopulateWithDecalExtract({0, 0, 1, 1}, RO_Texture()));
}

TEST(DecalFrameModuleClip, AgainstBodyTextures)
{
    struct Case
    {
        int x, y, bodySize;
        BasicRectangle<int> body, cut;
    };
    const Case cases[] = {
        {-10, 20, 512, {0, 20, 20, 30}, {10, 0, 20, 30}},
        {-10, 20, 256, {0, 10, 25, 30}, {5, 0, 25, 30}},
        {500, -7, 512, {500, 0, 12, 23}, {0, 7, 12, 23}},
        {-11, 3, 256, {0, 1, 25, 30}, {5, 0, 25, 30}}, // -11 / 2 rounds toward zero
        {600, 0, 512, {600, 0, -88, 30}, {0, 0, -88, 30}},
    };
    for (const Case& c : cases)
    {
        DecalFrameModule module;
        module.m_x = c.x;
        module.m_y = c.y;
        module.m_cutout = std::make_unique<RawImageData>(30, 30, 4);
        BasicRectangle<int> body, cutout;
        module.CalcIntersectionWithCarBody(c.bodySize, c.bodySize, body, cutout);
        SCOPED_TRACE(c.x);
        EXPECT_EQ(std::vector<int>({body.x, body.y, body.width, body.height}),
                  std::vector<int>({c.body.x, c.body.y, c.body.width, c.body.height}));
        EXPECT_EQ(std::vector<int>({cutout.x, cutout.y, cutout.width, cutout.height}),
                  std::vector<int>({c.cut.x, c.cut.y, c.cut.width, c.cut.height}));
    }
    DecalFrameModule bare;
    bare.m_flags = 0xC5;
    EXPECT_TRUE(bare.IsHorizontalFlipFlagOn());
    EXPECT_FALSE(bare.IsVerticalFlipFlagOn());
    EXPECT_TRUE(bare.IsRotate90FlagOn());
    BasicRectangle<int> body{1, 2, 3, 4}, cutout;
    bare.CalcIntersectionWithCarBody(512, 512, body, cutout);
    EXPECT_EQ(body.x, 1);
}

TEST_F(DecalImagesTest, ActivationLockAndReset)
{
    images.AddEntry(7, "decal.tga");
    images.AddEntry(7, "other.tga");
    EXPECT_EQ(images.GetListOfImages().at(7), "decal.tga");
    images.AddEntry(8, "missing.tga");
    images.AddEntry(9, "../fixtures/decal.tga");

    EXPECT_TRUE(images.ActivateDecalImage(3, files.get(), loader)); // already active: no reload
    EXPECT_FALSE(images.ActivateDecalImage(42, files.get(), loader));
    EXPECT_EQ(images.GetActiveId(), 3);

    images.LockActiveImage();
    EXPECT_FALSE(images.ActivateDecalImage(7, files.get(), loader));
    EXPECT_TRUE(images.ActivateDecalImage(3, files.get(), loader));
    images.UnlockActiveImage();

    // A missing file still counts as active, without pixel data.
    EXPECT_TRUE(images.ActivateDecalImage(8, files.get(), loader));
    EXPECT_EQ(images.GetActiveId(), 8);
    EXPECT_EQ(images.GetDecalImage().GetDataPtr(0, 0), nullptr);
    // A name leaving the data folder is not opened.
    EXPECT_TRUE(images.ActivateDecalImage(9, files.get(), loader));
    EXPECT_EQ(images.GetDecalImage().GetDataPtr(0, 0), nullptr);
    EXPECT_TRUE(images.ActivateDecalImage(7, files.get(), loader));
    EXPECT_NE(images.GetDecalImage().GetDataPtr(0, 0), nullptr);

    images.LockActiveImage();
    images.Reset();
    EXPECT_EQ(images.GetActiveId(), -1);
    EXPECT_FALSE(images.IsLocked());
    EXPECT_TRUE(images.GetListOfImages().empty());

    DecalsManager decals;
    decals.UnlockAll();
    for (int s : decals.m_unlockStates)
        EXPECT_EQ(s, 1);
}
