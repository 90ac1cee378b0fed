// GLSL code objects and programs compiled and linked by Mesa: what a linked
// program says about its inputs, and what a failed compile or link leaves.
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/tests/test_glsl_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace travik::video
{
namespace
{

using test::CGLSLTestDriver;

// Each attribute and uniform declared here is used in main, because GL lists only active ones and
// a linker may drop the rest. Offsets is read at index 2 for the same reason: a linker may shorten
// an array to its highest used element, and the test expects a size of 3. Wobble is a name the
// engine does not know.
constexpr const char* DescribedVertex = R"(
attribute highp vec4 Vertex;
attribute mediump vec3 Normal;
attribute mediump vec2 TexCoord0;
attribute mediump float Wobble;
uniform mediump mat4 WorldViewProjectionMatrix;
uniform mediump vec4 DiffuseColor;
uniform mediump vec3 LightPosition2;
uniform mediump vec3 LightDirection1;
uniform mediump vec2 Offsets[3];
uniform mediump float Time;
varying mediump vec4 v_color;
varying mediump vec2 v_uv;
void main(void)
{
    v_color = DiffuseColor + vec4(Normal + LightPosition2 + LightDirection1, Wobble) + vec4(Offsets[2], Offsets[0]);
    v_uv = TexCoord0;
    gl_Position = WorldViewProjectionMatrix * Vertex + vec4(Time);
}
)";

// Reads both varyings, which keeps the vertex inputs behind them active, and adds two uniforms to
// the six of the vertex source, for a total of 8.
constexpr const char* DescribedFragment = R"(
uniform mediump vec4 Tint;
uniform sampler2D Detail;
varying mediump vec4 v_color;
varying mediump vec2 v_uv;
void main(void)
{
    gl_FragColor = v_color * Tint * texture2D(Detail, v_uv);
}
)";

// Compiles and links with PlainFragment, but the pair has no uniform, which is enough for
// CGLSLShader to reject it.
constexpr const char* PlainVertex = "attribute highp vec4 Vertex;\n"
                                    "void main(void) { gl_Position = Vertex; }\n";
constexpr const char* PlainFragment = "void main(void) { gl_FragColor = vec4(1.0); }\n";

class CGLSLShaderTest : public test::CSharedGLTest<::testing::Test>
{
protected:
    // The source list ends with a null pointer. The constructor compiles at once with these
    // arguments, so tests can read isCompiled() without calling compileShader().
    boost::intrusive_ptr<CGLSLShaderCode> code(const char* source, E_SHADER_TYPE type)
    {
        const char* const sources[] = {source, nullptr};
        return new CGLSLShaderCode("code", sources, type, &m_driver, true);
    }

    // Compiles both codes and links them during construction. A failure does not show in the
    // returned pointer, which is set either way; ask isValid() or getProgram().
    boost::intrusive_ptr<CGLSLShader> program(const char* vertex, const char* fragment)
    {
        return new CGLSLShader(1, "program", code(vertex, EST_VERTEX_SHADER),
                               code(fragment, EST_FRAGMENT_SHADER), &m_driver, true);
    }

    CGLSLTestDriver m_driver;
    ::travik::test::CLogCatcher m_log;
};

// What one uniform's definition must say. A subId of 255 stands for a uniform without a number of
// its own.
struct SExpectedUniform
{
    E_SHADER_PARAMETER_TYPE type;
    E_SHADER_PARAMETER_VALUE_TYPE valueType;
    std::uint32_t arraySize;
    std::uint8_t subId;
};

