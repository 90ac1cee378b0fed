// CPU cost of one draw submission (setMaterial, then draw) on a driver whose
// graphics side does nothing, for one material repeated and for two
// materials alternating; beside it the least a submission can cost, one
// virtual draw call on the same driver without any material decision.
#include "engine/core/InitializationSteps.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CNullShader.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{

using namespace travik;
using namespace travik::video;

// Counts the draws that reach it, so the calls cannot be left out.
class CSilentDriver : public CNullDriver
{
public:
    CSilentDriver() : CNullDriver(nullptr, SDriverParameters{{800, 480}}) {}

    void drawImpl(const CVertexStreams&, const CPrimitiveStream&, CDriverBinding**) override { ++draws; }
    void commitCurrentMaterial() override { ++commits; }

    std::uint64_t draws = 0;
    std::uint64_t commits = 0;
};

struct SScene
{
    SScene()
    {
        travik::init();
        auto* shaders = static_cast<CNullShaderManager*>(driver.getShaderManager());
        detail::material_renderer_manager::SBuiltPass pass;
        std::memset(&pass.RenderState, 0, sizeof(pass.RenderState));
        pass.Shader = shaders->createShader("plain");
        detail::material_renderer_manager::STechniqueList list;
        list.Techniques.push_back({"One", {pass}});
        renderer = CMaterialRenderer::allocate(&driver, 0, "Effect", list, 0, nullptr, 0, 0, nullptr);
        renderer->getPass(0, 0).RenderStateDirty = 0;
        first = CMaterial::allocate(renderer, "first");
        second = CMaterial::allocate(renderer, "second");
        streams = CVertexStreams::allocate(1u << EVA_POSITION);
        primitives.IndexCount = 6;
    }
    ~SScene() { travik::exit(); }

    CSilentDriver driver;
    boost::intrusive_ptr<CMaterialRenderer> renderer;
    boost::intrusive_ptr<CMaterial> first;
    boost::intrusive_ptr<CMaterial> second;
    boost::intrusive_ptr<CVertexStreams> streams;
    CPrimitiveStream primitives;
};

void BM_DrawOneMaterialRepeated(benchmark::State& state)
{
    SScene scene;
    for (auto _ : state)
    {
        scene.driver.setMaterial(scene.first, 0, nullptr);
        scene.driver.draw(*scene.streams, scene.primitives, nullptr, nullptr);
    }
    benchmark::DoNotOptimize(scene.driver.draws);
    state.counters["commits/draw"] = static_cast<double>(scene.driver.commits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawOneMaterialRepeated);

void BM_DrawTwoMaterialsAlternating(benchmark::State& state)
{
    SScene scene;
    bool odd = false;
    for (auto _ : state)
    {
        scene.driver.setMaterial(odd ? scene.second : scene.first, 0, nullptr);
        scene.driver.draw(*scene.streams, scene.primitives, nullptr, nullptr);
        odd = !odd;
    }
    benchmark::DoNotOptimize(scene.driver.draws);
    state.counters["commits/draw"] = static_cast<double>(scene.driver.commits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawTwoMaterialsAlternating);

// The least a submission costs: one virtual call into the driver.
void BM_DrawImplDirect(benchmark::State& state)
{
    SScene scene;
    // Hidden from the optimiser so that the call stays virtual, as it is
    // for every caller of the interface.
    IVideoDriver* driver = &scene.driver;
    benchmark::DoNotOptimize(driver);
    for (auto _ : state)
    {
        driver->drawImpl(*scene.streams, scene.primitives, nullptr);
    }
    benchmark::DoNotOptimize(scene.driver.draws);
}
BENCHMARK(BM_DrawImplDirect);

} // namespace
