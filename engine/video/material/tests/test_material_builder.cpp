/*
 * Exercises the building of material renderers against a test driver and reads the outcome back
 * from the manager and the captured log. A shader's uniform list goes into a pass, bindings made
 * by hand or by auto bind tie uniforms to sources, and ending the renderer yields an ID whose
 * passes show the result in ParameterMap. The calls nest: a renderer is opened, then a technique,
 * then passes are added, and both are ended in reverse order. CBuilderTest holds the driver,
 * manager and log for a test, and CAutoBindTest adds driver-wide lights and fog. Many checks
 * compare exact log texts, so a reworded message can fail a test although the building still
 * works.
 */
#include "engine/testing/LogCatcher.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/tests/test_material_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace travik::video
{
namespace
{

using test::CTestShader;
using Id = CMaterialRendererManager::STemporaryID;
using detail::renderpass::SRenderState;

// Passed as an array size to leave it open until a binding supplies it: "tint" is added with this
// value and ends up with size 1, that of the uniform it is bound to.
constexpr std::uint32_t Deduce = 0xFFFFFFFFu;

// The manager receives the driver's address, so the driver member has to stay declared before it:
// members are built in order of declaration and destroyed in reverse, which keeps the driver alive
// for the manager's whole life.
class CBuilderTest : public ::testing::Test
{
protected:
    CBuilderTest()
    {
        // The null driver's pink shader: one diffuse colour.
        m_driver.shaders.makeEmpty = [this] {
            // The captured fixture supplies the driver pointer, so a copy of this factory given to
            // another driver still makes shaders that refer to m_driver.
            return boost::intrusive_ptr<IShader>(new CTestShader(
                &m_driver, "", {{"WorldViewProjectionMatrix", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4, 1, 255},
                                {"DiffuseColor", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4, 1, 255}}));
        };
    }

    // Gives back the sole reference to a new shader; the pass limit test relies on this when it
    // expects a count of 1 after its renderer is removed. The position of an entry in stage0 is
    // the shader parameter index that the bind calls use.
    boost::intrusive_ptr<const IShader> shader(std::vector<CTestShader::SParameter> stage0,
                                               std::vector<CTestShader::SParameter> stage1 = {})
    {
        return new CTestShader(&m_driver, "test", std::move(stage0), std::move(stage1));
    }

    // One technique "T" with one pass of the shader, ended without auto bind.
    Id technique(const boost::intrusive_ptr<const IShader>& pass, bool autoBind = false,
                 std::uint16_t materialLights = 0)
    {
        // EXPECT is used since ASSERT cannot return from a function with a result. The name is
        // fixed and has to be unique, so a second call within the same renderer would be refused.
        EXPECT_TRUE(m_manager.beginTechnique("T", true));
        EXPECT_TRUE(m_manager.addRenderPass(pass, SRenderState()));
        return m_manager.endTechnique(autoBind, materialLights);
    }

    // With the defaults a parameter states nothing but its name, and its type, value type and
    // array size come from the first binding. The final true turns a name already taken into a
    // failure; with false the existing parameter's ID comes back instead.
    Id param(const char* name, E_SHADER_PARAMETER_TYPE type = ESPT_NONE,
             E_SHADER_PARAMETER_VALUE_TYPE valueType = ESPVT_NONE, std::uint32_t arraySize = Deduce)
    {
        return m_manager.addParameterInternal(core::SSharedString(name), type, valueType, arraySize, true);
    }

    // Pass an ID that is still registered: EXPECT_NE records a failure but does not stop the
    // lookup that follows. The result is a plain reference that owns nothing, so it must not be
    // used once the renderer is removed.
    const CMaterialRenderer& built(std::uint16_t id)
    {
        EXPECT_NE(id, InvalidParameterId);
        return *m_manager.get(id);
    }

    test::CMaterialTestDriver m_driver;
    CMaterialRendererManager m_manager{&m_driver};
    ::travik::test::CLogCatcher m_log;
};

// What an operation answered and which errors it logged.
struct SStateCase
{
    // Has to match a key of the operations map in the test, since the lookup with at() throws for
    // an unknown one.
    const char* operation;
    int state; // 0 idle, 1 renderer open, 2 technique open
    // Independent of the error column: an operation may fail silently, or succeed and still log an
    // error, as endMaterialRenderer does with a technique open.
    bool success;
    const char* error; // "" for none
};

// Runs six operations in three states, 18 rows in all. A row gets its own driver and manager, so
// nothing a previous row opened or registered can alter the next one's answer.
TEST_F(CBuilderTest, StateMachineTable)
{
    const SStateCase cases[] = {
        {"beginMaterialRenderer", 0, true, ""},
        {"beginMaterialRenderer", 1, false, "Trying to create a newly material renderer while already creating one"},
        {"beginMaterialRenderer", 2, false, "Trying to create a newly material renderer while already creating one"},
        {"beginTechnique", 0, false, "Trying to create a technique with no renderer in construction"},
        {"beginTechnique", 1, true, ""},
        {"beginTechnique", 2, false, "Trying to create a technique while already creating one"},
        {"addRenderPass", 0, false, ""},
        {"addRenderPass", 1, false, "Adding a renderpass outside of technique definition"},
        {"addRenderPass", 2, true, ""},
        {"endTechnique", 0, false, ""},
        {"endTechnique", 1, false, "Ending a technique when none is begun"},
        {"endTechnique", 2, false, ""}, // a technique without a pass is discarded
        {"addParameter", 0, false, ""},
        {"addParameter", 1, true, ""},
        {"addParameter", 2, true, ""},
        {"endMaterialRenderer", 0, false, ""},
        {"endMaterialRenderer", 1, true, ""},
        {"endMaterialRenderer", 2, true, "Trying to create a technique while already creating one"},
    };
    const auto pass = shader({{"Shininess", ESPT_SHININESS, ESPVT_FLOAT, 1, 255}});
    // Brings the differing return types down to one bool: temporary IDs are tested through their
    // conversion, while endMaterialRenderer answers a plain number whose failure value is
    // InvalidParameterId.
    const std::map<std::string, std::function<bool(CMaterialRendererManager&)>> operations = {
        {"beginMaterialRenderer", [](auto& m) { return m.beginMaterialRenderer("Other", true); }},
        {"beginTechnique", [](auto& m) { return m.beginTechnique("Second", true); }},
        {"addRenderPass", [&](auto& m) { return m.addRenderPass(pass, SRenderState()); }},
        {"endTechnique", [](auto& m) { return static_cast<bool>(m.endTechnique(false, 0)); }},
        {"addParameter",
         [](auto& m) {
             return static_cast<bool>(
                 m.addParameterInternal(core::SSharedString("p"), ESPT_NONE, ESPVT_NONE, Deduce, true));
         }},
        {"endMaterialRenderer", [](auto& m) { return m.endMaterialRenderer() != InvalidParameterId; }},
    };
    for (const SStateCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.operation) + " in state " + std::to_string(c.state));
        test::CMaterialTestDriver driver;
        // The endMaterialRenderer rows need this factory. No row adds a pass before ending, so the
        // renderer falls back on the pink pass, whose shader is made here; without one the call
        // would answer InvalidParameterId.
        driver.shaders.makeEmpty = m_driver.shaders.makeEmpty;
        CMaterialRendererManager manager(&driver);
        if (c.state >= 1)
        {
            ASSERT_TRUE(manager.beginMaterialRenderer("R", true));
        }
        if (c.state == 2)
        {
            ASSERT_TRUE(manager.beginTechnique("T", true));
        }
        // Cleared after the state is set up, so that what is compared below was logged by the
        // operation itself.
        m_log.entries.clear();
        EXPECT_EQ(operations.at(c.operation)(manager), c.success);
        std::string errors;
        for (const auto& entry : m_log.entries)
        {
            // Errors alone are collected, each closed by a newline. The comparison is for
            // equality, so a second error fails the row, and so does a single one where the row
            // expects none; messages of other levels pass unnoticed.
            errors += entry.level == ELL_ERROR ? entry.text + "\n" : "";
        }
        EXPECT_EQ(errors, *c.error ? std::string(c.error) + "\n" : "");
    }
}

