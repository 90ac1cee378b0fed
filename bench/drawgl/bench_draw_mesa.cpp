// Frames per second on Mesa's software rasteriser for a frame of 1,000
// small draws (48 indices over 50 vertices, one material) through the GL
// driver, beside a hand-written GLES2 loop drawing the same frame with the
// same program source: one matrix upload and one glDrawElements per draw.
// The GL calls of one frame's draws are counted on Mesa itself (every call
// still goes through) and reported per draw, in total and by entry point.
#include "bench/drawgl/GLCallCounter.h"
#include "engine/core/InitializationSteps.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using namespace travik;
using namespace travik::video;

constexpr int Size = 256;
constexpr int DrawsPerFrame = 1000;
constexpr std::uint32_t VertexCount = 50;
constexpr std::uint32_t IndexCount = 48;

constexpr const char* VertexSource = "attribute highp vec4 Vertex;\n"
                                     "attribute mediump vec4 Color0;\n"
                                     "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                     "varying mediump vec4 v_color;\n"
                                     "void main(void)\n"
                                     "{\n"
                                     "    v_color = Color0;\n"
                                     "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                     "}\n";
constexpr const char* FragmentSource = "varying mediump vec4 v_color;\n"
                                       "void main(void) { gl_FragColor = v_color; }\n";

struct SGeometry
{
    SGeometry()
    {
        for (std::uint32_t i = 0; i < VertexCount; ++i)
        {
            positions[3 * i] = 0.02f * static_cast<float>(i % 10);
            positions[3 * i + 1] = 0.02f * static_cast<float>((i * 3) % 7);
            colors[i] = 0xFF8040C0u;
        }
        for (std::uint32_t i = 0; i < IndexCount; ++i)
            indices[i] = static_cast<std::uint16_t>(i);
    }

    float positions[3 * VertexCount] = {};
    std::uint32_t colors[VertexCount] = {};
    std::uint16_t indices[IndexCount] = {};
};

// Each draw moves the geometry a little: the world matrix changes per draw.
core::CMatrix4<float> worldOf(int draw)
{
    core::CMatrix4<float> world;
    world.setTranslation(core::vector3d<float>(-0.9f + 0.05f * static_cast<float>(draw % 36),
                                               -0.9f + 0.05f * (draw / 36 % 36), 0));
    return world;
}

