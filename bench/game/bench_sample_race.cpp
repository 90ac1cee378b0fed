// The sample race on the generated sample data set (the build's
// "sample_data" step, tools/sampledata): six AI-driven race cars and seven
// traffic cars on the 2 km sample track, on Mesa at 1024 x 600.
//   BM_SampleTrackLoad       the whole staged load (track scene stages, cars,
//                            car models), one iteration a load
//   BM_SampleRaceFrame       one race frame of 33 ms without drawing (goal:
//                            within 1 ms on one core)
//   BM_SampleRaceDrawnFrame  one race frame drawn from the chase camera,
//                            finished on the GPU side (goal: 30 a second)
#include "engine/core/Timer.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/base/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/race/SampleRaceSession.h"

#include "bench/game/SampleBenchSupport.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

// The sample race, its AI driving the player's car, loaded whole.
std::unique_ptr<SampleRaceSession> sampleRace(bool display)
{
    SampleRaceSession::Options options;
    options.playerByAI = true;
    options.display = display;
    options.laps = 1000;
    auto session = std::make_unique<SampleRaceSession>(options);
    while (!session->Load())
    {
    }
    return session;
}

void BM_SampleTrackLoad(benchmark::State& state)
{
    sample_bench::SampleGameWorld world;
    if (!world.ready())
    {
        state.SkipWithError("no sample data or no GL");
        return;
    }
    for (auto _ : state)
    {
        std::unique_ptr<SampleRaceSession> session = sampleRace(true);
        benchmark::DoNotOptimize(session->Race());
    }
}
BENCHMARK(BM_SampleTrackLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SampleRaceFrame(benchmark::State& state)
{
    sample_bench::SampleGameWorld world;
    if (!world.ready())
    {
        state.SkipWithError("no sample data or no GL");
        return;
    }
    std::unique_ptr<SampleRaceSession> session = sampleRace(false);
    for (int i = 0; i < 100; ++i)
        session->Frame(33);
    for (auto _ : state)
        session->Frame(33);
    state.counters["cars"] = static_cast<double>(session->Race()->m_updateCars.size());
}
BENCHMARK(BM_SampleRaceFrame)->Unit(benchmark::kMicrosecond);

void BM_SampleRaceDrawnFrame(benchmark::State& state)
{
    sample_bench::SampleGameWorld world;
    if (!world.ready())
    {
        state.SkipWithError("no sample data or no GL");
        return;
    }
    std::unique_ptr<SampleRaceSession> session = sampleRace(true);
    for (int i = 0; i < 100; ++i)
        session->Frame(33);
    for (auto _ : state)
    {
        session->Frame(33);
        travik::os::Timer::tick();
        session->Render();
        glFinish();
    }
    // The last frame's draw calls and primitives.
    if (travik::video::IVideoDriver* driver = Game::s_pInstance->GetSceneManager()->getVideoDriver())
    {
        state.counters["draws"] = driver->getDrawCallCount();
        state.counters["primitives"] = driver->getPrimitiveCountDrawn(0);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleRaceDrawnFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
