// A skid-mark trail drawn by the engine device's GL driver on Mesa: seen
// from above, the strip covers the path its node drove and nothing else;
// hidden, it draws nothing. The skid texture swap reaches the skid trails
// only.
#include "engine/device/IDevice.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "game/fx/CWeatherManager.h"
#include "game/fx/TrailManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace travik;

class TrailsOnMesa : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = createDevice(video::EDT_OGLES2, {1024, 600}, 16, false, false, false, nullptr);
        ASSERT_NE(device, nullptr);
        driver = device->getVideoDriver();
        scene = device->getSceneManager();
        std::vector<std::uint8_t> white(4 * 4 * 4, 255);
        texture = driver->getTextureManager()->addTexture(
            "white", adopt(new video::CImage(video::EPF_R8G8B8A8, {4, 4}, white.data(), false, true)), true);
        // Straight down on the x-z plane, 2000 units wide.
        camera = new scene::CCameraSceneNode(-1, {0.0f, 1000.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, false);
        camera->setUpVector({0.0f, 0.0f, 1.0f});
        scene->getRootSceneNode()->addChild(camera);
        camera->drop();
        scene->setActiveCamera(camera);
    }
    void TearDown() override
    {
        texture = nullptr;
        if (device)
            device->drop();
    }

    std::vector<std::uint8_t> draw(TrailManager& manager)
    {
        driver->beginScene();
        driver->setClearColor(video::SColor(0, 0, 0, 255));
        driver->clearBuffers(3);
        // Orthographic, straight down: 2000 x 1172 units over the screen.
        driver->setTransform(video::ETS_PROJECTION,
                             core::buildProjectionMatrixOrtho(2000.0f, 1172.0f, 1.0f, 2000.0f));
        driver->setTransform(video::ETS_VIEW, core::buildCameraLookAtMatrix(core::vector3df(0, 1000, 0),
                                                                            core::vector3df(0, 0, 0),
                                                                            core::vector3df(0, 0, 1)));
        manager.Render(TRAIL_SKIDMARK);
        driver->endScene();
        glFinish();
        std::vector<std::uint8_t> rgba(1024 * 600 * 4);
        glReadPixels(0, 0, 1024, 600, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    static int lit(const std::vector<std::uint8_t>& rgba)
    {
        int count = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            count += rgba[i] > 128 ? 1 : 0;
        return count;
    }

    IDevice* device = nullptr;
    video::IVideoDriver* driver = nullptr;
    scene::CSceneManager* scene = nullptr;
    scene::CCameraSceneNode* camera = nullptr;
    boost::intrusive_ptr<video::ITexture> texture;
};

TEST_F(TrailsOnMesa, SkidStripCoversItsPath)
{
    TrailManager manager(scene);
    Trail* skid = manager.AddTrail(24, texture, 48, 24, TRAIL_SKIDMARK, false);
    ASSERT_NE(skid->GetMaterial(), nullptr);
    auto* node = new TrailSceneNode;
    skid->AddTrailSceneNode(node);
    for (int i = 0; i <= 10; ++i)
    {
        node->setPosition({0.0f, 0.0f, -300.0f + 60.0f * static_cast<float>(i)});
        node->updateAbsolutePosition(false);
        manager.Update();
    }
    const std::vector<std::uint8_t> frame = draw(manager);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // 600 x 48 units at 0.512 pixels a unit: about 307 x 25 pixels.
    const int drawn = lit(frame);
    EXPECT_GT(drawn, 290 * 22);
    EXPECT_LT(drawn, 320 * 27);
    node->setVisible(false);
    EXPECT_EQ(lit(draw(manager)), 0);

    // The swap reaches the skid trail's first texture.
    const auto& material = skid->GetMaterial();
    const std::uint16_t id = material->getMaterialRenderer()->getParameterID(video::ESPT_TEXTURE, 0);
    manager.SwapTrailtexture(nullptr);
    boost::intrusive_ptr<video::ITexture> bound = texture;
    material->getParameter(id, 0u, bound);
    EXPECT_EQ(bound, nullptr);
    skid->RemoveTrailSceneNode(node);
    node->drop();
}

} // namespace

namespace
{

// The weather draws its particles with batching off and gives the option
// back as it found it, on the device's driver.
TEST_F(TrailsOnMesa, WeatherDrawsWithBatchingOffAndRestoresIt)
{
    CWeatherManager weather;
    weather.SetSceneManager(scene);
    weather.InitWeather();
    ASSERT_NE(weather.GetMaterial(), nullptr);
    weather.SetWeatherType(1, 15, 500, 90, 3);
    weather.UpdateWeather(16, 300.0f);
    for (bool batching : {true, false})
    {
        driver->setOption(video::EVDO_BATCHING, batching);
        driver->beginScene();
        weather.Render();
        weather.Render2DDecals();
        driver->endScene();
        EXPECT_EQ(driver->hasOption(video::EVDO_BATCHING), batching);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Particles respawned in front of the camera (looking down -y here):
    // 200 to 800 units along the camera's up axis (+z).
    const CWeatherManager::Particle& p = weather.GetParticle(0);
    EXPECT_GE(p.z, 200.0f - 3.0f);
    EXPECT_LE(p.z, 800.0f + 3.0f);
}

} // namespace
