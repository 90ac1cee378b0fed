// The parameter commit on a real GLSL program: values are read back from GL
// with glGetUniform, and every commit must leave no GL error (a uniform sent
// with the wrong glUniform variant would raise one and change nothing).
#include "engine/video/gles2/tests/test_shader_commit_support.h"

#include "engine/video/CLight.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterial.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <string>

namespace travik::video::test
{
namespace
{

using Matrix = core::CMatrix4<float>;
using Host = IShaderParameterCommitHost;

// Expected for matrix parameters that were added but never set. Uniforms of a fresh program read
// as zeros, so finding the identity also proves that the commit sent something.
const std::vector<float> Identity = elements(glm::mat4(1.0f));

// Every uniform, and both elements of each array, feeds gl_Position. A linker may drop a uniform
// that has no effect, its location would then be -1, and the values could not be read back. The
// position itself has no meaning.
const char* const BindingVertex = R"(
uniform vec4 uColors[2];
uniform mat4 uMatrices[2];
uniform mat4 uNullMatrix;
uniform ivec3 uInts;
uniform vec2 uFloats[2];
uniform vec4 uTint;
uniform vec4 uLight;
uniform float uMissing;
uniform float uByte;
attribute vec4 aPosition;
void main()
{
    vec4 sum = uColors[0] + uColors[1] + uMatrices[0] * aPosition + uMatrices[1] * aPosition
             + uNullMatrix * aPosition + vec4(vec3(uInts), 0.0) + vec4(uFloats[0], uFloats[1]) + uTint + uLight;
    gl_Position = sum + vec4(uMissing + uByte);
}
)";

// The four samplers and the bias all feed gl_FragColor so that they stay active after linking.
// GLSL ES gives fragment shaders no default float precision, hence the precision line. One sampler
// is a cube, so its placeholder has to match the sampler's kind and not just be some texture.
const char* const BindingFragment = R"(
precision mediump float;
uniform sampler2D uTexture;
uniform sampler2D uNullTexture;
uniform samplerCube uFailedCube;
uniform sampler2D uSubstituted;
uniform float uBias;
void main()
{
    gl_FragColor = texture2D(uTexture, vec2(0.5)) + texture2D(uNullTexture, vec2(0.5))
                 + textureCube(uFailedCube, vec3(1.0)) + texture2D(uSubstituted, vec2(0.5)) + vec4(uBias);
}
)";

