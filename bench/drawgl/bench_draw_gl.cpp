// CPU per draw through the GL driver beside hand-written GLES2 loops making
// the least GL calls for the same draws: one material drawn again and again,
// two materials taking turns, a new world matrix per draw, and the same
// geometry in one interleaved buffer; position, normal and texture
// coordinates each in a buffer of their own; 50-vertex draws with batching
// on too.
//
// Both sides run on the recording GL library in its silent mode: every entry
// point does nothing but hand out names (so buffers reach their steady
// state). After the timed loop each benchmark draws again in counting mode
// and reports the GL calls per draw, in total and by entry point.
#include "bench/common/DecalDraw.h"
#include "engine/batch/CBatchingFactory.h"
#include "engine/core/InitializationSteps.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/testing/recording/RecordingGL.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace
{

using namespace travik;
using namespace travik::video;
namespace gl = ::travik::test::gl;

using bench::SDecalGeometry;

constexpr int CountedDraws = 100;
constexpr GLint MatrixLocation = 2;

class CBenchDriver : public COpenGLES2Driver
{
public:
    CBenchDriver() : COpenGLES2Driver(nullptr, SDriverParameters{{800, 480}})
    {
        setBatchingFactory(getGenericBatchingFactory());
    }
};

// The decal shader with the product of world, view and projection as its
// one uniform, which the driver computes and sends.
class CMatrixShader : public IShader
{
public:
    CMatrixShader(IVideoDriver* driver, const char* name) : IShader(0, name, driver)
    {
        m_attributes[0] = {"Vertex", EVA_POSITION, 0};
        m_attributes[1] = {"Color0", EVA_COLOR0, 1};
        setVertexAttributeDefs(m_attributes, 2, getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_COLOR0));
        m_parameters[0].Type = ESPT_MODEL_VIEW_PROJECTION_MATRIX;
        m_parameters[0].ValueType = ESPVT_FLOAT4X4;
        m_parameters[0].Offset = MatrixLocation;
        setParameterDefs(ESS_STAGE0, m_parameters, 1, 1);
    }

    void releaseDriverSpecificResources() override {}

private:
    SVertexAttributeDef m_attributes[2];
    SShaderParameterDef m_parameters[1];
};

boost::intrusive_ptr<CMaterial> makeMatrixMaterial(IVideoDriver& driver, const char* name)
{
    return bench::makeSinglePassMaterial(driver, new CMatrixShader(&driver, name), name);
}

// A lit, textured shader's inputs: position, normal and texture coordinates
// at locations 0, 1 and 2, and the same one matrix uniform.
class CSeparateShader : public IShader
{
public:
    CSeparateShader(IVideoDriver* driver, const char* name) : IShader(0, name, driver)
    {
        m_attributes[0] = {"Vertex", EVA_POSITION, 0};
        m_attributes[1] = {"Normal", EVA_NORMAL, 1};
        m_attributes[2] = {"TexCoord0", EVA_TEXCOORD0, 2};
        setVertexAttributeDefs(m_attributes, 3,
                               getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_NORMAL) |
                                   getAttributeBit(EVA_TEXCOORD0));
        m_parameters[0].Type = ESPT_MODEL_VIEW_PROJECTION_MATRIX;
        m_parameters[0].ValueType = ESPVT_FLOAT4X4;
        m_parameters[0].Offset = MatrixLocation;
        setParameterDefs(ESS_STAGE0, m_parameters, 1, 1);
    }

    void releaseDriverSpecificResources() override {}

private:
    SVertexAttributeDef m_attributes[3];
    SShaderParameterDef m_parameters[1];
};

// The decal's positions with a normal and texture coordinates per vertex,
// each attribute in a buffer of its own.
struct SSeparate
{
    SSeparate(IVideoDriver& driver, const SDecalGeometry& decal)
    {
        std::memcpy(positions, decal.positions, sizeof positions);
        for (std::uint32_t i = 0; i < SDecalGeometry::VertexCount; ++i)
        {
            normals[3 * i + 2] = 1.0f;
            uvs[2 * i] = static_cast<float>(i % 2);
            uvs[2 * i + 1] = static_cast<float>(i % 3) * 0.5f;
        }
        streams = CVertexStreams::allocate(getAttributeBit(EVA_NORMAL) | getAttributeBit(EVA_TEXCOORD0));
        const auto fill = [&](E_VERTEX_ATTRIBUTE attribute, float* data, std::uint32_t bytes,
                              std::uint16_t components)
        {
            SVertexStream& stream = *streams->getStream(attribute);
            stream.Buffer = driver.createBuffer(EBT_VERTEX, EBU_STATIC, bytes, data, false);
            stream.ValueType = EVAVT_FLOAT;
            stream.ComponentCount = components;
            stream.Stride = static_cast<std::uint16_t>(4 * components);
        };
        fill(EVA_POSITION, positions, sizeof positions, 3);
        fill(EVA_NORMAL, normals, sizeof normals, 3);
        fill(EVA_TEXCOORD0, uvs, sizeof uvs, 2);
        streams->VertexCount = SDecalGeometry::VertexCount;
    }

