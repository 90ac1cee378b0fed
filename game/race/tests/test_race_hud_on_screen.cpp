// The race HUD of the sample data set as a player sees it over the sample
// track: the launcher's "--race" in a last-man-standing race (the place on
// the left panel, the short timer on the right), the AI driving the
// player's car, drawn at the track preview and ten seconds into the race,
// when the gaps to the rivals show. Where the HUD's parts stand comes from
// tools/sampledata/samplemovies.py's layout of hud.swf (movie pixels, the
// movie drawn over the 1024 x 600 frame one to one); the container's scale
// while driving follows the race camera, so it is measured on the picture
// from the left panel's edge.
#include "engine/core/Timer.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/app/Application.h"
#include "game/app/SampleRaceSession.h"
#include "game/base/Game.h"
#include "game/base/GameIds.h"
#include "game/car/RaceCar.h"
#include "game/front/StateStack.h"
#include "game/race/GS_Race.h"
#include "game/testing/SampleData.h"
#include "game/testing/SampleRaceFixture.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace hud_on_screen
{

constexpr int kWidth = 1024;
constexpr int kHeight = 600;

struct Picture
{
    std::vector<std::uint8_t> rgba;
    std::string png;

    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4]; }
    // Pixels of (r, g, b) within the tolerance in the box [x0, x1) x [y0, y1).
    int count(int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance = 24) const
    {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x)
            {
                const std::uint8_t* p = at(x, y);
                n += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance
                         ? 1
                         : 0;
            }
        return n;
    }
    int white(int x0, int y0, int x1, int y1) const { return count(x0, y0, x1, y1, 255, 255, 255, 40); }
};

// The game's frame drawn twice (the scene manager registers what it draws
// every other frame) after one more frame that culls against the drawn view.
Picture draw(Game* game, const char* name)
{
    travik::os::Timer::tick();
    game->GameRender();
    game->GameUpdate(33);
    game->GetStateStack()->DoStateChange();
    for (int i = 0; i < 2; ++i)
    {
        travik::os::Timer::tick();
        game->GameRender();
    }
    Picture picture;
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    picture.rgba.resize(pixels.size());
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(pixels.begin() + (kHeight - 1 - y) * kWidth * 4, kWidth * 4,
                    picture.rgba.begin() + y * kWidth * 4);
    picture.png = (std::filesystem::temp_directory_path() / name).string();
    EXPECT_TRUE(travik::test::writeRgbaPng(picture.png.c_str(), picture.rgba, kWidth, kHeight));
    return picture;
}

// The sample HUD's panel colour and accent (samplemovies.py's PANEL and
// ACCENT).
constexpr int kPanel[3] = {24, 40, 72};
constexpr int kAccent[3] = {250, 200, 40};

class RaceHudOnScreen : public game_test::SampleRaceFixture
{
};

