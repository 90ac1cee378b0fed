// Frame times of a whole three-lap sample race, sound on: the launcher's
// "--race --ai" on the generated sample data set (five AI opponents and the
// traffic), frames of 33 ms of game time run back to back without drawing,
// while the audio engine's threads and the headless PCM sink play in real
// time beside them.
//   BM_SampleRaceFrameTimes/1  one iteration is the race from the first
//                            driving frame to its end. Counters: frames,
//                            wall_us and cpu_us (the game thread's) per
//                            frame, the longest frame, frames over 16.7 ms,
//                            and of those the ones that waited (their own
//                            CPU time under 16.7 ms: the thread slept on
//                            a lock or a device, or a busy machine took
//                            its core). Goal: no frame waits.
//   BM_SampleRaceFrameTimes/0  the same race without a sound device (the
//                            sink offers no rate, the output driver stays
//                            off): what the machine alone costs, to tell
//                            the waits sound causes from the others.
#include "game/app/SampleRaceSession.h"
#include "game/front/MenuData.h"
#include "platform/PcmOutput.h"

#include "bench/game/SampleBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

namespace
{

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_SampleRaceFrameTimes(benchmark::State& state)
{
    const bool sound = state.range(0) != 0;
    nl::platform::PcmSinkOptions sink;
    if (!sound)
        sink.rates = 0;
    nl::platform::setPcmSinkOptions(sink);
    struct SinkReset
    {
        ~SinkReset() { nl::platform::setPcmSinkOptions({}); }
    } sinkReset;
    sample_bench::SampleGameWorld world;
    if (!world.ready())
    {
        state.SkipWithError("no sample data or no GL");
        return;
    }
    constexpr double kFrameBudget = 1.0 / 60.0;
    double frames = 0;
    double wall = 0;
    double cpu = 0;
    double longest = 0;
    double over = 0;
    double waited = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        SampleRaceSession::Options options;
        options.playerByAI = true;
        options.display = false;
        options.laps = 3;
        auto session = std::make_unique<SampleRaceSession>(options);
        for (int i = 0; i < 1000 && !session->Load(); ++i)
        {
        }
        for (int i = 0; i < 2000 && session->CurrentMenu() != MENU_RACE_NORMAL; ++i)
            session->Frame(33);
        if (session->CurrentMenu() != MENU_RACE_NORMAL)
        {
            state.SkipWithError("the race did not start");
            return;
        }
        state.ResumeTiming();
        // Ten minutes of game time at most: the AI finishes three laps of
        // the 2 km track in about three.
        for (int i = 0; i < 18000 && !session->IsOver(); ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuSeconds();
            session->Frame(33);
            const double frameCpu = threadCpuSeconds() - cpuStart;
            const double frameWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++frames;
            wall += frameWall;
            cpu += frameCpu;
            longest = std::max(longest, frameWall);
            if (frameWall > kFrameBudget)
            {
                ++over;
                if (frameCpu < kFrameBudget)
                    ++waited;
            }
        }
        if (!session->IsOver())
            state.SkipWithError("the race did not end");
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    const double n = std::max(frames, 1.0);
    state.counters["frames"] = frames;
    state.counters["wall_us"] = wall / n * 1e6;
    state.counters["cpu_us"] = cpu / n * 1e6;
    state.counters["longest_ms"] = longest * 1e3;
    state.counters["over_16ms"] = over;
    state.counters["waited"] = waited;
}
BENCHMARK(BM_SampleRaceFrameTimes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