    ~SSeparate() { streams = nullptr; }

    float positions[3 * SDecalGeometry::VertexCount] = {};
    float normals[3 * SDecalGeometry::VertexCount] = {};
    float uvs[2 * SDecalGeometry::VertexCount] = {};
    boost::intrusive_ptr<CVertexStreams> streams;
};

// The decal's vertices again, position and colour interleaved in one buffer.
struct SInterleaved
{
    explicit SInterleaved(IVideoDriver& driver, const SDecalGeometry& decal)
    {
        for (std::uint32_t i = 0; i < SDecalGeometry::VertexCount; ++i)
        {
            std::memcpy(&vertices[4 * i], &decal.positions[3 * i], 12);
            std::memcpy(&vertices[4 * i + 3], &decal.colors[i], 4);
        }
        streams = CVertexStreams::allocate(getAttributeBit(EVA_COLOR0));
        const auto buffer = driver.createBuffer(EBT_VERTEX, EBU_STATIC, sizeof vertices, vertices, false);
        SVertexStream& position = *streams->getStream(EVA_POSITION);
        position.Buffer = buffer;
        position.ValueType = EVAVT_FLOAT;
        position.ComponentCount = 3;
        position.Stride = 16;
        SVertexStream& color = *streams->getStream(EVA_COLOR0);
        color.Buffer = buffer;
        color.Offset = 12;
        color.ValueType = EVAVT_UBYTE;
        color.ComponentCount = 4;
        color.Stride = 16;
        streams->VertexCount = SDecalGeometry::VertexCount;
    }

    ~SInterleaved() { streams = nullptr; }

    float vertices[4 * SDecalGeometry::VertexCount] = {};
    boost::intrusive_ptr<CVertexStreams> streams;
};

enum class EConfig
{
    OneMaterial,
    TwoMaterials,
    NewWorld,
    Interleaved,
    Separate,
    Batched
};

// What each draw changes: the material in turn or the world matrix.
core::CMatrix4<float> worldOf(int draw)
{
    core::CMatrix4<float> world;
    world.setTranslation(core::vector3d<float>(0.01f * static_cast<float>(draw % 64), 0, 0));
    return world;
}

// The driver started on the recording GL, two materials and the geometry.
struct SScene
{
    SScene()
    {
        travik::init();
        gl::setMode(gl::EMode::Silent);
        gl::reset();
        gl::setString(GL_VERSION, "OpenGL ES 2.0");
        gl::setString(GL_SHADING_LANGUAGE_VERSION, "OpenGL ES GLSL ES 1.00");
        gl::setString(GL_EXTENSIONS, "");
        gl::setString(GL_RENDERER, "Recording");
        gl::setString(GL_VENDOR, "None");
        gl::setInteger(GL_MAX_TEXTURE_IMAGE_UNITS, 8);
        gl::setInteger(GL_MAX_VERTEX_ATTRIBS, 16);
        driver.reset(new CBenchDriver, false);
        started = driver->initDriver();
        materials[0] = makeMatrixMaterial(*driver, "first");
        materials[1] = makeMatrixMaterial(*driver, "second");
        decal = std::make_unique<SDecalGeometry>(*driver);
        interleaved = std::make_unique<SInterleaved>(*driver, *decal);
        separateMaterial = bench::makeSinglePassMaterial(*driver, new CSeparateShader(driver.get(), "separate"),
                                                         "separate");
        separate = std::make_unique<SSeparate>(*driver, *decal);
    }

    ~SScene()
    {
        driver->setMaterial(nullptr, 0, nullptr);
        separate.reset();
        interleaved.reset();
        decal.reset();
        materials[0] = materials[1] = separateMaterial = nullptr;
        driver = nullptr;
        gl::setMode(gl::EMode::Log);
        gl::reset();
        travik::exit();
    }

    boost::intrusive_ptr<CBenchDriver> driver;
    bool started = false;
    boost::intrusive_ptr<CMaterial> materials[2];
    std::unique_ptr<SDecalGeometry> decal;
    std::unique_ptr<SInterleaved> interleaved;
    boost::intrusive_ptr<CMaterial> separateMaterial;
    std::unique_ptr<SSeparate> separate;
};

// Times draw(i) per iteration, then counts the GL calls of CountedDraws more.
void run(benchmark::State& state, const std::function<void(int)>& draw, const std::function<void()>& finish)
{
    for (int i = 0; i < 8; ++i)
        draw(i);
    finish();
    int i = 0;
    for (auto _ : state)
        draw(i++);
    finish();
    gl::setMode(gl::EMode::Count);
    gl::clearCounts();
    for (int k = 0; k < CountedDraws; ++k)
        draw(i++);
    finish();
    gl::setMode(gl::EMode::Silent);
    double total = 0;
    for (const auto& [function, calls] : gl::counts())
    {
        const double perDraw = static_cast<double>(calls) / CountedDraws;
        state.counters[function] = perDraw;
        total += perDraw;
    }
    state.counters["glCallsPerDraw"] = total;
    state.SetItemsProcessed(state.iterations());
}

