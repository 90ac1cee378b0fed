// The fixtures of the tests that run the whole game on the sample data set
// (tools/sampledata) through its menus: the game on the headless platform,
// touches where the pictures show the buttons, the movies' texts read back,
// and the local network's rooms on loopback. Shared by the menu tests and the
// network race played by two games.
#pragma once

#include "engine/core/SEvent.h"
#include "engine/core/Timer.h"
#include "engine/device/IDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "flash/player/flint_root.h"
#include "flash/script/flint_object.h"
#include "game/base/GameIds.h"
#include "game/testing/SampleData.h"
#include "game/career/ResultManager.h"
#include "game/career/UnlockManager.h"
#include "game/testing/GameDriver.h"
#include "game/app/Application.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/base/GameTrace.h"
#include "game/camera/BaseScene.h"
#include "game/camera/Camera.h"
#include "game/car/RaceCar.h"
#include "game/race/RaceHud.h"
#include "game/race/GS_Race.h"
#include "game/app/SampleRaceSession.h"
#include "game/front/MenuData.h"
#include "game/front/BaseState.h"
#include "game/front/StateStack.h"
#include "game/ui/GS_MenuMain.h"
#include "game/ui/GarageManager.h"
#include "game/ui/GP_Vehicle.h"
#include "game/ui/MenuSignIn.h"
#include "game/ui/GP_CarCustom.h"
#include "game/catalog/CarManager.h"
#include "game/level/RayCastManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/front/FlashDataBase.h"
#include "game/base/StringManager.h"
#include "game/front/FlashFXHandler.h"
#include "game/front/T_SWFManager.h"
#include "game/net/NetworkManager.h"
#include "game/net/rooms/CMatching.h"
#include "netlib/CSocket.h"
#include "netlib/CTransportManager.h"
#include "platform/Platform.h"
#include "platform/bps.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <csignal>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

namespace
{

constexpr int kW = 1024;
constexpr int kH = 600;

int ink(const std::vector<std::uint8_t>& rgba, int x0, int y0, int w, int h, int r, int g, int b);

// What the HUD showed the player over a race's driving frames: its speed
// ("243 km/h") and its first message line. The sample car tops some 280
// km/h; three quarters of that stays below FAST.
struct HudPace
{
    static constexpr int FAST = 240; // km/h
    int frames = 0;
    int fast = 0;
    int top = 0;
    int oncoming = 0; // frames reading "ONCOMING"
};

class SampleMenus : public ::testing::Test, protected game_test::GameDriver
{
protected:
    SampleMenus() { m_tickEngineTimer = true; }
    void SetUp() override
    {
        game_test::copySampleData(m_gAppPath, "hud.swf");
        ASSERT_FALSE(HasFatalFailure());
        // A profile another test saved may name a car the sample lacks.
        std::error_code gone;
        for (const char* name : {"profile1.sav", "profile1.bak"})
            std::filesystem::remove(std::filesystem::path(m_gSavPath) / name, gone);
        // The result book outlives a game: no results of another test's race.
        ResultManager::ManageInstance(true);
        m_opponents = Game::m_numberOfOpponents;
        createGame(kW, kH);
        ASSERT_NE(game, nullptr);
        // English, as the launcher's default locale gives a new profile
        // (the save folder may hold another test's profile).
        ASSERT_NE(game->GetCurrentProfile(), nullptr);
        game->GetCurrentProfile()->SetCurrentLanguage(1);
        StringManager::GetInstance()->m_language = 1;
        StringManager::GetInstance()->RefreshPacks(1);
    }
    void TearDown() override
    {
        // A race left half-way must not leave the next test in development
        // mode or without opponents.
        SampleRaceDevelopment::End();
        SampleRaceDevelopment::Request(false);
        SampleRaceDevelopment::s_options = SampleRaceSession::Options();
        Game::m_numberOfOpponents = m_opponents;
        Application::DestroyInstance();
        releaseDriverClock();
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
            std::filesystem::remove_all(item.path(), ignored);
    }

