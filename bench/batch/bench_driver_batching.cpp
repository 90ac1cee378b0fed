// CPU cost per 50-vertex triangle draw through the driver and the draw calls
// that reach the graphics side, with batching on (the draws are baked into
// append buffers) and off (each draw reaches the graphics side), on a driver
// whose graphics side does nothing.
#include "bench/common/DecalDraw.h"
#include "engine/batch/CBatchingFactory.h"
#include "engine/core/InitializationSteps.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using namespace travik;
using namespace travik::video;

// Counts the draws that reach the graphics side.
class CSilentDriver : public CNullDriver
{
public:
    CSilentDriver() : CNullDriver(nullptr, SDriverParameters{{800, 480}})
    {
        setBatchingFactory(getGenericBatchingFactory());
        initImplementationDependentData();
    }

    void drawImpl(const CVertexStreams&, const CPrimitiveStream&, CDriverBinding**) override { ++draws; }

    std::uint64_t draws = 0;
};

// The driver, one decal material and one decal.
struct SBatchingScene
{
    SBatchingScene()
    {
        travik::init();
        driver = std::make_unique<CSilentDriver>();
        material = bench::makeDecalMaterial(*driver, "decal");
        decal = std::make_unique<bench::SDecalGeometry>(*driver);
    }

    ~SBatchingScene()
    {
        decal.reset();
        material = nullptr;
        driver = nullptr;
        travik::exit();
    }

    std::unique_ptr<CSilentDriver> driver;
    boost::intrusive_ptr<CMaterial> material;
    std::unique_ptr<bench::SDecalGeometry> decal;
};

void drawFiftyVertexDecals(benchmark::State& state, bool batching)
{
    SBatchingScene scene;
    CSilentDriver& driver = *scene.driver;
    driver.setOption(EVDO_BATCHING, batching);
    driver.setMaterial(scene.material, 0, nullptr);
    for (auto _ : state)
    {
        driver.draw(*scene.decal->streams, scene.decal->primitives, nullptr, nullptr);
    }
    driver.flush();
    state.counters["drawCallsPerDraw"] =
        static_cast<double>(driver.draws) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_Draw50Batched(benchmark::State& state)
{
    drawFiftyVertexDecals(state, true);
}

void BM_Draw50Unbatched(benchmark::State& state)
{
    drawFiftyVertexDecals(state, false);
}

BENCHMARK(BM_Draw50Batched);
BENCHMARK(BM_Draw50Unbatched);

} // namespace

BENCHMARK_MAIN();
