#pragma once
// The effects database of tools/bdaegen (effects.py) in the data folder,
// beside the GLSL files its passes name and the checker image ImageMagick
// draws for its one image record.
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/tests/ColladaTestSupport.h"

#include "engine/core/InitializationSteps.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <fstream>
#include <memory>
#include <string>

namespace travik::collada::test
{

// Lit by a directional light: the texture times a tint times the light's
// cosine, computed per vertex.
constexpr const char* LitVertexShader = "attribute highp vec4 Vertex;\n"
                                        "attribute mediump vec3 Normal;\n"
                                        "attribute mediump vec2 TexCoord0;\n"
                                        "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                        "uniform mediump vec3 Sun;\n"
                                        "varying mediump vec2 v_uv;\n"
                                        "varying mediump float v_light;\n"
                                        "void main(void)\n"
                                        "{\n"
                                        "    v_uv = TexCoord0;\n"
                                        "    v_light = max(dot(normalize(Normal), Sun), 0.0);\n"
                                        "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                        "}\n";
constexpr const char* LitFragmentShader =
    "uniform sampler2D Texture0;\n"
    "uniform mediump vec4 Tint;\n"
    "varying mediump vec2 v_uv;\n"
    "varying mediump float v_light;\n"
    "void main(void) { gl_FragColor = vec4(texture2D(Texture0, v_uv).rgb * Tint.rgb * v_light, 1.0); }\n";
constexpr const char* LightVertexShader = "attribute highp vec4 Vertex;\n"
                                          "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                          "uniform highp vec4 LightPosition;\n"
                                          "varying mediump vec4 v_offset;\n"
                                          "void main(void)\n"
                                          "{\n"
                                          "    v_offset = LightPosition * 0.001;\n"
                                          "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                          "}\n";
constexpr const char* LightFragmentShader = "uniform mediump vec4 LightTint;\n"
                                            "varying mediump vec4 v_offset;\n"
                                            "void main(void) { gl_FragColor = LightTint + v_offset; }\n";
constexpr const char* FlatVertexShader = "attribute highp vec4 Vertex;\n"
                                         "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                         "void main(void) { gl_Position = WorldViewProjectionMatrix * Vertex; }\n";
constexpr const char* FlatFragmentShader = "uniform mediump vec4 Tint;\n"
                                           "void main(void) { gl_FragColor = Tint; }\n";

// A null driver that reports the GL driver's type and hands out a GLSL
// shader manager: renderers are built as on the GL driver, with programs
// compiled and linked on the suite's Mesa context, while drawing calls no GL.
class CGLSLBuildDriver : public CTextureDriver
{
public:
    explicit CGLSLBuildDriver(io::IFileSystem* fileSystem) : CTextureDriver(fileSystem), glslShaders(this)
    {
        glslShaders.init(this, false);
    }
    video::E_DRIVER_TYPE getDriverType() const override { return static_cast<video::E_DRIVER_TYPE>(8); }
    video::IShaderManager* getShaderManager() const override { return &glslShaders; }

    mutable video::CGLSLShaderManager glslShaders;
};

// A driver of another type: the database code knows only bit groups of it.
class CTypedDriver : public CTextureDriver
{
public:
    CTypedDriver(io::IFileSystem* fileSystem, std::uint32_t type) : CTextureDriver(fileSystem), m_type(type) {}
    video::E_DRIVER_TYPE getDriverType() const override { return static_cast<video::E_DRIVER_TYPE>(m_type); }

private:
    std::uint32_t m_type;
};

class MaterialTest : public ColladaTest
{
protected:
    static void SetUpTestSuite()
    {
        ColladaTest::SetUpTestSuite();
        const std::string command = "convert -size 2x2 xc:red -fill lime -draw 'point 1,0' -fill blue "
                                    "-draw 'point 0,1' -fill white -draw 'point 1,1' '" +
                                    (fixtures() / "checker.png").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_gl = std::make_unique<::travik::test::COffscreenGL>(64, 64);
    }

    static void TearDownTestSuite()
    {
        s_gl.reset();
        ColladaTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        travik::init();
        ColladaTest::SetUp();
        addFixture("effects.bdae", "data/effects.bdae");
        addFixture("checker.png", "data/checker.png");
        writeShader("lit.vsh", LitVertexShader);
        writeShader("lit.fsh", LitFragmentShader);
        writeShader("light.vsh", LightVertexShader);
        writeShader("light.fsh", LightFragmentShader);
        writeShader("flat.vsh", FlatVertexShader);
        writeShader("flat.fsh", FlatFragmentShader);
    }

    void TearDown() override
    {
        ColladaTest::TearDown();
        travik::exit();
    }

    // Shader files are data names, below the working folder.
    void writeShader(const char* name, const char* text) const
    {
        std::filesystem::create_directories(path("shaders"));
        std::ofstream(path(std::string("shaders/") + name)) << text;
    }

    static bool hasGL() { return s_gl && s_gl->valid(); }
    static ::travik::test::COffscreenGL& gl() { return *s_gl; }

    static inline std::unique_ptr<::travik::test::COffscreenGL> s_gl;
};

// A test over the effects database, loaded through a handle.
class EffectsDatabaseTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        travik::test::CLogCatcher quiet;
        m_db = CColladaDatabase("data/effects.bdae");
        ASSERT_TRUE(m_db.isValid());
    }

    void TearDown() override
    {
        m_db = CColladaDatabase();
        MaterialTest::TearDown();
    }

    CColladaDatabase m_db;
};

} // namespace travik::collada::test
