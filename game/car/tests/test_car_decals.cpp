// Decal layout, pieces and blending. The 256 x 256 car (an opponent's
// half-size body) is painted and decorated from the files that
// car_paint_reference.py wrote and compared with its numpy result.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/textures/CImage.h"
#include "game/car/CarDecals.h"
#include "game/car/CarPaint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

std::string decalData(const std::string& name)
{
    return travik::test::sourceDir() + "/game/car/tests/data/" + name;
}

std::vector<std::uint8_t> decalFile(const std::string& name)
{
    std::ifstream in(decalData(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A piece whose pixel (x, y) holds the word x + 100 y.
RawImageData numbered(int w, int h)
{
    RawImageData piece(w, h, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const std::uint32_t v = static_cast<std::uint32_t>(x + 100 * y);
            std::memcpy(piece.GetDataPtr(x, y), &v, 4);
        }
    return piece;
}

std::uint32_t decalWord(const RawImageData& piece, int x, int y)
{
    std::uint32_t v;
    std::memcpy(&v, piece.GetDataPtr(x, y), 4);
    return v;
}

TEST(CarDecals, PieceTransforms)
{
    RawImageData flipped = numbered(3, 2);
    flipped.FlipHorizontally();
    EXPECT_EQ(decalWord(flipped, 0, 0), 2u);
    EXPECT_EQ(decalWord(flipped, 2, 1), 100u);
    flipped.FlipVertically();
    EXPECT_EQ(decalWord(flipped, 0, 0), 102u);
    EXPECT_EQ(decalWord(flipped, 2, 1), 0u);

    // Turned clockwise: 2 x 3 from 3 x 2, new (x, y) = old (y, 1 - x).
    RawImageData turned = numbered(3, 2);
    turned.Rotate90DegreesClockWise();
    ASSERT_EQ(turned.width, 2);
    ASSERT_EQ(turned.height, 3);
    EXPECT_EQ(decalWord(turned, 0, 0), 100u);
    EXPECT_EQ(decalWord(turned, 1, 0), 0u);
    EXPECT_EQ(decalWord(turned, 0, 2), 102u);

    // Half size rounds down and takes the even pixels.
    RawImageData half = numbered(5, 3);
    half.ResizeToHalf();
    ASSERT_EQ(half.width, 2);
    ASSERT_EQ(half.height, 1);
    EXPECT_EQ(decalWord(half, 1, 0), 2u);
}

TEST(CarDecals, ExtractionStaysInsideItsImage)
{
    std::vector<std::uint32_t> image(4 * 3);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint32_t>(i + 1);
    const DecalImageView view{reinterpret_cast<const std::uint8_t*>(image.data()), 4, 3, 4};
    // Reaching past the right, the bottom, and before the top left: only
    // the image's part is copied, the rest stays zero.
    RawImageData piece(4, 3, 4);
    piece.PopulateWithDecalExtract({-1, 1, 4, 3}, view);
    EXPECT_EQ(decalWord(piece, 0, 0), 0u);
    EXPECT_EQ(decalWord(piece, 1, 0), 5u);
    EXPECT_EQ(decalWord(piece, 3, 1), 11u);
    EXPECT_EQ(decalWord(piece, 1, 2), 0u);

    DecalModule module;
    module.rect = {2, 2, 8, 8};
    DecalFrameModule placement;
    placement.module = 0;
    CutDecalPiece(placement, &module, view, 64, 64, nullptr, 0, 0);
    EXPECT_EQ(module.outOfImage, 1);
    ASSERT_NE(placement.piece, nullptr);
    EXPECT_EQ(decalWord(*placement.piece, 0, 0), 11u);
    EXPECT_EQ(decalWord(*placement.piece, 7, 7), 0u);
}

TEST(CarDecals, ARectangleFarBeyondItsImageCutsNoMoreThanImageOrBodyHold)
{
    // A damaged entry laid out by hand: no header words of note, one image
    // (id 1), two modules of image 1 at (0, 0) sized 32767 x 1 and 1 x 32767,
    // one placement of each at (0, 0), one frame of both placements.
    std::vector<std::uint8_t> entry = {7, 0, 0, 0, 0, 0, 6, 0, 0, 0, 'a', '.', 't', 'g', 'a', 0, 1, 0, 0, 0,
                                       0, 0, 0, 0, 2, 0};
    const std::uint8_t modules[2][9] = {{1, 0, 0, 0, 0, 0xFF, 0x7F, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0xFF, 0x7F}};
    for (const auto& m : modules)
        entry.insert(entry.end(), m, m + 9);
    const std::uint8_t tail[] = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    entry.insert(entry.end(), tail, tail + sizeof(tail));
    DecalLayout layout;
    ASSERT_TRUE(layout.Parse(entry.data(), entry.size()));
    ASSERT_EQ(layout.frames.size(), 1u);
    ASSERT_EQ(layout.frames[0].modules.size(), 2u);

    std::vector<std::uint32_t> image(4 * 3);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint32_t>(i + 1);
    const DecalImageView view{reinterpret_cast<const std::uint8_t*>(image.data()), 4, 3, 4};
    // On a 64 x 64 body: the pieces are 64 x 1 and 1 x 64 (the body is
    // larger than the image), the image's pixels at their start.
    const int sizes[2][2] = {{64, 1}, {1, 64}};
    for (int k = 0; k < 2; ++k)
    {
        DecalFrameModule& placement = layout.frames[0].modules[static_cast<std::size_t>(k)];
        ASSERT_EQ(placement.module, k);
        CutDecalPiece(placement, &layout.modules[static_cast<std::size_t>(k)], view, 64, 64, nullptr, 0, 0);
        EXPECT_EQ(layout.modules[static_cast<std::size_t>(k)].outOfImage, 1);
        ASSERT_NE(placement.piece, nullptr);
        EXPECT_EQ(placement.piece->width, sizes[k][0]) << k;
        EXPECT_EQ(placement.piece->height, sizes[k][1]) << k;
        EXPECT_EQ(decalWord(*placement.piece, 0, 0), 1u);
        EXPECT_EQ(decalWord(*placement.piece, sizes[k][0] - 1, sizes[k][1] - 1), 0u);
    }
    EXPECT_EQ(decalWord(*layout.frames[0].modules[0].piece, 3, 0), 4u);
    EXPECT_EQ(decalWord(*layout.frames[0].modules[1].piece, 0, 2), 9u);
}

TEST(CarDecals, IntersectionClipsAtEveryEdge)
{
    struct Case
    {
        int x, y, w, h, body;
        BasicRectangle<int> a, b;
    };
    const Case cases[] = {
        {5, 7, 10, 4, 64, {5, 7, 10, 4}, {0, 0, 10, 4}},
        {-4, -3, 10, 10, 64, {0, 0, 6, 7}, {4, 3, 6, 7}},
        {60, 62, 8, 8, 64, {60, 62, 4, 2}, {0, 0, 4, 2}},
        // On a 256 x 256 body the position is halved.
        {-16, 40, 8, 8, 256, {0, 20, 0, 8}, {8, 0, 0, 8}},
        {100, 300, 8, 8, 256, {50, 150, 8, 8}, {0, 0, 8, 8}},
    };
    for (const Case& c : cases)
    {
        BasicRectangle<int> a, b;
        CalcDecalIntersection(c.x, c.y, c.w, c.h, c.body, c.body, a, b);
        EXPECT_EQ(a.x, c.a.x);
        EXPECT_EQ(a.y, c.a.y);
        EXPECT_EQ(a.width, c.a.width);
        EXPECT_EQ(a.height, c.a.height);
        EXPECT_EQ(b.x, c.b.x);
        EXPECT_EQ(b.y, c.b.y);
    }
}

TEST(CarDecals, ChoicesFramesAndPlacements)
{
    EXPECT_EQ(DecalFrameForChoice(1, 2), 7);
    EXPECT_EQ(DecalFrameForChoice(0, 1), 0);
    EXPECT_EQ(DecalFrameForChoice(3, 0), -1);
    EXPECT_EQ(DecalFrameForChoice(-1, 3), -1);
    EXPECT_EQ(ClampDecalFrame(-1, 9), -1);
    EXPECT_EQ(ClampDecalFrame(8, 9), 8);
    EXPECT_EQ(ClampDecalFrame(9, 9), 0);
    EXPECT_EQ(ClampDecalFrame(3, 0), -1);

    // Module index 0x205 (flags byte 0x85: bits 6-7 give 2), x -2, y 300.
    const std::vector<std::uint8_t> placements = {0, 0, 0, 0, 0, 0, 0x05, 0xFE, 0xFF, 0x2C, 0x01, 0x85};
    DecalFrameModule out;
    ASSERT_TRUE(GetDecalPlacement(placements, 1, out));
    EXPECT_EQ(out.moduleIndex, 0x205);
    EXPECT_EQ(out.x, -2);
    EXPECT_EQ(out.y, 300);
    EXPECT_EQ(out.flags, 0x85);
    EXPECT_FALSE(GetDecalPlacement(placements, 2, out));
    EXPECT_FALSE(GetDecalPlacement(placements, -1, out));
}

TEST(CarDecals, TheDecalEntryParsesAndCutEntriesAreRefused)
{
    const std::vector<std::uint8_t> entry = decalFile("car64/decals.bin");
    ASSERT_FALSE(entry.empty());
    DecalLayout layout;
    ASSERT_TRUE(layout.Parse(entry.data(), entry.size()));
    ASSERT_EQ(layout.images.size(), 2u);
    EXPECT_EQ(layout.images[1].id, 5u);
    EXPECT_EQ(layout.images[1].fileName, "decal_b.tga");
    ASSERT_EQ(layout.modules.size(), 5u);
    EXPECT_EQ(layout.modules[4].rect.width, 10);
    ASSERT_EQ(layout.frames.size(), 9u);
    ASSERT_EQ(layout.frames[7].modules.size(), 10u);
    EXPECT_EQ(layout.frames[7].modules[2].x, -4);
    EXPECT_EQ(layout.frames[7].modules[2].flags, 1);
    // A placement that names no module is kept in its place but names none.
    EXPECT_EQ(layout.frames[7].modules[6].moduleIndex, 9);
    EXPECT_EQ(layout.frames[7].modules[6].module, -1);

    // Every cut short of the entry's end but the final trailing table is
    // refused, and the layout is left empty.
    for (std::size_t size = 0; size + 9 * 4 < entry.size(); ++size)
    {
        DecalLayout cutShort;
        EXPECT_FALSE(cutShort.Parse(entry.data(), size)) << size;
        EXPECT_TRUE(cutShort.frames.empty());
        EXPECT_TRUE(cutShort.images.empty());
    }
    // A name not terminated within its length.
    std::vector<std::uint8_t> unterminated = entry;
    const std::size_t nameStart = 2 + 4 + 4;
    for (std::size_t i = nameStart; i < nameStart + 15; ++i)
        unterminated[i] = 'x';
    EXPECT_FALSE(layout.Parse(unterminated.data(), unterminated.size()));
    // A name length past the entry's end.
    std::vector<std::uint8_t> huge = entry;
    huge[6] = huge[7] = huge[8] = 0xFF;
    EXPECT_FALSE(layout.Parse(huge.data(), huge.size()));
    EXPECT_FALSE(layout.Parse(nullptr, 0));
}

TEST(CarDecals, MaskGateAndTransparentPixels)
{
    // One 3 x 1 piece over a 4 x 1 body: the mask lets colour through where
    // green or red is full, and a transparent piece pixel changes nothing.
    std::vector<DecalModule> modules(1);
    DecalFrame frame;
    frame.modules.resize(2);
    frame.modules[1].module = 0;
    frame.modules[1].x = 1;
    frame.modules[1].piece = std::make_unique<RawImageData>(3, 1, 4);
    const std::uint32_t pieceWords[3] = {0xFF102030u, 0x00FFFFFFu, 0x80FF0000u};
    std::memcpy(frame.modules[1].piece->pixels.data(), pieceWords, sizeof(pieceWords));
    std::uint32_t body[4] = {0xFF111111u, 0xFF404040u, 0xFF505050u, 0xFF000000u};
    const std::uint32_t mask[4] = {0xFF00FF00u, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FE00u};
    BlendDecalPieces(frame, modules, 1, 1, body, 4, 1, mask);
    EXPECT_EQ(body[0], 0xFF111111u);
    EXPECT_EQ(body[1], 0xFF102030u);
    EXPECT_EQ(body[2], 0xFF505050u);
    // Bits 8-15 at 254 are not full: nothing drawn.
    EXPECT_EQ(body[3], 0xFF000000u);
    // Without a mask nothing is drawn.
    BlendDecalPieces(frame, modules, 1, 1, body, 4, 1, nullptr);
    EXPECT_EQ(body[1], 0xFF102030u);
    // Half alpha: s a / 255 + p (1 - a / 255), truncated; alpha = a.
    std::uint32_t second[4] = {0, 0, 0, 0xFF000000u};
    const std::uint32_t openMask[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    BlendDecalPieces(frame, modules, 1, 1, second, 4, 1, openMask);
    EXPECT_EQ(second[3], 0x80800000u);
}

class CarDecalsOnFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        travik::init();
        fileSystem = new travik::io::CFileSystem;
    }
    void TearDown() override
    {
        fileSystem = nullptr;
        travik::exit();
    }
    boost::intrusive_ptr<travik::io::CFileSystem> fileSystem;
};

TEST_F(CarDecalsOnFiles, AHalfSizeBodyGetsHalvedPiecesAtHalfTheirPositions)
{
    const std::string folder = decalData("car256/");
    const auto load = [&](const char* name)
    {
        boost::intrusive_ptr<travik::video::CImage> image = LoadCarImage(fileSystem.get(), folder + name);
        EXPECT_NE(image, nullptr) << name;
        std::vector<std::uint32_t> words(256 * 256);
        CopyImageToBuffer(image.get(), words.data(), words.size() * 4);
        return words;
    };
    const std::vector<std::uint32_t> body = load("body.tga");
    const std::vector<std::uint32_t> mask = load("body_mask.tga");
    CarCustomizeColor colors;
    colors.SetSlot(0, 0xE62828);
    colors.SetSlot(1, 0x14C83C);
    colors.SetSlot(2, 0x283CDC);
    std::vector<std::uint32_t> painted(body.size());
    PaintBodyPixels(body.data(), mask.data(), painted.data(), painted.size(), colors);

    const std::vector<std::uint8_t> entry = decalFile("car256/decals.bin");
    DecalLayout layout;
    ASSERT_TRUE(layout.Parse(entry.data(), entry.size()));
    DecalImageManager images;
    for (const DecalImageEntry& image : layout.images)
        images.AddEntry(static_cast<int>(image.id), folder + image.fileName);
    DecalFrame& frame = layout.frames[7];
    for (std::size_t k = 1; k < frame.modules.size(); ++k)
    {
        DecalFrameModule& placement = frame.modules[k];
        if (placement.module < 0)
            continue;
        DecalModule& module = layout.modules[static_cast<std::size_t>(placement.module)];
        images.ActivateDecalImage(module.imageId, fileSystem.get());
        CutDecalPiece(placement, &module, images.GetActiveView(), 256, 256, body.data(), 0, 0);
    }
    BlendDecalPieces(frame, layout.modules, 1, static_cast<int>(frame.modules.size()) - 1, painted.data(),
                     256, 256, mask.data());

    const std::vector<std::uint8_t> expected = decalFile("car256/expected.bin");
    ASSERT_EQ(expected.size(), painted.size() * 4);
    int differing = 0;
    for (std::size_t i = 0; i < painted.size(); ++i)
    {
        std::uint32_t e;
        std::memcpy(&e, expected.data() + i * 4, 4);
        if (e != painted[i] && ++differing < 5)
            ADD_FAILURE() << "pixel " << i % 256 << "," << i / 256 << std::hex << " got " << painted[i]
                          << " want " << e;
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(CarDecalsOnFiles, ImagesComeAndGoByIdAndLock)
{
    const std::string folder = decalData("car64/");
    DecalImageManager images;
    images.AddEntry(3, folder + "decal_a.tga");
    images.AddEntry(5, folder + "decal_b.tga");
    images.AddEntry(6, folder + "missing.tga");
    images.ActivateDecalImage(3, fileSystem.get());
    EXPECT_EQ(images.GetActiveView().width, 32);
    // An unknown id keeps the image before it.
    images.ActivateDecalImage(44, fileSystem.get());
    EXPECT_EQ(images.GetActiveId(), 3);
    EXPECT_EQ(images.GetActiveView().width, 32);
    // A file that does not load leaves no pixels to cut from.
    images.ActivateDecalImage(6, fileSystem.get());
    EXPECT_EQ(images.GetActiveView().pixels, nullptr);
    images.ActivateDecalImage(5, fileSystem.get());
    images.LockActiveImage();
    images.ActivateDecalImage(3, fileSystem.get());
    EXPECT_EQ(images.GetActiveId(), 5);
    EXPECT_EQ(images.GetActiveView().width, 16);
    images.Reset();
    EXPECT_EQ(images.GetActiveId(), -1);
    EXPECT_TRUE(images.GetListOfImages().empty());
}

} // namespace
