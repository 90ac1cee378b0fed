// One race frame without drawing: six AI-driven race cars and seven traffic
// cars on a round track, on one core.
#include "RaceBenchSupport.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/race/TrackSceneRace.h"
#include "game/testing/PackWriter.h"
#include "game/level/NavLineManager.h"
#include "game/car/TrafficManager.h"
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

// Times one normal scene update of 33 ms in a race that keeps running, so successive iterations
// measure successive moments of it and not one repeated frame. Setup goes in a fixed order:
// folders and packs, application, navigation lines, cars, race start, traffic. The scene sits in a
// block of its own so that it is destroyed while the application still exists.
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
        if (!gl.valid() ||
            !game_test::runPackWriter(std::string(race_bench::kCarPacks) + "\nfor i in range(6): car(i, 2)\nfor i in range(9): traffic(i)\n", "w.py"))
        {
            state.SkipWithError("no packs");
            return;
        }
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        NavLineManager* nav = NavLineManager::GetInstance();
        // The lines already held are dropped first, because the code below relies on the order of
        // adding: index 0 is the centre route, 1 the camera line, 2 and 3 the traffic lanes.
        nav->Uninit();
        race_bench::addCircleLine(*nav, 6000, 48, NAVLINE_CENTER_ROUTE, "CENTER_ROUTE", false);
        race_bench::addCircleLine(*nav, 5000, 16, NAVLINE_CAMERA, "camera_customspline", false);
        race_bench::addCircleLine(*nav, 6300, 32, NAVLINE_TRAFFIC, "traffic_a", false);
        race_bench::addCircleLine(*nav, 5700, 32, NAVLINE_TRAFFIC, "traffic_b", false);
        // A fixed seed lets runs start from the same random sequence.
        GameRandom::Seed(7);
        {
            TrackSceneRace scene;
            // Far more laps than the warm-up needs, to keep the race from finishing while it is
            // being timed.
            scene.m_laps = 1000;
            scene.InitLoadCars(6);
            // LoadCars does its work in steps and returns true once done, so it is called until
            // then.
            while (!scene.LoadCars())
            {
            }
            // Car 0 is handed to the AI before the race starts, since there is no player input
            // here.
            scene.m_cars[0]->SetCarControlType(CONTROL_TYPE_AI);
            scene.OnRaceStart();
            // The traffic drives, as the driving page switches it on: every
            // centre-route point lists the nearest point of both lanes.
            NavLine* centre = nav->GetNavLine(0);
            centre->m_trafficPointsNear.assign(centre->m_pointCount, {});
            // The centre circle is laid with 48 points and each lane with 32, all evenly round the
            // same centre, so the index is scaled by 32 / 48 and rounded down: point 10 gives 320
            // / 48 = 6, and point 47 gives 31, the last one of a lane.
            for (std::uint32_t k = 0; k < centre->m_pointCount; ++k)
                for (int lane = 2; lane < 4; ++lane)
                    centre->m_trafficPointsNear[k].emplace_back(lane, static_cast<int>(k * 32 / 48));
            TrafficManager::Peek()->m_trafficOn = true;
            // A hundred untimed frames, 3.3 seconds of race time, take the cars past the start
            // before measuring begins.
            for (int i = 0; i < 100; ++i)
                scene.SceneUpdateNormal(33, 33);
            for (auto _ : state)
            {
                scene.SceneUpdateNormal(33, 33);
                benchmark::DoNotOptimize(scene.m_carsByRank.data());
            }
            state.counters["cars"] = static_cast<double>(scene.m_updateCars.size());
            // Counted after the timed loop, so the figure shows how much traffic was active at the
            // end, not an average over the run.
            int traffic = 0;
            for (int i = 0; i < TrafficManager::Peek()->GetTrafficCount(); ++i)
                traffic += TrafficManager::Peek()->GetTrafficCar(i)->IsActive() ? 1 : 0;
            state.counters["traffic_active"] = static_cast<double>(traffic);
        }
        Application::DestroyInstance();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMicrosecond);

} // namespace