// Fixture for uniforms whose values come from a parameter source. A test fills a global parameter
// set, pairs uniforms with source ids through bind, runs commitBindings over the collected pairs
// and reads the uniforms back from GL.
class CBindingCommitTest : public CShaderCommitTest
{
protected:
    void SetUp() override
    {
        CShaderCommitTest::SetUp();
        // The uniforms are declared in the second list of each stage, the one for bound
        // parameters; the empty first lists mean that no driver-computed value is sent here. A
        // uniform's parameter type can differ from its source's, as with uLight, which asks for a
        // light's position.
        shader = makeShader(BindingVertex, BindingFragment, {},
                            {{"uColors", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4, 2},
                             {"uMatrices", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4, 2},
                             {"uNullMatrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4},
                             {"uInts", ESPT_CONSTANT, ESPVT_INT3},
                             {"uFloats", ESPT_CONSTANT, ESPVT_FLOAT2, 2},
                             {"uTint", ESPT_COLOR, ESPVT_FLOAT4},
                             {"uLight", ESPT_LIGHT_POSITION, ESPVT_FLOAT4},
                             {"uMissing", ESPT_CONSTANT, ESPVT_FLOAT},
                             {"uByte", ESPT_CONSTANT, ESPVT_FLOAT}},
                            {},
                            {{"uTexture", ESPT_TEXTURE, ESPVT_SAMPLER2D},
                             {"uNullTexture", ESPT_TEXTURE, ESPVT_SAMPLER2D},
                             {"uFailedCube", ESPT_TEXTURE, ESPVT_SAMPLERCUBE},
                             {"uSubstituted", ESPT_TEXTURE, ESPVT_SAMPLER2D},
                             {"uBias", ESPT_TEXTURE_BIAS, ESPVT_FLOAT}});
        // A fatal failure in SetUp keeps the test body from running, so the tests can use shader
        // without checking it again.
        ASSERT_NE(shader, nullptr);
        // Sentinels show which uniforms a commit left alone.
        glUniform1f(glGetUniformLocation(program, "uMissing"), 7.0f);
        // glUniform1f writes to the program in use, so the new program has to be current at this
        // point. The two values differ from each other and from the zero a fresh uniform holds.
        glUniform1f(glGetUniformLocation(program, "uByte"), 8.0f);
    }

    // Pairs a uniform with the id of its source. The order of the calls is the order of the
    // commit, which matters for samplers because texture units are handed out along the way.
    void bind(const char* uniform, std::uint16_t source)
    {
        bindings.push_back({shader->parameter(uniform), source});
    }

    boost::intrusive_ptr<CProgramShader> shader;
    // Passed to the commit as a pointer range, so it must not grow while a commit runs.
    std::vector<SShaderParameterBinding> bindings;
};

// Pairs sources with uniforms across value types: byte colours and float colours go to vec4, a
// light to a vec4, and integers and float pairs to their own kinds. Two bindings are expected to
// send nothing.
TEST_F(CBindingCommitTest, GlobalValuesReachTheirUniforms)
{
    CGlobals globals;
    // The returned id is what bind takes as the source.
    const auto add = [&](const char* name, E_SHADER_PARAMETER_VALUE_TYPE type, std::uint32_t count = 1)
    { return globals.addParameter(name, ESPT_CONSTANT, type, count, 0xFF); };
    // Channels are bytes from 0 to 255 and arrive as floats from 0 to 1, red first: (255, 0, 0,
    // 255) is expected as (1, 0, 0, 1).
    const std::uint16_t colors = add("colors", ESPVT_COLOR, 2);
    ASSERT_TRUE(globals.setParameter(colors, 0u, SColor(255, 0, 0, 255)));
    ASSERT_TRUE(globals.setParameter(colors, 1u, SColor(0, 0, 255, 255)));
    // Element 0 is left unset on purpose, so one array holds a null matrix followed by a real one.
    const std::uint16_t matrices = add("matrices", ESPVT_FLOAT4X4, 2);
    // A translation shows a transposed send: its 1, 2, 3 must land in elements 12 to 14 of the
    // sixteen, not in 3, 7 and 11.
    const glm::mat4 second = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(globals.setParameter(matrices, 1u, toMatrix(second)));
    const std::uint16_t nullMatrix = add("nullMatrix", ESPVT_FLOAT4X4);
    const std::uint16_t integers = add("integers", ESPVT_INT3);
    ASSERT_TRUE(globals.setParameter(integers, 0u, core::vector3d<std::int32_t>(4, -5, 6)));
    // Just the second pair is set and checked, so the commit has to reach past the first element
    // of the array.
    const std::uint16_t pairs = add("pairs", ESPVT_FLOAT2, 2);
    ASSERT_TRUE(globals.setParameter(pairs, 1u, core::vector2d<float>(0.5f, -1.5f)));
    const std::uint16_t tint = add("tint", ESPVT_COLORF);
    ASSERT_TRUE(globals.setParameter(tint, 0u, SColorf(0.25f, 0.5f, 0.75f, 1.0f)));
    // The source is a whole light; the uniform's type, ESPT_LIGHT_POSITION, picks the part that is
    // sent.
    const std::uint16_t light = add("light", ESPVT_LIGHT);
    const auto sun = CLight::allocate();
    sun->Type = ELT_DIRECTIONAL;
    // Third column (0, 0, 1), placed away from the origin.
    sun->setAbsoluteTransformation(toMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 6.0f, 7.0f))));
    ASSERT_TRUE(globals.setParameter(light, 0u, sun));
    const std::uint16_t byte = add("byte", ESPVT_UBYTE);

    bind("uColors", colors);
    bind("uMatrices", matrices);
    bind("uNullMatrix", nullMatrix);
    bind("uInts", integers);
    bind("uFloats", pairs);
    bind("uTint", tint);
    bind("uLight", light);
    bind("uMissing", 999); // no global parameter has this id
    bind("uByte", byte);
    // Passed by reference as the next free texture unit. No sampler is bound in this test, so it
    // must come back as 0.
    std::uint8_t unit = 0;
    commit.commitBindings<CGlobalMaterialParameterManager>(*shader, globals, bindings.data(),
                                                           bindings.data() + bindings.size(), unit);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(unit, 0);

    expectFloats(floats(program, "uColors[0]", 4), {1, 0, 0, 1}, "first colour");
    expectFloats(floats(program, "uColors[1]", 4), {0, 0, 1, 1}, "second colour");
    expectFloats(floats(program, "uMatrices[0]", 16), Identity, "null matrix element");
    expectFloats(floats(program, "uMatrices[1]", 16), elements(second), "matrix element");
    expectFloats(floats(program, "uNullMatrix", 16), Identity, "single null matrix");
    EXPECT_EQ(ints(program, "uInts", 3), (std::vector<GLint>{4, -5, 6}));
    expectFloats(floats(program, "uFloats[1]", 2), {0.5f, -1.5f}, "float2 array");
    expectFloats(floats(program, "uTint", 4), {0.25f, 0.5f, 0.75f, 1.0f}, "colorf");
    // A directional light gives its direction, the third column, with w = 0. A send of its place
    // would show 5, 6, 7 here.
    expectFloats(floats(program, "uLight", 4), {0, 0, 1, 0}, "directional light position");
    expectFloats(floats(program, "uMissing", 1), {7.0f}, "binding without source");
    expectFloats(floats(program, "uByte", 1), {8.0f}, "ubyte");
}

