// The race HUD of the sample data set as a player sees it over the sample
// track: the launcher's "--race" in a last-man-standing race (the place on
// the left panel, the short timer on the right), the AI driving the
// player's car, drawn at the track preview, the start's cut-scene and ten
// seconds into the race, when the gaps to the rivals show; the drift score
// and the lives on the left panel of a drift and an under-pressure race;
// and a time attack's end page (its timer on the left panel). Where the HUD's parts
// stand comes from tools/sampledata/samplemovies.py's layout of hud.swf
// (movie pixels, the movie drawn over the 1024 x 600 frame one to one);
// the container's scale while driving follows the race camera, so it is
// measured on the picture from the left panel's edge. The minimap's square
// is the one the game draws on a 2D driver of the device's own size: x -12
// to 93, y 47 to 152.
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
// The side panels' labels' left edges (samplemovies.py's HUD_LEFT_PANEL_X
// and HUD_RIGHT_PANEL_X).
constexpr int kLeftPanel = 170;
constexpr int kRightPanel = 340;

class RaceHudOnScreen : public game_test::SampleRaceFixture
{
protected:
    // Starts the launcher's race of the type, one lap, the AI at the
    // player's wheel; the race state, or null.
    GS_Race* start(int raceType)
    {
        SampleRaceDevelopment::Request(true);
        SampleRaceDevelopment::s_options.playerByAI = true;
        SampleRaceDevelopment::s_options.laps = 1;
        SampleRaceDevelopment::s_options.raceType = raceType;
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, kWidth, kHeight);
        m_game = Game::s_pInstance;
        if (m_game == nullptr)
            return nullptr;
        m_game->GetStateStack()->DoStateChange();
        return dynamic_cast<GS_Race*>(m_game->GetCurrentState());
    }
    // One frame of 50 ms, as the launcher's headless loop steps it
    // without drawing (the loading pages draw themselves).
    void step(GS_Race* race)
    {
        m_game->GameUpdate(50);
        if (race->IsLoading())
            m_game->GameRender();
        m_game->GetStateStack()->DoStateChange();
    }
    // The race of the type driven to the race time (ms) on the driving
    // page, drawn there; the race state, or null when it did not get there.
    GS_Race* driveTo(int raceType, int ms, const char* name, Picture& picture)
    {
        GS_Race* race = start(raceType);
        if (race == nullptr)
            return nullptr;
        for (int frame = 0; frame < 3000 && !race->m_raceEnded; ++frame)
        {
            step(race);
            const RaceCar* player = race->IsLoading() ? nullptr : m_game->GetPlayer(0);
            if (player && m_game->GetCurrentMenu() == MENU_RACE_NORMAL && player->m_Chrono.GetElapsedRaceTime() > ms)
            {
                picture = draw(m_game, name);
                return race;
            }
        }
        return nullptr;
    }
    Game* m_game = nullptr;
};

// The container's scale about the screen's middle (512, 300) on a driving
// frame, which follows the race camera: measured from the left edge of the
// left panel's label, at movie x 170. 0 when no panel shows.
double containerScale(const Picture& p)
{
    for (int x = 0; x < 300; ++x)
        if (p.count(x, 0, x + 1, 300, kPanel[0], kPanel[1], kPanel[2], 6) > 30)
            return (512.0 - x) / (512.0 - kLeftPanel);
    return 0.0;
}

