// The first scene drawn by the scene manager through the GL driver on Mesa,
// compared with a reviewed reference picture (data/first_scene.png, 128 x 96,
// dark blue sky). The camera stands above and in front of the scene, looking
// down at it along +z; one point light above and in front, on the world's -x
// side, reaches the shaders as the driver's first dynamic light. The view
// takes its x axis as forward x up, so the world's +x lies on the left of the
// picture. In the picture:
// - left: a red sphere, brightest on its upper right, towards the light;
// - right: a cube turned about y, textured with an orange and navy 2 x 2
//   checker PNG made by ImageMagick and loaded by name through the texture
//   manager (one checker per face); its top and right faces bright, its
//   front face dimmer;
// - filling the lower half and the horizon: a green rolling hill plane, its
//   slopes lit unevenly.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/tests/gl/SceneOnMesa.h"
#include "engine/scene/tests/gl/X11WindowGL.h"
#include "engine/testing/EngineEnvironment.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace travik::scene
{
namespace
{

constexpr int Width = 128;
constexpr int Height = 96;

// Lit per vertex by the first dynamic light, with a little ambient.
constexpr const char* LitVertex =
    "attribute highp vec4 Vertex;\n"
    "attribute mediump vec3 Normal;\n"
    "attribute mediump vec2 TexCoord0;\n"
    "uniform highp mat4 WorldViewProjectionMatrix;\n"
    "uniform highp mat4 WorldMatrix;\n"
    "uniform highp vec4 Light0Position;\n"
    "uniform mediump vec4 Light0Color;\n"
    "varying mediump vec2 v_uv;\n"
    "varying mediump vec3 v_light;\n"
    "void main(void)\n"
    "{\n"
    "    highp vec3 world = (WorldMatrix * Vertex).xyz;\n"
    "    mediump vec3 normal = normalize(mat3(WorldMatrix) * Normal);\n"
    "    mediump vec3 toLight = normalize(Light0Position.xyz - world);\n"
    "    v_light = vec3(0.2) + Light0Color.rgb * max(dot(normal, toLight), 0.0);\n"
    "    v_uv = TexCoord0;\n"
    "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
    "}\n";
constexpr const char* TexturedFragment =
    "uniform sampler2D Texture0;\n"
    "varying mediump vec2 v_uv;\n"
    "varying mediump vec3 v_light;\n"
    "void main(void) { gl_FragColor = vec4(texture2D(Texture0, v_uv).rgb * "
    "v_light, 1.0); }\n";

// The engine's process set-up, once for the executable.
// The scene, drawn into the GL context that the derived fixture makes
// current, and the check of a frame against the reference.
class SceneTest : public SceneOnMesaTest
{
protected:
    SceneTest() : SceneOnMesaTest(Width, Height) {}

    // Builds the scene, updates it once and draws it into the current context.
    void drawScene()
    {
        const std::string make =
            "cd '" + m_root.string() +
            "' && convert -size 2x2 xc:orange -fill navy -draw 'point 1,0' -draw 'point 0,1' "
            "-depth 8 PNG24:checker.png";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const boost::intrusive_ptr<video::ITexture> checker = driver->getTexture("checker.png", nullptr);
        ASSERT_NE(checker, nullptr);
        checker->setMinFilter(video::ETFT_NEAREST);
        checker->setMagFilter(video::ETFT_NEAREST);

        const auto textured = material("textured", TexturedFragment);
        const std::uint16_t sampler = textured->getMaterialRenderer()->getParameterID(video::ESPT_TEXTURE);
        ASSERT_NE(sampler, 0xFFFF);
        ASSERT_TRUE(textured->setParameter(sampler, 0u, checker));

        const std::uint32_t format =
            1u << video::EVA_POSITION | 1u << video::EVA_NORMAL | 1u << video::EVA_TEXCOORD0;
        const auto cube = createCubeMesh(format, driver.get(), 1.6f);
        const auto sphere = createSphereMesh(format, driver.get(), 0.9f, 24, 16);
        const auto hills = createHillPlaneMesh(format, driver.get(), {1.0f, 1.0f}, {16, 16}, nullptr, nullptr,
                                               0.4f, {2.0f, 2.0f}, {1.0f, 1.0f});
        ASSERT_NE(cube, nullptr);
        ASSERT_NE(sphere, nullptr);
        ASSERT_NE(hills, nullptr);
        addMeshNode(cube, textured, {-1.3f, 0.4f, 0.0f}, {0.0f, 0.5f, 0.0f});
        addMeshNode(sphere, colored("red", "0.9, 0.15, 0.1"), {1.4f, 0.5f, 0.0f}, {});
        addMeshNode(hills, colored("green", "0.2, 0.7, 0.25"), {0.0f, -0.8f, 1.0f}, {});

        attach(new CLightSceneNode(0, {-4.0f, 5.0f, -4.0f}, video::SColorf(1.0f, 1.0f, 0.9f), 100.0f));
        auto* camera = new CCameraSceneNode(0, {0.0f, 3.0f, -6.0f}, {0.0f, 0.0f, 0.5f}, false);
        attach(camera);
        camera->setAspectRatio(static_cast<float>(Width) / Height);
        camera->setFarValue(50.0f);
        manager->setActiveCamera(camera);

        driver->setClearColor(video::SColor(20, 30, 60, 255));
        driver->clearBuffers(3);
        manager->update(0.0f, false);
        manager->drawAll();
        EXPECT_EQ(driver->getDynamicLightCount(), 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Writes the frame (RGBA, top row first) to the temporary folder under the
    // name and compares it with the reference.
    static void expectMatchesReference(const std::vector<std::uint8_t>& rgba, const char* name)
    {
        const std::filesystem::path frame = std::filesystem::temp_directory_path() / name;
        ASSERT_TRUE(::travik::test::writeRgbaPng(frame.c_str(), rgba, Width, Height));
        expectFileMatchesReference(frame);
    }

    static void expectFileMatchesReference(const std::filesystem::path& frame)
    {
        const std::string reference =
            travik::test::sourceDir() + "/engine/scene/tests/gl/data/first_scene.png";
        const long differing = ::travik::test::differingPixels(reference, frame.string());
        EXPECT_GE(differing, 0) << "ImageMagick compare did not run";
        EXPECT_LE(differing, 16) << "frame left in " << frame;
    }

    boost::intrusive_ptr<video::CMaterial> material(const char* name, const char* fragment)
    {
        return SceneOnMesaTest::material(name, LitVertex, fragment);
    }

    // A lit material of one colour, given as GLSL rgb.
    boost::intrusive_ptr<video::CMaterial> colored(const char* name, const std::string& rgb)
    {
        const std::string fragment = "varying mediump vec3 v_light;\n"
                                     "void main(void) { gl_FragColor = vec4(vec3(" +
                                     rgb + ") * v_light, 1.0); }\n";
        return material(name, fragment.c_str());
    }

    // A mesh node under the root, which holds its only reference.
    CMeshSceneNode* addMeshNode(const boost::intrusive_ptr<CMesh>& mesh,
                                const boost::intrusive_ptr<video::CMaterial>& surface,
                                const core::vector3df& position, const core::vector3df& rotation)
    {
        mesh->setMaterial(0, surface, nullptr);
        auto* node = new CMeshSceneNode(mesh, 0, position, core::quaternion(rotation), {1, 1, 1});
        attach(node);
        return node;
    }

    void attach(ISceneNode* node)
    {
        manager->getRootSceneNode()->addChild(node);
        node->setSceneManager(manager.get());
        node->drop();
    }
};

// One GL context for the whole suite: one process making many contexts has
// crashed the leak checker.
class FirstScene : public SceneTest
{
protected:
    static void SetUpTestSuite() { s_gl = std::make_unique<::travik::test::COffscreenGL>(Width, Height); }
    static void TearDownTestSuite() { s_gl.reset(); }

    void requireContext() override { ASSERT_TRUE(s_gl->valid()) << s_gl->failure(); }

    static inline std::unique_ptr<::travik::test::COffscreenGL> s_gl;
};

TEST_F(FirstScene, CameraLightTexturedCubeSphereAndHillsMatchTheReference)
{
    ASSERT_NO_FATAL_FAILURE(drawScene());
    expectMatchesReference(s_gl->readPixels(), "travik_first_scene.png");
}

// The same scene in a window on an X server (CTest runs this suite under
// xvfb-run); the window's screenshot, taken from the server by ImageMagick,
// matches the same reference. Without a display the suite is skipped.
class FirstSceneInWindow : public SceneTest
{
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") != nullptr)
            s_window = std::make_unique<::travik::test::CX11WindowGL>(Width, Height);
    }
    static void TearDownTestSuite() { s_window.reset(); }

    void requireContext() override
    {
        if (s_window == nullptr)
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(s_window->valid()) << s_window->failure();
    }

    static inline std::unique_ptr<::travik::test::CX11WindowGL> s_window;
};

TEST_F(FirstSceneInWindow, ScreenshotOfTheWindowMatchesTheReference)
{
    ASSERT_NO_FATAL_FAILURE(drawScene());
    ASSERT_TRUE(s_window->present());
    const std::filesystem::path shot =
        std::filesystem::temp_directory_path() / "travik_first_scene_window.png";
    char window[32];
    std::snprintf(window, sizeof(window), "0x%lx", s_window->window());
    const std::string command = std::string("import -window ") + window + " PNG32:'" + shot.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    expectFileMatchesReference(shot);
}

} // namespace
} // namespace travik::scene