// The uniform arrays have two elements and their sources one, so the commit has to send the
// smaller count. Sending two would read the neighbour's value and change the second element.
TEST_F(CBindingCommitTest, UniformArrayLongerThanItsSourceTakesOnlyTheSourcesElements)
{
    // Each one-element source is followed in the value block by a neighbour
    // that reading past it would send.
    CGlobals globals;
    const auto add = [&](const char* name, E_SHADER_PARAMETER_VALUE_TYPE type)
    { return globals.addParameter(name, ESPT_CONSTANT, type, 1, 0xFF); };
    const std::uint16_t color = add("color", ESPVT_COLOR);
    ASSERT_TRUE(globals.setParameter(color, 0u, SColor(0, 255, 0, 255)));
    // Must be added right after its source to lie behind it. If the commit read on, uColors[1]
    // would turn white, (1, 1, 1, 1), instead of keeping its 9s.
    ASSERT_TRUE(globals.setParameter(add("nextColor", ESPVT_COLOR), 0u, SColor(255, 255, 255, 255)));
    const std::uint16_t matrix = add("matrix", ESPVT_FLOAT4X4);
    // Scaled by 3, so it differs from both the identity and the zeros that uMatrices[1] starts
    // with. The source matrix before it stays unset and is expected as the identity.
    const glm::mat4 next = glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
    ASSERT_TRUE(globals.setParameter(add("nextMatrix", ESPVT_FLOAT4X4), 0u, toMatrix(next)));
    const float sentinel[4] = {9, 9, 9, 9};
    // Elements of a uniform array have locations of their own, so the second can be marked without
    // touching the first.
    glUniform4fv(glGetUniformLocation(program, "uColors[1]"), 1, sentinel);

    bind("uColors", color);
    bind("uMatrices", matrix);
    std::uint8_t unit = 0;
    commit.commitBindings<CGlobalMaterialParameterManager>(*shader, globals, bindings.data(),
                                                           bindings.data() + bindings.size(), unit);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expectFloats(floats(program, "uColors[0]", 4), {0, 1, 0, 1}, "the source's colour");
    expectFloats(floats(program, "uColors[1]", 4), {9, 9, 9, 9}, "past the source");
    expectFloats(floats(program, "uMatrices[0]", 16), Identity, "the source's matrix");
    // Uniforms start at zero in a freshly linked program.
    expectFloats(floats(program, "uMatrices[1]", 16), std::vector<float>(16, 0.0f), "past the source");
}

