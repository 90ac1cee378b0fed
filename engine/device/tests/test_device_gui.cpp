// The device's GUI environment on Mesa: the game's debug text, drawn with the
// sample bitmap font that tools/fontgen writes, set as the skin's default
// font, against the picture gui_text_reference.py composes from the font
// image and its glyph boxes.
#include "engine/device/IDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{

using namespace travik;

class DeviceGuiTest : public test::TempFolderTest
{
protected:
    static constexpr int Width = 320;
    static constexpr int Height = 64;

    static std::string output(const std::string& command)
    {
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[128];
            while (std::fgets(buffer, sizeof(buffer), pipe))
            {
                out += buffer;
            }
            pclose(pipe);
        }
        return out;
    }

    // The default effects and the game's sample font with its glyph boxes
    // (layout.txt), in the temporary folder made the working one.
    void writeEffectsAndSampleFont() const
    {
        std::filesystem::current_path(m_root);
        const std::string tools = travik::test::sourceDir() + "/tools";
        const std::string make = "python3 '" + tools + "/bdaegen/defaulteffects.py' . && /usr/bin/python3 '" +
                                 tools + "/fontgen/fontgen.py' sample . --layout layout.txt";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }

    // A device on an off-screen GL context, over the default effects and the
    // sample font written in the temporary folder; null when any fails.
    IDevice* startDevice()
    {
        m_gl = std::make_unique<test::COffscreenGL>(Width, Height);
        if (!m_gl->valid())
        {
            ADD_FAILURE() << m_gl->failure();
            return nullptr;
        }
        writeEffectsAndSampleFont();
        return HasFatalFailure()
                   ? nullptr
                   : createDevice(video::EDT_OGLES2, {Width, Height}, 32, false, true, false, nullptr);
    }

    // Draws ASCII text with the font at (x, y) in the colour on black and
    // answers how many pixels differ from the picture gui_text_reference.py
    // composes with the ink given as "R,G,B" (a count and a newline). The
    // frame and the reference are left in the temporary folder.
    std::string drawAndCompare(IDevice* device, gui::IGUIFont* font, const std::string& text, int x, int y,
                               video::SColor colour, const std::string& ink,
                               const std::string& frameName) const
    {
        video::IVideoDriver* driver = device->getVideoDriver();
        driver->setClearColor(video::SColor(0, 0, 0, 255));
        if (!driver->beginScene())
        {
            return "no scene";
        }
        driver->clearBuffers(1 | 2);
        driver->beginScene2D();
        font->draw(std::wstring(text.begin(), text.end()).c_str(), {x, y, Width, Height}, colour);
        driver->endScene2D();
        const std::vector<std::uint8_t> pixels = m_gl->readPixels();
        driver->endScene();
        const std::string frame = (m_root / frameName).string();
        if (!test::writeRgbaPng(frame.c_str(), pixels, Width, Height))
        {
            return "frame not written";
        }
        return output("/usr/bin/python3 '" + travik::test::sourceDir() +
                      "/engine/device/tests/gui_text_reference.py' font_simple1.bmp layout.txt '" + text +
                      "' " + std::to_string(x) + " " + std::to_string(y) + " '" + frame + "' " + ink);
    }

    std::unique_ptr<test::COffscreenGL> m_gl;
};

TEST_F(DeviceGuiTest, DebugTextWithTheSampleFontShowsItsGlyphsInPlace)
{
    test::CLogCatcher logs;
    IDevice* device = startDevice();
    ASSERT_NE(device, nullptr);
    gui::IGUIEnvironment* environment = device->getGUIEnvironment();
    ASSERT_NE(environment, nullptr);
    ASSERT_NE(environment->getBuiltInFont(), nullptr) << logs.joined();
    EXPECT_EQ(environment->getSkin()->getType(), gui::EGST_WINDOWS_METALLIC);

    // What the game does at start and every frame with text to show.
    gui::IGUIFont* font = environment->getFont("font_simple1.bmp");
    ASSERT_NE(font, nullptr) << logs.joined();
    environment->getSkin()->setFont(font, gui::EGDF_DEFAULT);
    ASSERT_TRUE(device->run());
    const std::string differing =
        drawAndCompare(device, environment->getSkin()->getFont(), "FPS 60 lap 2/3 {ok}", 7, 11,
                       video::SColor(255, 255, 255, 255), "255,255,255", "debug_text.png");
    EXPECT_EQ(differing, "0\n") << "frame left in " << m_root;
    const std::string frame = (m_root / "debug_text.png").string();
    const std::filesystem::path keep = std::filesystem::temp_directory_path() / "travik_debug_text.png";
    std::filesystem::copy_file(frame, keep, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(m_root / "reference.png", std::filesystem::temp_directory_path() /
                                                              "travik_debug_text_reference.png",
                               std::filesystem::copy_options::overwrite_existing);
    device->drop();
}

// The game's debug text comes in colours: each glyph's white ink must take
// the colour asked for, on the same pixels as white text.
TEST_F(DeviceGuiTest, DebugTextTakesTheColourAskedFor)
{
    test::CLogCatcher logs;
    IDevice* device = startDevice();
    ASSERT_NE(device, nullptr);
    gui::IGUIFont* font = device->getGUIEnvironment()->getFont("font_simple1.bmp");
    ASSERT_NE(font, nullptr) << logs.joined();
    ASSERT_TRUE(device->run());
    struct SCase
    {
        const char* name;
        video::SColor colour;
        const char* ink;
    } cases[] = {
        {"yellow", video::SColor(255, 255, 0, 255), "255,255,0"},
        {"cyan", video::SColor(0, 255, 255, 255), "0,255,255"},
        {"red", video::SColor(255, 0, 0, 255), "255,0,0"},
        {"blue", video::SColor(0, 0, 255, 255), "0,0,255"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            drawAndCompare(device, font, "Lap 3/3 {ok}", 5, 9, c.colour, c.ink, std::string(c.name) + ".png"),
            "0\n")
            << "frame left in " << m_root;
    }
    device->drop();
}

// The null driver makes only square power-of-two textures: the built-in
// font and the sample font are such images.
TEST_F(DeviceGuiTest, NullDriverDeviceLoadsTheBuiltInAndTheSampleFont)
{
    std::filesystem::current_path(m_root);
    const std::string make =
        "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/fontgen/fontgen.py' sample .";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    test::CLogCatcher logs;
    IDevice* device = createDevice(video::EDT_NULL, {Width, Height}, 32, false, false, false, nullptr);
    ASSERT_NE(device, nullptr);
    gui::IGUIEnvironment* environment = device->getGUIEnvironment();
    ASSERT_NE(environment, nullptr);
    EXPECT_NE(environment->getBuiltInFont(), nullptr);
    gui::IGUIFont* font = environment->getFont("font_simple1.bmp");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getDimension(L"Lap").height, 17) << "the writer's glyph boxes at 14 pixels are 17 high";
    EXPECT_EQ(logs.count(ELL_ERROR), 0u) << logs.joined();
    device->drop();
}

} // namespace
