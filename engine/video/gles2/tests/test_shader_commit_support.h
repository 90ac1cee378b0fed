/*
 * Compiles two GLSL stages into a live program, describes its uniforms to the parameter commit and
 * reads the committed values back from GL. A test calls makeShader, which links the program, makes
 * it current and wraps it in a CProgramShader whose tables hold the locations GL reports. The test
 * then runs the commit and compares what floats and ints read from the program, or what
 * CCommitHost recorded. The GL context has to exist before any of this, and the program has to be
 * linked before a uniform is looked up.
 */
#pragma once

// A real GLSL program on Mesa described to the parameter commit as the GL
// driver's programs are: per stage a table of uniform definitions whose
// Offset is the uniform's location, automatic ones first. The host records
// what the commit asks of the driver.
#include "engine/core/InitializationSteps.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/CShaderParameterCommit.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/IShader.h"

#include <GLES2/gl2.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <utility>
#include <vector>

namespace travik::video::test
{

// Copies in memory order without transposing, so a glm translation by (1, 2, 3) lands in elements
// 12, 13 and 14 of the engine matrix.
inline core::CMatrix4<float> toMatrix(const glm::mat4& m)
{
    core::CMatrix4<float> out(core::CMatrix4<float>::EM4_NOTHING);
    for (int i = 0; i < 16; ++i)
    {
        out[i] = glm::value_ptr(m)[i];
    }
    return out;
}

inline std::vector<float> elements(const glm::mat4& m)
{
    return std::vector<float>(glm::value_ptr(m), glm::value_ptr(m) + 16);
}

// Element by element, relative to the size of the expected value.
inline void expectFloats(const std::vector<float>& actual, const std::vector<float>& expected,
                         const char* what, float tolerance = 2e-4f)
{
    // A size mismatch returns from this helper before the loop could index past the end of actual;
    // the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        // The floor of 1 makes the tolerance absolute for small values: an expected 50 may be off
        // by 0.01, an expected 0.001 by 0.0002.
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0f, std::abs(expected[i])))
            << what << " [" << i << "]";
    }
}

// Filled by position in braces; leaving out the last value gives a single element, not an array.
struct SUniform
{
    const char* name;
    E_SHADER_PARAMETER_TYPE type;
    E_SHADER_PARAMETER_VALUE_TYPE valueType;
    std::uint32_t arraySize = 1;
};

// The definition tables are members filled once in the constructor, so the pointers given to
// setParameterDefs stay valid as long as the shader lives.
class CProgramShader : public IShader
{
public:
    // Each stage: the automatic uniforms, then the bindable ones.
    CProgramShader(GLuint program, std::vector<SUniform> automatic0, std::vector<SUniform> bindable0,
                   std::vector<SUniform> automatic1 = {}, std::vector<SUniform> bindable1 = {})
        : IShader(0, "program"), m_program(program)
    {
        fill(ESS_STAGE0, automatic0, bindable0);
        fill(ESS_STAGE1, automatic1, bindable1);
    }

    void releaseDriverSpecificResources() override {}

