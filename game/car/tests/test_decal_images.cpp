// Decal images through the engine's TGA loader: cut-outs flipped, turned and
// halved against what Pillow and numpy made of the same picture
// (data/decal_transforms/make_decal_transforms.py), for 32- and 24-bit
// images; the image registry's first names, activation and lock; the
// module's flags and clipping.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/TestPaths.h"
#include "game/car/CarDecals.h"
#include "game/career/DecalsManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

std::string transformData(const std::string& name)
{
    return travik::test::sourceDir() + "/game/car/tests/data/decal_transforms/" + name;
}

class DecalImagesOnFiles : public ::testing::Test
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

    // The pixels of a loaded picture as one cut-out, for comparing.
    ::testing::AssertionResult same(const RawImageData& piece, const std::string& name)
    {
        RO_Texture expected;
        if (!expected.Load(transformData(name), fileSystem.get()))
            return ::testing::AssertionFailure() << name << " does not load";
        const DecalImageView view = expected.GetView();
        if (view.width != piece.width || view.height != piece.height || view.bytesPerPixel != piece.bytesPerPixel)
            return ::testing::AssertionFailure() << name << ": " << piece.width << "x" << piece.height << "x"
                                                 << int(piece.bytesPerPixel) << " against " << view.width << "x"
                                                 << view.height << "x" << view.bytesPerPixel;
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x)
                if (std::memcmp(piece.GetDataPtr(x, y), expected.GetDataPtr(x, y), piece.bytesPerPixel) != 0)
                    return ::testing::AssertionFailure() << name << " differs at " << x << "," << y;
        return ::testing::AssertionSuccess();
    }

    boost::intrusive_ptr<travik::io::CFileSystem> fileSystem;
};

TEST_F(DecalImagesOnFiles, CutOutsFlipTurnAndHalveAsPillowAndNumpyDo)
{
    for (int bits : {32, 24})
    {
        SCOPED_TRACE(bits);
        const std::string suffix = "_" + std::to_string(bits) + ".tga";
        RO_Texture source;
        ASSERT_TRUE(source.Load(transformData("source" + std::to_string(bits) + ".tga"), fileSystem.get()));
        const DecalImageView view = source.GetView();
        ASSERT_EQ(view.width, 9);
        ASSERT_EQ(view.height, 7);
        ASSERT_EQ(view.bytesPerPixel, bits / 8);
        EXPECT_EQ(source.GetDataPtr(9, 0), nullptr);
        EXPECT_EQ(source.GetDataPtr(0, -1), nullptr);

        // Each cut-out of the image's own pixel size.
        const auto cut = [&](BasicRectangle<short> rect)
        {
            RawImageData piece(rect.width, rect.height, static_cast<unsigned char>(view.bytesPerPixel));
            piece.PopulateWithDecalExtract(rect, view);
            return piece;
        };
        const BasicRectangle<short> rect{2, 1, 5, 4};
        EXPECT_TRUE(same(cut(rect), "cut" + suffix));
        const std::pair<const char*, std::function<void(RawImageData&)>> steps[] = {
            {"flipx", [](RawImageData& p) { p.FlipHorizontally(); }},
            {"flipy", [](RawImageData& p) { p.FlipVertically(); }},
            {"turn", [](RawImageData& p) { p.Rotate90DegreesClockWise(); }},
            {"half", [](RawImageData& p) { p.ResizeToHalf(); }},
        };
        for (const auto& [name, step] : steps)
        {
            RawImageData piece = cut(rect);
            step(piece);
            EXPECT_TRUE(same(piece, name + suffix));
        }
        // Four turns and two flips each way give the cut-out back.
        RawImageData round = cut(rect);
        for (int i = 0; i < 4; ++i)
            round.Rotate90DegreesClockWise();
        round.FlipHorizontally();
        round.FlipHorizontally();
        round.FlipVertically();
        round.FlipVertically();
        EXPECT_TRUE(same(round, "cut" + suffix));
        // A rectangle leaving the picture: the outside part stays 0.
        EXPECT_TRUE(same(cut({6, 4, 5, 5}), "edge" + suffix));
    }
}

