// The game's own menu and HUD movies (tools/sampledata/samplemovies.py, made
// by the build's "sample_data" step) on the sample data set, run through the
// whole game as the launcher runs it: the splash, the main menu on the
// garage's screen, a quick race with AI cars to its end, the result page and
// back to the main menu. Pictures are read from Mesa and checked for the ink
// of the texts the movies place (boxes and colours from the movies' own
// description, tools/sampledata/samplemovies.py).
#include "engine/core/SEvent.h"
#include "engine/core/Timer.h"
#include "engine/device/IDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "engine/testing/ReferenceService.h"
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
#include "game/camera/Camera.h"
#include "game/car/RaceCar.h"
#include "game/car/CarControl.h"
#include "game/race/RaceHud.h"
#include "game/race/ScriptManager.h"
#include "game/race/GP_RaceStart.h"
#include "game/race/GS_Race.h"
#include "game/app/SampleRaceSession.h"
#include "game/front/MenuData.h"
#include "game/front/BaseState.h"
#include "game/front/StateStack.h"
#include "game/ui/GS_MenuMain.h"
#include "game/ui/GarageManager.h"
#include "game/ui/GP_MPresult.h"
#include "game/ui/GP_Vehicle.h"
#include "game/ui/MenuSignIn.h"
#include "game/net/rooms/CMatching.h"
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
#include "game/net/OnlineSession.h"
#include "netlib/CSocket.h"
#include "netlib/CTransportManager.h"
#include "platform/Platform.h"
#include "platform/bps.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <GLES2/gl2.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "SampleMenusSupport.h"

#include <csignal>
#include <unistd.h>

namespace
{

TEST_F(SampleMenus, FromTheSplashThroughARaceToTheResultsAndBack)
{
    frames(40);
    ASSERT_EQ(menu(), 4);
    // The splash: the title in the accent colour (250, 200, 40) inside its
    // box (112, 150, 800 x 110, 90 pixels high, centred), the hint in white
    // in its box (112, 400, 800 x 50, 32 pixels), the backdrop (12, 16, 28)
    // everywhere else.
    const std::vector<std::uint8_t> splash = picture("sample_splash.png");
    const int title = ink(splash, 112, 150, 800, 110, 250, 200, 40);
    // Nine capitals 90 pixels high: stroke ink between a tenth and a half
    // of their cells.
    EXPECT_GT(title, 9 * 60 * 66 / 10);
    EXPECT_LT(title, 9 * 60 * 66 / 2);
    EXPECT_EQ(ink(splash, 0, 0, kW, 150, 250, 200, 40), 0);
    EXPECT_EQ(ink(splash, 0, 260, kW, 340, 250, 200, 40), 0);
    EXPECT_GT(ink(splash, 112, 400, 800, 50, 255, 255, 255), 500);
    EXPECT_GT(ink(splash, 0, 0, 100, 100, 12, 16, 28), 100 * 100 - 10);

    // A touch anywhere: the movie calls the menus' "Splash_Sreen_Release".
    touch(500, 300);
    frames(40);
    EXPECT_EQ(menu(), 5);
    const std::vector<std::uint8_t> main = picture("sample_main_menu.png");
    // The flat menu overlay: its buttons' panels (24, 40, 72) with their
    // white labels at the top, each 110 x 40: the menu state hides "Exit"
    // (904, 10) and moves "Info" (784, 10) into its place; "Online" stays
    // at (664, 10). The back button and the car views' buttons are hidden
    // in the main menu's state; the title is in the accent colour.
    for (const int x : {904, 664})
    {
        EXPECT_GT(ink(main, x, 10, 110, 40, 24, 40, 72), 110 * 40 / 2) << x;
        EXPECT_GT(ink(main, x, 10, 110, 40, 255, 255, 255), 60) << x;
    }
    EXPECT_EQ(ink(main, 784, 10, 110, 40, 24, 40, 72), 0);
    EXPECT_FALSE(T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU_2D_HUD)->Find("btn_exit")
                     ->get_visible());
    EXPECT_GT(ink(main, 140, 14, 400, 40, 250, 200, 40), 150);
    EXPECT_EQ(ink(main, 790, 520, 220, 66, 200, 64, 32), 0) << "the race button belongs to the car views";
    T_SWFManager* swf = T_SWFManager::GetInstance();
    FlashFXHandler* overlay = swf->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU_2D_HUD);
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(overlay->Find("btn_back"), nullptr);
    EXPECT_FALSE(overlay->Find("btn_back")->get_visible());

    // The main menu movie on the garage's screen: a square (the screen is
    // square to the camera) with its six buttons' panels
    // in the button colour, each 216 x 34 of the movie's 256 x 256 pixels.
    const ScreenBox screen = mainMenuScreen(main);
    ASSERT_GT(screen.width(), 100);
    EXPECT_NEAR(screen.width(), screen.height(), 3);
    for (int k = 0; k < 6; ++k)
    {
        const int w = 200 * screen.width() / 256;
        const int h = 28 * screen.height() / 256;
        const int x = screen.buttonX() - w / 2;
        const int y = screen.buttonY(k) - h / 2;
        EXPECT_GT(ink(main, x, y, w, h, 200, 64, 32), w * h / 2) << k;
    }
    // Its buttons: a press reports the button to the game's value table.
    FlashFXHandler* mainMenu = swf->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU);
    ASSERT_NE(mainMenu, nullptr);
    for (const char* name : {"btnCareer", "btnQuickRace", "btnGarage", "btnMultiplayer", "btnOptions", "btnMoreGames"})
        EXPECT_NE(mainMenu->Find(name), nullptr) << name;
    // The quick race through the menus' own buttons against five AI cars,
    // the player's car driven by keys through the start (quickRace).
    const std::uint32_t racesBefore = game->GetCurrentProfile()->m_racesDriven;
    quickRace();
    ASSERT_FALSE(HasFatalFailure());
    // A win goes on to the result page, a loss to the retry page.
    const bool won = menu() == MENU_RACE_WIN;
    goOnFromTheEndPage();
    ASSERT_EQ(menu(), won ? MENU_RESULT : 39);
    if (!won)
    {
        // The retry page: "Main menu" (700, 250, 300 x 70) goes back.
        const std::vector<std::uint8_t> retry = picture("sample_retry.png");
        EXPECT_GT(ink(retry, 60, 40, 700, 60, 250, 200, 40), 1500);
        EXPECT_GT(ink(retry, 700, 250, 300, 70, 24, 40, 72), 300 * 70 / 2);
        touch(850, 285);
        frames(30);
        EXPECT_EQ(clicked(), "btn_to_main_menu");
        EXPECT_TRUE(menu() == 3 || menu() == 5) << menu();
        // The result page comes after a win only: shown here by hand.
        game->SetCurrentMenu(MENU_RESULT, false);
    }

    // The result page. The game counts the money rows up by writing their
    // labels; the movie shows what the labels hold each frame.
    frames(3);
    ASSERT_EQ(menu(), MENU_RESULT);
    FlashDataBase* values = FlashDataBase::GetInstance();
    values->WriteToDB<const char*>(FDB_prize_cash, "$ 40");
    values->WriteToDB<const char*>(FDB_totalRace_cash, "$ 40");
    frames(2);
    FlashFXHandler* results = swf->GetFxByByFlashFile(FLASH_FILE_RESULT_SCREEN);
    ASSERT_NE(results, nullptr);
    const char* prize = results->GetText(results->Find("prize_cash_txt"));
    EXPECT_STREQ(prize ? prize : "", "$ 40");
    values->WriteToDB<const char*>(FDB_prize_cash, "$ 100");
    values->WriteToDB<const char*>(FDB_totalRace_cash, "$ 100");
    frames(2);
    prize = results->GetText(results->Find("prize_cash_txt"));
    EXPECT_STREQ(prize ? prize : "", "$ 100");
    // The title (60, 30, 700 x 60, 48 pixels) in the accent colour, the eight
    // row names in white from (60, 110) every 52 pixels, the amounts to the
    // right (560 to 860), the two buttons' panels at the bottom.
    const std::vector<std::uint8_t> page = picture("sample_results.png");
    EXPECT_GT(ink(page, 60, 30, 700, 60, 250, 200, 40), 1500);
    for (int row = 0; row < 8; ++row)
        EXPECT_GT(ink(page, 60, 110 + 52 * row, 400, 44, 255, 255, 255), 150) << row;
    EXPECT_GT(ink(page, 560, 110, 300, 44, 255, 255, 255), 150) << "the prize row's amount";
    EXPECT_GT(ink(page, 60, 520, 260, 60, 24, 40, 72), 260 * 60 / 2);
    EXPECT_GT(ink(page, 700, 520, 260, 60, 200, 64, 32), 260 * 60 / 2);

    // "Main menu" (60, 520, 260 x 60) goes back to the main menu.
    touch(190, 550);
    frames(30);
    EXPECT_EQ(clicked(), "btn_back_to_main");
    EXPECT_TRUE(menu() == 3 || menu() == 5) << menu();
    const std::vector<std::uint8_t> back = picture("sample_main_menu_again.png");
    EXPECT_GT(ink(back, 140, 14, 400, 40, 250, 200, 40), 150);
    EXPECT_GT(ink(back, 664, 10, 110, 40, 24, 40, 72), 110 * 40 / 2);
    garageFloorAsBeforeTheRace(main, back);

    // The profile on disk counts the race.
    {
        const std::filesystem::path file = std::filesystem::path(m_gSavPath) / "profile1.sav";
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PlayerProfile onDisk;
        ASSERT_TRUE(ProfileManager::Parse(bytes.data(), bytes.size(), ProfileManager::TableCounts(), onDisk));
        EXPECT_EQ(onDisk.m_racesDriven, racesBefore + 1);
    }

    // The options page by a touch on the main menu screen's "Options" (the
    // fifth button), on the table's screen: its title is the string pack's
    // text; "Deutsch" switches the language, which the profile on disk
    // keeps, and the next page's texts follow.
    {
        const ScreenBox screen = mainMenuScreen(picture("sample_main_menu_screen.png"));
        ASSERT_GT(screen.width(), 100);
        touch(screen.buttonX(), screen.buttonY(4));
        frame();
    }
    EXPECT_EQ(clicked(), "btnOptions");
    frames(10);
    ASSERT_EQ(menu(), 18);
    frames(30);
    const ScreenBox table = screenBox(picture("sample_options.png"), Screen::Table, 1024, 512);
    ASSERT_GT(table.width(), 100) << "the options show on the table's screen";
    EXPECT_NEAR(table.width(), 2 * table.height(), 4);
    FlashFXHandler* optionsPage = swf->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU_OPTION);
    ASSERT_NE(optionsPage, nullptr);
    EXPECT_EQ(text(optionsPage, "title_txt"), "Options");
    // The volume the options show is the profile's, read from the game.
    char volume[64];
    std::snprintf(volume, sizeof volume, "Volume %d", static_cast<int>(game->GetCurrentProfile()->m_masterVolume));
    EXPECT_EQ(text(optionsPage, "volume_txt"), volume);
    // "+" (190 x 90 at (814, 200)) raises the master volume by ten up to a
    // hundred, "-" (at (600, 200)) lowers it, and the profile keeps it;
    // "Units" (404 x 90 at (600, 300)) switches between km/h and mph.
    PlayerProfile* player = game->GetCurrentProfile();
    const int volumeBefore = static_cast<int>(player->m_masterVolume);
    touch(table.x(814 + 95), table.y(200 + 45));
    frames(2);
    EXPECT_EQ(static_cast<int>(player->m_masterVolume), std::min(100, volumeBefore + 10));
    std::snprintf(volume, sizeof volume, "Volume %d", std::min(100, volumeBefore + 10));
    EXPECT_EQ(text(optionsPage, "volume_txt"), volume);
    touch(table.x(600 + 95), table.y(200 + 45));
    frames(2);
    EXPECT_EQ(static_cast<int>(player->m_masterVolume), std::min(100, volumeBefore + 10) - 10);
    const int unitsBefore = player->GetUnitUsed();
    EXPECT_EQ(text(optionsPage, "units_txt"), unitsBefore ? "Speed in mph" : "Speed in km/h");
    touch(table.x(600 + 200), table.y(300 + 45));
    frames(2);
    EXPECT_EQ(player->GetUnitUsed(), unitsBefore ? 0 : 1);
    EXPECT_EQ(text(optionsPage, "units_txt"), unitsBefore ? "Speed in km/h" : "Speed in mph");
    touch(table.x(600 + 200), table.y(300 + 45));
    frames(2);
    EXPECT_EQ(player->GetUnitUsed(), unitsBefore);
    const std::filesystem::path profile = std::filesystem::path(m_gSavPath) / "profile1.sav";
    const auto before = std::filesystem::exists(profile) ? std::filesystem::last_write_time(profile)
                                                         : std::filesystem::file_time_type::min();
    // "Deutsch": 480 x 96 at (524, 88).
    touch(table.x(524 + 240), table.y(88 + 48));
    frames(2);
    EXPECT_EQ(text(optionsPage, "title_txt"), "Optionen");
    ASSERT_TRUE(std::filesystem::exists(profile));
    EXPECT_GT(std::filesystem::last_write_time(profile), before);
    EXPECT_EQ(game->GetCurrentProfile()->GetCurrentLanguage(), StringManager::GetInstance()->m_language);
    // The options' "Back" returns to the main menu, whose "Quick race"
    // opens a page with the new language's title.
    // "Back": 300 x 90 at (20, 410).
    touch(table.x(20 + 150), table.y(410 + 45));
    frames(30);
    EXPECT_TRUE(menu() == 5 || menu() == 6) << menu();
    touchQuickRaceOnTheScreen();
    ASSERT_FALSE(HasFatalFailure());
    frames(10);
    ASSERT_EQ(menu(), 21);
    EXPECT_EQ(text(swf->GetFxByByFlashFile(FLASH_FILE_QUICKRACE), "title_txt"), "Schnelles Rennen");
    // The result page, shown by hand (it follows a won race only), in German.
    game->SetCurrentMenu(MENU_RESULT, false);
    frames(3);
    FlashFXHandler* german = swf->GetFxByByFlashFile(FLASH_FILE_RESULT_SCREEN);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(text(german, "title_txt"), "Rennergebnis");
    const std::vector<std::uint8_t> germanPage = picture("sample_results_de.png");
    EXPECT_GT(ink(germanPage, 60, 30, 700, 60, 250, 200, 40), 1500);
}

// The drift race, picked on the quick race page ("Drift", its eighth race
// button) and driven from the window's keys alone: "up" from the countdown
// to speed, then "down" with "left" held, as a player throws the car into a
// slide. The car drifts: the HUD's drift meter (the race's score over its
// objective, "<metres> m/<metres> m") rises from 0, and the drift's
// message line names the drift and its metres. Alone on the track, and
// left once the score has risen.
TEST_F(SampleMenus, ADriftFromTheKeysScoresInTheDriftRace)
{
    T_SWFManager* swf = T_SWFManager::GetInstance();
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    SampleRaceDevelopment::Request(true);
    touchQuickRaceOnTheScreen();
    ASSERT_FALSE(HasFatalFailure());
    frames(40);
    ASSERT_EQ(menu(), 21);
    const ScreenBox desk = screenBox(picture("sample_quickrace_drift.png"), Screen::Desk, 1024, 512);
    ASSERT_GT(desk.width(), 100) << "the quick race page shows on the desk's screen";
    touch(desk.x(30 + 494 + 235), desk.y(80 + 3 * 86 + 39));
    frame();
    EXPECT_EQ(clicked(), "btn_drift_challenge");
    frames(10);
    ASSERT_EQ(menu(), 11) << "the car view";
    EXPECT_EQ(game->m_raceType, RACE_DRIFT);
    EXPECT_TRUE(swf->SWFInvokeASCallback(FLASH_FILE_MAIN_MENU_2D_HUD, "_root.btn_race", "onRelease", nullptr, 0));
    frames(2);
    ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
    Game::m_numberOfOpponents = 0;
    FlashFXHandler* hud = nullptr;
    const auto score = [&] {
        const std::string shown = text(hud, "hud.container.drift_meter.txt_drift");
        return shown.empty() || !std::isdigit(static_cast<unsigned char>(shown[0])) ? -1 : std::atoi(shown.c_str());
    };
    int driven = -1;
    int slideFrom = -1;
    int firstScore = -1;
    int bestScore = -1;
    bool named = false;
    int pageFrames = 0;
    for (int i = 0; i < 3000 && !(named && bestScore > firstScore && firstScore >= 0); ++i)
    {
        m_now += 33;
        game->GameUpdate(33);
        hud = swf->GetFxByByFlashFile(FLASH_FILE_HUD);
        RaceCar* player = game->GetPlayer(0);
        const auto* state = dynamic_cast<const GS_Race*>(game->GetCurrentState());
        if (state && state->IsLoading())
            game->GameRender();
        else if (state && (menu() == MENU_RACE_TRACK_PREVIEW || menu() == MENU_RACE_START))
        {
            if (++pageFrames % 10 == 5)
                touch(500, 300);
        }
        else if (driven < 0 && menu() == kCountdownMenu && player)
        {
            key(kKeyUp, true);
            driven = 0;
        }
        else if (driven >= 0 && menu() == MENU_RACE_NORMAL && player)
        {
            ++driven;
            if (firstScore < 0)
                firstScore = score();
            // Fast on the start's straight: off the throttle, on the brake
            // and to the left.
            if (slideFrom < 0 && player->m_speed > 150.0f)
            {
                slideFrom = driven;
                key(kKeyUp, false);
                key(kKeyDown, true);
                key(kKeyLeft, true);
            }
            if (slideFrom >= 0 && driven == slideFrom + 20)
            {
                key(kKeyDown, false);
                key(kKeyUp, true);
            }
            bestScore = std::max(bestScore, score());
            for (const char* line : {"hud.msg1", "hud.msg2", "hud.msg3"})
                named = named || text(hud, line) == "DRIFT";
        }
        game->GetStateStack()->DoStateChange();
    }
    key(kKeyUp, false);
    key(kKeyDown, false);
    key(kKeyLeft, false);
    ASSERT_GE(slideFrom, 0) << "the car reached speed from the keys";
    EXPECT_EQ(firstScore, 0) << "the drift meter starts at 0";
    EXPECT_GT(bestScore, firstScore) << "the drift meter rose";
    EXPECT_TRUE(named) << "the drift's message line";
    SampleRaceDevelopment::End();
    SampleRaceDevelopment::Request(false);
}

// A quick race the player wins (alone on the track): the win page goes on
// to the result page, whose "Continue" leads to the retry page (no career
// event to go on to) and its "Main menu" back to the main menu.
TEST_F(SampleMenus, AWonQuickRaceGoesOnToTheResultPage)
{
    frames(40);
    touch(500, 300);
    frames(40);
    ASSERT_EQ(menu(), 5);
    quickRace(0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(menu(), MENU_RACE_WIN);
    goOnFromTheEndPage();
    ASSERT_EQ(menu(), MENU_RESULT);
    frames(60);
    const std::vector<std::uint8_t> page = picture("sample_results_won.png");
    EXPECT_GT(ink(page, 60, 30, 700, 60, 250, 200, 40), 1500);
    EXPECT_GT(ink(page, 560, 110, 300, 44, 255, 255, 255), 150) << "the prize row's amount";
    // "Continue" (700, 520, 260 x 60).
    touch(830, 550);
    frames(10);
    EXPECT_EQ(clicked(), "result_next_btn");
    ASSERT_EQ(menu(), 39);
    // A quick race offers its retry and the main menu, no next event and no
    // career; the page names the race ("set_next_event_grp").
    frames(3);
    FlashFXHandler* retry = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_END_RACE_SINGLE_2);
    ASSERT_NE(retry, nullptr);
    for (const char* name : {"btn_retry", "btn_to_main_menu"})
        EXPECT_TRUE(retry->Find(name) && retry->Find(name)->get_visible()) << name;
    for (const char* name : {"btn_next_event", "btn_to_career_menu"})
        EXPECT_TRUE(retry->Find(name) && !retry->Find(name)->get_visible()) << name;
    EXPECT_EQ(text(retry, "event_txt"), "Alps - Normal race");
    touch(850, 285);
    frames(30);
    EXPECT_TRUE(menu() == 3 || menu() == 5) << menu();
}

// Every display object of the game's HUD table is in the sample HUD movie,
// and the HUD's calls show on it: speed, the nitro gauge, a message line.
TEST_F(SampleMenus, TheSampleHudHoldsEveryPathOfTheHudTable)
{
    T_SWFManager* swf = T_SWFManager::GetInstance();
    game->GetStateStack()->m_currentMenu = MENU_RACE_NORMAL;
    swf->SWFLoad();
    FlashFXHandler* movie = swf->GetFxByByFlashFile(FLASH_FILE_HUD);
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->IsLoaded());
    FlashDataBase::GetInstance()->InitDB();
    RaceHud hud;
    hud.LookUpHandles();
    for (int i = 0; i < RaceHud::HANDLE_COUNT; ++i)
        EXPECT_NE(hud.Get(i), nullptr) << RaceHud::aHUD_HANDLES[i];
    EXPECT_TRUE(hud.UpdateHudItemDouble("applyNITRO", FDB_hud_nitroValue, 40.0));
    EXPECT_TRUE(hud.UpdateHudItemChar("applyMessageIGM1", FDB_PrimeText, "Go!"));
    const char* message = movie->GetText(movie->Find("hud.msg1"));
    EXPECT_STREQ(message ? message : "", "Go!");
    flint::character* bar = movie->Find("hud.container.nitro_gauge.bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(bar->get_matrix().get_x_scale(), 0.40, 0.01);
    for (const char* path : {"hud.hud_movie_clip_controller", "hud.btn_igm", "hud.end_screen"})
        EXPECT_NE(movie->Find(path), nullptr) << path;
    // The side panels' counters show what the race counted, past twenty
    // too (21 takedowns of an objective of 3, a place of 12 among 24).
    const struct
    {
        int slot;
        int entry;
        int value;
        const char* path;
    } counters[] = {{17, FDB_current_takedown, 21, "hud.container.counter_left.current_value.digit"},
                    {18, FDB_objective_takedown, 3, "hud.container.counter_left.total_value.digit"},
                    {32, FDB_hud_playerPosition, 12, "hud.container.counter_right.current_value.digit"},
                    {33, FDB_totalPlayers, 24, "hud.container.counter_right.total_value.digit"}};
    for (const auto& c : counters)
    {
        hud.HudGotoFrame(c.slot, c.entry, c.value);
        EXPECT_EQ(text(movie, c.path), std::to_string(c.value)) << c.path;
    }

    // The win and lose pages' end screen: hidden until "showEndScreen" of
    // "hud.hud_movie_clip_controller", which shows the result title, the
    // place from the value table and the stars.
    EXPECT_FALSE(movie->Find("hud.end_screen")->get_visible());
    FlashDataBase::GetInstance()->WriteToDB<int>(FDB_player_position, 2);
    flint::smart_ptr<flint::as_object> result(new flint::as_object(movie->GetPlayer()));
    result->set_member(flint::rt_stringi("result"), flint::as_value("You win"));
    result->set_member(flint::rt_stringi("rankNum"), flint::as_value(3));
    const flint::as_value argument(result.get_ptr());
    EXPECT_TRUE(swf->SWFInvokeASCallback(FLASH_FILE_HUD, "hud.hud_movie_clip_controller", "showEndScreen", &argument,
                                         1));
    EXPECT_TRUE(movie->Find("hud.end_screen")->get_visible());
    EXPECT_EQ(text(movie, "hud.end_screen.result_txt"), "You win");
    EXPECT_EQ(text(movie, "hud.end_screen.rank_txt"), "Place 2");
    EXPECT_EQ(text(movie, "hud.end_screen.stars_txt"), "Stars 3");
    // Outside a career event (and for a lost race) the game sends
    // "obj1Text" false: the stars, which rate career events, stay away.
    result->set_member(flint::rt_stringi("rankNum"), flint::as_value(0));
    result->set_member(flint::rt_stringi("obj1Text"), flint::as_value(false));
    EXPECT_TRUE(swf->SWFInvokeASCallback(FLASH_FILE_HUD, "hud.hud_movie_clip_controller", "showEndScreen", &argument,
                                         1));
    EXPECT_EQ(text(movie, "hud.end_screen.result_txt"), "You win");
    EXPECT_EQ(text(movie, "hud.end_screen.stars_txt"), "");
}

