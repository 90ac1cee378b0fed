/*
 * Exercises material renderers, the materials and vertex attribute maps built on them, and the
 * registry that owns renderers. A shared fixture sets up a test driver, one global fog parameter,
 * six renderer parameters and three shaders, and build() turns these into a renderer with three
 * techniques, either standalone or registered with a manager. The tests then change parameters,
 * render states, textures or techniques and compare hashes, dirty flags, reference counts and the
 * driver's record of destroyed objects. Many expected numbers follow from the fixture's order of
 * declaration, so a change to its tables or shader ids reaches across the tests.
 */
#include "engine/io/attributes/CAttributes.h"
#include "engine/video/CLight.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"
#include "engine/video/material/IBatchBaker.h"
#include "engine/video/material/tests/test_material_support.h"
#include "engine/testing/LogCatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace travik::video
{
namespace
{

using detail::material_renderer_manager::SBuiltPass;
using detail::material_renderer_manager::STechniqueDesc;
using detail::material_renderer_manager::STechniqueList;
using test::CTestShader;

// Renderer parameters of the fixture, by id.
enum : std::uint16_t
{
    // These values index the parameter table in SetUp and so also m_defs. The two lists must keep
    // the same order, and a new entry goes before PCount, which sizes the table.
    PColour,
    PTexture,
    PAlpha,
    PLight,
    PByte,
    PMatrix,
    PCount
};

// Shares one driver, one set of parameter definitions and three shaders within a test. GoogleTest
// makes a new fixture object for each test, so use counts and destroyed-object lists start afresh.
class CRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The id returned here is needed later to name the global as a source in build() and to
        // read its use count.
        m_fog = m_driver.globals.addParameter("Fog", ESPT_FOG_COLOR, ESPVT_COLORF, 1, 0xFF);
        const struct
        {
            const char* name;
            E_SHADER_PARAMETER_TYPE type;
            E_SHADER_PARAMETER_VALUE_TYPE valueType;
        } parameters[PCount] = {{"Colour", ESPT_DIFFUSE_COLOR, ESPVT_COLOR},
                                {"Tex", ESPT_TEXTURE, ESPVT_SAMPLER2D},
                                {"Alpha", ESPT_ALPHA_REF, ESPVT_FLOAT},
                                {"Lamp", ESPT_LIGHT, ESPVT_LIGHT},
                                {"Byte", ESPT_CONSTANT, ESPVT_UBYTE},
                                {"Matrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4}};
        for (const auto& p : parameters)
        {
            SShaderParameterDef def;
            def.Name = p.name;
            def.Type = p.type;
            def.ValueType = p.valueType;
            // The offset is taken before the size is added, so each value begins where the one
            // before it ends. After the loop m_valueBlockSize is the size of the whole block,
            // which build() passes on.
            def.Offset = m_valueBlockSize;
            m_valueBlockSize += def.getByteSize();
            m_defs.push_back(def);
        }
        // Shader A: one automatic matrix, then colour, texture, fog, alpha
        // and a texture matrix.
        m_shaderA = new CTestShader(&m_driver, "A",
                                    {{"WVP", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4, 1, 0xFF},
                                     {"DiffuseColor", ESPT_DIFFUSE_COLOR, ESPVT_COLOR, 1, 0xFF},
                                     {"Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 0},
                                     {"FogColor", ESPT_FOG_COLOR, ESPVT_COLORF, 1, 0},
                                     {"AlphaRef", ESPT_ALPHA_REF, ESPVT_FLOAT, 1, 0xFF},
                                     {"TextureMatrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4, 1, 0}});
        // Shader B: one light bound in both stages.
        m_shaderB = new CTestShader(&m_driver, "B",
                                    {{"World", ESPT_MODEL_MATRIX, ESPVT_FLOAT4X4, 1, 0xFF},
                                     {"light0", ESPT_LIGHT, ESPVT_LIGHT, 1, 0}},
                                    {{"View", ESPT_VIEW_MATRIX, ESPVT_FLOAT4X4, 1, 0xFF},
                                     {"light0b", ESPT_LIGHT, ESPVT_LIGHT, 1, 0}});
        // Shader C: nothing to bind.
        m_shaderC = new CTestShader(&m_driver, "C", {{"Time", ESPT_TIME, ESPVT_FLOAT, 1, 0xFF}});
        // Shader ids show up in the hashes: 3 is expected in the top 16 bits of a material on
        // technique Main, and 5 in the upper half of the pass hash of Plain. Changing them breaks
        // those expectations.
        m_shaderA->setId(3);
        m_shaderB->setId(4);
        m_shaderC->setId(5);
    }

    // Makes one pass description for a shader. The optional byte goes into the first byte of an
    // otherwise zero render state, which gives states that differ in a known place.
    SBuiltPass pass(const boost::intrusive_ptr<CTestShader>& shader, std::uint8_t firstStateByte = 0)
    {
        SBuiltPass built;
        // Clearing the whole object also clears any padding, so states that are compared or hashed
        // as raw bytes don't pick up leftover stack contents.
        std::memset(&built.RenderState, 0, sizeof(built.RenderState));
        std::memcpy(&built.RenderState, &firstStateByte, 1);
        built.Shader = shader;
        // Counts both stages together. Shader C has no bindable parameter, so the test is 0 > 0
        // and the flag is false, while one bindable parameter in either stage makes it true.
        built.HasBindings = shader->getBindableParameterCount(ESS_STAGE0) +
                                shader->getBindableParameterCount(ESS_STAGE1) >
                            0;
        return built;
    }

    // Techniques "Main" (A), "Lit" (B then C) and "Plain" (C).
    boost::intrusive_ptr<CMaterialRenderer> build(CMaterialRendererManager* manager = nullptr,
                                                  const char* name = "Effect")
    {
        // The position in this list is the technique number used throughout the tests: 0 is Main,
        // 1 is Lit and 2 is Plain. Lit is the one with two passes.
        STechniqueList list;
        list.Techniques.push_back({"Main", {pass(m_shaderA)}});
        list.Techniques.push_back({"Lit", {pass(m_shaderB), pass(m_shaderC)}});
        list.Techniques.push_back({"Plain", {pass(m_shaderC)}});
        // One source for each bindable shader parameter, in the order of techniques, passes,
        // stages and parameters. The first five serve shader A, from DiffuseColor to
        // TextureMatrix, and the two PLight entries serve the light in each stage of shader B.
        // Automatic parameters such as WVP, View or Time take no entry, so shader C adds none. The
        // flag marks the fog entry as the id of a global and not of a renderer parameter.
        const std::uint16_t sources[] = {PColour, PTexture, static_cast<std::uint16_t>(GlobalSourceFlag | m_fog),
                                         PAlpha,  PMatrix,  PLight, PLight};
        // These pointers lead into m_defs, which is complete after SetUp. Growing that vector
        // while they are in use could move its elements and leave them dangling.
        std::vector<const SShaderParameterDef*> defs;
        for (const auto& def : m_defs)
        {
            defs.push_back(&def);
        }
        // With a manager the renderer is registered under its name and the result can be null, as
        // for a name already taken. Without one the caller's pointer holds a renderer that no
        // registry knows.
        if (manager)
        {
            return manager->addMaterialRenderer(name, list, PCount, defs.data(), m_valueBlockSize, 7, sources);
        }
        return CMaterialRenderer::allocate(&m_driver, 0, name, list, PCount, defs.data(), m_valueBlockSize, 7,
                                           sources);
    }

    // Declared first and therefore destroyed last, so the shaders below, which were given its
    // address, are released while the driver still exists.
    test::CMaterialTestDriver m_driver;
    std::uint16_t m_fog = 0;
    std::vector<SShaderParameterDef> m_defs;
    std::uint32_t m_valueBlockSize = 0;
    boost::intrusive_ptr<CTestShader> m_shaderA;
    boost::intrusive_ptr<CTestShader> m_shaderB;
    boost::intrusive_ptr<CTestShader> m_shaderC;
};

// Follows the seven sources given in build() into the binding records of each pass, then checks
// the look-ups and that the renderer gives back its use of the global.
TEST_F(CRendererTest, BindingRunsStagesAndGlobalUses)
{
    boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(m_driver.globals.getUseCount(m_fog), 2u);

    // Colour, alpha and matrix first, the texture next, the global last.
    const SRenderPass& main = renderer->getPass(0, 0);
    // Shader A has five bound parameters: three direct, one indirect and the global, which neither
    // count includes. The loop below therefore reads five records although the two counts add up
    // to 4.
    EXPECT_EQ(main.DirectBindingCount, 3);
    EXPECT_EQ(main.IndirectBindingCount, 1);
    // Each pair is the parameter's index in the shader and its source. Indices start at 1 because
    // parameter 0 is the automatic WVP matrix.
    const std::uint16_t expected[5][2] = {{1, PColour}, {4, PAlpha}, {5, PMatrix}, {2, PTexture}, {3, m_fog}};
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(main.Bindings[k].Parameter, expected[k][0]) << k;
        EXPECT_EQ(main.Bindings[k].Source, expected[k][1]) << k;
    }
    // Entry 2 is fog, the third bindable parameter of shader A. The map keeps the global flag,
    // whereas the binding record checked above holds the bare id.
    EXPECT_EQ(main.ParameterMap[2], GlobalSourceFlag | m_fog);

    // Stage 1 records carry the stage in the top bit; one light in both
    // stages counts once.
    const SRenderPass& lit = renderer->getPass(1, 0);
    // 0x8001 is the stage bit 0x8000 combined with index 1, since light0b comes after View in the
    // second stage.
    EXPECT_EQ(lit.Bindings[1].Parameter, 0x8001);
    EXPECT_EQ(lit.IndirectBindingCount, 2);
    EXPECT_EQ(renderer->getBindedLightCount(1, 0), 1);

    const SRenderPass& plain = renderer->getPass(2, 0);
    // A pass with nothing to bind has null pointers here, so code that walks its bindings has to
    // go by the counts, which are zero.
    EXPECT_EQ(plain.ParameterMap, nullptr);
    EXPECT_EQ(plain.Bindings, nullptr);
    EXPECT_EQ(plain.DirectBindingCount + plain.IndirectBindingCount, 0);
    EXPECT_EQ(renderer->getBindedLightCount(2, 0), 0);
    // Main has one pass, Lit two and Plain one, which makes 4.
    EXPECT_EQ(renderer->getTotalPassCount(), 4u);

    // Look-ups by identity; an unknown name interns nothing.
    EXPECT_EQ(renderer->getTechniqueID("Lit"), 1);
    EXPECT_EQ(renderer->getTechniqueID("neverSeenTechniqueName7"), InvalidTechnique);
    // Passing false asks for an existing string without creating one, so the check itself can't
    // intern the name.
    EXPECT_EQ(core::SSharedString::SData::get("neverSeenTechniqueName7", false), nullptr);
    EXPECT_EQ(renderer->getParameterID("Alpha"), PAlpha);
    EXPECT_EQ(renderer->getParameterID(ESPT_TEXTURE, PTexture + 1), InvalidParameterId);

    // This drops the sole reference and destroys the renderer. The pass references taken above are
    // invalid from here on, and the global's use count falls from 2 to 1.
    renderer = nullptr;
    EXPECT_EQ(m_driver.globals.getUseCount(m_fog), 1u);
}

// Uses technique Plain, whose shader has no bound parameters, so the expected words depend on
// shader id 5 and the render state bytes alone.
TEST_F(CRendererTest, HashIsCachedUntilTheRenderStateChanges)
{
    const boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    // The upper half is shader id 5. The lower half is the hash of a state whose bytes are all
    // zero, which is 0.
    EXPECT_EQ(renderer->getHashCode(2), 0x00050000u);
    EXPECT_EQ(renderer->getPass(2, 0).HashCodeDirty, 0);

    // A state changed behind the renderer's back is not seen: the word is
    // cached.
    detail::renderpass::SRenderState state = renderer->getPass(2, 0).RenderState;
    // Writes through the pass directly and sets no dirty flag, unlike setRenderState.
    std::memset(&renderer->getPass(2, 0).RenderState, 0xAB, 1);
    EXPECT_EQ(renderer->getHashCode(2), 0x00050000u);

    // Setting the same bytes marks nothing; other bytes mark and rehash.
    renderer->getPass(2, 0).RenderState = state;
    // The flag is cleared by hand so that the next check shows what setRenderState does with equal
    // bytes.
    renderer->getPass(2, 0).RenderStateDirty = 0;
    renderer->setRenderState(2, 0, state);
    EXPECT_EQ(renderer->getPass(2, 0).RenderStateDirty, 0);
    // With the first byte at 1 and the rest at zero, the byte hash multiplies that 1 by 13 a total
    // of 27 times. The result modulo 65536 is 44149, or 0xAC75, and the shader half stays at 5.
    std::memset(&state, 1, 1);
    renderer->setRenderState(2, 0, state);
    EXPECT_EQ(renderer->getPass(2, 0).RenderStateDirty, 1);
    // 1 x 13^27 mod 65536, by python.
    EXPECT_EQ(renderer->getHashCode(2), 0x0005AC75u);
}

// Writes the renderer to an attribute list, alters it and reads the list back, which must bring
// back both the default value and the render states.
TEST_F(CRendererTest, RendererAttributeFormRestoresDefaultsAndStates)
{
    const boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    ASSERT_TRUE(renderer->setParameter(PAlpha, 0u, 0.75f));
    io::CAttributes list;
    renderer->serializeAttributes(&list, nullptr);
    EXPECT_EQ(list.getString("Name"), "Effect");

    // Overwrites the saved 0.75 so that finding it again later proves it came from the list.
    ASSERT_TRUE(renderer->setParameter(PAlpha, 0u, 0.0f));
    renderer->getPass(1, 1).RenderStateDirty = 0;
    renderer->deserializeAttributes(&list, nullptr);
    float alpha = 0.0f;
    ASSERT_TRUE(renderer->getParameter(PAlpha, 0u, alpha));
    EXPECT_EQ(alpha, 0.75f);
    // The state of this pass was not changed between writing and reading, yet it ends up marked.
    // Reading attributes marks the state dirty even for equal values, in contrast to
    // setRenderState.
    EXPECT_EQ(renderer->getPass(1, 1).RenderStateDirty, 1);
}

// Pins down which bits of the 64-bit material hash react to which change. The low 16 bits follow
// plain values, bits 32 to 47 follow textures and the top 16 hold the shader id.
TEST_F(CRendererTest, MaterialHashHalvesAndTwoPassTechniques)
{
    const boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    const auto a = CMaterial::allocate(renderer, "a", 9);
    const auto b = CMaterial::allocate(renderer, "b");
    EXPECT_EQ(a->getTechnique(), 0);
    // A new material starts with all 16 bits set in both masks, so its parameters count as changed
    // and its hashes as out of date for each technique.
    EXPECT_EQ(a->getParametersChangedMask(), 0xFFFF);
    EXPECT_EQ(a->getHashDirtyMask(), 0xFFFF);
    // The two differ in name and in the last allocation argument, and neither takes part in the
    // hash.
    EXPECT_EQ(a->getHashCode(), b->getHashCode());
    EXPECT_EQ(a->getHashCode() >> 48, 3u);

    const std::uint64_t before = a->getHashCode();
    ASSERT_TRUE(a->setParameter(PAlpha, 0u, 0.5f));
    const std::uint64_t afterValue = a->getHashCode();
    EXPECT_NE(afterValue & 0xFFFF, before & 0xFFFF);
    // Setting a float must leave the texture bits alone. The reverse is checked below, where
    // setting a texture leaves the value bits alone.
    EXPECT_EQ(afterValue & 0xFFFF00000000ull, before & 0xFFFF00000000ull);
    ASSERT_TRUE(a->setParameter(PTexture, 0u, test::makeTexture(ETT_2D)));
    const std::uint64_t afterTexture = a->getHashCode();
    EXPECT_EQ(afterTexture & 0xFFFF, afterValue & 0xFFFF);
    EXPECT_NE(afterTexture & 0xFFFF00000000ull, afterValue & 0xFFFF00000000ull);

    // On a two-pass technique the parameter word is all ones, whatever the
    // values.
    a->setTechnique(1);
    b->setTechnique(1);
    // Here a has its own alpha and texture while b keeps the defaults, and still the hashes agree.
    // Equal hashes therefore don't prove equal parameters on a technique with two passes.
    EXPECT_EQ(a->getHashCode(), b->getHashCode());
    EXPECT_EQ(a->getParametersHashCode(1), 0xFFFFFFFFu);
}

// A matrix parameter that was not set must read as identity and compare equal to a stored matrix
// whose elements happen to form one.
TEST_F(CRendererTest, MissingMatrixActsAsIdentity)
{
    const boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    const auto missing = CMaterial::allocate(renderer);
    const auto present = CMaterial::allocate(renderer);
    // The matrix is created without asking for identity, so the flag checked below has to come
    // from getParameter.
    core::CMatrix4<float> read(core::CMatrix4<float>::EM4_NOTHING);
    ASSERT_TRUE(missing->getParameter(PMatrix, read));
    EXPECT_TRUE(read.getIdentityFlag());
    // A stored matrix with identity values but no flag equals a missing one.
    ASSERT_TRUE(present->setParameterElement(PMatrix, 0u, 0, 1.0f));
    EXPECT_TRUE(missing->areParametersEqual(0, 1, *present, 0));
    // Element 1 lies off the diagonal, where identity has 0, so a 2 there makes the stored matrix
    // differ from the missing one.
    ASSERT_TRUE(present->setParameterElement(PMatrix, 0u, 1, 2.0f));
    EXPECT_FALSE(missing->areParametersEqual(0, 1, *present, 0));
}

// Compares 60 materials pairwise with operator<. Sorting algorithms rely on both rules, since a
// comparison that says yes in both directions makes their behaviour undefined.
TEST_F(CRendererTest, OrderIsIrreflexiveAndAsymmetric)
{
    const boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    const boost::intrusive_ptr<ITexture> textures[] = {test::makeTexture(ETT_2D), test::makeTexture(ETT_2D),
                                                       nullptr};
    // The fixed seed repeats the same sequence of draws on each run, which keeps a failing set of
    // materials reproducible.
    std::mt19937 random(7);
    std::vector<boost::intrusive_ptr<CMaterial>> materials;
    for (int i = 0; i < 60; ++i)
    {
        auto material = CMaterial::allocate(renderer);
        // The small ranges are deliberate in effect: many materials agree on technique, texture or
        // colour, so the comparison has to go on to later criteria. A null texture is among the
        // choices.
        material->setTechnique(static_cast<std::uint8_t>(random() % 3));
        material->setParameter(PTexture, 0u, textures[random() % 3]);
        material->setParameter(PColour, 0u, SColor(random() % 2, 0, random() % 2, 255));
        material->setParameter(PAlpha, 0u, static_cast<float>(random() % 3));
        // None of the fixture's shaders binds PByte, so this adds materials that differ in a value
        // no pass reads.
        material->setParameterElement(PByte, 0u, 0, static_cast<unsigned char>(random() % 2));
        materials.push_back(material);
    }
    for (const auto& a : materials)
    {
        EXPECT_FALSE(*a < *a);
        for (const auto& b : materials)
        {
            EXPECT_FALSE(*a < *b && *b < *a);
        }
    }
}

// Materials that differ in their texture order and hash by the textures'
// ids (which the texture manager gives in the order it makes them), never by
// where the textures lie in memory: every run of the game then draws its
// surfaces in the same order, and where two meet at one depth the same one
// shows.
TEST_F(CRendererTest, TexturesOrderAndHashMaterialsByTheirIdsNotTheirAddresses)
{
    const boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    boost::intrusive_ptr<ITexture> low = test::makeTexture(ETT_2D);
    boost::intrusive_ptr<ITexture> high = test::makeTexture(ETT_2D);
    // std::less gives a consistent total order for pointers to unrelated objects, which the
    // built-in < does not promise. After the swap, low really is the texture at the lower address.
    if (std::less<>()(high.get(), low.get()))
    {
        std::swap(low, high);
    }
    // Two materials on the textures with ids 3 and 8, first with the lower
    // id on the texture that lies higher in memory, then the other way round:
    // the order and the hashes are the same.
    const auto materialOn = [&](const boost::intrusive_ptr<ITexture>& texture) {
        auto material = CMaterial::allocate(renderer);
        // EXPECT is used because the ASSERT macros return without a value and can't stand in a
        // lambda that returns a material.
        EXPECT_TRUE(material->setParameter(PTexture, 0u, texture));
        return material;
    };
    // Holds plain results so that nothing refers to the materials of one look while the texture
    // ids are changed for the next.
    struct Seen
    {
        std::uint64_t threeHash;
        std::uint64_t eightHash;
        bool threeFirst;
        bool eightFirst;
    };
    const auto look = [&](const boost::intrusive_ptr<ITexture>& withThree,
                          const boost::intrusive_ptr<ITexture>& withEight) {
        // The ids are set before the materials exist, so no hash can have been computed from
        // earlier ids.
        withThree->setId(3);
        withEight->setId(8);
        const auto three = materialOn(withThree);
        const auto eight = materialOn(withEight);
        return Seen{three->getHashCode(), eight->getHashCode(), *three < *eight, *eight < *three};
    };
    // The first look gives id 3 to the higher address and the second gives it to the lower one. An
    // order based on addresses would flip between them.
    const Seen one = look(high, low);
    const Seen other = look(low, high);
    EXPECT_EQ(other.threeHash, one.threeHash);
    EXPECT_EQ(other.eightHash, one.eightHash);
    EXPECT_NE(one.threeHash, one.eightHash);
    EXPECT_EQ(other.threeFirst, one.threeFirst);
    EXPECT_EQ(other.eightFirst, one.eightFirst);
    // Exactly one of the two comparisons must be true, so the materials are strictly ordered and
    // don't count as equivalent.
    EXPECT_NE(one.threeFirst, one.eightFirst);
}

// Tracks one texture's reference count through its life: 1 in the test, 2 with the source, 3 with
// the clone, 2 after the clone's reset and 1 once the materials are gone.
TEST_F(CRendererTest, CloneResetAndDestructionKeepCountsAndHashes)
{
    const boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    const auto texture = test::makeTexture(ETT_2D);
    CMaterial* sourceAddress = nullptr;
    {
        const auto source = CMaterial::allocate(renderer, "source");
        // Kept for a comparison of addresses after the material has been destroyed, so it must not
        // be dereferenced there.
        sourceAddress = source.get();
        ASSERT_TRUE(source->setParameter(PTexture, 0u, texture));
        ASSERT_TRUE(source->setParameter(PColour, 0u, SColor(10, 20, 30, 40)));
        // The driver commits technique 0: it clears the changed bit and
        // refreshes the word.
        const std::uint64_t hash = source->getHashCode();
        source->clearParametersChanged(0);
        EXPECT_EQ(texture->getReferenceCount(), 2);

        const auto copy = source->clone();
        EXPECT_STREQ(copy->getName().c_str(), "source");
        EXPECT_EQ(texture->getReferenceCount(), 3);
        EXPECT_EQ(copy->getHashCode(), hash);
        // A different material never matches by a blank hash.
        const auto other = CMaterial::allocate(renderer);
        EXPECT_NE(copy->getHashCode(), other->getHashCode());

        // Changing the clone must leave the source's colour alone, which shows that each has its
        // own values.
        ASSERT_TRUE(copy->setParameter(PColour, 0u, SColor(1, 1, 1, 1)));
        SColor kept;
        ASSERT_TRUE(source->getParameter(PColour, 0u, kept));
        EXPECT_EQ(kept.color, SColor(10, 20, 30, 40).color);

        copy->setTechnique(2);
        // Reset goes back to technique 0, sets the full changed mask and drops the texture, and
        // the colour returns to the renderer's default of 0.
        copy->reset();
        EXPECT_EQ(copy->getTechnique(), 0);
        EXPECT_EQ(copy->getParametersChangedMask(), 0xFFFF);
        EXPECT_EQ(texture->getReferenceCount(), 2);
        ASSERT_TRUE(copy->getParameter(PColour, 0u, kept));
        EXPECT_EQ(kept.color, 0u);
    }
    EXPECT_EQ(texture->getReferenceCount(), 1);
    // Three materials lived in the block. Locals are destroyed in reverse order of declaration, so
    // other goes first, then copy, and source is last in the list.
    ASSERT_EQ(m_driver.destroyedMaterials.size(), 3u);
    EXPECT_EQ(m_driver.destroyedMaterials.back(), sourceAddress);
}

// First makes a round trip with a known technique name, then replaces the name by one the renderer
// lacks. The material must keep its technique and log a warning.
TEST_F(CRendererTest, UnknownBaseTechniqueKeepsTheTechnique)
{
    travik::test::CLogCatcher log;
    const boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    const auto written = CMaterial::allocate(renderer, "m");
    written->setTechnique(2);
    ASSERT_TRUE(written->setParameter(PAlpha, 0u, 0.25f));
    io::CAttributes list;
    written->serializeAttributes(&list, nullptr);
    EXPECT_STREQ(list.getEnum("BaseTechnique"), "Plain");
    EXPECT_EQ(list.getString("Material Renderer"), "Effect");

    // A new material starts on technique 0, so the 2 expected after reading can only come from the
    // list.
    const auto read = CMaterial::allocate(renderer);
    read->deserializeAttributes(&list, nullptr);
    EXPECT_EQ(read->getTechnique(), 2);
    float alpha = 0.0f;
    ASSERT_TRUE(read->getParameter(PAlpha, 0u, alpha));
    EXPECT_EQ(alpha, 0.25f);

    // The list of enumeration names ends with a null pointer.
    const char* const names[] = {"Elsewhere", nullptr};
    list.setAttribute("BaseTechnique", "Elsewhere", names);
    read->deserializeAttributes(&list, nullptr);
    EXPECT_EQ(read->getTechnique(), 2);
    // The catcher has been listening since the start of the test, so a single entry also means
    // that the earlier round trip logged nothing.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].level, ELL_WARNING);
}

// Slots are numbered through all passes of all techniques. With one pass in technique 0 and three
// in technique 1, pass 2 of technique 1 is slot 1 + 2 = 3.
TEST_F(CRendererTest, VertexAttributeMapSlotsAndClones)
{
    STechniqueList list;
    list.Techniques.push_back({"One", {pass(m_shaderC)}});
    list.Techniques.push_back({"Three", {pass(m_shaderC), pass(m_shaderC), pass(m_shaderC)}});
    boost::intrusive_ptr<CMaterialRenderer> renderer =
        CMaterialRenderer::allocate(&m_driver, 0, "Slots", list, 0, nullptr, 0, 0, nullptr);
    EXPECT_EQ(CMaterialVertexAttributeMap::totalMapCount(*renderer), 4u);

    const auto streams = CVertexStreams::allocate((1u << EVA_POSITION) | (1u << EVA_NORMAL));
    // Given streams, each slot gets a map. Slots 0 and 1 hold separate objects, while slots 0 and
    // 3 hold the same stream indices because their passes use the same shader.
    const auto filled = CMaterialVertexAttributeMap::allocate(renderer, streams);
    EXPECT_NE(filled->getMap(0), filled->getMap(1));
    EXPECT_EQ(std::memcmp(filled->getMap(0)->getStreamIndices(), filled->getMap(3)->getStreamIndices(), EVA_COUNT),
              0);

    const auto empty = CMaterialVertexAttributeMap::allocate(renderer);
    const CMaterialVertexAttributeMap::MapPointer map(new CVertexAttributeMap(streams));
    empty->set(1, 2, map);
    EXPECT_EQ(empty->getMap(3), map);
    // The slots lie in one contiguous array, so the maps of a technique can be walked from the
    // pointer that getMaps returns.
    EXPECT_EQ(empty->getMaps(1) + 2, &empty->getMap(3));
    // Passes the slot a reference to itself. The count must stay at 2, one for the local pointer
    // and one for the slot.
    empty->set(1, 2, empty->getMap(3));
    EXPECT_EQ(map->getReferenceCount(), 2);

    // A shallow clone shares the map and adds a reference, whereas the deep clone below makes a
    // new one and leaves the count at 3. Empty slots stay null in both.
    const auto shallow = empty->clone(false);
    EXPECT_EQ(shallow->getMap(3), map);
    EXPECT_EQ(map->getReferenceCount(), 3);
    EXPECT_EQ(shallow->getMap(0), nullptr);
    const auto deep = empty->clone(true);
    EXPECT_NE(deep->getMap(3), map);
    EXPECT_EQ(deep->getMap(0), nullptr);
    EXPECT_EQ(map->getReferenceCount(), 3);

    // The maps keep their renderer alive.
    CMaterialRenderer* raw = renderer.get();
    renderer = nullptr;
    // The four references belong to filled, empty, shallow and deep.
    EXPECT_EQ(raw->getReferenceCount(), 4);
}

// Walks two registered renderers through instance creation, clean-up, removal and the end of the
// manager. Kept is also held by the test, while Free belongs to the registry alone, and that
// decides what each clean-up step may drop.
TEST_F(CRendererTest, RegistryInstancesBuiltInsAndDetachment)
{
    // Held by pointer so that the manager can be destroyed in the middle of the test while a
    // renderer lives on.
    auto manager = std::make_unique<CMaterialRendererManager>(&m_driver);
    boost::intrusive_ptr<CMaterialRenderer> kept = build(manager.get(), "Kept");
    ASSERT_NE(kept, nullptr);
    // A name that is already registered yields null and leaves the first renderer in place.
    EXPECT_EQ(build(manager.get(), "Kept"), nullptr);
    const std::uint16_t keptId = kept->getId();
    const std::uint16_t freeId = build(manager.get(), "Free")->getId();
    EXPECT_EQ(manager->getId("Free"), freeId);

    // One shared instance; reset returns it to the defaults in place.
    auto instance = manager->getMaterialInstance(freeId, false);
    ASSERT_TRUE(instance->setParameter(PAlpha, 0u, 3.0f));
    auto again = manager->getMaterialInstance(freeId, true);
    EXPECT_EQ(again, instance);
    float alpha = 1.0f;
    ASSERT_TRUE(again->getParameter(PAlpha, 0u, alpha));
    EXPECT_EQ(alpha, 0.0f);
    EXPECT_EQ(manager->getMaterialInstance(InvalidParameterId, false), nullptr);

    // An instance a caller holds stays, and so does one whose renderer is
    // held elsewhere; an instance only the registry holds goes.
    manager->getMaterialInstance(keptId, false);
    EXPECT_EQ(manager->get(freeId)->getReferenceCount(), 2);
    manager->clearUnusedInstances();
    EXPECT_EQ(manager->getProperties(freeId).Instance, instance);
    EXPECT_NE(manager->getProperties(keptId).Instance, nullptr);
    // Nothing can go yet: the test holds kept directly, and it holds the material instance of the
    // other renderer.
    EXPECT_EQ(manager->removeAll(false), 0);
    const CMaterial* instanceAddress = instance.get();
    // Both local pointers must be cleared, since either would keep the instance in use and the
    // next call would leave it alone.
    instance = nullptr;
    again = nullptr;
    manager->clearUnusedInstance(freeId);
    EXPECT_EQ(m_driver.destroyedMaterials.back(), instanceAddress);

    // Removing a built-in renderer clears its slot.
    manager->setBuiltInRenderer(EMT_UNLIT_NON_TEXTURED_NO_DEPTH, freeId);
    EXPECT_EQ(manager->getBuiltInRenderer(EMT_UNLIT_NON_TEXTURED_NO_DEPTH), freeId);
    EXPECT_NE(manager->createMaterialInstance(EMT_UNLIT_NON_TEXTURED_NO_DEPTH), nullptr);
    // No renderer was assigned to this type, so there is nothing to make an instance from and the
    // result is null.
    EXPECT_EQ(manager->createMaterialInstance(EMT_PLACEHOLDER), nullptr);
    // With its instance released, Free is the one renderer removed. Kept stays because the test
    // still holds it.
    EXPECT_EQ(manager->removeAll(false), 1);
    EXPECT_EQ(manager->getBuiltInRenderer(EMT_UNLIT_NON_TEXTURED_NO_DEPTH), InvalidParameterId);
    EXPECT_NE(manager->get(keptId), nullptr);

    // A renderer held elsewhere outlives the manager without its driver.
    manager.reset();
    EXPECT_EQ(kept->getDriver(), nullptr);
}

// Adds 50 renderers from each of two threads and checks that no id is given twice or skipped.
TEST_F(CRendererTest, RegistryBuildsFromTwoThreadsWithDistinctIds)
{
    CMaterialRendererManager manager(&m_driver);
    // Each thread appends to its own vector, so the lists need no lock. They are read after both
    // joins.
    std::vector<std::uint16_t> ids[2];
    // Renderers without passes touch no shader or global on either thread.
    auto work = [&](int side) {
        for (int i = 0; i < 50; ++i)
        {
            STechniqueList list;
            list.Techniques.push_back({"T", {}});
            const std::string name = "R" + std::to_string(side) + "_" + std::to_string(i);
            const auto renderer = manager.addMaterialRenderer(name.c_str(), list, 0, nullptr, 0, 0, nullptr);
            ids[side].push_back(renderer ? renderer->getId() : InvalidParameterId);
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    std::vector<std::uint16_t> all = ids[0];
    all.insert(all.end(), ids[1].begin(), ids[1].end());
    std::sort(all.begin(), all.end());
    // Sorting has brought equal ids together, so no adjacent pair means 100 distinct ids. With 99
    // as the largest, they must be exactly 0 to 99.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.back(), 99);
    EXPECT_EQ(manager.size(), 100);
}

TEST_F(CRendererTest, RemovingBatchBakersEmptiesTheMapAndTellsTheDriver)
{
    CMaterialRendererManager manager(&m_driver);
    build(&manager, "Baked");
    // The map is not a member of the manager or the fixture, so an entry left in it would still be
    // there for later tests.
    BakerMap[7] = new IBatchBaker();
    manager.removeAllBatchBaker();
    EXPECT_TRUE(BakerMap.empty());
    EXPECT_EQ(m_driver.batchingStateClears, 1);
}

} // namespace
} // namespace travik::video
