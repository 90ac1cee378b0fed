// The game's effect nodes drawn by the real driver on Mesa (the game tests'
// context). The effects are small GLSL programs standing for the game's
// data files. Frames are left as PNGs in the temporary folder.
//
// The race frame is compared with data/race_frame.png, which
// data/race_frame.py works out with numpy from the same constants without
// the engine (ground, blob ring and flare billboards filled at pixel
// centres, later over earlier); a person looked at it (grey ground to the
// horizon, the blue ring pushed to the right and towards the camera, away
// from a sun at the upper left, the seven flare elements on the line from
// the sun through the centre, the large lilac one over the ring's right
// part). Only pixels on triangle edges may differ.
#include "engine/core/Timer.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/testing/BoxGeometry.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "game/base/DeviceConfig.h"
#include "game/fx/BatchGridSceneNodes.h"
#include "game/fx/CarShadowSceneNode.h"
#include "game/fx/LensFlareSceneNode.h"
#include "game/fx/ShadowMeshSceneNode.h"
#include "game/fx/tests/FxTestSupport.h"
#include "game/testing/MesaScene.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace travik;

constexpr int FrameWidth = 160;
constexpr int FrameHeight = 120;

constexpr const char* PlainVertex = "attribute highp vec4 Vertex;\n"
                                    "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                    "void main(void) { gl_Position = WorldViewProjectionMatrix * Vertex; }\n";
constexpr const char* ColouredVertex = "attribute highp vec4 Vertex;\n"
                                       "attribute lowp vec4 Color;\n"
                                       "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                       "varying lowp vec4 v_color;\n"
                                       "void main(void) { v_color = Color; gl_Position = WorldViewProjectionMatrix * Vertex; }\n";

class FxOnMesa : public game_test::MesaSceneTest
{
protected:
    FxOnMesa() : MesaSceneTest(FrameWidth, FrameHeight, 1) {}

    void SetUp() override
    {
        MesaSceneTest::SetUp();
        DeviceConfig::s_GameplayFactorLOD = 0.0f;
        manager.reset(new CustomSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr), false);
    }
    void TearDown() override
    {
        manager = nullptr;
        MesaSceneTest::TearDown();
    }

    boost::intrusive_ptr<video::CMaterialRenderer> program(const char* name, const char* vertex, const char* fragment,
                                                           const video::detail::renderpass::SRenderState& state)
    {
        return shaderRenderer(name, vertex, fragment, state);
    }

    static video::detail::renderpass::SRenderState noDepth(bool blend = false)
    {
        video::detail::renderpass::SRenderState state;
        state.DepthTestEnable = 0;
        if (blend)
        {
            state.BlendEnable = 1;
            state.BlendFactorSrc = video::EBF_SRC_ALPHA;
            state.BlendFactorDest = video::EBF_ONE_MINUS_SRC_ALPHA;
        }
        return state;
    }

    void attach(scene::ISceneNode* node, scene::ISceneNode* parent = nullptr)
    {
        (parent != nullptr ? parent : manager->getRootSceneNode())->addChild(node);
        node->setSceneManager(manager.get());
        node->drop();
    }

    scene::CCameraSceneNode* addCamera(const core::vector3df& eye, const core::vector3df& target, float far)
    {
        auto* camera = new scene::CCameraSceneNode(0, eye, target, false);
        attach(camera);
        camera->setAspectRatio(static_cast<float>(FrameWidth) / FrameHeight);
        camera->setFarValue(far);
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
        manager->setActiveCamera(camera);
        return camera;
    }

    // The bound framebuffer, top row first, once drawing has ended.
    std::vector<std::uint8_t> readFrame() const
    {
        glFinish();
        return MesaSceneTest::readFrame();
    }

    static std::string leave(const std::vector<std::uint8_t>& frame, const char* name)
    {
        const std::string path = (std::filesystem::temp_directory_path() / name).string();
        EXPECT_TRUE(test::writeRgbaPng(path.c_str(), frame, FrameWidth, FrameHeight));
        return path;
    }

    fx_test::SEffectTable effectTable;
    boost::intrusive_ptr<CustomSceneManager> manager;
};

