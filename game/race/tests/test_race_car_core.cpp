// The race car's core on cars from the writer's car packs: the race
// chronometers, lives, the start grid, the colour choice and the abort flag
// of a car built on another thread, and the lap line.
#include "RaceTestSupport.h"

#include "game/catalog/CarManager.h"
#include "game/career/PlayerProfile.h"
#include "game/race/GS_Race.h"
#include "game/race/NetRaceLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

using race_test::RaceTest;
using travik::core::vector3df;

// Car 0: colours 3 (chosen 2); car 1: id 22 with the same colours; car 2:
// no colours; car 3: 5 colours, chosen 4.
const char* const kColourCars = R"(
cols = {59: 0x336699, 60: 0x808080, 61: 0xC81E1E, 62: 0x102030, 63: 0x405060, 64: 0x708090,
        65: 0xFF0000, 66: 0x00FF00, 67: 0x0000FF}
def coloured(i, ident, count, chosen):
    words = {0: ident, 11: 3, 58: count, 42: chosen}
    words.update(cols)
    for k in range(count * 3):
        words.setdefault(59 + k, 0x010203 * (k + 1))
    put(p.CAR_FILES[i], p.car_pack(p.car_info(words), attributes=p.car_attribute_words(A), torque=T))
coloured(0, 100, 3, 2)
coloured(1, 22, 3, 2)
coloured(2, 102, 0, 0)
coloured(3, 103, 5, 4)
)";

class RaceCarCore : public RaceTest
{
protected:
    void SetUp() override
    {
        start(kColourCars);
        game = Game::s_pInstance;
    }
    Game* game = nullptr;
};

// What a network race tells the peers of the player's car: the colours of
// the scheme chosen in the record, and none for a scheme outside the
// record's eleven triplets (3 x scheme would wrap onto the record's other
// words).
TEST_F(RaceCarCore, ThePeersGetTheChosenSchemesColoursOnlyFromItsTriplet)
{
    const int five = CarManager::GetInstance()->GetCarIdxFromId(103);
    ASSERT_GE(five, 0);
    ASSERT_NE(game->GetCurrentProfile(), nullptr);
    game->GetCurrentProfile()->m_selectedCar = 103;
    NetRaceLink link;
    const struct
    {
        int scheme;
        std::uint32_t colours[3];
    } cases[] = {{1, {0x102030, 0x405060, 0x708090}}, // words 62 to 64
                 {0x55555556, {0, 0, 0}},
                 {-1, {0, 0, 0}},
                 {11, {0, 0, 0}}};
    for (const auto& c : cases)
    {
        CarManager::GetInstance()->SetCarInfo(five, 42, c.scheme);
        const NetGameLink::LocalPlayer local = link.GetLocalPlayer();
        EXPECT_EQ(local.carId, 103);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(local.colors[i], c.colours[i]) << c.scheme << " " << i;
    }
}

TEST_F(RaceCarCore, ChronometersKeepRaceTimeAcrossPauses)
{
    game->m_time = 1000;
    CarChronometer chrono;
    EXPECT_EQ(chrono.Stop(), 0);
    EXPECT_EQ(chrono.GetElapsedRaceTime(), 0);
    chrono.m_lastLapTime = 77;
    chrono.m_lapMark = 88;
    chrono.m_lapStart = 99;
    chrono.Start();
    // The car's start keeps the last lap time and the mark.
    EXPECT_EQ(chrono.m_lastLapTime, 77);
    EXPECT_EQ(chrono.m_lapMark, 88);
    EXPECT_EQ(chrono.m_lapStart, 0);
    game->m_time = 1400;
    EXPECT_EQ(chrono.GetElapsedRaceTime(), 400);
    chrono.Pause();
    chrono.Pause();
    game->m_time = 2400;
    EXPECT_EQ(chrono.GetElapsedRaceTime(), 400);
    EXPECT_EQ(chrono.GetTotalRaceTime(), 400);
    EXPECT_EQ(chrono.GetElapsedClockTime(), 1400);
    chrono.Resume();
    game->m_time = 2500;
    chrono.Resume();
    EXPECT_EQ(chrono.GetElapsedRaceTime(), 500);
    EXPECT_EQ(chrono.GetTotalRaceTime(), 400);
    EXPECT_EQ(chrono.Stop(), 500);
    EXPECT_EQ(chrono.m_stopSpan, 1500);
    game->m_time = 9000;
    EXPECT_EQ(chrono.Stop(), 0);
    EXPECT_EQ(chrono.GetElapsedRaceTime(), 500);
    chrono.Reset();
    EXPECT_EQ(chrono.m_lapMark, 0);
    EXPECT_EQ(chrono.m_lastLapTime, 0);
    EXPECT_EQ(chrono.GetElapsedRaceTime(), 0);
}