// Fills a renderer to its 16 techniques, then tries empty and repeated names in a second one. A
// refused technique does not spoil the renderer under construction, which can still be ended and
// registered.
TEST_F(CBuilderTest, TechniqueLimitEmptyDuplicateAndUniqueNames)
{
    const auto pass = shader({});
    ASSERT_TRUE(m_manager.beginMaterialRenderer("R", true));
    for (int i = 0; i < 16; ++i)
    {
        // No name together with false asks for a generated one: the base name "Technique", then
        // variants with a suffix such as "TechniqueA". An empty name with true is refused further
        // down.
        ASSERT_TRUE(m_manager.beginTechnique(nullptr, false));
        ASSERT_TRUE(m_manager.addRenderPass(pass, SRenderState()));
        ASSERT_TRUE(m_manager.endTechnique(false, 0));
    }
    // Techniques can be looked up by name while the renderer is still open, before
    // endMaterialRenderer has registered anything.
    EXPECT_EQ(m_manager.getTechnique(m_manager.getTechniqueID("TechniqueA"))->Name.c_str(), std::string("TechniqueA"));
    EXPECT_TRUE(m_manager.getTechniqueID("Technique"));
    EXPECT_FALSE(m_manager.beginTechnique("Seventeenth", true));
    EXPECT_TRUE(m_log.contains("creating material renderer R: can not add technique Seventeenth, maximum number of "
                               "techniques reached (16)"));
    const std::uint16_t id = m_manager.endMaterialRenderer();
    EXPECT_EQ(built(id).getTechniqueCount(), 16);

    ASSERT_TRUE(m_manager.beginMaterialRenderer("S", true));
    EXPECT_FALSE(m_manager.beginTechnique("", true));
    EXPECT_TRUE(m_log.contains("Empty technique name"));
    technique(pass);
    // "T" was already ended by the helper, so the name check covers the finished techniques of
    // this renderer as well.
    EXPECT_FALSE(m_manager.beginTechnique("T", true));
    EXPECT_TRUE(m_log.contains("Technique name exists already in material renderer under construction"));
    EXPECT_NE(m_manager.endMaterialRenderer(), InvalidParameterId);
}