    // A normal race on the sample track opened at its track preview: the
    // race loads its track, then shows its movies (the HUD among them).
    void openTrackPreview()
    {
        frames(40);
        game->SetRaceType(RACE_NORMAL, -1);
        FlashDataBase::GetInstance()->WriteToDB<int>(FDB_trackID, 1);
        game->SetCurrentMenu(MENU_RACE_TRACK_PREVIEW, false);
        frame();
        for (int i = 0; i < 400 && !T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD); ++i)
        {
            m_now += 33;
            game->GameUpdate(33);
            game->GetStateStack()->DoStateChange();
        }
        frames(3);
    }
    // From the main menu (a touch on its 3D screen) through the quick race
    // page, its normal race, the car view (after its transition, menu 10)
    // and its race button into the race state, the track preview and the
    // race start skipped by touch, and the race to its win or lose page. The
    // player drives by keys from the countdown (the development race gives
    // the player's car the keys' controls there): "up" held through the
    // start and for eight seconds, with a touch of left and right; then the
    // AI drives it to the finish. One lap, to keep the test short: the race
    // type sets three. Opponents: the quick race's five unless given.
    void quickRace(int opponents = -1)
    {
        T_SWFManager* swf = T_SWFManager::GetInstance();
        SampleRaceDevelopment::Request(true);
        touchQuickRaceOnTheScreen();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(clicked(), "btnQuickRace");
        frames(10);
        ASSERT_EQ(menu(), 21);
        frames(30);
        // The quick race page (1024 x 512) on the desk's screen: its eight
        // race buttons, 470 x 78 at (30 + 494 i, 80 + 86 j), in the button
        // colour; "Normal race", the first, by a touch where the picture
        // shows it.
        const std::vector<std::uint8_t> page = picture("sample_quickrace.png");
        const ScreenBox desk = screenBox(page, Screen::Desk, 1024, 512);
        ASSERT_GT(desk.width(), 100) << "the quick race page shows on the desk's screen";
        EXPECT_NEAR(desk.width(), 2 * desk.height(), 4);
        for (int k = 0; k < 8; ++k)
        {
            const int x = desk.x(30 + (k % 2) * 494 + 20);
            const int y = desk.y(80 + (k / 2) * 86 + 10);
            const int w = desk.x(430) - desk.x(0);
            const int h = desk.y(58) - desk.y(0);
            EXPECT_GT(ink(page, x, y, w, h, 200, 64, 32), w * h * 3 / 4) << k;
        }
        touch(desk.x(30 + 235), desk.y(80 + 39));
        frame();
        EXPECT_EQ(clicked(), "btn_normal_race");
        frames(10);
        ASSERT_EQ(menu(), 11) << "the car view";
        carViewShowsTheCarTextured();
        EXPECT_EQ(game->m_raceType, RACE_NORMAL);
        game->m_laps = 1;
        EXPECT_TRUE(swf->SWFInvokeASCallback(FLASH_FILE_MAIN_MENU_2D_HUD, "_root.btn_race", "onRelease", nullptr, 0));
        EXPECT_EQ(clicked(), "btn_race");
        frames(2);
        ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
        EXPECT_EQ(Game::m_numberOfOpponents, 5);
        if (opponents >= 0)
            Game::m_numberOfOpponents = opponents;
        frame();
        int pageFrames[2] = {};
        int driven = -1; // frames of the race the keys drove, -1 before the countdown
        float speedAtGo = -1.0f;
        std::string hudSpeedAtGo;
        float steeredLeft = 0.0f;
        float speedAtHalf = -1.0f;
        std::string hudSpeedAtHalf;
        for (int i = 0; i < 8000 && menu() != MENU_RACE_WIN && menu() != MENU_RACE_LOSE; ++i)
        {
            m_now += 33;
            game->GameUpdate(33);
            noteFinishes();
            // The player holds "up" (accelerate) from the countdown on, as
            // the window's keyboard gives it, and drives for eight seconds;
            // then the AI takes the car to the finish (a scripted steering
            // round the track is no part of this test).
            RaceCar* player = game->GetPlayer(0);
            if (driven < 0 && menu() == kCountdownMenu && player)
            {
                key(kKeyUp, true);
                driven = 0;
            }
            else if (driven >= 0 && menu() == MENU_RACE_NORMAL && driven < kKeyFrames && player)
            {
                if (driven == 0)
                {
                    speedAtGo = player->m_speed;
                    hudSpeedAtGo = hudSpeed();
                }
                // A touch of left, then of right, half-way: the wheels
                // turn one way, then the other. The speed is read as the
                // touch begins, on the start straight (held to the end, the
                // throttle takes the car into the turn's wall).
                if (driven == kKeyFrames / 2)
                {
                    speedAtHalf = player->m_speed;
                    hudSpeedAtHalf = hudSpeed();
                    key(kKeyLeft, true);
                }
                if (driven == kKeyFrames / 2 + 8)
                {
                    steeredLeft = player->GetSteeringAngle();
                    key(kKeyLeft, false);
                    key(kKeyRight, true);
                }
                if (driven == kKeyFrames / 2 + 24)
                {
                    const float steeredRight = player->GetSteeringAngle();
                    key(kKeyRight, false);
                    EXPECT_GT(std::fabs(steeredLeft), 0.01f);
                    EXPECT_GT(std::fabs(steeredRight), 0.01f);
                    EXPECT_LT(steeredLeft * steeredRight, 0.0f) << steeredLeft << " " << steeredRight;
                }
                if (++driven == kKeyFrames)
                {
                    key(kKeyUp, false);
                    EXPECT_NEAR(speedAtGo, 0.0f, 1.0f) << "the car stands at the start";
                    EXPECT_EQ(hudSpeedAtGo, "0 km/h");
                    // Four seconds of full throttle: well over 60 km/h,
                    // and the HUD's speed says so.
                    EXPECT_GT(speedAtHalf, 60.0f);
                    EXPECT_GT(std::atoi(hudSpeedAtHalf.c_str()), 60) << hudSpeedAtHalf;
                    EXPECT_NEAR(std::atoi(hudSpeedAtHalf.c_str()), speedAtHalf, 5.0f) << hudSpeedAtHalf;
                    player->SetCarControlType(CONTROL_TYPE_AI);
                }
            }
            // The last loading stage ends in the race state's render; the race
            // itself is not drawn, to keep the test short.
            const auto* state = dynamic_cast<const GS_Race*>(game->GetCurrentState());
            if (state && state->IsLoading())
                game->GameRender();
            else if (state && (menu() == MENU_RACE_TRACK_PREVIEW || menu() == MENU_RACE_START))
            {
                // The track preview and the race start go on at a touch (the
                // HUD's skip button covers the screen).
                int& spent = pageFrames[menu() == MENU_RACE_START];
                if (++spent % 10 == 5)
                    touch(500, 300);
            }
            game->GetStateStack()->DoStateChange();
        }
        // Both pages went on by touch, well before the development race's
        // patience would have moved them.
        for (const int spent : pageFrames)
        {
            EXPECT_GT(spent, 0);
            EXPECT_LT(spent, SampleRaceDevelopment::PAGE_PATIENCE * 3 / 4 / 33);
        }
        EXPECT_EQ(driven, kKeyFrames) << "the keys drove the car from the start";
        key(kKeyUp, false);
        ASSERT_TRUE(menu() == MENU_RACE_WIN || menu() == MENU_RACE_LOSE) << menu();
        SampleRaceDevelopment::End();
        SampleRaceDevelopment::Request(false);
        SampleRaceDevelopment::s_options = SampleRaceSession::Options();
    }
    // The car view shows the chosen car at the bottom's middle, drawn from
    // its body image (light grey, 170 to 230, unpainted where the sample
    // has no full-size mask) and never in the engine's "not set" magenta
    // (255, 0, 128): the unset fog's or a missing texture's colour.
    void carViewShowsTheCarTextured()
    {
        const std::vector<std::uint8_t> view = picture("sample_car_view.png");
        EXPECT_EQ(ink(view, 0, 0, kW, kH, 255, 0, 128), 0) << "no placeholder colour in the car view";
        // Car00 in its first colours: the body texture runs from (255, 165,
        // 165) at the top to (216, 106, 106) at the bottom (the prepared
        // red (173, 63, 63) over the body image's greys 230 to 171, worked
        // by hand); the light of the view moves it a little.
        EXPECT_GT(ink(view, 400, 440, 240, 130, 236, 136, 136), 2000) << "the car's painted body shows";
        EXPECT_LT(ink(view, 400, 440, 240, 130, 200, 200, 200), 500) << "no unpainted grey body";
    }
    // The order the cars cross the finish line in, as a spectator counts
    // it: called once a frame through a race, it notes each car on the frame
    // its lap count first passes the race's laps. The player's place is a
    // range when other cars crossed on the same frame.
    void noteFinishes()
    {
        // Races that end at the finish line (a timed race places its cars
        // where the clock stops them).
        const BaseScene* scene = game->GetScene();
        if (scene == nullptr || dynamic_cast<const GS_Race*>(game->GetCurrentState()) == nullptr ||
            (game->m_raceType != RACE_NORMAL && game->m_raceType != RACE_DUEL))
            return;
        const int before = static_cast<int>(m_finished.size());
        bool player = false;
        for (int i = 0; i < scene->GetCarCount(); ++i)
        {
            const RaceCar* car = scene->GetCar(i);
            if (car == nullptr || car->m_currentLap <= game->m_laps ||
                std::find(m_finished.begin(), m_finished.end(), car) != m_finished.end())
                continue;
            m_finished.push_back(car);
            player = player || car->IsPlayerCar();
        }
        if (player)
        {
            m_finishPlaceFirst = before + 1;
            m_finishPlaceLast = static_cast<int>(m_finished.size());
        }
    }
    void forgetFinishes()
    {
        m_finished.clear();
        m_finishPlaceFirst = m_finishPlaceLast = 0;
    }
    // The end page's place (the win page's end screen "Place N", and the
    // HUD's place counter, "POS", on both pages) is the player's place in
    // the finishing order, whatever the cars do after the finish.
    void endPageShowsTheFinishingPlace()
    {
        if (m_finishPlaceFirst == 0)
            return;
        FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
        const std::string shown = text(hud, "hud.end_screen.rank_txt");
        if (menu() == MENU_RACE_WIN && shown.rfind("Place ", 0) == 0)
        {
            const int place = std::atoi(shown.c_str() + 6);
            EXPECT_GE(place, m_finishPlaceFirst) << shown;
            EXPECT_LE(place, m_finishPlaceLast) << shown;
        }
        if (text(hud, "hud.container.left_txt.t") == "POS")
        {
            const int counter = std::atoi(text(hud, "hud.container.counter_left.current_value.digit").c_str());
            EXPECT_GE(counter, m_finishPlaceFirst) << "the HUD's place";
            EXPECT_LE(counter, m_finishPlaceLast) << "the HUD's place";
        }
    }
    std::vector<const RaceCar*> m_finished;
    int m_finishPlaceFirst = 0;
    int m_finishPlaceLast = 0;
    // The win or lose page offers a touch to go on after its pause; the
    // HUD's skip button covers the screen. The place it shows is checked
    // at the page's opening and once the pause is over.
    void goOnFromTheEndPage()
    {
        endPageShowsTheFinishingPlace();
        for (int i = 0; i < 400; ++i)
        {
            const auto* race = dynamic_cast<const GS_Race*>(game->GetCurrentState());
            if (race == nullptr || race->m_touchToSkip)
                break;
            frame();
        }
        endPageShowsTheFinishingPlace();
        forgetFinishes();
        touch(500, 300);
        frames(10);
    }
    // The main menu parks the chosen car on the garage's floor, the same
    // before the first race as after a race: the floor right of the desk's
    // screen and below the main menu's (x 400 on, y 390 on) looks alike in
    // the two frames the player saw. The car is Car00 in its first colours,
    // their red over the body image's light greys, which shows pink (the
    // car view's body runs from (255, 165, 165) to (216, 106, 106)): pixels
    // whose red stands 60 over their green and blue, where the floor, the
    // walls and the screens are grey or blue. Between the two screens (x 400 to 690)
    // nothing else is red: there the car (4.5 x 1.9 x 1.3 m, 1300 units
    // before the camera) fills thousands of pixels, all below the floor's
    // far edge (y 364: the floor 400 units under the camera, 4000 units
    // away, with a 50 degree view). The garage also draws the car mirrored,
    // as the floor's reflection, which the opaque sample floor must hide:
    // the frame drawn again (no update between) without the reflection is
    // the same.
    void garageFloorAsBeforeTheRace(const std::vector<std::uint8_t>& beforeTheRace,
                                    const std::vector<std::uint8_t>& afterTheRace)
    {
        const auto carPaint = [](const std::vector<std::uint8_t>& rgba, int& top) {
            int count = 0;
            top = kH;
            for (int y = 60; y < kH; ++y)
                for (int x = 400; x < 690; ++x)
                {
                    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
                    if (p[0] - p[1] > 60 && p[0] - p[2] > 60)
                    {
                        ++count;
                        top = std::min(top, y);
                    }
                }
            return count;
        };
        for (const auto* frame : {&beforeTheRace, &afterTheRace})
        {
            const char* when = frame == &beforeTheRace ? "before the first race" : "after the race";
            int top = 0;
            const int carPixels = carPaint(*frame, top);
            EXPECT_GT(carPixels, 3000) << "the chosen car stands on the garage floor " << when;
            EXPECT_LT(carPixels, kW * kH / 10) << when;
            EXPECT_GT(top, 364) << "the car stands on the floor " << when;
        }
        int floorDiffers = 0;
        for (int y = 390; y < kH; ++y)
            for (int x = 400; x < kW; ++x)
            {
                const std::size_t i = (static_cast<std::size_t>(y) * kW + x) * 4;
                const std::uint8_t* a = &beforeTheRace[i];
                const std::uint8_t* b = &afterTheRace[i];
                if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24)
                    ++floorDiffers;
            }
        EXPECT_LT(floorDiffers, 200)
            << "the garage floor looks the same before the first race and after the race";