// The network race's results lead back to the room or to the multiplayer
// page (its rooms, its sign-in or the weekly challenge, never the main
// menu): the buttons say so, in English and in German.
TEST_F(SampleMenus, TheNetworkResultsButtonsNameWhereTheyLead)
{
    T_SWFManager* swf = T_SWFManager::GetInstance();
    const struct
    {
        int language;
        const char* room;
        const char* page;
    } cases[] = {{1, "Back to the room", "Multiplayer"}, {3, "Zur\u00fcck zum Raum", "Mehrspieler"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        game->GetCurrentProfile()->SetCurrentLanguage(c.language);
        StringManager::GetInstance()->m_language = c.language;
        StringManager::GetInstance()->RefreshPacks(1);
        swf->SWFUnLoad(true);
        game->GetStateStack()->m_currentMenu = MENU_MP_RESULT;
        swf->SWFLoad();
        FlashFXHandler* results = swf->GetFxByByFlashFile(FLASH_FILE_END_RACE_MULTI);
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(text(results, "btnLobby.label"), c.room);
        EXPECT_EQ(text(results, "btnMainMenu.label"), c.page);
    }
}

// WCAG's relative luminance of an sRGB colour and the contrast of two.
double luminance(const std::uint8_t* p)
{
    double l[3];
    for (int c = 0; c < 3; ++c)
    {
        const double v = p[c] / 255.0;
        l[c] = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
}

// The contrast of a label in a box of the picture: its ink (the pixels of
// the label's colour, within 40) against the box's most common other
// colour, what lies under the label.
double labelContrast(const std::vector<std::uint8_t>& rgba, int x0, int y0, int w, int h, int r, int g, int b)
{
    std::map<std::uint32_t, int> under;
    double text = -1.0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
        {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
            if (std::abs(p[0] - r) <= 40 && std::abs(p[1] - g) <= 40 && std::abs(p[2] - b) <= 40)
                text = std::max(text, luminance(p));
            else
                ++under[static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]];
        }
    if (text < 0.0 || under.empty())
        return 0.0;
    const auto most = std::max_element(under.begin(), under.end(),
                                       [](const auto& a, const auto& c) { return a.second < c.second; });
    const std::uint8_t back[3] = {static_cast<std::uint8_t>(most->first >> 16),
                                  static_cast<std::uint8_t>(most->first >> 8), static_cast<std::uint8_t>(most->first)};
    const double l = luminance(back);
    return (std::max(text, l) + 0.05) / (std::min(text, l) + 0.05);
}

// A box of screen pixels, its edges included; empty while x1 < x0.
struct PixelBox
{
    int x0 = kW;
    int y0 = kH;
    int x1 = -1;
    int y1 = -1;
    bool empty() const { return x1 < x0; }
    bool holds(const PixelBox& other) const
    {
        return !empty() && !other.empty() && other.x0 >= x0 && other.x1 <= x1 && other.y0 >= y0 && other.y1 <= y1;
    }
};

std::ostream& operator<<(std::ostream& out, const PixelBox& box)
{
    return out << "(" << box.x0 << ", " << box.y0 << ") to (" << box.x1 << ", " << box.y1 << ")";
}

// Where a text's ink lies: the pixels that differ between two draws of the
// same frame, one with the text and one without it.
PixelBox inkBetween(const std::vector<std::uint8_t>& with, const std::vector<std::uint8_t>& without)
{
    PixelBox box;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const std::size_t at = (static_cast<std::size_t>(y) * kW + x) * 4;
            const int change = std::abs(with[at] - without[at]) + std::abs(with[at + 1] - without[at + 1]) +
                               std::abs(with[at + 2] - without[at + 2]);
            if (change <= 24)
                continue;
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x);
            box.y1 = std::max(box.y1, y);
        }
    return box;
}

// The panel under a point of a frame drawn without the text on it: the
// pixels of the panel's colour (within 40 of r, g, b) in a row left and
// right of the point, and in a column up and down from it.
PixelBox panelAround(const std::vector<std::uint8_t>& rgba, int x, int y, int r, int g, int b)
{
    const auto panel = [&](int px, int py) {
        if (px < 0 || py < 0 || px >= kW || py >= kH)
            return false;
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(py) * kW + px) * 4];
        return std::abs(p[0] - r) <= 40 && std::abs(p[1] - g) <= 40 && std::abs(p[2] - b) <= 40;
    };
    PixelBox box;
    if (!panel(x, y))
        return box;
    box.x0 = box.x1 = x;
    box.y0 = box.y1 = y;
    while (panel(box.x0 - 1, y))
        --box.x0;
    while (panel(box.x1 + 1, y))
        ++box.x1;
    while (panel(x, box.y0 - 1))
        --box.y0;
    while (panel(x, box.y1 + 1))
        ++box.y1;
    return box;
}

// A button's label as drawn: on one line (its ink no taller than the given
// line) and inside its button (x0, y0) to (x1, y1) in screen pixels with at
// least 3 pixels to spare at each edge. draw(keep) draws the frame and reads
// it (keep: into its PNG file, the picture with the label).
void expectLabelInItsButton(const char* what, flint::character* label, const PixelBox& button, double line,
                            const std::function<std::vector<std::uint8_t>(bool)>& draw)
{
    ASSERT_NE(label, nullptr) << what;
    const std::vector<std::uint8_t> with = draw(true);
    label->set_visible(false);
    const std::vector<std::uint8_t> without = draw(false);
    label->set_visible(true);
    const PixelBox ink = inkBetween(with, without);
    ASSERT_FALSE(ink.empty()) << what << ": the label shows";
    const PixelBox spared{ink.x0 - 3, ink.y0 - 3, ink.x1 + 3, ink.y1 + 3};
    EXPECT_TRUE(button.holds(spared)) << what << ": the label " << ink << " in its button " << button;
    EXPECT_LE(ink.y1 - ink.y0 + 1, line) << what << ": the label " << ink << " on one line";
}

// The unlocks page's notices to come, these alone.
void queueUnlocks(std::initializer_list<UnlockInfos> items)
{
    UnlockManager* unlocks = UnlockManager::GetInstance();
    ASSERT_NE(unlocks, nullptr);
    unlocks->ClearAllUnlock();
    for (const UnlockInfos& item : items)
        unlocks->AddUnlockedItem(item);
}

// Which of the pause menu's three buttons (352, 210 + 70 k, 320 x 56) wear
// the keys' focus as the main menu's focused button does: a ring 4 pixels
// wide in the accent colour inside its edges (2 x 320 x 4 + 2 x 48 x 4 =
// 2944 pixels), "1" for each ringed, "0" for each without a trace of it.
std::string pauseMenuFocus(const std::vector<std::uint8_t>& shot)
{
    std::string which;
    for (int k = 0; k < 3; ++k)
    {
        const int accent = ink(shot, 352, 210 + 70 * k, 320, 56, 250, 200, 40);
        EXPECT_TRUE(accent == 0 || accent > 2944 * 9 / 10) << "button " << k << ": " << accent;
        which += accent > 2944 * 9 / 10 ? "1" : "0";
    }
    return which;
}

} // namespace

// The race HUD and the pause menu as the race state shows them on the
// sample track: the static parts of the HUD (the place and lap labels, the
// nitro gauge and its label, the speed's unit, the pause button) where the
// movie places them, and the pause menu once the race asks for it.
TEST_F(SampleMenus, TheRaceShowsTheHudAndThePauseMenu)
{
    openTrackPreview();
    ASSERT_TRUE(game->GetCurrentState()->IsStateOfKind("GS_Race"));
    const std::vector<std::uint8_t> hudPicture = picture("sample_hud.png");
    // "LAP" (340, 62), 18 pixels, accent ("POS" at (170, 62) waits for the
    // grid: nobody has a place over the track preview); "NITRO"
    // (416, 517); "SPEED" under the speed (730, 514); the gauge bar
    // (104, 519, 300 x 18) in (40, 200, 255), filled to the race's starting
    // nitro of 32.1 %; the pause button's panel (944, 70, 70 x 50) only
    // while driving, not over the track preview.
    EXPECT_EQ(ink(hudPicture, 170, 60, 60, 30, 250, 200, 40), 0);
    EXPECT_GT(ink(hudPicture, 340, 60, 60, 30, 250, 200, 40), 40);
    EXPECT_GT(ink(hudPicture, 412, 515, 110, 30, 250, 200, 40), 60);
    EXPECT_GT(ink(hudPicture, 730, 514, 180, 30, 250, 200, 40), 40);
    EXPECT_NEAR(ink(hudPicture, 104, 521, 300, 18, 40, 200, 255), 300 * 18 * 0.321, 300 * 18 * 0.03);
    EXPECT_EQ(ink(hudPicture, 944, 70, 70, 50, 24, 40, 72), 0);
    // The speed's panel (720, 450, 200 x 96) is opaque: the pixels away
    // from its texts are the panel colour (24, 40, 72) over whatever the
    // race drew under it.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    frame();
    const std::vector<std::uint8_t> overBlack = picture("sample_hud_over_black.png");
    const auto rgbAt = [&](int x, int y) {
        const std::uint8_t* p = &overBlack[(static_cast<std::size_t>(y) * kW + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const int panel[3] = {24, 40, 72};
    for (const auto& [x, y] : {std::pair{723, 453}, std::pair{914, 500}, std::pair{917, 537}})
    {
        const std::vector<int> got = rgbAt(x, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], panel[c], 2) << "(" << x << ", " << y << ") channel " << c;
    }
    // The speed reads "0" with its unit until the race runs.
    FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(text(hud, "hud.container.speed_value.txt"), "0 km/h");

    // The pause menu: hidden until the race pauses into it ("menu_main.onFocusIn").
    FlashFXHandler* pause = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_IG_MENU);
    ASSERT_NE(pause, nullptr);
    ASSERT_NE(pause->Find("menu_main"), nullptr);
    EXPECT_FALSE(pause->Find("menu_main")->get_visible());
    // (The preview's track shows the red of its walls here and there.)
    EXPECT_LT(ink(hudPicture, 352, 220, 320, 56, 200, 64, 32), 320 * 56 / 4);
    static_cast<GS_Race*>(game->GetCurrentState())->PauseToIGM(0);
    frames(2);
    EXPECT_TRUE(pause->Find("menu_main")->get_visible());
    const std::vector<std::uint8_t> paused = picture("sample_pause.png");
    // The title "Paused" (312, 150, 400 x 50) and three buttons (352, 210 +
    // 70 k, 320 x 56) with their white labels.
    EXPECT_GT(ink(paused, 312, 150, 400, 50, 250, 200, 40), 200);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_GT(ink(paused, 352, 210 + 70 * k, 320, 56, 200, 64, 32), 320 * 56 / 2) << k;
        EXPECT_GT(ink(paused, 352, 210 + 70 * k, 320, 56, 255, 255, 255), 100) << k;
    }
    // The keys' focus shows as the main menu's does, on "Resume" as the menu
    // opens, none round the others.
    EXPECT_EQ(pauseMenuFocus(paused), "100");
    // A lost connection says so inside the panel, under the buttons, in
    // white that reads on it: the notice's ink (the pixels that change when
    // it is hidden) lies within the panel's colour around it, and no part
    // of it on the race below.
    static_cast<GS_Race*>(game->GetCurrentState())->PauseToIGM(12);
    frames(2);
    EXPECT_EQ(text(pause, "lost_txt"), "Connection lost");
    flint::character* notice = pause->Find("lost_txt");
    ASSERT_NE(notice, nullptr);
    // (Whole frames: the paused race draws its scene after an update.)
    frame();
    const std::vector<std::uint8_t> withNotice = picture("sample_pause_connection_lost.png");
    notice->set_visible(false);
    frame();
    const std::vector<std::uint8_t> withoutNotice = picture();
    notice->set_visible(true);
    frame();
    const PixelBox ink = inkBetween(withNotice, withoutNotice);
    ASSERT_FALSE(ink.empty()) << "the notice shows";
    const PixelBox onPanel = panelAround(withoutNotice, (ink.x0 + ink.x1) / 2, (ink.y0 + ink.y1) / 2, 24, 40, 72);
    EXPECT_TRUE(onPanel.holds(ink)) << "the notice " << ink << " on the panel " << onPanel;
    EXPECT_GE(onPanel.x1 - onPanel.x0, 300) << "the pause panel, " << onPanel;
    EXPECT_GE(labelContrast(withNotice, ink.x0, ink.y0, ink.x1 - ink.x0 + 1, ink.y1 - ink.y0 + 1, 255, 255, 255), 4.5);
    // The pad walks the buttons, the ring with it, and Enter reports the
    // button the ring is round.
    T_SWFManager::GetInstance()->SWFInvokeASCallback(FLASH_FILE_IG_MENU, "_root", "onDown", nullptr, 0);
    frame();
    EXPECT_EQ(pauseMenuFocus(picture("sample_pause_down.png")), "010");
    T_SWFManager::GetInstance()->SWFInvokeASCallback(FLASH_FILE_IG_MENU, "_root", "onUp", nullptr, 0);
    T_SWFManager::GetInstance()->SWFInvokeASCallback(FLASH_FILE_IG_MENU, "_root", "onUp", nullptr, 0);
    frame();
    EXPECT_EQ(pauseMenuFocus(picture("sample_pause_up_twice.png")), "001");
    T_SWFManager::GetInstance()->SWFInvokeASCallback(FLASH_FILE_IG_MENU, "_root", "onDown", nullptr, 0);
    T_SWFManager::GetInstance()->SWFInvokeASCallback(FLASH_FILE_IG_MENU, "_root", "onDown", nullptr, 0);
    frame();
    EXPECT_EQ(pauseMenuFocus(picture("sample_pause_down_again.png")), "010");
    T_SWFManager::GetInstance()->SWFInvokeASCallback(FLASH_FILE_IG_MENU, "_root", "onEnter", nullptr, 0);
    EXPECT_EQ(clicked(), "restart_btn");
}

// The HUD's labels read against the race under them (at least 4.5:1), and
// the lose page says that the race is lost and what to press.
TEST_F(SampleMenus, TheHudLabelsReadAndTheLosePageSaysWhatToPress)
{
    openTrackPreview();
    ASSERT_TRUE(game->GetCurrentState()->IsStateOfKind("GS_Race"));
    game->GameRender();
    const std::vector<std::uint8_t> hudPicture = picture("sample_hud_contrast.png");
    // "LAP" (150 x 30 at (270, 60); "POS" beside it shows once the grid is
    // set, on the same panel), "NITRO" (110 x 30 at (412, 515)), "SPEED"
    // (180 x 30 at (730, 514)), in the accent colour; the preview's prompt
    // "Touch to continue" (520 x 44 at (252, 394)) in white.
    const struct
    {
        const char* label;
        int x, y, w, h, r, g, b;
    } labels[] = {{"LAP", 270, 60, 150, 30, 250, 200, 40},
                  {"NITRO", 412, 515, 110, 30, 250, 200, 40},
                  {"SPEED", 730, 514, 180, 30, 250, 200, 40},
                  {"Touch to continue", 252, 394, 520, 44, 255, 255, 255}};
    for (const auto& l : labels)
        EXPECT_GE(labelContrast(hudPicture, l.x, l.y, l.w, l.h, l.r, l.g, l.b), 4.5) << l.label;
    // The lose page: the end screen (800 x 220 at (112, 160)) says so, in
    // the accent colour and white.
    game->SetCurrentMenu(MENU_RACE_LOSE, false);
    frames(20);
    ASSERT_EQ(menu(), MENU_RACE_LOSE);
    FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(text(hud, "hud.end_screen.result_txt"), "You lost the race");
    EXPECT_EQ(text(hud, "hud.end_screen.rank_txt"), "Touch the screen or press Enter to go on");
    const std::vector<std::uint8_t> lost = picture("sample_lose_page.png");
    EXPECT_GT(ink(lost, 112, 170, 800, 60, 250, 200, 40), 1000) << "the result line shows";
    EXPECT_GT(ink(lost, 112, 240, 800, 50, 255, 255, 255), 1000) << "what to press shows";
    // Enter goes on, as the page says.
    press(kKeyEnter);
    frames(5);
    EXPECT_EQ(menu(), 39);
}

// In German the prompt "Berühren zum Weitermachen" stays on its dark panel
// at both ends, over the track preview and on the win page: its ink (the
// pixels that change when the text is hidden) lies within the panel's
// colour around it. German is the player's choice on the options page.
TEST_F(SampleFrontEnd, TheTouchPromptFitsItsPanelInGerman)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    chooseGerman("sample_prompt_options.png");
    ASSERT_FALSE(HasFatalFailure());
    openTrackPreview();
    ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
    const char* const promptPath = "hud.mc_touchToSkip.txt_touchToSkip.tf";
    const auto promptShown = [] {
        FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
        const flint::character* panel = hud != nullptr ? hud->Find("hud.mc_touchToSkip") : nullptr;
        return panel != nullptr && panel->get_visible();
    };
    const auto expectOnItsPanel = [&](const char* page, const char* pictureName) {
        ASSERT_TRUE(promptShown()) << page << " offers the prompt";
        FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
        flint::character* prompt = hud->Find(promptPath);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(text(hud, promptPath), "Ber\u00fchren zum Weitermachen") << page;
        game->GameRender();
        const std::vector<std::uint8_t> with = picture(pictureName);
        prompt->set_visible(false);
        game->GameRender();
        const std::vector<std::uint8_t> without = picture();
        prompt->set_visible(true);
        game->GameRender();
        const PixelBox ink = inkBetween(with, without);
        ASSERT_FALSE(ink.empty()) << page << ": the prompt shows";
        const PixelBox panel = panelAround(without, (ink.x0 + ink.x1) / 2, (ink.y0 + ink.y1) / 2, 24, 40, 72);
        EXPECT_TRUE(panel.holds(ink)) << page << ": the prompt " << ink << " on its panel " << panel;
    };
    expectOnItsPanel("the track preview", "sample_prompt_preview_de.png");
    // The win page offers it after a few seconds.
    game->SetCurrentMenu(MENU_RACE_WIN, false);
    for (int i = 0; i < 300 && !(menu() == MENU_RACE_WIN && promptShown()); ++i)
        frame();
    ASSERT_EQ(menu(), MENU_RACE_WIN);
    expectOnItsPanel("the win page", "sample_prompt_win_de.png");
}

// A quick race as a person starts it, without the development race's
// hooks: a touch skips the track preview and the race start, whose
// touch-to-skip prompt the HUD shows; the tutorial the race start shows to a
// player new to the control scheme or the race type (the sample string
// packs' titles "Steering" and "Speed" for the scheme, "Normal race" for a
// normal race, whose line says how it is won: at places 1 to 3) goes on message by
// message at a touch; then the countdown and the race run.
TEST_F(SampleMenus, AQuickRaceStartsByTouchesThroughTheTutorial)
{
    frames(40);
    touch(500, 300);
    frames(40);
    ASSERT_EQ(menu(), 5);
    PlayerProfile* profile = game->GetCurrentProfile();
    const int control = profile->GetControlTypeUsed();
    std::vector<std::string> titles;
    if (!profile->ControlSchemeUsed(control))
        titles = {"Steering", "Speed"};
    if (!profile->PlayedRaceType(RACE_NORMAL))
        titles.push_back("Normal race");
    T_SWFManager* swf = T_SWFManager::GetInstance();
    touchQuickRaceOnTheScreen();
    ASSERT_FALSE(HasFatalFailure());
    frames(10);
    ASSERT_EQ(menu(), 21);
    EXPECT_TRUE(swf->SWFInvokeASCallback(FLASH_FILE_QUICKRACE, "_root.btn_normal_race", "onRelease", nullptr, 0));
    frames(10);
    EXPECT_TRUE(swf->SWFInvokeASCallback(FLASH_FILE_MAIN_MENU_2D_HUD, "_root.btn_race", "onRelease", nullptr, 0));
    frames(2);
    ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
    // The race loads; the preview shows its prompt.
    for (int i = 0; i < 300 && !swf->GetFxByByFlashFile(FLASH_FILE_HUD); ++i)
        frame();
    frames(20);
    FlashFXHandler* hud = swf->GetFxByByFlashFile(FLASH_FILE_HUD);
    ASSERT_NE(hud, nullptr);
    ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
    const auto shown = [&](const char* path) {
        const flint::character* c = hud->Find(path);
        return c != nullptr && c->get_visible();
    };
    EXPECT_TRUE(shown("hud.mc_touchToSkip")) << "the preview offers a touch to skip it";
    EXPECT_TRUE(shown("hud.mc_touchToSkip.btn_skip"));
    touch(500, 300);
    // The skipped preview fades to black before the race start (its camera
    // points would play for seven seconds).
    for (int i = 0; i < 120 && menu() == MENU_RACE_TRACK_PREVIEW; ++i)
        frame();
    frames(2);
    ASSERT_EQ(menu(), MENU_RACE_START);
    EXPECT_TRUE(shown("hud.mc_touchToSkip")) << "the race start offers a touch to skip it";
    touch(500, 300);
    frames(10);
    std::vector<std::string> seen;
    for (int i = 0; i < 10 && menu() == MENU_RACE_START; ++i)
    {
        ASSERT_TRUE(shown("menu_Tutorial")) << "the race start waits on its tutorial";
        seen.push_back(text(hud, "menu_Tutorial.mc_title.mc_title_text.tf"));
        if (seen.back() == "Normal race")
            EXPECT_EQ(text(hud, "menu_Tutorial.txt_tutorial_Info.txt_label"), "Finish in the top three to win");
        if (seen.size() == 1)
        {
            // The message in the middle of the screen (the panel at (132,
            // 170), 760 x 200; its title, 36 pixels, in the accent colour).
            const std::vector<std::uint8_t> tutorial = picture("sample_tutorial.png");
            EXPECT_GT(ink(tutorial, 152, 190, 720, 50, 250, 200, 40), 300);
            EXPECT_GT(ink(tutorial, 152, 260, 720, 40, 255, 255, 255), 300);
        }
        touch(500, 300);
        frames(10);
    }
    EXPECT_EQ(seen, titles);
    EXPECT_FALSE(shown("menu_Tutorial"));
    // The countdown, then the race.
    for (int i = 0; i < 400 && menu() != MENU_RACE_NORMAL; ++i)
        frame();
    EXPECT_EQ(menu(), MENU_RACE_NORMAL);
    // The HUD's counters as they show: lap 1 of the normal race's 3, six
    // cars on the track.
    frames(2);
    EXPECT_EQ(text(hud, "hud.container.counter_right.current_value.digit"), "1");
    EXPECT_EQ(text(hud, "hud.container.counter_right.total_value.digit"), "3");
    EXPECT_EQ(text(hud, "hud.container.counter_left.total_value.digit"), "6");
    // However the race scales the HUD's panels, the speed panel (200 x 90
    // pixels) stays on the screen.
    frames(30);
    flint::character* speed = hud->Find("hud.container.speed_value");
    ASSERT_NE(speed, nullptr);
    flint::point corner;
    speed->get_world_matrix().transform(&corner, flint::point(200.0f * 20.0f, 90.0f * 20.0f));
    EXPECT_LE(corner.m_x / 20.0f, kW + 1.0f);
    EXPECT_LE(corner.m_y / 20.0f, kH + 1.0f);
    EXPECT_NE(speed->get_world_matrix().get_x_scale(), 0.0f);

    // Escape pauses the race; the window's arrow keys walk the pause menu's
    // buttons with the focus ring round the one Enter takes.
    press(kKeyEscape);
    frames(3);
    ASSERT_TRUE(swf->GetFxByByFlashFile(FLASH_FILE_IG_MENU)->Find("menu_main")->get_visible()) << "paused";
    EXPECT_EQ(pauseMenuFocus(picture("sample_pause_keys.png")), "100");
    press(kKeyDown);
    EXPECT_EQ(pauseMenuFocus(picture("sample_pause_keys_down.png")), "010");
    press(kKeyUp);
    EXPECT_EQ(pauseMenuFocus(picture("sample_pause_keys_up.png")), "100");
    press(kKeyEnter);
    frames(10);
    EXPECT_EQ(menu(), MENU_RACE_NORMAL) << "\"Resume\" taken";
    // The menu's buttons gone from the race (the countdown's "GO" may show
    // in the accent colour where they stood).
    const std::vector<std::uint8_t> resumed = picture("sample_pause_keys_resumed.png");
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(ink(resumed, 352, 210 + 70 * k, 320, 56, 200, 64, 32), 320 * 56 / 4) << k;
}

// A key tapped on the pause menu of a running race moves the focus ring one
// button however short the tap: its press and release within one frame (a
// quick tap, or a slow frame on a loaded machine) or a frame apart.
TEST_F(SampleMenus, AKeyTapMovesThePauseMenusFocusOneButtonHoweverShort)
{
    openTrackPreview();
    ASSERT_TRUE(game->GetCurrentState()->IsStateOfKind("GS_Race"));
    game->SetCurrentMenu(MENU_RACE_NORMAL, false);
    frames(3);
    ASSERT_EQ(menu(), MENU_RACE_NORMAL);
    press(kKeyEscape);
    frames(3);
    FlashFXHandler* pause = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_IG_MENU);
    ASSERT_TRUE(pause != nullptr && pause->Find("menu_main")->get_visible()) << "paused";
    ASSERT_EQ(pauseMenuFocus(picture()), "100");
    // The ring goes round: a tap taken twice lands two buttons on.
    const struct
    {
        const char* how;
        int code;
        bool withinOneFrame;
        const char* focus;
    } taps[] = {
        {"Down within one frame", kKeyDown, true, "010"},
        {"Down a frame apart", kKeyDown, false, "001"},
        {"Up within one frame", kKeyUp, true, "010"},
        {"Up a frame apart", kKeyUp, false, "100"},
        {"Up within one frame, round to the last", kKeyUp, true, "001"},
    };
    for (const auto& t : taps)
    {
        if (t.withinOneFrame)
            tap(t.code);
        else
            press(t.code);
        frame();
        EXPECT_EQ(pauseMenuFocus(picture()), t.focus) << t.how;
    }
}