TEST_F(DecalImagesOnFiles, RegistryKeepsFirstNamesAndTheActiveImage)
{
    DecalImageManager images;
    EXPECT_EQ(images.GetActiveId(), -1);
    images.AddEntry(7, transformData("source32.tga"));
    images.AddEntry(7, transformData("source24.tga"));
    images.AddEntry(9, transformData("cut_32.tga"));
    images.AddEntry(4, transformData("missing.tga"));
    ASSERT_EQ(images.GetListOfImages().size(), 3u);
    EXPECT_EQ(images.GetListOfImages().at(7), transformData("source32.tga"));

    EXPECT_TRUE(images.ActivateDecalImage(7, fileSystem.get()));
    EXPECT_EQ(images.GetActiveView().bytesPerPixel, 4);
    EXPECT_EQ(images.GetDecalImage().GetFileName(), transformData("source32.tga"));
    EXPECT_FALSE(images.ActivateDecalImage(12, fileSystem.get())); // not registered
    EXPECT_EQ(images.GetActiveId(), 7);

    // A file that does not load leaves its id active without pixels, and
    // asking for it again loads nothing.
    EXPECT_TRUE(images.ActivateDecalImage(4, fileSystem.get()));
    EXPECT_EQ(images.GetActiveId(), 4);
    EXPECT_EQ(images.GetActiveView().pixels, nullptr);
    EXPECT_TRUE(images.ActivateDecalImage(4, fileSystem.get()));

    // Locked: another id is refused, the active one still answers true.
    EXPECT_TRUE(images.ActivateDecalImage(9, fileSystem.get()));
    images.LockActiveImage();
    EXPECT_TRUE(images.IsActiveImageLocked());
    EXPECT_FALSE(images.ActivateDecalImage(7, fileSystem.get()));
    EXPECT_TRUE(images.ActivateDecalImage(9, fileSystem.get()));
    EXPECT_EQ(images.GetActiveView().width, 5);
    images.UnlockActiveImage();
    EXPECT_TRUE(images.ActivateDecalImage(7, fileSystem.get()));
    EXPECT_EQ(images.GetActiveView().width, 9);

    images.LockActiveImage();
    images.Reset();
    EXPECT_EQ(images.GetActiveId(), -1);
    EXPECT_FALSE(images.IsActiveImageLocked());
    EXPECT_TRUE(images.GetListOfImages().empty());
    EXPECT_EQ(images.GetActiveView().pixels, nullptr);
    EXPECT_TRUE(images.GetDecalImage().GetFileName().empty());
}

TEST(DecalImages, ModuleFlagsAndClippingAgainstTheBody)
{
    DecalFrameModule module;
    module.flags = 0xC5; // bits 6 and 7 belong to the rectangle number
    EXPECT_TRUE(module.IsHorizontalFlipFlagOn());
    EXPECT_FALSE(module.IsVerticalFlipFlagOn());
    EXPECT_TRUE(module.IsRotate90FlagOn());
    module.flags = 2;
    EXPECT_FALSE(module.IsHorizontalFlipFlagOn());
    EXPECT_TRUE(module.IsVerticalFlipFlagOn());
    EXPECT_FALSE(module.IsRotate90FlagOn());

    // Without a cut-out nothing is computed.
    BasicRectangle<int> body{1, 2, 3, 4};
    BasicRectangle<int> piece{5, 6, 7, 8};
    module.CalcIntersectionWithCarBody(512, 512, body, piece);
    EXPECT_EQ(body.width, 3);
    EXPECT_EQ(piece.width, 7);

    // A 30 x 30 cut-out placed at (-10, 20): on a 512 body it covers
    // (0, 20, 20, 30) from cut-out (10, 0); on a 256 body the place counts
    // as (-5, 10).
    module.x = -10;
    module.y = 20;
    module.piece = std::make_unique<RawImageData>(30, 30, 4);
    struct Case
    {
        int size;
        BasicRectangle<int> body, piece;
    };
    for (const Case& c : {Case{512, {0, 20, 20, 30}, {10, 0, 20, 30}}, Case{256, {0, 10, 25, 30}, {5, 0, 25, 30}}})
    {
        module.CalcIntersectionWithCarBody(c.size, c.size, body, piece);
        EXPECT_EQ(std::vector<int>({body.x, body.y, body.width, body.height}),
                  std::vector<int>({c.body.x, c.body.y, c.body.width, c.body.height}))
            << c.size;
        EXPECT_EQ(std::vector<int>({piece.x, piece.y, piece.width, piece.height}),
                  std::vector<int>({c.piece.x, c.piece.y, c.piece.width, c.piece.height}))
            << c.size;
    }
}

