// The device with the OpenGL ES 2.0 driver type, on a headless Mesa context
// made current the way the game's screen makes its own, and its built-in
// non-textured materials' colours.
#include "engine/device/IDevice.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/EMaterialTypes.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>

using namespace travik;

namespace
{

std::uint32_t rgba(video::SColor color)
{
    return color.getRed() << 24 | color.getGreen() << 16 | color.getBlue() << 8 | color.getAlpha();
}

TEST(DeviceGLES2, RunsFramesThatClearTheScreenThroughTheDriver)
{
    test::CLogCatcher logger;
    test::COffscreenGL gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    IDevice* device = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    video::IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_NE(driver->getDriverType(), video::EDT_NULL);
    EXPECT_EQ(driver->getName().rfind("OpenGL ", 0), 0u) << driver->getName();
    EXPECT_EQ(driver->getScreenFramebuffer()->getSize(), (core::dimension2d<std::int32_t>{64, 48}));
    for (const video::SColor color : {video::SColor(255, 0, 0, 255), video::SColor(0, 0, 255, 255)})
    {
        ASSERT_TRUE(device->run());
        driver->setClearColor(color);
        EXPECT_TRUE(driver->beginScene());
        driver->clearBuffers(1 | 2);
        EXPECT_EQ(gl.pixel(0, 0), rgba(color));
        EXPECT_EQ(gl.pixel(63, 47), rgba(color));
        EXPECT_TRUE(driver->endScene());
        EXPECT_TRUE(driver->swapBuffers(0));
    }
    // The driver gives its GL objects back while the context is current.
    device->drop();
}

// A program with no window of its own: the device makes an off-screen
// context of the window size, current until the device goes.
TEST(DeviceGLES2, WithoutACurrentContextTheDeviceMakesItsOwn)
{
    test::CLogCatcher logger;
    ASSERT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    IDevice* device = createDevice(video::EDT_OGLES2, {40, 30}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
    video::IVideoDriver* driver = device->getVideoDriver();
    EXPECT_EQ(driver->getScreenFramebuffer()->getSize(), (core::dimension2d<std::int32_t>{40, 30}));
    driver->setClearColor(video::SColor(0, 255, 0, 255));
    EXPECT_TRUE(driver->beginScene());
    driver->clearBuffers(1 | 2);
    std::uint8_t corner[4] = {};
    glReadPixels(39, 29, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    EXPECT_EQ(corner[0], 0);
    EXPECT_EQ(corner[1], 255);
    EXPECT_EQ(corner[2], 0);
    EXPECT_TRUE(driver->endScene());
    device->drop();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}


// The built-in non-textured kinds on Mesa over a dark red screen (200, 0, 0):
// a full-screen quad whose vertices carry blue at half alpha (0, 0, 255, 128);
// the "Material Color" kind is given green at half alpha, the others keep
// their white material colour. The vertex-coloured kinds
// draw the vertex colour (blended: 255 x 128/255 = 128 of blue and
// 200 x 127/255 = 99.6 of red left); "Material Color" draws the material's
// green alone. Worked by hand from the blend equation src*a + dst*(1 - a).
TEST(DeviceGLES2, TheNonTexturedBuiltInKindsDrawVertexOrMaterialColours)
{
    test::CLogCatcher logger;
    test::COffscreenGL gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    IDevice* device = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    video::IVideoDriver* driver = device->getVideoDriver();
    video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
    struct Case
    {
        video::E_MATERIAL_TYPE type;
        int red, green, blue;
    };
    const Case cases[] = {
        {video::EMT_UNLIT_NON_TEXTURED, 0, 0, 255},
        {video::EMT_UNLIT_NON_TEXTURED_BLEND, 100, 0, 128},
        {video::EMT_UNLIT_NON_TEXTURED_BLEND_MATERIAL_COLOR, 100, 128, 0},
        {video::EMT_UNLIT_NON_TEXTURED_NO_DEPTH, 0, 0, 255},
        {video::EMT_UNLIT_NON_TEXTURED_BLEND_NO_DEPTH, 100, 0, 128},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        const boost::intrusive_ptr<video::CMaterial> material = renderers.createMaterialInstance(c.type);
        ASSERT_NE(material, nullptr);
        if (c.type == video::EMT_UNLIT_NON_TEXTURED_BLEND_MATERIAL_COLOR)
        {
            const std::uint16_t diffuse =
                material->getMaterialRenderer()->getParameterID(video::ESPT_DIFFUSE_COLOR, 0);
            ASSERT_NE(diffuse, 0xFFFF);
            material->setParameter(diffuse, 0u, core::vector4d<float>(0.0f, 1.0f, 0.0f, 128.0f / 255.0f));
        }
        ASSERT_TRUE(device->run());
        driver->setClearColor(video::SColor(200, 0, 0, 255));
        EXPECT_TRUE(driver->beginScene());
        driver->clearBuffers(1 | 2);
        driver->setMaterial(material, material->getTechnique(), nullptr);
        const video::SColor blue(0, 0, 255, 128);
        driver->drawFullScreenQuad(blue, blue, blue, blue);
        driver->flush();
        const std::uint32_t got = gl.pixel(32, 24);
        EXPECT_NEAR(static_cast<int>(got >> 24), c.red, 1);
        EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), c.green, 1);
        EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), c.blue, 1);
        EXPECT_TRUE(driver->endScene());
    }
    device->drop();
}


