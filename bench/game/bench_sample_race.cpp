// The sample race on the generated sample data set (the build's
// "sample_data" step, tools/sampledata) as the launcher's "--race --ai" runs
// it: the game's race state with six AI-driven race cars and the seven
// traffic cars of the driving page, on the 2 km sample track, on Mesa at
// 1024 x 600.
//   BM_SampleTrackLoad       the whole staged load of the race state (track
//                            scene stages, cars, car models), one iteration
//                            a load
//   BM_SampleRaceFrame       one game frame of 33 ms of the driving page
//                            with the traffic on, without drawing, over the
//                            race's same 3000 frames (goal: within 1 ms on
//                            one core)
//   BM_SampleRaceDrawnFrame  the same frame drawn, finished on the GPU side
//                            (goal: 30 a second)
#include "engine/core/Timer.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/car/TrafficCar.h"
#include "game/app/SampleRaceSession.h"
#include "game/front/MenuData.h"

#include "bench/game/SampleBenchSupport.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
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
    for (int i = 0; i < 1000 && !session->Load(); ++i)
    {
    }
    return session;
}

// Runs the pre-race pages to the driving page, then five seconds more, for
// the traffic to spawn; false when the driving page never came.
bool driveIntoTheRace(SampleRaceSession& session)
{
    for (int i = 0; i < 2000 && session.CurrentMenu() != MENU_RACE_NORMAL; ++i)
        session.Frame(33);
    for (int i = 0; i < 150; ++i)
        session.Frame(33);
    return session.IsLoaded() && session.Race() != nullptr;
}

// The traffic cars driving at the end of a run.
double activeTraffic(const SampleRaceSession& session)
{
    int active = 0;
    for (TrafficCar* car : session.Race()->m_trafficCars)
        active += car->IsActive() ? 1 : 0;
    return active;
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
    if (!driveIntoTheRace(*session))
    {
        state.SkipWithError("the race did not start");
        return;
    }
    double traffic = 0;
    for (auto _ : state)
    {
        session->Frame(33);
        traffic += activeTraffic(*session);
    }
    state.counters["cars"] = static_cast<double>(session->Race()->m_updateCars.size());
    // The traffic cars driving, on average over the measured frames.
    state.counters["traffic"] = traffic / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
// The same 3000 frames (100 s of the race) every run: the race is the same
// for the same seed, so runs compare equal work.
BENCHMARK(BM_SampleRaceFrame)->Unit(benchmark::kMicrosecond)->Iterations(3000);

void BM_SampleRaceDrawnFrame(benchmark::State& state)
{
    sample_bench::SampleGameWorld world;
    if (!world.ready())
    {
        state.SkipWithError("no sample data or no GL");
        return;
    }
    std::unique_ptr<SampleRaceSession> session = sampleRace(true);
    if (!driveIntoTheRace(*session))
    {
        state.SkipWithError("the race did not start");
        return;
    }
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
