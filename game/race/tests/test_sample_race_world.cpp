// The sample track's world as a player meets it, through the launcher's
// "--race" with the AI driving the player's car over three laps on the
// generated sample data set: the level objects the race builds and what
// driving over them does (nitro and cash taken, the crate broken, the
// tunnel's sound, the far turn's rain), and the pictures of the race's
// effects (the minimap, the car's glow, the rain on the screen, the frame
// drawn through the post effects). Expected values come from the writers'
// descriptions (tools/sampledata/make_sample_data.py, sampleeffects.py).
#include "engine/core/Timer.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/testing/SampleData.h"
#include "game/testing/SampleRaceFixture.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/EventManager.h"
#include "game/career/UnlockManager.h"
#include "game/fx/CWeatherManager.h"
#include "game/fx/PostEffects.h"
#include "game/level/SceneObjectManager.h"
#include "game/race/GS_Race.h"
#include "game/app/SampleRaceSession.h"
#include "game/front/MenuData.h"
#include "game/front/StateStack.h"
#include "game/track/SoundTriggers.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sample_world_test
{

class SampleRaceWorld : public game_test::SampleRaceFixture
{
};

// The game's frame as the device's run loop draws it: the tick first (the
// track's batches draw once a tick).
void render(Game* game)
{
    travik::os::Timer::tick();
    game->GameRender();
}

// The game's frame drawn twice (the scene manager registers what it draws
// every other frame), top row first, RGBA, and left in the temporary folder
// for a look.
std::vector<std::uint8_t> drawnFrame(Game* game, const char* name)
{
    for (int i = 0; i < 2; ++i)
        render(game);
    std::vector<std::uint8_t> pixels(1024 * 600 * 4);
    glReadPixels(0, 0, 1024, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<std::uint8_t> flipped(pixels.size());
    for (int y = 0; y < 600; ++y)
        std::copy_n(pixels.begin() + (599 - y) * 1024 * 4, 1024 * 4, flipped.begin() + y * 1024 * 4);
    const std::string png = (std::filesystem::temp_directory_path() / name).string();
    EXPECT_TRUE(travik::test::writeRgbaPng(png.c_str(), flipped, 1024, 600));
    return flipped;
}

// Pixels of a rectangle (x0 to x1, y0 to y1, top row 0) that the test holds.
template <class Test>
int countPixels(const std::vector<std::uint8_t>& rgba, int x0, int y0, int x1, int y1, Test test)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)) * 4];
            count += test(p[0], p[1], p[2]) ? 1 : 0;
        }
    return count;
}

// Pixels of two pictures whose colours differ by more than a trace (any
// channel by 24 or more).
int changedPixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    int count = 0;
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            if (std::abs(static_cast<int>(a[i + c]) - static_cast<int>(b[i + c])) >= 24)
            {
                ++count;
                break;
            }
    return count;
}

// What the race did with the level objects, counted frame by frame.
struct WorldRecord
{
    std::map<int, int> taken;      // kind: items that went into their pick-up
    std::map<int, int> built;      // kind: items with a node
    int hiddenCheckpoints = 0;     // in a normal race the checkpoints stay hidden
    bool tunnelLoop = false;       // the tunnel's sound looped while inside
    int rainFromLap = 0;           // the player's lap when the rain started
    float nitroAfterFirstTake = 0; // the player's nitro just after a nitro pick-up
    int laps = 0;
    bool ended = false;
    std::vector<std::uint8_t> picture; // lap 2 on the start straight, in the rain
    std::vector<std::uint8_t> dryPicture; // the same moment drawn with the weather switched off
    std::vector<std::uint8_t> againPicture; // and once more with the rain, to see how still the frame is
    bool postEffectDrawn = false;      // that frame went through the post effects' copy
    std::vector<std::uint8_t> backPicture; // lap 2 on the back straight, the sun behind the camera
};

