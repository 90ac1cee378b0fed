#include "app/shell/Screen.h"
#include "platform/Platform.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{

EGLint attribute(EGLDisplay display, EGLConfig config, EGLint name)
{
    EGLint value = -1;
    eglGetConfigAttrib(display, config, name, &value);
    return value;
}

class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nl::platform::reset();
        nl::platform::setBackend(nl::platform::Backend::Headless);
    }
};

TEST_F(ScreenTest, ConfigurationIsTheFirstPlainRgba8888InEglOrder)
{
    EGLDisplay display = nl_egl_get_display();
    ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
    EGLint count = 0;
    eglGetConfigs(display, nullptr, 0, &count);
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglGetConfigs(display, configs.data(), count, &count);
    EGLConfig expected = nullptr;
    for (EGLConfig config : configs)
    {
        if ((attribute(display, config, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) &&
            (attribute(display, config, EGL_RENDERABLE_TYPE) & EGL_OPENGL_ES2_BIT) &&
            attribute(display, config, EGL_RED_SIZE) == 8 &&
            attribute(display, config, EGL_GREEN_SIZE) == 8 &&
            attribute(display, config, EGL_BLUE_SIZE) == 8 &&
            attribute(display, config, EGL_ALPHA_SIZE) == 8 && attribute(display, config, EGL_SAMPLES) == 0)
        {
            expected = config;
            break;
        }
    }
    ASSERT_NE(expected, nullptr);
    EGLConfig chosen = Screen::chooseConfig(display, {8, 8, 8, 8, 0});
    EXPECT_EQ(chosen, expected);
    EXPECT_EQ(attribute(display, chosen, EGL_SAMPLES), 0);
    EXPECT_EQ(Screen::chooseConfig(display, {3, 3, 2, 7, 0}), nullptr);
    eglTerminate(display);
}

TEST_F(ScreenTest, PixelFormatTable)
{
    struct Case
    {
        int bufferSize, alphaSize, format;
    };
    const Case cases[] = {{24, 0, 7}, {24, 8, 7}, {32, 8, 8}, {32, 0, 8}, {16, 1, 4}, {16, 2, 6},
                          {16, 3, 6}, {16, 4, 2}, {16, 0, 6}, {16, 8, 6}, {8, 0, 1},  {30, 2, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(Screen::formatFor(c.bufferSize, c.alphaSize), c.format)
            << c.bufferSize << "/" << c.alphaSize;
}

TEST_F(ScreenTest, WindowIsSetUpAndVideoClearLeavesNearBlack)
{
    Screen& screen = Screen::instance();
    ASSERT_TRUE(screen.init());
    const auto& properties = nl::platform::trace().windowProperties;
    EXPECT_EQ(properties.at(SCREEN_PROPERTY_SIZE), (std::vector<int>{1024, 600}));
    EXPECT_EQ(properties.at(SCREEN_PROPERTY_USAGE), (std::vector<int>{0x228}));
    EXPECT_EQ(properties.at(SCREEN_PROPERTY_FORMAT), (std::vector<int>{8}));

    screen.cleanScreenForVideo();
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    for (float channel : clear)
        EXPECT_FLOAT_EQ(channel, 0.0025f);
    EXPECT_EQ(nl::platform::trace().framesPosted, 2);
    GLubyte pixel[4] = {9, 9, 9, 9};
    glReadPixels(512, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_LE(pixel[0], 1);
    EXPECT_LE(pixel[3], 1);
    screen.destroy();
}

} // namespace