        const auto* state = dynamic_cast<const GS_MenuMain*>(game->GetCurrentState());
        ASSERT_NE(state, nullptr);
        ASSERT_NE(state->GetGarageCarNode(), nullptr) << "the chosen car is parked in the garage";
        ASSERT_TRUE(EnableMirroredCar && DeviceConfig::s_useGarageReflection);
        game->GameRender();
        const std::vector<std::uint8_t> asDrawn = picture("sample_garage_car.png");
        EnableMirroredCar = false;
        game->GameRender();
        const std::vector<std::uint8_t> unmirrored = picture("sample_garage_car_unmirrored.png");
        EnableMirroredCar = true;
        int reflected = 0;
        // Below the flat overlay's top bar (its title's ink changes from one
        // drawing to the next).
        for (std::size_t i = kW * 60 * 4; i < asDrawn.size(); i += 4)
            if (std::abs(asDrawn[i] - unmirrored[i]) + std::abs(asDrawn[i + 1] - unmirrored[i + 1]) +
                    std::abs(asDrawn[i + 2] - unmirrored[i + 2]) >
                24)
                ++reflected;
        EXPECT_LT(reflected, 20) << "the car's reflection shows";
    }
    // A menu movie on a 3D screen (its backdrop the panel colour): the box
    // its backdrop covers within a part of the picture (the main menu's
    // screen stands on the right, below the overlay's top bar; the desk's
    // on the left above the table's), and the picture's point of a point
    // of the movie.
    struct ScreenBox
    {
        int movieW = 256, movieH = 256;
        int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
        int width() const { return x1 - x0 + 1; }
        int height() const { return y1 - y0 + 1; }
        int x(int movieX) const { return x0 + movieX * width() / movieW; }
        int y(int movieY) const { return y0 + movieY * height() / movieH; }
        // The centre of the main menu's k-th button (216 x 34 at (20, 16 + 40 k)).
        int buttonX() const { return x(20 + 108); }
        int buttonY(int k) const { return y(16 + 40 * k + 17); }
    };
    enum class Screen
    {
        Main,
        Desk,
        Table
    };
    static ScreenBox screenBox(const std::vector<std::uint8_t>& rgba, Screen where, int movieW, int movieH)
    {
        ScreenBox box;
        box.movieW = movieW;
        box.movieH = movieH;
        const int x0 = where == Screen::Main ? 640 : 0;
        const int x1 = where == Screen::Main ? kW : where == Screen::Desk ? 660 : 430;
        const int y0 = where == Screen::Table ? 376 : 60;
        const int y1 = where == Screen::Desk ? 376 : kH;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
                if (std::abs(p[0] - 24) <= 8 && std::abs(p[1] - 40) <= 8 && std::abs(p[2] - 72) <= 8)
                {
                    box.x0 = std::min(box.x0, x);
                    box.y0 = std::min(box.y0, y);
                    box.x1 = std::max(box.x1, x);
                    box.y1 = std::max(box.y1, y);
                }
            }
        return box;
    }
    // The rows of a box of the movie on its screen holding white pixels
    // (within 60): from the first to the last.
    static int inkHeight(const std::vector<std::uint8_t>& rgba, const ScreenBox& on, int x0, int y0, int w, int h)
    {
        int top = -1;
        int bottom = -1;
        for (int y = std::max(0, on.y(y0)); y < std::min(kH, on.y(y0 + h)); ++y)
            for (int x = std::max(0, on.x(x0)); x < std::min(kW, on.x(x0 + w)); ++x)
            {
                const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
                if (p[0] >= 195 && p[1] >= 195 && p[2] >= 195)
                {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            }
        return top < 0 ? 0 : bottom - top + 1;
    }
    static ScreenBox mainMenuScreen(const std::vector<std::uint8_t>& rgba)
    {
        return screenBox(rgba, Screen::Main, 256, 256);
    }
    void toMainMenu()
    {
        frames(40);
        touch(500, 300);
        frames(40);
        ASSERT_EQ(menu(), 5);
    }
    // A button of the main menu's screen, by its row.
    void mainMenuButton(int row, const char* name)
    {
        const ScreenBox screen = mainMenuScreen(picture("sample_front_end_menu.png"));
        ASSERT_GT(screen.width(), 100) << "the main menu shows on its screen";
        touch(screen.buttonX(), screen.buttonY(row));
        frame();
        EXPECT_EQ(clicked(), name);
    }
    // The main menu screen's "Garage" (the third button) into the 3D garage.
    void openGarage()
    {
        toMainMenu();
        ASSERT_FALSE(HasFatalFailure());
        mainMenuButton(2, "btnGarage");
        frames(60);
        ASSERT_EQ(menu(), GarageManager::MENU_GARAGE);
    }
    // The main menu's "Quick race" by a touch on the screen where the
    // picture shows it.
    void touchQuickRaceOnTheScreen()
    {
        const ScreenBox screen = mainMenuScreen(picture("sample_main_menu_screen.png"));
        ASSERT_GT(screen.width(), 100) << "the main menu shows on its screen";
        touch(screen.buttonX(), screen.buttonY(1));
        frame();
    }
    // A key as the window's keyboard reports it (the engine's key codes).
    static constexpr int kKeyUp = 38;
    static constexpr int kKeyLeft = 37;
    static constexpr int kKeyRight = 39;
    static constexpr int kKeyDown = 40;
    static constexpr int kKeyEnter = 13;
    static constexpr int kKeyEscape = 27;
    // A key pressed and let go as a person does, a frame apart.
    void press(int code)
    {
        key(code, true);
        frame();
        key(code, false);
        frame();
    }
    // A key pressed and let go within one frame, as a quick tap or a slow
    // frame has it.
    void tap(int code)
    {
        key(code, true);
        key(code, false);
        frame();
    }
    // Text typed on the window's keyboard as the desktop reports it: each
    // character's key (Shift held for capitals and the signs that need it
    // on a US keyboard) and the character it typed, a key event of no key
    // carrying it, as the launcher's shell posts them.
    void typeOnWindow(const std::string& text)
    {
        for (const char c : text)
        {
            const bool shift = std::isupper(static_cast<unsigned char>(c)) || std::strchr("@_!#$%^&*()+{}:?<>", c);
            const int code = std::isalnum(static_cast<unsigned char>(c))
                                 ? std::toupper(static_cast<unsigned char>(c))
                                 : 0;
            if (shift)
                key(16, true);
            if (code != 0)
                key(code, true);
            travik::SEvent typed{};
            typed.EventType = travik::EET_KEY_INPUT_EVENT;
            typed.KeyInput.Key = 0;
            typed.KeyInput.Char = static_cast<wchar_t>(c);
            typed.KeyInput.PressedDown = true;
            app->GetDevice()->postEventFromUser(typed, false);
            frame();
            if (code != 0)
                key(code, false);
            if (shift)
                key(16, false);
            frame();
        }
    }
    static constexpr int kCountdownMenu = 27;
    static constexpr int kKeyFrames = 8000 / 33;
    void key(int code, bool pressed)
    {
        travik::SEvent event{};
        event.EventType = travik::EET_KEY_INPUT_EVENT;
        event.KeyInput.Key = code;
        event.KeyInput.PressedDown = pressed;
        app->GetDevice()->postEventFromUser(event, false);
    }
    std::string hudSpeed() const
    {
        return text(T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD), "hud.container.speed_value.txt");
    }
    // Adds this frame's HUD to the pace.
    void readHudPace(HudPace& pace) const
    {
        FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
        const int speed = std::atoi(text(hud, "hud.container.speed_value.txt").c_str());
        ++pace.frames;
        pace.fast += speed >= HudPace::FAST ? 1 : 0;
        pace.top = std::max(pace.top, speed);
        pace.oncoming += text(hud, "hud.msg1") == "ONCOMING" ? 1 : 0;
    }
    int menu() const { return game->GetCurrentMenu(); }
    static std::string text(FlashFXHandler* movie, const char* path)
    {
        const char* t = movie ? movie->GetText(movie->Find(path)) : nullptr;
        return t ? t : "<none>";
    }
    static std::string clicked()
    {
        const char* name = FlashDataBase::GetInstance()->ReadFromDBString(FDB_buttonClick);
        return name ? name : "";
    }

    int m_opponents = 0;
};

