// The game's debug text on Mesa: with the sample bitmap font in the data
// folder, Game::Init makes it the GUI skin's default font, and the lines the
// game prints are drawn with it where they were asked. The expected picture
// is what gui_text_reference.py composes from the font image and its glyph
// boxes; the game samples the font with linear filtering, which today blurs
// the glyphs by about half a texel: every reference ink pixel must be inked,
// and every bright pixel must lie within one pixel of reference ink (the
// text's corner of the frame is compared).
#include "engine/device/IDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/base/PrintScreen.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[128];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST(DebugFont, TheGamesDebugTextIsDrawnWithTheSampleFont)
{
    const std::string tools = travik::test::sourceDir() + "/tools";
    const std::string make = "/usr/bin/python3 '" + tools + "/fontgen/fontgen.py' sample '" + m_gAppPath +
                             "' --layout '" + m_gAppPath + "layout.txt'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    Game* game = Game::s_pInstance;
    ASSERT_NE(game, nullptr);
    travik::gui::IGUIEnvironment* gui = game->GetDevice()->getGUIEnvironment();
    ASSERT_NE(gui, nullptr);
    travik::gui::IGUIFont* sample = gui->getFont("font_simple1.bmp");
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(gui->getSkin()->getFont(), sample) << "the sample font is the skin's default";

    travik::video::IVideoDriver* driver = game->GetDevice()->getVideoDriver();
    ASSERT_TRUE(game->GetDevice()->run());
    driver->setClearColor(travik::video::SColor(0, 0, 0, 255));
    ASSERT_TRUE(driver->beginScene());
    driver->clearBuffers(1 | 2);
    PrintScreen("FPS 60 lap 2/3", 7, 11, PRINT_WHITE);
    PrintScreenDraw();
    constexpr int Width = 1024;
    constexpr int Height = 600;
    const std::size_t row = Width * 4;
    std::vector<std::uint8_t> bottomUp(row * Height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    driver->endScene();
    std::vector<std::uint8_t> pixels(bottomUp.size());
    for (int y = 0; y < Height; ++y)
        std::memcpy(&pixels[row * y], &bottomUp[row * (Height - 1 - y)], row);
    const std::string frame = m_gAppPath + "debug_text.png";
    ASSERT_TRUE(travik::test::writeRgbaPng(frame.c_str(), pixels, Width, Height));
    const std::string check = "/usr/bin/python3 '" + travik::test::sourceDir() +
                              "/engine/device/tests/gui_text_reference.py' '" + m_gAppPath + "font_simple1.bmp' '" +
                              m_gAppPath + "layout.txt' 'FPS 60 lap 2/3' 7 11 '" + frame + "'";
    commandOutput(check);
    const std::string compare = "/usr/bin/python3 -c \"import sys\n"
                                "from PIL import Image\n"
                                "r = Image.open(sys.argv[1]).convert('L'); f = Image.open(sys.argv[2]).convert('L')\n"
                                "w, h = 300, 50; bad = 0\n"
                                "for y in range(h):\n"
                                " for x in range(w):\n"
                                "  ref = r.getpixel((x, y)) > 128; ink = f.getpixel((x, y)) > 30; strong = f.getpixel((x, y)) > 128\n"
                                "  near = any(r.getpixel((min(max(x+u,0),w-1), min(max(y+v,0),h-1))) > 128 "
                                "for u in (-1,0,1) for v in (-1,0,1))\n"
                                "  bad += (ref and not ink) or (strong and not near)\n"
                                "print(bad)\" '" +
                                m_gAppPath + "reference.png' '" + frame + "'";
    const std::string differing = commandOutput(compare);
    EXPECT_EQ(differing, "0\n");
    if (differing != "0\n")
    {
        // The root folder goes with the tests: keep both pictures to look at.
        const auto temp = std::filesystem::temp_directory_path();
        std::filesystem::copy_file(frame, temp / "nitrolane_debug_text.png",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(m_gAppPath + "reference.png", temp / "nitrolane_debug_text_reference.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    Application::DestroyInstance();
    EXPECT_EQ(GetPrintScreenFont(), nullptr) << "the game takes its font back";
    std::filesystem::remove(m_gAppPath + "font_simple1.bmp");
}

} // namespace