TEST_F(CGLSLShaderTest, LinkedProgramDescribesAttributesAndUniforms)
{
    const auto shader = program(DescribedVertex, DescribedFragment);
    ASSERT_TRUE(shader->isValid());
    ASSERT_NE(shader->getProgram(), 0u);
    const GLuint gl = shader->getProgram();

    // Every active attribute has an entry at its GL location; only the known
    // names set a mask bit.
    ASSERT_EQ(shader->getVertexAttributeCount(), 4);
    std::map<std::string, std::uint16_t> attributes;
    // GL chooses the order of active attributes, so they are gathered by name and compared as a
    // map, not by position.
    for (std::uint8_t i = 0; i < shader->getVertexAttributeCount(); ++i)
    {
        const SVertexAttributeDef& def = shader->getVertexAttributeDefs()[i];
        EXPECT_EQ(def.Index, glGetAttribLocation(gl, def.Name.c_str())) << def.Name.c_str();
        attributes[def.Name.c_str()] = def.Attribute;
    }
    EXPECT_EQ(attributes, (std::map<std::string, std::uint16_t>{{"Vertex", EVA_POSITION},
                                                                {"Normal", EVA_NORMAL},
                                                                {"TexCoord0", EVA_TEXCOORD0},
                                                                {"Wobble", EVA_COUNT}}));
    // Wobble is listed with EVA_COUNT but sets no bit, so the mask has three bits for four
    // attributes.
    EXPECT_EQ(shader->getVertexAttributeMask(),
              (1u << EVA_POSITION) | (1u << EVA_NORMAL) | (1u << EVA_TEXCOORD0));

    // The number at the end of a light's name moves into SubID: "LightPosition2" becomes a light
    // position with 2. An array appears once, under the name of its first element, with its length
    // in ArraySize, so Offsets is one entry and not three.
    const std::map<std::string, SExpectedUniform> expected = {
        {"WorldViewProjectionMatrix", {ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4, 1, 255}},
        {"Time", {ESPT_TIME, ESPVT_FLOAT, 1, 255}},
        {"DiffuseColor", {ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4, 1, 255}},
        {"LightPosition2", {ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 1, 2}},
        {"LightDirection1", {ESPT_LIGHT_DIRECTION, ESPVT_FLOAT3, 1, 1}},
        {"Offsets[0]", {ESPT_CONSTANT, ESPVT_FLOAT2, 3, 255}},
        {"Tint", {ESPT_CONSTANT, ESPVT_FLOAT4, 1, 255}},
        {"Detail", {ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 0}},
    };
    // Uniforms of both sources are listed under ESS_STAGE0, Tint and Detail from the fragment
    // source among them, and ESS_STAGE1 stays empty.
    ASSERT_EQ(shader->getParameterCount(ESS_STAGE0), expected.size());
    EXPECT_EQ(shader->getAutomaticParameterCount(ESS_STAGE0), 2);
    EXPECT_EQ(shader->getParameterCount(ESS_STAGE1), 0);
    for (std::uint16_t i = 0; i < shader->getParameterCount(ESS_STAGE0); ++i)
    {
        const SShaderParameterDef& def = shader->getParameterDefs(ESS_STAGE0)[i];
        const std::string name = def.Name.c_str();
        // Stops the test on an unexpected name before at() below would throw for it.
        ASSERT_EQ(expected.count(name), 1u) << name;
        const SExpectedUniform& want = expected.at(name);
        EXPECT_EQ(def.Type, want.type) << name;
        EXPECT_EQ(def.ValueType, want.valueType) << name;
        EXPECT_EQ(def.ArraySize, want.arraySize) << name;
        EXPECT_EQ(def.SubID, want.subId) << name;
        // Offset holds the uniform's GL location here, not a byte position.
        EXPECT_EQ(static_cast<GLint>(def.Offset), glGetUniformLocation(gl, name.c_str())) << name;
        // Automatic parameters come first. With two of them, indexes 0 and 1 must be automatic and
        // 2 to 7 must not, so code can split the list by the count alone.
        EXPECT_EQ(detail::isAutomaticParameterType(def.Type), i < 2) << name;
    }
    // The names mention lights 2 and 1, and the lower number is the expected answer.
    EXPECT_EQ(shader->getFirstLight(), 1);
}

