#pragma once

#include "engine/testing/EngineEnvironment.h"
#include "engine/io/IFileSystem.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace travik::video::test
{

// One GL context for a whole suite: contexts are slow to make, and each
// one loads and unloads the GL driver's modules again.
template <class Base> class CSharedGLTest : public Base
{
protected:
    static void SetUpTestSuite() { s_gl = std::make_unique<::travik::test::COffscreenGL>(64, 64); }
    static void TearDownTestSuite() { s_gl.reset(); }

    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(s_gl->valid()) << s_gl->failure();
    }

    static ::travik::test::COffscreenGL& gl() { return *s_gl; }

private:
    static inline std::unique_ptr<::travik::test::COffscreenGL> s_gl;
};

// A driver that reports the GL type and hands out a GLSL shader manager
// reading through the given file system; it calls no GL itself.
class CGLSLTestDriver : public CNullDriver
{
public:
    explicit CGLSLTestDriver(io::IFileSystem* fileSystem = nullptr)
        : CNullDriver(nullptr, parameters(fileSystem)), glslShaders(this)
    {
    }

    // The type the GL driver reports.
    E_DRIVER_TYPE getDriverType() const override { return static_cast<E_DRIVER_TYPE>(8); }
    IShaderManager* getShaderManager() const override { return &glslShaders; }

    mutable CGLSLShaderManager glslShaders;

private:
    static SDriverParameters parameters(io::IFileSystem* fileSystem)
    {
        SDriverParameters result;
        result.WindowSize = {64, 64};
        result.FileSystem = fileSystem;
        return result;
    }
};

// The text the GL compiler was given for the shader object.
inline std::string shaderSource(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderSource(shader, length, &written, text.data());
    text.resize(static_cast<std::size_t>(written));
    return text;
}

// How many logged messages contain the text.
inline std::size_t countContaining(const ::travik::test::CLogCatcher& log, const std::string& part)
{
    const auto texts = log.texts();
    return static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(),
                                                  [&](const std::string& text)
                                                  { return text.find(part) != std::string::npos; }));
}

// A program drawing a texture tinted by the vertex colour: positions as
// given through the world-view-projection matrix, the first texture
// coordinates and the first colour.
constexpr const char* TintedTextureVertex = "attribute highp vec4 Vertex;\n"
                                            "attribute mediump vec2 TexCoord0;\n"
                                            "attribute mediump vec4 Color0;\n"
                                            "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                            "varying mediump vec2 v_uv;\n"
                                            "varying mediump vec4 v_color;\n"
                                            "void main(void)\n"
                                            "{\n"
                                            "    v_uv = TexCoord0;\n"
                                            "    v_color = Color0;\n"
                                            "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                            "}\n";
constexpr const char* TintedTextureFragment =
    "uniform sampler2D Texture0;\n"
    "varying mediump vec2 v_uv;\n"
    "varying mediump vec4 v_color;\n"
    "void main(void) { gl_FragColor = texture2D(Texture0, v_uv) * v_color; }\n";

// A program linked from the two sources, added to the driver's shader
// manager.
inline boost::intrusive_ptr<IShader> linkProgram(IVideoDriver* driver, const char* name, const char* vertex,
                                                 const char* fragment)
{
    auto& shaders = static_cast<CGLSLShaderManager&>(*driver->getShaderManager());
    const char* vertexSources[] = {vertex, nullptr};
    const char* fragmentSources[] = {fragment, nullptr};
    boost::intrusive_ptr<IShader> shader(new CGLSLShader(
        0, name, new CGLSLShaderCode(name, vertexSources, EST_VERTEX_SHADER, driver, true),
        new CGLSLShaderCode(name, fragmentSources, EST_FRAGMENT_SHADER, driver, true), driver, true));
    EXPECT_TRUE(shaders.addShader(shader));
    return shader;
}

// A material of one technique with one pass drawn by a program linked from
// the two sources.
inline boost::intrusive_ptr<CMaterial> singlePassMaterial(IVideoDriver* driver, const char* name,
                                                          const char* vertex, const char* fragment)
{
    const boost::intrusive_ptr<IShader> shader = linkProgram(driver, name, vertex, fragment);
    CMaterialRendererManager& manager = *driver->getMaterialRendererManager();
    manager.beginMaterialRenderer(name, true);
    manager.beginTechnique("T", true);
    manager.addRenderPass(boost::intrusive_ptr<const IShader>(shader), {});
    manager.endTechnique(true, 0);
    return CMaterial::allocate(manager.get(manager.endMaterialRenderer()), name);
}

// The GL driver on the context current on this thread, for a square screen.
inline boost::intrusive_ptr<COpenGLES2Driver> createDriverOnMesa(std::int32_t size)
{
    SDriverParameters parameters;
    parameters.WindowSize = {size, size};
    return {static_cast<COpenGLES2Driver*>(createOpenGLES2Driver(nullptr, parameters)), false};
}

// Points the attribute's stream, when the set has one, at interleaved
// vertices of the given stride in the buffer.
inline void placeStream(CVertexStreams& streams, E_VERTEX_ATTRIBUTE attribute,
                        const boost::intrusive_ptr<IBuffer>& buffer, std::uint32_t offset,
                        E_VERTEX_ATTRIBUTE_VALUE_TYPE type, std::uint16_t count, std::uint16_t stride)
{
    SVertexStream* stream = streams.getStream(attribute);
    if (stream == streams.getStreamsEnd())
        return;
    stream->Buffer = buffer;
    stream->Offset = offset;
    stream->ValueType = type;
    stream->ComponentCount = count;
    stream->Stride = stride;
}

} // namespace travik::video::test