// The three laps of "--race" with the AI driving the player's car (seed 77,
// 50 ms frames as the deterministic race test runs them).
WorldRecord runRace(const char* root)
{
    WorldRecord record;
    SampleRaceDevelopment::Request(true);
    SampleRaceDevelopment::s_options.playerByAI = true;
    SampleRaceDevelopment::s_options.laps = 3;
    SampleRaceDevelopment::s_options.seed = 77;
    Application::CreateInstance(root, 1, 0, 1024, 600);
    Game* game = Game::s_pInstance;
    if (game == nullptr)
        return record;
    game->GetStateStack()->DoStateChange();
    auto* race = dynamic_cast<GS_Race*>(game->GetCurrentState());
    EXPECT_NE(race, nullptr);
    if (race == nullptr)
        return record;
    std::map<std::pair<int, int>, int> states;
    for (int frame = 0; frame < 20000 && !race->m_raceEnded; ++frame)
    {
        game->GameUpdate(50);
        if (race->IsLoading())
            game->GameRender();
        game->GetStateStack()->DoStateChange();
        if (game->GetCurrentState() != race)
            break;
        const SceneObjectManager* objects = SceneObjectManager::Peek();
        const RaceCar* player = game->GetPlayer(0);
        if (race->IsLoading() || objects == nullptr || player == nullptr)
            continue;
        for (int kind : {TOT_BONUS_NITRO, TOT_BONUS_CASH, TOT_BREAKABLE_OBJECT})
        {
            BaseSceneObject* kindObjects = objects->GetObj(kind);
            for (int i = 0; i < kindObjects->SceneObjGetCount(); ++i)
            {
                const sAnimatedObjectItem* item = kindObjects->SceneObjGetItem(i);
                if (item == nullptr)
                    continue;
                // Taken: from waiting to be taken to its pick-up or past it
                // (a kind every car tests may run both steps in one frame).
                int& last = states[{kind, i}];
                if (last == OBJ_STATE_IDLE && (item->state == OBJ_STATE_PICKUP || item->state == OBJ_STATE_RESPAWN))
                {
                    ++record.taken[kind];
                    if (kind == TOT_BONUS_NITRO && record.taken[kind] == 1)
                        record.nitroAfterFirstTake = player->m_nitroGauge;
                }
                last = item->state;
            }
        }
        if (const auto* sounds = dynamic_cast<const SoundTrigger*>(objects->GetObj(TOT_SOUND_TRIGGER)))
            record.tunnelLoop = record.tunnelLoop || sounds->IsLoopPlaying(0);
        if (record.rainFromLap == 0 && CWeatherManager::GetInstance()->GetWeatherType() == 1)
            record.rainFromLap = player->m_currentLap;
        // The picture: in the second lap, in the rain, on the start straight
        // (x = +14000, driven towards +z) past the nitro row; the frames
        // before it drawn too, as the game draws every frame.
        const bool straight = record.picture.empty() && player->m_currentLap == 2 && player->m_position.x > 10000.0f &&
                              player->m_position.z > 3000.0f && player->m_position.z < 16000.0f;
        // The back straight (x = -14000, driven towards -z) past the ramp and
        // before the tunnel, with the sun behind the camera: the start
        // straight looks into the sun, whose flare lies over the car.
        const bool back = record.backPicture.empty() && player->m_currentLap == 2 &&
                          player->m_position.x < -10000.0f && player->m_position.z > 1000.0f &&
                          player->m_position.z < 7000.0f;
        if (back && player->m_position.z > 3500.0f)
            render(game);
        else if (back)
            record.backPicture = drawnFrame(game, "nitrolane_sample_world_lap2_back.png");
        if (straight && player->m_position.z < 9000.0f)
            render(game);
        else if (straight)
        {
            record.picture = drawnFrame(game, "nitrolane_sample_world_lap2.png");
            // The same moment (no update between) without the weather's
            // drawing, then with it again.
            CWeatherManager* weather = CWeatherManager::GetInstance();
            weather->Disable();
            record.dryPicture = drawnFrame(game, "nitrolane_sample_world_lap2_dry.png");
            weather->Enable();
            record.againPicture = drawnFrame(game, "nitrolane_sample_world_lap2_again.png");
            const PostEffects* post = game->m_postEffects;
            record.postEffectDrawn = post != nullptr && post->GetCurrentEffect() == PostEffects::EPE_NULL &&
                                     post->GetActiveEffectParam() != nullptr &&
                                     post->GetActiveEffectParam()->GetMaterial() != nullptr;
        }
        if (record.built.empty())
        {
            for (int kind : {TOT_BONUS_NITRO, TOT_BONUS_CASH, TOT_CHECKPOINT, TOT_BREAKABLE_OBJECT, TOT_SOUND_TRIGGER,
                             TOT_WEATHER_TRIGGER})
            {
                BaseSceneObject* kindObjects = objects->GetObj(kind);
                for (int i = 0; i < kindObjects->SceneObjGetCount(); ++i)
                {
                    const sAnimatedObjectItem* item = kindObjects->SceneObjGetItem(i);
                    record.built[kind] += item != nullptr && item->node != nullptr ? 1 : 0;
                    if (kind == TOT_CHECKPOINT && item != nullptr && item->isHidden)
                        ++record.hiddenCheckpoints;
                }
            }
        }
    }
    record.ended = race->m_raceEnded;
    if (const RaceCar* player = game->GetPlayer(0))
        record.laps = player->m_currentLap;
    return record;
}