// Covers four states of a texture source: ready, never set, failed to bind, and still loading with
// a substitute. A fifth binding reads a number from a texture instead of sampling it.
TEST_F(CBindingCommitTest, SamplersTakeUnitsAndPlaceholders)
{
    CGlobals globals;
    const auto add = [&](const char* name, E_SHADER_PARAMETER_VALUE_TYPE type)
    { return globals.addParameter(name, ESPT_TEXTURE, type, 1, 0); };
    const boost::intrusive_ptr<CStatusTexture> texture = new CStatusTexture();
    texture->setStatus(ETS_DATA_READY);
    texture->setLODBias(1.5f);
    // Made as a cube map because its placeholder must be one too: a 2D texture cannot serve a
    // samplerCube.
    const boost::intrusive_ptr<CStatusTexture> failedCube = new CStatusTexture(ETT_CUBE_MAP);
    failedCube->setStatus(ETS_BIND_FAILED);
    // Not ready yet: its substitute is drawn, with the texture's sampling.
    const boost::intrusive_ptr<CStatusTexture> loading = new CStatusTexture();
    const boost::intrusive_ptr<CStatusTexture> substitute = new CStatusTexture();
    loading->setSubstitute(substitute);
    // Set on the loading texture, yet checked on the substitute after the commit, which has to
    // carry the wrap mode over.
    loading->setWrapS(ETC_MIRROR);

    const std::uint16_t ready = add("ready", ESPVT_SAMPLER2D);
    ASSERT_TRUE(globals.setParameter(ready, 0u, boost::intrusive_ptr<ITexture>(texture)));
    // Never given a texture, so the commit has to ask for the not-found placeholder.
    const std::uint16_t missing = add("missing", ESPVT_SAMPLER2D);
    const std::uint16_t cube = add("cube", ESPVT_SAMPLERCUBE);
    ASSERT_TRUE(globals.setParameter(cube, 0u, boost::intrusive_ptr<ITexture>(failedCube)));
    const std::uint16_t pending = add("pending", ESPVT_SAMPLER2D);
    ASSERT_TRUE(globals.setParameter(pending, 0u, boost::intrusive_ptr<ITexture>(loading)));

    bind("uTexture", ready);
    bind("uNullTexture", missing);
    bind("uFailedCube", cube);
    bind("uSubstituted", pending);
    // Shares its source with uTexture. The uniform's type makes the difference: one gets a unit
    // number, the other the LOD bias of 1.5.
    bind("uBias", ready);
    // Starts at 1, not 0, to show that the commit counts on from the caller's unit. Four samplers
    // take units 1 to 4, which leaves 5 as the next free one.
    std::uint8_t unit = 1;
    commit.commitBindings<CGlobalMaterialParameterManager>(*shader, globals, bindings.data(),
                                                           bindings.data() + bindings.size(), unit);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Units count on from the caller's; the bias takes none.
    EXPECT_EQ(unit, 5);
    const std::vector<std::pair<std::uint8_t, ITexture*>> expectedBinds = {
        {1, texture.get()},
        {2, host.placeHolders[Host::EPK_NOT_FOUND].get()},
        {3, host.placeHolders[Host::EPK_BIND_FAILED].get()},
        {4, substitute.get()}};
    EXPECT_EQ(host.bound, expectedBinds);
    // Two requests and no more: the loading texture is covered by its substitute. The kind follows
    // the reason and the texture type follows the sampler.
    const std::vector<std::pair<Host::E_PLACEHOLDER_KIND, E_TEXTURE_TYPE>> expectedRequests = {
        {Host::EPK_NOT_FOUND, ETT_2D}, {Host::EPK_BIND_FAILED, ETT_CUBE_MAP}};
    EXPECT_EQ(host.placeHolderRequests, expectedRequests);
    EXPECT_EQ(substitute->getWrapS(), ETC_MIRROR);

    // A sampler uniform holds the number of its texture unit, so it is read back as an integer and
    // must match the unit in the recorded bind.
    EXPECT_EQ(ints(program, "uTexture", 1), std::vector<GLint>{1});
    EXPECT_EQ(ints(program, "uNullTexture", 1), std::vector<GLint>{2});
    EXPECT_EQ(ints(program, "uFailedCube", 1), std::vector<GLint>{3});
    EXPECT_EQ(ints(program, "uSubstituted", 1), std::vector<GLint>{4});
    expectFloats(floats(program, "uBias", 1), {1.5f}, "texture bias");
}

