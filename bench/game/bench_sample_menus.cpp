// The game's own menu and HUD movies (tools/sampledata/samplemovies.py) on
// the sample data set, drawn on Mesa at 1024 x 600 (goal: 30 frames a
// second or better for both):
//   BM_MainMenuFrame      one frame of the whole game in the main menu (the
//                         flat menu overlay, the main menu's movie into its
//                         screen's render target, the garage scene), through
//                         Application::Update, finished on the GPU side
//   BM_RaceFrameWithHud   one race frame of the sample race (six AI cars,
//                         seven traffic cars) drawn from the chase camera with
//                         the HUD movie over it, its speed text and nitro
//                         gauge changing every frame
#include "engine/core/Timer.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/car/RaceCar.h"
#include "game/race/RaceHud.h"
#include "game/app/SampleRaceSession.h"
#include "game/front/StateStack.h"
#include "game/front/FlashDataBase.h"
#include "game/front/FlashFXHandler.h"
#include "game/front/T_SWFManager.h"

#include "bench/game/SampleBenchSupport.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

void drawCounters(benchmark::State& state)
{
    if (travik::video::IVideoDriver* driver = Game::s_pInstance->GetSceneManager()->getVideoDriver())
    {
        state.counters["draws"] = driver->getDrawCallCount();
        state.counters["primitives"] = driver->getPrimitiveCountDrawn(0);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MainMenuFrame(benchmark::State& state)
{
    sample_bench::SampleGameWorld world("hud.swf");
    if (!world.ready())
    {
        state.SkipWithError("no sample data or no GL");
        return;
    }
    Game* game = Game::s_pInstance;
    Application* app = Application::s_pInstance;
    game->SetCurrentMenu(5, true);
    for (int i = 0; i < 60; ++i)
        app->Update();
    if (game->GetCurrentMenu() != 5 || !T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU))
    {
        state.SkipWithError("the main menu did not load");
        return;
    }
    for (auto _ : state)
    {
        app->Update();
        glFinish();
    }
    drawCounters(state);
}
BENCHMARK(BM_MainMenuFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_RaceFrameWithHud(benchmark::State& state)
{
    sample_bench::SampleGameWorld world("hud.swf");
    if (!world.ready())
    {
        state.SkipWithError("no sample data or no GL");
        return;
    }
    SampleRaceSession::Options options;
    options.playerByAI = true;
    options.display = true;
    options.laps = 1000;
    SampleRaceSession session(options);
    for (int i = 0; i < 1000 && !session.Load(); ++i)
    {
    }
    // The race state's driving page, which loads the HUD movie.
    for (int i = 0; i < 2000 && session.CurrentMenu() != 28; ++i)
        session.Frame(33);
    T_SWFManager* swf = T_SWFManager::GetInstance();
    FlashFXHandler* hud = swf->GetFxByByFlashFile(FLASH_FILE_HUD);
    if (!hud || !hud->IsLoaded())
    {
        state.SkipWithError("no HUD movie");
        return;
    }
    FlashDataBase::GetInstance()->InitDB();
    RaceHud items;
    items.LookUpHandles();
    flint::character* speed = hud->Find("hud.container.speed_value.txt");
    for (int i = 0; i < 100; ++i)
        session.Frame(33);
    travik::video::IVideoDriver* driver = Game::s_pInstance->GetSceneManager()->getVideoDriver();
    int frame = 0;
    for (auto _ : state)
    {
        session.Frame(33);
        const RaceCar* player = session.Race()->GetPlayerCar();
        char text[16];
        std::snprintf(text, sizeof text, "%d", player ? static_cast<int>(player->m_speed) : frame % 300);
        hud->SetText(speed, text, false);
        items.UpdateHudItemDouble("applyNITRO", FDB_hud_nitroValue, static_cast<double>(frame % 101));
        ++frame;
        travik::os::Timer::tick();
        swf->SWFUpdate(33);
        driver->beginScene();
        Game::s_pInstance->GetSceneManager()->drawAll();
        swf->SWFRender(false);
        driver->endScene();
        glFinish();
    }
    drawCounters(state);
}
BENCHMARK(BM_RaceFrameWithHud)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