TEST_F(RaceCarCore, TheLapLineTimesLapsOnlyOutsideThePreRaceMenus)
{
    load(2);
    RaceCar* player = scene->m_cars[0];
    game->m_time = 0;
    player->m_Chrono.Start();
    game->m_time = 41230;
    // A lap line in a pre-race menu changes nothing.
    scene->m_raceKind = 1;
    player->OnNewLap();
    EXPECT_EQ(player->m_Chrono.m_lapMark, 0);
    scene->m_raceKind = 2;
    player->m_currentLap = 2;
    player->OnNewLap();
    EXPECT_EQ(player->m_Chrono.m_lastLapTime, 41230);
    EXPECT_EQ(player->m_Chrono.m_lapMark, 41230);
    EXPECT_EQ(scene->m_lapMessage, "00:41.23");
    game->m_time = 80000;
    player->m_currentLap = 3;
    player->OnNewLap();
    EXPECT_EQ(player->m_Chrono.m_lastLapTime, 80000 - 41230);
    EXPECT_EQ(player->m_Chrono.m_lapStart, 80000);
}

TEST_F(RaceCarCore, AShortcutIsRecordedAndAnnouncedOncePerProfile)
{
    const int custom = race_test::addNavLine(*nav, {{0, 0, 0}, {0, 0, 500}, {0, 0, 1000}}, NAVLINE_CUSTOM,
                                             "short_customspline");
    load(2);
    scene->m_trackIndex = 2;
    PlayerProfile* profile = game->GetCurrentProfile();
    ASSERT_NE(profile, nullptr);
    profile->m_shortcuts[2][0] = 0;
    for (RaceCar* car : scene->m_cars)
    {
        car->m_navLineIndex = custom;
        car->UpdateCar(33);
        car->m_navLineIndex = custom;
        car->UpdateCar(33);
    }
    EXPECT_EQ(scene->m_scriptedEvents, (std::vector<int>{RaceCar::SCRIPT_EVENT_SHORTCUT}));
    EXPECT_TRUE(profile->IsShortcutTaken(2, 0));
    EXPECT_TRUE(scene->m_cars[0]->m_VisitedNavLines[custom]);
}

TEST_F(RaceCarCore, LivesAreCountedDownOnlyInLivesModeZero)
{
    load(2);
    RaceCar* player = scene->m_cars[0];
    RaceCar* ai = scene->m_cars[1];
    game->SetRaceType(RACE_UNDER_PRESSURE, -1);
    player->InitLives();
    ai->InitLives();
    EXPECT_EQ(player->m_livesMode, 0);
    EXPECT_EQ(player->m_lives, 5);
    EXPECT_EQ(ai->m_livesMode, 1);
    player->OnCrash();
    EXPECT_EQ(player->m_lives, 4);
    EXPECT_EQ(player->m_CrashCount, 1);
    ai->OnCrash();
    EXPECT_EQ(ai->m_lives, 1);
    EXPECT_EQ(ai->m_CrashCount, 0);
    scene->m_raceKind = 1;
    player->Die();
    EXPECT_EQ(player->m_lives, 4);
    scene->m_raceKind = 2;
    player->SetLives(0);
    EXPECT_TRUE(player->IsOutOfLives());
    // Eliminations: out only when disqualified.
    game->SetRaceType(RACE_LAST_MAN_STANDING, -1);
    ai->InitLives();
    ai->m_lives = 0;
    EXPECT_FALSE(ai->IsOutOfLives());
    ai->Disqualify();
    EXPECT_TRUE(ai->IsOutOfLives());
    ai->InitLives();
    EXPECT_FALSE(ai->IsDisqualified());
}

