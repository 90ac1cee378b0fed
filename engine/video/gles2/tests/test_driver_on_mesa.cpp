// The GL driver on Mesa's software rasteriser: start-up, clears read back,
// textures uploaded at their first bind and sampled, drawing into a
// texture, and screen captures.
#include "engine/testing/LogCatcher.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/gles2/tests/TextureTarget.h"
#include "engine/video/textures/CImage.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace travik::video
{
namespace
{

constexpr SColor Red(255, 0, 0, 255);
constexpr SColor Green(0, 255, 0, 255);
constexpr SColor Blue(0, 0, 255, 255);
constexpr SColor White(255, 255, 255, 255);

// A Mesa context and the driver started on it; the driver goes first.
class CMesaDriver
{
public:
    // If the context is invalid the driver stays null. Tests therefore assert gl.valid() first,
    // which reports the reason, and the driver second.
    CMesaDriver(int width, int height) : gl(width, height)
    {
        if (!gl.valid())
            return;
        SDriverParameters parameters;
        parameters.WindowSize = {width, height};
        // The false makes the pointer take over the reference that came with the new driver
        // instead of adding one; a second reference would never be released.
        driver.reset(static_cast<COpenGLES2Driver*>(createOpenGLES2Driver(nullptr, parameters)), false);
    }

    ::travik::test::COffscreenGL gl;
    // Declared after gl, so it is destroyed first, while the context its GL objects live in still
    // exists.
    boost::intrusive_ptr<COpenGLES2Driver> driver;
};

// Draws the texture bound to unit 0 over the whole viewport, its first row
// at the top, with a program of the test's own.
void drawTexturedScreen()
{
    // The top left corner (-1, 1) gets uv (0, 0) and the bottom right (1, -1) gets (1, 1), which
    // puts the texture's first row at the top.
    const char* vertexSource =
        "attribute vec2 p; varying vec2 uv;"
        "void main() { uv = vec2(p.x + 1.0, 1.0 - p.y) * 0.5; gl_Position = vec4(p, 0, 1); }";
    const char* fragmentSource = "precision mediump float; varying vec2 uv; uniform sampler2D t;"
                                 "void main() { gl_FragColor = texture2D(t, uv); }";
    // Compile errors are not checked here: a shader that failed to compile makes the link below
    // fail, and the assertion there reports it.
    const auto compile = [](GLenum type, const char* source)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // An attribute binding takes effect only at the next link, so it must come before
    // glLinkProgram. The vertex setup below relies on location 0.
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // A fatal assertion leaves only this helper, not the test that called it; the caller goes on
    // to its pixel checks.
    ASSERT_EQ(linked, GL_TRUE);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "t"), 0);
    const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // With no buffer bound, the pointer given to glVertexAttribPointer is an address in client
    // memory. With one bound, it would be taken as an offset into that buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Undoes the attribute and program set here, so that the helper leaves neither in use. The
    // texture on unit 0 is the caller's and stays bound.
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
}

// Packs red into the highest byte and alpha into the lowest, the order gl.pixel returns. Red gives
// 0xFF0000FF and Blue 0x0000FFFF.
std::uint32_t rgba(SColor color)
{
    return color.getRed() << 24 | color.getGreen() << 16 | color.getBlue() << 8 | color.getAlpha();
}

