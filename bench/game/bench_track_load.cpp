// The track scene's staged load on Mesa, on a sample-sized track written by
// tools/packs/trackarchive.py (--segments 200 --grid 40: about 1,900
// top-level nodes of road, ground and scenery quads, the sky box, the
// collision world and the guide line): each iteration builds the scene and
// runs the race state's steps 1 to 11 one call at a time, then tears it
// down. The counters give, per step, the longest single call in
// milliseconds (a frame carries one call): over the later iterations
// ("_max_ms") and in the first, cold one ("_first_ms"); the goal is no call
// above 50 ms.
#include "engine/device/IDevice.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/track/TrackScene.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

constexpr int kSegments = 200;
constexpr int kGrid = 40;

// The game started on a data folder holding the sample track.
class TrackLoadWorld
{
public:
    TrackLoadWorld()
    {
        char pattern[] = "/tmp/nitrolane-track-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        m_root = pattern;
        std::filesystem::create_directories(m_root / "app/native/data");
        std::filesystem::create_directories(m_root / "data");
        if (chdir(m_root.c_str()) != 0)
            return;
        m_gAppPath = (m_root / "app/native/data/").string();
        m_gSavPath = (m_root / "data/").string();
        const std::string tools = travik::test::sourceDir() + "/tools/packs";
        const std::string command =
            "cd '" + m_gAppPath + "' && /usr/bin/python3 -c \"import sys; sys.path.insert(0, '" + tools +
            "'); import packwriter as p, trackarchive as t; p.write_samples('.'); " +
            "t.write('.', 'Alps', " + std::to_string(kSegments) + ", " + std::to_string(kGrid) + ")\"";
        if (std::system(command.c_str()) != 0)
            return;
        nl::platform::setBackend(nl::platform::Backend::Headless);
        travik::test::keepGraphicsDriversLoaded();
        m_gl = std::make_unique<travik::test::COffscreenGL>(1024, 600);
        if (!m_gl->valid())
            return;
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        m_ready = Game::s_pInstance != nullptr;
    }
    ~TrackLoadWorld()
    {
        if (m_ready)
            Application::DestroyInstance();
        m_gl.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    bool ready() const { return m_ready; }

private:
    std::filesystem::path m_root;
    std::unique_ptr<travik::test::COffscreenGL> m_gl;
    bool m_ready = false;
};

void BM_TrackStagedLoad(benchmark::State& state)
{
    static TrackLoadWorld world;
    if (!world.ready())
    {
        state.SkipWithError("no Mesa context or sample track");
        return;
    }
    // The first load of the run reads and compiles what later loads find
    // cached (shaders, files): it is counted apart.
    double first[TrackScene::LOADING_STEP_COUNT] = {};
    double longest[TrackScene::LOADING_STEP_COUNT] = {};
    bool cold = true;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        auto* scene = new TrackScene(0);
        Game::s_pInstance->SetScene(scene);
        longest[0] = std::max(
            longest[0],
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        for (int step = 1; step < TrackScene::LOADING_STEP_COUNT; ++step)
        {
            bool next = false;
            while (!next)
            {
                start = std::chrono::steady_clock::now();
                next = scene->RunLoadingStep(step, 1);
                longest[step] = std::max(longest[step], std::chrono::duration<double, std::milli>(
                                                            std::chrono::steady_clock::now() - start)
                                                            .count());
            }
        }
        Game::s_pInstance->SetScene(nullptr);
        delete scene;
        Game::s_pInstance->GetDevice()->getVideoDriver()->removeUnused();
        if (cold)
        {
            std::copy(std::begin(longest), std::end(longest), std::begin(first));
            std::fill(std::begin(longest), std::end(longest), 0.0);
            cold = false;
        }
    }
    for (int step = 0; step < TrackScene::LOADING_STEP_COUNT; ++step)
    {
        state.counters["step" + std::to_string(step) + "_max_ms"] = longest[step];
        state.counters["step" + std::to_string(step) + "_first_ms"] = first[step];
    }
}
BENCHMARK(BM_TrackStagedLoad)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
