// The AI drivers of one race frame: six AI-driven race cars among seven
// traffic cars on a round track (lanes up to 1250 from the line usable),
// timed alone and with the rest of the race frame, on one core.
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/ai/AIRaceView.h"
#include "game/base/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/race/TrackSceneRace.h"
#include "game/testing/PackWriter.h"
#include "game/track/NavLineManager.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

inline const char* const kAIBenchCars = R"(
def car(i, cls):
    put(p.CAR_FILES[i], p.car_pack(p.car_info({0: 100 + i, 11: cls}), attributes=p.car_attribute_words(A),
                                   torque=T))
def traffic(i):
    put(p.TRAFFIC_FILES[i], p.traffic_pack(attributes=p.car_attribute_words(A), torque=T))
)";

void addAILine(NavLineManager& manager, float radius, int points, eNavLineType type, const char* name)
{
    const int index = static_cast<int>(manager.m_navLineCount);
    NavLine* line = new NavLine(index, static_cast<int>(manager.m_navLinesByType[type].size()), name, type);
    for (int i = 0; i < points; ++i)
    {
        const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(points);
        line->m_points.emplace_back(radius * std::cos(a), 0.0f, radius * std::sin(a));
    }
    line->m_pointCount = static_cast<std::uint32_t>(points);
    line->ComputeLengths();
    for (int j = 0; j < LANEBHV_COUNT; ++j)
    {
        line->m_lanes[j].assign(line->m_pointCount, sLanePoint{});
        for (sLanePoint& p : line->m_lanes[j])
            p.valid = std::fabs(aLANEBHV_DISTANCES[j]) <= 1250.0f ? 1 : 0;
    }
    manager.m_navLinesByType[type].push_back(index);
    manager.m_navLines[index] = line;
    ++manager.m_navLineCount;
}

// The race scene's cars as the AI sees them.
class SceneAIView : public AIRaceView
{
public:
    explicit SceneAIView(TrackSceneRace& scene) : m_scene(scene) {}
    int GetRaceCarCount() const override { return static_cast<int>(m_scene.m_cars.size()); }
    RaceCar* GetRaceCar(int i) const override
    {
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

void runAIRace(benchmark::State& state, bool wholeFrame)
{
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
            !game_test::runPackWriter(std::string(kAIBenchCars) + "\nfor i in range(6): car(i, 2)\nfor i in range(9): traffic(i)\n",
                                      "w.py"))
        {
            state.SkipWithError("no packs");
            return;
        }
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        NavLineManager* nav = NavLineManager::GetInstance();
        nav->Uninit();
        addAILine(*nav, 6000, 48, NAVLINE_CENTER_ROUTE, "CENTER_ROUTE");
        addAILine(*nav, 5000, 16, NAVLINE_CAMERA, "camera_customspline");
        addAILine(*nav, 6300, 32, NAVLINE_TRAFFIC, "traffic_a");
        addAILine(*nav, 5700, 32, NAVLINE_TRAFFIC, "traffic_b");
        GameRandom::Seed(7);
        {
            TrackSceneRace scene;
            SceneAIView view(scene);
            AIRaceView::SetCurrent(&view);
            scene.m_laps = 1000;
            scene.InitLoadCars(6);
            while (!scene.LoadCars())
            {
            }
            scene.m_cars[0]->SetCarControlType(CONTROL_TYPE_AI);
            scene.OnRaceStart();
            const auto frame = [&] {
                for (RaceCar* car : scene.m_cars)
                    car->AIPreUpdate(33);
                if (wholeFrame)
                    scene.SceneUpdateNormal(33, 33);
            };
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
        Application::DestroyInstance();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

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
