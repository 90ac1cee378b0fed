// Driver-computed uniforms and whole passes: the matrices, camera, viewport
// and clock values a program reads, the quantised position folded into the
// model matrix for one commit, and a material pass's direct, indirect and
// global runs sent from a real renderer's bindings.
#include "engine/video/gles2/tests/test_shader_commit_support.h"

#include "engine/video/CLight.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstring>

namespace travik::video::test
{
namespace
{

using Matrix = core::CMatrix4<float>;
using Cache = CShaderMatrixCache;

// The sum and the matrix product mean nothing; they keep each uniform active so that it has a
// location to send to and read from. Several values appear twice, as floats and as integers, to
// cover both kinds of send.
const char* const AutomaticVertex = R"(
uniform float uPointSize;
uniform mat4 uModel;
uniform mat4 uView;
uniform mat4 uProjection;
uniform mat4 uMVPInverse;
uniform mat4 uVPInverse;
uniform vec2 uNearFar;
uniform ivec2 uNearFarInt;
uniform vec3 uEye;
uniform vec4 uEyeObject;
uniform vec4 uViewport;
uniform ivec4 uViewportInt;
uniform vec2 uViewportSize;
uniform vec2 uViewportInverse;
uniform vec4 uUnsent;
attribute vec4 aPosition;
void main()
{
    gl_Position = uModel * uView * uProjection * uMVPInverse * uVPInverse * aPosition
                + vec4(uNearFar, vec2(uNearFarInt)) + vec4(uEye, uPointSize) + uEyeObject + uViewport
                + vec4(uViewportInt) + vec4(uViewportSize, uViewportInverse) + uUnsent;
}
)";

// The time is read in the fragment stage, so the commit has to serve that stage's uniforms too.
// GLSL ES has no implicit conversion, hence float(uTimeInt).
const char* const AutomaticFragment = R"(
precision highp float;
uniform float uTime;
uniform int uTimeInt;
void main()
{
    gl_FragColor = vec4(uTime, float(uTimeInt), 0.0, 1.0);
}
)";