TEST_F(CGLSLShaderTest, CompileErrorLogsTheCompilersMessage)
{
    const auto broken = code("void main(void) { gl_FragColor = undeclared; }\n", EST_FRAGMENT_SHADER);
    EXPECT_FALSE(broken->isCompiled());
    ASSERT_EQ(m_log.entries.size(), 1u);
    EXPECT_EQ(m_log.entries[0].level, ELL_ERROR);
    const std::string& text = m_log.entries[0].text;
    // rfind with position 0 can match only at the start, so this is a prefix test. The compiler's
    // own text follows the line end, and the next check looks for the offending identifier in it.
    EXPECT_EQ(text.rfind("GLSL fargment shader failed to compile\n", 0), 0u) << text;
    EXPECT_NE(text.find("undeclared"), std::string::npos) << text;

    const auto good = code(PlainVertex, EST_VERTEX_SHADER);
    EXPECT_TRUE(good->isCompiled());
    // A compiled code is not compiled again.
    EXPECT_FALSE(good->compileShader());
    EXPECT_TRUE(good->isCompiled());
    // Still the one entry from the broken code: refusing to compile again returns false without
    // logging an error.
    EXPECT_EQ(m_log.entries.size(), 1u);
}

// Every way linking fails leaves the program deleted and the shader invalid,
// so that no manager keeps a program that cannot draw.
TEST_F(CGLSLShaderTest, LinkFailuresClearTheValidFlag)
{
    // The first pair compiles and fails only in the linker, because the fragment source reads a
    // varying that the vertex source never declares. The second links and is refused afterwards.
    // Each message is the expected start of the last log entry, since the linker's text may follow
    // it.
    struct SCase
    {
        const char* vertex;
        const char* fragment;
        const char* message;
    } const cases[] = {
        {PlainVertex, "varying mediump vec4 v_missing;\nvoid main(void) { gl_FragColor = v_missing; }\n",
         "program : GLSL shader program failed to link\n"},
        // No active uniform: nothing a pass could bind or the driver commit.
        {PlainVertex, PlainFragment, "program: failed to find uniform information"},
    };
    for (const SCase& c : cases)
    {
        m_log.entries.clear();
        const auto shader = program(c.vertex, c.fragment);
        EXPECT_FALSE(shader->isValid()) << c.message;
        // The handle goes back to 0, so a caller that skips isValid() does not get the name of a
        // deleted program.
        EXPECT_EQ(shader->getProgram(), 0u) << c.message;
        ASSERT_FALSE(m_log.entries.empty());
        EXPECT_EQ(m_log.entries.back().text.rfind(c.message, 0), 0u) << m_log.entries.back().text;
        EXPECT_EQ(m_log.entries.back().level, ELL_ERROR);
    }
}

TEST_F(CGLSLShaderTest, RelinkAndRegenerationKeepOneDescription)
{
    const auto shader = program(DescribedVertex, DescribedFragment);
    ASSERT_TRUE(shader->isValid());
    const GLuint first = shader->getProgram();
    // Linking again describes the program again. The old description has to be replaced: if
    // entries were appended, the counts below would be 16 and 8 in place of 8 and 4.
    ASSERT_TRUE(shader->linkProgram());
    EXPECT_EQ(shader->getParameterCount(ESS_STAGE0), 8);
    EXPECT_EQ(shader->getVertexAttributeCount(), 4);

    // After a lost context the codes compile again into new objects and the
    // program is made, linked and described anew.
    const GLuint oldVertex = shader->getVertexCode()->getShaderObject();
    ASSERT_TRUE(shader->rmRegenerateShader(&m_driver));
    // The old program and vertex shader have not been deleted at this point, so GL cannot hand out
    // their names again and a different name proves a new object.
    EXPECT_NE(shader->getProgram(), first);
    EXPECT_NE(shader->getVertexCode()->getShaderObject(), oldVertex);
    EXPECT_TRUE(shader->getVertexCode()->isCompiled());
    EXPECT_EQ(shader->getParameterCount(ESS_STAGE0), 8);
    EXPECT_EQ(shader->getAutomaticParameterCount(ESS_STAGE0), 2);
    EXPECT_EQ(shader->getVertexAttributeCount(), 4);
    EXPECT_EQ(shader->getVertexAttributeMask(),
              (1u << EVA_POSITION) | (1u << EVA_NORMAL) | (1u << EVA_TEXCOORD0));

    // The objects of the "lost" context are still ours to delete here.
    glDeleteProgram(first);
    glDeleteShader(oldVertex);
}

} // namespace
} // namespace travik::video