// A second device on the context an earlier one drew with: the earlier
// driver left the vertex-colour location fed from an array (its buffer gone
// with it). A mesh without colours must read the white the new driver
// gives a missing colour, so a red material colour comes out red.
TEST(DeviceGLES2, ADriverTakingOverAUsedContextFeedsMissingColoursWhite)
{
    test::CLogCatcher logger;
    test::COffscreenGL gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    {
        IDevice* first = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
        ASSERT_NE(first, nullptr);
        video::IVideoDriver* driver = first->getVideoDriver();
        const boost::intrusive_ptr<video::CMaterial> material =
            driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
        ASSERT_TRUE(driver->beginScene());
        driver->setMaterial(material, material->getTechnique(), nullptr);
        const video::SColor black(0, 0, 0, 255);
        driver->drawFullScreenQuad(black, black, black, black);
        EXPECT_TRUE(driver->endScene());
        first->drop();
    }
    IDevice* device = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    video::IVideoDriver* driver = device->getVideoDriver();
    scene::CSceneManager* scene = device->getSceneManager();
    auto* camera = new scene::CCameraSceneNode(-1, {0, 0, -10}, {0, 0, 0}, false);
    scene->getRootSceneNode()->addChild(camera);
    camera->drop();
    scene->setActiveCamera(camera);
    const boost::intrusive_ptr<scene::CMesh> cube = scene::createCubeMesh(1u << video::EVA_POSITION, driver, 4.0f);
    auto* node = new scene::CMeshSceneNode(cube, -1, {0, 0, 0}, core::quaternion(0, 0, 0, 1), {1, 1, 1});
    scene->getRootSceneNode()->addChild(node);
    node->drop();
    const boost::intrusive_ptr<video::CMaterial> material =
        driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
    material->setParameterCvt(material->getMaterialRenderer()->getParameterID(video::ESPT_DIFFUSE_COLOR), 0u,
                              video::SColor(255, 0, 0, 255));
    cube->setMaterial(0, material, nullptr);
    driver->setClearColor(video::SColor(0, 0, 255, 255));
    ASSERT_TRUE(driver->beginScene());
    driver->clearBuffers(1 | 2);
    scene->drawAll();
    driver->flush();
    EXPECT_EQ(gl.pixel(32, 24), 0xFF0000FFu) << "the cube's centre";
    EXPECT_EQ(gl.pixel(1, 1), 0x0000FFFFu) << "the clear colour around it";
    EXPECT_TRUE(driver->endScene());
    device->drop();
}

} // namespace