TEST(GLES2OnMesa, StartsHeadlessLogsItselfAndClearsToAColour)
{
    ::travik::test::CLogCatcher log;
    // The log catcher must already exist when the driver is built, because the lines checked below
    // are written during start-up.
    CMesaDriver mesa(64, 32);
    ASSERT_TRUE(mesa.gl.valid()) << mesa.gl.failure();
    ASSERT_NE(mesa.driver, nullptr);
    const auto& gl = mesa.gl;
    const auto& driver = mesa.driver;
    EXPECT_TRUE(log.contains("    Driver OpenGL ES "));
    EXPECT_TRUE(log.contains("    Renderer "));
    EXPECT_GE(driver->getGLVersion(), 200u);
    EXPECT_GE(driver->getShaderLanguageVersion(), 100u);
    EXPECT_FALSE(driver->getVendorName().empty());
    const auto& rgba8 = driver->getPixelFormatCaps(EPF_R8G8B8A8);
    // OpenGL ES 2 takes the unsized GL_RGBA as internal format, the same value as the pixel
    // format.
    EXPECT_EQ(rgba8.internalFormat, static_cast<std::uint32_t>(GL_RGBA));
    EXPECT_EQ(rgba8.textureFormat, EPF_R8G8B8A8);
    // Mesa offers no PVRTC: such textures are converted to RGBA.
    EXPECT_EQ(driver->getPixelFormatCaps(EPF_COMPRESSED_RGBA_PVRTC_4BPP).textureFormat, EPF_R8G8B8A8);

    driver->setClearColor(SColor(255, 128, 0, 255));
    driver->clearBuffers(1);
    EXPECT_EQ(gl.pixel(0, 0), 0xFF8000FFu);
    // The opposite corner of the 64 x 32 surface, so that a clear covering only part of it shows.
    // 255, 128, 0, 255 is 0xFF8000FF.
    EXPECT_EQ(gl.pixel(63, 31), 0xFF8000FFu);
    EXPECT_TRUE(driver->swapBuffers(0));
}

TEST(GLES2OnMesa, ScreenShotComesTopRowFirst)
{
    // Three RGB pixels make 9 bytes, not a multiple of GL's default row alignment of 4, so a
    // mistake in row padding would shift the second row.
    CMesaDriver mesa(3, 2);
    ASSERT_TRUE(mesa.gl.valid()) << mesa.gl.failure();
    ASSERT_NE(mesa.driver, nullptr);
    const auto& gl = mesa.gl;
    const auto& driver = mesa.driver;
    driver->setClearColor(Red);
    driver->clearBuffers(1);
    driver->setScissorEnable(true);
    // One row at the top in engine coordinates. GL counts scissor rows from the bottom, so the
    // driver has to flip the rectangle.
    driver->setScissor({0, 0, 3, 1});
    driver->setClearColor(Blue);
    driver->clearBuffers(1);
    driver->setScissorEnable(false);
    // Settles which row is blue by reading the surface directly, before the screenshot's own row
    // order is judged.
    ASSERT_EQ(gl.pixel(0, 0), rgba(Blue));
    ASSERT_EQ(gl.pixel(0, 1), rgba(Red));

    const auto image = driver->createScreenShot();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, EPF_R8G8B8);
    ASSERT_EQ(image->width, 3);
    ASSERT_EQ(image->height, 2);
    for (int x = 0; x < 3; ++x)
    {
        const std::uint8_t* top = image->data + 3 * x;
        // The second row starts at pitch, not at 3 * width, since rows may be padded.
        const std::uint8_t* bottom = image->data + image->pitch + 3 * x;
        EXPECT_EQ((std::vector<int>{top[0], top[1], top[2]}), (std::vector<int>{0, 0, 255})) << x;
        EXPECT_EQ((std::vector<int>{bottom[0], bottom[1], bottom[2]}), (std::vector<int>{255, 0, 0})) << x;
    }
}

// Muted colours, so that a swapped or dropped channel shows.
constexpr SColor Slate(60, 90, 120, 255);
constexpr SColor Ochre(200, 150, 40, 255);
constexpr SColor Plum(130, 50, 100, 255);

// Clears the current target to Slate, then its top row (in the engine's
// coordinates, origin top left) to Ochre, then its left column to Plum.
void paintTopRowAndLeftColumn(IVideoDriver& driver, std::int32_t width, std::int32_t height)
{
    driver.setClearColor(Slate);
    driver.clearBuffers(1);
    driver.setScissorEnable(true);
    driver.setScissor({0, 0, width, 1});
    driver.setClearColor(Ochre);
    driver.clearBuffers(1);
    // The column is painted last and so takes the shared corner: pixel (0, 0) is Plum, not Ochre.
    // The expectations of both screenshot tests depend on this order.
    driver.setScissor({0, 0, 1, height});
    driver.setClearColor(Plum);
    driver.clearBuffers(1);
    // A scissor left on would confine later clears to the left column.
    driver.setScissorEnable(false);
}