void reportFrames(benchmark::State& state)
{
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Runs the draws of one frame once more and reports their GL calls per draw.
template <class Draws> void reportCalls(benchmark::State& state, Draws draws)
{
    namespace count = bench::glcount;
    count::clearCounts();
    draws();
    double total = 0;
    for (std::size_t i = 0; i < count::entryPointCount(); ++i)
    {
        if (count::callCount(i) == 0)
            continue;
        const double perDraw = static_cast<double>(count::callCount(i)) / DrawsPerFrame;
        state.counters[count::entryPointName(i)] = perDraw;
        total += perDraw;
    }
    state.counters["glCallsPerDraw"] = total;
    glFinish();
}

void BM_DriverFrame1000Draws(benchmark::State& state)
{
    travik::init();
    {
        ::travik::test::COffscreenGL gl(Size, Size);
        SDriverParameters parameters;
        parameters.WindowSize = {Size, Size};
        boost::intrusive_ptr<COpenGLES2Driver> driver(
            static_cast<COpenGLES2Driver*>(createOpenGLES2Driver(nullptr, parameters)), false);
        if (!gl.valid() || driver == nullptr)
        {
            state.SkipWithError("no GL context");
            return;
        }
        const char* vertexSources[] = {VertexSource, nullptr};
        const char* fragmentSources[] = {FragmentSource, nullptr};
        boost::intrusive_ptr<IShader> shader(new CGLSLShader(
            0, "flat", new CGLSLShaderCode("flat", vertexSources, EST_VERTEX_SHADER, driver.get(), true),
            new CGLSLShaderCode("flat", fragmentSources, EST_FRAGMENT_SHADER, driver.get(), true),
            driver.get(), true));
        driver->getShaderManager()->addShader(shader);
        CMaterialRendererManager& manager = *driver->getMaterialRendererManager();
        manager.beginMaterialRenderer("flat", true);
        manager.beginTechnique("T", true);
        manager.addRenderPass(boost::intrusive_ptr<const IShader>(shader), {});
        manager.endTechnique(true, 0);
        const auto material = CMaterial::allocate(manager.get(manager.endMaterialRenderer()), "flat");

        SGeometry geometry;
        auto streams = CVertexStreams::allocate(getAttributeBit(EVA_COLOR0));
        SVertexStream& position = *streams->getStream(EVA_POSITION);
        position.Buffer = driver->createBuffer(EBT_VERTEX, EBU_STATIC, sizeof geometry.positions,
                                               geometry.positions, false);
        position.ValueType = EVAVT_FLOAT;
        position.ComponentCount = 3;
        position.Stride = 12;
        SVertexStream& color = *streams->getStream(EVA_COLOR0);
        color.Buffer =
            driver->createBuffer(EBT_VERTEX, EBU_STATIC, sizeof geometry.colors, geometry.colors, false);
        color.ValueType = EVAVT_UBYTE;
        color.ComponentCount = 4;
        color.Stride = 4;
        streams->VertexCount = VertexCount;
        CPrimitiveStream primitives;
        primitives.IndexBuffer =
            driver->createBuffer(EBT_INDEX, EBU_STATIC, sizeof geometry.indices, geometry.indices, false);
        primitives.IndexType = EIT_16BIT;
        primitives.IndexCount = IndexCount;
        primitives.VertexEnd = VertexCount;
        primitives.PrimitiveType = EPT_TRIANGLES;

        const core::CMatrix4<float> identity;
        driver->setTransform(ETS_PROJECTION, identity);
        driver->setTransform(ETS_VIEW, identity);
        driver->setMaterial(material, 0, nullptr);
        const auto draws = [&]
        {
            for (int draw = 0; draw < DrawsPerFrame; ++draw)
            {
                driver->setTransform(ETS_WORLD, worldOf(draw));
                driver->draw(*streams, primitives, nullptr, nullptr);
            }
        };
        for (auto _ : state)
        {
            driver->clearBuffers(3);
            draws();
            glFinish();
        }
        reportFrames(state);
        reportCalls(state, draws);
        driver->setMaterial(nullptr, 0, nullptr);
    }
    travik::exit();
}

GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

void BM_HandFrame1000Draws(benchmark::State& state)
{
    ::travik::test::COffscreenGL gl(Size, Size);
    if (!gl.valid())
    {
        state.SkipWithError("no GL context");
        return;
    }
    SGeometry geometry;
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, VertexSource));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, FragmentSource));
    glBindAttribLocation(program, 0, "Vertex");
    glBindAttribLocation(program, 1, "Color0");
    glLinkProgram(program);
    glUseProgram(program);
    const GLint matrix = glGetUniformLocation(program, "WorldViewProjectionMatrix");
    GLuint buffers[3] = {};
    glGenBuffers(3, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof geometry.positions, geometry.positions, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof geometry.colors, geometry.colors, GL_STATIC_DRAW);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4, nullptr);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof geometry.indices, geometry.indices, GL_STATIC_DRAW);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    const auto draws = [&]
    {
        for (int draw = 0; draw < DrawsPerFrame; ++draw)
        {
            // Identity view and projection (depth range mapped as the driver
            // does): the product is the world matrix.
            core::CMatrix4<float> product = worldOf(draw);
            product[10] = 2.0f;
            product[14] = -1.0f;
            glUniformMatrix4fv(matrix, 1, GL_FALSE, product.pointer());
            glDrawElements(GL_TRIANGLES, IndexCount, GL_UNSIGNED_SHORT, nullptr);
        }
    };
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draws();
        glFinish();
    }
    reportFrames(state);
    reportCalls(state, draws);
    glDeleteBuffers(3, buffers);
    glDeleteProgram(program);
}

// The hand loop runs first. Run after the driver's frames in the same
// process, it drew a frame in about half the time it takes alone, while the
// driver's frames take the same time in either order; both send the same GL
// calls and state, so something Mesa keeps for the process favours the later
// hand loop. In this order, as in separate processes, each side runs as it
// does alone.
BENCHMARK(BM_HandFrame1000Draws)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DriverFrame1000Draws)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