// Pixels of a colour (within 40 on each channel) inside a box.
int ink(const std::vector<std::uint8_t>& rgba, int x0, int y0, int w, int h, int r, int g, int b)
{
    int count = 0;
    for (int y = std::max(0, y0); y < std::min(kH, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(kW, x0 + w); ++x)
        {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
            if (std::abs(p[0] - r) <= 40 && std::abs(p[1] - g) <= 40 && std::abs(p[2] - b) <= 40)
                ++count;
        }
    return count;
}

// The front end's pages that have movies of their own in the sample set:
// the information page (flat over the screen), the career's cup list and
// the multiplayer page (both on the desk's screen, 1024 x 512). Each can be
// left again, and a career event starts from its cup list.
class SampleFrontEnd : public SampleMenus
{
protected:
    // A page by its row on the main menu's screen, once it has come.
    void openPage(int row, const char* name, int page)
    {
        mainMenuButton(row, name);
        frames(60);
        ASSERT_EQ(menu(), page);
    }
    // From the main menu: "Options" (the fifth main-menu button), "Deutsch"
    // (480 x 96 at (524, 88) on the table's screen, its picture saved under
    // the name), "Back" (300 x 90 at (20, 410)): the game speaks German and
    // is back on the main menu.
    void chooseGerman(const char* pictureName)
    {
        openPage(4, "btnOptions", 18);
        const ScreenBox table = screenBox(picture(pictureName), Screen::Table, 1024, 512);
        ASSERT_GT(table.width(), 100);
        touch(table.x(524 + 240), table.y(88 + 48));
        frames(2);
        touch(table.x(20 + 150), table.y(410 + 45));
        frames(30);
        ASSERT_TRUE(menu() == 5 || menu() == 6) << menu();
    }
    // Escape back to the main menu.
    void escapeToMainMenu()
    {
        press(kKeyEscape);
        frames(40);
        ASSERT_TRUE(menu() == 5 || menu() == 6) << menu();
    }
    ScreenBox deskScreen(const char* name)
    {
        const ScreenBox desk = screenBox(picture(name), Screen::Desk, 1024, 512);
        EXPECT_GT(desk.width(), 100) << name << ": the page shows on the desk's screen";
        EXPECT_NEAR(desk.width(), 2 * desk.height(), 4) << name;
        return desk;
    }
    // The quick race page's "Normal race" into the car view (menu 11).
    void openCarView()
    {
        toMainMenu();
        ASSERT_FALSE(HasFatalFailure());
        openPage(1, "btnQuickRace", 21);
        ASSERT_FALSE(HasFatalFailure());
        const ScreenBox desk = deskScreen("sample_car_view_way.png");
        touch(desk.x(30 + 235), desk.y(80 + 39));
        frames(40);
        ASSERT_EQ(menu(), MENU_TUNING) << "the car view";
    }
    std::string movieText(int flashFile, const char* path) const
    {
        return text(T_SWFManager::GetInstance()->GetFxByByFlashFile(flashFile), path);
    }
    // The multiplayer movie's clips and texts.
    bool shown(const char* path) const
    {
        FlashFXHandler* movie = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_MENU_MULTIPLAYER);
        flint::character* ch = movie ? movie->Find(path) : nullptr;
        return ch && ch->get_visible();
    }
    std::string mp(const char* path) const { return movieText(FLASH_FILE_MENU_MULTIPLAYER, path); }
    // The unlocks page draws the unlocked car of its scene "unlock.bdae"
    // inside its clip "RenderUnlockedCar" (400 x 220 at (312, 260), in the
    // panel colour), and nothing of the car outside it: the paint (the
    // sample motorbike's yellow 0xF0C814 or the sedan's green 0x1E8C3C,
    // given as a test of a pixel), the tyres and the shadow plane (black,
    // darker than anything the movie draws: its backdrop is (12, 16, 28)).
    // The buttons' white-on-red labels are left out: their blend reads as
    // a yellow.
    template <class Paint>
    void unlockSceneShowsTheCar(const std::vector<std::uint8_t>& page, Paint paint, int minimumInside,
                                const char* what)
    {
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
            {
                const std::uint8_t* p = &page[(static_cast<std::size_t>(y) * kW + x) * 4];
                const bool inBox = x >= 312 && x < 712 && y >= 260 && y < 480;
                const bool onButton = y >= 520 && y < 580 && ((x >= 60 && x < 320) || (x >= 700 && x < 960));
                const bool black = p[0] < 10 && p[1] < 10 && p[2] < 20;
                if (inBox)
                    inside += paint(p[0], p[1], p[2]) ? 1 : 0;
                else if (!onButton && (black || paint(p[0], p[1], p[2])))
                    ++outside;
            }
        EXPECT_GT(inside, minimumInside) << what << " shows over its box";
        EXPECT_EQ(outside, 0) << what << " stays inside its box";
    }
    // Lit from the front, the yellow body reads (254, 231, 124) to
    // (255, 255, 162); the page's accent colour (250, 200, 40) has far less
    // blue.
    static bool yellowPaint(int r, int g, int b) { return r > 200 && g > 170 && b > 90 && b < 220 && r - b > 50; }
    static bool greenPaint(int r, int g, int b) { return g > r + 40 && g > b + 40; }
};