TEST_F(CBuilderTest, PassLimitAndTechniqueLimitOfRegistration)
{
    // A technique holds at most 255 passes (its count is 8-bit): the 256th
    // is refused like a 17th technique, and every pass built is released.
    const boost::intrusive_ptr<const IShader> pass = shader({});
    ASSERT_TRUE(m_manager.beginMaterialRenderer("Deep", true));
    ASSERT_TRUE(m_manager.beginTechnique("T", true));
    for (int i = 0; i < 255; ++i)
    {
        ASSERT_TRUE(m_manager.addRenderPass(pass, SRenderState()));
    }
    EXPECT_FALSE(m_manager.addRenderPass(pass, SRenderState()));
    EXPECT_TRUE(
        m_log.contains("creating material renderer Deep: can not add a render pass to technique T, maximum "
                       "number of passes reached (255)"));
    // The refused 256th pass leaves the technique open and its 255 passes intact, so it ends
    // normally.
    ASSERT_TRUE(m_manager.endTechnique(false, 0));
    const std::uint16_t id = m_manager.endMaterialRenderer();
    ASSERT_EQ(built(id).getTechnique(0).PassCount, 255);
    EXPECT_EQ(built(id).getTotalPassCount(), 255u);
    EXPECT_TRUE(m_manager.remove(id));
    // The 255 passes shared one shader. A count of 1 means that removal gave back each of their
    // references and just the local pointer remains.
    EXPECT_EQ(pass->getReferenceCount(), 1);

    // Registration takes what the builder allows and no more: material
    // masks have one bit per technique.
    detail::material_renderer_manager::STechniqueList list;
    // Fills the list by hand and goes round the builder, so the limits are tested in
    // addMaterialRenderer itself. Techniques without passes are accepted on this path, whereas
    // endTechnique discards them.
    for (int i = 0; i < 16; ++i)
    {
        list.Techniques.push_back({("t" + std::to_string(i)).c_str(), {}});
    }
    const auto sixteen = m_manager.addMaterialRenderer("Sixteen", list, 0, nullptr, 0, 0, nullptr);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->getTechniqueCount(), 16);
    list.Techniques.push_back({"t16", {}});
    EXPECT_FALSE(m_manager.addMaterialRenderer("Seventeen", list, 0, nullptr, 0, 0, nullptr));
    // A refused registration must not leave its name behind, or a later lookup would find a
    // renderer that does not exist.
    EXPECT_EQ(m_manager.getId("Seventeen"), InvalidParameterId);
    EXPECT_TRUE(m_log.contains("material renderer Seventeen: 17 techniques, at most 16 allowed"));

    detail::material_renderer_manager::STechniqueList deep;
    // 256 default-made passes are one more than an 8-bit count can hold; stored in PassCount, 256
    // would wrap to 0.
    deep.Techniques.push_back({"T", std::vector<detail::material_renderer_manager::SBuiltPass>(256)});
    EXPECT_FALSE(m_manager.addMaterialRenderer("TooDeep", deep, 0, nullptr, 0, 0, nullptr));
    EXPECT_TRUE(m_log.contains("material renderer TooDeep: technique T has 256 passes, at most 255 allowed"));
}

TEST_F(CBuilderTest, DeductionKeepsTheFirstBindingAndWarnsOnAmbiguity)
{
    const auto pass = shader({{"DiffuseColor", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4, 1, 255},
                              {"AmbientColor", ESPT_AMBIENT_COLOR, ESPVT_FLOAT4, 1, 255}});
    ASSERT_TRUE(m_manager.beginMaterialRenderer("R", true));
    const Id t = technique(pass);
    const Id tint = param("tint");
    // ESPT_NONE on both the parameter and the binding leaves the type to the uniform. This first
    // binding settles it as ESPT_DIFFUSE_COLOR; the next one, to an ambient colour, succeeds as
    // well but does not change it.
    EXPECT_TRUE(m_manager.bindParameter(tint, ESPT_NONE, t, 0, 0, ESS_STAGE0));
    EXPECT_TRUE(m_manager.bindParameter(tint, ESPT_NONE, t, 0, 1, ESS_STAGE0));
    const CMaterialRenderer& renderer = built(m_manager.endMaterialRenderer());
    ASSERT_EQ(renderer.getParameterCount(), 1);
    EXPECT_EQ(renderer.getParameterDef(0)->Type, ESPT_DIFFUSE_COLOR);
    EXPECT_EQ(renderer.getParameterDef(0)->ValueType, ESPVT_FLOAT4);
    EXPECT_EQ(renderer.getParameterDef(0)->ArraySize, 1u);
    EXPECT_TRUE(m_log.contains("parameter type deduction ambiguous"));
    // Both uniforms are ESPVT_FLOAT4, so the second binding disagrees on the type alone and the
    // value type gives no cause for a message.
    EXPECT_FALSE(m_log.contains("parameter value type deduction ambiguous"));
}