// A quick race as a player opens it from the main menu: "Quick race" on the
// main menu's screen, "Normal race" on the quick race page, the car view's
// race button; the race loads behind its loading screen and opens on its
// track preview, which offers a touch to go on.
class SampleRaceOpening : public SampleMenus
{
protected:
    // Opponents: the quick race's five unless given.
    void openQuickRace(int opponents = -1)
    {
        toMainMenu();
        ASSERT_FALSE(HasFatalFailure());
        touchQuickRaceOnTheScreen();
        ASSERT_FALSE(HasFatalFailure());
        frames(40);
        ASSERT_EQ(menu(), 21);
        const ScreenBox desk = screenBox(picture(), Screen::Desk, 1024, 512);
        ASSERT_GT(desk.width(), 100) << "the quick race page shows on the desk's screen";
        touch(desk.x(30 + 235), desk.y(80 + 39));
        frame();
        EXPECT_EQ(clicked(), "btn_normal_race");
        frames(10);
        ASSERT_EQ(menu(), MENU_TUNING) << "the car view";
        EXPECT_TRUE(T_SWFManager::GetInstance()->SWFInvokeASCallback(
            FLASH_FILE_MAIN_MENU_2D_HUD, "_root.btn_race", "onRelease", nullptr, 0));
        frames(2);
        ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
        if (opponents >= 0)
            Game::m_numberOfOpponents = opponents;
        for (int i = 0; i < 600 && !hudShows("hud.mc_touchToSkip"); ++i)
            frame();
        ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
        ASSERT_TRUE(hudShows("hud.mc_touchToSkip")) << "the track preview offers a touch to go on";
    }
    // From the track preview by touches (the preview's and the start's skip
    // button, the tutorial's messages) to the countdown.
    void touchOnToTheCountdown()
    {
        for (int i = 0; i < 1200 && menu() != MENU_RACE_COUNTDOWN; ++i)
        {
            if (i % 10 == 5)
                touch(500, 300);
            else
                frame();
        }
        ASSERT_EQ(menu(), MENU_RACE_COUNTDOWN);
    }
    bool hudShows(const char* path) const
    {
        FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
        const flint::character* ch = hud != nullptr ? hud->Find(path) : nullptr;
        return ch != nullptr && ch->get_visible();
    }
    bool pauseMenuShown() const
    {
        FlashFXHandler* pause = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_IG_MENU);
        const flint::character* ch = pause != nullptr ? pause->Find("menu_main") : nullptr;
        return ch != nullptr && ch->get_visible();
    }
    // Escape opens the pause menu (its picture saved under the name), its
    // focus ring on "Resume"; each key then moves the ring to where it is
    // given ("100": on the first of the three buttons).
    void walkThePauseMenu(const char* page, const char* pictureName,
                          std::initializer_list<std::pair<int, const char*>> keys)
    {
        press(kKeyEscape);
        frames(3);
        ASSERT_TRUE(pauseMenuShown()) << page << ": Escape pauses";
        EXPECT_EQ(pauseMenuFocus(picture(pictureName)), "100") << page;
        for (const auto& [code, focus] : keys)
        {
            press(code);
            EXPECT_EQ(pauseMenuFocus(picture()), focus) << page << ", key " << code;
        }
    }
    // The pause menu's three buttons (352, 210 + 70 k, 320 x 56) gone from
    // the picture (the race under them shows the red of its walls here and
    // there).
    void expectThePauseMenuGone(const char* page)
    {
        const std::vector<std::uint8_t> shot = picture();
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(ink(shot, 352, 210 + 70 * k, 320, 56, 200, 64, 32), 320 * 56 / 4)
                << page << ", button " << k;
    }
};

// The pause menu takes its keys over every page of the race's opening as it
// does while driving: Escape opens it with its focus ring on "Resume", the
// arrow keys walk the ring (round past either end) and Enter takes the
// button the ring is on. Over the track preview and the race start its up
// key is the menu's alone: it neither skips the preview nor the start's
// cut-scene under it.
TEST_F(SampleRaceOpening, ThePauseMenusKeysWorkFromTheRacesFirstFrame)
{
    openQuickRace();
    ASSERT_FALSE(HasFatalFailure());
    // The track preview: down to "Main menu", up back to "Resume", which
    // Enter takes.
    walkThePauseMenu("the track preview", "sample_pause_over_the_preview.png",
                     {{kKeyDown, "010"}, {kKeyDown, "001"}, {kKeyUp, "010"}, {kKeyUp, "100"}});
    press(kKeyEnter);
    EXPECT_EQ(clicked(), "resume_btn");
    frames(2);
    expectThePauseMenuGone("the track preview");
    // A skipped preview fades to black in a second and gives way; this one
    // plays on (it lasts some seven seconds).
    frames(1500 / 16);
    EXPECT_EQ(menu(), MENU_RACE_TRACK_PREVIEW) << "the preview skipped under the pause menu";

    // The race start's cut-scene: up round to "Main menu", up to "Restart",
    // with no tutorial opened under the menu; Enter restarts the race at its
    // track preview.
    touch(500, 300);
    for (int i = 0; i < 200 && menu() != MENU_RACE_START; ++i)
        frame();
    ASSERT_EQ(menu(), MENU_RACE_START);
    frames(3);
    walkThePauseMenu("the race start", "sample_pause_over_the_start.png", {{kKeyUp, "001"}, {kKeyUp, "010"}});
    EXPECT_FALSE(hudShows("menu_Tutorial")) << "the tutorial opened under the pause menu";
    press(kKeyEnter);
    EXPECT_EQ(clicked(), "restart_btn");
    for (int i = 0; i < 300 && !(menu() == MENU_RACE_TRACK_PREVIEW && hudShows("hud.mc_touchToSkip")); ++i)
        frame();
    ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW) << "the race starts again";
    expectThePauseMenuGone("the restarted race");

    // The countdown: down twice to "Main menu", which Enter takes: the
    // main menu shows.
    touchOnToTheCountdown();
    ASSERT_FALSE(HasFatalFailure());
    walkThePauseMenu("the countdown", "sample_pause_over_the_countdown.png",
                     {{kKeyDown, "010"}, {kKeyDown, "001"}});
    press(kKeyEnter);
    EXPECT_EQ(clicked(), "return_btn");
    frames(40);
    EXPECT_TRUE(menu() == MENU_MAIN || menu() == MENU_MAIN_RETURN) << menu();
    EXPECT_GT(mainMenuScreen(picture("sample_pause_to_the_main_menu.png")).width(), 100)
        << "the main menu shows";
}

// Escape and Enter as the window's keyboard delivers them (a key's down,
// then its up, no character: Enter types none), however long each is held:
// "Resume" takes the pause menu away and the track preview plays on where
// it stood, its prompt offered. A skipped preview fades to black within
// its second and gives way to the race start.
TEST_F(SampleRaceOpening, EnterOnResumeLetsTheTrackPreviewPlayOnHoweverTheKeysAreHeld)
{
    openQuickRace();
    ASSERT_FALSE(HasFatalFailure());
    const struct
    {
        const char* how;
        int heldFrames; // frames between the key's down and its up
    } deliveries[] = {{"down and up within one frame", 0},
                      {"a tap (a tenth of a second)", 6},
                      {"held for half a second", 30}};
    const auto deliver = [&](int code, int heldFrames) {
        key(code, true);
        frames(heldFrames);
        key(code, false);
        frame();
    };
    for (const auto& d : deliveries)
    {
        deliver(kKeyEscape, d.heldFrames);
        frames(2);
        ASSERT_EQ(pauseMenuFocus(picture()), "100") << d.how << ": Escape pauses on \"Resume\"";
        deliver(kKeyEnter, d.heldFrames);
        frames(2);
        expectThePauseMenuGone(d.how);
        for (int i = 0; i < 1500 / 16 && menu() == MENU_RACE_TRACK_PREVIEW; ++i)
            frame();
        ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW) << d.how << ": the preview gave way after \"Resume\"";
        EXPECT_TRUE(hudShows("hud.mc_touchToSkip")) << d.how;
    }
}

// The track preview's prompt says "Touch to continue" on its bar (520 x 44
// at (252, 394), white on the panel) whenever the preview opens: on a new
// profile's first race, whose start shows the tutorial (the tutorial's
// messages stand where the prompt would), and again when "Restart" on the
// pause menu opens the preview anew after that tutorial.
TEST_F(SampleRaceOpening, TheRestartedPreviewSaysTouchToContinueAfterTheTutorial)
{
    const char* const prompt = "hud.mc_touchToSkip.txt_touchToSkip.tf";
    FlashFXHandler* hud = nullptr;
    const auto expectThePrompt = [&](const char* page, const char* pictureName) {
        ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW) << page;
        ASSERT_TRUE(hudShows("hud.mc_touchToSkip")) << page << " offers a touch to go on";
        EXPECT_TRUE(hudShows(prompt)) << page;
        EXPECT_EQ(text(hud, prompt), "Touch to continue") << page;
        // Seventeen letters 30 pixels high in white: a few hundred pixels.
        EXPECT_GT(ink(picture(pictureName), 252, 394, 520, 44, 255, 255, 255), 300) << page << ": the bar is empty";
    };
    openQuickRace();
    ASSERT_FALSE(HasFatalFailure());
    hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
    ASSERT_NE(hud, nullptr);
    frames(5);
    expectThePrompt("the first preview", "sample_prompt_first_preview.png");

    // Touches skip the preview and the start's cut-scene and go through the
    // tutorial's messages to the countdown.
    bool tutorialShown = false;
    for (int i = 0; i < 1200 && menu() != MENU_RACE_COUNTDOWN; ++i)
    {
        if (i % 10 == 5)
            touch(500, 300);
        else
            frame();
        tutorialShown = tutorialShown || hudShows("menu_Tutorial");
    }
    ASSERT_EQ(menu(), MENU_RACE_COUNTDOWN);
    ASSERT_TRUE(tutorialShown) << "a new profile's first race shows the tutorial";

    // "Restart": up twice from "Resume", then Enter.
    walkThePauseMenu("the countdown", nullptr, {{kKeyUp, "001"}, {kKeyUp, "010"}});
    press(kKeyEnter);
    EXPECT_EQ(clicked(), "restart_btn");
    for (int i = 0; i < 300 && !(menu() == MENU_RACE_TRACK_PREVIEW && hudShows("hud.mc_touchToSkip")); ++i)
        frame();
    frames(5);
    expectThePrompt("the restarted preview", "sample_prompt_restarted_preview.png");
}

// The countdown's "GO" and the HUD's first message line stand in the same
// place and colour (the middle of the screen, in the accent colour): they
// show one after the other. Against one opponent the two cars stand side by
// side on the grid and the player's car leads at the go, so "LEADING" is
// paid (1000, the event table's cash); the opponent gets away faster and
// the HUD says "POS 2" while "GO" still shows. A message of the lead waits
// for "GO" to go and then shows only if the HUD's place is still 1: frame
// by frame from the countdown to two seconds (a message's time) after "GO",
// "LEADING" never shows beside another place.
TEST_F(SampleRaceOpening, TheGoShowsAloneAndLeadingOnlyBesideTheFirstPlace)
{
    openQuickRace(1);
    ASSERT_FALSE(HasFatalFailure());
    touchOnToTheCountdown();
    ASSERT_FALSE(HasFatalFailure());
    FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
    ASSERT_NE(hud, nullptr);
    // "GO" is the countdown clip's last frame, "step_4".
    const auto goShown = [&] {
        const flint::character* countdown = hud->Find("countdown_mc");
        return countdown != nullptr && countdown->get_visible() && countdown->get_current_frame() == 4;
    };
    const auto place = [&] {
        return text(hud, "hud.container.left_txt.t") == "POS"
                   ? text(hud, "hud.container.counter_left.current_value.digit")
                   : std::string();
    };
    int goFrames = 0;
    int together = 0;
    int framesAfterGo = 0;
    int leadingFrames = 0;
    int leadingElsewhere = 0;
    // The HUD's places, each change, from the countdown until "GO" went.
    std::string placesUntilGoWent;
    std::string shownPlace;
    for (int i = 0; i < 600 && framesAfterGo < 2200 / 16; ++i)
    {
        frame();
        const std::string message = text(hud, "hud.msg1");
        if ((goFrames == 0 || goShown()) && place() != shownPlace)
        {
            shownPlace = place();
            placesUntilGoWent += shownPlace;
        }
        if (goShown())
        {
            ++goFrames;
            if (!message.empty() && together++ == 0)
                picture("sample_go_with_a_message.png");
            continue;
        }
        if (goFrames == 0)
            continue;
        ++framesAfterGo;
        if (message != "LEADING")
            continue;
        ++leadingFrames;
        if (place() != "1" && leadingElsewhere++ == 0)
        {
            ADD_FAILURE() << "\"LEADING\" beside POS " << place() << ", " << framesAfterGo
                          << " frames after \"GO\"";
            picture("sample_leading_beside_another_place.png");
        }
    }
    // "GO" for its second (1000 ms in 16 ms frames), alone.
    EXPECT_GE(goFrames, 1000 / 16 - 2);
    EXPECT_EQ(together, 0) << "\"GO\" and a message on the same frames";
    EXPECT_EQ(framesAfterGo, 2200 / 16) << "the two seconds after \"GO\"";
    // The case in hand: the player's car led at the go and was passed
    // while "GO" showed.
    EXPECT_EQ(placesUntilGoWent, "12") << "the HUD's places until \"GO\" went";
    EXPECT_EQ(ScriptManager::GetInstance()->m_eventCash[SCRIPT_EVENT_LEADING], 1000)
        << "the lead at the go is paid";
    EXPECT_EQ(leadingElsewhere, 0) << leadingFrames << " frames of \"LEADING\"";
}

// The pause menu shows over the race's short pages too: over a jump and a
// cut-scene (pages of the running race) at Escape, over a crash and a
// takedown when the game comes back from the background. Its keys walk its
// ring there as while driving, and Enter takes "Resume".
TEST_F(SampleRaceOpening, ThePauseMenusKeysWorkOverTheCrashJumpAndCutScenePages)
{
    openTrackPreview();
    ASSERT_TRUE(game->GetCurrentState()->IsStateOfKind("GS_Race"));
    const struct
    {
        int page;
        const char* name;
        bool escape;
    } pages[] = {{MENU_RACE_CRASH, "the crash", false},
                 {MENU_RACE_CRASH_AI, "the takedown", false},
                 {MENU_RACE_SCRIPTED_EVENT, "the cut-scene", true},
                 {MENU_RACE_JUMP, "the jump", true}};
    for (const auto& p : pages)
    {
        game->SetCurrentMenu(MENU_RACE_NORMAL, false);
        frames(3);
        game->SetCurrentMenu(p.page, false);
        frames(2);
        ASSERT_EQ(menu(), p.page) << p.name;
        if (p.escape)
            press(kKeyEscape);
        else
        {
            app->PauseGame();
            app->ResumeGame();
        }
        frames(3);
        ASSERT_EQ(menu(), p.page) << p.name;
        ASSERT_TRUE(pauseMenuShown()) << p.name;
        EXPECT_EQ(pauseMenuFocus(picture()), "100") << p.name;
        press(kKeyDown);
        EXPECT_EQ(pauseMenuFocus(picture()), "010") << p.name;
        press(kKeyUp);
        EXPECT_EQ(pauseMenuFocus(picture()), "100") << p.name;
        press(kKeyEnter);
        EXPECT_EQ(clicked(), "resume_btn") << p.name;
        frames(2);
        expectThePauseMenuGone(p.name);
    }
}

// Before the first race of each type the race start says how that race is
// won, in English and German, as the race end decides it offline (a
// network race shows no tutorial): a normal or last-man-standing race at
// places 1 to 3, a duel only at place 1, under pressure by finishing the
// laps with lives left, a time attack by finishing within its time, beat
// them all, drift and collector by reaching their targets in time.
TEST_F(SampleMenus, EachRaceTypesTutorialSaysHowItIsWon)
{
    const struct
    {
        int raceType;
        const char* english;
        const char* german;
    } rules[] = {
        {RACE_NORMAL, "Finish in the top three to win", "Unter die ersten drei fahren, um zu gewinnen"},
        {RACE_LAST_MAN_STANDING, "At zero the last car is out: end in the top three",
         "Ist die Zeit um, fliegt der Letzte: unter die ersten drei"},
        {RACE_TIME_ATTACK, "Finish the laps before the time runs out", "Die Runden vor Ablauf der Zeit fahren"},
        {RACE_DUEL, "One opponent: cross the line first to win", "Ein Gegner: als Erster ins Ziel, um zu gewinnen"},
        {RACE_UNDER_PRESSURE, "Finish the laps before your lives run out",
         "Die Runden fahren, bevor alle Leben verbraucht sind"},
        {RACE_BEAT_THEM_ALL, "Reach the takedown target before the time runs out",
         "Vor Ablauf der Zeit die Takedown-Vorgabe schaffen"},
        {RACE_COLLECTOR, "Reach the item target before the time runs out",
         "Vor Ablauf der Zeit die geforderten Objekte sammeln"},
        {RACE_DRIFT, "Reach the drift score target before the time runs out",
         "Vor Ablauf der Zeit die Drift-Vorgabe erreichen"},
    };
    StringManager* strings = StringManager::GetInstance();
    ASSERT_NE(strings, nullptr);
    for (const int language : {1, 3})
    {
        strings->m_language = language;
        ASSERT_EQ(strings->RefreshPacks(1), 0);
        for (const auto& rule : rules)
        {
            // The race type's title and line, with the control scheme known.
            const std::vector<int> ids = TutorialStringIds(0, true, rule.raceType, false);
            ASSERT_EQ(ids.size(), 2u) << rule.raceType;
            const char* line = strings->GetString(ids[1]);
            EXPECT_STREQ(line, language == 1 ? rule.english : rule.german) << "race type " << rule.raceType;
        }
    }
}

// Every race type has one name in each language wherever the game names
// it: the string packs' race-type name (the quick race page, the career's
// event list, the loading screen, the result pages) is the title of its
// tutorial. In German the last car drops out, "Der Letzte fliegt" (not
// "fährt", the opposite of the rule), and "Beat them all" is "Alle
// schlagen", as in English.
TEST_F(SampleMenus, EachRaceTypeHasOneNameWhereverItIsNamed)
{
    const struct
    {
        int raceType;
        const char* english;
        const char* german;
    } names[] = {
        {RACE_NORMAL, "Normal race", "Normales Rennen"},
        {RACE_LAST_MAN_STANDING, "Last man standing", "Der Letzte fliegt"},
        {RACE_TIME_ATTACK, "Time attack", "Zeitrennen"},
        {RACE_DUEL, "Duel", "Duell"},
        {RACE_UNDER_PRESSURE, "Under pressure", "Unter Druck"},
        {RACE_BEAT_THEM_ALL, "Beat them all", "Alle schlagen"},
        {RACE_COLLECTOR, "Collector", "Sammler"},
        {RACE_DRIFT, "Drift", "Drift"},
    };
    StringManager* strings = StringManager::GetInstance();
    ASSERT_NE(strings, nullptr);
    for (const int language : {1, 3})
    {
        strings->m_language = language;
        ASSERT_EQ(strings->RefreshPacks(1), 0);
        for (const auto& name : names)
        {
            const std::string expected = language == 1 ? name.english : name.german;
            EXPECT_EQ(Game::GetRaceTypeString(name.raceType), expected) << "race type " << name.raceType;
            const std::vector<int> ids = TutorialStringIds(0, true, name.raceType, false);
            ASSERT_EQ(ids.size(), 2u) << name.raceType;
            const char* title = strings->GetString(ids[0]);
            EXPECT_STREQ(title, expected.c_str()) << "the tutorial of race type " << name.raceType;
        }
    }
    strings->m_language = 1;
    strings->RefreshPacks(1);
}

// The main menu screen's "Garage" (the third button) opens the 3D garage
// (its own scene, "NewGarage.bdae"): the player's owned car stands on one of
// the garage's spots, the room's floor shows under the flat overlay, and
// the overlay's "Back" (10, 10, 110 x 40) returns to the main menu.
TEST_F(SampleMenus, TheGarageShowsTheOwnedCarsAndGoesBack)
{
    openGarage();
    ASSERT_FALSE(HasFatalFailure());
    const GarageManager* garage = GarageManager::GetInstance();
    int parked = 0;
    for (int k = 1; k <= GarageManager::SLOTS; ++k)
    {
        const RaceCar* car = garage->m_slots[k - 1].car;
        if (car == nullptr || car->m_rootNode == nullptr)
            continue;
        ++parked;
        // On its spot "car<k>_node": three rows of three, 600 apart across
        // and 700 deep from z = -600, on the floor (y = 0).
        const travik::core::vector3df at = car->m_rootNode->getAbsolutePosition();
        EXPECT_NEAR(at.x, 600.0f * ((k - 1) % 3 - 1), 1.0f) << k;
        EXPECT_NEAR(at.y, 0.0f, 1.0f) << k;
        EXPECT_NEAR(at.z, 700.0f * ((k - 1) / 3) - 600.0f, 1.0f) << k;
    }
    EXPECT_GE(parked, 1) << "the owned car is in the garage";
    // The floor's two greys (56, 60, 70) and (70, 74, 84) fill most of the
    // lower half; the walls (34, 28, 24) the upper half.
    const std::vector<std::uint8_t> room = picture("sample_garage.png");
    EXPECT_GT(ink(room, 0, 400, kW, 200, 63, 67, 77), kW * 200 / 2);
    EXPECT_GT(ink(room, 0, 80, kW, 150, 34, 28, 24), kW * 150 / 2);
    touch(65, 30);
    frames(60);
    EXPECT_EQ(clicked(), "btn_back");
    EXPECT_TRUE(menu() == 3 || menu() == 5) << menu();
}

// The garage as a player finds it five seconds after opening it: the
// camera still stands at a person's height over the floor (its collision
// response on the floor and walls, whose clock is the scene's), every
// parked car's pick cube lies under some point of the screen, and a touch
// there opens that slot's car view, whose "Back" returns to the garage.
TEST_F(SampleMenus, FiveSecondsInTheGarageEveryParkedCarOpensByTouch)
{
    openGarage();
    ASSERT_FALSE(HasFatalFailure());
    frames(5 * 60);
    const Camera* camera = game->GetCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->GetCameraNode(), nullptr);
    // The eye (the sample's "eyelevel_node", 170 over the floor at y = 0)
    // rests on the floor: the floor ellipsoid's radius (80) above its own
    // lift (80) at most, never under the floor.
    const float height = camera->GetCameraNode()->getAbsolutePosition().y;
    EXPECT_GT(height, 100.0f);
    EXPECT_LT(height, 250.0f);
    const std::vector<std::uint8_t> room = picture("sample_garage_after_5s.png");
    EXPECT_GT(ink(room, 0, 400, kW, 200, 63, 67, 77), kW * 200 / 2) << "the floor fills the lower part";
    GarageManager* garage = GarageManager::GetInstance();
    RayCastManager* picking = RayCastManager::GetInstance();
    int parked = 0;
    for (int k = 1; k <= GarageManager::SLOTS; ++k)
    {
        const GarageManager::Slot& slot = garage->m_slots[k - 1];
        if (slot.car == nullptr || slot.cube == nullptr)
            continue;
        ++parked;
        // The first point of a 16-pixel grid over the screen whose ray
        // meets the slot's pick cube.
        int tapX = -1;
        int tapY = -1;
        for (int y = 8; y < kH && tapX < 0; y += 16)
            for (int x = 8; x < kW && tapX < 0; x += 16)
                if (picking->IsObjectClicked(x, y, slot.cube, true))
                {
                    tapX = x;
                    tapY = y;
                }
        ASSERT_GE(tapX, 0) << "slot " << k << " lies under no point of the screen";
        touch(tapX, tapY);
        frames(10);
        ASSERT_EQ(menu(), GarageManager::MENU_CAR_VIEW) << "slot " << k << " at " << tapX << ", " << tapY;
        EXPECT_EQ(garage->m_currentSlot, k);
        // The car view looks at the car from the spot's camera, over the
        // floor: the floor's checks fill much of the lower half, and the
        // car stands in the middle, in colours neither the floor's nor the
        // room's.
        frames(20);
        const std::vector<std::uint8_t> view = picture(("sample_garage_car_view_" + std::to_string(k) + ".png").c_str());
        EXPECT_GT(ink(view, 0, kH / 2, kW, kH / 2, 63, 67, 77), kW * kH / 2 / 4) << "slot " << k << ": the floor";
        int car = 0;
        for (int y = kH / 4; y < kH * 3 / 4; ++y)
            for (int x = kW / 4; x < kW * 3 / 4; ++x)
                car += ink(view, x, y, 1, 1, 63, 67, 77) == 0 && ink(view, x, y, 1, 1, 34, 28, 24) == 0 ? 1 : 0;
        EXPECT_GT(car, kW * kH / 4 / 4) << "slot " << k << ": the car fills the middle of the view";
        touch(65, 30);
        frames(30);
        ASSERT_EQ(menu(), GarageManager::MENU_GARAGE) << "the car view's back button returns to the garage";
        frames(60);
    }
    EXPECT_EQ(parked, 2) << "the sample profile's cars (the motorbike waits for the career's first star)";
}