TEST_F(RaceHudOnScreen, PanelsTimerAndRivalGapsReadWhereThePlayerLooks)
{
    GS_Race* race = start(RACE_LAST_MAN_STANDING);
    Game* game = m_game;
    ASSERT_NE(race, nullptr);
    bool previewSeen = false;
    bool startSeen = false;
    bool gapsSeen = false;
    for (int frame = 0; frame < 3000 && !gapsSeen && !race->m_raceEnded; ++frame)
    {
        step(race);
        ASSERT_EQ(game->GetCurrentState(), race);
        if (race->IsLoading())
            continue;
        const RaceCar* player = game->GetPlayer(0);
        ASSERT_NE(player, nullptr);
        const int menu = game->GetCurrentMenu();
        if ((!previewSeen && menu == MENU_RACE_TRACK_PREVIEW) || (!startSeen && menu == MENU_RACE_START))
        {
            (menu == MENU_RACE_START ? startSeen : previewSeen) = true;
            const Picture p =
                draw(game, menu == MENU_RACE_START ? "nitrolane_hud_start.png" : "nitrolane_hud_preview.png");
            // The HUD at its own size outside driving: the left panel's
            // place counter at (170, 90), 150 x 64, under its label at
            // (170, 60). Before the cars stand on the grid nobody has a
            // place: no figures, no empty box, through the preview and the
            // start's cut-scene (the scene shows through where the panel
            // would stand).
            EXPECT_LT(p.count(kLeftPanel, 60, kLeftPanel + 150, 154, kPanel[0], kPanel[1], kPanel[2], 6),
                      150 * 94 / 10)
                << p.png;
        }
        else if (menu == MENU_RACE_NORMAL && player->m_Chrono.GetElapsedRaceTime() > 10500)
        {
            gapsSeen = true;
            const Picture p = draw(game, "nitrolane_hud_driving.png");
            // Nothing of the HUD stands over the road in the middle of the
            // screen: the brake and nitro areas take touches without
            // drawing a box.
            EXPECT_LT(p.count(200, 305, 960, 420, kAccent[0], kAccent[1], kAccent[2], 30), 40) << p.png;
            // The gap to the rival ahead reads in dark ink at the top,
            // clear of the camera button's square at (920, 10), 40 x 40,
            // which shows its camera in white: a body 28 x 17 under a
            // viewfinder 12 x 5, its lens a dark square 10 x 9 in the body.
            EXPECT_GT(p.count(560, 10, 910, 70, 12, 16, 28, 30), 150) << p.png;
            EXPECT_EQ(p.count(916, 6, 964, 54, 12, 16, 28, 10), 0) << p.png;
            EXPECT_GT(p.white(926, 24, 954, 41), 28 * 17 - 90 - 20) << p.png;
            EXPECT_GT(p.white(929, 19, 941, 24), 12 * 5 - 6) << p.png;
            EXPECT_GT(p.count(935, 28, 945, 37, kPanel[0], kPanel[1], kPanel[2], 6), 50) << p.png;
            // The minimap, drawn by the game in the screen's top left
            // corner (x -12 to 93, y 47 to 152), lies wholly in view: no
            // panel of the HUD covers any of it, at the HUD's scale here.
            EXPECT_LT(p.count(0, 47, 93, 152, kPanel[0], kPanel[1], kPanel[2], 6), 10) << p.png;
            const double s = containerScale(p);
            ASSERT_TRUE(s > 0.75 && s < 1.25) << s << " " << p.png;
            const auto sx = [&](double x) { return static_cast<int>(512.0 + (x - 512.0) * s); };
            const auto sy = [&](double y) { return static_cast<int>(300.0 + (y - 300.0) * s); };
            // The right panel's box: label at (340, 60), value under it to
            // y 154. The time left ("ss.hh") is written inside it, and
            // nothing of it beside it.
            const int x0 = sx(kRightPanel), x1 = sx(kRightPanel + 150), y0 = sy(90), y1 = sy(154);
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
    EXPECT_TRUE(startSeen);
    EXPECT_TRUE(gapsSeen);
}

// The drift race's score and the under-pressure race's lives stand in the
// left panel's box under their labels ("DRIFT", "LIVES"; the box at (170,
// 90), 150 x 64, where a counter stands), five seconds into the race: the
// score's white figures inside the box, and one red pip (10 pixels wide,
// 14 apart) per life the player's car has, 5 at the start.
TEST_F(RaceHudOnScreen, TheDriftScoreAndTheLivesStandUnderTheirLabels)
{
    for (const int type : {RACE_DRIFT, RACE_UNDER_PRESSURE})
    {
        SCOPED_TRACE(type == RACE_DRIFT ? "drift" : "under pressure");
        Picture p;
        GS_Race* race =
            driveTo(type, 5000, type == RACE_DRIFT ? "nitrolane_hud_drift.png" : "nitrolane_hud_lives.png", p);
        ASSERT_NE(race, nullptr);
        const double s = containerScale(p);
        ASSERT_TRUE(s > 0.75 && s < 1.25) << s << " " << p.png;
        const auto sx = [&](double x) { return static_cast<int>(512.0 + (x - 512.0) * s); };
        const auto sy = [&](double y) { return static_cast<int>(300.0 + (y - 300.0) * s); };
        const int x0 = sx(kLeftPanel), x1 = sx(kLeftPanel + 150), y0 = sy(90), y1 = sy(154);
        if (type == RACE_DRIFT)
            EXPECT_GT(p.white(x0, y0, x1, y1), 60) << p.png;
        else
        {
            // The pips along the box's middle row, left to right.
            int pips = 0;
            bool inPip = false;
            for (int x = x0; x < x1; ++x)
            {
                const bool red = p.count(x, sy(122), x + 1, sy(122) + 1, 220, 40, 40, 40) == 1;
                pips += red && !inPip ? 1 : 0;
                inPip = red;
            }
            const int lives = m_game->GetPlayer(0)->m_lives;
            EXPECT_TRUE(lives >= 1 && lives <= 5) << lives;
            EXPECT_EQ(pips, lives) << p.png;
        }
        SampleRaceDevelopment::Request(false);
        Application::DestroyInstance();
    }
}

// A time attack of one lap driven by the AI to its end page: the page says
// how the race went, a quick race shows no stars (they rate career
// events), and the timer on the left panel, which has no time to show any
// more, shows none: neither the digits of its last driving frame nor a
// lone separator.
TEST_F(RaceHudOnScreen, TheEndPageReadsWholeWithoutAStaleTimer)
{
    GS_Race* race = start(RACE_TIME_ATTACK);
    Game* game = m_game;
    ASSERT_NE(race, nullptr);
    int frame = 0;
    for (; frame < 4000 && !race->m_raceEnded; ++frame)
    {
        step(race);
        ASSERT_EQ(game->GetCurrentState(), race);
    }
    ASSERT_TRUE(race->m_raceEnded);
    // The end page opens with the next state change and fills its end
    // screen at its start; a second on, the prompt to go on shows too.
    for (int i = 0; i < 70; ++i)
        step(race);
    const int menu = game->GetCurrentMenu();
    ASSERT_TRUE(menu == MENU_RACE_WIN || menu == MENU_RACE_LOSE) << menu;
    const Picture p = draw(game, "nitrolane_hud_end_page.png");
    // The HUD at its own size: the timer's box at (170, 90), 150 x 64.
    EXPECT_LT(p.white(kLeftPanel, 90, kLeftPanel + 150, 154), 5) << p.png;
    EXPECT_LT(p.count(kLeftPanel, 90, kLeftPanel + 150, 154, 255, 0, 0, 60), 5) << p.png;
    // The end screen (112, 160), 800 x 220: the title in the accent colour
    // on its first line, the place (or how to go on) in white on the
    // second; its third line, the stars', stays empty.
    EXPECT_GT(p.count(112, 170, 912, 230, kAccent[0], kAccent[1], kAccent[2], 30), 200) << p.png;
    EXPECT_GT(p.white(112, 240, 912, 290), 100) << p.png;
    EXPECT_EQ(p.white(112, 300, 912, 350), 0) << p.png;
}

} // namespace hud_on_screen