TEST_F(RaceHudOnScreen, PanelsTimerAndRivalGapsReadWhereThePlayerLooks)
{
    SampleRaceDevelopment::Request(true);
    SampleRaceDevelopment::s_options.playerByAI = true;
    SampleRaceDevelopment::s_options.laps = 1;
    SampleRaceDevelopment::s_options.raceType = RACE_LAST_MAN_STANDING;
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, kWidth, kHeight);
    Game* game = Game::s_pInstance;
    ASSERT_NE(game, nullptr);
    game->GetStateStack()->DoStateChange();
    auto* race = dynamic_cast<GS_Race*>(game->GetCurrentState());
    ASSERT_NE(race, nullptr);
    bool previewSeen = false;
    bool gapsSeen = false;
    for (int frame = 0; frame < 3000 && !gapsSeen && !race->m_raceEnded; ++frame)
    {
        game->GameUpdate(50);
        if (race->IsLoading())
            game->GameRender();
        game->GetStateStack()->DoStateChange();
        ASSERT_EQ(game->GetCurrentState(), race);
        if (race->IsLoading())
            continue;
        const RaceCar* player = game->GetPlayer(0);
        ASSERT_NE(player, nullptr);
        if (!previewSeen && game->GetCurrentMenu() == MENU_RACE_TRACK_PREVIEW)
        {
            previewSeen = true;
            const Picture p = draw(game, "nitrolane_hud_preview.png");
            // The HUD at its own size outside driving: the left panel's
            // place counter at (100, 90), 150 x 64, under its label at
            // (100, 60). Before the grid is set nobody has a place: no
            // figures, no empty box.
            EXPECT_LT(p.white(100, 90, 250, 154), 20) << p.png;
            EXPECT_LT(p.count(100, 60, 250, 154, kPanel[0], kPanel[1], kPanel[2], 6), 150 * 94 / 10) << p.png;
        }
        else if (game->GetCurrentMenu() == MENU_RACE_NORMAL && player->m_Chrono.GetElapsedRaceTime() > 10500)
        {
            gapsSeen = true;
            const Picture p = draw(game, "nitrolane_hud_driving.png");
            // Nothing of the HUD stands over the road in the middle of the
            // screen: the brake and nitro areas take touches without
            // drawing a box.
            EXPECT_LT(p.count(200, 305, 960, 420, kAccent[0], kAccent[1], kAccent[2], 30), 40) << p.png;
            // The gap to the rival ahead reads in dark ink at the top,
            // clear of the camera button's square at (920, 10), 40 x 40,
            // which nothing covers.
            EXPECT_GT(p.count(560, 10, 910, 70, 12, 16, 28, 30), 150) << p.png;
            EXPECT_EQ(p.white(916, 6, 964, 54), 0) << p.png;
            EXPECT_GT(p.count(922, 12, 958, 48, kPanel[0], kPanel[1], kPanel[2], 6), 36 * 36 - 20) << p.png;
            // The container's scale s about the screen's middle (512, 300):
            // the left panel's label starts at movie x 100.
            int left = -1;
            for (int x = 0; x < 200 && left < 0; ++x)
                if (p.count(x, 0, x + 1, 300, kPanel[0], kPanel[1], kPanel[2], 6) > 30)
                    left = x;
            ASSERT_GE(left, 0) << p.png;
            const double s = (512.0 - left) / (512.0 - 100.0);
            ASSERT_TRUE(s > 0.75 && s < 1.25) << s << " " << p.png;
            const auto sx = [&](double x) { return static_cast<int>(512.0 + (x - 512.0) * s); };
            const auto sy = [&](double y) { return static_cast<int>(300.0 + (y - 300.0) * s); };
            // The right panel's box: label at (270, 60), value under it to
            // y 154. The time left ("ss.hh") is written inside it, and
            // nothing of it beside it.
            const int x0 = sx(270), x1 = sx(420), y0 = sy(90), y1 = sy(154);
            EXPECT_GT(p.white(x0, y0, x1, y1), 60) << p.png;
            EXPECT_LT(p.white(x1 + 4, sy(60) - 10, sx(700), y1 + 60), 10) << p.png;
            // The digits and the decimal point stand on one line: the
            // lowest white row of every column group of the value is the
            // same within 3 pixels.
            int lowestDigit = -1;
            int lowestAny = -1;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                {
                    const std::uint8_t* q = p.at(x, y);
                    if (q[0] > 215 && q[1] > 215 && q[2] > 215)
                        lowestAny = y;
                }
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x0 + (x1 - x0) / 3; ++x)
                {
                    const std::uint8_t* q = p.at(x, y);
                    if (q[0] > 215 && q[1] > 215 && q[2] > 215)
                        lowestDigit = y;
                }
            EXPECT_GE(lowestDigit, 0) << p.png;
            EXPECT_LE(lowestAny - lowestDigit, 3) << p.png;
        }
    }
    EXPECT_TRUE(previewSeen);
    EXPECT_TRUE(gapsSeen);
}

} // namespace hud_on_screen
