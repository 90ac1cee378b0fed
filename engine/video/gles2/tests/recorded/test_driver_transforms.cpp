// The driver's side of the shader matrices and the parameter commit on
// scripted GL: which transform changes draw pending batches first, the
// projection shaders receive after the depth fix-up, and what
// restoreShadowState sends again.
#include "engine/video/gles2/tests/recorded/ScriptedDriver.h"

#include "engine/video/material/IShader.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace travik::video::test
{
namespace
{

namespace gl = ::travik::test::gl;
using Matrix = core::CMatrix4<float>;

Matrix fromGlm(const glm::mat4& m)
{
    Matrix out(Matrix::EM4_NOTHING);
    std::memcpy(out.pointer(), glm::value_ptr(m), sizeof(float) * 16);
    return out;
}

// Reaches the program and vertex-array state that restoreShadowState sends.
class CShadowDriver : public CCountingDriver
{
public:
    using CCommonGLDriverBase::ShadowState;
    using IVideoDriver::CurrentShader;
};

class CPlainShader : public IShader
{
public:
    void releaseDriverSpecificResources() override {}
};

TEST(GLES2Transforms, ViewAndProjectionFlushAndShadersGetTheFixedUpProjection)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    driver->setTransform(ETS_WORLD, fromGlm(world));
    EXPECT_EQ(driver->Flushes, 0);
    driver->setTransform(ETS_VIEW,
                         fromGlm(glm::lookAtLH(glm::vec3(0, 0, -5), glm::vec3(0), glm::vec3(0, 1, 0))));
    EXPECT_EQ(driver->Flushes, 1);

    // Depth 0..1 becomes GL's -1..1: the same camera built for GL's range.
    const Matrix projection = fromGlm(glm::perspectiveLH_ZO(1.0f, 1.5f, 1.0f, 100.0f));
    driver->setTransform(ETS_PROJECTION, projection);
    EXPECT_EQ(driver->Flushes, 2);
    EXPECT_EQ(driver->getTransform(ETS_PROJECTION), projection);
    const Matrix expected = fromGlm(glm::perspectiveLH_NO(1.0f, 1.5f, 1.0f, 100.0f));
    const Matrix& sent = driver->getTransformForShader(ETS_PROJECTION);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(sent[i], expected[i], 1e-5f) << i;
    }
    EXPECT_EQ(driver->getTransformForShader(ETS_WORLD), fromGlm(world));
    EXPECT_EQ(driver->getTransformDirtyMask() & 0x78A52u, 0x78A52u);
}

TEST(GLES2Transforms, RestoreShadowStateResendsProgramAndVertexArrays)
{
    applyScript({});
    boost::intrusive_ptr<CShadowDriver> driver(new CShadowDriver, false);
    ASSERT_TRUE(driver->initDriver());
    const boost::intrusive_ptr<CPlainShader> shader = new CPlainShader;
    driver->CurrentShader = shader.get();
    driver->ShadowState.EnabledVertexAttributes = 0x5;
    gl::clearCalls();

    driver->restoreShadowState();
    // A shader that is no GLSL program has GL name 0.
    EXPECT_EQ(gl::callsOf("glUseProgram"), std::vector<std::string>{"glUseProgram(0)"});
    EXPECT_EQ(gl::callsOf("glEnableVertexAttribArray"),
              (std::vector<std::string>{"glEnableVertexAttribArray(0)", "glEnableVertexAttribArray(2)"}));
    // The scripted limit is 16 arrays: the other 14 are switched off.
    EXPECT_EQ(gl::count("glDisableVertexAttribArray"), 14u);
    driver->CurrentShader = nullptr;
}

} // namespace
} // namespace travik::video::test
