// A painted car body with a decal, and its painted rims, drawn by Mesa from
// the textures the car's customisation run filled through the engine's
// texture manager and driver. The frame is compared with
// data/car64/reference.png, which car_paint_reference.py works out with
// numpy from the same images, colours and decal entry without the game's
// code (a person looked at it: six vertical paint bands, the decal pieces
// only over the green and red mask bands, the rims at the upper right).
// The frame is left in the temporary folder.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "game/car/CarAppearance.h"
#include "game/testing/CarPaintOnMesa.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using namespace travik;

constexpr int CarFrameWidth = game_test::CarPaintFrameWidth;
constexpr int CarFrameHeight = game_test::CarPaintFrameHeight;

using game_test::drawTextureUnfiltered;
using game_test::readCarPaintFrame;

class CarAppearanceOnMesa : public ::testing::Test
{
protected:
    void SetUp() override
    {
        travik::init();
        fileSystem = new io::CFileSystem;
        ASSERT_TRUE(fileSystem->addFolderFileArchive(folder.c_str()));
        video::SDriverParameters parameters;
        parameters.WindowSize = {CarFrameWidth, CarFrameHeight};
        parameters.FileSystem = fileSystem.get();
        driver.reset(static_cast<video::COpenGLES2Driver*>(video::createOpenGLES2Driver(nullptr, parameters)),
                     false);
        ASSERT_NE(driver, nullptr);
    }
    void TearDown() override
    {
        driver = nullptr;
        fileSystem = nullptr;
        travik::exit();
    }

    boost::intrusive_ptr<video::ITexture> makeTexture(const char* name, int size)
    {
        video::STextureDesc desc;
        desc.Format = video::EPF_B8G8R8A8;
        desc.Width = size;
        desc.Height = size;
        desc.HasMipmaps = true;
        return driver->getTextureManager()->addTexture(name, desc, true);
    }

    void setUpCar(CarAppearance& car)
    {
        car.m_FileSystem = fileSystem.get();
        car.m_Driver = driver.get();
        car.m_BodyTexture = makeTexture("car64_Body.tga", 64);
        car.m_RimsTexture = makeTexture("car64_wheel.tga", 16);
        ASSERT_NE(car.m_BodyTexture, nullptr);
        ASSERT_NE(car.m_RimsTexture, nullptr);
        car.m_BodyTextureName = "body.tga";
        car.m_BodyMaskName = "body_mask.tga";
        car.m_RimsTextureName = "rims.tga";
        car.m_RimsMaskName = "rims_mask.tga";
        // Triplet 0: a plain grey; triplet 1: the reference's colours, laid
        // on exactly as a car that keeps its catalogue colours.
        car.m_ColorTriplets = {{0x808080, 0x808080, 0x808080}, {0xE62828, 0x14C83C, 0x283CDC}};
        car.m_ExactColors = true;
        std::ifstream in(folder + "decals.bin", std::ios::binary);
        car.m_DecalEntry.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(car.m_DecalEntry.empty());
    }

    // Pixels of the frame's left part (up to width columns) that differ
    // from the reference by more than one step in any colour channel.
    int differingFromReference(const std::vector<std::uint8_t>& frame, int width, std::string& first,
                               const char* referenceName = "reference.png")
    {
        const std::string picture =
            (std::filesystem::temp_directory_path() / "nitrolane_car_paint.png").string();
        EXPECT_TRUE(test::writeRgbaPng(picture.c_str(), frame, CarFrameWidth, CarFrameHeight));
        return game_test::differingFromCarPicture(frame, referenceName, width, &first);
    }

    const std::string folder = test::sourceDir() + "/game/car/tests/data/car64/";
    boost::intrusive_ptr<io::CFileSystem> fileSystem;
    boost::intrusive_ptr<video::COpenGLES2Driver> driver;
};

