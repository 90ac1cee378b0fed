// One race frame without drawing: six AI-driven race cars and seven traffic
// cars on a round track, on one core.
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/base/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/car/RaceCar.h"
#include "game/race/TrackSceneRace.h"
#include "game/track/NavLineManager.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
using travik::core::vector3df;

inline const char* const kBenchCars = R"(
A = {0: 4.5, 1: 1.9, 3: 2.7, 4: 1.6, 5: 1.5, 6: 0.55, 7: 0.5, 8: 1400, 9: 0.4,
     10: 12.0, 11: 0.05, 12: 120, 13: 0.05, 14: 0.05, 15: 180, 16: 170,
     17: 190, 18: 120, 19: 1.0, 20: 2, 21: 30.0, 22: -4097 / 4096, 23: -1.5,
     24: 1.0, 28: 1.0, 32: 1.2, 33: 1.2, 41: 0.1, 42: 0.1, 43: 150, 44: 0.6,
     46: 0.6, 47: 0.5, 48: 0.9, 49: 0.4, 50: 0.2, 51: 0.5, 53: 0.6, 54: 0.5,
     55: 0.9, 56: 0.4, 57: 0.2, 58: 0.5, 59: 200.0, 60: 400.0, 61: 50.0,
     62: 300.0, 63: 10.0, 64: 500.0, 65: 350.0, 66: 50, 67: 100, 68: 150,
     69: 1.0, 70: 1.0, 71: 0.9, 72: 0.7, 73: 100.0, 74: 250.0, 75: 0.1,
     76: 0.1, 77: 1000.0, 78: 50.0, 79: 200.0, 80: 5.0, 81: 10.0, 82: 10.0,
     84: 7000, 87: 1500, 88: 1.0, 89: 5, 90: 3.2, 91: 3.0, 92: 2.0, 93: 1.5,
     94: 1.15, 95: 0.9, 98: 3.5, 99: 3.3, 100: 3.1, 101: 2.9, 102: 0.33,
     103: 10.0, 104: 300, 105: 0.4, 106: 0.2}
T = [int(200 + 150 * min(k, 35) / 35 - (70 * (k - 35) / 25 if k > 35 else 0))
     for k in range(61)]
def car(i, cls):
    put(p.CAR_FILES[i], p.car_pack(p.car_info({0: 100 + i, 11: cls}), attributes=p.car_attribute_words(A),
                                   torque=T))
def traffic(i):
    put(p.TRAFFIC_FILES[i], p.traffic_pack(attributes=p.car_attribute_words(A), torque=T))
)";

void addRaceLine(NavLineManager& manager, float radius, int points, eNavLineType type, const char* name)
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
    manager.m_navLinesByType[type].push_back(index);
    manager.m_navLines[index] = line;
    ++manager.m_navLineCount;
}

void BM_RaceFrame(benchmark::State& state)
{
    char pattern[] = "/tmp/nitrolane-bench-race-XXXXXX";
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
        std::ofstream(m_gAppPath + "w.py") << "import sys\nsys.path.insert(0, '" << travik::test::sourceDir()
                                          << "/tools/packs')\nimport packwriter as p\n"
                                          << "def put(name, data):\n    open(name, 'wb').write(data)\n"
                                          << kBenchCars << "\nfor i in range(6): car(i, 2)\n"
                                          << "for i in range(9): traffic(i)\n";
        const std::string command = "cd '" + m_gAppPath + "' && /usr/bin/python3 w.py";
        if (!gl.valid() || std::system(command.c_str()) != 0)
        {
            state.SkipWithError("no packs");
            return;
        }
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        NavLineManager* nav = NavLineManager::GetInstance();
        nav->Uninit();
        addRaceLine(*nav, 6000, 48, NAVLINE_CENTER_ROUTE, "CENTER_ROUTE");
        addRaceLine(*nav, 5000, 16, NAVLINE_CAMERA, "camera_customspline");
        addRaceLine(*nav, 6300, 32, NAVLINE_TRAFFIC, "traffic_a");
        addRaceLine(*nav, 5700, 32, NAVLINE_TRAFFIC, "traffic_b");
        GameRandom::Seed(7);
        {
            TrackSceneRace scene;
            scene.m_laps = 1000;
            scene.InitLoadCars(6);
            while (!scene.LoadCars())
            {
            }
            scene.m_cars[0]->SetCarControlType(CONTROL_TYPE_AI);
            scene.OnRaceStart();
            for (int i = 0; i < 100; ++i)
                scene.SceneUpdateNormal(33, 33);
            for (auto _ : state)
            {
                scene.SceneUpdateNormal(33, 33);
                benchmark::DoNotOptimize(scene.m_carsByRank.data());
            }
            state.counters["cars"] = static_cast<double>(scene.m_updateCars.size());
        }
        Application::DestroyInstance();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMicrosecond);

} // namespace