// Fixture for values that the commit computes by itself, with no binding. SetUp gives the host and
// the matrix cache known inputs, and adds a vertex stream set whose positions are stored
// quantised.
class CAutomaticCommitTest : public CShaderCommitTest
{
protected:
    void SetUp() override
    {
        CShaderCommitTest::SetUp();
        // All definitions sit in the first list of their stage, the one for driver-computed
        // values. uUnsent asks for a two-component value as FLOAT4, a pairing for which the commit
        // must send nothing.
        shader = makeShader(AutomaticVertex, AutomaticFragment,
                            {{"uPointSize", ESPT_POINT_SIZE, ESPVT_FLOAT},
                             {"uModel", ESPT_MODEL_MATRIX, ESPVT_FLOAT4X4},
                             {"uView", ESPT_VIEW_MATRIX, ESPVT_FLOAT4X4},
                             {"uProjection", ESPT_PROJECTION_MATRIX, ESPVT_FLOAT4X4},
                             {"uMVPInverse", ESPT_MODEL_VIEW_PROJECTION_INVERSE, ESPVT_FLOAT4X4},
                             {"uVPInverse", ESPT_VIEW_PROJECTION_MATRIX_INVERSE, ESPVT_FLOAT4X4},
                             {"uNearFar", ESPT_CAMERA_NEAR_AND_FAR, ESPVT_FLOAT2},
                             {"uNearFarInt", ESPT_CAMERA_NEAR_AND_FAR, ESPVT_INT2},
                             {"uEye", ESPT_EYE_POSITION, ESPVT_FLOAT3},
                             {"uEyeObject", ESPT_EYE_POSITION_OS, ESPVT_FLOAT4},
                             {"uViewport", ESPT_VIEWPORT, ESPVT_FLOAT4},
                             {"uViewportInt", ESPT_VIEWPORT, ESPVT_INT4},
                             {"uViewportSize", ESPT_VIEWPORT_DIMENSIONS, ESPVT_FLOAT2},
                             {"uViewportInverse", ESPT_VIEWPORT_DIMENSIONS_INVERSE, ESPVT_FLOAT2},
                             {"uUnsent", ESPT_VIEWPORT_DIMENSIONS_INVERSE, ESPVT_FLOAT4}},
                            {}, {{"uTime", ESPT_TIME, ESPVT_FLOAT}, {"uTimeInt", ESPT_TIME, ESPVT_INT}});
        ASSERT_NE(shader, nullptr);

        // Near 1 and far 100 with depth from 0 to 1: P[10] = 100/99 and
        // P[14] = -100/99.
        projection = glm::perspectiveLH_ZO(1.0f, 1.5f, 1.0f, 100.0f);
        // What the driver stores after its fix-up (here a flip of y).
        fixedUp = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, -1.0f, 1.0f)) * projection;
        // The eye at (3, 4, -5) is expected back in uEye. It is the translation of the inverse
        // view matrix.
        view = glm::lookAtLH(glm::vec3(3.0f, 4.0f, -5.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        // The host is given the projection before the fix-up, the cache below the one after it.
        // uProjection must match the cache's. The flip of y leaves P[10] and P[14] alone, so near
        // = -P[14] / P[10] = 1 and far = P[14] / (1 - P[10]) = 100 hold for both.
        host.given[ETS_PROJECTION] = toMatrix(projection);
        host.given[ETS_VIEW] = toMatrix(view);
        host.given[ETS_WORLD] = core::IdentityMatrix;
        matrices.setView(toMatrix(view));
        matrices.setWorld(core::IdentityMatrix);
        matrices.setProjection(toMatrix(fixedUp));
        host.pointSize = 3.0f;
        // Given as corners, while the uniforms carry a corner and a size: 110 - 10 = 100 wide and
        // 70 - 20 = 50 high. The inverse size is then (0.01, 0.02).
        host.viewport = core::rect<std::int32_t>(10, 20, 110, 70);
        // Float uniforms get seconds, 2.5, and integer uniforms get the milliseconds as they are.
        host.milliseconds = 2500;
        glUniform4f(glGetUniformLocation(program, "uUnsent"), 9.0f, 9.0f, 9.0f, 9.0f);

        // Positions stored quantised: real = stored x 2 + (1, 0, 0).
        streams = CVertexStreams::allocate(0u);
        ASSERT_NE(streams, nullptr);
        // The scale and offset at index 0 and the map entry of 0 below both take stream 0 to be
        // the position, so this has to hold before they are set.
        ASSERT_EQ(streams->getStreams()[0].Attribute, EVA_POSITION);
        streams->Flags |= CVertexStreams::EVSF_QUANTIZED_POSITION;
        streams->getScaleOffsets()[0] = {{2.0f, 2.0f, 2.0f}, {1.0f, 0.0f, 0.0f}};
        // The entries are single bytes, so memset can fill the map with the no-stream mark. The
        // position is then the one attribute that has a stream.
        std::memset(attributeMap, CVertexAttributeMap::NoStream, sizeof(attributeMap));
        attributeMap[EVA_POSITION] = 0;
    }

    boost::intrusive_ptr<CProgramShader> shader;
    // Kept for the expected values: projection is the matrix before the y flip and fixedUp the one
    // after it.
    glm::mat4 projection, fixedUp, view;
    boost::intrusive_ptr<CVertexStreams> streams;
    // Holds a stream index for each attribute, or NoStream.
    std::uint8_t attributeMap[EVA_COUNT];
};