namespace
{

TEST_F(SampleFrontEnd, TheInformationPageOpensAndClosesByTouch)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    // "Info" of the flat overlay (110 x 40), which the main menu moves to
    // the hidden exit button's place, (904, 10).
    touch(959, 30);
    frame();
    EXPECT_EQ(clicked(), "btn_i");
    frames(30);
    ASSERT_EQ(menu(), 23);
    // The page covers the screen (its backdrop (12, 16, 28)) with its back
    // button (260 x 60 at (60, 500), in the panel colour (24, 40, 72)).
    const std::vector<std::uint8_t> page = picture("sample_info.png");
    EXPECT_GT(ink(page, 0, 80, kW, 400, 12, 16, 28), kW * 400 * 3 / 4);
    EXPECT_GT(ink(page, 70, 505, 40, 50, 24, 40, 72), 40 * 50 * 3 / 4);
    EXPECT_EQ(ink(page, 0, 0, kW, kH, 255, 0, 128), 0) << "no placeholder colour";
    touch(190, 530);
    frames(30);
    EXPECT_EQ(menu(), 5) << "the information page's back button leads to the main menu";
}

// The information page opened from the career page and closed again: back
// on the career page, on its screen, and no screen of the garage is left in
// the engine's "not set" magenta (255, 0, 128), the colour of a mesh
// without a texture.
TEST_F(SampleFrontEnd, InformationFromTheCareerPageGoesBackToItAndLeavesNoScreenBlank)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    mainMenuButton(0, "btnCareer");
    frames(60);
    ASSERT_EQ(menu(), 7);
    touch(959, 30);
    frame();
    EXPECT_EQ(clicked(), "btn_i");
    frames(30);
    ASSERT_EQ(menu(), 23);
    touch(190, 530);
    frames(60);
    ASSERT_EQ(menu(), 7) << "back where the page was opened";
    const std::vector<std::uint8_t> back = picture("sample_career_info_back.png");
    EXPECT_EQ(ink(back, 0, 0, kW, kH, 255, 0, 128), 0) << "no placeholder colour";
    const ScreenBox desk = screenBox(back, Screen::Desk, 1024, 512);
    EXPECT_GT(desk.width(), 100) << "the career page shows on its screen";
    // And on from there as before: the career's back leads to the main menu.
    escapeToMainMenu();
}

// The car view's "View" (menu 12) names no movie for the garage's 3D
// screens: they show their own pictures, not the "not set" magenta.
TEST_F(SampleFrontEnd, TheFreeViewShowsTheScreensWithoutTheirMovies)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    mainMenuButton(1, "btnQuickRace");
    frames(40);
    ASSERT_EQ(menu(), 21);
    const ScreenBox desk = deskScreen("sample_view_quickrace.png");
    ASSERT_FALSE(HasFatalFailure());
    touch(desk.x(40 + 220), desk.y(100 + 35));
    frame();
    EXPECT_EQ(clicked(), "btn_normal_race");
    frames(10);
    ASSERT_EQ(menu(), 11);
    // "View", the first of the car view's buttons (170 x 56 at (20, 530)).
    touch(105, 558);
    frame();
    EXPECT_EQ(clicked(), "btn_free_view");
    frames(30);
    ASSERT_EQ(menu(), 12);
    const std::vector<std::uint8_t> view = picture("sample_free_view.png");
    EXPECT_EQ(ink(view, 0, 0, kW, kH, 255, 0, 128), 0) << "no placeholder colour";
}

// The free-look vehicle page (page 4), which no menu names, hands its touch
// drags to the scene's camera: measured from the press point, 0 when the
// finger comes back to it and after the release.
TEST_F(SampleFrontEnd, TheFreeLookPageDragsTheCamera)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    for (int m = 0; m < MENU_COUNT; ++m)
        EXPECT_NE(MenuRow(m).page, 4) << "menu " << m;
    auto* page = dynamic_cast<GP_Vehicle*>(sMenuData::aGameplayInfoData[4]);
    ASSERT_NE(page, nullptr);
    Camera* camera = game->GetCamera();
    ASSERT_NE(camera, nullptr);
    page->ExecuteTouch(TOUCH_PRESS, 100, 100, 0);
    page->ExecuteTouch(TOUCH_MOVE, 110, 120, 0);
    page->ExecuteTouch(TOUCH_MOVE, 130, 140, 0);
    // 30 and 40 pixels from the press point, whichever way the screen turns.
    EXPECT_FLOAT_EQ(camera->m_drag.getLength(), 50.0f);
    page->ExecuteTouch(TOUCH_MOVE, 100, 100, 0);
    EXPECT_EQ(camera->m_drag, travik::core::vector2df(0.0f, 0.0f));
    page->ExecuteTouch(TOUCH_MOVE, 120, 100, 0);
    EXPECT_FLOAT_EQ(camera->m_drag.getLength(), 20.0f);
    page->ExecuteTouch(TOUCH_RELEASE, 120, 100, 0);
    EXPECT_EQ(camera->m_drag, travik::core::vector2df(0.0f, 0.0f));
}

TEST_F(SampleFrontEnd, TheCareerPageListsTheCupsEventsAndStartsTheOpenOne)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    mainMenuButton(0, "btnCareer");
    frames(60);
    ASSERT_EQ(menu(), 7);
    // The sample career (tools/sampledata/make_sample_data.py): one cup,
    // "Sample cup", of three events on the sample track "Alps": a normal
    // race (new), a duel and a beat-them-all race (both locked).
    const int career = FLASH_FILE_CAREER_MODE_MENU;
    EXPECT_EQ(movieText(career, "cup_txt"), "Sample cup");
    EXPECT_EQ(movieText(career, "event0_txt"), "Alps - Normal race");
    EXPECT_EQ(movieText(career, "event1_txt"), "Alps - Duel (locked)");
    EXPECT_EQ(movieText(career, "event2_txt"), "Alps - Beat them all (locked)");
    const std::vector<std::uint8_t> page = picture("sample_career.png");
    const ScreenBox desk = deskScreen("sample_career.png");
    ASSERT_FALSE(HasFatalFailure());
    // The race buttons: 210 x 78 at (784, 78 + 112 k), in the button
    // colour. A locked event has none: its row says why instead.
    const auto raceButtonInk = [&](int row) {
        return ink(page, desk.x(784 + 20), desk.y(78 + 112 * row + 10), desk.x(170) - desk.x(0),
                   desk.y(58) - desk.y(0), 200, 64, 32);
    };
    EXPECT_GT(raceButtonInk(0), 0) << "the open event's race button shows";
    for (int row : {1, 2})
    {
        EXPECT_EQ(raceButtonInk(row), 0) << "no race button for the locked event " << row;
        EXPECT_EQ(movieText(career, row == 1 ? "locked1_txt" : "locked2_txt"), "Win the previous event to open this one");
    }
    EXPECT_EQ(movieText(career, "locked0_txt"), "");
    touch(desk.x(860), desk.y(78 + 112 + 39));
    frames(3);
    EXPECT_EQ(menu(), 7) << "a locked event does not start";
    EventManager* events = EventManager::GetInstance();
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->GetEventState(0), 2) << "the first event is new";
    touch(desk.x(860), desk.y(78 + 39));
    frames(3);
    EXPECT_EQ(menu(), MENU_RACE_TRACK_PREVIEW) << "the open event starts its race";
    EXPECT_TRUE(game->m_isCareerEvent);
    EXPECT_EQ(game->m_currentEventId, 0);
    EXPECT_EQ(game->m_raceType, RACE_NORMAL);
    EXPECT_EQ(events->GetEventState(0), 1) << "a new event is entered once it starts";
}

TEST_F(SampleFrontEnd, TheMultiplayerPageGoesBackToTheMainMenu)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    mainMenuButton(3, "btnMultiplayer");
    frames(60);
    ASSERT_EQ(menu(), 8);
    // The page opens the same way every time: the menu overlay's "Online"
    // (664, 10) and "Info" (904, 10) stay hidden behind it, the first time
    // as the next (the page has its own "Online" and "Back").
    const auto overlayShown = [&](const char* name) {
        const std::vector<std::uint8_t> shot = picture(name);
        return ink(shot, 664, 10, 110, 40, 24, 40, 72) > 110 * 40 / 2 ||
               ink(shot, 904, 10, 110, 40, 24, 40, 72) > 110 * 40 / 2;
    };
    EXPECT_FALSE(overlayShown("sample_multiplayer_first.png"));
    const ScreenBox desk = deskScreen("sample_multiplayer.png");
    ASSERT_FALSE(HasFatalFailure());
    // The back button: 240 x 70 at (30, 430).
    touch(desk.x(150), desk.y(465));
    frame();
    EXPECT_EQ(clicked(), "btn_back");
    frames(30);
    EXPECT_EQ(menu(), 5);
    // Opened again, the same way.
    mainMenuButton(3, "btnMultiplayer");
    frames(60);
    ASSERT_EQ(menu(), 8);
    EXPECT_FALSE(overlayShown("sample_multiplayer_again.png"));
}

// Opened with the window's keys (the focus down to "Multiplayer", Enter),
// left with Escape and opened again with Enter (the focus stays on the
// button): the menu overlay's "Online" and "Info" stay hidden behind the
// page both times, and show again on the main menu between.
TEST_F(SampleFrontEnd, TheMultiplayerPageOpensTheSameWayByTheKeys)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    // How many of the overlay's two buttons, "Online" (664, 10) and "Info"
    // (904, 10), the picture shows.
    const auto overlayButtons = [&](const char* name) {
        const std::vector<std::uint8_t> shot = picture(name);
        return (ink(shot, 664, 10, 110, 40, 24, 40, 72) > 110 * 40 / 2 ? 1 : 0) +
               (ink(shot, 904, 10, 110, 40, 24, 40, 72) > 110 * 40 / 2 ? 1 : 0);
    };
    for (int row = 0; row < 4; ++row)
        press(kKeyDown);
    press(kKeyEnter);
    frames(60);
    ASSERT_EQ(menu(), MENU_MULTIPLAYER);
    EXPECT_EQ(overlayButtons("sample_multiplayer_keys_first.png"), 0);
    press(kKeyEscape);
    frames(30);
    ASSERT_EQ(menu(), 5);
    EXPECT_EQ(overlayButtons("sample_multiplayer_keys_menu.png"), 2);
    press(kKeyEnter);
    frames(60);
    ASSERT_EQ(menu(), MENU_MULTIPLAYER);
    EXPECT_EQ(overlayButtons("sample_multiplayer_keys_again.png"), 0);
}


// "Local network" on the multiplayer page: "Create a room" opens the room's
// page with the player in its first place and "Start" offered to its
// creator; "Leave" goes back to the rooms, and "Find rooms" then lists the
// room no more; "Back" shows the two ways to play again.
TEST_F(SampleLocalRooms, ARoomIsCreatedFromTheLocalNetworkPageAndLeft)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    mainMenuButton(3, "btnMultiplayer");
    frames(60);
    ASSERT_EQ(menu(), MENU_MULTIPLAYER);
    const ScreenBox desk = deskScreen("sample_local_network.png");
    ASSERT_FALSE(HasFatalFailure());
    // "Local network" (470 x 78 at (30, 200)).
    touch(desk.x(30 + 235), desk.y(200 + 39));
    frames(3);
    EXPECT_EQ(clicked(), "btn_option_local");
    ASSERT_TRUE(shown("menu_2"));
    EXPECT_FALSE(shown("btn_option_local"));
    EXPECT_FALSE(shown("menu_2.room0")) << "no room before a search";
    createRoom(desk);
    ASSERT_FALSE(HasFatalFailure());
    const std::string name = game->GetCurrentProfile()->GetPlayerName();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.slot0_txt") != ""; }));
    // The room's short name: a name past seven shows its first six and dots.
    EXPECT_EQ(mp("menu_lobby.slot0_txt"), name.size() > 7 ? name.substr(0, 6) + "..." : name);
    EXPECT_EQ(mp("menu_lobby.slot1_txt"), "");
    EXPECT_TRUE(shown("menu_lobby.btn_readyStart")) << "the room's creator may start it";
    // The page is drawn: the first place's name in white where the page
    // puts it (700 x 44 at (30, 90)).
    const std::vector<std::uint8_t> room = picture("sample_local_room.png");
    EXPECT_GT(ink(room, desk.x(30), desk.y(90), desk.x(300) - desk.x(0), desk.y(44) - desk.y(0), 255, 255, 255), 30);
    // "Leave" (240 x 70 at (30, 430)).
    touch(desk.x(30 + 120), desk.y(430 + 35));
    frames(3);
    EXPECT_EQ(clicked(), "btn_back_lobby");
    EXPECT_TRUE(shown("menu_2"));
    EXPECT_FALSE(shown("menu_lobby"));
    // "Find rooms" (470 x 78 at (524, 90)): nobody else hosts.
    touch(desk.x(524 + 235), desk.y(90 + 39));
    framesUntil([] { return false; }, 1500);
    EXPECT_EQ(clicked(), "btn_join_game");
    EXPECT_FALSE(shown("menu_2.room0"));
    // "Back" (240 x 70 at (784, 10)): the two ways to play again.
    touch(desk.x(784 + 120), desk.y(10 + 35));
    frames(3);
    EXPECT_EQ(clicked(), "btn_back_main");
    EXPECT_FALSE(shown("menu_2"));
    EXPECT_TRUE(shown("btn_option_local"));
}

// No service has run yet (nothing answers on the service's port, and no
// configuration of an earlier run is kept): the sign-in page, as the player
// first opens it, says that the service cannot be reached, never that a
// connection was lost (there was none), in English and, once "Deutsch" is
// chosen on the options page, in German.
TEST_F(SampleOnlinePages, WithoutTheServiceTheSignInPageSaysItCannotBeReached)
{
    // A loopback port nothing listens on: taken from the system, then let go.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);
    travik::test::ReferenceService::WriteGameFolder(m_gAppPath, ntohs(address.sin_port));
    std::filesystem::remove(std::filesystem::path(m_gSavPath) / "serverConfig.sav");
    std::filesystem::remove(std::filesystem::path(m_gSavPath) / "profile.sav");
    MenuSignIn::Reset();
    const auto signInPage = [&](const char* language, const std::string& unreachable) {
        SCOPED_TRACE(language);
        // "Multiplayer", then "Online" (470 x 78 at (524, 200)).
        openMultiplayer();
        ASSERT_FALSE(HasFatalFailure());
        const ScreenBox desk = deskScreen((std::string("sample_online_no_service_") + language + ".png").c_str());
        ASSERT_FALSE(HasFatalFailure());
        touch(desk.x(524 + 235), desk.y(200 + 39));
        frames(3);
        ASSERT_TRUE(shown("menu_10")) << "the sign-in page";
        // The service's configuration is asked for as the page opens.
        EXPECT_TRUE(framesUntil([&] { return mp("menu_10.error_txt") != ""; }, 10000)) << "no word of the service";
        EXPECT_TRUE(shown("menu_10"));
        EXPECT_EQ(mp("menu_10.error_txt"), unreachable) << "as the page first opens";
        // "Lost password" (380 x 70 at (292, 430)), its label of 34 pixels.
        FlashFXHandler* multi = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_MENU_MULTIPLAYER);
        expectLabelInItsButton(language, multi->Find("menu_10.btn_retreivePassword.label"),
                               PixelBox{desk.x(292), desk.y(430), desk.x(672) - 1, desk.y(500) - 1},
                               34 * 1.2 * desk.height() / 512.0, [&](bool keep) {
                                   frame();
                                   const std::string name = std::string("sample_lost_password_") + language + ".png";
                                   return picture(keep ? name.c_str() : nullptr);
                               });
        // Every "Sign in" (300 x 70 at (694, 430)) says it again: after the
        // name was typed anew (which empties the line), and pressed again
        // as it stands.
        for (const std::string name : {"anna", "bob"})
        {
            SCOPED_TRACE(name);
            touch(desk.x(660), desk.y(135));
            frames(2);
            type(desk, std::string(8, '\b') + name);
            EXPECT_EQ(mp("menu_10.Username_txt"), name);
            EXPECT_EQ(mp("menu_10.error_txt"), "") << "the typing empties the line";
            touch(desk.x(694 + 150), desk.y(430 + 35));
            EXPECT_TRUE(framesUntil([&] { return mp("menu_10.error_txt") != ""; }, 20000)) << "a silent sign-in";
            EXPECT_EQ(mp("menu_10.error_txt"), unreachable);
            EXPECT_TRUE(shown("menu_10"));
        }
        FlashFXHandler* movie = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_MENU_MULTIPLAYER);
        const auto told = [&] {
            flint::as_value value;
            flint::rt_string buffer;
            if (!movie || !movie->GetFlashRoot() ||
                !movie->GetFlashRoot()->get_member(flint::rt_stringi("log"), &value))
                return -1;
            const std::string log = value.to_string(buffer).c_str();
            int count = 0;
            for (std::size_t at = 0; (at = log.find("showErrorMessage ", at)) != std::string::npos; ++at)
                ++count;
            return count;
        };
        const int before = told();
        touch(desk.x(694 + 150), desk.y(430 + 35));
        EXPECT_TRUE(framesUntil([&] { return told() > before; }, 20000)) << "the same try again, unanswered";
        EXPECT_EQ(mp("menu_10.error_txt"), unreachable);
    };
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    signInPage("en", "The service cannot be reached");
    ASSERT_FALSE(HasFatalFailure());
    // The game again, from its start, in German.
    restartGame();
    ASSERT_FALSE(HasFatalFailure());
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    chooseGerman("sample_online_no_service_options.png");
    ASSERT_FALSE(HasFatalFailure());
    signInPage("de", "Der Dienst ist nicht erreichbar");
}

// The game's errors reach the multiplayer page through "showErrorMessage"
// with its text and the page to return to ("menu_10" the sign-in,
// "Multi_menu" the rooms) or a second text: the page named shows, with the
// game's own text in its error line; a second text leaves the page as it is.
TEST_F(SampleOnlinePages, AnErrorReturnsToThePageTheGameNamesWithItsText)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    openMultiplayer();
    ASSERT_FALSE(HasFatalFailure());
    T_SWFManager* swf = T_SWFManager::GetInstance();
    struct
    {
        const char* text;
        const char* second;
        const char* page;
        const char* line;
    } const cases[] = {{"Could not join the room", "Multi_menu", "menu_2", "menu_2.error_txt"},
                       {"Connection lost", "menu_10", "menu_10", "menu_10.error_txt"},
                       {"The password is on its way", "OK", "menu_10", "menu_10.error_txt"},
                       {"The room is full", "Multi_menu", "menu_2", "menu_2.error_txt"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const flint::as_value args[2] = {flint::as_value(c.text), flint::as_value(c.second)};
        EXPECT_TRUE(swf->SWFInvokeASCallback(FLASH_FILE_MENU_MULTIPLAYER, "_root", "showErrorMessage", args, 2));
        frames(2);
        EXPECT_EQ(mp(c.line), c.text);
        EXPECT_TRUE(shown(c.page));
        for (const char* other : {"menu_10", "menu_2", "menu_online", "menu_lobby"})
            if (std::string(other) != c.page)
                EXPECT_FALSE(shown(other)) << other;
        EXPECT_FALSE(shown("btn_option_online")) << "the page's own buttons stay under the panel";
    }
    // Drawn in the accent colour beside the list's title (664 x 44 at
    // (340, 182)), the sign-in's fields out of sight.
    const ScreenBox desk = deskScreen("sample_rooms_error.png");
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::uint8_t> page = picture("sample_rooms_error.png");
    EXPECT_GT(ink(page, desk.x(340), desk.y(182), desk.x(664) - desk.x(0), desk.y(44) - desk.y(0), 250, 200, 40), 100);
    // Leaving the rooms takes their error with them.
    EXPECT_EQ(mp("menu_2.error_txt"), "The room is full");
    const flint::as_value args[2] = {flint::as_value("Connection lost"), flint::as_value("menu_10")};
    EXPECT_TRUE(swf->SWFInvokeASCallback(FLASH_FILE_MENU_MULTIPLAYER, "_root", "showErrorMessage", args, 2));
    EXPECT_EQ(mp("menu_2.error_txt"), "");
}

// The player names themselves on the multiplayer page (its "Name" field
// and the keyboard it opens), and the room they create shows the new name
// (a short one whole); the name is kept for the next start. The keyboard leaves the field in sight and starts with
// lower-case keys.
TEST_F(SampleOnlinePages, APlayerSetsTheirNameOnThePageAndTheRoomShowsIt)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    openMultiplayer();
    ASSERT_FALSE(HasFatalFailure());
    const ScreenBox desk = deskScreen("sample_player_name.png");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(mp("name_txt"), "John_Doe") << "a fresh profile's name";
    // The name field (600 x 70 at (360, 296)).
    touch(desk.x(660), desk.y(331));
    frames(2);
    ASSERT_TRUE(shown("keyboard"));
    EXPECT_EQ(mp("keyboard.key1.label"), "q");
    type(desk, "\b\b\b\b\b\b\b\bdana", kNameKeyboardTop);
    EXPECT_FALSE(shown("keyboard"));
    EXPECT_EQ(mp("name_txt"), "dana");
    // The page is drawn with the name: white text in the field.
    const std::vector<std::uint8_t> page = picture("sample_player_named.png");
    const int fieldW = desk.x(300) - desk.x(0);
    const int fieldH = desk.y(60) - desk.y(0);
    EXPECT_GT(ink(page, desk.x(374), desk.y(304), fieldW, fieldH, 255, 255, 255), 30);

    // "Local network" (470 x 78 at (30, 200)), "Create a room" (at (30, 90)).
    touch(desk.x(30 + 235), desk.y(200 + 39));
    frames(3);
    ASSERT_TRUE(shown("menu_2"));
    EXPECT_FALSE(shown("field_name")) << "the name is the page's own, not the rooms'";
    createRoom(desk);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.slot0_txt") != ""; }));
    EXPECT_EQ(mp("menu_lobby.slot0_txt"), "dana");

    // The name stays the player's when the game starts again.
    restartGame();
    ASSERT_FALSE(HasFatalFailure());
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    openMultiplayer();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(mp("name_txt"), "dana");
}

// Signing in on a desktop: the window's keyboard types into the field being
// edited (what its keys type, Shift for capitals; backspace, enter to
// close), the keys on screen show the layout that types (digits after a
// digit), and the keyboard leaves the field in sight.
TEST_F(SampleOnlinePages, TheWindowsKeyboardTypesIntoTheSignInFields)
{
    ScreenBox desk;
    openOnline("sample_sign_in_keys.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shown("menu_10"));
    // The name field (600 x 70 at (360, 100)).
    touch(desk.x(660), desk.y(135));
    frames(2);
    ASSERT_TRUE(shown("keyboard"));
    typeOnWindow("Anna7");
    EXPECT_EQ(menu(), MENU_MULTIPLAYER) << "the keys typed, they did not pause or leave the page";
    EXPECT_EQ(mp("menu_10.Username_txt").substr(0, 5), "Anna7") << "the field shows what is typed";
    EXPECT_EQ(mp("keyboard.key1.label"), "1") << "the keys show the digits that type";
    EXPECT_EQ(mp("keyboard.key11.label"), "-");
    // The field's lower half is in sight above the keyboard: white text
    // there (the name field's text is 580 x 60 at (374, 108)).
    const std::vector<std::uint8_t> typing = picture("sample_sign_in_typing.png");
    const int bandW = desk.x(200) - desk.x(0);
    const int bandH = desk.y(26) - desk.y(0);
    EXPECT_GT(ink(typing, desk.x(374), desk.y(140), bandW, bandH, 255, 255, 255), 10);
    press(8);
    typeOnWindow("b");
    EXPECT_EQ(mp("keyboard.key1.label"), "q") << "a letter brings the letters back";
    press(13);
    frames(3);
    EXPECT_FALSE(shown("keyboard")) << "enter closes the keyboard";
    EXPECT_EQ(mp("menu_10.Username_txt"), "Annab");
    EXPECT_TRUE(shown("menu_10")) << "still on the sign-in";
}

// The track preview plays the sample track's camera points (kind 20 of its
// level file, tools/sampledata/make_sample_data.py): ids 1 to 3, a look at
// the player's car for 2500 ms, the race camera on preset row 3 for 2500 ms,
// a look at the car for 2000 ms; the picture shows the track, not black.
TEST_F(SampleFrontEnd, TheTrackPreviewPlaysTheTracksCameraPoints)
{
    openTrackPreview();
    ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
    const Camera* camera = game->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_scriptInfo.id, 1);
    EXPECT_EQ(camera->m_scriptInfo.kind, 0);
    // Its time counts down from 2500 ms.
    EXPECT_GT(camera->m_scriptInfo.duration, 2000);
    EXPECT_LE(camera->m_scriptInfo.duration, 2500);
    EXPECT_FALSE(camera->m_scriptWrapped);
    game->GameRender();
    const std::vector<std::uint8_t> preview = picture("sample_track_preview.png");
    // Between the HUD's top and bottom panels: the sky (light blue) and the
    // road, no black.
    EXPECT_LT(ink(preview, 0, 120, kW, 300, 0, 0, 0), kW * 300 / 20) << "the preview shows the track";
    EXPECT_GT(ink(preview, 0, 120, kW, 300, 150, 200, 240), 1000) << "the sky shows";
    // Past the first point's time: the race camera on its preset.
    for (int i = 0; i < 2600 / 33 && menu() == MENU_RACE_TRACK_PREVIEW; ++i)
    {
        m_now += 33;
        game->GameUpdate(33);
        game->GetStateStack()->DoStateChange();
    }
    ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW) << "the preview goes on while its points play";
    EXPECT_EQ(camera->m_scriptInfo.id, 2);
    EXPECT_EQ(camera->m_scriptInfo.kind, 1);
    EXPECT_EQ(camera->m_scriptInfo.camPos, 3);
    EXPECT_FALSE(camera->m_scriptWrapped);
}

