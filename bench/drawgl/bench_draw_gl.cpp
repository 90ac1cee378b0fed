// CPU per draw through the GL driver beside a hand-written minimal GLES2
// loop doing the same draws: one material drawn again and again, two
// materials taking turns, and 50-vertex draws with batching on. No GL
// context is current, so every GL call lands in the GL library's no-op
// entry on both sides; the driver's draw calls that reach GL are counted.
#include "engine/batch/CBatchingFactory.h"
#include "engine/core/InitializationSteps.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"
#include "engine/video/material/IShaderManager.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using namespace travik;
using namespace travik::video;

constexpr std::uint32_t VertexCount = 50;
constexpr std::uint32_t IndexCount = 48;

// Reads position and the first colour.
class CColorShader : public IShader
{
public:
    CColorShader(IVideoDriver* driver, const char* name) : IShader(0, name, driver)
    {
        m_attributes[0] = {"Vertex", EVA_POSITION, 0};
        m_attributes[1] = {"Color0", EVA_COLOR0, 1};
        setVertexAttributeDefs(m_attributes, 2, getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_COLOR0));
    }
    void releaseDriverSpecificResources() override {}

private:
    SVertexAttributeDef m_attributes[2];
};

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

struct SScene
{
    SScene()
    {
        travik::init();
        driver.reset(new CBenchDriver, false);
        materials[0] = makeMaterial("first");
        materials[1] = makeMaterial("second");
        for (std::uint32_t i = 0; i < VertexCount; ++i)
        {
            positions[3 * i] = static_cast<float>(i);
            positions[3 * i + 1] = static_cast<float>(i % 7);
            colors[i] = 0xFF8040C0u;
        }
        for (std::uint32_t i = 0; i < IndexCount; ++i)
            indices[i] = static_cast<std::uint16_t>(i);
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
        materials[0] = materials[1] = nullptr;
        driver = nullptr;
        travik::exit();
    }

    boost::intrusive_ptr<CMaterial> makeMaterial(const char* name)
    {
        boost::intrusive_ptr<IShader> shader(new CColorShader(driver.get(), name));
        driver->getShaderManager()->addShader(shader);
        CMaterialRendererManager& manager = *driver->getMaterialRendererManager();
        manager.beginMaterialRenderer(name, true);
        manager.beginTechnique("T", true);
        manager.addRenderPass(boost::intrusive_ptr<const IShader>(shader), {});
        manager.endTechnique(true, 0);
        return CMaterial::allocate(manager.get(manager.endMaterialRenderer()), name);
    }

    float positions[3 * VertexCount] = {};
    std::uint32_t colors[VertexCount] = {};
    std::uint16_t indices[IndexCount] = {};
    boost::intrusive_ptr<CBenchDriver> driver;
    boost::intrusive_ptr<CMaterial> materials[2];
    boost::intrusive_ptr<CVertexStreams> streams;
    CPrimitiveStream primitives;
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
        driver.draw(*scene.streams, scene.primitives, nullptr, nullptr);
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
        glDrawElements(GL_TRIANGLES, IndexCount, GL_UNSIGNED_SHORT, nullptr);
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