// The multiplayer page's rooms on the local network, on loopback: the
// game's sockets bind to 127.0.0.1 and broadcast on a port of this test's
// own, so that nothing else on the machine sees the room or answers.
class SampleLocalRooms : public SampleFrontEnd
{
protected:
    void SetUp() override
    {
        netlib::CSocket::SetBindAddress(htonl(INADDR_LOOPBACK));
        netlib::CTransportManager::SetBroadcastAddress(htonl(0x7FFFFFFF));
        netlib::CTransportManager::SetBroadcastPort(broadcastPort());
        SampleFrontEnd::SetUp();
    }
    void TearDown() override
    {
        NetworkManager::GetInstance()->TerminateConnection();
        SampleFrontEnd::TearDown();
        netlib::CSocket::SetBindAddress(0);
        netlib::CTransportManager::SetBroadcastAddress(0xFFFFFFFFu);
        netlib::CTransportManager::SetBroadcastPort(7651);
    }
    virtual std::uint16_t broadcastPort() const { return static_cast<std::uint16_t>(20000 + getpid() % 20000); }
    // Frames until the condition holds: the rooms' traffic runs on its
    // own thread, in real time.
    template <typename Done> bool framesUntil(Done done, int limitMs = 20000)
    {
        for (int spent = 0; spent < limitMs && !done(); spent += 5)
        {
            frame();
            usleep(5000);
        }
        return done();
    }
    // "Create a room" (470 x 78 at (30, 90) on the rooms' page): the room's
    // page, once it has come.
    void createRoom(const ScreenBox& desk)
    {
        touch(desk.x(30 + 235), desk.y(90 + 39));
        ASSERT_TRUE(framesUntil([&] { return shown("menu_lobby"); })) << "the room's page";
    }
};