// The unlocks page after a career race: a car's unlock notice ("New car:
// Sample Car01", the name from the sample car pack of the car with id 2),
// the car drawn inside the page's box, the next notice (the motorbike, id
// 3) by "Continue" (260 x 60 at (700, 520)), then a tuning kit's without
// a car, and on once no notice is left.
TEST_F(SampleFrontEnd, TheUnlocksPageShowsItsNoticeAndGoesOn)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    queueUnlocks({{UNLOCK_CAR, 2}, {UNLOCK_CAR, 3}, {UNLOCK_TUNING, 0}});
    ASSERT_FALSE(HasFatalFailure());
    game->SetCurrentMenu(MENU_UNLOCK, false);
    frames(30);
    ASSERT_EQ(menu(), 37);
    EXPECT_EQ(movieText(FLASH_FILE_UNLOCKS_SCREEN, "unlock_txt"), "New car: Sample Car01");
    // The longest sample car (the 4.8 m sedan) and the motorbike, each
    // framed by the scene's camera inside the box: the sedan's side alone
    // is some 300 x 40 pixels there, the motorbike's some 80 x 40.
    unlockSceneShowsTheCar(picture("sample_unlocked_sedan.png"), greenPaint, 8000, "the sedan");
    touch(830, 550);
    frames(10);
    EXPECT_EQ(clicked(), "btn_next");
    ASSERT_EQ(menu(), 37);
    EXPECT_EQ(movieText(FLASH_FILE_UNLOCKS_SCREEN, "unlock_txt"), "New car: Sample Car02");
    unlockSceneShowsTheCar(picture("sample_unlocked_motorbike.png"), yellowPaint, 1500, "the motorbike");
    touch(830, 550);
    frames(10);
    // A tuning kit's notice shows no car: no paint of the motorbike before
    // it in the box.
    ASSERT_EQ(menu(), 37);
    EXPECT_EQ(movieText(FLASH_FILE_UNLOCKS_SCREEN, "unlock_txt").rfind("New tuning kit", 0), 0u);
    const std::vector<std::uint8_t> kit = picture("sample_unlocked_kit.png");
    int paint = 0;
    for (int y = 260; y < 480; ++y)
        for (int x = 312; x < 712; ++x)
        {
            const std::uint8_t* p = &kit[(static_cast<std::size_t>(y) * kW + x) * 4];
            paint += yellowPaint(p[0], p[1], p[2]) ? 1 : 0;
        }
    EXPECT_EQ(paint, 0) << "the motorbike is gone";
    touch(830, 550);
    frames(10);
    EXPECT_EQ(clicked(), "btn_next");
    EXPECT_TRUE(menu() == 38 || menu() == 39) << menu();
}

// Enter goes on one notice of the unlocks page, a page that acts on the
// key's release, per tap: its press and release within one frame or a
// frame apart.
TEST_F(SampleFrontEnd, EnterGoesOnOneUnlockNoticePerTapHoweverShort)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    queueUnlocks({{UNLOCK_CAR, 2}, {UNLOCK_CAR, 3}, {UNLOCK_TUNING, 0}});
    ASSERT_FALSE(HasFatalFailure());
    game->SetCurrentMenu(MENU_UNLOCK, false);
    frames(30);
    ASSERT_EQ(menu(), 37);
    ASSERT_EQ(movieText(FLASH_FILE_UNLOCKS_SCREEN, "unlock_txt"), "New car: Sample Car01");
    tap(kKeyEnter);
    frames(10);
    ASSERT_EQ(menu(), 37) << "within one frame";
    EXPECT_EQ(movieText(FLASH_FILE_UNLOCKS_SCREEN, "unlock_txt"), "New car: Sample Car02") << "within one frame";
    press(kKeyEnter);
    frames(10);
    ASSERT_EQ(menu(), 37) << "a frame apart";
    EXPECT_EQ(movieText(FLASH_FILE_UNLOCKS_SCREEN, "unlock_txt").rfind("New tuning kit", 0), 0u) << "a frame apart";
}

// In German, the unlocks page names each of two tuning kits opened together
// by its kind and level, and the page after it says which event is the next
// one, its buttons' labels each on one line inside the button.
TEST_F(SampleFrontEnd, TheUnlocksAndNextEventPagesReadApartInGerman)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    chooseGerman("sample_next_event_options.png");
    ASSERT_FALSE(HasFatalFailure());
    // The sample career's first win: the engine's first two kits.
    queueUnlocks({{UNLOCK_TUNING, 0}, {UNLOCK_TUNING, 1}});
    ASSERT_FALSE(HasFatalFailure());
    game->m_isCareerEvent = true;
    game->SetCurrentMenu(MENU_UNLOCK, false);
    frames(30);
    ASSERT_EQ(menu(), 37);
    std::vector<std::string> notices;
    for (int notice = 0; notice < 4 && menu() == 37; ++notice)
    {
        notices.push_back(movieText(FLASH_FILE_UNLOCKS_SCREEN, "unlock_txt"));
        touch(830, 550);
        frames(10);
    }
    EXPECT_EQ(notices, (std::vector<std::string>{"Neues Tuning-Kit: Motor 1", "Neues Tuning-Kit: Motor 2"}));
    ASSERT_EQ(menu(), MENU_NEXT_EVENT);
    frames(3);
    const std::string named = movieText(FLASH_FILE_END_RACE_SINGLE, "event_txt");
    EXPECT_EQ(named.rfind("N\u00e4chstes Rennen: Alpen - ", 0), 0u) << named;
    // "Nächstes Rennen", "Nochmal" (300 x 70 at (60, 250) and (380, 250)),
    // labels of 30 pixels on the flat page.
    FlashFXHandler* page = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_END_RACE_SINGLE);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(movieText(FLASH_FILE_END_RACE_SINGLE, "btn_next_event.label"), "N\u00e4chstes Rennen");
    for (const auto& [path, x] : {std::pair{"btn_next_event.label", 60}, std::pair{"btn_retry.label", 380}})
        expectLabelInItsButton(path, page->Find(path), PixelBox{x, 250, x + 299, 319}, 30 * 1.2, [&](bool keep) {
            frame();
            return picture(keep ? "sample_next_event_german.png" : nullptr);
        });
}

// The duel's last gap as the HUD shows it beside the car ahead or behind
// ("2 -0:01.60": the rank, then the gap in minutes, seconds and
// hundredths), in milliseconds; -1 when neither shows one.
int shownDuelGap()
{
    FlashFXHandler* hud = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
    for (const char* path : {"hud.mc_car_behind.tf", "hud.mc_car_ahead.tf"})
    {
        const char* t = hud != nullptr ? hud->GetText(hud->Find(path)) : nullptr;
        const std::string shown = t != nullptr ? t : "";
        const std::size_t space = shown.find(' ');
        unsigned minutes = 0, seconds = 0, hundredths = 0;
        if (space != std::string::npos &&
            std::sscanf(shown.c_str() + space + 2, "%u:%u.%u", &minutes, &seconds, &hundredths) == 3)
            return static_cast<int>((minutes * 60 + seconds) * 1000 + hundredths * 10);
    }
    return -1;
}

// A money text as the pages show it ("$48,497", "-$1,200"): its amount;
// -1e12 when it holds no digit.
long long shownAmount(const std::string& text)
{
    long long amount = 0;
    bool digits = false;
    for (const char c : text)
        if (c >= '0' && c <= '9')
        {
            amount = amount * 10 + (c - '0');
            digits = true;
        }
    if (!digits)
        return -1000000000000LL;
    return text.find('-') != std::string::npos ? -amount : amount;
}

// The sample career as a player plays it with the launcher's "--ai" (the AI
// drives the player's car in every race, and fires its nitro as a player
// does; the menus are the player's): each event of the sample cup (a
// normal race, a duel and a beat-them-all race) started by its race button
// on the career page, raced to its win page (retried from the retry page
// while lost, as a player would), then its reward taken: the result page
// with the race's cash in the purse, the event's stars, the unlocks page's
// notices (the first win's star unlocks the motorbike, shown in the unlock
// scene), and back to the cup's list, where the next event is open.
TEST_F(SampleFrontEnd, TheSampleCupIsPlayedToItsRewardsWithTheAIDriving)
{
    // The race's random draws start from one seed, whatever tests ran
    // before this one in the process.
    GameRandom::Seed(1);
    SampleRaceDevelopment::s_options.playerByAI = true;
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    mainMenuButton(0, "btnCareer");
    frames(60);
    ASSERT_EQ(menu(), 7);
    EventManager* events = EventManager::GetInstance();
    PlayerProfile* profile = game->GetCurrentProfile();
    const eRaceType types[3] = {RACE_NORMAL, RACE_DUEL, RACE_BEAT_THEM_ALL};
    const char* const names[3] = {"Alps - Normal race", "Alps - Duel", "Alps - Beat them all"};
    constexpr int kEventsWon = 3;
    for (int event = 0; event < kEventsWon; ++event)
    {
        SCOPED_TRACE(event);
        ASSERT_EQ(menu(), 7);
        EXPECT_EQ(movieText(FLASH_FILE_CAREER_MODE_MENU, ("event" + std::to_string(event) + "_txt").c_str()),
                  names[event])
            << "the event is open";
        const std::int32_t moneyBefore = profile->m_money;
        const ScreenBox desk = deskScreen("sample_career_event.png");
        ASSERT_FALSE(HasFatalFailure());
        // Its race button: 210 x 78 at (784, 78 + 112 k).
        touch(desk.x(889), desk.y(78 + 112 * event + 39));
        frames(3);
        ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
        EXPECT_TRUE(game->m_isCareerEvent);
        EXPECT_EQ(game->m_currentEventId, event);
        EXPECT_EQ(game->m_raceType, types[event]);
        bool won = false;
        int duelGap = -1;
        std::int32_t moneyAtStart = profile->m_money;
        for (int attempt = 0; attempt < 3 && !won; ++attempt)
        {
            // The race: its pages move on by themselves, the AI drives to
            // the end (undrawn, to keep the test short).
            moneyAtStart = profile->m_money;
            forgetFinishes();
            for (int i = 0; i < 12000 && menu() != MENU_RACE_WIN && menu() != MENU_RACE_LOSE; ++i)
            {
                m_now += 33;
                game->GameUpdate(33);
                noteFinishes();
                const auto* state = dynamic_cast<const GS_Race*>(game->GetCurrentState());
                if (state && state->IsLoading())
                    game->GameRender();
                game->GetStateStack()->DoStateChange();
            }
            ASSERT_TRUE(menu() == MENU_RACE_WIN || menu() == MENU_RACE_LOSE) << menu();
            won = menu() == MENU_RACE_WIN;
            if (won && types[event] == RACE_DUEL)
                duelGap = shownDuelGap();
            if (!won)
            {
                // Lost: the retry page's "Retry" (300 x 70 at (380, 250)).
                goOnFromTheEndPage();
                ASSERT_EQ(menu(), 39);
                touch(530, 285);
                frames(3);
                EXPECT_EQ(clicked(), "btn_retry");
                ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
            }
        }
        ASSERT_TRUE(won) << "the AI won the event within three attempts";
        // A won event gives stars; a duel's by the last gap its checkpoints
        // measured, as the HUD showed it: one below a second, two below
        // three seconds, three beyond (the sample duel's star limits, the
        // sample writer's DUEL_TWO_STARS_MS and DUEL_THREE_STARS_MS).
        if (types[event] == RACE_DUEL)
        {
            ASSERT_GT(duelGap, 0) << "the HUD showed the duel's gap";
            EXPECT_EQ(events->GetEventStar(event), duelGap < 1000 ? 1 : duelGap < 3000 ? 2 : 3) << duelGap;
        }
        else
            EXPECT_GE(events->GetEventStar(event), 1);
        goOnFromTheEndPage();
        ASSERT_EQ(menu(), MENU_RESULT);
        frames(60);
        // The race's cash is in the purse, and the result page's race total
        // is what this race paid: not the session's, not a lost attempt's.
        // The page counts its rows up one after the other, then shows the
        // career's total.
        EXPECT_GT(profile->m_money, moneyBefore);
        for (int i = 0; i < 300 && shownAmount(movieText(FLASH_FILE_RESULT_SCREEN, "totalCareer_cash_txt")) <= 0; ++i)
            frame();
        const std::string raceTotal = movieText(FLASH_FILE_RESULT_SCREEN, "totalRace_cash_txt");
        EXPECT_EQ(shownAmount(raceTotal), profile->m_money - moneyAtStart) << raceTotal;
        EXPECT_EQ(shownAmount(movieText(FLASH_FILE_RESULT_SCREEN, "totalCareer_cash_txt")), profile->m_money);
        const std::vector<std::uint8_t> page = picture("sample_career_result.png");
        EXPECT_GT(ink(page, 560, 110, 300, 44, 255, 255, 255), 150) << "the prize row's amount";
        // "Continue" (700, 520, 260 x 60), then the unlocks page's notices.
        touch(830, 550);
        frames(10);
        EXPECT_EQ(clicked(), "result_next_btn");
        frames(10);
        std::vector<std::string> notices;
        for (int notice = 0; notice < 10 && menu() == 37; ++notice)
        {
            notices.push_back(movieText(FLASH_FILE_UNLOCKS_SCREEN, "unlock_txt"));
            if (notices.back() == "New car: Sample Car02")
                unlockSceneShowsTheCar(picture("sample_career_unlocked_car.png"), yellowPaint, 1500,
                                       "the unlocked motorbike");
            touch(830, 550);
            frames(10);
        }
        if (event + 1 < 3)
        {
            ASSERT_TRUE(menu() == 38 || menu() == 39) << menu();
            frames(3);
            // The event named is the next one ("Retry" plays the one won again).
            if (menu() == 38)
                EXPECT_EQ(movieText(FLASH_FILE_END_RACE_SINGLE, "event_txt"), std::string("Next race: ") + names[event + 1]);
            // "Career" (300 x 70 at (380, 360)) back to the cup's list.
            touch(530, 395);
            frames(60);
            EXPECT_EQ(clicked(), "btn_to_career_menu");
        }
        else
            frames(60);
        if (event == 0)
            EXPECT_EQ(notices, (std::vector<std::string>{"New car: Sample Car02", "New tuning kit: Engine 1",
                                                         "New tuning kit: Engine 2"}));
        // The cup's last event leads back to its list.
        ASSERT_EQ(menu(), 7);
        frames(10);
        // Back in the room after the race, the main menu shows on its
        // screen beside the cup's list, as it does on the way in.
        const std::vector<std::uint8_t> room = picture("sample_career_after_race.png");
        EXPECT_GT(mainMenuScreen(room).width(), 100) << "the main menu's screen is drawn after event " << event;
        EXPECT_GT(screenBox(room, Screen::Desk, 1024, 512).width(), 100) << "the cup's list shows";
    }
    // The next event is open on the cup's list.
    EXPECT_EQ(movieText(FLASH_FILE_CAREER_MODE_MENU, "event1_txt"), names[1]);
    EXPECT_NE(events->GetEventState(1), 0) << "the duel is no longer locked";
}

// The strings of a string pack file of the sample set, read from its bytes:
// a 16-bit pack count, the 32-bit text-block size of each pack, then each
// stored pack (an empty block stores none): a 16-bit string count, the
// 16-bit offset of each string, and the block of zero-ended strings.
std::set<std::string> packStrings(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> out;
    const auto u16 = [&](std::size_t at) { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0; };
    const auto u32 = [&](std::size_t at) {
        return at + 4 <= b.size() ? static_cast<std::size_t>(u16(at)) | static_cast<std::size_t>(u16(at + 2)) << 16
                                  : std::size_t{0};
    };
    const int packs = u16(0);
    std::size_t at = 2 + 4 * static_cast<std::size_t>(packs);
    for (int p = 0; p < packs && at < b.size(); ++p)
    {
        const std::size_t size = u32(2 + 4 * static_cast<std::size_t>(p));
        if (size == 0)
            continue;
        const std::size_t count = u16(at);
        const std::size_t block = at + 2 + 2 * count;
        for (std::size_t i = 0; i < count; ++i)
        {
            std::size_t from = block + u16(at + 2 + 2 * i);
            std::string text;
            while (from < b.size() && b[from] != 0)
                text += static_cast<char>(b[from++]);
            out.insert(text);
        }
        at = block + size;
    }
    return out;
}

// The parts of a text shown in a movie that are words: what holds letters
// between digits, signs and the separators the pages join strings with.
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> parts;
    std::string part;
    const auto flush = [&] {
        while (!part.empty() && part.back() == ' ')
            part.pop_back();
        const bool letters = std::any_of(part.begin(), part.end(), [](char c) {
            return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
        });
        if (letters)
            parts.push_back(part.substr(part.find_first_not_of(' ')));
        part.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || std::strchr("%$():+<>", c) || (c == '-' && (i == 0 || text[i - 1] == ' ')))
            flush();
        else
            part += c;
    }
    flush();
    return parts;
}

// Each visible text of the menus' movies now loaded is words of the given
// string pack (the car's name, which the catalogue gives, and the player's
// name, which the player gives, aside).
void expectTextsFromPack(const std::set<std::string>& pack, const char* where)
{
    T_SWFManager* swf = T_SWFManager::GetInstance();
    int checked = 0;
    for (int file = 1; file < FLASH_FILE_COUNT; ++file)
    {
        FlashFXHandler* movie = swf->GetFxByByFlashFile(file);
        if (!movie || !movie->IsLoaded() || !movie->GetFlashRoot())
            continue;
        auto& found = movie->FindCharacters(movie->GetFlashRoot(), nullptr, 1);
        std::vector<flint::character*> visible;
        for (int i = 0; i < found.size(); ++i)
            if (found[i])
                visible.push_back(found[i]);
        for (flint::character* ch : visible)
        {
            const char* t = movie->GetText(ch);
            if (!t || ch->get_name() == "car_stats_txt" || ch->get_name() == "name_txt")
                continue;
            for (const std::string& word : wordsOf(t))
            {
                ++checked;
                EXPECT_TRUE(pack.count(word)) << where << ": file " << file << " " << ch->get_name().c_str() << " \""
                                              << t << "\" (\"" << word << "\" is no string of the pack)";
            }
        }
    }
    EXPECT_GE(checked, 3) << where;
}

// Every text the menus show comes from the string packs, in English and,
// once "Deutsch" is chosen on the options page, in German: the main menu
// and its overlay, the options, the quick race page, the car view (its
// buttons keep their labels) and the career page. The options' values
// and the career's rows, which the movies fill in, follow too.
TEST_F(SampleFrontEnd, EveryTextOfTheMenusComesFromTheStringPacks)
{
    const std::filesystem::path data(m_gAppPath);
    const std::set<std::string> english = packStrings(data / "UK.bar");
    const std::set<std::string> german = packStrings(data / "DE.bar");
    ASSERT_GT(german.size(), 100u);
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    expectTextsFromPack(english, "main menu");
    openPage(4, "btnOptions", 18);
    expectTextsFromPack(english, "options");
    const ScreenBox table = screenBox(picture("sample_options_language.png"), Screen::Table, 1024, 512);
    ASSERT_GT(table.width(), 100) << "the options show on the table's screen";
    const int options = FLASH_FILE_MAIN_MENU_OPTION;
    const int volume = static_cast<int>(game->GetCurrentProfile()->m_masterVolume);
    EXPECT_EQ(movieText(options, "volume_txt"), "Volume " + std::to_string(volume));
    // "Deutsch": 480 x 96 at (524, 88).
    touch(table.x(524 + 240), table.y(88 + 48));
    frames(2);
    EXPECT_EQ(movieText(options, "title_txt"), "Optionen");
    EXPECT_EQ(movieText(options, "btn_back.label"), "Zur\u00fcck");
    EXPECT_EQ(movieText(options, "volume_txt"), "Lautst\u00e4rke " + std::to_string(volume));
    EXPECT_EQ(movieText(FLASH_FILE_MAIN_MENU_2D_HUD, "btn_back.label"), "Zur\u00fcck");
    expectTextsFromPack(german, "options in German");
    // Back to the main menu (the options' "Back", 300 x 90 at (20, 410)).
    touch(table.x(20 + 150), table.y(410 + 45));
    frames(30);
    ASSERT_TRUE(menu() == 5 || menu() == 6) << menu();
    EXPECT_EQ(movieText(FLASH_FILE_MAIN_MENU, "btnQuickRace.label"), "Schnelles Rennen");
    expectTextsFromPack(german, "main menu in German");
    // The quick race page and its normal race's car view.
    openPage(1, "btnQuickRace", 21);
    expectTextsFromPack(german, "quick race in German");
    // The race types by the names their tutorials give them too.
    EXPECT_EQ(movieText(FLASH_FILE_QUICKRACE, "btn_last_man_standing.label"), "Der Letzte fliegt");
    EXPECT_EQ(movieText(FLASH_FILE_QUICKRACE, "btn_beat_them_all.label"), "Alle schlagen");
    const ScreenBox desk = deskScreen("sample_quickrace_german.png");
    touch(desk.x(30 + 235), desk.y(80 + 39));
    frames(40);
    ASSERT_EQ(menu(), 11) << "the car view";
    EXPECT_EQ(movieText(FLASH_FILE_MAIN_MENU_2D_HUD, "btn_free_view.label"), "Ansicht");
    expectTextsFromPack(german, "car view in German");
    // Back to the quick race page and the main menu, then the career.
    press(kKeyEscape);
    frames(40);
    escapeToMainMenu();
    openPage(0, "btnCareer", 7);
    EXPECT_EQ(movieText(FLASH_FILE_CAREER_MODE_MENU, "event1_txt"), "Alpen - Duell (gesperrt)");
    expectTextsFromPack(german, "career in German");
    escapeToMainMenu();
    // The multiplayer page, and the information page ("Info" in the exit
    // button's place, (904, 10)).
    openPage(3, "btnMultiplayer", 8);
    expectTextsFromPack(german, "multiplayer in German");
    // Its keyboard (opened by the name field, 600 x 70 at (360, 296); its
    // top at 30) in German: each special key's label reads whole on one
    // line in its key (54 high at y 186 of the keyboard), none broken onto
    // a second line below it: Shift (240 wide at x 12), "123" (140 at
    // 262), "Del" and "OK" (190 at 612 and 812).
    const ScreenBox multi = deskScreen("sample_multiplayer_german.png");
    touch(multi.x(660), multi.y(331));
    frames(2);
    ASSERT_TRUE(shown("keyboard"));
    EXPECT_EQ(mp("keyboard.key_shift.label"), "Umschalt");
    EXPECT_EQ(mp("keyboard.key_del.label"), "Entf");
    const std::vector<std::uint8_t> keys = picture("sample_keyboard_german.png");
    const int lineHeight = multi.y(40) - multi.y(0);
    for (const auto& [x, w] : {std::pair{12, 240}, {262, 140}, {612, 190}, {812, 190}})
    {
        const int tall = inkHeight(keys, multi, x, 30 + 186, w, 54 + 30);
        EXPECT_GT(tall, lineHeight / 2) << "the key at x " << x << " shows its label";
        EXPECT_LE(tall, lineHeight) << "the key at x " << x << ": its label on one line";
    }
    // "OK" closes it.
    touch(multi.x(812 + 95), multi.y(30 + 186 + 27));
    frames(3);
    EXPECT_FALSE(shown("keyboard"));
    escapeToMainMenu();
    touch(959, 30);
    frames(30);
    ASSERT_EQ(menu(), 23);
    expectTextsFromPack(german, "information in German");
}