// One commit with a quantised stream must fill the uniforms of both stages. Those that depend on
// the model matrix include the scale and offset of the stored positions, while the cached world
// matrix must come out unchanged.
TEST_F(CAutomaticCommitTest, ComputedValuesReachBothStages)
{
    commit.commitAutomaticParameters(*shader, streams.get(), attributeMap);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The model matrix carries the quantisation for this commit only.
    const glm::mat4 model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)), glm::vec3(2.0f));
    // Column by column: 2 on the diagonal and the offset (1, 0, 0) in elements 12 to 14. A stored
    // (1, 1, 1) becomes (3, 2, 2).
    expectFloats(floats(program, "uModel", 16), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1}, "model");
    EXPECT_TRUE(matrices.peek(Cache::ES_WORLD).isIdentity());
    // The matrices derived from the world were computed with the quantisation folded in. They must
    // be marked for recomputing, or the next draw would use them with the wrong scale.
    EXPECT_EQ(matrices.getDirtyBits() & Cache::WorldDirtyMask, Cache::WorldDirtyMask);

    expectFloats(floats(program, "uView", 16), elements(view), "view");
    expectFloats(floats(program, "uProjection", 16), elements(fixedUp), "projection after fix-up");
    // model already holds the quantisation, so this inverse leads back to stored positions, not to
    // real ones.
    expectFloats(floats(program, "uMVPInverse", 16), elements(glm::inverse(fixedUp * view * model)),
                 "model-view-projection inverse");
    expectFloats(floats(program, "uVPInverse", 16), elements(glm::inverse(view * fixedUp)),
                 "view-projection inverse");
    expectFloats(floats(program, "uNearFar", 2), {1.0f, 100.0f}, "near and far");
    EXPECT_EQ(ints(program, "uNearFarInt", 2), (std::vector<GLint>{1, 100}));
    expectFloats(floats(program, "uEye", 3), {3.0f, 4.0f, -5.0f}, "eye");
    // The fourth column of the inverse is where the eye lies in stored units: ((3, 4, -5) - (1, 0,
    // 0)) / 2 = (1, 2, -2.5), with w = 1.
    const glm::vec4 eyeObject = glm::inverse(view * model)[3];
    expectFloats(floats(program, "uEyeObject", 4), {eyeObject.x, eyeObject.y, eyeObject.z, eyeObject.w},
                 "eye in object space");
    expectFloats(floats(program, "uPointSize", 1), {3.0f}, "point size");
    expectFloats(floats(program, "uViewport", 4), {10, 20, 100, 50}, "viewport");
    EXPECT_EQ(ints(program, "uViewportInt", 4), (std::vector<GLint>{10, 20, 100, 50}));
    expectFloats(floats(program, "uViewportSize", 2), {100, 50}, "viewport size");
    expectFloats(floats(program, "uViewportInverse", 2), {0.01f, 0.02f}, "viewport inverse");
    // The sentinel is still there, so the FLOAT4 request was passed over instead of being sent
    // half filled.
    expectFloats(floats(program, "uUnsent", 4), {9, 9, 9, 9}, "inverse size as float4");
    expectFloats(floats(program, "uTime", 1), {2.5f}, "time");
    EXPECT_EQ(ints(program, "uTimeInt", 1), std::vector<GLint>{2500});
}

// The stream set keeps its quantised flag throughout, so nothing but the map or the missing
// streams can stop the fold. If it happened, uModel would show 2s on its diagonal.
TEST_F(CAutomaticCommitTest, PositionWithoutStreamIsNotFolded)
{
    // No stream feeds the position, or the map names a stream the set does
    // not have: the world matrix goes out as given.
    for (const std::uint8_t index : {std::uint8_t{CVertexAttributeMap::NoStream}, streams->StreamCount})
    {
        // StreamCount is one past the last stream, the smallest index that names none.
        attributeMap[EVA_POSITION] = index;
        commit.commitAutomaticParameters(*shader, streams.get(), attributeMap);
        expectFloats(floats(program, "uModel", 16), elements(glm::mat4(1.0f)), "model");
    }
    // Streams and map may both be null, as in a pass committed without geometry.
    commit.commitAutomaticParameters(*shader, nullptr, nullptr);
    expectFloats(floats(program, "uModel", 16), elements(glm::mat4(1.0f)), "model without streams");
}