TEST_F(CarAppearanceOnMesa, APaintedCarWithADecalMatchesTheReferencePicture)
{
    CarAppearance car;
    setUpCar(car);
    // The run a new car makes: body paint, rims paint, its stored decal
    // frame (set 1, index 2 is frame 7), upload.
    car.m_ColorIndex = 1;
    car.BeginCarCustomize();
    CarCustomizeColor colors;
    for (int i = 0; i < 3; ++i)
        colors.SetSlot(i, car.m_ColorTriplets[1][static_cast<std::size_t>(i)]);
    car.CarCustomizeBody(colors);
    car.BeginCarRimsCustomize();
    car.CarCustomizeRims(128, 128, 128);
    car.EndCarRimsCustomize();
    car.BeginCarDecalCustomize();
    car.SetCurrentDecalFrame(DecalFrameForChoice(1, 2));
    ASSERT_EQ(car.GetCurrentDecalFrame(), 7);
    car.CarCustomizeDecalLayer(0, 0, 0, 128, 128, 128, 0, 0, -1);
    car.EndCarDecalCustomize();
    car.EndCarCustomize();
    EXPECT_TRUE(car.m_BodyPixels.empty());
    EXPECT_TRUE(car.m_RimsPixels.empty());

    glViewport(0, 0, CarFrameWidth, CarFrameHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTextureUnfiltered(car.m_BodyTexture, 0, 0, 64, 64);
    drawTextureUnfiltered(car.m_RimsTexture, 64, 0, 16, 16);
    std::string first;
    EXPECT_EQ(differingFromReference(readCarPaintFrame(), CarFrameWidth, first), 0) << "first at " << first;

    // Painted grey, then back to the reference colours: the same decal is
    // drawn again over the new paint without being chosen again (the rims
    // are not repainted by a colour change, so only the body is compared).
    car.SetCarColor(0, true);
    car.SetCarColor(1, true);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTextureUnfiltered(car.m_BodyTexture, 0, 0, 64, 64);
    EXPECT_EQ(differingFromReference(readCarPaintFrame(), 64, first), 0) << "first at " << first;

    // Index 0 removes the decal: the body shows the plain paint.
    car.SetCarDecal(1, 0, true);
    EXPECT_EQ(car.GetCurrentDecalFrame(), -1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTextureUnfiltered(car.m_BodyTexture, 0, 0, 64, 64);
    EXPECT_EQ(differingFromReference(readCarPaintFrame(), 64, first, "painted.png"), 0) << "first at " << first;
}

// The decal entry with image 5 ("decal_b.tga") under another name.
std::vector<std::uint8_t> withSecondImageNamed(std::vector<std::uint8_t> entry, const std::string& name)
{
    const std::string old = "decal_b.tga";
    const auto at = std::search(entry.begin(), entry.end(), old.begin(), old.end());
    EXPECT_NE(at, entry.end());
    if (at == entry.end() || at - entry.begin() < 4)
        return entry;
    // The name field: a 32-bit length, then the name ending within it.
    const std::size_t start = static_cast<std::size_t>(at - entry.begin()) - 4;
    const std::uint32_t length = entry[start] | entry[start + 1] << 8 | entry[start + 2] << 16 |
                                 static_cast<std::uint32_t>(entry[start + 3]) << 24;
    std::vector<std::uint8_t> field;
    const std::uint32_t newLength = static_cast<std::uint32_t>(name.size() + 1);
    for (int i = 0; i < 4; ++i)
        field.push_back(static_cast<std::uint8_t>(newLength >> (8 * i)));
    field.insert(field.end(), name.begin(), name.end());
    field.push_back(0);
    entry.erase(entry.begin() + static_cast<std::ptrdiff_t>(start),
                entry.begin() + static_cast<std::ptrdiff_t>(start + 4 + length));
    entry.insert(entry.begin() + static_cast<std::ptrdiff_t>(start), field.begin(), field.end());
    return entry;
}

// An image whose name leaves the data folder is never opened, and the
// pieces cut from it are left out as for a missing file, never cut from the
// image that was active before them (image 3, which frame 7 uses first).
TEST_F(CarAppearanceOnMesa, PiecesOfARefusedDecalImageAreLeftOutAsForAMissingFile)
{
    std::vector<std::uint8_t> original;
    {
        CarAppearance probe;
        setUpCar(probe);
        original = probe.m_DecalEntry;
    }
    // Each would reach the real "decal_b.tga" if it were opened.
    const std::string names[] = {"missing_b.tga", "../car64/decal_b.tga", folder + "decal_b.tga",
                                 "..\\car64\\decal_b.tga", "sub/../../car64/decal_b.tga"};
    std::vector<std::uint8_t> missingFrame;
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        CarAppearance car;
        setUpCar(car);
        car.m_DecalEntry = withSecondImageNamed(original, name);
        car.m_ColorIndex = 1;
        car.SetCarDecal(1, 2, true);
        ASSERT_EQ(car.GetCurrentDecalFrame(), 7);
        const DecalFrame& frame = car.m_DecalFrames[7];
        int cut = 0;
        for (std::size_t k = 1; k < frame.modules.size(); ++k)
        {
            const DecalFrameModule& piece = frame.modules[k];
            if (piece.module < 0)
                continue;
            const DecalModule& module = car.m_DecalModules[static_cast<std::size_t>(piece.module)];
            if (module.imageId == 5)
                EXPECT_EQ(piece.piece, nullptr) << "piece " << k << " was cut from another image";
            else
                cut += piece.piece != nullptr;
        }
        // The pieces of image 3 are still cut.
        EXPECT_EQ(cut, 5);

        glViewport(0, 0, CarFrameWidth, CarFrameHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawTextureUnfiltered(car.m_BodyTexture, 0, 0, 64, 64);
        const std::vector<std::uint8_t> drawn = readCarPaintFrame();
        if (missingFrame.empty())
            missingFrame = drawn;
        else
            EXPECT_TRUE(drawn == missingFrame) << "the body differs from the one with a missing image";
    }
}

TEST_F(CarAppearanceOnMesa, FailedImagesNeverBecomeTheTexture)
{
    CarAppearance car;
    setUpCar(car);
    car.m_BodyTextureName = "missing_Body.tga";
    car.m_BodyMaskName = "missing_mask.tga";
    car.m_RimsTextureName = "missing_wheel.tga";
    car.m_DecalEntry.clear();
    car.SetCarColor(1, true);
    glViewport(0, 0, CarFrameWidth, CarFrameHeight);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTextureUnfiltered(car.m_BodyTexture, 0, 0, 64, 64);
    drawTextureUnfiltered(car.m_RimsTexture, 64, 0, 16, 16);
    const std::vector<std::uint8_t> frame = readCarPaintFrame();
    // No image: the texture holds zeros (black), never left-over memory.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 80; ++x)
        {
            if (x >= 64 && y >= 16)
                continue;
            const std::size_t at = (static_cast<std::size_t>(y) * CarFrameWidth + x) * 4;
            ASSERT_EQ(frame[at] | frame[at + 1] | frame[at + 2], 0) << x << "," << y;
        }
}

TEST_F(CarAppearanceOnMesa, OpponentsGetHalfSizeLowBodies)
{
    video::CTextureManager& textures = *driver->getTextureManager();
    struct Case
    {
        const char* body;
        int size, index;
        bool cached;
        const char* name;
        int madeSize;
    };
    const Case cases[] = {
        {"car07_Body.tga", 512, 3, false, "car07_Body_low.tga", 256},
        // The name is taken now and the model is shared: the index goes on.
        {"car07_Body.tga", 512, 4, true, "car07_Body_low.tga4", 256},
        // A body already named "_low" is its own low image, so taken.
        {"car08_Body_low.tga", 512, 2, true, "car08_Body_low.tga2", 256},
        {"car09_Body.tga", 1024, 1, true, "car09_Body_low.tga", 1024},
    };
    for (const Case& c : cases)
    {
        CarAppearance car;
        car.m_BodyTexture = makeTexture(c.body, c.size);
        car.m_BodyTextureName = c.body;
        const boost::intrusive_ptr<video::ITexture> made =
            car.MakeOpponentBodyTexture(textures, c.index, c.cached);
        ASSERT_NE(made, nullptr) << c.body;
        EXPECT_EQ(made, car.m_BodyTexture);
        EXPECT_STREQ(made->getName().c_str(), c.name);
        EXPECT_EQ(made->getWidth(), c.madeSize);
        EXPECT_EQ(made->getHeight(), c.madeSize);
        EXPECT_EQ(made->getPixelFormat(), video::EPF_B8G8R8A8);
        EXPECT_EQ(car.m_BodyMaskName, std::string(c.body).substr(0, 5) + "_mask_low.tga");
    }
}

} // namespace
