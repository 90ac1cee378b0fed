// CPU per draw through the GL driver beside a hand-written minimal GLES2
// loop doing the same draws: one material drawn again and again, two
// materials taking turns, and 50-vertex draws with batching on. No GL
// context is current, so every GL call lands in the GL library's no-op
// entry on both sides; the driver's draw calls that reach GL are counted.
#include "bench/common/DecalDraw.h"
#include "engine/batch/CBatchingFactory.h"
#include "engine/core/InitializationSteps.h"
#include "engine/video/gles2/COpenGLES2Driver.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using namespace travik;
using namespace travik::video;

using bench::SDecalGeometry;

class CBenchDriver : public COpenGLES2Driver
{
public:
    CBenchDriver() : COpenGLES2Driver(nullptr, SDriverParameters{{800, 480}})
    {
        setBatchingFactory(getGenericBatchingFactory());
        initImplementationDependentData();
    }

    std::uint32_t getDrawCalls() const { return DrawCallCount; }
};

// The driver, two decal materials and one decal.
struct SScene
{
    SScene()
    {
        travik::init();
        driver.reset(new CBenchDriver, false);
        materials[0] = bench::makeDecalMaterial(*driver, "first");
        materials[1] = bench::makeDecalMaterial(*driver, "second");
        decal = std::make_unique<SDecalGeometry>(*driver);
    }

    ~SScene()
    {
        decal.reset();
        materials[0] = materials[1] = nullptr;
        driver = nullptr;
        travik::exit();
    }

    boost::intrusive_ptr<CBenchDriver> driver;
    boost::intrusive_ptr<CMaterial> materials[2];
    std::unique_ptr<SDecalGeometry> decal;
};

void report(benchmark::State& state, std::size_t drawCalls)
{
    state.counters["glDrawCallsPerDraw"] =
        static_cast<double>(drawCalls) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// Through the driver: materialsInTurn 1 or 2; with batching the pending
// batch is drawn after the loop.
void driverDraws(benchmark::State& state, int materialsInTurn, bool batching)
{
    SScene scene;
    CBenchDriver& driver = *scene.driver;
    driver.setOption(EVDO_BATCHING, batching);
    driver.setMaterial(scene.materials[0], 0, nullptr);
    const std::uint32_t before = driver.getDrawCalls();
    int turn = 0;
    for (auto _ : state)
    {
        if (materialsInTurn == 2)
        {
            turn ^= 1;
            driver.setMaterial(scene.materials[turn], 0, nullptr);
        }
        driver.draw(*scene.decal->streams, scene.decal->primitives, nullptr, nullptr);
    }
    driver.flush();
    report(state, driver.getDrawCalls() - before);
}

// The least a GLES2 program sends for the same draws: program and arrays
// once, then per draw the program when it changes and the draw call.
void handDraws(benchmark::State& state, int materialsInTurn)
{
    SScene scene;
    const GLuint programs[2] = {1, 2};
    glUseProgram(programs[0]);
    glBindBuffer(GL_ARRAY_BUFFER, 1);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4, nullptr);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 2);
    std::size_t draws = 0;
    int turn = 0;
    for (auto _ : state)
    {
        if (materialsInTurn == 2)
        {
            turn ^= 1;
            glUseProgram(programs[turn]);
        }
        glDrawElements(GL_TRIANGLES, SDecalGeometry::IndexCount, GL_UNSIGNED_SHORT, nullptr);
        ++draws;
    }
    report(state, draws);
}

void BM_DriverOneMaterial(benchmark::State& state)
{
    driverDraws(state, 1, false);
}
void BM_HandOneMaterial(benchmark::State& state)
{
    handDraws(state, 1);
}
void BM_DriverTwoMaterials(benchmark::State& state)
{
    driverDraws(state, 2, false);
}
void BM_HandTwoMaterials(benchmark::State& state)
{
    handDraws(state, 2);
}
void BM_DriverBatched50Vertices(benchmark::State& state)
{
    driverDraws(state, 1, true);
}
void BM_Hand50Vertices(benchmark::State& state)
{
    handDraws(state, 1);
}

BENCHMARK(BM_DriverOneMaterial);
BENCHMARK(BM_HandOneMaterial);
BENCHMARK(BM_DriverTwoMaterials);
BENCHMARK(BM_HandTwoMaterials);
BENCHMARK(BM_DriverBatched50Vertices);
BENCHMARK(BM_Hand50Vertices);

} // namespace

BENCHMARK_MAIN();
