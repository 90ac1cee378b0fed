// A first-person camera made by the scene's node factory, driven by a
// recorded list of key and pointer events delivered through the scene
// manager, drawn on Mesa at set frames. Three small unlit marker cubes (red,
// green, blue) stand ahead of the start; in each picture the centre of each
// marker's pixels must lie where glm projects the marker's centre for the
// camera pose worked out by hand from the recording:
// - frames of 16 ms; the first frame only starts the clock;
// - the up arrow held for 5 frames walks 0.5 units/ms x 16 ms = 8 units a
//   frame along the view;
// - the pointer 32 pixels right of the centre of the assumed 640 x 480
//   screen turns the view by (0.5 - 0.55) x 100 = -5 degrees of yaw each
//   frame (towards -x), until it is put back on the centre;
// - the pointer 24 pixels below the centre tilts the view 5 degrees down
//   each frame.
#include "engine/core/SEvent.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/testing/InputEvents.h"
#include "engine/scene/tests/gl/SceneOnMesa.h"
#include "engine/testing/gl/OffscreenGL.h"

#include <GLES2/gl2.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_projection.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace travik::scene
{
namespace
{

constexpr int WalkWidth = 128;
constexpr int WalkHeight = 96;

constexpr const char* FlatVertex = "attribute highp vec4 Vertex;\n"
                                   "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                   "void main(void) { gl_Position = WorldViewProjectionMatrix * Vertex; }\n";

struct Marker
{
    const char* name;
    glm::vec3 position;
    // The colour drawn, and the channel that tells the marker apart.
    const char* rgb;
    int channel;
};

const Marker Markers[] = {
    {"red", {0.0f, 0.0f, 100.0f}, "1.0, 0.0, 0.0", 0},
    {"green", {-14.0f, 6.0f, 90.0f}, "0.0, 1.0, 0.0", 1},
    {"blue", {9.0f, -8.0f, 110.0f}, "0.0, 0.0, 1.0", 2},
};

SEvent walkPointer(std::int32_t x, std::int32_t y)
{
    return testevents::pointerEvent(6, x, y); // moved
}

SEvent walkKey(std::int32_t code, bool down)
{
    return testevents::keyEvent(code, down);
}

constexpr std::int32_t UpArrow = 0x26;

class CameraWalk : public SceneOnMesaTest
{
protected:
    CameraWalk() : SceneOnMesaTest(WalkWidth, WalkHeight) {}

    static void SetUpTestSuite() { s_gl = std::make_unique<::travik::test::COffscreenGL>(WalkWidth, WalkHeight); }
    static void TearDownTestSuite() { s_gl.reset(); }

    void requireContext() override { ASSERT_TRUE(s_gl->valid()) << s_gl->failure(); }

    boost::intrusive_ptr<video::CMaterial> flat(const char* name, const char* rgb)
    {
        const std::string fragment = std::string("void main(void) { gl_FragColor = vec4(") + rgb + ", 1.0); }\n";
        return material(name, FlatVertex, fragment.c_str());
    }

    // Advances the scene by one 16 ms frame, delivering the events first.
    void frame(const std::vector<SEvent>& events = {})
    {
        for (const SEvent& event : events)
            EXPECT_TRUE(manager->postEventFromUser(event));
        manager->update(16.0f, false);
    }

    // Draws the scene and checks each marker's pixel centre against glm's
    // projection of its centre for the camera at eye with the given yaw and
    // pitch (degrees; yaw from +z towards +x, pitch downwards).
    void expectPose(const char* picture, const glm::vec3& eye, double yawDegrees, double pitchDegrees)
    {
        driver->setClearColor(video::SColor(0, 0, 0, 255));
        driver->clearBuffers(3);
        manager->drawAll();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<std::uint8_t> rgba = s_gl->readPixels();
        ASSERT_EQ(rgba.size(), static_cast<std::size_t>(WalkWidth * WalkHeight * 4));
        const std::filesystem::path shot = std::filesystem::temp_directory_path() / picture;
        ASSERT_TRUE(::travik::test::writeRgbaPng(shot.c_str(), rgba, WalkWidth, WalkHeight));

        const double yaw = yawDegrees * std::numbers::pi / 180.0;
        const double pitch = pitchDegrees * std::numbers::pi / 180.0;
        const glm::vec3 forward(static_cast<float>(std::cos(pitch) * std::sin(yaw)),
                                static_cast<float>(-std::sin(pitch)),
                                static_cast<float>(std::cos(pitch) * std::cos(yaw)));
        // The engine's view looks down +z with +x on the left: glm's
        // right-handed look-at with z mirrored, and depth into [0, 1].
        const glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) *
                               glm::lookAtRH(eye, eye + forward * 100.0f, glm::vec3(0, 1, 0));
        const glm::mat4 projection = glm::perspectiveLH_ZO(camera->getFOV(), static_cast<float>(WalkWidth) / WalkHeight,
                                                           camera->getNearValue(), camera->getFarValue());
        for (const Marker& marker : Markers)
        {
            const glm::vec3 window =
                glm::projectZO(marker.position, view, projection, glm::vec4(0, 0, WalkWidth, WalkHeight));
            // Pixel centres: column x + 0.5; rows counted from the top.
            const double expectedX = window.x - 0.5;
            const double expectedY = WalkHeight - window.y - 0.5;
            double sumX = 0, sumY = 0;
            int count = 0;
            for (int y = 0; y < WalkHeight; ++y)
                for (int x = 0; x < WalkWidth; ++x)
                {
                    const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * WalkWidth + x) * 4)];
                    if (p[marker.channel] > 128 && p[(marker.channel + 1) % 3] < 64 && p[(marker.channel + 2) % 3] < 64)
                    {
                        sumX += x;
                        sumY += y;
                        ++count;
                    }
                }
            ASSERT_GT(count, 0) << marker.name << " not seen in " << shot;
            EXPECT_NEAR(sumX / count, expectedX, 0.75) << marker.name << " in " << shot;
            EXPECT_NEAR(sumY / count, expectedY, 0.75) << marker.name << " in " << shot;
        }
    }

    static inline std::unique_ptr<::travik::test::COffscreenGL> s_gl;
    CCameraSceneNode* camera = nullptr;
};