    // The binding's parameter word of a uniform by name.
    std::uint16_t parameter(const char* name) const
    {
        // Stage 0 is searched first, so a name listed in both stages yields the word of stage 0.
        for (const E_SHADER_STAGE stage : {ESS_STAGE0, ESS_STAGE1})
        {
            const std::vector<std::string>& names = m_names[stage];
            for (std::size_t i = 0; i < names.size(); ++i)
            {
                if (names[i] == name)
                {
                    // The low 15 bits are the index into the stage's table, automatic uniforms
                    // counted, and the top bit marks stage 1: the third uniform of stage 1 gives
                    // 0x8002.
                    return static_cast<std::uint16_t>(i | (stage == ESS_STAGE1 ? 0x8000 : 0));
                }
            }
        }
        ADD_FAILURE() << "no uniform " << name;
        // ADD_FAILURE does not leave the function, so a word still has to be returned; this one is
        // an index far beyond the small test tables.
        return 0x7FFF;
    }
    bool allFound() const { return m_missing.empty(); }
    const std::string& missing() const { return m_missing; }

private:
    // Appends both lists to one table and passes the length of the first as the boundary. With two
    // automatic and three bindable uniforms the table has five entries and the bindable ones start
    // at index 2.
    void fill(E_SHADER_STAGE stage, const std::vector<SUniform>& automatic,
              const std::vector<SUniform>& bindable)
    {
        for (const std::vector<SUniform>* part : {&automatic, &bindable})
        {
            for (const SUniform& uniform : *part)
            {
                SShaderParameterDef def;
                def.Type = uniform.type;
                def.ValueType = uniform.valueType;
                def.ArraySize = uniform.arraySize;
                // GL answers -1 for a misspelt name and also for a uniform the linker dropped
                // because the shader does not use it.
                const GLint location = glGetUniformLocation(m_program, uniform.name);
                if (location < 0)
                {
                    m_missing += std::string(uniform.name) + " ";
                }
                // A missing uniform is still entered, with -1 turned into 0xFFFFFFFF, so that the
                // indices of the uniforms after it do not shift.
                def.Offset = static_cast<std::uint32_t>(location);
                m_definitions[stage].push_back(def);
                m_names[stage].push_back(uniform.name);
            }
        }
        // Has to follow the loops, because push_back may reallocate the table and leave an earlier
        // data pointer dangling.
        setParameterDefs(stage, m_definitions[stage].data(),
                         static_cast<std::uint16_t>(m_definitions[stage].size()),
                         static_cast<std::uint16_t>(automatic.size()));
    }

    GLuint m_program;
    std::vector<SShaderParameterDef> m_definitions[ESS_COUNT];
    std::vector<std::string> m_names[ESS_COUNT];
    std::string m_missing;
};

// A texture whose status a test sets.
class CStatusTexture : public CRecordingTexture
{
public:
    explicit CStatusTexture(E_TEXTURE_TYPE type = ETT_2D, const char* name = "texture")
        : CRecordingTexture(name, nullptr, descOf(type))
    {
    }
    using ITexture::setStatus;

private:
    // Static because it runs while the base class is being initialised, before the object's own
    // members exist.
    static STextureDesc descOf(E_TEXTURE_TYPE type)
    {
        STextureDesc desc;
        desc.Type = type;
        return desc;
    }
};

// Global parameters whose values give their references back with them, as
// the driver's clearParameters does before the manager goes.
class CGlobals : public CGlobalMaterialParameterManager
{
public:
    CGlobals() = default;
    ~CGlobals() { clearParameters(); }
    CGlobals(const CGlobals&) = delete;
    CGlobals& operator=(const CGlobals&) = delete;
};

// Answers the commit from public fields that a test can set beforehand, and keeps texture calls in
// the order they came.
class CCommitHost : public IShaderParameterCommitHost
{
public:
    CCommitHost()
        : placeHolders{new CStatusTexture(ETT_2D, "not found"), new CStatusTexture(ETT_2D, "bind failed")}
    {
    }

    // Keeps a bare pointer and takes no reference, so compare entries while the textures are still
    // alive.
    void bindTexture(std::uint8_t unit, ITexture* texture) override { bound.emplace_back(unit, texture); }
    ITexture* getPlaceHolder(E_PLACEHOLDER_KIND kind, E_TEXTURE_TYPE type) override
    {
        // The requested type is just recorded: both placeholders are 2D, whatever type was asked
        // for. The kind is used as an index and must be 0 or 1.
        placeHolderRequests.emplace_back(kind, type);
        return placeHolders[kind].get();
    }
    float getPointSize() const override { return pointSize; }
    core::rect<std::int32_t> getCurrentViewport() const override { return viewport; }
    std::uint32_t getTimeMilliseconds() const override { return milliseconds; }
    const core::CMatrix4<float>& getGivenTransform(E_TRANSFORMATION_STATE state) const override
    {
        return given[state];
    }