// Each uniform takes another route: uTime is computed, uTint is a plain material value, uLamp
// comes from a light, and uUnbound has no source.
const char* const PassVertex = R"(
uniform float uTime;
uniform vec4 uTint;
uniform vec4 uLamp;
uniform float uUnbound;
attribute vec4 aPosition;
void main()
{
    gl_Position = aPosition * uTime + uTint + uLamp + vec4(uUnbound);
}
)";

// Adds the two routes missing from the vertex stage: a texture from the material and a colour from
// the global parameters.
const char* const PassFragment = R"(
precision mediump float;
uniform sampler2D uTexture;
uniform vec4 uFog;
void main()
{
    gl_FragColor = texture2D(uTexture, vec2(0.5)) + uFog;
}
)";

// Runs a pass in its two steps. commitDirect sends the plain values; commitIndirect adds lights,
// textures, globals and the computed values. The checks between the steps show which one sent
// what.
TEST_F(CShaderCommitTest, MaterialPassSendsDirectThenIndirectGlobalAndAutomatic)
{
    // The bindable uniforms of both stages form one sequence: uTint, uLamp, uUnbound, uTexture,
    // uFog. The array of sources further down follows this order, so a uniform added here needs an
    // entry at the same place there.
    const boost::intrusive_ptr<CProgramShader> shader =
        makeShader(PassVertex, PassFragment, {{"uTime", ESPT_TIME, ESPVT_FLOAT}},
                   {{"uTint", ESPT_COLOR, ESPVT_FLOAT4},
                    {"uLamp", ESPT_LIGHT_POSITION, ESPVT_FLOAT4},
                    {"uUnbound", ESPT_CONSTANT, ESPVT_FLOAT}},
                   {}, {{"uTexture", ESPT_TEXTURE, ESPVT_SAMPLER2D}, {"uFog", ESPT_FOG_COLOR, ESPVT_COLORF}});
    ASSERT_NE(shader, nullptr);
    // Must survive both steps, since this uniform's source is UnboundSource.
    glUniform1f(glGetUniformLocation(program, "uUnbound"), 7.0f);

    CGlobals globals;
    const std::uint16_t fog = globals.addParameter("Fog", ESPT_FOG_COLOR, ESPVT_COLORF, 1, 0xFF);
    ASSERT_TRUE(globals.setParameter(fog, 0u, SColorf(0.5f, 0.25f, 0.125f, 1.0f)));

    // The effect's parameters: tint, lamp and texture.
    const struct
    {
        const char* name;
        E_SHADER_PARAMETER_TYPE type;
        E_SHADER_PARAMETER_VALUE_TYPE valueType;
    } parameters[] = {{"Tint", ESPT_COLOR, ESPVT_FLOAT4},
                      {"Lamp", ESPT_LIGHT, ESPVT_LIGHT},
                      {"Texture", ESPT_TEXTURE, ESPVT_SAMPLER2D}};
    std::vector<SShaderParameterDef> definitions;
    // Running end of the value block. Each parameter starts where the one before it stops, and the
    // final sum is the block size handed to the renderer.
    std::uint32_t blockSize = 0;
    for (const auto& p : parameters)
    {
        SShaderParameterDef def;
        def.Name = p.name;
        def.Type = p.type;
        def.ValueType = p.valueType;
        // Here Offset is a byte position in the value block, unlike in a uniform's definition,
        // where it is a GL location.
        def.Offset = blockSize;
        // The size depends on the value type, so the type must be set before this call.
        blockSize += def.getByteSize();
        definitions.push_back(def);
    }
    // Taken after the loop because push_back may move the elements, which would leave earlier
    // pointers dangling.
    const SShaderParameterDef* definitionPointers[] = {&definitions[0], &definitions[1], &definitions[2]};
    detail::material_renderer_manager::SBuiltPass pass;
    // Gives the render state known contents, as no test value is set for it.
    std::memset(&pass.RenderState, 0, sizeof(pass.RenderState));
    pass.Shader = shader;
    pass.HasBindings = true;
    detail::material_renderer_manager::STechniqueList techniques;
    techniques.Techniques.push_back({"Main", {pass}});
    // Sources by bindable uniform: tint, lamp, nothing, texture, the global fog.
    const std::uint16_t sources[] = {0, 1, UnboundSource, 2,
                                     static_cast<std::uint16_t>(GlobalSourceFlag | fog)};
    // 3 and 5 are the lengths of definitionPointers and sources and must change with them. Sources
    // 0, 1 and 2 are indices of effect parameters; GlobalSourceFlag marks the last one as an id in
    // the global set instead.
    const auto renderer = CMaterialRenderer::allocate(nullptr, 0, "Effect", techniques, 3, definitionPointers,
                                                      blockSize, 5, sources);
    ASSERT_NE(renderer, nullptr);
    const auto material = CMaterial::allocate(renderer, "material");
    // Tint and lamp are set by their index in the effect. Texture, index 2, stays unset so that a
    // placeholder has to be bound for it.
    ASSERT_TRUE(material->setParameter(0, 0u, core::vector4d<float>(0.1f, 0.2f, 0.3f, 0.4f)));
    // Keeps the type that allocate gives it. The expected (5, 6, 7, 1) with w = 1 is the position
    // form of a light that is not directional.
    const auto lamp = CLight::allocate();
    lamp->setAbsoluteTransformation(toMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7))));
    ASSERT_TRUE(material->setParameter(1, 0u, lamp));

    const SRenderPass& built = renderer->getPass(0, 0);
    commit.commitDirect(*shader, *material, built);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expectFloats(floats(program, "uTint", 4), {0.1f, 0.2f, 0.3f, 0.4f}, "direct tint");
    // Textures belong to the second step, so none may be bound yet.
    EXPECT_TRUE(host.bound.empty());

    // Set between the two steps, so a uTime of 1.25 can only have been sent by the second.
    host.milliseconds = 1250;
    commit.commitIndirect(*shader, *material, globals, built, nullptr, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expectFloats(floats(program, "uLamp", 4), {5, 6, 7, 1}, "point light position");
    // This commit starts at unit 0, and the unset texture is the only sampler, so one bind is
    // expected.
    const std::vector<std::pair<std::uint8_t, ITexture*>> placeholderOnUnit0 = {
        {0, host.placeHolders[IShaderParameterCommitHost::EPK_NOT_FOUND].get()}};
    EXPECT_EQ(host.bound, placeholderOnUnit0);
    EXPECT_EQ(ints(program, "uTexture", 1), std::vector<GLint>{0});
    expectFloats(floats(program, "uFog", 4), {0.5f, 0.25f, 0.125f, 1.0f}, "global fog");
    expectFloats(floats(program, "uTime", 1), {1.25f}, "time");
    expectFloats(floats(program, "uUnbound", 1), {7.0f}, "unbound uniform");
}

