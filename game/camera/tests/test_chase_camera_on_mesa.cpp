// The chase camera on Mesa: a red car-sized box drives along a winding line
// over a grey ground, the race camera follows it through the game scene
// manager, and every frame of the run shows the car near the lower centre
// of the picture. The first and the last frame are left as PNGs in the
// temporary folder.
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/base/DeviceConfig.h"
#include "game/camera/tests/CameraTestSupport.h"
#include "game/fx/CustomSceneManager.h"
#include "game/testing/MesaScene.h"

#include <GLES2/gl2.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace travik;
using namespace camera_test;

// A small picture keeps 90 rendered frames cheap; the limits on the car's place below are
// fractions of this size.
constexpr int ChaseWidth = 160;
constexpr int ChaseHeight = 96;

// The light factor runs from 0.5 to 1, so a face turned away from the light keeps half its colour
// and the car can still be found by its red. Scaling a box along its axes changes only the length
// of its normals, which normalize takes out again.
constexpr const char* ChaseLitVertex = "attribute highp vec4 Vertex;\n"
                                       "attribute mediump vec3 Normal;\n"
                                       "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                       "uniform highp mat4 WorldMatrix;\n"
                                       "varying mediump float v_light;\n"
                                       "void main(void)\n"
                                       "{\n"
                                       "    mediump vec3 normal = normalize(mat3(WorldMatrix) * Normal);\n"
                                       "    v_light = 0.5 + 0.5 * max(dot(normal, normalize(vec3(0.3, 1.0, -0.4))), 0.0);\n"
                                       "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                       "}\n";

// Draws through the game's own scene manager, built on the driver and file system that the base
// fixture provides.
class ChaseCameraOnMesa : public game_test::MesaSceneTest
{
protected:
    ChaseCameraOnMesa() : MesaSceneTest(ChaseWidth, ChaseHeight) {}

    void SetUp() override
    {
        // Comes first because the scene manager below needs the base fixture's driver and file
        // system.
        MesaSceneTest::SetUp();
        m_savedTrueDT = Game::s_nTrueDT;
        DeviceConfig::s_GameplayFactorLOD = 0.0f;
        manager = boost::intrusive_ptr<CustomSceneManager>(
            new CustomSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr), false);
    }
    void TearDown() override
    {
        // The scene manager is released while the base fixture's driver still exists.
        manager = nullptr;
        Game::s_nTrueDT = m_savedTrueDT;
        MesaSceneTest::TearDown();
    }

    // The colour is pasted into the shader as source text, so it must be three float literals
    // separated by commas, such as "0.9, 0.1, 0.1".
    boost::intrusive_ptr<video::CMaterial> colored(const char* name, const std::string& rgb)
    {
        return shaderMaterial(name, ChaseLitVertex,
                              "varying mediump float v_light;\n"
                              "void main(void) { gl_FragColor = vec4(vec3(" +
                                  rgb + ") * v_light, 1.0); }\n");
    }

    scene::CMeshSceneNode* addBox(const char* name, const std::string& rgb, const vector3df& position,
                                  const vector3df& scale)
    {
        // Position and normal are the two attributes the vertex shader reads.
        const std::uint32_t format = 1u << video::EVA_POSITION | 1u << video::EVA_NORMAL;
        // The cube has side 1, so the node's scale is the box's size in world units: 180 wide, 120
        // high and 420 long for the car.
        const auto cube = scene::createCubeMesh(format, driver.get(), 1.0f);
        cube->setMaterial(0, colored(name, rgb), nullptr);
        auto* node = new scene::CMeshSceneNode(cube, 0, position, core::quaternion(), scale);
        manager->getRootSceneNode()->addChild(node);
        node->setSceneManager(manager.get());
        // The graph took its own reference in addChild, so the creator's is given up. The returned
        // pointer is valid while the node stays in the graph.
        node->drop();
        return node;
    }

    boost::intrusive_ptr<CustomSceneManager> manager;

private:
    std::int32_t m_savedTrueDT = 0;
};

// The line: x = 1500 sin(z / 3000), driven at 40 units a frame.
vector3df linePoint(float z)
{
    // The slope dx/dz is 0.5 * cos(z / 3000), so the heading stays within about 27 degrees of +z.
    return {1500.0f * std::sin(z / 3000.0f), 0.0f, z};
}

