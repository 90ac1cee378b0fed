// The long watch of the launcher's race (game/testing/LauncherRaceWatch.h):
// every race type of the sample set run to its end with the seeds 1 to 5,
// stepped as the launcher steps it, every car watched on every frame. One
// iteration is one whole race; the counters give the faults the watch found
// (0 expected) and the race's frames, and a race with a fault ends the run
// with an error naming the first ones.
//   BM_LauncherRace/<race>/<seed>
// A collector race also counts the items the player's car collected against
// the race's target, and a time attack its time against the limit.
#include "game/testing/LauncherRaceWatch.h"

#include "bench/game/SampleBenchSupport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

// Race types by row: the quick races of the race menu (three laps each) and
// the sample cup's three events.
struct Row
{
    const char* name;
    int raceType;
    int careerEvent;
};
const Row kRows[] = {{"Normal", RACE_NORMAL, -1},
                     {"LastManStanding", RACE_LAST_MAN_STANDING, -1},
                     {"TimeAttack", RACE_TIME_ATTACK, -1},
                     {"Duel", RACE_DUEL, -1},
                     {"UnderPressure", RACE_UNDER_PRESSURE, -1},
                     {"BeatThemAll", RACE_BEAT_THEM_ALL, -1},
                     {"Collector", RACE_COLLECTOR, -1},
                     {"Drift", RACE_DRIFT, -1},
                     {"CareerNormal", -1, 0},
                     {"CareerDuel", -1, 1},
                     {"CareerBeatThemAll", -1, 2}};

void BM_LauncherRace(benchmark::State& state)
{
    const Row& row = kRows[state.range(0)];
    sample_bench::SampleGameWorld world("Alps.track");
    if (!world.ready())
    {
        state.SkipWithError("no sample data or GL");
        return;
    }
    race_watch::Setup setup;
    setup.raceType = row.raceType >= 0 ? row.raceType : RACE_NORMAL;
    setup.careerEvent = row.careerEvent;
    setup.laps = 3;
    setup.seed = static_cast<std::uint32_t>(state.range(1));
    setup.frameLimit = 60 * 60 * 12;
    race_watch::Outcome last;
    for (auto _ : state)
    {
        last = race_watch::run(m_gAppPath.c_str(), setup);
        benchmark::DoNotOptimize(last.frames);
    }
    state.counters["faults"] = last.watch.faults();
    state.counters["carFrames"] = last.watch.carFrames;
    state.counters["frames"] = last.frames;
    state.counters["ended"] = last.ended ? 1 : 0;
    state.counters["won"] = last.resultMenu == MENU_RACE_WIN ? 1 : 0;
    if (setup.raceType == RACE_COLLECTOR)
    {
        state.counters["collected"] = last.collected;
        state.counters["target"] = last.collectorTarget;
    }
    if (setup.raceType == RACE_TIME_ATTACK)
    {
        state.counters["timeMs"] = static_cast<double>(last.raceTime);
        state.counters["limitMs"] = static_cast<double>(last.timeAttackLimit);
    }
    state.SetLabel(row.name);
    if (last.watch.faults() != 0 || !last.ended)
        state.SkipWithError((std::string(last.ended ? "" : "the race never ended; ") + last.watch.report()).c_str());
}

void launcherRaceArgs(benchmark::internal::Benchmark* b)
{
    for (int row = 0; row < static_cast<int>(sizeof(kRows) / sizeof(kRows[0])); ++row)
        for (int seed = 1; seed <= 5; ++seed)
            b->Args({row, seed});
}

BENCHMARK(BM_LauncherRace)->Apply(launcherRaceArgs)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
