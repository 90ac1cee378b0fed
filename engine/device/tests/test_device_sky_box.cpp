// A sky box around a perspective camera, drawn on Mesa through the device's
// GL driver with the built-in material from the default effects, against
// the picture sky_box_reference.py traces from the scene's description.
// Each face is a 4 x 4 PNG of one colour made by ImageMagick.
#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/CSkyBoxSceneNode.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

namespace
{

using namespace travik;

constexpr int Width = 128;
constexpr int Height = 96;

class DeviceSkyBoxTest : public test::TempFolderTest
{
};

TEST_F(DeviceSkyBoxTest, SkyAroundTheCameraMatchesTheTracedPicture)
{
    test::COffscreenGL gl(Width, Height);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    std::filesystem::current_path(m_root);
    std::string make = "python3 '" + travik::test::sourceDir() + "/tools/bdaegen/defaulteffects.py' . && python3 '" + travik::test::sourceDir() + "/engine/device/tests/sky_box_reference.py' reference.png";
    for (const char* colour : {"white", "magenta", "lime", "yellow", "red", "blue"})
    {
        make += std::string(" && convert -size 4x4 xc:") + colour + " PNG24:" + colour + ".png";
    }
    ASSERT_EQ(std::system(make.c_str()), 0) << make;

    test::CLogCatcher logs;
    IDevice* device = createDevice(video::EDT_OGLES2, {Width, Height}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    video::IVideoDriver* driver = device->getVideoDriver();
    auto* scene = static_cast<scene::CSceneManager*>(device->getSceneManager());
    {
        const auto texture = [&](const char* name) { return driver->getTexture(name, nullptr); };
        // Up, down, x+, x-, z-, z+.
        auto* sky = new scene::CSkyBoxSceneNode(driver, texture("white.png"), texture("magenta.png"),
                                                texture("lime.png"), texture("yellow.png"), texture("red.png"),
                                                texture("blue.png"), 1);
        scene->getRootSceneNode()->addChild(sky);
        sky->drop();
        // The box follows the camera, not its own position.
        sky->setPosition({40, -7, 12});

        auto* camera = static_cast<scene::ICameraSceneNode*>(scene->addSceneNode("camera"));
        const float yaw = std::numbers::pi_v<float> / 6;
        const float pitch = std::numbers::pi_v<float> / 9;
        const core::vector3df position(3, 1, -2);
        camera->setPosition(position);
        camera->setTarget(position + core::vector3df(std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                                                     std::cos(yaw) * std::cos(pitch)));
        camera->setFOV(std::numbers::pi_v<float> / 2.5f);
        camera->setAspectRatio(static_cast<float>(Width) / Height);
        camera->setFarValue(100.0f);

        ASSERT_TRUE(device->run());
        driver->beginScene();
        driver->clearBuffers(1 | 2);
        scene->update(0.0f, false);
        scene->drawAll();
        driver->endScene();
    }
    const std::filesystem::path frame = std::filesystem::temp_directory_path() / "sky_box.png";
    ASSERT_TRUE(test::writeRgbaPng(frame.c_str(), gl.readPixels(), Width, Height));
    device->drop();
    const long differing = test::differingPixels((m_root / "reference.png").string(), frame.string());
    EXPECT_GE(differing, 0) << "ImageMagick compare did not run";
    // Pixels on the edges between faces may fall either way.
    EXPECT_LE(differing, 48) << "frame left in " << frame;
}

} // namespace