    boost::intrusive_ptr<CStatusTexture> placeHolders[2];
    std::vector<std::pair<std::uint8_t, ITexture*>> bound;
    std::vector<std::pair<E_PLACEHOLDER_KIND, E_TEXTURE_TYPE>> placeHolderRequests;
    float pointSize = 1.0f;
    core::rect<std::int32_t> viewport;
    std::uint32_t milliseconds = 0;
    core::CMatrix4<float> given[ETS_COUNT];
};

// False, with GL's log in a test failure, when the status query fails.
template <class GetStatus, class GetLog>
bool succeeded(GLuint object, GLenum status, GetStatus getStatus, GetLog getLog)
{
    // Starts at 0 so that a query which GL rejects, leaving the variable untouched, counts as a
    // failure.
    GLint ok = 0;
    getStatus(object, status, &ok);
    if (ok)
    {
        return true;
    }
    char log[2048] = {};
    getLog(object, sizeof(log), nullptr, log);
    ADD_FAILURE() << log;
    return false;
}

// Compiles and links the two stages and makes the program current; 0 when
// that fails.
inline GLuint buildProgram(const char* vertex, const char* fragment)
{
    const auto compile = [](GLenum kind, const char* text) -> GLuint
    {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        // The result is not acted on here. A stage that failed to compile is still attached, and
        // the link then fails and makes buildProgram return 0.
        succeeded(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog);
        return shader;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    // Attribute locations take effect at link time, so this has to come before glLinkProgram;
    // tests can then feed positions through attribute 0.
    glBindAttribLocation(program, 0, "aPosition");
    glLinkProgram(program);
    if (!succeeded(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog))
    {
        return 0;
    }
    // In GLES2 the glUniform calls write to the current program, so without this the committed
    // values would not reach it.
    glUseProgram(program);
    return program;
}

// A context, the engine's interned names, a matrix cache and a committer.
class CShaderCommitTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { travik::init(); }

    // A fatal failure here makes gtest skip the test body, so no GL call is made without a
    // context.
    void SetUp() override { ASSERT_TRUE(gl.valid()) << gl.failure(); }

    // The program of the two stages, described to the commit with the given
    // automatic and bindable uniforms per stage.
    boost::intrusive_ptr<CProgramShader> makeShader(const char* vertex, const char* fragment,
                                                    std::vector<SUniform> automatic0,
                                                    std::vector<SUniform> bindable0,
                                                    std::vector<SUniform> automatic1 = {},
                                                    std::vector<SUniform> bindable1 = {})
    {
        program = buildProgram(vertex, fragment);
        if (program == 0)
        {
            // The build has already reported its failure; callers have to check for null before
            // using the shader.
            return nullptr;
        }
        boost::intrusive_ptr<CProgramShader> shader =
            new CProgramShader(program, automatic0, bindable0, automatic1, bindable1);
        // Missing uniforms fail the test but the shader is still returned, because a fatal
        // assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(shader->allFound()) << shader->missing();
        return shader;
    }

    // GL writes as many floats as the uniform's type has, whatever count says, so the buffer has
    // room for a mat4. Elements GL did not write stay -99: asking for 4 of a vec3 gives -99 last.
    std::vector<float> floats(GLuint program, const char* name, int count)
    {
        std::vector<float> out(16, -99.0f);
        glGetUniformfv(program, glGetUniformLocation(program, name), out.data());
        out.resize(count);
        return out;
    }
    std::vector<GLint> ints(GLuint program, const char* name, int count)
    {
        // Four elements cover an ivec4; a sampler fills just the first, with its texture unit.
        std::vector<GLint> out(4, -99);
        glGetUniformiv(program, glGetUniformLocation(program, name), out.data());
        out.resize(count);
        return out;
    }

    // Declared before the other members so that the context is created first and destroyed last.
    travik::test::COffscreenGL gl{4, 4};
    GLuint program = 0;
    CShaderMatrixCache matrices;
    CCommitHost host;
    // Constructed from the cache and the host, so both have to be declared above it.
    CShaderParameterCommit commit{matrices, host};
};

} // namespace travik::video::test