// Paints a full-screen quad in the colour wherever the stencil value equals
// reference, with GL alone: the stencil buffer read back through the
// colours.
void paintWhereStencilIs(int reference, float r, float g, float b)
{
    const char* vertex = "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }";
    const char* fragment = "uniform mediump vec4 c; void main() { gl_FragColor = c; }";
    const auto compile = [](GLenum kind, const char* source) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "c"), r, g, b, 1.0f);
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, reference, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisable(GL_STENCIL_TEST);
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glDeleteProgram(program);
}

// A box flattened from above overlaps itself everywhere (top over bottom
// face): with the stencil test each pixel is darkened once, to half white,
// and its stencil value goes from 127 to 128.
TEST_F(FxOnMesa, OverlappingShadowTrianglesShadeEachPixelOnce)
{
    fx_test::effects()["CustomEffects.bdae/Car Projected Shadow"] =
        program("shadow", PlainVertex, "void main(void) { gl_FragColor = vec4(0.0, 0.0, 0.0, 0.5); }", noDepth(true));
    const auto body = video::CMaterial::allocate(program("body", PlainVertex,
                                                         "void main(void) { gl_FragColor = vec4(1.0); }", {}),
                                                 nullptr, 0);
    boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
    const test::SBoxGeometry box = test::makeBoxGeometry(*driver, {core::aabbox3d<float>(-50, 10, -100, 50, 60, 100)});
    mesh->addMeshBuffer(new scene::CMeshBuffer(box.streams, box.primitives), body, nullptr);
    mesh->recalculateBoundingBox();
    auto* car = new scene::CEmptySceneNode(-1);
    attach(car);
    auto* shadow = new ShadowMeshSceneNode(driver.get(), mesh, car, {80000, 5000, 80000}, -1, {0, 0, 0},
                                           core::quaternion(), {1, 1, 1});
    attach(shadow);
    shadow->SetCarState({{0, 0, 0}, 0.0f, 0.0f});
    addCamera({0, 300, -1}, {0, 0, 0}, 2000.0f);

    driver->setClearColor(video::SColor(255, 255, 255, 255));
    driver->clearBuffers(7);
    manager->drawAll(nullptr, true, false);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::uint8_t> shaded = readFrame();
    leave(shaded, "nitrolane_fx_stencil_shadow.png");
    paintWhereStencilIs(128, 1, 0, 0);
    paintWhereStencilIs(127, 0, 1, 0);
    const std::vector<std::uint8_t> stencil = readFrame();
    leave(stencil, "nitrolane_fx_stencil_values.png");

    std::size_t once = 0;
    std::size_t other = 0;
    for (std::size_t i = 0; i < shaded.size(); i += 4)
    {
        const int value = shaded[i];
        const bool raised = stencil[i] == 255 && stencil[i + 1] == 0;
        const bool untouched = stencil[i] == 0 && stencil[i + 1] == 255;
        if (value == 255)
        {
            EXPECT_TRUE(untouched) << "pixel " << i / 4;
        }
        else if (std::abs(value - 128) <= 1)
        {
            ++once;
            EXPECT_TRUE(raised) << "pixel " << i / 4;
        }
        else
        {
            ++other; // darkened twice would read 64
        }
    }
    // The 100 x 200 footprint seen from 300 above: about 1600 pixels.
    EXPECT_GT(once, 1200u);
    EXPECT_EQ(other, 0u);
}