// A program whose world-reading uniforms fit the short list, and one that
// takes the whole commit: the eye in object space, or (as the same source
// with the eye left unsent) five world-reading matrices.
const char* const WorldListedVertex = R"(
uniform mat4 uModel;
uniform mat4 uModelView;
uniform mat4 uMVP;
uniform mat4 uModelInverseTranspose;
uniform mat4 uView;
uniform mat4 uProjection;
attribute vec4 aPosition;
void main()
{
    gl_Position = uModel * uModelView * uMVP * uModelInverseTranspose * uView * uProjection * aPosition;
}
)";

// Used for two programs with different lists of computed values. Each leaves one uniform as a
// bindable parameter that nothing is bound to: uModelView in the first, uEyeObject in the second.
// The checks skip that one.
const char* const WorldUnlistedVertex = R"(
uniform mat4 uMVP;
uniform mat4 uModelInverse;
uniform mat4 uModelViewInverse;
uniform mat4 uMVPTranspose;
uniform vec4 uEyeObject;
uniform mat4 uModelView;
attribute vec4 aPosition;
void main()
{
    gl_Position = uMVP * uModelInverse * uModelViewInverse * uMVPTranspose * uModelView * aPosition + uEyeObject;
}
)";

const char* const PlainFragment = R"(
void main()
{
    gl_FragColor = vec4(1.0);
}
)";