TEST_F(RaceCarCore, TheGridKeepsItsSlotAndTheEndFlagFacesAwayFromTheLine)
{
    // Start lines 2..7 after a camera line 1: slot k runs from (k*1000, 0,
    // -2000) towards +x then +z.
    race_test::addNavLine(*nav, {{0, 0, 0}, {0, 0, 100}}, NAVLINE_CAMERA, "camera_customspline");
    for (int k = 0; k < 6; ++k)
    {
        const float x = 1000.0f * static_cast<float>(k);
        race_test::addNavLine(*nav, {{x, 0, -2000}, {x + 300, 0, -2000}, {x + 300, 0, -1600}}, NAVLINE_START,
                              "start_customspline");
    }
    load(1);
    RaceCar* car = scene->m_cars[0];
    car->SetToStartingPosition(3, false, false);
    EXPECT_EQ(car->m_StartSlot, 3);
    EXPECT_NEAR(car->m_position.x, 3000.0f, 0.5f);
    EXPECT_NEAR(car->m_position.z, -2000.0f, 0.5f);
    EXPECT_EQ(car->m_navLineIndex, 5);
    EXPECT_EQ(car->m_targetNavPointIndex, 1);
    // +x is a quarter turn from +z.
    EXPECT_NEAR(car->m_rotation.y, 1.5707964f, 1e-4f);
    // A slot of 6 keeps slot 3; the end flag stands on the last point and
    // faces away from the one before it (+z).
    car->SetToStartingPosition(6, false, true);
    EXPECT_EQ(car->m_StartSlot, 3);
    EXPECT_NEAR(car->m_position.x, 3300.0f, 0.5f);
    EXPECT_NEAR(car->m_position.z, -1600.0f, 0.5f);
    EXPECT_NEAR(car->m_rotation.y, 0.0f, 1e-4f);
    EXPECT_EQ(car->m_currentLap, 0);
    // The centre-line flag hands the car to the centre route.
    car->SetToStartingPosition(-1, true, false);
    EXPECT_EQ(car->m_navLineIndex, 0);
}

