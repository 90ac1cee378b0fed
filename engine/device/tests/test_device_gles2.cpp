// The device with the OpenGL ES 2.0 driver type, on a headless Mesa context
// made current the way the game's screen makes its own.
#include "engine/device/IDevice.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"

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

} // namespace