// The image's pixels as RGBA bytes, for comparing with GL's.
std::vector<std::uint8_t> rgbaOf(const CImage& image)
{
    // Steps from row to row by the pitch, so padding never reaches the result. The image has no
    // alpha; 255 is filled in, which matches GL's bytes because the painted colours are opaque.
    std::vector<std::uint8_t> pixels;
    for (std::int32_t y = 0; y < image.height; ++y)
    {
        for (std::int32_t x = 0; x < image.width; ++x)
        {
            const std::uint8_t* p = image.data + image.pitch * y + 3 * x;
            pixels.insert(pixels.end(), {p[0], p[1], p[2], 255});
        }
    }
    return pixels;
}

// Expects three bytes per pixel and packs them in the order of rgba(), with alpha set to 255. The
// coordinates are not checked against the image size.
std::uint32_t pixelOf(const CImage& image, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = image.data + image.pitch * y + 3 * x;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | 0xFF;
}

TEST(GLES2OnMesa, ScreenShotOfAnOffscreenTargetComesTopRowFirst)
{
    CMesaDriver mesa(8, 8);
    ASSERT_TRUE(mesa.gl.valid()) << mesa.gl.failure();
    ASSERT_NE(mesa.driver, nullptr);
    IVideoDriver& driver = *mesa.driver;
    // Width and height differ, so an image with the two swapped would be noticed.
    const STextureDesc desc{.Format = EPF_R8G8B8A8, .Width = 4, .Height = 3, .IsRenderTarget = true};
    const auto texture = driver.createTexture("target", desc);
    ASSERT_NE(texture, nullptr);
    const auto target = driver.createRenderTarget(texture, 0);
    ASSERT_NE(target, nullptr);
    driver.pushRenderTarget(target);
    paintTopRowAndLeftColumn(driver, 4, 3);
    const auto image = driver.createScreenShot();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 4);
    ASSERT_EQ(image->height, 3);
    for (std::int32_t y = 0; y < 3; ++y)
    {
        for (std::int32_t x = 0; x < 4; ++x)
        {
            // The column is tested before the row because it was painted over it.
            const SColor expected = x == 0 ? Plum : y == 0 ? Ochre : Slate;
            EXPECT_EQ(pixelOf(*image, x, y), rgba(expected)) << x << ", " << y;
        }
    }
    // The texture's first row, the one drawn at the top when it is sampled,
    // is GL's first row of the framebuffer object.
    std::vector<std::uint8_t> rows(4 * 3 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the framebuffer that is still bound, so it has to come before popRenderTarget. On the
    // screen GL's first row is the bottom one; here it is expected to be the top one.
    glReadPixels(0, 0, 4, 3, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    EXPECT_EQ(rgbaOf(*image), rows);
    driver.popRenderTarget();
}

TEST(GLES2OnMesa, ScreenShotOfTheScreenReadsTheWholeSurfaceTopRowFirstWhateverItsTurn)
{
    struct SCorner
    {
        int X, Y; // device pixel, from the top left
        SColor Color;
    };
    // The screen's top row and left column as the device shows them: a
    // quarter turn (x, y) -> (y, W - x) puts the top row on the device's
    // left column and the left column on its bottom row; three quarters
    // (x, y) -> (H - y, x) put them on its right column and its top row.
    const struct
    {
        E_ORIENTATION Orientation;
        // At a quarter turn the 6 x 4 surface is a screen 4 wide and 6 high. In whole pixels (x,
        // y) goes to (y, 3 - x): the top right (3, 0) lands on (0, 0), Ochre, and the bottom left
        // (0, 5) on (5, 3), Plum.
        SCorner Corners[4];
    } cases[] = {
        {EO_0, {{0, 0, Plum}, {5, 0, Ochre}, {0, 3, Plum}, {5, 3, Slate}}},
        {EO_90, {{0, 0, Ochre}, {0, 3, Plum}, {5, 3, Plum}, {5, 0, Slate}}},
        {EO_270, {{5, 3, Ochre}, {5, 0, Plum}, {0, 0, Plum}, {0, 3, Slate}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Orientation);
        // A new context and driver for each case, so no orientation carries over into the next.
        CMesaDriver mesa(6, 4);
        ASSERT_TRUE(mesa.gl.valid()) << mesa.gl.failure();
        ASSERT_NE(mesa.driver, nullptr);
        IVideoDriver& driver = *mesa.driver;
        driver.setOrientation(c.Orientation);
        // Read after the turn, because painting uses the screen's turned size while the screenshot
        // is expected in the surface's 6 x 4.
        const core::dimension2d<std::int32_t> screen = driver.getScreenFramebuffer()->getSize();
        paintTopRowAndLeftColumn(driver, screen.width, screen.height);
        for (const SCorner& corner : c.Corners)
            EXPECT_EQ(mesa.gl.pixel(corner.X, corner.Y), rgba(corner.Color)) << corner.X << ", " << corner.Y;

        const auto image = driver.createScreenShot();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width, 6);
        ASSERT_EQ(image->height, 4);
        // Every pixel is the surface's, the top row first.
        EXPECT_EQ(rgbaOf(*image), mesa.gl.readPixels());
        // The picture is written only for looking at; the result of writing it is not checked.
        const std::string file = "screenshot_" + std::to_string(c.Orientation * 90) + ".png";
        ::travik::test::writeRgbaPng((::testing::TempDir() + file).c_str(), rgbaOf(*image), 6, 4);
        // The screen stays turned as it was.
        EXPECT_EQ(driver.getOrientation(), c.Orientation);
        EXPECT_EQ(driver.getScreenFramebuffer()->getSize(), screen);
    }
}

TEST(GLES2OnMesa, TextureUploadsAtFirstBindAndSamplesBack)
{
    CMesaDriver mesa(8, 8);
    ASSERT_TRUE(mesa.gl.valid()) << mesa.gl.failure();
    ASSERT_NE(mesa.driver, nullptr);
    const auto& gl = mesa.gl;
    const auto& driver = mesa.driver;
    STextureDesc desc;
    desc.Format = EPF_R8G8B8A8;
    desc.Width = 2;
    desc.Height = 2;
    const auto texture = driver->createTexture("quadrants", desc);
    ASSERT_NE(texture, nullptr);
    const SColor texels[] = {Red, Green, Blue, White};
    auto* data = new std::uint8_t[16];
    for (int i = 0; i < 4; ++i)
    {
        // Taken channel by channel, so the texture's RGBA bytes do not depend on how SColor stores
        // its value.
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(texels[i].getRed()),
                                      static_cast<std::uint8_t>(texels[i].getGreen()),
                                      static_cast<std::uint8_t>(texels[i].getBlue()), 255};
        std::memcpy(data + 4 * i, bytes, 4);
    }
    texture->setData(data, true, false);
    texture->setMinFilter(ETFT_NEAREST);
    texture->setMagFilter(ETFT_NEAREST);
    // Setting the data and filters must not upload anything yet; setTexture below does that, and
    // afterwards no dirty flag may remain.
    EXPECT_FALSE(texture->hasStatus(ETS_BOUND));

    ASSERT_TRUE(driver->setTexture(0, texture.get(), ETT_2D));
    EXPECT_TRUE(texture->hasStatus(ETS_BOUND));
    EXPECT_EQ(texture->getDirtyFlags(), 0);
    // This test never clears the depth buffer, so a depth test could reject the quad for whatever
    // values are in it.
    driver->setDepthTestEnable(false);
    drawTexturedScreen();
    // Each texel covers 4 x 4 of the 8 x 8 pixels, and the four samples lie well inside their
    // quadrants.
    EXPECT_EQ(gl.pixel(1, 1), rgba(Red));
    EXPECT_EQ(gl.pixel(6, 1), rgba(Green));
    EXPECT_EQ(gl.pixel(1, 6), rgba(Blue));
    EXPECT_EQ(gl.pixel(6, 6), rgba(White));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GLES2OnMesa, LevelZeroOnlyDataGetsItsMipmapsGenerated)
{
    CMesaDriver mesa(8, 8);
    ASSERT_TRUE(mesa.gl.valid()) << mesa.gl.failure();
    ASSERT_NE(mesa.driver, nullptr);
    const auto& driver = mesa.driver;
    const STextureDesc desc{.Format = EPF_R8G8B8A8, .Width = 2, .Height = 2, .HasMipmaps = true};
    const auto texture = driver->createTexture("halves", desc);
    ASSERT_NE(texture, nullptr);
    // Two levels: 2 x 2 and 1 x 1.
    ASSERT_EQ(texture->getMipmapCount(), 2);
    // Red over blue: the generated 1 x 1 level is their average.
    const std::uint8_t texels[16] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    auto* data = new std::uint8_t[16];
    std::memcpy(data, texels, sizeof(texels));
    texture->setData(data, true, true);
    // Picks one mipmap level and one texel without blending, so the result is the generated level
    // alone.
    texture->setMinFilter(ETFT_NEAREST_MIPMAP_NEAREST);
    ASSERT_TRUE(driver->setTexture(0, texture.get(), ETT_2D));
    driver->setDepthTestEnable(false);
    // One pixel covers the whole texture: GL samples the generated level.
    glViewport(0, 7, 1, 1);
    // Two texels per pixel in each direction select level log2(2) = 1. GL counts the viewport from
    // the bottom, so its row 7 is the top row read below as (0, 0).
    drawTexturedScreen();
    glViewport(0, 0, 8, 8);
    const std::uint32_t pixel = mesa.gl.pixel(0, 0);
    // Half of 255 is 127.5, which may be rounded either way, hence the tolerance of 1. Level 0
    // alone would give 0 or 255.
    EXPECT_NEAR(static_cast<int>(pixel >> 24), 128, 1);
    EXPECT_EQ(pixel >> 16 & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(pixel >> 8 & 0xFF), 128, 1);
}