// One uniform for each width the light cases send, all of them used so that they stay active.
const char* const LightVertex = R"(
uniform vec4 uVector4;
uniform vec3 uVector3;
uniform float uScalar;
attribute vec4 aPosition;
void main()
{
    gl_Position = aPosition + uVector4 + vec4(uVector3, uScalar);
}
)";

// Calls commitLightParameter directly with hand-made definitions, so neither a parameter source
// nor a shader object takes part. Each row names a light type, the member asked for, the value
// type and the target uniform.
TEST_F(CShaderCommitTest, LightMembersByTypeAndValueType)
{
    program = buildProgram(LightVertex, "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(program, 0u);
    // The light is turned a quarter about z and placed at (5, 6, 7): its
    // third column stays (0, 0, 1).
    const glm::mat4 placed = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7)),
                                         glm::radians(90.0f), glm::vec3(0, 0, 1));
    // The object is moved by (1, 2, 3) and scaled by 2, so its inverse
    // halves: positions in object space are (p - (1, 2, 3)) / 2.
    matrices.setWorld(
        toMatrix(glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), glm::vec3(2.0f))));
    // In object space the light sits at ((5, 6, 7) - (1, 2, 3)) / 2 = (2, 2, 2), with w = 1. The
    // expected direction is that four-vector divided by its length, sqrt(4 + 4 + 4 + 1) =
    // sqrt(13).
    const float inv13 = 1.0f / std::sqrt(13.0f);
    // The attenuation row declares FLOAT4 but targets a vec3, so it passes only if three floats
    // are sent; glUniform4fv would raise an error there. Rows with an empty list combine a member
    // and a value type for which the uniform must stay untouched.
    const struct
    {
        E_LIGHT_TYPE light;
        E_SHADER_PARAMETER_TYPE type;
        E_SHADER_PARAMETER_VALUE_TYPE valueType;
        const char* uniform;
        std::vector<float> expected; // empty: nothing sent
    } cases[] = {
        {ELT_DIRECTIONAL, ESPT_LIGHT_POSITION, ESPVT_FLOAT4, "uVector4", {0, 0, 1, 0}},
        {ELT_POINT, ESPT_LIGHT_POSITION, ESPVT_FLOAT4, "uVector4", {5, 6, 7, 1}},
        {ELT_SPOT, ESPT_LIGHT_POSITION, ESPVT_FLOAT3, "uVector3", {5, 6, 7}},
        {ELT_POINT, ESPT_LIGHT_POSITION, ESPVT_FLOAT, "uScalar", {}},
        {ELT_POINT, ESPT_LIGHT_DIRECTION, ESPVT_FLOAT4, "uVector4", {0, 0, 1, 0}},
        {ELT_DIRECTIONAL, ESPT_LIGHT_POSITION_OS, ESPVT_FLOAT4, "uVector4", {0, 0, 1, 0}},
        {ELT_POINT, ESPT_LIGHT_POSITION_OS, ESPVT_FLOAT4, "uVector4", {2, 2, 2, 1}},
        {ELT_DIRECTIONAL, ESPT_LIGHT_DIRECTION_OS, ESPVT_FLOAT3, "uVector3", {0, 0, 0.5f}},
        {ELT_POINT,
         ESPT_LIGHT_DIRECTION_OS,
         ESPVT_FLOAT4,
         "uVector4",
         {2 * inv13, 2 * inv13, 2 * inv13, inv13}},
        {ELT_POINT, ESPT_LIGHT_ATTENUATION, ESPVT_FLOAT4, "uVector3", {1.0f, 0.5f, 0.25f}},
        {ELT_POINT, ESPT_LIGHT_AMBIENT_COLOR, ESPVT_FLOAT4, "uVector4", {0.1f, 0.2f, 0.3f, 0.4f}},
        {ELT_POINT, ESPT_LIGHT_DIFFUSE_COLOR, ESPVT_FLOAT3, "uVector3", {0.5f, 0.6f, 0.7f}},
        {ELT_POINT, ESPT_LIGHT_SPECULAR_COLOR, ESPVT_FLOAT, "uScalar", {}},
        {ELT_SPOT, ESPT_LIGHT_SPOT_EXPONENT, ESPVT_FLOAT, "uScalar", {3.0f}},
        {ELT_SPOT, ESPT_LIGHT_SPOT_CUTOFF, ESPVT_FLOAT, "uScalar", {30.0f}},
        {ELT_SPOT, ESPT_LIGHT, ESPVT_FLOAT4, "uVector4", {}},
        {ELT_SPOT, ESPT_LIGHT_CONE_ANGLES, ESPVT_FLOAT4, "uVector4", {}},
    };
    // Each case gets a new light and fresh sentinels. Uniform values persist in the program, so a
    // value left by an earlier case could otherwise pass for this one's.
    for (const auto& c : cases)
    {
        const auto light = CLight::allocate();
        light->Type = c.light;
        light->setAbsoluteTransformation(toMatrix(placed));
        light->Attenuation = {1.0f, 0.5f, 0.25f};
        light->AmbientColor = SColorf(0.1f, 0.2f, 0.3f, 0.4f);
        light->DiffuseColor = SColorf(0.5f, 0.6f, 0.7f, 0.8f);
        // Expected back as the spot exponent, just as OuterConeAngle comes back as the spot
        // cutoff, both unchanged.
        light->Falloff = 3.0f;
        light->OuterConeAngle = 30.0f;
        const GLint location = glGetUniformLocation(program, c.uniform);
        const std::vector<float> sentinel(4, 9.0f);
        glUniform4fv(glGetUniformLocation(program, "uVector4"), 1, sentinel.data());
        glUniform3fv(glGetUniformLocation(program, "uVector3"), 1, sentinel.data());
        glUniform1f(glGetUniformLocation(program, "uScalar"), 9.0f);
        SShaderParameterDef def;
        def.Type = c.type;
        def.ValueType = c.valueType;
        // For a uniform's definition Offset carries the GL location, which is where the commit
        // sends the value.
        def.Offset = static_cast<std::uint32_t>(location);
        commit.commitLightParameter(light.get(), def);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.type;
        // The number of components to read back. It must equal the length of the row's expected
        // list.
        const int size = std::string(c.uniform) == "uVector4"   ? 4
                         : std::string(c.uniform) == "uVector3" ? 3
                                                                : 1;
        const std::vector<float> expected = c.expected.empty() ? std::vector<float>(size, 9.0f) : c.expected;
        expectFloats(floats(program, c.uniform, size), expected, c.uniform);
    }
    // Relies on the last row of the table sending nothing, which leaves the 9s in uVector4. A row
    // added at the end that does send to uVector4 would need the sentinel written again here.
    SShaderParameterDef def;
    def.Type = ESPT_LIGHT_POSITION;
    def.ValueType = ESPVT_FLOAT4;
    def.Offset = static_cast<std::uint32_t>(glGetUniformLocation(program, "uVector4"));
    commit.commitLightParameter(nullptr, def);
    expectFloats(floats(program, "uVector4", 4), {9, 9, 9, 9}, "null light");
}

} // namespace
} // namespace travik::video::test