TEST_F(CBuilderTest, UnusedParametersDropAndOffsetsPackWithoutAlignment)
{
    const auto pass = shader({{"Scale", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255},
                              {"Bones", ESPT_CONSTANT, ESPVT_FLOAT4X4, 2, 255},
                              {"Tint", ESPT_COLOR, ESPVT_COLOR, 1, 255}});
    ASSERT_TRUE(m_manager.beginMaterialRenderer("R", true));
    const Id t = technique(pass);
    const Id scale = param("scale", ESPT_CONSTANT, ESPVT_FLOAT, 1);
    // Its ID is dropped and nothing is bound to it, so ending the renderer removes it. It sits
    // between two used parameters on purpose: "bones" is added third but must come out with index
    // 1.
    param("unused", ESPT_CONSTANT, ESPVT_FLOAT, 1);
    const Id bones = param("bones", ESPT_CONSTANT, ESPVT_FLOAT4X4, 2);
    const Id tint = param("tint", ESPT_COLOR, ESPVT_COLOR, 1);
    EXPECT_TRUE(m_manager.bindParameter(scale, ESPT_CONSTANT, t, 0, 0, ESS_STAGE0));
    EXPECT_TRUE(m_manager.bindParameter(bones, ESPT_CONSTANT, t, 0, 1, ESS_STAGE0));
    EXPECT_TRUE(m_manager.bindParameter(tint, ESPT_COLOR, t, 0, 2, ESS_STAGE0));
    const CMaterialRenderer& renderer = built(m_manager.endMaterialRenderer());
    EXPECT_TRUE(m_log.contains("finalizing renderer R: unused parameter: unused"));
    ASSERT_EQ(renderer.getParameterCount(), 3);
    EXPECT_STREQ(renderer.getParameterDef(1)->Name.c_str(), "bones");
    // float 4 bytes, two matrices held as native pointers, a 4-byte colour.
    EXPECT_EQ(renderer.getParameterDef(0)->Offset, 0u);
    EXPECT_EQ(renderer.getParameterDef(1)->Offset, 4u);
    // With 8-byte pointers the offsets are 0, 4 and 4 + 16 = 20, and the block is 20 + 4 = 24
    // bytes long. The matrix pointers start at offset 4, so code that reads them cannot count on
    // pointer alignment.
    EXPECT_EQ(renderer.getParameterDef(2)->Offset, 4u + 2u * sizeof(void*));
    EXPECT_EQ(renderer.getValueBlockSize(), 8u + 2u * sizeof(void*));
    const SRenderPass& p = renderer.getPass(0, 0);
    // The map must hold the indices left after the unused parameter is gone. With those from the
    // time of adding it would read 0, 2, 3, and the last would lie outside the three parameters.
    EXPECT_EQ(std::vector<std::uint16_t>(p.ParameterMap, p.ParameterMap + 3), (std::vector<std::uint16_t>{0, 1, 2}));
}

// One attempt to bind a fresh parameter: how the parameter is declared, the type named in the
// binding, and the uniform's index in the pass's shader.
struct SBindCase
{
    E_SHADER_PARAMETER_TYPE parameterType;
    E_SHADER_PARAMETER_VALUE_TYPE parameterValueType;
    E_SHADER_PARAMETER_TYPE bindType;
    std::uint16_t shaderParameter;
    const char* error; // "" when the binding succeeds
};