// GL keeps uniform values per program, while the three programs share one matrix cache. A commit
// may skip a matrix only if this program already has its current value, however many changes it
// sat out. The steps below vary which program draws first, how far the others lag, and what
// changed.
TEST_F(CShaderCommitTest, NewWorldReachesEveryUniformThatReadsIt)
{
    const auto listed = makeShader(WorldListedVertex, PlainFragment,
                                   {{"uModel", ESPT_MODEL_MATRIX, ESPVT_FLOAT4X4},
                                    {"uModelView", ESPT_MODEL_VIEW_MATRIX, ESPVT_FLOAT4X4},
                                    {"uMVP", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4},
                                    {"uModelInverseTranspose", ESPT_MODEL_MATRIX_INVERSE_TRANSPOSE, ESPVT_FLOAT4X4},
                                    {"uView", ESPT_VIEW_MATRIX, ESPVT_FLOAT4X4},
                                    {"uProjection", ESPT_PROJECTION_MATRIX, ESPVT_FLOAT4X4}},
                                   {});
    ASSERT_NE(listed, nullptr);
    // makeShader replaces the fixture's program each time, so the id is saved before the next
    // call.
    const GLuint listedProgram = program;
    const auto unlisted = makeShader(WorldUnlistedVertex, PlainFragment,
                                     {{"uMVP", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4},
                                      {"uModelInverse", ESPT_MODEL_MATRIX_INVERSE, ESPVT_FLOAT4X4},
                                      {"uModelViewInverse", ESPT_MODEL_VIEW_INVERSE, ESPVT_FLOAT4X4},
                                      {"uMVPTranspose", ESPT_MODEL_VIEW_PROJECTION_MATRIX_TRANSPOSE, ESPVT_FLOAT4X4},
                                      {"uEyeObject", ESPT_EYE_POSITION_OS, ESPVT_FLOAT4}},
                                     {{"uModelView", ESPT_MODEL_VIEW_MATRIX, ESPVT_FLOAT4X4}});
    ASSERT_NE(unlisted, nullptr);
    const GLuint unlistedProgram = program;
    const auto many = makeShader(WorldUnlistedVertex, PlainFragment,
                                 {{"uMVP", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4},
                                  {"uModelInverse", ESPT_MODEL_MATRIX_INVERSE, ESPVT_FLOAT4X4},
                                  {"uModelViewInverse", ESPT_MODEL_VIEW_INVERSE, ESPVT_FLOAT4X4},
                                  {"uMVPTranspose", ESPT_MODEL_VIEW_PROJECTION_MATRIX_TRANSPOSE, ESPVT_FLOAT4X4},
                                  {"uModelView", ESPT_MODEL_VIEW_MATRIX, ESPVT_FLOAT4X4}},
                                 {{"uEyeObject", ESPT_EYE_POSITION_OS, ESPVT_FLOAT4}});
    ASSERT_NE(many, nullptr);
    const GLuint manyProgram = program;
    // The last program made is a different one, and glUniformMatrix4fv writes to the program in
    // use.
    glUseProgram(unlistedProgram);
    glUniformMatrix4fv(glGetUniformLocation(unlistedProgram, "uModelView"), 1, GL_FALSE,
                       elements(glm::mat4(1.0f)).data());

    // The expected side of the test. The lambdas capture these three by reference, so each change
    // here must also go to the matrix cache, or the checks would compare against a state the
    // commit never saw.
    glm::mat4 world(1.0f);
    glm::mat4 view = glm::lookAtLH(glm::vec3(3.0f, 4.0f, -5.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    glm::mat4 projection = glm::perspectiveLH_ZO(1.0f, 1.5f, 1.0f, 100.0f);
    matrices.setView(toMatrix(view));
    matrices.setProjection(toMatrix(projection));

    // Positions stored quantised: real = stored x 2 + (1, 0, 0).
    const auto quantised = CVertexStreams::allocate(0u);
    ASSERT_NE(quantised, nullptr);
    quantised->Flags |= CVertexStreams::EVSF_QUANTIZED_POSITION;
    quantised->getScaleOffsets()[0] = {{2.0f, 2.0f, 2.0f}, {1.0f, 0.0f, 0.0f}};
    std::uint8_t attributeMap[EVA_COUNT];
    std::memset(attributeMap, CVertexAttributeMap::NoStream, sizeof(attributeMap));
    attributeMap[EVA_POSITION] = 0;

    // The program is made current first because the commit's uniforms go to the one in use. The
    // map always names stream 0 for the position; without streams there is nothing to fold.
    const auto commitTo = [&](const CProgramShader& shader, GLuint id, const CVertexStreams* streams) {
        glUseProgram(id);
        commit.commitAutomaticParameters(shader, streams, attributeMap);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    };
    // Reads by program id, so the program need not be current. Expected values are worked out at
    // the time of the call from the present world, view and projection; step names the failing
    // stage in the output.
    const auto expectListed = [&](const char* step) {
        SCOPED_TRACE(step);
        const GLuint p = listedProgram;
        expectFloats(floats(p, "uModel", 16), elements(world), "model");
        expectFloats(floats(p, "uModelView", 16), elements(view * world), "model-view");
        expectFloats(floats(p, "uMVP", 16), elements(projection * view * world), "model-view-projection");
        // The inverse transpose of the whole 4x4 matrix, translation included, not just of its
        // upper 3x3 part.
        expectFloats(floats(p, "uModelInverseTranspose", 16), elements(glm::transpose(glm::inverse(world))),
                     "model inverse transpose");
        expectFloats(floats(p, "uView", 16), elements(view), "view");
        expectFloats(floats(p, "uProjection", 16), elements(projection), "projection");
    };
    // Takes the programs to check because in some steps one of them has not drawn yet and still
    // holds older values.
    const auto expectUnlisted = [&](const char* step, std::initializer_list<GLuint> programs) {
        SCOPED_TRACE(step);
        for (const GLuint p : programs)
        {
            expectFloats(floats(p, "uMVP", 16), elements(projection * view * world), "model-view-projection");
            expectFloats(floats(p, "uModelInverse", 16), elements(glm::inverse(world)), "model inverse");
            expectFloats(floats(p, "uModelViewInverse", 16), elements(glm::inverse(view * world)),
                         "model-view inverse");
            expectFloats(floats(p, "uMVPTranspose", 16), elements(glm::transpose(projection * view * world)),
                         "model-view-projection transpose");
            // The two programs share four matrices and differ in the fifth value, so each is
            // checked for the one it gets from the commit.
            const glm::vec4 eye = glm::inverse(view * world)[3];
            if (p == manyProgram)
                expectFloats(floats(p, "uModelView", 16), elements(view * world), "fifth world matrix");
            else
                expectFloats(floats(p, "uEyeObject", 4), {eye.x, eye.y, eye.z, eye.w}, "eye in object space");
        }
    };
    // x serves as both the shift along x and the angle about y, so every step yields a new matrix.
    // The host and the cache are updated together with the expected world.
    const auto newWorld = [&](float x) {
        world = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(x, 2.0f, -1.0f)), x,
                            glm::vec3(0.0f, 1.0f, 0.0f));
        host.given[ETS_WORLD] = toMatrix(world);
        matrices.setWorld(toMatrix(world));
    };

    // With nothing sent before, each program must receive all its values, including the view and
    // projection.
    commitTo(*listed, listedProgram, nullptr);
    commitTo(*unlisted, unlistedProgram, nullptr);
    commitTo(*many, manyProgram, nullptr);
    expectListed("first commit");
    expectUnlisted("first commit", {unlistedProgram, manyProgram});

    // Each step changes something, then both programs draw in turn.
    newWorld(0.5f);
    commitTo(*listed, listedProgram, nullptr);
    expectListed("new world");
    commitTo(*unlisted, unlistedProgram, nullptr);
    commitTo(*many, manyProgram, nullptr);
    expectUnlisted("new world", {unlistedProgram, manyProgram});

    // The other two programs sit this one out and still hold the world for 0.5.
    newWorld(1.0f);
    commitTo(*listed, listedProgram, nullptr);
    expectListed("new world, the other program behind");
    newWorld(1.5f);
    commitTo(*listed, listedProgram, nullptr);
    expectListed("two new worlds for one program");
    // These go from 0.5 straight to 1.5. Noting just the latest change as sent or unsent would not
    // do; each program has to be compared with its own last commit.
    commitTo(*unlisted, unlistedProgram, nullptr);
    commitTo(*many, manyProgram, nullptr);
    expectUnlisted("two new worlds behind", {unlistedProgram, manyProgram});

    // A new view seen first by the other program, then a new world.
    view = glm::lookAtLH(glm::vec3(-2.0f, 1.0f, 6.0f), glm::vec3(0.5f), glm::vec3(0.0f, 1.0f, 0.0f));
    // The other programs commit first and bring the shared cache up to date with the new view. The
    // listed program has not seen it, so sending it just the world-reading matrices after the next
    // world would leave its uView stale.
    matrices.setView(toMatrix(view));
    commitTo(*unlisted, unlistedProgram, nullptr);
    commitTo(*many, manyProgram, nullptr);
    newWorld(2.0f);
    commitTo(*listed, listedProgram, nullptr);
    expectListed("new view, then new world");

    projection = glm::perspectiveLH_ZO(0.8f, 1.0f, 2.0f, 50.0f);
    // Two changes at once: uProjection does not read the world, so a commit limited to
    // world-reading uniforms would miss it.
    matrices.setProjection(toMatrix(projection));
    newWorld(2.5f);
    commitTo(*listed, listedProgram, nullptr);
    expectListed("new projection and world");

    // A quantised draw folds its scale into the world for that commit only;
    // the next new world goes out without it.
    commitTo(*listed, listedProgram, quantised.get());
    // If the folded scale of 2 had stayed in the cache or in a derived matrix, uModel or one of
    // its products would differ from the plain world here.
    newWorld(3.0f);
    commitTo(*listed, listedProgram, nullptr);
    expectListed("new world after a quantised draw");
    // These two last drew before the world for 2.0, so they have three worlds and one projection
    // to catch up on.
    commitTo(*unlisted, unlistedProgram, nullptr);
    commitTo(*many, manyProgram, nullptr);
    expectUnlisted("all changes behind", {unlistedProgram, manyProgram});

    // Each of them the first to draw after a new world.
    newWorld(3.5f);
    // So far the listed program has met each new world first. Here the eye in object space has to
    // be right without another program having refreshed the cache.
    commitTo(*unlisted, unlistedProgram, nullptr);
    expectUnlisted("new world, eye in object space first", {unlistedProgram});
    commitTo(*listed, listedProgram, nullptr);
    commitTo(*many, manyProgram, nullptr);
    newWorld(4.0f);
    // The same for the program with five world-reading matrices, which had already caught up with
    // the world before this one.
    commitTo(*many, manyProgram, nullptr);
    expectUnlisted("new world, five matrices first", {manyProgram});
}

} // namespace
} // namespace travik::video::test
