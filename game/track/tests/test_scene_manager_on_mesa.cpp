// The game scene manager draws a scene on Mesa (the game tests' context) as
// the engine's own scene manager draws it when their passes agree: a lit
// cube and sphere in the solid pass, a point light, the camera's whole
// range in the near part (level-of-detail factor 0). Both frames are left
// as PNGs in the temporary folder.
#include "game/fx/CustomSceneManager.h"

#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CMaterial.h"
#include "game/base/DeviceConfig.h"
#include "game/testing/MesaScene.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace travik;

// Renders one small scene twice on a shared off-screen driver and requires the two pictures to
// match byte for byte. The fixture builds the scene afresh for each run, under the manager it is
// given, and hands back the pixels. The engine's frame comes first and is the reference: it is
// checked for background, sphere and cube before the comparison, so two equally empty frames
// cannot pass. The size here fixes the camera's aspect ratio, the PNG size and the pixel indexing
// together.
constexpr int MesaWidth = 128;
constexpr int MesaHeight = 96;

// Lighting is worked out per vertex as 0.2 plus the light's colour times the cosine towards it,
// without any fall-off by distance. Turning the normal with the world matrix alone is right for
// rotation and uniform scale, so nodes using this shader must not be stretched unevenly.
constexpr const char* MesaLitVertex =
    "attribute highp vec4 Vertex;\n"
    "attribute mediump vec3 Normal;\n"
    "uniform highp mat4 WorldViewProjectionMatrix;\n"
    "uniform highp mat4 WorldMatrix;\n"
    "uniform highp vec4 Light0Position;\n"
    "uniform mediump vec4 Light0Color;\n"
    "varying mediump vec3 v_light;\n"
    "void main(void)\n"
    "{\n"
    "    highp vec3 world = (WorldMatrix * Vertex).xyz;\n"
    "    mediump vec3 normal = normalize(mat3(WorldMatrix) * Normal);\n"
    "    mediump vec3 toLight = normalize(Light0Position.xyz - world);\n"
    "    v_light = vec3(0.2) + Light0Color.rgb * max(dot(normal, toLight), 0.0);\n"
    "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
    "}\n";

class GameSceneOnMesa : public game_test::MesaSceneTest
{
protected:
    GameSceneOnMesa() : MesaSceneTest(MesaWidth, MesaHeight) {}

    // The colour is spliced into the fragment source as text, so rgb must be three comma-separated
    // GLSL numbers; "0.2, 0.3, 0.9" becomes vec3(0.2, 0.3, 0.9) * v_light.
    boost::intrusive_ptr<video::CMaterial> colored(const char* name, const std::string& rgb)
    {
        return shaderMaterial(name, MesaLitVertex,
                              "varying mediump vec3 v_light;\n"
                              "void main(void) { gl_FragColor = vec4(vec3(" +
                                  rgb + ") * v_light, 1.0); }\n");
    }

    static void attach(scene::CSceneManager& manager, scene::ISceneNode* node)
    {
        manager.getRootSceneNode()->addChild(node);
        node->setSceneManager(&manager);
        // The drop gives up the reference from new, which leaves the node to its parent. Callers
        // may go on using their raw pointer only while the node stays in the graph, as drawWith
        // does with the camera.
        node->drop();
    }

