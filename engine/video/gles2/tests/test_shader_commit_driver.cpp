// The parameter commit inside the GL driver on Mesa: a sampler whose value
// is null samples the texture manager's not-found placeholder, bound by the
// driver to the sampler's unit, and the pixel drawn shows its colour.
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/gles2/tests/test_shader_commit_support.h"

namespace travik::video::test
{
namespace
{

class CCommitDriver : public COpenGLES2Driver
{
public:
    explicit CCommitDriver(const SDriverParameters& parameters) : COpenGLES2Driver(nullptr, parameters) {}

    using CProgrammableGLDriver::ParameterCommit;
};

const char* const TexturedVertex = R"(
attribute vec4 aPosition;
void main()
{
    gl_Position = aPosition;
}
)";

const char* const TexturedFragment = R"(
precision mediump float;
uniform sampler2D uTexture;
void main()
{
    gl_FragColor = texture2D(uTexture, vec2(0.5));
}
)";

TEST_F(CShaderCommitTest, NullSamplerDrawsTheDriversNotFoundPlaceholder)
{
    SDriverParameters parameters;
    parameters.WindowSize = {gl.width(), gl.height()};
    const boost::intrusive_ptr<CCommitDriver> driver(new CCommitDriver(parameters), false);
    ASSERT_TRUE(driver->initDriver());
    const auto shader = makeShader(TexturedVertex, TexturedFragment, {}, {}, {},
                                   {{"uTexture", ESPT_TEXTURE, ESPVT_SAMPLER2D}});
    ASSERT_NE(shader, nullptr);
    CGlobals globals;
    const SShaderParameterBinding binding{
        shader->parameter("uTexture"), globals.addParameter("Texture", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 0)};
    glUniform1i(glGetUniformLocation(program, "uTexture"), 7);
    // Unit 0 starts with a blue texture of the test's own, which a missing
    // bind would leave in place.
    GLuint blue = 0;
    glGenTextures(1, &blue);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, blue);
    const std::uint8_t bluePixel[4] = {0, 0, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, bluePixel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);

    std::uint8_t unit = 0;
    driver->ParameterCommit.commitBindings<CGlobalMaterialParameterManager>(*shader, globals, &binding,
                                                                            &binding + 1, unit);
    EXPECT_EQ(unit, 1);
    EXPECT_EQ(ints(program, "uTexture", 1), std::vector<GLint>{0});

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float corners[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, corners);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The not-found placeholder is (255, 0, 128).
    EXPECT_EQ(gl.pixel(1, 1), 0xFF0080FFu);
    glDeleteTextures(1, &blue);
}

} // namespace
} // namespace travik::video::test