// The menus' texts are large enough to read at 1024 x 600: the ink of
// buttons' labels at least 18 pixels high, of the pages' texts at least 16,
// measured in the pictures on the garage's screens, the smallest of which
// is the options' table, and on the flat overlay.
TEST_F(SampleFrontEnd, TheMenusTextsAreLargeEnoughToRead)
{
    // The flat overlay, one movie pixel to a screen pixel.
    ScreenBox flat;
    flat.movieW = flat.movieH = 1;
    flat.x0 = flat.y0 = 0;
    flat.x1 = flat.y1 = 0;
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::uint8_t> main = picture("sample_read_main.png");
    const ScreenBox screen = mainMenuScreen(main);
    ASSERT_GT(screen.width(), 100);
    // "Career" and "Quick race" (216 x 34 at (20, 16 + 40 k)), white on the
    // buttons; "Online" on the overlay (110 x 40 at (664, 10)).
    for (int k : {0, 1})
        EXPECT_GE(inkHeight(main, screen, 24, 18 + 40 * k, 208, 30), 18) << "main menu button " << k;
    EXPECT_GE(inkHeight(main, flat, 664, 10, 110, 40), 18) << "Online";
    // The quick race page: "Normal race" (470 x 78 at (30, 80)) and "Back"
    // (240 x 70 at (30, 430)).
    openPage(1, "btnQuickRace", 21);
    const std::vector<std::uint8_t> race = picture("sample_read_quickrace.png");
    const ScreenBox desk = deskScreen("sample_read_quickrace.png");
    EXPECT_GE(inkHeight(race, desk, 34, 84, 462, 70), 18) << "Normal race";
    EXPECT_GE(inkHeight(race, desk, 34, 434, 232, 62), 18) << "Back";
    escapeToMainMenu();
    // The career page: an event's row (730 x 50 at (30, 84)).
    openPage(0, "btnCareer", 7);
    const std::vector<std::uint8_t> career = picture("sample_read_career.png");
    EXPECT_GE(inkHeight(career, deskScreen("sample_read_career.png"), 30, 84, 730, 50), 16) << "an event's row";
    escapeToMainMenu();
    // The options: "Units" (404 x 90 at (600, 300)) and the volume's text
    // (560 x 76 at (20, 210)).
    openPage(4, "btnOptions", 18);
    const std::vector<std::uint8_t> options = picture("sample_read_options.png");
    const ScreenBox table = screenBox(options, Screen::Table, 1024, 512);
    ASSERT_GT(table.width(), 100);
    EXPECT_GE(inkHeight(options, table, 604, 304, 396, 82), 18) << "Units";
    EXPECT_GE(inkHeight(options, table, 20, 210, 560, 76), 16) << "the volume";
}

// The keys' focus on the main menu shows: the first key puts it on
// "Career", which a ring in the accent colour marks; down moves it, and
// Enter opens the focused page.
TEST_F(SampleFrontEnd, TheMainMenusFocusShows)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    const auto ringInk = [](const std::vector<std::uint8_t>& rgba, const ScreenBox& screen, int k) {
        return ink(rgba, screen.x(20), screen.y(16 + 40 * k), screen.x(216) - screen.x(0), screen.y(34) - screen.y(0),
                   250, 200, 40);
    };
    const std::vector<std::uint8_t> before = picture("sample_focus_none.png");
    const ScreenBox screen = mainMenuScreen(before);
    ASSERT_GT(screen.width(), 100);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(ringInk(before, screen, k), 0) << k;
    press(kKeyDown);
    frames(2);
    const std::vector<std::uint8_t> career = picture("sample_focus_career.png");
    // A ring 4 movie pixels wide round 216 x 34 pixels: over a thousand
    // screen pixels.
    EXPECT_GT(ringInk(career, screen, 0), 1000) << "the focus on Career shows";
    for (int k = 1; k < 6; ++k)
        EXPECT_EQ(ringInk(career, screen, k), 0) << k;
    press(kKeyDown);
    frames(2);
    const std::vector<std::uint8_t> quick = picture("sample_focus_quick_race.png");
    EXPECT_EQ(ringInk(quick, screen, 0), 0);
    EXPECT_GT(ringInk(quick, screen, 1), 1000) << "the focus moved to Quick race";
    press(kKeyEnter);
    frames(10);
    EXPECT_EQ(menu(), 21);
}

// Every button the car view shows leads somewhere: the shop's way in is not
// shown; the race button shows for an owned car, the buy button only for a
// car the player can buy; a locked car says so.
TEST_F(SampleFrontEnd, TheCarViewShowsOnlyButtonsThatWork)
{
    openCarView();
    ASSERT_FALSE(HasFatalFailure());
    FlashFXHandler* overlay = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU_2D_HUD);
    ASSERT_NE(overlay, nullptr);
    const auto shown = [&](const char* name) {
        const flint::character* ch = overlay->Find(name);
        return ch && ch->get_visible();
    };
    // The player owns the car shown: paint and tuning open, nothing is
    // for sale.
    for (const char* name : {"btn_to_buy", "btn_buy"})
        EXPECT_FALSE(shown(name)) << name;
    for (const char* name : {"btn_free_view", "btn_color", "btn_tunning", "btn_race", "btn_next_vehicle",
                             "btn_previous_vehicle", "btn_back"})
        EXPECT_TRUE(shown(name)) << name;
    const std::vector<std::uint8_t> view = picture("sample_car_view_buttons.png");
    // "View", "Paint" and "Tuning" (170 x 56 at (20 + 190 k, 530)) and
    // "RACE" (220 x 66 at (790, 520)) in the button colour.
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(ink(view, 20 + 190 * k, 530, 170, 56, 200, 64, 32), 170 * 56 / 2) << k;
    EXPECT_GT(ink(view, 790, 520, 220, 66, 200, 64, 32), 220 * 66 / 2);
    // The main menu's screen stays in the room behind the car view, but
    // without its buttons: none in the button colour round ">" (60 x 60 at
    // (944, 270)), where "Multiplayer" and "Options" lie on the main menu.
    EXPECT_EQ(ink(view, 884, 230, 140, 140, 200, 64, 32), 0) << "a main menu button by \">\"";
    EXPECT_EQ(movieText(FLASH_FILE_MAIN_MENU_2D_HUD, "car_stats_txt"), "Sample Car00");
    // ">" (60 x 60 at (944, 270)) on to the motorbike, which the career
    // has not opened: not for sale, and the page says why.
    for (int k = 0; k < 3 && movieText(FLASH_FILE_MAIN_MENU_2D_HUD, "car_stats_txt").rfind("Sample Car02", 0) != 0;
         ++k)
    {
        touch(944 + 30, 270 + 30);
        frames(20);
    }
    EXPECT_EQ(movieText(FLASH_FILE_MAIN_MENU_2D_HUD, "car_stats_txt"), "Sample Car02 - locked");
    for (const char* name : {"btn_to_buy", "btn_buy", "btn_race"})
        EXPECT_FALSE(shown(name)) << name;
    // Back on the main menu its buttons show again.
    press(kKeyEscape);
    frames(40);
    escapeToMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(ink(picture("sample_car_view_main_menu_again.png"), 884, 230, 140, 140, 200, 64, 32), 140 * 140 / 4);
}

// The car view's "Paint" opens the paint page over the car: a swatch per
// preset colour scheme of the sample coupe (red 0xC81E1E and blue
// 0x1E50C8, samplecars.py), 64 x 64 at (20 + 76 k, 450). A touch on the
// blue one paints the car blue; "Back" keeps it blue in the car view, and
// the saved profile holds the scheme. "Tuning" opens the shop: the ten
// kinds by name, their levels grey while the career has opened none (the
// page says that grey is locked), and a touch on a level tells its price.
TEST_F(SampleFrontEnd, ThePaintAndTuningPagesOpenFromTheCarViewAndWork)
{
    openCarView();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::uint8_t> before = picture("sample_paint_before.png");
    const auto body = [](const std::vector<std::uint8_t>& rgba, bool blue) {
        int count = 0;
        for (int y = 440; y < 570; ++y)
            for (int x = 400; x < 640; ++x)
            {
                const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
                if (blue ? p[2] > p[0] + 40 : p[0] > p[2] + 40)
                    ++count;
            }
        return count;
    };
    EXPECT_GT(body(before, false), 2000) << "the coupe in its first, red, scheme";
    EXPECT_LT(body(before, true), 100);
    touch(210 + 85, 530 + 28);
    frames(20);
    EXPECT_EQ(clicked(), "btn_color");
    ASSERT_EQ(menu(), MENU_CAR_CUSTOM);
    const std::vector<std::uint8_t> paint = picture("sample_paint_page.png");
    EXPECT_GT(ink(paint, 24, 454, 56, 56, 200, 30, 30), 56 * 56 * 9 / 10) << "the red swatch";
    EXPECT_GT(ink(paint, 100, 454, 56, 56, 30, 80, 200), 56 * 56 * 9 / 10) << "the blue swatch";
    EXPECT_GT(ink(paint, 176, 454, 56, 56, 24, 40, 72), 56 * 56 * 9 / 10) << "no third: the coupe has two schemes";
    touch(96 + 32, 450 + 32);
    frames(20);
    const std::vector<std::uint8_t> blue = picture("sample_paint_blue.png");
    EXPECT_GT(body(blue, true), 2000) << "the coupe painted blue";
    EXPECT_LT(body(blue, false), 100);
    // "Back" (110 x 40 at (10, 10)) to the car view, which saves the
    // profile.
    touch(65, 30);
    frames(20);
    ASSERT_EQ(menu(), MENU_TUNING);
    EXPECT_GT(body(picture("sample_paint_kept.png"), true), 2000) << "the car view shows the new paint";
    CarManager* cars = CarManager::Peek();
    ASSERT_NE(cars, nullptr);
    EXPECT_EQ(cars->GetCarInfo(0, GP_CarCustom::INFO_SCHEME), 1);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(m_gSavPath) / "profile1.sav"));

    touch(400 + 85, 530 + 28);
    frames(20);
    EXPECT_EQ(clicked(), "btn_tunning");
    ASSERT_EQ(menu(), MENU_TUNING_SHOP);
    const std::vector<std::uint8_t> shop = picture("sample_tuning_shop.png");
    const char* const kinds[10] = {"Engine", "Turbo", "Intake", "Exhaust", "Gearbox", "Clutch", "Nitro", "Tyres",
                                   "Brakes", "Suspension"};
    for (int k = 0; k < 10; ++k)
    {
        EXPECT_EQ(movieText(FLASH_FILE_TUNING_SHOP, ("kind" + std::to_string(k) + "_txt").c_str()), kinds[k]);
        // Level j of kind k: 60 x 44 at (280 + 500 (k / 5) + 70 j, 112 + 54 (k % 5)), grey (90, 90, 90)
        // but for its white number.
        for (int j = 0; j < 3; ++j)
            EXPECT_GT(ink(shop, 280 + 500 * (k / 5) + 70 * j, 112 + 54 * (k % 5), 60, 44, 90, 90, 90), 60 * 44 * 2 / 3)
                << k << " " << j;
    }
    touch(280 + 30, 112 + 22);
    frames(5);
    // What the grey means, in the legend (a grey mark, 30 x 30 at (540,
    // 399), and its word).
    EXPECT_GT(ink(shop, 540, 399, 30, 30, 90, 90, 90), 30 * 30 * 3 / 4);
    EXPECT_EQ(movieText(FLASH_FILE_TUNING_SHOP, "legend_txt"), "locked");
    // The engine's first kit costs 500 (its price in the tuning table); it
    // is locked, and its price says so.
    EXPECT_EQ(movieText(FLASH_FILE_TUNING_SHOP, "price_txt"), "Price $500 - locked");
    FlashFXHandler* shopMovie = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_TUNING_SHOP);
    ASSERT_NE(shopMovie, nullptr);
    const flint::character* buy = shopMovie->Find("btn_buy_kit");
    ASSERT_NE(buy, nullptr);
    EXPECT_FALSE(buy->get_visible()) << "a locked kit is not for sale";
    touch(65, 30);
    frames(20);
    EXPECT_EQ(menu(), MENU_TUNING);
}

// Escape on the main menu offers to quit: a panel asks, Escape again or
// "Stay" takes it away, Enter or "Quit" asks the platform to close the game
// (the exit request the window's close button makes).
TEST_F(SampleFrontEnd, EscapeOnTheMainMenuOffersToQuit)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    bps_initialize();
    const auto exitRequested = [] {
        bool requested = false;
        for (bps_event_t* event = nullptr; bps_get_event(&event, 0) == BPS_SUCCESS && event;)
        {
            requested |= bps_event_get_domain(event) == NAVIGATOR_DOMAIN && bps_event_get_code(event) == NAVIGATOR_EXIT;
            bps_event_destroy(event);
        }
        return requested;
    };
    // The panel: 560 x 220 at (232, 180), ringed in the accent colour.
    const auto panelInk = [&](const char* name) { return ink(picture(name), 232, 180, 560, 220, 250, 200, 40); };
    EXPECT_EQ(panelInk("sample_quit_none.png"), 0);
    press(kKeyEscape);
    frames(2);
    EXPECT_GT(panelInk("sample_quit_offered.png"), 2000) << "the offer to quit shows";
    EXPECT_EQ(movieText(FLASH_FILE_MAIN_MENU_2D_HUD, "quit_panel.question_txt"), "Quit Nitrolane?");
    EXPECT_EQ(menu(), 5);
    // Escape again (after the back button's half second) takes it away.
    frames(40);
    press(kKeyEscape);
    frames(2);
    EXPECT_EQ(panelInk("sample_quit_taken_back.png"), 0);
    // "Stay" (220 x 66 at (300, 120) of the panel) takes it away too.
    frames(40);
    press(kKeyEscape);
    frames(2);
    EXPECT_GT(panelInk("sample_quit_offered_again.png"), 2000);
    touch(232 + 410, 180 + 153);
    frames(2);
    EXPECT_EQ(panelInk("sample_quit_stayed.png"), 0);
    EXPECT_FALSE(exitRequested()) << "nothing has asked to quit yet";
    EXPECT_EQ(menu(), 5);
    // Enter while it shows quits.
    frames(40);
    press(kKeyEscape);
    frames(2);
    press(kKeyEnter);
    EXPECT_TRUE(exitRequested()) << "Enter on the offer asks to quit";
    EXPECT_EQ(menu(), 5) << "Enter on the offer opens no page";
    // The offer still shows while the game closes; "Quit" (220 x 66 at
    // (40, 120) of the panel) by a touch.
    touch(232 + 150, 180 + 153);
    frames(2);
    EXPECT_EQ(clicked(), "btn_exit");
    EXPECT_TRUE(exitRequested()) << "a touch on Quit asks to quit";
    // Another page takes the offer away.
    mainMenuButton(0, "btnCareer");
    frames(60);
    ASSERT_EQ(menu(), 7);
    EXPECT_FALSE(T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU_2D_HUD)->Find("quit_panel")
                     ->get_visible());
    nl::platform::reset();
}

} // namespace

// The reference online service (service/) on a free loopback port, in a
// folder of its own, stopped at the end; python's own code of the service
// reads and writes its store for the test (the accounts, the other
// player's times, what the game posted).
class SampleOnline : public SampleOnlinePages
{
protected:
    void SetUp() override
    {
        SampleOnlinePages::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_service = std::filesystem::path(m_gSavPath) / "reference_service";
        std::filesystem::remove_all(m_service);
        std::filesystem::create_directories(m_service);
        m_reference = std::make_unique<travik::test::ReferenceService>(m_service);
        ASSERT_GT(m_reference->Http(), 0) << "the service started";
        // The game's online settings point at it.
        m_reference->WriteGameFolder(m_gAppPath);
        // The two players' accounts.
        ASSERT_EQ(service("st.register('anna', 'racer', 'anna@example.test', 'uk')\n"
                          "st.register('bob', 'rider', 'bob@example.test', 'de')\n"),
                  "");
        MenuSignIn::Reset();
        // No remembered login of an earlier test.
        std::filesystem::remove(std::filesystem::path(m_gSavPath) / "profile.sav");
    }
    void TearDown() override
    {
        m_reference.reset();
        SampleOnlinePages::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_service, ignored);
    }
    // Runs python with the service's store (st) and functions (web) at
    // hand; what it prints.
    std::string service(const std::string& code) const
    {
        return pythonOutput(m_service / "fixture.py",
                            "import sys\nsys.path.insert(0, '" + travik::test::sourceDir() + "/service')\n" +
                                "import nitrolane_service as s, web_functions as wf\n" + "st = s.Store('" +
                                (m_service / "service.sqlite3").string() + "')\n" + "web = wf.WebFunctions(st)\n" +
                                code);
    }
    // Frames until the condition holds (the service answers within a few
    // seconds of real time).
    template <typename Done> bool framesUntil(Done done)
    {
        for (int i = 0; i < 2000 && !done(); ++i)
        {
            frame();
            usleep(2000);
        }
        return done();
    }

    // Another game of the online test program (game/net/rooms), on a folder
    // of its own whose "oconf.bar" names the service; it writes what it sees
    // to its log, a line each.
    pid_t startOnlinePeer(const std::string& user, const std::string& password, const std::string& mode,
                          const std::string& extra = "")
    {
        const std::filesystem::path folder = m_service / user;
        m_reference->WriteGameFolder(folder);
        const std::string command = "'" + travik::test::binaryDir() + "/game/net/rooms/game_rooms_online_peer' '" +
                                    folder.string() + "' " + user + " " + password + " " + mode + " 60 " + extra + " > '" +
                                    (folder / "log").string() + "' 2>&1 & echo $! > '" + (folder / "pid").string() +
                                    "'";
        pid_t pid = -1;
        if (std::system(command.c_str()) == 0)
            std::ifstream(folder / "pid") >> pid;
        return pid;
    }
    // How many lines of a peer's log start with the prefix.
    int peerLines(const std::string& user, const std::string& prefix) const
    {
        std::ifstream log(m_service / user / "log");
        std::string line;
        int count = 0;
        while (std::getline(log, line))
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    // The last line of a peer's log that starts with the prefix, without it.
    std::string peerLast(const std::string& user, const std::string& prefix) const
    {
        std::ifstream log(m_service / user / "log");
        std::string line, last;
        while (std::getline(log, line))
            if (line.rfind(prefix, 0) == 0)
                last = line.substr(prefix.size());
        return last;
    }

    // anna signs in on the online page and creates a room ("Rooms", then
    // "Create a room"): the room's page shows.
    void createAnOnlineRoom(const char* picture, ScreenBox& desk)
    {
        openOnline(picture, desk);
        ASSERT_FALSE(HasFatalFailure());
        signIn(desk, "anna", "racer");
        ASSERT_FALSE(HasFatalFailure());
        openRooms(desk);
        ASSERT_FALSE(HasFatalFailure());
        createRoom(desk);
    }
    // "Race" on the weekly challenge's page (300 x 70 at (460, 430)): one
    // lap with the AI at the player's wheel, as the launcher's "--ai --laps
    // 1" give it, to the race's win or lose page. The race's last loading
    // stage ends in a render (the race itself is not drawn, to keep the
    // test short); the track preview and the race start go on at a touch.
    // eachFrame runs on every frame of the loaded race.
    void raceTheChallenge(const ScreenBox& desk, const std::function<void()>& eachFrame)
    {
        SampleRaceDevelopment::s_options.playerByAI = true;
        SampleRaceDevelopment::s_laps = 1;
        struct Restore
        {
            ~Restore()
            {
                SampleRaceDevelopment::s_options.playerByAI = false;
                SampleRaceDevelopment::s_laps = 0;
            }
        } restore;
        touch(desk.x(460 + 150), desk.y(430 + 35));
        frames(2);
        ASSERT_EQ(menu(), MENU_RACE_TRACK_PREVIEW);
        for (int i = 0; i < 8000 && menu() != MENU_RACE_WIN && menu() != MENU_RACE_LOSE; ++i)
        {
            m_now += 33;
            game->GameUpdate(33);
            const auto* race = dynamic_cast<const GS_Race*>(game->GetCurrentState());
            if (race && race->IsLoading())
                game->GameRender();
            else if (race && (menu() == MENU_RACE_TRACK_PREVIEW || menu() == MENU_RACE_START) && i % 10 == 5)
                touch(500, 300);
            if (race && !race->IsLoading())
                eachFrame();
            game->GetStateStack()->DoStateChange();
        }
    }

    void signInAndRaceTheChallenge(const char* picture, ScreenBox& desk);
    void expectTheConnectionLost(const ScreenBox& desk, std::chrono::steady_clock::time_point since);

    std::filesystem::path m_service;
    std::unique_ptr<travik::test::ReferenceService> m_reference;
};