TEST_F(ChaseCameraOnMesa, TheCarStaysNearTheLowerCentreInEveryFrame)
{
    FakeWorld world;
    Game::s_nTrueDT = 33;
    // Two units high around y = -2, the ground has its top at -1, just below the car's underside
    // at 0.
    addBox("ground", "0.45, 0.45, 0.45", {0, -2, 6000}, {40000, 2, 40000});
    scene::CMeshSceneNode* body = addBox("car", "0.9, 0.1, 0.1", {0, 60, 0}, {180, 120, 420});

    Camera camera;
    camera.SetSceneManager(manager.get());
    camera.SetWorld(&world);
    // The car's state and the preset row are set before Camera_SetUp, which places the first view
    // from them.
    world.car.speed = 250;
    world.car.steeringRatio = 0.6f;
    camera.m_camPosConfigIndex = 3;
    camera.Camera_SetUp(CAM_TYPE_RACE, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    ASSERT_NE(camera.GetCameraNode(), nullptr);
    ASSERT_EQ(manager->getActiveCamera(), camera.GetCameraNode());

    const auto folder = std::filesystem::temp_directory_path();
    constexpr int Frames = 90;
    for (int frame = 0; frame < Frames; ++frame)
    {
        const float z = 40.0f * static_cast<float>(frame);
        // The direction comes from a point one unit further on. In atan2 x stands before z because
        // a heading of 0 looks along +z.
        const vector3df ahead = linePoint(z + 1.0f) - linePoint(z);
        world.car.position = linePoint(z);
        world.car.heading = std::atan2(ahead.x, ahead.z);
        // Steering into the bend: the curvature's sign.
        world.car.steering = -std::sin(z / 3000.0f);
        // Half the box's height of 120 is added, so that it stands on y = 0.
        body->setPosition(world.car.position + vector3df(0, 60, 0));
        body->setRotation(world.car.GetRotationReal());
        // The car moves first, then the camera, then the scene is updated and drawn; otherwise the
        // picture would show the camera trailing by a frame.
        camera.Camera_Update(33);

        driver->setClearColor(video::SColor(20, 30, 60, 255));
        driver->clearBuffers(3);
        manager->update(33.0f, false);
        manager->drawAll(nullptr, false, false);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glFinish();
        const std::vector<std::uint8_t> rgba = readFrame();
        if (frame == 0 || frame == Frames - 1)
        {
            const std::string name = "nitrolane_chase_" + std::to_string(frame) + ".png";
            ASSERT_TRUE(test::writeRgbaPng((folder / name).c_str(), rgba, ChaseWidth, ChaseHeight));
        }

        long count = 0;
        double sumX = 0;
        double sumY = 0;
        int minY = ChaseHeight;
        for (int y = 0; y < ChaseHeight; ++y)
        {
            for (int x = 0; x < ChaseWidth; ++x)
            {
                const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * ChaseWidth + x) * 4];
                // Red must clearly outweigh green and blue. Fully lit, the car is about (230, 26,
                // 26) and passes, as 230 > 72; at half light, about (115, 13, 13), it still does.
                // Grey ground has equal channels and fails, and the clear colour's red of 20 is
                // under 80.
                if (p[0] > 80 && p[0] > 2 * p[1] + 20 && p[0] > 2 * p[2] + 20)
                {
                    ++count;
                    sumX += x;
                    sumY += y;
                    minY = std::min(minY, y);
                }
            }
        }
        // Stops the test before the divisions below when the car is missing or a mere speck.
        ASSERT_GT(count, 60) << "frame " << frame;
        const double cx = sumX / static_cast<double>(count);
        const double cy = sumY / static_cast<double>(count);
        // The mean column must lie within 19.2 of 80.
        EXPECT_NEAR(cx, ChaseWidth / 2.0, ChaseWidth * 0.12) << "frame " << frame;
        // Rows count downwards from the top, so the mean row must lie between 52.8 and 91.2.
        EXPECT_GT(cy, ChaseHeight * 0.55) << "frame " << frame;
        EXPECT_LT(cy, ChaseHeight * 0.95) << "frame " << frame;
        // The car lies wholly below the picture's centre line.
        EXPECT_GT(minY, ChaseHeight / 2) << "frame " << frame;
        // The background is there: the car fills only part of the picture.
        EXPECT_LT(count, ChaseWidth * ChaseHeight / 4) << "frame " << frame;
    }
}

} // namespace