TEST_F(CameraWalk, RecordedKeysAndPointerMoveTheFirstPersonCameraAsWorkedByHand)
{
    for (const Marker& marker : Markers)
    {
        const auto cube = createCubeMesh(1u << video::EVA_POSITION, driver.get(), 2.0f);
        ASSERT_NE(cube, nullptr);
        cube->setMaterial(0, flat(marker.name, marker.rgb), nullptr);
        auto* node = new CMeshSceneNode(cube, 0, {marker.position.x, marker.position.y, marker.position.z},
                                        core::quaternion(0, 0, 0, 1), {1, 1, 1});
        manager->getRootSceneNode()->addChild(node);
        node->drop();
    }
    camera = dynamic_cast<CCameraSceneNode*>(manager->addSceneNode("cameraFPS", manager->getRootSceneNode()));
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(manager->getActiveCamera(), camera);
    ASSERT_EQ(camera->getAnimators().size(), 1u);
    camera->setAspectRatio(static_cast<float>(WalkWidth) / WalkHeight);
    camera->setFarValue(500.0f);

    // The pointer starts on the centre, so that nothing turns; the first
    // frame starts the clock.
    frame({walkPointer(320, 240)});
    ASSERT_NO_FATAL_FAILURE(expectPose("travik_camera_walk_0.png", {0, 0, 0}, 0, 0));

    // Five frames forward: 40 units along +z.
    frame({walkKey(UpArrow, true)});
    for (int i = 0; i < 4; ++i)
        frame();
    frame({walkKey(UpArrow, false)});
    ASSERT_NO_FATAL_FAILURE(expectPose("travik_camera_walk_1.png", {0, 0, 40}, 0, 0));

    // Three frames with the pointer right of the centre: 15 degrees of yaw
    // towards -x.
    frame({walkPointer(352, 240)});
    frame();
    frame();
    frame({walkPointer(320, 240)});
    ASSERT_NO_FATAL_FAILURE(expectPose("travik_camera_walk_2.png", {0, 0, 40}, -15, 0));

    // Four frames forward along the turned view (32 units), then two frames
    // of tilting 5 degrees down each.
    frame({walkKey(UpArrow, true)});
    for (int i = 0; i < 3; ++i)
        frame();
    frame({walkKey(UpArrow, false), walkPointer(320, 264)});
    frame();
    frame({walkPointer(320, 240)});
    const double yaw = -15.0 * std::numbers::pi / 180.0;
    const glm::vec3 eye(static_cast<float>(32.0 * std::sin(yaw)), 0.0f, static_cast<float>(40.0 + 32.0 * std::cos(yaw)));
    ASSERT_NO_FATAL_FAILURE(expectPose("travik_camera_walk_3.png", eye, -15, 10));
}

} // namespace
} // namespace travik::scene