// The race is run once for the tests that look at it.
WorldRecord& raceOnce(const char* root)
{
    static WorldRecord record;
    static bool run = false;
    if (!run)
    {
        record = runRace(root);
        run = true;
    }
    return record;
}

// Every object of the sample track is built in the race, and the AI-driven
// player meets them: the rows of nitro canisters and cash across the road
// give at least one of each every lap (they come back 5 s after a pick-up),
// the crates across the road are broken (by the player or the opponents
// ahead of it, each once: they do not come back), the tunnel's loop plays while the car is inside, and
// the far turn starts the rain in the first lap. The checkpoints, for time
// attacks and duels, stay hidden in this normal race.
TEST_F(SampleRaceWorld, TheAIDrivenPlayerTakesTheBonusesBreaksTheCratesAndMeetsTheRain)
{
    WorldRecord& r = raceOnce(m_gAppPath.c_str());
    ASSERT_TRUE(r.ended);
    EXPECT_GE(r.laps, 4);
    EXPECT_EQ(r.built.at(TOT_BONUS_NITRO), 3);
    EXPECT_EQ(r.built.at(TOT_BONUS_CASH), 3);
    EXPECT_EQ(r.built.at(TOT_CHECKPOINT), 3);
    EXPECT_EQ(r.built.at(TOT_BREAKABLE_OBJECT), 3);
    EXPECT_EQ(r.built.at(TOT_SOUND_TRIGGER), 1);
    EXPECT_EQ(r.built.at(TOT_WEATHER_TRIGGER), 1);
    EXPECT_EQ(r.hiddenCheckpoints, 3);
    EXPECT_GE(r.taken[TOT_BONUS_NITRO], 3);
    EXPECT_LE(r.taken[TOT_BONUS_NITRO], 9);
    EXPECT_GE(r.taken[TOT_BONUS_CASH], 3);
    EXPECT_LE(r.taken[TOT_BONUS_CASH], 9);
    EXPECT_GE(r.taken[TOT_BREAKABLE_OBJECT], 1);
    EXPECT_LE(r.taken[TOT_BREAKABLE_OBJECT], 3);
    // A canister holds 25 of the gauge's 96.
    EXPECT_GE(r.nitroAfterFirstTake, 25.0f);
    EXPECT_TRUE(r.tunnelLoop);
    EXPECT_EQ(r.rainFromLap, 1);
}

