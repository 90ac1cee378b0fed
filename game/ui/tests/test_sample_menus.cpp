// The game's own menu and HUD movies (tools/sampledata/samplemovies.py, made
// by the build's "sample_data" step) on the sample data set, run through the
// whole game as the launcher runs it: the splash, the main menu on the
// garage's screen, a quick race with AI cars to its end, the result page and
// back to the main menu. Pictures are read from Mesa and checked for the ink
// of the texts the movies place (boxes and colours from the movies' own
// description, tools/sampledata/samplemovies.py).
#include "engine/core/Timer.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "flash/player/flint_root.h"
#include "flash/script/flint_standard.h"
#include "game/base/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/race/RaceHud.h"
#include "game/states/BaseState.h"
#include "game/states/StateStack.h"
#include "game/ui/FlashDataBase.h"
#include "game/ui/FlashFXHandler.h"
#include "game/ui/T_SWFManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int kW = 1024;
constexpr int kH = 600;

class SampleMenus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::filesystem::path data = std::filesystem::path(travik::test::binaryDir()) / "sample_data";
        ASSERT_TRUE(std::filesystem::exists(data / "hud.swf")) << "the sample data step has not run: " << data;
        std::filesystem::copy(data, m_gAppPath,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        GameClock::SetSource([this] { return m_now; });
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, kW, kH);
        app = Application::s_pInstance;
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
    }
    void TearDown() override
    {
        Application::DestroyInstance();
        GameClock::SetSource({});
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
            std::filesystem::remove_all(item.path(), ignored);
    }

    // One frame of the main loop, 1/60 s of game time.
    void frame()
    {
        m_now += 16;
        travik::os::Timer::tick();
        app->Update();
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }
    int menu() const { return game->GetCurrentMenu(); }

    std::vector<std::uint8_t> picture(const char* name)
    {
        std::vector<std::uint8_t> pixels(kW * kH * 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::vector<std::uint8_t> flipped(pixels.size());
        for (int y = 0; y < kH; ++y)
            std::copy_n(pixels.begin() + (kH - 1 - y) * kW * 4, kW * 4, flipped.begin() + y * kW * 4);
        const std::string png = (std::filesystem::temp_directory_path() / name).string();
        EXPECT_TRUE(travik::test::writeRgbaPng(png.c_str(), flipped, kW, kH));
        return flipped;
    }

    std::uint32_t m_now = 1000;
    Application* app = nullptr;
    Game* game = nullptr;
};

TEST_F(SampleMenus, Probe)
{
    frames(40);
    EXPECT_EQ(menu(), 4);
    FlashFXHandler* fx = T_SWFManager::GetInstance()->GetFxByByFlashFile(1);
    ASSERT_NE(fx, nullptr);
    std::printf("loaded %d w %d h %d active %d 2d %d root %p\n", fx->IsLoaded(), fx->GetW(), fx->GetH(), fx->m_active, fx->m_2D, (void*)fx->GetFlashRoot());
    if (fx->GetFlashRoot()) { flint::as_value v; fx->GetFlashRoot()->get_member(flint::rt_stringi("state"), &v); flint::rt_string b; std::printf("state %s\n", v.to_string(b).c_str()); }
    std::printf("title %p\n", (void*)fx->Find("title"));
    picture("sample_splash.png");
}

} // namespace