TEST_F(FxOnMesa, RaceFrameWithGroundBlobShadowAndFlareMatchesTheReference)
{
    const core::vector3df sun(3500, 2500, 8000);
    // The ground: a road grid of one solid segment.
    const auto ground = program("ground", PlainVertex,
                                "void main(void) { gl_FragColor = vec4(vec3(96.0 / 255.0), 1.0); }", {});
    boost::intrusive_ptr<scene::CBatchMesh> road(new scene::CBatchMesh(44));
    road->addBatch();
    road->addSegment(8, 36, 0);
    const test::SBoxGeometry slab = test::makeBoxGeometry(*driver, {core::aabbox3d<float>(-800, 0, -400, 800, 0, 4000)});
    road->setBuffer(0, new scene::CMeshBuffer(slab.streams, slab.primitives),
                    video::CMaterial::allocate(ground, nullptr, 0));
    auto* grid = new RoadBatchGridSceneNode(core::dimension2d<std::uint32_t>(16, 16), 1u, -1, road);
    attach(grid);
    grid->setup(false, driver.get());

    fx_test::effects()["ShadowNeon.bdae/ShadowNeon-fx"] =
        program("neon", PlainVertex, "uniform mediump vec4 neonColor;\nvoid main(void) { gl_FragColor = neonColor; }",
                noDepth());
    auto* car = new scene::CEmptySceneNode(-1);
    attach(car);
    auto* blob = new CarShadowSceneNode(driver.get(), 100, 200);
    attach(blob, car);
    car->updateAbsolutePosition(true);
    blob->UpdateBuffers(sun, car->getAbsoluteTransformation());

    fx_test::effects()["CustomEffects.bdae/Lens Flare Effect"] = program(
        "flare", ColouredVertex, "varying lowp vec4 v_color;\nvoid main(void) { gl_FragColor = vec4(v_color.rgb, 1.0); }",
        noDepth());
    attach(new LensFlareSceneNode(driver.get(), nullptr, sun));
    addCamera({0, 250, -700}, {0, 0, 300}, 6000.0f);

    os::Timer::tick();
    driver->setClearColor(video::SColor(20, 30, 60, 255));
    driver->clearBuffers(7);
    manager->drawAll(nullptr, false, false);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::string picture = leave(readFrame(), "nitrolane_fx_race_frame.png");
    const std::string reference = test::sourceDir() + "/game/fx/tests/data/race_frame.png";
    const long differing = test::differingPixels(reference, picture);
    ASSERT_GE(differing, 0) << "ImageMagick's compare did not run";
    // Edge pixels only: well under 1% of the 19200.
    EXPECT_LE(differing, 60) << picture << " against " << reference;
}

// The flare's elements carry their quadrants' texture coordinates to the
// effect: drawn with a program that shows them as colours (u red, v green),
// the elements round a sun straight ahead show non-zero coordinates. (Read
// from the wrong stream, they would be the elements' normals, which point
// back along the view: 0 in u and v.)
TEST_F(FxOnMesa, TheFlaresElementsReachTheEffectWithTheirTextureCoordinates)
{
    fx_test::effects()["CustomEffects.bdae/Lens Flare Effect"] =
        program("flare-uv",
                "attribute highp vec4 Vertex;\n"
                "attribute mediump vec2 TexCoord0;\n"
                "uniform highp mat4 WorldViewProjectionMatrix;\n"
                "varying mediump vec2 v_uv;\n"
                "void main(void) { v_uv = TexCoord0; gl_Position = WorldViewProjectionMatrix * Vertex; }\n",
                "varying mediump vec2 v_uv;\nvoid main(void) { gl_FragColor = vec4(v_uv, 0.0, 1.0); }", noDepth());
    attach(new LensFlareSceneNode(driver.get(), nullptr, {300, 0, 6000}));
    addCamera({0, 0, 0}, {0, 0, 1000}, 10000.0f);

    os::Timer::tick();
    driver->setClearColor(video::SColor(0, 0, 255, 255));
    driver->clearBuffers(7);
    manager->drawAll(nullptr, false, false);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::uint8_t> frame = readFrame();
    const std::string picture = leave(frame, "nitrolane_fx_flare_uv.png");
    std::size_t drawn = 0;
    std::size_t coordinates = 0;
    for (std::size_t i = 0; i < frame.size(); i += 4)
    {
        if (frame[i + 2] > 10)
            continue;
        ++drawn;
        coordinates += frame[i] > 20 || frame[i + 1] > 20 ? 1 : 0;
    }
    // The largest element is 0.85 of its distance wide: about 70 x 70 pixels
    // of the frame.
    EXPECT_GT(drawn, 4000u) << picture;
    EXPECT_GT(coordinates, drawn * 9 / 10) << picture;
}

} // namespace
