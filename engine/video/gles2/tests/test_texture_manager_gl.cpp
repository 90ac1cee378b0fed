// A picture loaded by name through the GL driver's texture manager reaches
// GL: drawn over the whole viewport texel for texel, it reads back as
// ImageMagick decodes it.
#include "engine/io/CFileSystem.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/gles2/tests/test_glsl_support.h"
#include "engine/video/textures/CTextureManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace travik::video
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so callers check the size.
Bytes readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The corner (-1, 1) gets uv (0, 0) and (-1, -1) gets (0, 1), so texture row v = 0 lands on the
// top line.
const char* const VertexSource = R"(
attribute vec2 position;
varying vec2 uv;
void main()
{
    // The picture's first row at the top of the viewport.
    uv = vec2(position.x + 1.0, 1.0 - position.y) * 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

const char* const FragmentSource = R"(
precision mediump float;
uniform sampler2D picture;
varying vec2 uv;
void main()
{
    gl_FragColor = texture2D(picture, uv);
}
)";

// The compile status is not read here: a shader that failed makes the link fail, and the assertion
// in drawTexture reports it.
GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Draws the GL texture over the whole viewport with nearest sampling.
void drawTexture(GLuint texture, GLsizei width, GLsizei height)
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, VertexSource));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, FragmentSource));
    // A bound location takes effect only at the next link, so this comes before glLinkProgram.
    // Location 0 is the one the vertex pointer below uses.
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    glUseProgram(program);
    // The driver works in the same context and may have left its own state, so whatever could
    // redirect, mask or blend the quad is reset first.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps, without which the texture would be incomplete.
    // With nearest sampling and equal sizes each pixel centre hits one texel centre: pixel 0 of 16
    // samples at 0.5 / 16.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glUniform1i(glGetUniformLocation(program, "picture"), 0);
    // With no buffer bound, the pointer below is read as a client memory address, so corners has
    // to live until the draw call.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class TextureManagerGLTest : public travik::test::TempFolderTest
{
};

TEST_F(TextureManagerGLTest, APictureLoadedByNameSamplesBack)
{
    // The context comes first because creating the driver needs it; declared first, it is also
    // destroyed last, after the texture and the driver.
    travik::test::COffscreenGL gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    // A picture and its pixels, both from ImageMagick.
    const std::string folder = m_root.string();
    // The raw pixels are decoded from the written PNG, not from the generator, so both sides of
    // the comparison start from the same file.
    const std::string command = "cd '" + folder +
                                "' && convert -size 16x16 -seed 7 plasma:fractal -depth 8 PNG24:tex.png && "
                                "convert tex.png -depth 8 rgba:tex.rgba";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes expected = readBytes(path("tex.rgba"));
    ASSERT_EQ(expected.size(), 16u * 16u * 4u);
    const boost::intrusive_ptr<io::CFileSystem> fileSystem(new io::CFileSystem);
    ASSERT_TRUE(fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
    SDriverParameters parameters;
    parameters.WindowSize = {16, 16};
    parameters.FileSystem = fileSystem.get();
    const boost::intrusive_ptr<IVideoDriver> driver = adopt(createOpenGLES2Driver(nullptr, parameters));
    ASSERT_NE(driver, nullptr);

    const boost::intrusive_ptr<ITexture> texture = driver->getTexture("tex.png", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->hasStatus(ETS_BOUND | ETS_DATA_READY));
    // The cast is unchecked and relies on the texture coming from the GL driver created above.
    const auto* glTexture = static_cast<const CCommonGLDriverBase::CTextureBase*>(texture.get());
    ASSERT_NE(glTexture->GLName, 0u);

    drawTexture(glTexture->GLName, 16, 16);
    const Bytes pixels = gl.readPixels();
    EXPECT_EQ(pixels, expected);
    // The comparison above is an EXPECT, so the picture is written out even when the pixels
    // differ.
    travik::test::writeRgbaPng((::testing::TempDir() + "texture_manager_gl.png").c_str(), pixels, 16, 16);
}

} // namespace
} // namespace travik::video
