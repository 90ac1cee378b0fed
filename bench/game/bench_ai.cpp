// The AI drivers of one race frame: six AI-driven race cars among seven
// traffic cars on a round track (lanes up to 1250 from the line usable),
// timed alone and with the rest of the race frame, on one core.
#include "RaceBenchSupport.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/car/AIRaceView.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/race/TrackSceneRace.h"
#include "game/testing/PackWriter.h"
#include "game/level/NavLineManager.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// The race scene's cars as the AI sees them.
class SceneAIView : public AIRaceView
{
public:
    // The view only refers to the scene, so the scene must outlive it; runAIRace declares the
    // scene first, which makes it the last of the two to go.
    explicit SceneAIView(TrackSceneRace& scene) : m_scene(scene) {}
    int GetRaceCarCount() const override { return static_cast<int>(m_scene.m_cars.size()); }
    RaceCar* GetRaceCar(int i) const override
    {
        // The range check comes before the cast: -1 turned into std::size_t would be a huge index.
        // Out-of-range indexes give null.
        return i >= 0 && i < GetRaceCarCount() ? m_scene.m_cars[static_cast<std::size_t>(i)] : nullptr;
    }
    LogicCar* GetTrafficCar(int i) const override
    {
        return i >= 0 && i < static_cast<int>(m_scene.m_trafficCars.size())
                   ? m_scene.m_trafficCars[static_cast<std::size_t>(i)]
                   : nullptr;
    }
    int GetRaceType() const override { return 0; }

private:
    TrackSceneRace& m_scene;
};

// Sets up a race in a temporary data folder, warms it up and then times it. With wholeFrame false
// an iteration covers just the AIPreUpdate calls; with true it also covers the scene update.
void runAIRace(benchmark::State& state, bool wholeFrame)
{
    // mkdtemp writes the folder's real name over the six X's, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/nitrolane-bench-ai-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "app/native/data");
    std::filesystem::create_directories(root / "data");
    m_gAppPath = (root / "app/native/data/").string();
    m_gSavPath = (root / "data/").string();
    nl::platform::setBackend(nl::platform::Backend::Headless);
    travik::test::keepGraphicsDriversLoaded();
    {
        travik::test::COffscreenGL gl(1024, 600);
        if (!gl.valid() ||
            !game_test::runPackWriter(std::string(race_bench::kCarPacks) + "\nfor i in range(6): car(i, 2)\nfor i in range(9): traffic(i)\n",
                                      "w.py"))
        {
            state.SkipWithError("no packs");
            return;
        }
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        NavLineManager* nav = NavLineManager::GetInstance();
        nav->Uninit();
        race_bench::addCircleLine(*nav, 6000, 48, NAVLINE_CENTER_ROUTE, "CENTER_ROUTE", true);
        race_bench::addCircleLine(*nav, 5000, 16, NAVLINE_CAMERA, "camera_customspline", true);
        race_bench::addCircleLine(*nav, 6300, 32, NAVLINE_TRAFFIC, "traffic_a", true);
        race_bench::addCircleLine(*nav, 5700, 32, NAVLINE_TRAFFIC, "traffic_b", true);
        // Seeding before the scene exists gives the draws from GameRandom the same sequence in
        // each run.
        GameRandom::Seed(7);
        {
            TrackSceneRace scene;
            SceneAIView view(scene);
            // Installed before the cars load and cleared again below while the view is still
            // alive, so the static pointer does not outlast this local object.
            AIRaceView::SetCurrent(&view);
            scene.m_laps = 1000;
            scene.InitLoadCars(6);
            // Loading goes in steps: LoadCars is called again until it returns true, and only then
            // may the race start.
            while (!scene.LoadCars())
            {
            }
            // Car 0 is switched to AI control too, after loading has put it in the list and before
            // the race starts.
            scene.m_cars[0]->SetCarControlType(CONTROL_TYPE_AI);
            scene.OnRaceStart();
            const auto frame = [&] {
                for (RaceCar* car : scene.m_cars)
                    car->AIPreUpdate(33);
                if (wholeFrame)
                    scene.SceneUpdateNormal(33, 33);
            };
            // The warm-up runs 100 full steps of 33 whatever wholeFrame says, so both benchmarks
            // start timing from a race advanced by 3300.
            for (int i = 0; i < 100; ++i)
            {
                for (RaceCar* car : scene.m_cars)
                    car->AIPreUpdate(33);
                scene.SceneUpdateNormal(33, 33);
            }
            for (auto _ : state)
            {
                frame();
                benchmark::DoNotOptimize(scene.m_cars.data());
            }
            state.counters["aiCars"] = static_cast<double>(scene.m_cars.size());
            AIRaceView::SetCurrent(nullptr);
        }
        // The block above has closed by now, so the scene and its cars are destroyed before the
        // application they ran in.
        Application::DestroyInstance();
    }
    // With an error code remove_all reports failure without throwing, and a leftover folder does
    // not spoil the result.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// Subtracting this time from that of BM_RaceFrameWithAIDrivers gives roughly the cost of the rest
// of the frame.
void BM_AIDrivers(benchmark::State& state)
{
    runAIRace(state, false);
}
void BM_RaceFrameWithAIDrivers(benchmark::State& state)
{
    runAIRace(state, true);
}
BENCHMARK(BM_AIDrivers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceFrameWithAIDrivers)->Unit(benchmark::kMicrosecond);

} // namespace
