// Drives a whole game made on the headless platform the way the device and a
// player do: frames of the main loop on the game's own clock at a chosen
// step, touches on the screen, pad keys, menus, and pictures of the drawn
// frame. A test fixture derives from it beside ::testing::Test and calls its
// operations by their short names (frame, frames, touch, pressPad, select,
// picture); game/testing/README.md tells how the game's tests use it.
#pragma once

#include "engine/core/Timer.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/base/TouchScreen.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace game_test
{

class GameDriver
{
public:
    // The game's clock starts at start ms; frame() moves it on by step ms.
    explicit GameDriver(std::uint32_t start = 1000, std::uint32_t step = 16) : m_now(start), m_step(step) {}
    GameDriver(const GameDriver&) = delete;
    GameDriver& operator=(const GameDriver&) = delete;
    virtual ~GameDriver() = default;

    // From here on the game's clock reads the driver's time, and the random
    // source starts from the driver's seed: a test replays the same run
    // whatever ran before it in the process.
    void useDriverClock()
    {
        GameClock::SetSource([this] { return m_now; });
        GameRandom::Seed(m_seed);
    }
    // The game's clock back on the device's own.
    static void releaseDriverClock() { GameClock::SetSource({}); }

    // Makes the application and its game on the driver's clock, at the
    // given screen size, over the test's data folder.
    void createGame(int width = 1024, int height = 600)
    {
        useDriverClock();
        m_width = width;
        m_height = height;
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, width, height);
        app = Application::s_pInstance;
        game = Game::s_pInstance;
    }

    // One frame of the main loop, the clock moved on by elapsed ms first.
    void frame(std::uint32_t elapsed)
    {
        m_now += elapsed;
        if (m_tickEngineTimer)
            travik::os::Timer::tick();
        runFrame(elapsed);
    }
    void frame() { frame(m_step); }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }

    // A touch as the screen reports it: down, one frame, up.
    void touch(int x, int y)
    {
        app->ReadTouchScreen(TOUCH_PRESS, x, y, 0);
        frame();
        app->ReadTouchScreen(TOUCH_RELEASE, x, y, 0);
    }

    // A pad key pressed and released, each handled at once.
    void pressPad(std::uint32_t mask)
    {
        game->GamePadEvt(true, mask, 0);
        game->ProcessGamePads();
        game->GamePadEvt(false, mask, 0);
        game->ProcessGamePads();
    }

    // Selects a menu and lets the next frame carry the change out.
    void select(int menu, bool force = false)
    {
        game->SetCurrentMenu(menu, force);
        frame();
        ASSERT_EQ(game->GetCurrentMenu(), menu);
    }

    // The frame drawn last, top row first, RGBA; written to the temporary
    // folder as a PNG of that name when one is given, to be looked at.
    std::vector<std::uint8_t> picture(const char* pngName = nullptr) const
    {
        const int w = m_width;
        const int h = m_height;
        std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<std::uint8_t> rows(bottomUp.size());
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        for (int y = 0; y < h; ++y)
            std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * row), row,
                        rows.begin() + static_cast<std::ptrdiff_t>(y * row));
        if (pngName != nullptr)
        {
            const std::string png = (std::filesystem::temp_directory_path() / pngName).string();
            EXPECT_TRUE(travik::test::writeRgbaPng(png.c_str(), rows, w, h));
        }
        return rows;
    }

    std::uint32_t m_now;
    std::uint32_t m_step;
    std::uint32_t m_seed = 4321;
    // The engine's virtual time moved on once a frame, as the device's loop
    // does (animations and movies then run with the frames).
    bool m_tickEngineTimer = false;
    Application* app = nullptr;
    Game* game = nullptr;

protected:
    // What one frame runs: the application's update (a fixture may take a
    // shorter path, e.g. skip drawing).
    virtual void runFrame(std::uint32_t /*elapsed*/) { app->Update(); }

private:
    int m_width = 1024;
    int m_height = 600;
};

} // namespace game_test
