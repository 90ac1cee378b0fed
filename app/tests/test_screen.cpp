/*
 * Checks Screen against real EGL and OpenGL ES on the headless backend: which configuration it
 * picks, whether depth and stencil work, how the window is set up, and whether the graphics driver
 * stays loaded. The fixture resets the platform before each test. Tests that draw call init()
 * first, because GL calls need a current context, and destroy() last. Drawing is judged by reading
 * pixels back, and window set-up by the properties the platform recorded.
 */
#include "app/shell/Screen.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "platform/Platform.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <link.h>
#include <vector>

namespace
{

// A failed query leaves value untouched, so the -1 keeps an error from passing as a genuine 0 in
// the checks that expect no samples.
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

TEST_F(ScreenTest, ChosenConfigurationHasDepthAndTheStencilAskedFor)
{
    EGLDisplay display = nl_egl_get_display();
    ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
    // Must follow eglInitialize, which loads the driver, and precede eglTerminate, which could
    // unload it.
    travik::test::keepGraphicsDriversLoaded();
    EGLConfig plain = Screen::chooseConfig(display, {8, 8, 8, 8, 0});
    ASSERT_NE(plain, nullptr);
    for (EGLint channel : {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE})
        EXPECT_EQ(attribute(display, plain, channel), 8);
    EXPECT_EQ(attribute(display, plain, EGL_SAMPLES), 0);
    EXPECT_GE(attribute(display, plain, EGL_DEPTH_SIZE), 16);

    EGLConfig wanted = Screen::chooseConfig(display, Screen::WantedConfig);
    ASSERT_NE(wanted, nullptr);
    EXPECT_GE(attribute(display, wanted, EGL_DEPTH_SIZE), 16);
    EXPECT_GE(attribute(display, wanted, EGL_STENCIL_SIZE), 8);
    EXPECT_EQ(attribute(display, wanted, EGL_SAMPLES), 0);

    // A request that no configuration meets yields null instead of the nearest match.
    EXPECT_EQ(Screen::chooseConfig(display, {8, 8, 8, 8, 0, 64, 0}), nullptr);
    EXPECT_EQ(Screen::chooseConfig(display, {3, 3, 2, 7, 0}), nullptr);
    eglTerminate(display);
}

// The compile status is not read here; a shader that failed to compile shows up as a failed link
// in the caller.
GLuint compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Draws a full-screen quad at depth z in the colour, from a vertex buffer.
void drawQuad(GLuint program, float z, const float colour[4])
{
    // The corners run bottom left, bottom right, top left, top right, the order in which a
    // triangle strip of four vertices covers the whole screen.
    const float corners[] = {-1, -1, z, 1, -1, z, -1, 1, z, 1, 1, z};
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    // glUniform4fv writes to the program in use, so the caller must have called glUseProgram with
    // this one.
    glUniform4fv(glGetUniformLocation(program, "colour"), 1, colour);
    // With a buffer bound, the null pointer means offset 0 into that buffer, and stride 0 means
    // tightly packed corners of three floats.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}

TEST_F(ScreenTest, DepthTestKeepsTheNearerDrawingAndStencilMasks)
{
    Screen& screen = Screen::instance();
    ASSERT_TRUE(screen.init());
    const GLuint program = glCreateProgram();
    const GLuint shaders[] = {compile(GL_VERTEX_SHADER,
                                      "attribute vec3 position;\n"
                                      "void main() { gl_Position = vec4(position, 1.0); }\n"),
                              compile(GL_FRAGMENT_SHADER, "precision mediump float;\nuniform vec4 colour;\n"
                                                          "void main() { gl_FragColor = colour; }\n")};
    for (GLuint shader : shaders)
        glAttachShader(program, shader);
    // An attribute binding takes effect at the next link, so it has to come before glLinkProgram.
    // drawQuad relies on position being attribute 0.
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    // Shaders still attached are only marked for deletion and go together with the program.
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    glUseProgram(program);

    const float red[] = {1, 0, 0, 1};
    const float green[] = {0, 1, 0, 1};
    const float blue[] = {0, 0, 1, 1};
    glViewport(0, 0, 1024, 600);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1.0f);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // With the default depth range, z -0.5 is stored as depth 0.25 and z 0.5 would be 0.75. Red
    // passes GL_LESS against the cleared 1.0; green fails against 0.25.
    drawQuad(program, -0.5f, red);
    drawQuad(program, 0.5f, green); // farther: hidden by the red one
    GLubyte pixel[4] = {};
    glReadPixels(512, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);

    // Stencil: mark the left half, then draw blue only where unmarked.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 512, 600);
    // Each fragment passes and GL_REPLACE writes the reference 1, while the scissor limits this to
    // x from 0 to 511.
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // Colour writes are off so that this quad changes only the stencil; otherwise the left half
    // would turn blue here.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // The depth test is off by now. At z 0 the depth is 0.5, which would lose against the red
    // quad's 0.25.
    drawQuad(program, 0.0f, blue);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Only pixels whose stencil is still 0 pass, which is the right half. The left keeps the red
    // of the first quad.
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    drawQuad(program, 0.0f, blue);
    glDisable(GL_STENCIL_TEST);
    GLubyte left[4] = {};
    GLubyte right[4] = {};
    glReadPixels(100, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(900, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[2], 255);
    glUseProgram(0);
    glDeleteProgram(program);
    screen.destroy();
}

TEST_F(ScreenTest, PixelFormatTable)
{
    struct Case
    {
        int bufferSize, alphaSize, format;
    };
    // Each row is buffer size, alpha size and expected format. Alpha matters only at 16 bits,
    // where 1 gives 4, 4 gives 2 and the other values tried give 6. Sizes 8 and 30 fall through to
    // 1.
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
    // Both clears are presented, but neither counts as a frame of the game.
    EXPECT_EQ(nl::platform::trace().framesPosted, 0);
    // Starts at 9 so that a read that writes nothing fails the checks. A channel of 0.0025 is
    // about 0.64 of 255, so either 0 or 1 is accepted.
    GLubyte pixel[4] = {9, 9, 9, 9};
    glReadPixels(512, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_LE(pixel[0], 1);
    EXPECT_LE(pixel[3], 1);
    screen.destroy();
}

// dl_iterate_phdr visits the loaded modules, stops at the first callback that returns non-zero and
// returns that value, so the result is true once one name contains "_dri.so".
bool graphicsDriverLoaded()
{
    return dl_iterate_phdr([](dl_phdr_info* info, std::size_t, void*)
                           { return std::strstr(info->dlpi_name, "_dri.so") != nullptr ? 1 : 0; },
                           nullptr) != 0;
}

// Mesa's driver has no frame pointers: were it unloaded at eglTerminate, the
// stacks of what it keeps would end in an unnamed module at exit and escape
// the leak check's suppressions. Run in a process of its own, where nothing
// else has kept the driver yet.
TEST_F(ScreenTest, GraphicsDriverOutlivesTheScreen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the outcomes apart: 0 for a driver still loaded, 1 for one that was
    // unloaded, 2 for a failed init. _Exit skips static destructors and exit handlers.
    EXPECT_EXIT(
        {
            Screen& screen = Screen::instance();
            if (!screen.init())
                std::_Exit(2);
            screen.destroy();
            std::_Exit(graphicsDriverLoaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