// Image names come from the car pack and are opened under the data folder:
// a name that leaves it keeps its id without its name, so no module can load
// it (and none is cut from another image, CarAppearanceOnMesa checks that).
TEST(DecalImages, NamesLeavingTheDataFolderAreNeverOpened)
{
    std::vector<std::uint8_t> entry = {0, 0, 0, 0, 0, 0};
    const auto put32 = [&](std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            entry.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const char* names[] = {"decal_a.tga", "../decal_b.tga", "/etc/decal_c.tga", "cars/../../decal_d.tga",
                           "cars/decal..e.tga", "C:decal_f.tga"};
    std::uint32_t id = 1;
    for (const char* name : names)
    {
        const std::string text(name);
        put32(static_cast<std::uint32_t>(text.size() + 1));
        entry.insert(entry.end(), text.begin(), text.end());
        entry.push_back(0);
        put32(id++);
    }
    put32(0);
    entry.insert(entry.end(), {0, 0, 0, 0, 0, 0}); // no modules, placements or frames
    DecalLayout layout;
    ASSERT_TRUE(layout.Parse(entry.data(), entry.size()));
    std::vector<std::string> kept;
    for (const DecalImageEntry& image : layout.images)
        kept.push_back(std::to_string(image.id) + " " + image.fileName);
    EXPECT_EQ(kept, (std::vector<std::string>{"1 decal_a.tga", "2 ", "3 ", "4 ", "5 cars/decal..e.tga", "6 "}));
}

TEST(DecalImages, UnlockAllOpensEveryDecal)
{
    DecalsManager decals;
    decals.IUL_Init();
    decals.IUL_SetState(3, IUnlockable::STATE_NEW);
    decals.UnlockAll();
    ASSERT_EQ(decals.IUL_GetCount(), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(decals.IUL_GetState(i), 1) << i;
}

TEST(DecalImages, EmptyPiecesAndReplacedBuffers)
{
    const std::uint32_t word = 0x11223344u;
    const DecalImageView image{reinterpret_cast<const std::uint8_t*>(&word), 1, 1, 4};
    RawImageData empty;
    EXPECT_EQ(empty.bytesPerPixel, 1);
    EXPECT_FALSE(empty.PopulateWithDecalExtract({0, 0, 1, 1}, image));
    empty.FlipHorizontally();
    empty.FlipVertically();
    empty.Rotate90DegreesClockWise();
    empty.ResizeToHalf();
    EXPECT_TRUE(empty.pixels.empty());

    RawImageData piece(2, 1, 4);
    EXPECT_FALSE(piece.PopulateWithDecalExtract({0, 0, 1, 1}, {image.pixels, 1, 1, 3})); // another pixel size
    EXPECT_TRUE(piece.PopulateWithDecalExtract({0, 0, 1, 1}, image));
    std::uint32_t got = 0;
    std::memcpy(&got, piece.GetDataPtr(0, 0), 4);
    EXPECT_EQ(got, word);
    piece.SetDataPtr({});
    piece.SetDataPtr(std::vector<std::uint8_t>(4, 9)); // one pixel short
    EXPECT_EQ(piece.pixels.size(), 8u);
    EXPECT_EQ(*piece.GetDataPtr(0, 0), 0x44);
    piece.SetDataPtr(std::vector<std::uint8_t>(8, 7));
    EXPECT_EQ(*piece.GetDataPtr(1, 0), 7);
}

} // namespace