TEST(GLES2OnMesa, RenderToTextureFillsTheTextureAndLeavesTheScreen)
{
    CMesaDriver mesa(8, 8);
    ASSERT_TRUE(mesa.gl.valid()) << mesa.gl.failure();
    ASSERT_NE(mesa.driver, nullptr);
    const auto& gl = mesa.gl;
    const auto& driver = mesa.driver;
    driver->setDepthTestEnable(false);
    driver->setClearColor(Red);
    // The screen is red before the target changes, so a green clear that reached it by mistake
    // would show after the pop.
    driver->clearBuffers(1);

    const test::STextureTarget drawn = test::pushTextureTarget(*driver, 16);
    ASSERT_NE(drawn.Target, nullptr);
    driver->setClearColor(Green);
    driver->clearBuffers(1);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Framebuffer 0 is GL's default one; any other number means that a framebuffer object is
    // bound.
    EXPECT_NE(bound, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::uint8_t pixel[4] = {};
    // This pixel lies outside the 8 x 8 screen, so it shows that the clear covered the whole 16 x
    // 16 texture and was not held to the screen's size.
    glReadPixels(15, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    driver->popRenderTarget();
    EXPECT_EQ(gl.pixel(4, 4), rgba(Red));

    // The target was popped first: sampling a texture while it is also the one being drawn into
    // gives undefined results in GL.
    ASSERT_TRUE(driver->setTexture(0, drawn.Texture.get(), ETT_2D));
    drawTexturedScreen();
    EXPECT_EQ(gl.pixel(0, 0), rgba(Green));
    EXPECT_EQ(gl.pixel(7, 7), rgba(Green));
}

} // namespace
} // namespace travik::video