    // Builds the scene under the manager, draws one frame and reads it.
    std::vector<std::uint8_t> drawWith(scene::CSceneManager& manager, bool game)
    {
        const std::uint32_t format = 1u << video::EVA_POSITION | 1u << video::EVA_NORMAL;
        const auto cube = scene::createCubeMesh(format, driver.get(), 1.6f);
        const auto sphere = scene::createSphereMesh(format, driver.get(), 0.9f, 24, 16);
        // The second run passes other names, so it does not ask for a material under a name the
        // first run has already used.
        cube->setMaterial(0, colored(game ? "blue game" : "blue", "0.2, 0.3, 0.9"), nullptr);
        sphere->setMaterial(0, colored(game ? "red game" : "red", "0.9, 0.15, 0.1"), nullptr);
        attach(manager, new scene::CMeshSceneNode(cube, 0, {-1.3f, 0.4f, 0.0f},
                                                  core::quaternion(core::vector3df(0.0f, 0.5f, 0.0f)), {1, 1, 1}));
        attach(manager, new scene::CMeshSceneNode(sphere, 0, {1.4f, 0.5f, 0.0f}, core::quaternion(), {1, 1, 1}));
        attach(manager, new scene::CLightSceneNode(0, {-4.0f, 5.0f, -4.0f}, video::SColorf(1.0f, 1.0f, 0.9f), 100.0f));
        auto* camera = new scene::CCameraSceneNode(0, {0.0f, 3.0f, -6.0f}, {0.0f, 0.0f, 0.5f}, false);
        attach(manager, camera);
        // The cast keeps this from being an integer division, which would give 1 instead of 1.333.
        camera->setAspectRatio(static_cast<float>(MesaWidth) / MesaHeight);
        camera->setFarValue(50.0f);
        manager.setActiveCamera(camera);

        driver->setClearColor(video::SColor(20, 30, 60, 255));
        driver->clearBuffers(3);
        manager.update(0.0f, false);
        if (game)
        {
            // The cast is unchecked, so game may be true only when the manager really is a
            // CustomSceneManager.
            static_cast<CustomSceneManager&>(manager).drawAll(nullptr, false, false);
        }
        else
        {
            manager.drawAll();
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glFinish();
        return readFrame();
    }
};

TEST_F(GameSceneOnMesa, TheGameManagerDrawsWhatTheEngineManagerDraws)
{
    DeviceConfig::s_GameplayFactorLOD = 0.0f;
    std::vector<std::uint8_t> engineFrame;
    {
        // The false makes the pointer take over the reference from new instead of adding one. It
        // is released at the end of the block, before the second manager is built.
        boost::intrusive_ptr<scene::CSceneManager> engine(
            new scene::CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr), false);
        engineFrame = drawWith(*engine, false);
    }
    std::vector<std::uint8_t> gameFrame;
    {
        boost::intrusive_ptr<CustomSceneManager> game(
            new CustomSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr), false);
        gameFrame = drawWith(*game, true);
    }
    const auto folder = std::filesystem::temp_directory_path();
    // The pictures are written before any comparison, so they are there to look at when a later
    // check fails.
    ASSERT_TRUE(test::writeRgbaPng((folder / "nitrolane_engine_scene.png").c_str(), engineFrame, MesaWidth,
                                   MesaHeight));
    ASSERT_TRUE(test::writeRgbaPng((folder / "nitrolane_game_scene.png").c_str(), gameFrame, MesaWidth, MesaHeight));

    // The scene is really there: the background at a corner, the red sphere
    // (on the left of the picture) and the blue cube (on the right).
    auto at = [&](const std::vector<std::uint8_t>& frame, int x, int y)
    {
        // Four bytes per pixel, row after row: x = 1, y = 2 gives (2 * 128 + 1) * 4 = 1028.
        const std::size_t i = (static_cast<std::size_t>(y) * MesaWidth + x) * 4;
        return std::array<int, 3>{frame[i], frame[i + 1], frame[i + 2]};
    };
    EXPECT_EQ(at(engineFrame, 0, 0), (std::array<int, 3>{20, 30, 60}));
    std::size_t reddish = 0;
    std::size_t bluish = 0;
    for (int y = 0; y < MesaHeight; ++y)
    {
        for (int x = 0; x < MesaWidth; ++x)
        {
            const auto p = at(engineFrame, x, y);
            reddish += p[0] > 2 * p[2] + 20 && x < MesaWidth / 2;
            // The background (20, 30, 60) must not count as blue: 60 is not above 2 * 20 + 20 =
            // 60, and the floor of 80 rules it out again. A cube face with only the 0.2 base light
            // has blue near 46 and is left out too, so the count needs lit faces.
            bluish += p[2] > 2 * p[0] + 20 && p[2] > 80 && x >= MesaWidth / 2;
        }
    }
    EXPECT_GT(reddish, 200u);
    EXPECT_GT(bluish, 200u);

    std::size_t differing = 0;
    for (std::size_t i = 0; i < engineFrame.size(); i += 4)
    {
        // A pixel counts once however many of its four channels differ, alpha included.
        differing += !std::equal(engineFrame.begin() + static_cast<std::ptrdiff_t>(i),
                                 engineFrame.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                 gameFrame.begin() + static_cast<std::ptrdiff_t>(i));
    }
    EXPECT_EQ(differing, 0u) << "frames left in " << folder;
}

} // namespace