TEST_F(RaceCarCore, ColoursComeFromTheRecordOrTheDefaults)
{
    TrackSceneRace world;
    const int car0 = CarManager::GetInstance()->GetCarIdxFromId(100);
    const int car22 = CarManager::GetInstance()->GetCarIdxFromId(22);
    const int none = CarManager::GetInstance()->GetCarIdxFromId(102);
    const int five = CarManager::GetInstance()->GetCarIdxFromId(103);
    ASSERT_GE(car0, 0);
    ASSERT_GE(five, 0);
    // A saved profile puts its garage colours into word 42: the record's
    // own choice again.
    CarManager::GetInstance()->SetCarInfo(five, 42, 4);
    CarManager::GetInstance()->SetCarInfo(car0, 42, 2);
    CarManager::GetInstance()->SetCarInfo(car22, 42, 2);
    // Index 0 takes the chosen colour, even under the one-car-model rule.
    EXPECT_EQ(RaceCar::ChooseColorIndex(five, 0, true, true, true), 4);
    EXPECT_EQ(RaceCar::ChooseColorIndex(five, 0, true, true, false), 4);
    EXPECT_EQ(RaceCar::ChooseColorIndex(five, 3, false, true, true), 3);
    // A menu car (outside the race) and the player's car take colour 0.
    EXPECT_EQ(RaceCar::ChooseColorIndex(five, 2, false, false, false), 0);
    for (int i = 0; i < 20; ++i)
    {
        const int drawn = RaceCar::ChooseColorIndex(five, 2, false, true, false);
        EXPECT_GE(drawn, 0);
        EXPECT_LT(drawn, 5);
    }
    // Car id 22 keeps the record's words exactly; the others are softened
    // except for greys.
    {
        RaceCar keep(car22, &world, 0, true, CONTROL_TYPE_PLAYER, nullptr, -1);
        EXPECT_EQ(keep.m_ColorIndex, 2);
        EXPECT_EQ(keep.m_Colors[0], 0xFF0000);
        EXPECT_EQ(keep.m_Colors[1], 0x00FF00);
        EXPECT_EQ(keep.m_Colors[2], 0x0000FF);
        RaceCar soft(car0, &world, 0, true, CONTROL_TYPE_PLAYER, nullptr, -1);
        EXPECT_NE(soft.m_Colors[0], 0xFF0000);
        RaceCar first(car0, nullptr, 1, true, CONTROL_TYPE_SCRIPTED, nullptr, -1);
        EXPECT_EQ(first.m_ColorIndex, 0);
        EXPECT_NE(first.m_Colors[0], 0x336699);
        // A grey keeps its hue but not quite its value: 128 is 50 % after
        // truncation, and 50 % of 255 truncates to 127.
        EXPECT_EQ(first.m_Colors[1], 0x7F7F7F);
        RaceCar plain(none, &world, 1, false, CONTROL_TYPE_AI, nullptr, -1);
        EXPECT_EQ(plain.m_Colors[0], 0x9B1616);
        EXPECT_EQ(plain.m_Colors[1], 0xF5F5F5);
        EXPECT_EQ(plain.m_Colors[2], 0x808080);
    }
    // A damaged record's colour count past the eleven triplets its words
    // hold opens none beyond them: a chosen index there falls back to 0,
    // and its colours are the defaults (the fuzzed packs' case: 3 x index
    // overflowed).
    CarManager::GetInstance()->SetCarInfo(five, 58, 0x7FFFFFFF);
    CarManager::GetInstance()->SetCarInfo(five, 42, 0x72000000);
    EXPECT_EQ(RaceCar::ChooseColorIndex(five, 0, true, true, false), 0);
    CarManager::GetInstance()->SetCarInfo(five, 42, 11);
    EXPECT_EQ(RaceCar::ChooseColorIndex(five, 0, true, true, false), 0);
    {
        std::int32_t past[3] = {};
        std::int32_t defaults[3] = {};
        RaceCar::GetCatalogueColors(none, 0, defaults);
        RaceCar::GetCatalogueColors(five, 0x72000000, past);
        EXPECT_EQ(std::vector<std::int32_t>(past, past + 3), std::vector<std::int32_t>(defaults, defaults + 3));
    }
    CarManager::GetInstance()->SetCarInfo(five, 58, 5);
    // The paint page's custom scheme 10 takes the custom words 89 to 91,
    // however few presets the record has; other indices past the presets
    // fall back to 0.
    CarManager::GetInstance()->SetCarInfo(five, 42, 10);
    EXPECT_EQ(RaceCar::ChooseColorIndex(five, 0, true, true, false), 10);
    CarManager::GetInstance()->SetCarInfo(five, 42, 9);
    EXPECT_EQ(RaceCar::ChooseColorIndex(five, 0, true, true, false), 0);
    CarManager::GetInstance()->SetCarInfo(car22, 42, 10);
    CarManager::GetInstance()->SetCarInfo(car22, 89, 0x123456);
    CarManager::GetInstance()->SetCarInfo(car22, 90, 0xABCDEF);
    CarManager::GetInstance()->SetCarInfo(car22, 91, 0x0F0F0F);
    {
        RaceCar custom(car22, nullptr, 0, true, CONTROL_TYPE_SCRIPTED, nullptr, -1);
        EXPECT_EQ(custom.m_ColorIndex, 10);
        EXPECT_EQ(custom.m_Colors[0], 0x123456);
        EXPECT_EQ(custom.m_Colors[1], 0xABCDEF);
        EXPECT_EQ(custom.m_Colors[2], 0x0F0F0F);
    }
    // A construction whose abort flag is already set stops after InitCar.
    std::atomic<bool> abort{true};
    RaceCar stopped(car0, nullptr, 1, true, CONTROL_TYPE_SCRIPTED, false, false, nullptr, -1, nullptr, &abort);
    EXPECT_TRUE(stopped.m_constructionAborted);
    EXPECT_EQ(stopped.m_Name, "Car00");
    EXPECT_EQ(stopped.m_Colors[0], 0x9B1616);
    std::atomic<bool> go{false};
    RaceCar built(car0, nullptr, 1, true, CONTROL_TYPE_SCRIPTED, false, false, nullptr, -1, nullptr, &go);
    EXPECT_FALSE(built.m_constructionAborted);
    EXPECT_NE(built.m_Colors[0], 0x9B1616);
}

} // namespace
