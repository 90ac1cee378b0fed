// The GUI's widgets drawn by the GL driver on Mesa: each state's rectangles,
// worked out from the skin's fill rules, read back pixel by pixel. The skin
// colours are made opaque so that every expected pixel is the colour itself.
#include "engine/device/IDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUISkin.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace travik;

constexpr std::uint32_t Black = 0x000000FF;

// 0xRRGGBBAA, as the frame is read back.
video::SColor rgba(std::uint32_t value)
{
    return video::SColor(value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

struct SPixel
{
    int x;
    int y;
    std::uint32_t rgba;
    const char* what;
};

class DeviceGuiWidgets : public test::TempFolderTest
{
protected:
    static constexpr int Width = 128;
    static constexpr int Height = 64;

    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_gl = std::make_unique<test::COffscreenGL>(Width, Height);
        ASSERT_TRUE(m_gl->valid()) << m_gl->failure();
        std::filesystem::current_path(m_root);
        const std::string make = "python3 '" + travik::test::sourceDir() + "/tools/bdaegen/defaulteffects.py' .";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        m_device = createDevice(video::EDT_OGLES2, {Width, Height}, 32, false, true, false, nullptr);
        ASSERT_NE(m_device, nullptr);
        environment = m_device->getGUIEnvironment();
        ASSERT_NE(environment, nullptr);
        ASSERT_TRUE(m_device->run());
    }

    void TearDown() override
    {
        if (m_device != nullptr)
        {
            m_device->drop();
        }
        m_gl.reset();
        TempFolderTest::TearDown();
    }

    // Draws the GUI on black, keeps the frame as <name>.png in the temporary
    // folder and beside the other pictures of the tests, and checks the pixels.
    void drawAndCheck(const std::string& name, const std::vector<SPixel>& expected)
    {
        video::IVideoDriver* driver = m_device->getVideoDriver();
        driver->setClearColor(video::SColor(0, 0, 0, 255));
        ASSERT_TRUE(driver->beginScene());
        driver->clearBuffers(1 | 2);
        driver->beginScene2D();
        environment->drawAll();
        driver->endScene2D();
        const std::vector<std::uint8_t> pixels = m_gl->readPixels();
        driver->endScene();
        const std::filesystem::path frame = m_root / (name + ".png");
        ASSERT_TRUE(test::writeRgbaPng(frame.c_str(), pixels, Width, Height));
        std::filesystem::copy_file(frame, std::filesystem::temp_directory_path() / ("travik_gui_" + name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
        for (const SPixel& p : expected)
        {
            EXPECT_EQ(m_gl->pixel(p.x, p.y), p.rgba) << name << ": " << p.what << " at " << p.x << ", " << p.y;
        }
    }

    // An opaque texture of one colour from a PNG that ImageMagick writes.
    boost::intrusive_ptr<video::ITexture> solidTexture(const char* file, int width, int height,
                                                       const char* colour)
    {
        const std::string make = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                 " xc:'" + colour + "' PNG32:" + file;
        EXPECT_EQ(std::system(make.c_str()), 0) << make;
        return m_device->getVideoDriver()->getTexture(file, file);
    }

    std::unique_ptr<test::COffscreenGL> m_gl;
    IDevice* m_device = nullptr;
    gui::IGUIEnvironment* environment = nullptr;
};

// An empty image is a 3DDarkShadow rectangle; a texture is drawn at its own
// size from the upper-left corner, cut by the element, or stretched over it.
TEST_F(DeviceGuiWidgets, ImageStates)
{
    test::CLogCatcher logs;
    gui::IGUISkin* skin = environment->getSkin();
    skin->setColor(gui::EGDC_3D_DARK_SHADOW, rgba(0x204060FF));
    environment->addImage(core::rect<std::int32_t>(4, 4, 24, 20));
    const boost::intrusive_ptr<video::ITexture> red = solidTexture("red.png", 40, 8, "#FF0000");
    ASSERT_NE(red, nullptr) << logs.joined();
    // 40 x 8 at (30, 4) inside a 20 x 20 element: cut at x = 50, nothing below y = 12.
    gui::IGUIImage* cut = environment->addImage(red, {30, 4}, false);
    cut->setRelativePosition({30, 4, 50, 24});
    gui::IGUIImage* stretched = environment->addImage(core::rect<std::int32_t>(60, 4, 100, 44));
    stretched->setImage(solidTexture("green.png", 2, 2, "#00FF00"));
    stretched->setScaleImage(true);
    drawAndCheck("image", {
                              {4, 4, 0x204060FF, "empty image, upper left"},
                              {23, 19, 0x204060FF, "empty image, lower right"},
                              {24, 10, Black, "right of the empty image"},
                              {4, 20, Black, "below the empty image"},
                              {30, 4, 0xFF0000FF, "texture, upper left"},
                              {49, 11, 0xFF0000FF, "texture, last pixel inside the element"},
                              {50, 6, Black, "texture cut at the element's right"},
                              {35, 12, Black, "element below the texture, undrawn"},
                              {60, 4, 0x00FF00FF, "stretched, upper left"},
                              {99, 43, 0x00FF00FF, "stretched, lower right"},
                              {100, 20, Black, "right of the stretched image"},
                          });
}

} // namespace