void driverDraws(benchmark::State& state, EConfig config)
{
    SScene scene;
    if (!scene.started)
    {
        state.SkipWithError("driver did not start");
        return;
    }
    CBenchDriver& driver = *scene.driver;
    driver.setOption(EVDO_BATCHING, config == EConfig::Batched);
    driver.setMaterial(config == EConfig::Separate ? scene.separateMaterial : scene.materials[0], 0, nullptr);
    const CVertexStreams& streams = config == EConfig::Interleaved ? *scene.interleaved->streams
                                    : config == EConfig::Separate  ? *scene.separate->streams
                                                                   : *scene.decal->streams;
    const CPrimitiveStream& primitives = scene.decal->primitives;
    run(
        state,
        [&](int i) {
            if (config == EConfig::TwoMaterials)
                driver.setMaterial(scene.materials[i & 1], 0, nullptr);
            else if (config == EConfig::NewWorld)
                driver.setTransform(ETS_WORLD, worldOf(i));
            driver.draw(streams, primitives, nullptr, nullptr);
        },
        [&] { driver.flush(); });
}

// The least a GLES2 program sends for the same draws: programs, buffers,
// arrays and matrices once; per draw the program when it changes, the
// matrix (computed as the driver does) when the world changes, the draw.
void handDraws(benchmark::State& state, EConfig config)
{
    SScene scene;
    const GLuint programs[2] = {glCreateProgram(), glCreateProgram()};
    GLuint buffers[4] = {};
    glGenBuffers(4, buffers);
    const SDecalGeometry& decal = *scene.decal;
    // The driver's projection after its depth fix-up times its view: the
    // values the driver sends, so both loops take the same product.
    const core::CMatrix4<float> viewProjection =
        scene.driver->getTransformForShader(ETS_PROJECTION) * scene.driver->getTransformForShader(ETS_VIEW);
    for (const GLuint program : programs)
    {
        glUseProgram(program);
        glUniformMatrix4fv(MatrixLocation, 1, GL_FALSE, viewProjection.pointer());
    }
    glUseProgram(programs[0]);
    if (config == EConfig::Interleaved)
    {
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, sizeof scene.interleaved->vertices, scene.interleaved->vertices,
                     GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<const void*>(12));
    }
    else if (config == EConfig::Separate)
    {
        const SSeparate& separate = *scene.separate;
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, sizeof separate.positions, separate.positions, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, sizeof separate.normals, separate.normals, GL_STATIC_DRAW);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[3]);
        glBufferData(GL_ARRAY_BUFFER, sizeof separate.uvs, separate.uvs, GL_STATIC_DRAW);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        glEnableVertexAttribArray(2);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, sizeof decal.positions, decal.positions, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, sizeof decal.colors, decal.colors, GL_STATIC_DRAW);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4, nullptr);
    }
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof decal.indices, decal.indices, GL_STATIC_DRAW);
    run(
        state,
        [&](int i) {
            if (config == EConfig::TwoMaterials)
                glUseProgram(programs[i & 1]);
            else if (config == EConfig::NewWorld)
            {
                const core::CMatrix4<float> product = viewProjection * worldOf(i);
                glUniformMatrix4fv(MatrixLocation, 1, GL_FALSE, product.pointer());
            }
            glDrawElements(GL_TRIANGLES, SDecalGeometry::IndexCount, GL_UNSIGNED_SHORT, nullptr);
        },
        [] {});
}

BENCHMARK_CAPTURE(driverDraws, OneMaterial, EConfig::OneMaterial);
BENCHMARK_CAPTURE(handDraws, OneMaterial, EConfig::OneMaterial);
BENCHMARK_CAPTURE(driverDraws, TwoMaterials, EConfig::TwoMaterials);
BENCHMARK_CAPTURE(handDraws, TwoMaterials, EConfig::TwoMaterials);
BENCHMARK_CAPTURE(driverDraws, NewWorldPerDraw, EConfig::NewWorld);
BENCHMARK_CAPTURE(handDraws, NewWorldPerDraw, EConfig::NewWorld);
BENCHMARK_CAPTURE(driverDraws, Interleaved, EConfig::Interleaved);
BENCHMARK_CAPTURE(handDraws, Interleaved, EConfig::Interleaved);
BENCHMARK_CAPTURE(driverDraws, SeparateStreams, EConfig::Separate);
BENCHMARK_CAPTURE(handDraws, SeparateStreams, EConfig::Separate);
// Batched draws are merged: their GL calls are counted per request.
BENCHMARK_CAPTURE(driverDraws, Batched50Vertices, EConfig::Batched);

} // namespace

BENCHMARK_MAIN();