// "mm:ss.mmm" of a time in ms.
std::string raceTime(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

// A player signs in on the multiplayer page (name and password typed on
// its keyboard), wins a quick race, and finds the time on the online
// leaderboard below a better one of another player; the weekly challenge's
// page shows the week the service names, its track and car and its times.
TEST_F(SampleOnline, ASignedInPlayersWonRaceShowsOnTheLeaderboardAndTheWeeklyChallengeShowsItsWeek)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    openMultiplayer();
    ASSERT_FALSE(HasFatalFailure());
    ScreenBox desk = deskScreen("sample_online_page.png");
    ASSERT_FALSE(HasFatalFailure());
    // "Online" (470 x 78 at (524, 200)): the sign-in.
    touch(desk.x(524 + 235), desk.y(200 + 39));
    frames(3);
    EXPECT_EQ(clicked(), "btn_option_online");
    ASSERT_TRUE(shown("menu_10"));
    EXPECT_FALSE(shown("keyboard"));
    // The name field (600 x 70 at (360, 100)), then the password's (at
    // (360, 190)).
    touch(desk.x(660), desk.y(135));
    frames(2);
    ASSERT_TRUE(shown("keyboard"));
    type(desk, "anna");
    EXPECT_FALSE(shown("keyboard"));
    EXPECT_EQ(mp("menu_10.Username_txt"), "anna");
    // A wrong password first: the page says so and stays.
    touch(desk.x(660), desk.y(225));
    frames(2);
    type(desk, "racing");
    // "Sign in" (300 x 70 at (694, 430)).
    touch(desk.x(694 + 150), desk.y(430 + 35));
    EXPECT_TRUE(framesUntil([&] { return mp("menu_10.error_txt") != ""; }));
    EXPECT_EQ(mp("menu_10.error_txt"), "Wrong name or password");
    EXPECT_TRUE(shown("menu_10"));
    EXPECT_FALSE(shown("menu_online"));
    touch(desk.x(660), desk.y(225));
    frames(2);
    type(desk, "\b\b\ber");
    EXPECT_EQ(mp("menu_10.Password_txt"), "*****") << "the password shows masked";
    picture("sample_online_sign_in.png");
    touch(desk.x(694 + 150), desk.y(430 + 35));
    EXPECT_TRUE(framesUntil([&] { return shown("menu_online"); })) << mp("menu_10.error_txt");
    EXPECT_EQ(mp("menu_online.user_txt"), "anna");

    // Back to the main menu ("Back" of the signed-in page, then the page's),
    // and a quick race won (no opponents).
    touch(desk.x(150), desk.y(465));
    frames(3);
    touch(desk.x(150), desk.y(465));
    frames(30);
    ASSERT_EQ(menu(), MENU_MAIN_RETURN);
    quickRace(0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(menu(), MENU_RACE_WIN);
    goOnFromTheEndPage();
    ASSERT_EQ(menu(), MENU_RESULT);
    touch(830, 550);
    frames(10);
    ASSERT_EQ(menu(), MENU_RETRY_EVENT);
    touch(850, 285);
    frames(30);
    ASSERT_TRUE(menu() == MENU_MAIN || menu() == MENU_MAIN_RETURN) << menu();
    frames(30);

    // What the service keeps: anna's time on the sample track's board (1,
    // race times); bob's is a second better.
    const std::string posted = service(
        "r = st.db.execute(\"SELECT score FROM scores JOIN accounts USING (uid) WHERE name = 'anna' "
        "AND board = 1 AND type = 2\").fetchall()\nprint(r[0][0] if r else -1)\n");
    const int annaTime = std::atoi(posted.c_str());
    ASSERT_GT(annaTime, 10000) << "the won race's time was posted: " << posted;
    const int bobTime = annaTime - 1000;
    service("uid = st.db.execute(\"SELECT uid FROM accounts WHERE name = 'bob'\").fetchone()[0]\n"
            "st.db.execute('INSERT INTO scores VALUES (?, 1, 2, 0, ?, 0)', (uid, " +
            std::to_string(bobTime) +
            "))\n"
            "week = web._week(web._current_week())\n"
            "st.db.execute('INSERT INTO challenge_times VALUES (?, ?, 61234)', (week[0], uid))\n"
            "st.db.commit()\n");

    // The leaderboard, from the signed-in page: the multiplayer page's
    // "Back" ended the connection, so "Online" asks for the sign-in again,
    // its fields filled.
    openOnline("sample_online_again.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shown("menu_10"));
    touch(desk.x(694 + 150), desk.y(430 + 35));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_online"); })) << mp("menu_10.error_txt");
    touch(desk.x(30 + 235), desk.y(200 + 39));
    EXPECT_TRUE(framesUntil([&] { return mp("menu_board.row1_txt") != ""; }));
    EXPECT_EQ(mp("menu_board.row0_txt"), "1. bob   " + raceTime(bobTime));
    EXPECT_EQ(mp("menu_board.row1_txt"), "2. anna   " + raceTime(annaTime));
    EXPECT_EQ(mp("menu_board.row2_txt"), "");
    // The rows are drawn: white text in the first two rows' band (y 110 to
    // 172 of the page), none in the third's.
    const std::vector<std::uint8_t> board = picture("sample_online_leaderboard.png");
    const int rowH = desk.y(31) - desk.y(0);
    EXPECT_GT(ink(board, desk.x(30), desk.y(110), desk.x(600) - desk.x(0), 2 * rowH, 255, 255, 255), 100);
    EXPECT_EQ(ink(board, desk.x(30), desk.y(172), desk.x(600) - desk.x(0), rowH, 255, 255, 255), 0);

    // The weekly challenge: the week the service names now, its track and
    // car by name (the sample set's one track, service track 1, and its
    // cars of ids 1 and 2, "Car00" and "Car01" of the maker "Sample"), bob's
    // time on its board, and the player without a time.
    touch(desk.x(150), desk.y(465));
    frames(3);
    touch(desk.x(524 + 235), desk.y(200 + 39));
    EXPECT_TRUE(framesUntil([&] { return mp("menu_academy.row0_txt") != ""; }));
    int week = 0, start = 0, end = 0, track = 0, car = 0;
    ASSERT_EQ(std::sscanf(service("print(*web._week(web._current_week()))\n").c_str(), "%d %d %d %d %d", &week,
                          &start, &end, &track, &car),
              5);
    ASSERT_EQ(track, 1);
    ASSERT_TRUE(car == 1 || car == 2) << car;
    EXPECT_EQ(mp("menu_academy.info_txt"), std::string("Track Alps, Car Sample Car0") + (car == 1 ? "0" : "1"));
    char dates[64];
    std::snprintf(dates, sizeof dates, "Week %02d/%02d/%04d - %02d/%02d/%04d", start % 10000 / 100, start % 100,
                  start / 10000, end % 10000 / 100, end % 100, end / 10000);
    EXPECT_EQ(mp("menu_academy.week_txt"), dates);
    EXPECT_EQ(mp("menu_academy.best_txt"), "Best 01:01.234   You --:--.--- (N/A)");
    EXPECT_EQ(mp("menu_academy.row0_txt"), "1. bob   01:01.234");
    EXPECT_EQ(mp("menu_academy.row1_txt"), "");
    EXPECT_TRUE(shown("menu_academy.btn_academy_race")) << "the challenge can be raced";
    // Its lines read on the desk's screen: the track's and car's line (at
    // y 116 of the page) stands at least 18 pixels high from its tallest
    // letter to its comma's tail, in the accent colour.
    const std::vector<std::uint8_t> challenge = picture("sample_online_challenge.png");
    int top = -1, bottom = -1;
    for (int y = desk.y(112); y < desk.y(168); ++y)
        if (ink(challenge, desk.x(30), y, desk.x(960) - desk.x(0), 1, 250, 200, 40) > 0)
        {
            top = top < 0 ? y : top;
            bottom = y;
        }
    EXPECT_GE(bottom - top + 1, 18) << top << " " << bottom;
}

// "Race" on the weekly challenge's page starts the challenge's race: the
// week's track with the week's car, the player alone. The time of the race
// goes to the week's board, and the challenge's page shows it as the
// player's own and the best.
TEST_F(SampleOnline, TheWeeklyChallengesRaceStartsFromItsPageAndItsTimeCounts)
{
    ScreenBox desk{};
    openOnline("sample_online_challenge_race.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    signIn(desk, "anna", "racer");
    ASSERT_FALSE(HasFatalFailure());
    int week = 0, start = 0, end = 0, track = 0, car = 0;
    ASSERT_EQ(std::sscanf(service("print(*web._week(web._current_week()))\n").c_str(), "%d %d %d %d %d", &week,
                          &start, &end, &track, &car),
              5);
    // "Weekly challenge" (470 x 78 at (524, 200)); "Race" shows once the
    // challenge is there.
    frames(3);
    touch(desk.x(524 + 235), desk.y(200 + 39));
    frames(3);
    ASSERT_TRUE(shown("menu_academy"));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_academy.btn_academy_race"); })) << mp("menu_academy.info_txt");
    EXPECT_EQ(mp("menu_academy.best_txt"), "Best --:--.---   You --:--.--- (N/A)");
    bool checked = false;
    raceTheChallenge(desk, [&] {
        if (checked || game->GetPlayer(0) == nullptr)
            return;
        // The sample track (the only one, index 0), the week's car (id 1 is
        // the catalogue's first car, id 2 its second), no other.
        checked = true;
        EXPECT_EQ(game->m_raceTrackIndex, 0);
        EXPECT_EQ(game->GetPlayer(0)->m_catalogueIndex, car - 1);
        EXPECT_EQ(GS_Race::RaceCarCount(), 1);
        EXPECT_EQ(game->m_laps, 1);
    });
    EXPECT_TRUE(checked) << "the race ran";
    ASSERT_EQ(menu(), MENU_RACE_WIN) << "alone, the player finishes first";

    // The service keeps the race's time for the week.
    // (Asked every 20 frames, at most 50 times: the service answers within
    // a few frames.)
    std::string kept;
    for (int i = 0; i < 50 && std::atoi(kept.c_str()) <= 0; ++i)
    {
        frames(20);
        kept = service("r = st.db.execute(\"SELECT time FROM challenge_times JOIN accounts USING (uid) WHERE name = "
                       "'anna' AND week = ?\", (web._current_week(),)).fetchall()\nprint(r[0][0] if r else -1)\n");
    }
    const int ms = std::atoi(kept.c_str());
    EXPECT_GT(ms, 10000) << "a lap of the sample track";

    // The challenge's results: its own race, one row, the player's, marked
    // as the player's ("> "), in the time the service kept; no way back to
    // a room.
    ASSERT_TRUE(framesUntil([&] { return menu() == 36; })) << "the online results (menu 36): " << menu();
    frames(3);
    picture("sample_online_challenge_results.png");
    EXPECT_EQ(movieText(FLASH_FILE_END_RACE_MULTI, "row0_txt"), "> 1. anna   " + raceTime(ms));
    EXPECT_EQ(movieText(FLASH_FILE_END_RACE_MULTI, "row1_txt"), "");
    FlashFXHandler* results = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_END_RACE_MULTI);
    ASSERT_NE(results, nullptr);
    ASSERT_NE(results->Find("btnLobby"), nullptr);
    EXPECT_FALSE(results->Find("btnLobby")->get_visible());
    // Their "Multiplayer" (300 x 70 at (664, 500)) goes back to the
    // challenge's page, still signed in: it shows the time as the player's
    // own and the week's best.
    touch(664 + 150, 500 + 35);
    ASSERT_TRUE(framesUntil([&] { return menu() == 8 && shown("menu_academy"); })) << menu();
    EXPECT_FALSE(shown("menu_10")) << "no sign-in again";
    EXPECT_TRUE(OnlineSession::Get().IsSignedIn());
    EXPECT_TRUE(framesUntil([&] { return mp("menu_academy.row0_txt") != ""; }));
    EXPECT_EQ(mp("menu_academy.best_txt"), "Best " + raceTime(ms) + "   You " + raceTime(ms) + " (1)");
    EXPECT_EQ(mp("menu_academy.row0_txt"), "1. anna   " + raceTime(ms));
    picture("sample_online_challenge_raced.png");
    // The challenge page's "Back" (240 x 70 at (784, 430)): the signed-in
    // page names the player, and its rooms work.
    touch(desk.x(784 + 120), desk.y(430 + 35));
    frames(3);
    ASSERT_TRUE(shown("menu_online"));
    EXPECT_EQ(mp("menu_online.signed_label"), "Signed in as");
    EXPECT_EQ(mp("menu_online.user_txt"), "anna");
    picture("sample_online_challenge_back.png");
    openRooms(desk);
    ASSERT_FALSE(HasFatalFailure());
    createRoom(desk);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.slot0_txt") == "anna"; })) << mp("menu_lobby.slot0_txt");
}

// The weekly challenge's race, from the sign-in on: "Weekly challenge" on
// the signed-in page, its "Race", and the challenge's results (menu 36).
void SampleOnline::signInAndRaceTheChallenge(const char* picture, ScreenBox& desk)
{
    openOnline(picture, desk);
    ASSERT_FALSE(HasFatalFailure());
    signIn(desk, "anna", "racer");
    ASSERT_FALSE(HasFatalFailure());
    // "Weekly challenge" (470 x 78 at (524, 200)).
    frames(3);
    touch(desk.x(524 + 235), desk.y(200 + 39));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_academy.btn_academy_race"); }))
        << mp("menu_academy.info_txt");
    raceTheChallenge(desk, [] {});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(framesUntil([&] { return menu() == 36; })) << "the online results (menu 36): " << menu();
    frames(3);
}

// What the player sees once the lobby's connection is cut (the service's
// process ends): the sign-in page, within a few seconds, saying "Connection
// lost", and no rooms: where "Create a room" stood (470 x 78 at (30, 90)) no
// room's page opens.
void SampleOnline::expectTheConnectionLost(const ScreenBox& desk, std::chrono::steady_clock::time_point since)
{
    ASSERT_TRUE(framesUntil([&] { return shown("menu_10"); })) << "the sign-in page shows";
    EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(3));
    EXPECT_EQ(mp("menu_10.error_txt"), "Connection lost");
    EXPECT_FALSE(shown("menu_2")) << "no rooms offered";
    EXPECT_FALSE(shown("menu_online"));
    EXPECT_FALSE(shown("menu_academy"));
    touch(desk.x(30 + 235), desk.y(90 + 39));
    frames(60);
    EXPECT_FALSE(shown("menu_lobby"));
}

// After the weekly challenge's race, back on its page through the results'
// "Multiplayer" (300 x 70 at (664, 500)), then "Back" (240 x 70 at (784,
// 430)) and "Rooms": the lobby's connection cut there is told on the
// sign-in page, as on the rooms before any race.
TEST_F(SampleOnline, AfterTheWeeklyChallengesRaceALostConnectionShowsOnTheRoomsPage)
{
    ScreenBox desk{};
    signInAndRaceTheChallenge("sample_online_challenge_lost.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    touch(664 + 150, 500 + 35);
    ASSERT_TRUE(framesUntil([&] { return menu() == 8 && shown("menu_academy"); })) << menu();
    ASSERT_TRUE(framesUntil([&] { return mp("menu_academy.row0_txt") != ""; }));
    touch(desk.x(784 + 120), desk.y(430 + 35));
    frames(3);
    ASSERT_TRUE(shown("menu_online"));
    openRooms(desk);
    ASSERT_FALSE(HasFatalFailure());
    m_reference.reset();
    expectTheConnectionLost(desk, std::chrono::steady_clock::now());
}

// The lobby's connection is cut while the challenge's results show, where
// no sign-in page can: the player reads the results a few seconds more, and
// their "Multiplayer" leads to the sign-in saying "Connection lost", not to
// the challenge's page and its signed-in pages over no connection.
TEST_F(SampleOnline, ALostConnectionOnTheWeeklyChallengesResultsShowsOnTheSignInPage)
{
    ScreenBox desk{};
    signInAndRaceTheChallenge("sample_online_challenge_results_lost.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    m_reference.reset();
    for (const auto cut = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - cut < std::chrono::seconds(3);)
    {
        frame();
        usleep(2000);
    }
    ASSERT_EQ(menu(), 36) << "the results stay";
    touch(664 + 150, 500 + 35);
    expectTheConnectionLost(desk, std::chrono::steady_clock::now());
}

// A player who created a room and left it plays the weekly challenge: alone
// on the road, with the AI at the wheel, the car races at its pace as the HUD
// shows it (FAST or more over half the lap and more, not three quarters of
// its top speed all along), and reads "ONCOMING" only until it leaves the
// other direction's lanes, where its grid place puts it (right of the
// route), on the start straight.
TEST_F(SampleOnline, TheWeeklyChallengesCarKeepsItsPaceAfterItsPlayerLeftARoomOfTheirOwn)
{
    ScreenBox desk{};
    createAnOnlineRoom("sample_online_challenge_pace.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    // "Leave" (240 x 70 at (30, 430)), then "Back" (240 x 70 at (784, 10)):
    // the signed-in page.
    touch(desk.x(30 + 120), desk.y(430 + 35));
    frames(3);
    ASSERT_TRUE(shown("menu_2"));
    EXPECT_FALSE(shown("menu_lobby"));
    touch(desk.x(784 + 120), desk.y(10 + 35));
    frames(3);
    ASSERT_TRUE(shown("menu_online"));
    // "Weekly challenge" (470 x 78 at (524, 200)), and its "Race".
    touch(desk.x(524 + 235), desk.y(200 + 39));
    frames(3);
    ASSERT_TRUE(framesUntil([&] { return shown("menu_academy.btn_academy_race"); })) << mp("menu_academy.info_txt");
    HudPace pace;
    raceTheChallenge(desk, [&] {
        if (menu() >= MENU_RACE_NORMAL && menu() <= MENU_RACE_JUMP)
            readHudPace(pace);
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(menu(), MENU_RACE_WIN) << "alone, the player finishes first";
    std::printf("%d driving frames, %d at %d km/h or more, top %d km/h, %d reading \"ONCOMING\"\n", pace.frames,
                pace.fast, HudPace::FAST, pace.top, pace.oncoming);
    ASSERT_GT(pace.frames, 300) << "ten seconds of driving at least";
    EXPECT_GT(pace.fast * 2, pace.frames) << pace.fast << " of " << pace.frames << " frames at " << HudPace::FAST
                                          << " km/h or more, top " << pace.top;
    EXPECT_LT(pace.oncoming * 4, pace.frames) << pace.oncoming << " of " << pace.frames << " frames read \"ONCOMING\"";
}

// "Remember me" on the sign-in page keeps the user name and the service's
// remember key in "profile.sav" (owner-only, never the password); after a
// restart the page shows them and signs in with them.
TEST_F(SampleOnline, TheRememberedLoginSignsInAgainAfterARestart)
{
    const std::filesystem::path profile = std::filesystem::path(m_gSavPath) / "profile.sav";
    ScreenBox desk{};
    openOnline("sample_online_remember.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shown("menu_10"));
    EXPECT_FALSE(shown("menu_10.remember_mark"));
    // "Remember me" (440 x 64 at (440, 350)).
    touch(desk.x(440 + 220), desk.y(350 + 32));
    frames(2);
    EXPECT_TRUE(shown("menu_10.remember_mark"));
    signIn(desk, "anna", "racer");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(mp("menu_online.user_txt"), "anna");

    // The file: header, flag 1, the name at 32, the key at 48; mode 0600.
    struct stat info{};
    ASSERT_EQ(::stat(profile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto read = [&] {
        std::ifstream in(profile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string bytes = read();
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(0, 30), "_Quenlo_Profile_Head_V_0.0.0.1");
    EXPECT_EQ(bytes[31], '\1');
    EXPECT_EQ(bytes.substr(32, 5), std::string("anna\0", 5));
    EXPECT_EQ(bytes.find("racer"), std::string::npos);
    const std::string key = bytes.substr(48, bytes.find('\0', 48) - 48);
    EXPECT_EQ(key.size(), 15u) << "the service's remember key, whole";

    restartGame();
    ASSERT_FALSE(HasFatalFailure());
    openOnline("sample_online_remembered.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shown("menu_10")) << "nobody is signed in after the restart";
    EXPECT_EQ(mp("menu_10.Username_txt"), "anna");
    EXPECT_EQ(mp("menu_10.Password_txt"), std::string(15, '*'));
    EXPECT_TRUE(shown("menu_10.remember_mark"));
    picture("sample_online_remembered_fields.png");
    touch(desk.x(694 + 150), desk.y(430 + 35));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_online"); })) << mp("menu_10.error_txt");
    EXPECT_EQ(mp("menu_online.user_txt"), "anna");
    // Each sign-in replaces the key; the old one signs nobody in any more.
    const std::string again = read();
    EXPECT_EQ(again.substr(32, 5), std::string("anna\0", 5));
    EXPECT_NE(again.substr(48), bytes.substr(48));
    EXPECT_EQ(again.find("racer"), std::string::npos);
}

// "Lost password" on the sign-in page asks the service for the typed
// name's password; the service sends none, and its answer shows on the page.
TEST_F(SampleOnline, LostPasswordShowsTheServicesAnswer)
{
    ScreenBox desk{};
    openOnline("sample_online_lost_password.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shown("menu_10"));
    touch(desk.x(660), desk.y(135));
    frames(2);
    type(desk, "anna");
    EXPECT_EQ(mp("menu_10.Username_txt"), "anna");
    EXPECT_EQ(mp("menu_10.error_txt"), "");
    // "Lost password" (380 x 70 at (292, 430)).
    touch(desk.x(292 + 190), desk.y(430 + 35));
    ASSERT_TRUE(framesUntil([&] { return mp("menu_10.error_txt") != ""; })) << "an answer shows";
    EXPECT_EQ(mp("menu_10.error_txt"), "not available on this service");
    EXPECT_TRUE(shown("menu_10")) << "the sign-in stays";
    // Drawn in the accent colour where the page's errors go (960 x 50 at
    // (30, 290)).
    const std::vector<std::uint8_t> page = picture("sample_online_lost_password_answer.png");
    EXPECT_GT(ink(page, desk.x(30), desk.y(290), desk.x(960) - desk.x(0), desk.y(50) - desk.y(0), 250, 200, 40), 100);
    // The service heard the request for that name.
    EXPECT_NE(service("print(open('" + (m_service / "service.log").string() + "').read())\n").find("f=52 error 9"),
              std::string::npos);
}

// The online rooms on the room pages: signed in through the menus, the
// player opens "Rooms" of the signed-in page, finds the room another player
// (a second game process) created through the lobby, and joins it; both
// games then hold both players in the room.
TEST_F(SampleOnline, APlayerFindsAnOnlineRoomAnotherCreatedAndJoinsIt)
{
    const pid_t host = startOnlinePeer("bob", "rider", "create");
    ASSERT_GT(host, 0);
    ScreenBox desk{};
    openOnline("sample_online_rooms.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    signIn(desk, "anna", "racer");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(framesUntil([&] { return peerLast("bob", "ROOM ") != ""; })) << "bob's room";
    // "Rooms": the room pages, titled "Online".
    openRooms(desk);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(mp("menu_2.title_txt"), "Online");
    // "Find rooms" (470 x 78 at (524, 90)): bob's room is listed.
    touch(desk.x(524 + 235), desk.y(90 + 39));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_2.room0"); })) << "a room listed";
    EXPECT_EQ(mp("menu_2.room0.label"), "bob   (1/6)");
    picture("sample_online_rooms_found.png");
    // Its row joins it: the room's page, with both players.
    touch(desk.x(30 + 480), desk.y(230 + 28));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_lobby"); })) << "the room's page";
    EXPECT_TRUE(framesUntil([&] { return peerLast("bob", "MEMBERS ") == "bob,anna"; })) << peerLast("bob", "MEMBERS ");
    // The room's places: the lobby's members in their order, each with its
    // car.
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.slot1_txt") != ""; }));
    EXPECT_EQ(mp("menu_lobby.slot0_txt"), "bob");
    EXPECT_EQ(mp("menu_lobby.slot1_txt"), "anna");
    EXPECT_EQ(mp("menu_lobby.slot2_txt"), "");
    EXPECT_FALSE(shown("menu_lobby.btn_readyStart")) << "only the room's creator starts it";
    picture("sample_online_room.png");
    kill(host, SIGTERM);
}

// A room's data is its creator's to write and may name anyone: bob's room
// data names anna, the player who looks for rooms, yet her "Find rooms"
// lists it under bob, the account the lobby knows as the room's master.
TEST_F(SampleOnline, ARoomWhoseDataNamesAnotherPlayerIsListedUnderItsMaster)
{
    const pid_t host = startOnlinePeer("bob", "rider", "create", "host=anna");
    ASSERT_GT(host, 0);
    ScreenBox desk{};
    openOnline("sample_online_rooms_named.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    signIn(desk, "anna", "racer");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(framesUntil([&] { return peerLast("bob", "ROOM ") != ""; })) << "bob's room";
    openRooms(desk);
    ASSERT_FALSE(HasFatalFailure());
    touch(desk.x(524 + 235), desk.y(90 + 39));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_2.room0"); })) << "a room listed";
    // The room as bob made it: its data names anna.
    const std::vector<tRoomInfo>& rooms = NetworkManager::GetInstance()->m_rooms;
    ASSERT_EQ(rooms.size(), 1u);
    std::uint8_t named[17] = {};
    rooms[0].attributes.GetAttributeBin(ROOM_ATTRIBUTE_BIN_3, named, 16);
    ASSERT_STREQ(reinterpret_cast<const char*>(named), "anna");
    EXPECT_EQ(mp("menu_2.room0.label"), "bob   (1/6)");
    kill(host, SIGTERM);
}

// The game lists one room of a name, the later one, and names its rooms
// after their creators' accounts: eve, speaking the lobby herself, asks for
// a room named "bob" after bob's own. The service refuses it, and anna's
// "Find rooms" lists bob's room under bob; its row joins him.
TEST_F(SampleOnline, ARoomNamedAfterAnotherPlayerHidesNotThatPlayersRoom)
{
    const pid_t host = startOnlinePeer("bob", "rider", "create");
    ASSERT_GT(host, 0);
    ScreenBox desk{};
    openOnline("sample_online_rooms_name_taken.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    signIn(desk, "anna", "racer");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(framesUntil([&] { return peerLast("bob", "ROOM ") != ""; })) << "bob's room";
    const pid_t hostile = startOnlinePeer("eve", "evening", "create", "room=bob");
    ASSERT_GT(hostile, 0);
    ASSERT_TRUE(framesUntil([&] { return peerLast("eve", "ROOM ") != "" || peerLast("eve", "CREATE ") != ""; }))
        << peerLast("eve", "SIGNIN ");
    EXPECT_EQ(peerLast("eve", "CREATE "), "16399") << "the lobby's answer to a room named after bob";
    openRooms(desk);
    ASSERT_FALSE(HasFatalFailure());
    touch(desk.x(524 + 235), desk.y(90 + 39));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_2.room0"); })) << "a room listed";
    EXPECT_EQ(mp("menu_2.room0.label"), "bob   (1/6)");
    EXPECT_FALSE(shown("menu_2.room1"));
    picture("sample_online_rooms_name_kept.png");
    touch(desk.x(30 + 480), desk.y(230 + 28));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_lobby"); })) << "the room's page";
    EXPECT_TRUE(framesUntil([&] { return peerLast("bob", "MEMBERS ") == "bob,anna"; })) << peerLast("bob", "MEMBERS ");
    kill(hostile, SIGTERM);
    kill(host, SIGTERM);
}

// A member whose player data is not the game's (eve's, with no car, from a
// client of her own) shows on the room's page by her own name, and when bob
// leaves, the place eve moves up to shows her, never bob.
TEST_F(SampleOnline, AMemberWithoutTheGamesDataShowsByItsOwnNameAndNoPlaceShowsOneWhoLeft)
{
    ScreenBox desk{};
    createAnOnlineRoom("sample_online_stranger.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.slot0_txt") == "anna"; })) << mp("menu_lobby.slot0_txt");
    const pid_t guest = startOnlinePeer("bob", "rider", "join", "track=0");
    ASSERT_GT(guest, 0);
    ASSERT_TRUE(framesUntil([&] { return mp("menu_lobby.slot1_txt") == "bob"; })) << mp("menu_lobby.slot1_txt");
    const pid_t stranger = startOnlinePeer("eve", "evening", "join", "track=0 param=no-car");
    ASSERT_GT(stranger, 0);
    ASSERT_TRUE(framesUntil([&] { return peerLast("eve", "MEMBERS ") == "anna,bob,eve"; }))
        << peerLast("eve", "MEMBERS ");
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.slot2_txt") == "eve"; })) << mp("menu_lobby.slot2_txt");
    EXPECT_EQ(mp("menu_lobby.slot1_txt"), "bob");
    // bob leaves the room: the lobby holds anna and eve.
    kill(guest, SIGUSR1);
    ASSERT_TRUE(framesUntil([&] { return peerLast("eve", "MEMBERS ") == "anna,eve"; }))
        << peerLast("eve", "MEMBERS ");
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.slot1_txt") == "eve" && mp("menu_lobby.slot2_txt") == ""; }))
        << mp("menu_lobby.slot1_txt") << " / " << mp("menu_lobby.slot2_txt");
    EXPECT_EQ(mp("menu_lobby.slot0_txt"), "anna");
    picture("sample_online_stranger_room.png");
    kill(stranger, SIGTERM);
    kill(guest, SIGTERM);
}

// A room listed on "Find rooms" is gone by the time its row is touched (its
// creator left it, and the lobby has no room): the page says so, as for a
// room that cannot be joined, and lists the rooms anew, none. In English
// and in German.
TEST_F(SampleOnline, ARoomGoneFromTheLobbySaysSoWhenItsRowIsTouched)
{
    const char* said[] = {"Could not join the room", "Beitritt zum Raum fehlgeschlagen"};
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    for (int language = 0; language < 2; ++language)
    {
        SCOPED_TRACE(language == 0 ? "English" : "Deutsch");
        const std::string tag = language == 0 ? "" : "_german";
        if (language == 1)
        {
            chooseGerman("sample_online_gone_german.png");
            ASSERT_FALSE(HasFatalFailure());
        }
        const pid_t host = startOnlinePeer("bob", "rider", "create");
        ASSERT_GT(host, 0);
        // "Multiplayer", then "Online" (470 x 78 at (524, 200)): the sign-in.
        openMultiplayer();
        ASSERT_FALSE(HasFatalFailure());
        const ScreenBox desk = deskScreen(("sample_online_gone" + tag + ".png").c_str());
        ASSERT_FALSE(HasFatalFailure());
        touch(desk.x(524 + 235), desk.y(200 + 39));
        frames(3);
        signInAnnaAgainOrFirst(desk, language == 0);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(framesUntil([&] { return peerLast("bob", "ROOM ") != ""; })) << "bob's room";
        openRooms(desk);
        ASSERT_FALSE(HasFatalFailure());
        touch(desk.x(524 + 235), desk.y(90 + 39));
        ASSERT_TRUE(framesUntil([&] { return shown("menu_2.room0"); })) << "a room listed";
        EXPECT_EQ(mp("menu_2.room0.label"), "bob   (1/6)");
        // bob leaves his room; the lobby has answered him.
        kill(host, SIGUSR1);
        ASSERT_TRUE(framesUntil([&] { return peerLines("bob", "LEFT") > 0; })) << "bob left";
        ASSERT_TRUE(shown("menu_2.room0")) << "the list as it was found";
        touch(desk.x(30 + 480), desk.y(230 + 28));
        EXPECT_TRUE(framesUntil([&] { return mp("menu_2.error_txt") != ""; })) << "nothing said";
        EXPECT_EQ(mp("menu_2.error_txt"), said[language]);
        EXPECT_TRUE(shown("menu_2"));
        EXPECT_FALSE(shown("menu_lobby"));
        // Listed anew: no room.
        EXPECT_TRUE(framesUntil([&] { return !shown("menu_2.room0"); })) << mp("menu_2.room0.label");
        picture(("sample_online_gone_told" + tag + ".png").c_str());
        kill(host, SIGTERM);
        // Gone before the next round's bob signs in with the same log.
        ASSERT_TRUE(framesUntil([&] { return kill(host, 0) != 0; })) << "bob's game ends";
        // Back to the main menu: "Back" of the rooms (240 x 70 at (784,
        // 10)), of the signed-in page and of the multiplayer page (240 x 70
        // at (30, 430)).
        touch(desk.x(784 + 120), desk.y(10 + 35));
        frames(3);
        ASSERT_TRUE(shown("menu_online"));
        touch(desk.x(150), desk.y(465));
        frames(3);
        touch(desk.x(150), desk.y(465));
        frames(30);
        ASSERT_TRUE(menu() == MENU_MAIN || menu() == MENU_MAIN_RETURN) << menu();
    }
}

// Six rooms online: "Find rooms" shows four rows at a time, each whole on
// the page (512 movie pixels high; a row 56 high), and every room comes into
// sight and reads whole: a drag of the rows (which joins no room) scrolls
// the list both ways, and the keys move the focus from room to room with
// the list following it; Enter joins the sixth room. In English and in
// German, each with six rooms of its own.
TEST_F(SampleOnline, EveryRoomOfALongListComesIntoSightAndTheSixthIsJoined)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<pid_t> peers;
    struct Stop
    {
        std::vector<pid_t>& peers;
        ~Stop()
        {
            for (const pid_t peer : peers)
                kill(peer, SIGTERM);
        }
    } stop{peers};
    // The rooms the rows show, from the top; a row shown lies whole on the
    // page.
    const auto listed = [&] {
        std::vector<std::string> rows;
        FlashFXHandler* movie = T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_MENU_MULTIPLAYER);
        if (!movie)
            return rows;
        for (int k = 0; k < 8; ++k)
        {
            const std::string path = "menu_2.room" + std::to_string(k);
            flint::character* row = movie->Find(path.c_str());
            if (!row || !row->get_visible())
                continue;
            flint::as_value y;
            EXPECT_TRUE(row->get_member("_y", &y));
            EXPECT_LE(y.to_number() + 56, 512) << path << " lies whole on the page";
            rows.push_back(mp((path + ".label").c_str()));
        }
        return rows;
    };
    for (int language = 0; language < 2; ++language)
    {
        SCOPED_TRACE(language == 0 ? "English" : "Deutsch");
        const std::string tag = language == 0 ? "" : "_german";
        if (language == 1)
        {
            chooseGerman("sample_online_many_rooms_german.png");
            ASSERT_FALSE(HasFatalFailure());
        }
        std::vector<std::string> hosts = {"carla", "dario", "erik", "fiona", "greta", "hanno"};
        std::string accounts;
        for (std::string& host : hosts)
        {
            host += tag.empty() ? "" : "de";
            accounts += "st.register('" + host + "', 'pass" + host + "', '" + host + "@example.test', 'de')\n";
        }
        ASSERT_EQ(service(accounts), "");
        // One after another: the service checks a few sign-ins of one
        // address at a time.
        for (const std::string& host : hosts)
        {
            peers.push_back(startOnlinePeer(host, "pass" + host, "create"));
            ASSERT_GT(peers.back(), 0) << host;
            ASSERT_TRUE(framesUntil([&] { return peerLast(host, "ROOM ") != ""; }))
                << host << "'s room; sign-in " << peerLast(host, "SIGNIN ") << ", state " << peerLast(host, "STATE ");
        }
        // "Multiplayer", then "Online" (470 x 78 at (524, 200)): the sign-in,
        // the second time with its fields as the first left them.
        openMultiplayer();
        ASSERT_FALSE(HasFatalFailure());
        const ScreenBox desk = deskScreen(("sample_online_many_rooms" + tag + ".png").c_str());
        ASSERT_FALSE(HasFatalFailure());
        touch(desk.x(524 + 235), desk.y(200 + 39));
        frames(3);
        signInAnnaAgainOrFirst(desk, language == 0);
        ASSERT_FALSE(HasFatalFailure());
        openRooms(desk);
        ASSERT_FALSE(HasFatalFailure());
        // "Find rooms" (470 x 78 at (524, 90)).
        touch(desk.x(524 + 235), desk.y(90 + 39));
        ASSERT_TRUE(framesUntil([&] { return shown("menu_2.room3"); })) << "the rooms listed";
        frames(3);
        const std::vector<std::string> first = listed();
        ASSERT_EQ(first.size(), 4u);
        const std::vector<std::uint8_t> top = picture(("sample_online_many_rooms_top" + tag + ".png").c_str());
        // The rows' labels, "name   (1/6)", stand as tall as their brackets
        // wherever the row is: the first row's is the whole label's height.
        const int whole = inkHeight(top, desk, 30, 230, 890, 56);
        EXPECT_GT(whole, (desk.y(38) - desk.y(0)) / 2) << "the first row reads";
        // A drag from the fourth row (rows 62 apart from y 230) up by two
        // rows, let go on the second: the list moves on by two rooms, and no
        // room is joined.
        const auto drag = [&](int fromY, int toY) {
            const int x = desk.x(30 + 445);
            app->ReadTouchScreen(TOUCH_PRESS, x, desk.y(fromY), 0);
            frame();
            for (int k = 1; k <= 8; ++k)
            {
                app->ReadTouchScreen(TOUCH_MOVE, x, desk.y(fromY + (toY - fromY) * k / 8), 0);
                frame();
            }
            app->ReadTouchScreen(TOUCH_RELEASE, x, desk.y(toY), 0);
            frames(10);
        };
        drag(230 + 3 * 62 + 28, 230 + 62 + 28);
        EXPECT_FALSE(shown("menu_lobby")) << "a drag joins no room";
        const std::vector<std::string> below = listed();
        ASSERT_EQ(below.size(), 4u);
        EXPECT_EQ(below[0], first[2]);
        EXPECT_EQ(below[1], first[3]);
        std::set<std::string> seen(first.begin(), first.end());
        seen.insert(below.begin(), below.end());
        std::set<std::string> all;
        for (const std::string& host : hosts)
            all.insert(host + "   (1/6)");
        EXPECT_EQ(seen, all) << "every room came into sight";
        // The sixth room, in the last row (y 416), reads whole: its label's
        // ink as tall as the first row's (within the screen's sampling).
        const std::vector<std::uint8_t> end = picture(("sample_online_many_rooms_end" + tag + ".png").c_str());
        EXPECT_GE(inkHeight(end, desk, 30, 230 + 3 * 62, 890, 56), whole - 3) << below[3];
        // A drag down by two rows brings the first rooms back.
        drag(230 + 28, 230 + 2 * 62 + 28);
        EXPECT_FALSE(shown("menu_lobby"));
        EXPECT_EQ(listed(), first);
        // Down six times: the focus walks the six rooms and the list follows
        // it; Enter joins the room with the focus, the sixth.
        for (int k = 0; k < 6; ++k)
            press(kKeyDown);
        EXPECT_EQ(listed(), below);
        EXPECT_TRUE(shown("menu_2.room_ring")) << "the focus shows";
        ASSERT_EQ(below[3].substr(below[3].size() - 8), "   (1/6)");
        const std::string sixth = below[3].substr(0, below[3].size() - 8);
        press(kKeyEnter);
        ASSERT_TRUE(framesUntil([&] { return shown("menu_lobby"); })) << "the room's page";
        EXPECT_TRUE(framesUntil([&] { return peerLast(sixth, "MEMBERS ") == sixth + ",anna"; }))
            << sixth << ": " << peerLast(sixth, "MEMBERS ");
        // Back to the main menu: "Leave" of the room (240 x 70 at (30,
        // 430)), "Back" of the rooms (240 x 70 at (784, 10)), of the
        // signed-in page and of the multiplayer page (at (30, 430)).
        touch(desk.x(30 + 120), desk.y(430 + 35));
        ASSERT_TRUE(framesUntil([&] { return shown("menu_2"); }));
        touch(desk.x(784 + 120), desk.y(10 + 35));
        frames(3);
        ASSERT_TRUE(shown("menu_online"));
        touch(desk.x(150), desk.y(465));
        frames(3);
        touch(desk.x(150), desk.y(465));
        frames(30);
        ASSERT_TRUE(menu() == MENU_MAIN || menu() == MENU_MAIN_RETURN) << menu();
        // This round's rooms end before the next round's are made.
        for (const pid_t peer : peers)
            kill(peer, SIGTERM);
        for (const pid_t peer : peers)
            ASSERT_TRUE(framesUntil([&] { return kill(peer, 0) != 0; })) << "a host's game ends";
        peers.clear();
    }
}

// The other way round: the player creates an online room from the menus
// ("Rooms", "Create a room"); its page shows the player, and then the
// player of a second game process, who found the room through the lobby
// and joined it.
TEST_F(SampleOnline, APlayerCreatesAnOnlineRoomAndAnotherJoinsIt)
{
    ScreenBox desk{};
    // "Create a room": the room's page, "Start" for its creator, the player
    // in the first place.
    createAnOnlineRoom("sample_online_create.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(shown("menu_lobby.btn_readyStart"));
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.slot0_txt") == "anna"; })) << mp("menu_lobby.slot0_txt");
    EXPECT_EQ(mp("menu_lobby.slot1_txt"), "");
    // The sample track's room (track attribute 0), found and joined by bob.
    const pid_t guest = startOnlinePeer("bob", "rider", "join", "track=0");
    ASSERT_GT(guest, 0);
    EXPECT_TRUE(framesUntil([&] { return peerLast("bob", "INROOM ") != ""; })) << peerLast("bob", "SIGNIN ");
    EXPECT_EQ(peerLast("bob", "FOUND ").substr(peerLast("bob", "FOUND ").find(' ') + 1), "0");
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.slot1_txt") == "bob"; })) << mp("menu_lobby.slot1_txt");
    EXPECT_EQ(mp("menu_lobby.slot0_txt"), "anna");
    EXPECT_EQ(peerLast("bob", "MEMBERS "), "anna,bob");
    picture("sample_online_created_room.png");
    kill(guest, SIGTERM);
}

// However the online connection of a signed-in player ends (the page's
// "Back", the online results' way back to the multiplayer page, the same
// account signed in on another machine), "Online" then asks for the sign-in
// again, the name filled in, and never shows the signed-in page over a
// connection that signed nobody in; signed in again, a room made lists its
// creator. In German, as the online race test plays it in English.
TEST_F(SampleOnline, OnceTheConnectionEndsOnlineAsksForTheSignInAgainAndItsRoomsWork)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    chooseGerman("sample_online_ends_german.png");
    ASSERT_FALSE(HasFatalFailure());
    ScreenBox desk{};
    // From the main menu: "Multiplayer", then "Online" (470 x 78 at (524,
    // 200)).
    const auto online = [&] {
        openMultiplayer();
        ASSERT_FALSE(HasFatalFailure());
        desk = deskScreen("sample_online_ends.png");
        ASSERT_FALSE(HasFatalFailure());
        touch(desk.x(524 + 235), desk.y(200 + 39));
        frames(3);
    };
    online();
    ASSERT_FALSE(HasFatalFailure());
    signIn(desk, "anna", "racer");
    ASSERT_FALSE(HasFatalFailure());
    // The signed-in page's "Back" keeps the connection: "Online" shows the
    // signed-in page straight away.
    touch(desk.x(150), desk.y(465));
    frames(3);
    touch(desk.x(524 + 235), desk.y(200 + 39));
    frames(3);
    EXPECT_FALSE(shown("menu_10")) << "the sign-in asked on a connection signed in";
    ASSERT_TRUE(shown("menu_online"));
    const auto signInBack = [&] {
        // "Back" of the sign-in page (240 x 70 at (30, 430)): the main menu.
        touch(desk.x(30 + 120), desk.y(430 + 35));
        frames(30);
    };
    pid_t elsewhere = -1;
    for (const char* end : {"Back", "the results' Multiplayer", "a sign-in elsewhere"})
    {
        SCOPED_TRACE(end);
        const std::string way = end;
        if (way == "Back")
        {
            // "Back" of the signed-in page, then the page's.
            touch(desk.x(150), desk.y(465));
            frames(3);
            touch(desk.x(150), desk.y(465));
            frames(30);
        }
        else if (way == "the results' Multiplayer")
        {
            // The online race's results: "Multiplayer" starts the
            // connection anew and shows the sign-in once; its "Back".
            FlashDataBase::GetInstance()->WriteToDB(FDB_buttonClick, "btnMainMenu");
            flint::FlashFX::Data data;
            GP_MPresult results;
            results.ExecuteSetGameData("buttonClick", data);
            frames(30);
            ASSERT_TRUE(framesUntil([&] { return shown("menu_10"); })) << "the sign-in once";
            signInBack();
        }
        else
        {
            // The same account signs in on another machine: this game is
            // told so on the sign-in page; its "Back".
            elsewhere = startOnlinePeer("anna", "racer", "signin");
            ASSERT_GT(elsewhere, 0);
            ASSERT_TRUE(framesUntil([&] { return shown("menu_10") && mp("menu_10.error_txt") != ""; }))
                << peerLast("anna", "SIGNIN ");
            signInBack();
        }
        ASSERT_TRUE(menu() == MENU_MAIN || menu() == MENU_MAIN_RETURN) << menu();
        online();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(shown("menu_online")) << "signed in as " << mp("menu_online.user_txt") << " on a new connection";
        EXPECT_TRUE(shown("menu_10")) << "the sign-in asked again";
        if (shown("menu_10"))
        {
            EXPECT_EQ(mp("menu_10.Username_txt"), "anna");
            // "Sign in" with the fields as they are.
            touch(desk.x(694 + 150), desk.y(430 + 35));
            ASSERT_TRUE(framesUntil([&] { return shown("menu_online"); })) << mp("menu_10.error_txt");
        }
        EXPECT_EQ(mp("menu_online.user_txt"), "anna");
    }
    if (elsewhere > 0)
        kill(elsewhere, SIGTERM);
    // The connection signed in for real: a room made lists its creator.
    openRooms(desk);
    ASSERT_FALSE(HasFatalFailure());
    createRoom(desk);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.slot0_txt") == "anna"; })) << mp("menu_lobby.slot0_txt");
}

// This test's service starts no game server, as one started before any was
// built: the room creator's "Start" is refused, and both the creator's room
// page and the other member hear why (the game's own text); the room stays
// as it was, both players in it, and its "Start" is answered the same way
// again, not as a room launched already.
TEST_F(SampleOnline, AStartTheServiceCannotRaceIsToldToEveryMemberAndTheRoomStays)
{
    ScreenBox desk{};
    createAnOnlineRoom("sample_online_refused.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    const pid_t guest = startOnlinePeer("bob", "rider", "join", "track=0");
    ASSERT_GT(guest, 0);
    ASSERT_TRUE(framesUntil([&] { return mp("menu_lobby.slot1_txt") == "bob"; })) << peerLast("bob", "SIGNIN ");
    EXPECT_EQ(mp("menu_lobby.notice_txt"), "");
    // "Start" (300 x 70 at (694, 430)).
    touch(desk.x(694 + 150), desk.y(430 + 35));
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.notice_txt") != ""; })) << "no word of the refusal";
    EXPECT_EQ(mp("menu_lobby.notice_txt"), "The race could not start: the service has no game server");
    EXPECT_TRUE(framesUntil([&] { return peerLast("bob", "REFUSED ") == "14"; })) << "the other member hears it";
    // The notice is drawn on the room's page (in the accent colour, 964 x
    // 40 at (30, 386)), the room's page and both players still there.
    const std::vector<std::uint8_t> page = picture("sample_online_refused_room.png");
    EXPECT_GT(ink(page, desk.x(30), desk.y(386), desk.x(600) - desk.x(0), desk.y(40) - desk.y(0), 250, 200, 40), 100);
    EXPECT_TRUE(shown("menu_lobby"));
    EXPECT_EQ(mp("menu_lobby.slot0_txt"), "anna");
    EXPECT_EQ(mp("menu_lobby.slot1_txt"), "bob");
    // Started again: refused for the same reason, told to bob again.
    touch(desk.x(694 + 150), desk.y(430 + 35));
    EXPECT_TRUE(framesUntil([&] { return peerLines("bob", "REFUSED 14") == 2; })) << peerLines("bob", "REFUSED ");
    EXPECT_EQ(mp("menu_lobby.notice_txt"), "The race could not start: the service has no game server");
    EXPECT_EQ(peerLines("bob", "REFUSED 5"), 0) << "not refused as a room launched already";
    EXPECT_TRUE(shown("menu_lobby"));
    kill(guest, SIGTERM);
}

// The other side: another player's room, joined from the menus, whose
// creator's start is refused; the player, who plays in German, reads why on
// the room's page.
TEST_F(SampleOnline, AMemberReadsInTheirLanguageThatTheRoomsStartWasRefused)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    chooseGerman("sample_online_german.png");
    ASSERT_FALSE(HasFatalFailure());
    // bob's room launches once a second member is in.
    const pid_t host = startOnlinePeer("bob", "rider", "create", "track=0 launch=2");
    ASSERT_GT(host, 0);
    // "Multiplayer", then "Online" (470 x 78 at (524, 200)).
    openMultiplayer();
    ASSERT_FALSE(HasFatalFailure());
    const ScreenBox desk = deskScreen("sample_online_refused_guest.png");
    ASSERT_FALSE(HasFatalFailure());
    touch(desk.x(524 + 235), desk.y(200 + 39));
    frames(3);
    signIn(desk, "anna", "racer");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(framesUntil([&] { return peerLast("bob", "ROOM ") != ""; })) << "bob's room";
    touch(desk.x(30 + 235), desk.y(300 + 39));
    frames(3);
    touch(desk.x(524 + 235), desk.y(90 + 39));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_2.room0"); })) << "a room listed";
    touch(desk.x(30 + 480), desk.y(230 + 28));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_lobby"); })) << "the room's page";
    EXPECT_TRUE(framesUntil([&] { return peerLast("bob", "REFUSED ") == "14"; })) << peerLast("bob", "LAUNCH");
    EXPECT_TRUE(framesUntil([&] { return mp("menu_lobby.notice_txt") != ""; })) << "no word of the refusal";
    EXPECT_EQ(mp("menu_lobby.notice_txt"), "Das Rennen konnte nicht starten: der Dienst hat keinen Spielserver");
    picture("sample_online_refused_guest_room.png");
    EXPECT_TRUE(shown("menu_lobby"));
    EXPECT_EQ(mp("menu_lobby.slot0_txt"), "bob");
    kill(host, SIGTERM);
}

// Every character an account name or password may hold types on the
// window's keyboard as a desktop player types it (Shift for '@' and '_'):
// the player "an.na-b" with the password "p@ss_1" signs in against the
// service; a key that lies under '@' on the keyboard ('2') does not type
// in its place. The player's name on the multiplayer page types the same way.
TEST_F(SampleOnline, EveryCharacterOfANameOrPasswordTypesOnTheWindowsKeyboard)
{
    ASSERT_EQ(service("st.register('an.na-b', 'p@ss_1', 'ab@example.test', 'uk')\n"), "");
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    openMultiplayer();
    ASSERT_FALSE(HasFatalFailure());
    ScreenBox desk = deskScreen("sample_window_keys_name.png");
    ASSERT_FALSE(HasFatalFailure());
    // The player's name (600 x 70 at (360, 296)): emptied with backspace,
    // typed, kept with enter.
    touch(desk.x(660), desk.y(331));
    frames(2);
    ASSERT_TRUE(shown("keyboard"));
    for (int i = 0; i < 10; ++i)
        press(8);
    typeOnWindow("Dan.a_2@x-y");
    press(13);
    frames(3);
    EXPECT_EQ(mp("name_txt"), "Dan.a_2@x-y");
    // "Online" (470 x 78 at (524, 200)).
    touch(desk.x(524 + 235), desk.y(200 + 39));
    frames(3);
    ASSERT_TRUE(shown("menu_10"));
    touch(desk.x(660), desk.y(135));
    frames(2);
    typeOnWindow("an.na-b");
    press(13);
    frames(3);
    EXPECT_EQ(mp("menu_10.Username_txt"), "an.na-b");
    // The password field (600 x 70 at (360, 190)).
    touch(desk.x(660), desk.y(225));
    frames(2);
    typeOnWindow("p@ss_1");
    press(13);
    frames(3);
    EXPECT_EQ(mp("menu_10.Password_txt").size(), 6u) << "six characters typed, none twice";
    // "Sign in" (300 x 70 at (694, 430)).
    touch(desk.x(694 + 150), desk.y(430 + 35));
    ASSERT_TRUE(framesUntil([&] { return shown("menu_online"); })) << mp("menu_10.error_txt");
    EXPECT_EQ(mp("menu_online.user_txt"), "an.na-b");
}

// The service stops under a signed-in player on the room pages: the lobby's
// connection is gone, and the player is told so ("Connection lost") on the
// sign-in page instead of being offered rooms that no lobby serves.
TEST_F(SampleOnline, AStoppedServiceTellsTheSignedInPlayerTheConnectionIsLost)
{
    ScreenBox desk{};
    openOnline("sample_online_lost.png", desk);
    ASSERT_FALSE(HasFatalFailure());
    signIn(desk, "anna", "racer");
    ASSERT_FALSE(HasFatalFailure());
    openRooms(desk);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(mp("menu_10.error_txt"), "");
    // The service's process ends: its lobby closes the player's connection.
    m_reference.reset();
    ASSERT_TRUE(framesUntil([&] { return shown("menu_10"); })) << "the sign-in page shows";
    EXPECT_EQ(mp("menu_10.error_txt"), "Connection lost");
    EXPECT_FALSE(shown("menu_2")) << "no rooms offered";
    EXPECT_FALSE(shown("menu_online"));
    // Drawn in the accent colour where the page's errors go (960 x 50 at
    // (30, 290)).
    frames(2);
    const std::vector<std::uint8_t> page = picture("sample_online_lost_connection.png");
    EXPECT_GT(ink(page, desk.x(30), desk.y(290), desk.x(960) - desk.x(0), desk.y(50) - desk.y(0), 250, 200, 40), 100);
}
