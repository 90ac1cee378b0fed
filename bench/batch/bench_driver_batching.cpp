// CPU cost per 50-vertex triangle draw through the driver and the draw calls
// that reach the graphics side, with batching on (the draws are baked into
// append buffers) and off (each draw reaches the graphics side), on a driver
// whose graphics side does nothing.
#include "engine/batch/CBatchingFactory.h"
#include "engine/core/InitializationSteps.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"
#include "engine/video/material/IShaderManager.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using namespace travik;
using namespace travik::video;

constexpr std::uint32_t VertexCount = 50;
constexpr std::uint32_t IndexCount = 48;

// Reads position and the first colour, as the game's decal shaders do.
class CDecalShader : public IShader
{
public:
    explicit CDecalShader(IVideoDriver* driver) : IShader(0, "decal", driver)
    {
        m_attributes[0] = {"position", EVA_POSITION, 0};
        m_attributes[1] = {"color", EVA_COLOR0, 1};
        setVertexAttributeDefs(m_attributes, 2, getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_COLOR0));
    }

    void releaseDriverSpecificResources() override {}

private:
    SVertexAttributeDef m_attributes[2];
};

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

struct SScene
{
    SScene()
    {
        travik::init();
        driver = std::make_unique<CSilentDriver>();
        boost::intrusive_ptr<IShader> shader(new CDecalShader(driver.get()));
        driver->getShaderManager()->addShader(shader);
        CMaterialRendererManager& manager = *driver->getMaterialRendererManager();
        manager.beginMaterialRenderer("Decal", true);
        manager.beginTechnique("T", true);
        manager.addRenderPass(boost::intrusive_ptr<const IShader>(shader), {});
        manager.endTechnique(true, 0);
        material = CMaterial::allocate(manager.get(manager.endMaterialRenderer()), "decal");

        for (std::uint32_t i = 0; i < VertexCount; ++i)
        {
            positions[3 * i] = static_cast<float>(i);
            positions[3 * i + 1] = static_cast<float>(i % 7);
            positions[3 * i + 2] = 1.0f;
            colors[i] = 0xFF8040C0u;
        }
        for (std::uint32_t i = 0; i < IndexCount; ++i)
        {
            indices[i] = static_cast<std::uint16_t>(i);
        }
        streams = CVertexStreams::allocate(getAttributeBit(EVA_COLOR0));
        SVertexStream& position = *streams->getStream(EVA_POSITION);
        position.Buffer = driver->createBuffer(EBT_VERTEX, EBU_STATIC, sizeof positions, positions, false);
        position.ValueType = EVAVT_FLOAT;
        position.ComponentCount = 3;
        position.Stride = 12;
        SVertexStream& color = *streams->getStream(EVA_COLOR0);
        color.Buffer = driver->createBuffer(EBT_VERTEX, EBU_STATIC, sizeof colors, colors, false);
        color.ValueType = EVAVT_UBYTE;
        color.ComponentCount = 4;
        color.Stride = 4;
        streams->VertexCount = VertexCount;
        primitives.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_STATIC, sizeof indices, indices, false);
        primitives.IndexType = EIT_16BIT;
        primitives.IndexCount = IndexCount;
        primitives.VertexEnd = VertexCount;
        primitives.PrimitiveType = EPT_TRIANGLES;
    }

    ~SScene()
    {
        primitives.IndexBuffer = nullptr;
        streams = nullptr;
        material = nullptr;
        driver = nullptr;
        travik::exit();
    }

    float positions[3 * VertexCount] = {};
    std::uint32_t colors[VertexCount] = {};
    std::uint16_t indices[IndexCount] = {};
    std::unique_ptr<CSilentDriver> driver;
    boost::intrusive_ptr<CMaterial> material;
    boost::intrusive_ptr<CVertexStreams> streams;
    CPrimitiveStream primitives;
};

void drawFiftyVertexDecals(benchmark::State& state, bool batching)
{
    SScene scene;
    CSilentDriver& driver = *scene.driver;
    driver.setOption(EVDO_BATCHING, batching);
    driver.setMaterial(scene.material, 0, nullptr);
    for (auto _ : state)
    {
        driver.draw(*scene.streams, scene.primitives, nullptr, nullptr);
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