// Runs python on the code (written to the script file first); what it
// prints.
inline std::string pythonOutput(const std::filesystem::path& script, const std::string& code)
{
    std::ofstream(script) << code;
    std::string out;
    if (FILE* pipe = popen(("python3 '" + script.string() + "'").c_str(), "r"))
    {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The multiplayer page's online side: its sign-in page, typed on the page's
// keyboard, and a game that ends and starts again on the same folders. The
// game's sockets bind to loopback, where the reference service runs.
class SampleOnlinePages : public SampleLocalRooms
{
protected:
    void openMultiplayer()
    {
        mainMenuButton(3, "btnMultiplayer");
        frames(60);
        ASSERT_EQ(menu(), MENU_MULTIPLAYER);
    }
    // The multiplayer page from the main menu, on the desk's screen (its
    // picture saved under the name), and its "Online" (470 x 78 at (524,
    // 200)): the sign-in, or the signed-in page.
    void openOnline(const char* picture, ScreenBox& desk)
    {
        toMainMenu();
        ASSERT_FALSE(HasFatalFailure());
        openMultiplayer();
        ASSERT_FALSE(HasFatalFailure());
        desk = deskScreen(picture);
        ASSERT_FALSE(HasFatalFailure());
        touch(desk.x(524 + 235), desk.y(200 + 39));
        frames(3);
    }
    // Text typed on the page's keyboard, whose top is at keyboardTop (266
    // for the sign-in's fields, 30 for the player's name): 90 x 54 keys in
    // rows of 10, 9 and 7 from x 12, 62 and 162, 6, 66 and 126 below the
    // top; "OK" 190 x 54 at (812, 186); '\b' is "Del" (at (612, 186)).
    static constexpr int kSignInKeyboardTop = 266;
    static constexpr int kNameKeyboardTop = 30;
    void type(const ScreenBox& desk, const std::string& text, int keyboardTop = kSignInKeyboardTop)
    {
        static const std::string caps = "qwertyuiopasdfghjklzxcvbnm";
        static const int rowFirst[3] = {0, 10, 19};
        static const int rowX[3] = {12, 62, 162};
        for (const char c : text)
        {
            if (c == '\b')
            {
                touch(desk.x(612 + 95), desk.y(keyboardTop + 186 + 27));
                frame();
                continue;
            }
            const int k = static_cast<int>(caps.find(c));
            const int row = k < 10 ? 0 : k < 19 ? 1 : 2;
            const int x = rowX[row] + 100 * (k - rowFirst[row]) + 45;
            touch(desk.x(x), desk.y(keyboardTop + 6 + 60 * row + 27));
            frame();
        }
        touch(desk.x(812 + 95), desk.y(keyboardTop + 186 + 27));
        frames(3);
    }
    // On the sign-in page: the name and password typed on its keyboard, then
    // "Sign in"; the signed-in page comes.
    void signIn(const ScreenBox& desk, const std::string& user, const std::string& password)
    {
        ASSERT_TRUE(shown("menu_10"));
        touch(desk.x(660), desk.y(135));
        frames(2);
        type(desk, user);
        touch(desk.x(660), desk.y(225));
        frames(2);
        type(desk, password);
        touch(desk.x(694 + 150), desk.y(430 + 35));
        ASSERT_TRUE(framesUntil([&] { return shown("menu_online"); }, 30000)) << mp("menu_10.error_txt");
    }
    // On the sign-in page, a round of a test run once a language: the first
    // time Anna's name and password are typed, a later time the fields keep
    // what the first left and "Sign in" (300 x 70 at (694, 430)) is touched.
    void signInAnnaAgainOrFirst(const ScreenBox& desk, bool first)
    {
        if (first)
        {
            signIn(desk, "anna", "racer");
            return;
        }
        ASSERT_TRUE(shown("menu_10"));
        touch(desk.x(694 + 150), desk.y(430 + 35));
        ASSERT_TRUE(framesUntil([&] { return shown("menu_online"); })) << mp("menu_10.error_txt");
    }
    // Signed in: "Rooms" (470 x 78 at (30, 300)) opens the room pages.
    void openRooms(const ScreenBox& desk)
    {
        touch(desk.x(30 + 235), desk.y(300 + 39));
        frames(3);
        ASSERT_TRUE(shown("menu_2"));
    }
    // The game ends and starts again on the same folders: nothing of the
    // online play stays in memory.
    void restartGame()
    {
        NetworkManager::GetInstance()->TerminateConnection();
        CMatching::Destroy();
        Application::DestroyInstance();
        MenuSignIn::Reset();
        createGame(kW, kH);
        ASSERT_NE(game, nullptr);
        game->GetCurrentProfile()->SetCurrentLanguage(1);
        StringManager::GetInstance()->m_language = 1;
        StringManager::GetInstance()->RefreshPacks(1);
    }
};

} // namespace