// The picture of the second lap on the start straight, in the rain, shows
// the race's effects:
// - the minimap, left below the place panel: the map's grass (50, 120, 50)
//   through its round mask where the 3D world shows sky and walls;
// - the player's car's glow: the neon blue (0, 0, 255) of "ShadowNeon-fx"
//   around the car's dark road plane, where the road is grey (seen on the
//   back straight: on the start straight the sun's flare lies over the car);
// - the rain's streaks and drops on the screen: measured against the same
//   moment drawn with the weather switched off, so that the count does not
//   hang on where the drops fall or what lies under them;
// - the frame drawn through the post effects' plain copy.
TEST_F(SampleRaceWorld, TheRacePictureShowsTheMinimapTheGlowAndTheRain)
{
    WorldRecord& r = raceOnce(m_gAppPath.c_str());
    ASSERT_EQ(r.picture.size(), 1024u * 600u * 4u) << "no picture was taken in the second lap";
    const int mapGrass = countPixels(r.picture, 25, 127, 56, 142, [](int red, int green, int blue) {
        return red >= 35 && red <= 70 && green >= 100 && green <= 140 && blue >= 35 && blue <= 70;
    });
    // 465 pixels, some under the rain's drops or the map's road.
    EXPECT_GE(mapGrass, 150);
    ASSERT_EQ(r.backPicture.size(), r.picture.size()) << "no picture was taken on the back straight";
    const int glow = countPixels(r.backPicture, 300, 420, 760, 600, [](int red, int green, int blue) {
        return blue >= red + 60 && blue >= green + 60 && red <= 150;
    });
    EXPECT_GE(glow, 300);
    // The rain, wherever its drops fall: the pixels that the weather's
    // streaks and screen drops change against the same moment drawn dry.
    ASSERT_EQ(r.dryPicture.size(), r.picture.size());
    ASSERT_EQ(r.againPicture.size(), r.picture.size());
    const int rain = changedPixels(r.picture, r.dryPicture);
    const int still = changedPixels(r.picture, r.againPicture);
    // A screen drop is a disc some 20 pixels across and a streak a line of
    // 30 to 130 pixels: a few drops and streaks change hundreds of pixels,
    // while the frame drawn again with the rain changes none.
    EXPECT_GE(rain, 400);
    EXPECT_LE(still, 20);
    EXPECT_TRUE(r.postEffectDrawn);
}

// The sample catalogue holds the three sample cars and nothing else, so
// that no empty car is offered, and a won career event (the sample cup's
// first) queues no "new car" notice: the three cars are owned from the
// start.
TEST_F(SampleRaceWorld, TheCatalogueHoldsTheThreeSampleCarsAndAWonEventUnlocksNoEmptyCar)
{
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    const CarManager* cars = CarManager::GetInstance();
    ASSERT_NE(cars, nullptr);
    ASSERT_EQ(cars->GetCarCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(cars->GetCarInfo(i, BaseCarManager::INFO_ID), i + 1);
        EXPECT_EQ(cars->GetPackFilename(i), "Car0" + std::to_string(i) + ".car");
        // The motorbike (the third car) waits for the career's first star.
        EXPECT_EQ(cars->GetCarState(i), i < 2 ? BaseCarManager::STATE_OWNED : BaseCarManager::STATE_LOCKED);
    }
    UnlockManager* unlocks = UnlockManager::GetInstance();
    EventManager* events = EventManager::GetInstance();
    ASSERT_NE(unlocks, nullptr);
    ASSERT_NE(events, nullptr);
    unlocks->ClearAllUnlock();
    events->ProcessEventUnlockable(events->GetEventIndexByID(0), true);
    EXPECT_FALSE(unlocks->IsTypeUnlock(UNLOCK_CAR));
}

} // namespace sample_world_test