TEST_F(CBuilderTest, BindingRefusals)
{
    // An automatic matrix, a light position, a sampler and a parameter whose
    // name says nothing of its type.
    const auto pass = shader({{"WorldMatrix", ESPT_MODEL_MATRIX, ESPVT_FLOAT4X4, 1, 255},
                              {"Light0Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT4, 1, 0},
                              {"Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 0},
                              {"Foo", ESPT_SHININESS, ESPVT_FLOAT, 1, 255}});
    // The shader has four uniforms, so index 4 is the first past the end; index 0 is in range but
    // is an automatic matrix, and gets the same message. In the last row the value types agree,
    // both ESPVT_FLOAT, and the refusal rests on ESPT_CONSTANT against ESPT_SHININESS.
    const SBindCase cases[] = {
        {ESPT_LIGHT, ESPVT_LIGHT, ESPT_LIGHT_POSITION, 1, ""},
        {ESPT_COLOR, ESPVT_NONE, ESPT_LIGHT_POSITION, 1, "invalid subtype"},
        {ESPT_COLOR, ESPVT_NONE, ESPT_COLOR, 4, "invalid shader parameter id"},
        {ESPT_COLOR, ESPVT_NONE, ESPT_COLOR, 0, "invalid shader parameter id"},
        {ESPT_COLOR, ESPVT_NONE, ESPT_COLOR, 2, "texture parameter type mismatch"},
        {ESPT_CONSTANT, ESPVT_FLOAT, ESPT_CONSTANT, 3, "subtype mismatch with shader parameter type"},
    };
    for (const SBindCase& c : cases)
    {
        SCOPED_TRACE(c.error);
        // Earlier renderers stay registered, so each round asks for a generated name; a fixed one
        // would be refused from the second round on.
        ASSERT_TRUE(m_manager.beginMaterialRenderer(nullptr, false));
        const Id t = technique(pass);
        const Id p = param("p", c.parameterType, c.parameterValueType, Deduce);
        // Drops what the set-up logged, so the comparison sees the messages of bindParameter
        // alone.
        m_log.entries.clear();
        EXPECT_EQ(m_manager.bindParameter(p, c.bindType, t, 0, c.shaderParameter, ESS_STAGE0), !*c.error);
        EXPECT_EQ(m_log.joined(), *c.error ? std::string(c.error) + "\n" : "");
        // Needed even after a refused binding: a renderer left open would make the next round's
        // beginMaterialRenderer fail.
        m_manager.endMaterialRenderer();
    }
    ASSERT_TRUE(m_manager.beginMaterialRenderer(nullptr, false));
    m_log.entries.clear();
    // Texture types and sampler value types have to come together. The two calls break the rule
    // from either side, and each logs one error.
    EXPECT_FALSE(param("t", ESPT_TEXTURE, ESPVT_FLOAT4));
    EXPECT_FALSE(param("c", ESPT_CONSTANT, ESPVT_SAMPLER2D));
    EXPECT_EQ(m_log.count(ELL_ERROR), 2u);
    EXPECT_TRUE(m_log.contains("texture parameter type and value type mismatch"));
    EXPECT_TRUE(param("d"));
    EXPECT_FALSE(param("d"));
    EXPECT_TRUE(m_log.contains("Duplicate parameter name : d"));
    // The same repeated name with false for uniqueness is no failure: the call answers the ID that
    // "d" already has.
    EXPECT_EQ(m_manager.addParameterInternal(core::SSharedString("d"), ESPT_NONE, ESPVT_NONE, Deduce, false),
              m_manager.getParameterIDInternal(core::SSharedString("d")));
    m_manager.endMaterialRenderer();
}

// Adds the driver-wide parameters that uniforms can be bound to in place of a renderer's own: two
// dynamic lights, the scene's ambient light and one fog set. They have to exist before a technique
// is ended with auto bind, so the constructor registers them.
class CAutoBindTest : public CBuilderTest
{
protected:
    CAutoBindTest()
    {
        m_light0 = m_driver.globals.addParameter("DynamicLight0", ESPT_LIGHT, ESPVT_LIGHT, 1, 0);
        m_light1 = m_driver.globals.addParameter("DynamicLight1", ESPT_LIGHT, ESPVT_LIGHT, 1, 1);
        m_ambient = m_driver.globals.addParameter("SceneAmbientLight", ESPT_SCENE_AMBIENT_LIGHT, ESPVT_COLORF, 1, 255);
        // The three fog entries must stay together and in this order: the tests reach density and
        // start/end as m_fog + 1 and m_fog + 2.
        m_fog = m_driver.globals.addParameter("FogColor0", ESPT_FOG_COLOR, ESPVT_COLORF, 1, 0);
        m_driver.globals.addParameter("FogDensity0", ESPT_FOG_DENSITY, ESPVT_FLOAT, 1, 0);
        m_driver.globals.addParameter("FogStartEnd0", ESPT_FOG_START_END, ESPVT_FLOAT2, 1, 0);
    }

    std::uint16_t m_light0 = 0, m_light1 = 0, m_ambient = 0, m_fog = 0;
};

// Allows one material light. Light1 becomes the renderer's own parameter "light1" and Light3 goes
// to DynamicLight1; ambient and fog use the driver's entries, so of nine uniforms just the light
// and the texture need a parameter.
TEST_F(CAutoBindTest, LightsFogAmbientBiasAndClipPlane)
{
    const auto pass = shader({{"Light1Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT4, 1, 1},
                              {"Light3Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT4, 1, 3},
                              {"SceneAmbient", ESPT_SCENE_AMBIENT_LIGHT, ESPVT_COLORF, 1, 255},
                              {"FogColor", ESPT_FOG_COLOR, ESPVT_COLORF, 1, 0},
                              {"FogDensity", ESPT_FOG_DENSITY, ESPVT_FLOAT, 1, 0},
                              {"FogStartEnd", ESPT_FOG_START_END, ESPVT_FLOAT2, 1, 0},
                              {"ClipPlane0", ESPT_CLIP_PLANE, ESPVT_FLOAT4, 1, 0},
                              {"Texture1", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 1},
                              {"TextureBias1", ESPT_TEXTURE_BIAS, ESPVT_FLOAT, 1, 1}});
    ASSERT_TRUE(m_manager.beginMaterialRenderer("R", true));
    technique(pass, true, 1);
    const CMaterialRenderer& renderer = built(m_manager.endMaterialRenderer());
    ASSERT_EQ(renderer.getParameterCount(), 2);
    EXPECT_STREQ(renderer.getParameterDef(0)->Name.c_str(), "light1");
    EXPECT_EQ(renderer.getParameterDef(0)->Type, ESPT_LIGHT);
    EXPECT_EQ(renderer.getParameterDef(0)->ValueType, ESPVT_LIGHT);
    EXPECT_STREQ(renderer.getParameterDef(1)->Name.c_str(), "Texture1");
    EXPECT_EQ(renderer.getParameterDef(1)->Type, ESPT_TEXTURE);
    EXPECT_EQ(renderer.getParameterDef(1)->ValueType, ESPVT_SAMPLER2D);
    const SRenderPass& p = renderer.getPass(0, 0);
    // The flag marks a map entry as an index into the driver's globals; without it the entry is an
    // index into the renderer's own parameters. The casts below are needed because | on 16-bit
    // values gives an int, which a braced list will not narrow.
    const std::uint16_t g = GlobalSourceFlag;
    // The last two entries are both 1: the texture bias has no parameter of its own and shares
    // that of Texture1. The clip plane stays unbound, and the check for zero warnings shows that
    // this is accepted quietly.
    EXPECT_EQ(std::vector<std::uint16_t>(p.ParameterMap, p.ParameterMap + 9),
              (std::vector<std::uint16_t>{0, static_cast<std::uint16_t>(g | m_light1),
                                          static_cast<std::uint16_t>(g | m_ambient),
                                          static_cast<std::uint16_t>(g | m_fog),
                                          static_cast<std::uint16_t>(g | (m_fog + 1)),
                                          static_cast<std::uint16_t>(g | (m_fog + 2)), UnboundSource, 1, 1}));
    EXPECT_EQ(m_log.count(ELL_WARNING), 0u) << m_log.joined();
}

// With no material lights both uniforms go to the driver, which has two. Light1 takes
// DynamicLight0, so the number in the uniform's name is not used directly as the driver's index;
// Light5 ends at the last light, DynamicLight1, with a message.
TEST_F(CAutoBindTest, DynamicLightBeyondTheDriverIsClamped)
{
    const auto pass = shader({{"Light1Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT4, 1, 1},
                              {"Light5Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT4, 1, 5}});
    ASSERT_TRUE(m_manager.beginMaterialRenderer("R", true));
    technique(pass, true, 0);
    const CMaterialRenderer& renderer = built(m_manager.endMaterialRenderer());
    EXPECT_EQ(renderer.getParameterCount(), 0);
    const SRenderPass& p = renderer.getPass(0, 0);
    EXPECT_EQ(p.ParameterMap[0], GlobalSourceFlag | m_light0);
    EXPECT_EQ(p.ParameterMap[1], GlobalSourceFlag | m_light1);
    EXPECT_TRUE(m_log.contains("Light5Position: light ID exceeds max dynamic light count"));
}

TEST_F(CAutoBindTest, LateBindingWarnsAndAddsParametersNamedLikeTheShaders)
{
    const auto pass = shader({{"Shininess", ESPT_SHININESS, ESPVT_FLOAT, 1, 255},
                              {"ClipPlane0", ESPT_CLIP_PLANE, ESPVT_FLOAT4, 1, 0}});
    ASSERT_TRUE(m_manager.beginMaterialRenderer("R", true));
    // Auto bind is off and nothing is bound by hand, so Shininess is still open when the renderer
    // is ended. That call then adds a parameter for it and logs the warning.
    technique(pass);
    const CMaterialRenderer& renderer = built(m_manager.endMaterialRenderer());
    // The whole log is compared, which also shows that the unbound clip plane is left without a
    // warning.
    EXPECT_EQ(m_log.texts(), (std::vector<std::string>{"unbound parameter Shininess for shader test"}));
    ASSERT_EQ(renderer.getParameterCount(), 1);
    EXPECT_EQ(renderer.getParameterDef(0)->Type, ESPT_SHININESS);
    EXPECT_EQ(renderer.getPass(0, 0).ParameterMap[1], UnboundSource);
}

TEST_F(CAutoBindTest, UniformsOfUnmappedTypesGetNoParameter)
{
    // Value type 255 is what the GL driver gives a uniform type it does not
    // map (an external-image sampler, for one).
    const auto pass = shader({{"Shininess", ESPT_SHININESS, ESPVT_FLOAT, 1, 255},
                              {"External", ESPT_CONSTANT, ESPVT_NONE, 1, 255},
                              {"Texture0", ESPT_TEXTURE, ESPVT_NONE, 1, 0}});
    ASSERT_TRUE(m_manager.beginMaterialRenderer("R", true));
    const Id t = technique(pass, true);
    // Binding one by hand is refused as well.
    const Id p = param("p");
    EXPECT_FALSE(m_manager.bindParameter(p, ESPT_NONE, t, 0, 1, ESS_STAGE0));
    EXPECT_TRUE(m_log.contains("shader parameter of unknown value type"));
    const CMaterialRenderer& renderer = built(m_manager.endMaterialRenderer());
    ASSERT_EQ(renderer.getParameterCount(), 1);
    EXPECT_STREQ(renderer.getParameterDef(0)->Name.c_str(), "Shininess");
    // Four bytes are the one float of Shininess. Neither the two unmapped uniforms nor "p", whose
    // binding was refused, takes up room in the block.
    EXPECT_EQ(renderer.getValueBlockSize(), 4u);
    const SRenderPass& bound = renderer.getPass(0, 0);
    EXPECT_EQ(std::vector<std::uint16_t>(bound.ParameterMap, bound.ParameterMap + 3),
              (std::vector<std::uint16_t>{0, UnboundSource, UnboundSource}));
}

// Covers both ways to the pink pass: a renderer ended without techniques, which gets a whole
// technique made for it, and a null shader, which is replaced within a technique that keeps its
// own name.
TEST_F(CBuilderTest, EmptyRendererGetsThePinkTechnique)
{
    ASSERT_TRUE(m_manager.beginMaterialRenderer("Broken", true));
    const CMaterialRenderer& renderer = built(m_manager.endMaterialRenderer());
    ASSERT_EQ(renderer.getTechniqueCount(), 1);
    EXPECT_STREQ(renderer.getTechnique(0).Name.c_str(), "**invalid**");
    const SRenderPass& pass = renderer.getPass(0, 0);
    EXPECT_EQ(pass.RenderState.PolygonModeFront, EPM_LINE);
    EXPECT_EQ(pass.RenderState.PolygonModeBack, EPM_LINE);
    EXPECT_NE(m_driver.shaders.getId("Pink Bad Shader"), InvalidParameterId);
    const std::uint16_t pink = renderer.getParameterID("invalid pink stuff");
    ASSERT_NE(pink, InvalidParameterId);
    SColor colour;
    ASSERT_TRUE(renderer.getParameterCvt(pink, 0, colour));
    EXPECT_EQ(colour, SColor(204, 76, 127, 255));

    // A null shader takes the pink pass and answers false.
    ASSERT_TRUE(m_manager.beginMaterialRenderer("Null", true));
    ASSERT_TRUE(m_manager.beginTechnique("T", true));
    // False reports the null shader, yet a pass was added all the same, which is why endTechnique
    // succeeds on the next line.
    EXPECT_FALSE(m_manager.addRenderPass(boost::intrusive_ptr<const IShader>(), SRenderState()));
    ASSERT_TRUE(m_manager.endTechnique(false, 0));
    EXPECT_EQ(built(m_manager.endMaterialRenderer()).getPass(0, 0).RenderState.PolygonModeFront, EPM_LINE);
    // Two renderers used the pink pass but its shader was made once; the second found the one kept
    // from the first.
    EXPECT_EQ(m_driver.shaders.emptyShaders, 1);
}

TEST_F(CBuilderTest, WithoutAPinkShaderNothingIsAddedOrRegistered)
{
    // With no factory the driver cannot supply the fallback shader. The failure then climbs step
    // by step: no pass is added, the empty technique is discarded, and the renderer ends with
    // InvalidParameterId.
    m_driver.shaders.makeEmpty = nullptr;
    ASSERT_TRUE(m_manager.beginMaterialRenderer("R", true));
    ASSERT_TRUE(m_manager.beginTechnique("T", true));
    EXPECT_FALSE(m_manager.addRenderPass(boost::intrusive_ptr<const IShader>(), SRenderState()));
    // The count stands at 1 although no shader came out, so it counts requests and not shaders
    // made.
    EXPECT_EQ(m_driver.shaders.emptyShaders, 1);
    EXPECT_FALSE(m_manager.endTechnique(false, 0));
    EXPECT_EQ(m_manager.endMaterialRenderer(), InvalidParameterId);
    EXPECT_TRUE(m_log.contains("MaterialRenderer is not valid, using pink wireframe."));
    EXPECT_EQ(m_manager.size(), 0);
    // The failed renderer leaves neither an entry nor its name, so "R" can be used again.
    EXPECT_EQ(m_manager.getId("R"), InvalidParameterId);
    // The thread is free to build again, and the whole pink renderer fails
    // the same way.
    EXPECT_EQ(m_manager.createPinkWireFrameMaterialRenderer("Again"), nullptr);
}

TEST_F(CBuilderTest, RegisteredNamesAndUniqueNames)
{
    const auto pass = shader({});
    ASSERT_TRUE(m_manager.beginMaterialRenderer(nullptr, false));
    technique(pass);
    const std::uint16_t first = m_manager.endMaterialRenderer();
    EXPECT_STREQ(built(first).getName(), "MaterialRenderer");

    // A name already registered refuses the begin at information level, not as an error. The
    // manager keeps hold of the renderer it found, and the next endMaterialRenderer answers that
    // one's ID, once; a further call answers InvalidParameterId.
    EXPECT_FALSE(m_manager.beginMaterialRenderer("MaterialRenderer", true));
    EXPECT_EQ(m_log.entries.back().text, "Material renderer name exists already: MaterialRenderer");
    EXPECT_EQ(m_log.entries.back().level, ELL_INFORMATION);
    EXPECT_EQ(m_manager.endMaterialRenderer(), first);
    EXPECT_EQ(m_manager.endMaterialRenderer(), InvalidParameterId);

    ASSERT_TRUE(m_manager.beginMaterialRenderer(nullptr, false));
    technique(pass);
    EXPECT_STREQ(built(m_manager.endMaterialRenderer()).getName(), "MaterialRendererA");
    // A taken name gives back the renderer registered under it, here the ordinary first one, and
    // no pink one is made.
    EXPECT_EQ(m_manager.createPinkWireFrameMaterialRenderer("MaterialRenderer")->getId(), first);
}

// Both threads have a renderer open on the same manager at once. This works because construction
// is tracked per thread; with a single shared state the second begin would be refused as already
// creating one.
TEST_F(CBuilderTest, TwoThreadsBuildAtOnceWithDistinctIds)
{
    constexpr int PerThread = 25;
    std::vector<std::uint16_t> ids[2];
    // Each thread its own shader: shader counts are not shared across threads.
    const boost::intrusive_ptr<const IShader> shaders[2] = {
        shader({{"Shininess", ESPT_SHININESS, ESPVT_FLOAT, 1, 255}}),
        shader({{"Shininess", ESPT_SHININESS, ESPVT_FLOAT, 1, 255}})};
    // Each thread writes to its own vector, so the results need no lock. Failures are stored as
    // InvalidParameterId instead of ending the loop, which keeps 25 entries per side for the
    // checks after the joins.
    auto work = [&](int side) {
        for (int i = 0; i < PerThread; ++i)
        {
            if (!m_manager.beginMaterialRenderer("Worker", false) || !m_manager.beginTechnique("T", true) ||
                !m_manager.addRenderPass(shaders[side], SRenderState()))
            {
                ids[side].push_back(InvalidParameterId);
                continue;
            }
            const Id technique = m_manager.endTechnique(true, 0);
            if (!technique)
            {
                ids[side].push_back(InvalidParameterId);
                continue;
            }
            ids[side].push_back(m_manager.endMaterialRenderer());
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    std::vector<std::uint16_t> all = ids[0];
    all.insert(all.end(), ids[1].begin(), ids[1].end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // Fifty distinct unsigned IDs with 49 as the largest can only be 0 to 49, so no ID was skipped
    // either.
    EXPECT_EQ(all.back(), 2 * PerThread - 1);
    EXPECT_EQ(m_manager.size(), 2 * PerThread);
    std::set<std::string> names;
    for (const std::uint16_t id : all)
    {
        names.insert(m_manager.get(id)->getName());
    }
    // All 50 renderers asked for the name "Worker", so 50 different names show that the suffixes
    // stay unique across threads too.
    EXPECT_EQ(names.size(), 2u * PerThread);
}

} // namespace
} // namespace travik::video

namespace travik::video
{
namespace
{

TEST_F(CAutoBindTest, GlobalBindingsTakeTheLightAttributeTheShaderExpects)
{
    const auto pass = shader({{"Light0Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT4, 1, 0},
                              {"SceneAmbient", ESPT_SCENE_AMBIENT_LIGHT, ESPVT_COLORF, 1, 255}});
    ASSERT_TRUE(m_manager.beginMaterialRenderer("R", true));
    const Id t = technique(pass);
    // The four refusals each spoil one argument: an unknown global, an empty technique ID, then
    // pass 1 of a technique that has just pass 0. That last mistake is tried with a light and with
    // the ambient light, as the two are answered with different messages.
    EXPECT_FALSE(m_manager.bindGlobalParameter(0x7FFF, t, 0, 0, ESS_STAGE0));
    EXPECT_FALSE(m_manager.bindGlobalParameter(m_light1, Id{}, 0, 0, ESS_STAGE0));
    EXPECT_FALSE(m_manager.bindGlobalParameter(m_light1, t, 1, 0, ESS_STAGE0));
    EXPECT_FALSE(m_manager.bindGlobalParameter(m_ambient, t, 1, 1, ESS_STAGE0));
    EXPECT_EQ(m_log.texts(), (std::vector<std::string>{"invalid global parameter", "invalid technique",
                                                       "invalib global bind parameters", "invalid pass"}));
    EXPECT_TRUE(m_manager.bindGlobalParameter(m_light1, t, 0, 0, ESS_STAGE0));
    EXPECT_TRUE(m_manager.bindGlobalParameter(m_ambient, t, 0, 1, ESS_STAGE0));
    const SRenderPass& p = built(m_manager.endMaterialRenderer()).getPass(0, 0);
    // The entry names the whole light. Which part of it the shader receives, here the position,
    // follows from the uniform's own type and is not stored in the map.
    EXPECT_EQ(p.ParameterMap[0], GlobalSourceFlag | m_light1);
    EXPECT_EQ(p.ParameterMap[1], GlobalSourceFlag | m_ambient);
}

} // namespace
} // namespace travik::video
