// Material renderers built from the effects of the effects database of
// tools/bdaegen: on the null driver from the fixed-function profile, and as
// on the GL driver from the programmable one, with the GLSL files compiled
// and linked by Mesa.
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaMaterialRenderer.h"
#include "engine/collada/SEffectList.h"
#include "engine/collada/tests/MaterialTestSupport.h"

#include "engine/scene/CMesh.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <cstdlib>

namespace travik::collada::test
{
namespace
{

using travik::test::CLogCatcher;

// Builds renderers, materials and attribute maps from the effects of m_db and checks their names,
// techniques, passes, parameters and log lines. Tests mostly go through build(), which uses the
// effect's id as the renderer's name too, so asking one driver twice for an effect meets the first
// renderer again. m_driver gives the fixed-function side; glsl() makes the programmable driver on
// first use and keeps it for the test, so shaders and globals are shared between builds. Tests
// that call glsl() check hasGL() first.
class RendererTest : public EffectsDatabaseTest
{
protected:
    // The database goes first: the attribute maps it keeps hold renderers of
    // the driver.
    void TearDown() override
    {
        m_db = CColladaDatabase();
        // Released before the base fixture tears down, because it was made with a raw pointer to
        // that fixture's file system.
        m_glsl = nullptr;
        EffectsDatabaseTest::TearDown();
    }

    // Without a factory the database's own is used; a test passes one to take part in the
    // building. The effect's id serves both to find the effect and to name the renderer.
    boost::intrusive_ptr<video::CMaterialRenderer> build(video::IVideoDriver* driver, const char* effect,
                                                         CColladaFactory* factory = nullptr)
    {
        CColladaFactory& f = factory ? *factory : *m_db.getFactory();
        return f.createMaterialRenderer(m_db, driver, m_db.getEffect(effect), effect,
                                        m_db.getResFile()->getPath().c_str(), nullptr);
    }

    // Made on demand, so that the tests on the null driver run without GL.
    video::IVideoDriver* glsl()
    {
        if (!m_glsl)
        {
            m_glsl = adopt(new CGLSLBuildDriver(m_fileSystem.get()));
        }
        return m_glsl.get();
    }

    // The renderer's default of a float4 parameter.
    static core::vector4d<float> float4(const video::CMaterialRenderer& renderer, const char* name)
    {
        // Starts at -1, which no test expects, so a failed lookup cannot pass for a parameter's
        // default.
        core::vector4d<float> value(-1, -1, -1, -1);
        EXPECT_TRUE(renderer.getParameter(renderer.getParameterID(name), 0u, value)) << name;
        return value;
    }

    // Null until glsl() is first called.
    boost::intrusive_ptr<CGLSLBuildDriver> m_glsl;
};

// --- the null driver ------------------------------------------------------

TEST_F(RendererTest, NullDriverBuildsTheFixedFunctionProfileWithCountedShaderNames)
{
    CLogCatcher log;
    const auto renderer = build(m_driver.get(), "fx-null");
    ASSERT_NE(renderer, nullptr);
    EXPECT_STREQ(renderer->getName(), "fx-null");
    ASSERT_EQ(renderer->getTechniqueCount(), 2);
    EXPECT_STREQ(renderer->getTechnique(0).Name.c_str(), "one");
    EXPECT_STREQ(renderer->getTechnique(1).Name.c_str(), "two");
    ASSERT_EQ(renderer->getTechnique(0).PassCount, 2);
    ASSERT_EQ(renderer->getTechnique(1).PassCount, 1);
    // One decimal name per pass, counted on from the last pass the process built.
    const int first = std::atoi(renderer->getPass(0, 0).Shader->getName());
    // atoi stops at the first character that is no digit, so turning the number back into text
    // proves the name is decimal and nothing more.
    EXPECT_EQ(std::to_string(first), renderer->getPass(0, 0).Shader->getName());
    // The count runs on across techniques: first and first + 1 for the passes of "one", first + 2
    // for the single pass of "two". The start depends on what ran earlier in the process, so only
    // the steps are checked.
    EXPECT_EQ(std::to_string(first + 1), renderer->getPass(0, 1).Shader->getName());
    EXPECT_EQ(std::to_string(first + 2), renderer->getPass(1, 0).Shader->getName());
    EXPECT_EQ(log.count(ELL_ERROR), 0u) << log.joined();
}

// The null driver's shaders have no parameters: a fixed-function binding
// names its type in the message.
TEST_F(RendererTest, NullDriverBindingsNameTheParameterType)
{
    CLogCatcher log;
    // The renderer is still built; the binding that found no parameter is only reported.
    ASSERT_NE(build(m_driver.get(), "fx-lit"), nullptr);
    EXPECT_TRUE(log.contains("fx-lit/main: invalid bind symbol: Texture")) << log.joined();
}

TEST_F(RendererTest, OnlyTheGLAndNullDriverTypesHaveAProfile)
{
    // With a null shader manager the GL profile is tried and fails, which
    // it reports; a type without a profile tries nothing.
    const struct
    {
        // Only type 0 ends in a renderer here. Types 8 and 0x10 get as far as the failure message,
        // and the others return null without a word.
        std::uint32_t type;
        bool tried;
    } cases[] = {{0, true}, {8, true}, {0x10, true}, {9, false}, {1, false}, {4, false}, {0x20, false},
                 {0x100, false}};
    for (const auto& c : cases)
    {
        const auto driver = adopt(new CTypedDriver(m_fileSystem.get(), c.type));
        SEffectList list;
        list.add(m_db, m_db.getEffect("fx-null"));
        CLogCatcher log;
        // Calls the free function under build(), which takes the list and the name separately.
        // Each row has its own driver, so the name "typed" cannot be found from an earlier row.
        const auto renderer = createMaterialRenderer(m_db, driver.get(), "typed", list, nullptr, *m_db.getFactory());
        EXPECT_EQ(renderer != nullptr, c.type == 0) << c.type;
        EXPECT_EQ(log.contains("failed to create material renderer typed"), c.type != 0 && c.tried) << c.type;
        if (!c.tried)
        {
            EXPECT_TRUE(log.entries.empty()) << c.type << log.joined();
        }
    }
}

TEST_F(RendererTest, AnEmptyListBuildsNothingSilently)
{
    CLogCatcher log;
    const SEffectList list;
    EXPECT_EQ(createMaterialRenderer(m_db, m_driver.get(), "empty", list, nullptr, *m_db.getFactory()), nullptr);
    EXPECT_TRUE(log.entries.empty()) << log.joined();
    // 0xFFFF is the id of an unknown name: the empty list has not registered a renderer either.
    EXPECT_EQ(m_driver->getMaterialRendererManager()->getId("empty"), 0xFFFF);
}

// --- the render-state block ---------------------------------------------------

TEST_F(RendererTest, RenderStatesConvertFieldByField)
{
    // Each row sets one stored field (and bits no field reads); the packed
    // words were worked out by hand from the engine's layout.
    const struct
    {
        // Goes unchanged into the low byte of the packed word.
        std::uint8_t blend;
        // Only bits 12 to 14 and 30 to 31 are read. They move down to bits 8 and 14: 5 << 12 is
        // 0x5000 and becomes 0x500.
        std::uint32_t modes;
        // The fields move by different amounts: the depth function goes down one bit (6 << 12
        // becomes 6 << 11, 0x3000), bits 15 to 23 go up one, and bits 25 to 30 stay in place. The
        // last row sets exactly the bits that remain, 0 to 11, 24 and 31, and has to give 0.
        std::uint32_t flags;
        std::uint32_t word;
    } cases[] = {
        {0x76, 0, 0, 0x00000076},            // source 6, destination 7
        {0, 5u << 12, 0, 0x00000500},        // blend equation 5
        {0, 0, 6u << 12, 0x00003000},        // depth function 6
        {0, 3u << 30, 0, 0x0000C000},        // culling mode 3
        {0, 0, 1u << 15, 0x00010000},        // front polygon mode 1
        {0, 0, 2u << 17, 0x00080000},        // back polygon mode 2
        {0, 0, 1u << 19, 0x00100000},        // blending
        {0, 0, 1u << 20, 0x00200000},        // culling
        {0, 0, 1u << 21, 0x00400000},        // front face
        {0, 0, 1u << 22, 0x00800000},        // depth test
        {0, 0, 1u << 23, 0x01000000},        // depth writes
        {0, 0, 7u << 25, 0x0E000000},        // the three offset enables
        {0, 0, 7u << 28, 0x70000000},        // coverage bits
        {0, 0x3FFF8FFF, 0x81000FFF, 0x00000000}, // only bits nobody reads
    };
    for (const auto& c : cases)
    {
        // Zeroed for each row, so the word can come only from the fields set below.
        SRenderStates stored{};
        stored.blendFactors = c.blend;
        stored.modes = c.modes;
        stored.flags = c.flags;
        EXPECT_EQ(convertRenderStates(stored).getPackedWord(), c.word) << std::hex << c.modes << " " << c.flags;
    }
    // The values stored apart from the packed word, each with a number of its own so that two
    // swapped fields would show.
    SRenderStates stored{};
    const std::uint8_t color[4] = {1, 2, 3, 4};
    // Copied as bytes, so the test fixes the order in memory: the first stored byte is the first
    // colour component.
    std::memcpy(stored.blendColor, color, 4);
    stored.lineWidth = 2.0f;
    stored.pointSize = 3.0f;
    stored.polygonOffsetFactor = 4.0f;
    stored.polygonOffsetUnits = 5.0f;
    stored.sampleCoverage = 0.5f;
    const auto state = convertRenderStates(stored);
    EXPECT_EQ(state.BlendColor, video::SColor(1, 2, 3, 4));
    EXPECT_EQ(state.LineWidth, 2.0f);
    EXPECT_EQ(state.PointSize, 3.0f);
    EXPECT_EQ(state.PolygonOffsetFactor, 4.0f);
    EXPECT_EQ(state.PolygonOffsetUnits, 5.0f);
    EXPECT_EQ(state.SampleCoverageValue, 0.5f);
}

// --- as on the GL driver ------------------------------------------------------

TEST_F(RendererTest, EveryEffectBecomesARendererWhoseProgramsLink)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    // fx-bad belongs here although some of its bindings are refused: that is logged, and its
    // programs still have to link. fx-null is left to the tests on the null driver.
    for (const char* effect : {"fx-lit", "fx-auto", "fx-global", "fx-shared", "fx-add", "fx-bad", "fx-states"})
    {
        CLogCatcher quiet;
        const auto renderer = build(glsl(), effect);
        ASSERT_NE(renderer, nullptr) << effect;
        for (std::uint8_t t = 0; t < renderer->getTechniqueCount(); ++t)
        {
            for (std::uint8_t k = 0; k < renderer->getTechnique(t).PassCount; ++k)
            {
                const auto& shader = renderer->getPass(t, k).Shader;
                ASSERT_NE(shader, nullptr) << effect;
                EXPECT_TRUE(shader->isValid()) << effect;
                // Checked apart from isValid(), so that a valid shader of this name does not count
                // as the effect's own program.
                EXPECT_STRNE(shader->getName(), "Pink Bad Shader") << effect;
            }
        }
    }
}

TEST_F(RendererTest, EffectParametersBecomeDefaultsAndMaterialValuesOverrideThem)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    CLogCatcher log;
    const auto material = m_db.getFactory()->createMaterial(m_db, glsl(), m_db.getMaterial("mat-lit"), nullptr);
    ASSERT_NE(material, nullptr);
    const auto& renderer = *material->getMaterialRenderer();
    EXPECT_STREQ(renderer.getName(), "fx-lit");
    // Tint, Sun and Texture0.
    EXPECT_EQ(renderer.getParameterCount(), 3);
    // The renderer keeps the effect's white although the material below has its own tint: an
    // override lives in the material and leaves the shared default alone.
    EXPECT_EQ(float4(renderer, "Tint"), core::vector4d<float>(1, 1, 1, 1));
    core::vector3d<float> sun;
    ASSERT_TRUE(renderer.getParameter(renderer.getParameterID("Sun"), 0u, sun));
    EXPECT_EQ(sun, core::vector3d<float>(0, 0, 1));
    boost::intrusive_ptr<video::ITexture> texture;
    ASSERT_TRUE(renderer.getParameter(renderer.getParameterID("Texture0"), 0u, texture));
    EXPECT_NE(texture, nullptr);
    // The default is the very texture object the file holds for its image, not a second load.
    EXPECT_EQ(texture.get(), m_db.getResFile()->getTexture(m_db.getImage("checker")));

    core::vector4d<float> tint;
    // Ids come from the renderer and are valid for its materials, so one lookup serves both.
    ASSERT_TRUE(material->getParameter(renderer.getParameterID("Tint"), 0u, tint));
    EXPECT_EQ(tint, core::vector4d<float>(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(log.count(ELL_ERROR), 0u) << log.joined();
}

// Without effect parameters every uniform is bound automatically.
TEST_F(RendererTest, AnEffectWithoutParametersBindsAutomatically)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    CLogCatcher quiet;
    const auto renderer = build(glsl(), "fx-auto");
    ASSERT_NE(renderer, nullptr);
    for (const char* name : {"Texture0", "Tint", "Sun"})
    {
        // 0xFFFF means there is no parameter of that name.
        EXPECT_NE(renderer->getParameterID(name), 0xFFFF) << name;
    }
}

TEST_F(RendererTest, LightPositionRegistersItsGlobalAsALight)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    CLogCatcher quiet;
    const auto renderer = build(glsl(), "fx-global");
    ASSERT_NE(renderer, nullptr);
    video::CGlobalMaterialParameterManager& globals = *glsl()->getGlobalMaterialParameterManager();
    // The global does not come from the test; building the effect has to register it.
    const std::uint16_t id = globals.getId("SceneLight");
    ASSERT_NE(id, 0xFFFF);
    EXPECT_EQ(globals.getParameterDef(id)->Type, video::ESPT_LIGHT);
    EXPECT_EQ(globals.getParameterDef(id)->ValueType, video::ESPVT_LIGHT);
    EXPECT_EQ(float4(*renderer, "LightTint"), core::vector4d<float>(0.5f, 0.5f, 0.5f, 1.0f));
    // The pass takes the light's position from the global.
    const video::SRenderPass& pass = renderer->getPass(0, 0);
    // The id is also the index into the stage's parameter definitions, hence the check before it
    // is used.
    const std::uint16_t uniform = pass.Shader->getParameterID("LightPosition", video::ESS_STAGE0);
    ASSERT_NE(uniform, 0xFFFF);
    EXPECT_EQ(pass.Shader->getParameterDefs(video::ESS_STAGE0)[uniform].Type, video::ESPT_LIGHT_POSITION);
}

// A shader is named by its two files and two option texts: equal texts
// share one program, in one renderer and across renderers.
TEST_F(RendererTest, EqualShaderTextsShareOneShader)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    CLogCatcher quiet;
    // Both are built on the one driver of the test; shaders could not be shared between two.
    const auto shared = build(glsl(), "fx-shared");
    const auto lit = build(glsl(), "fx-lit");
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(lit, nullptr);
    ASSERT_EQ(shared->getTechnique(0).PassCount, 2);
    // Compared by address below: equal names alone would not prove that the program was built
    // once.
    const video::IShader* one = shared->getPass(0, 0).Shader.get();
    EXPECT_EQ(shared->getPass(0, 1).Shader.get(), one);
    EXPECT_EQ(shared->getPass(1, 0).Shader.get(), one);
    EXPECT_EQ(lit->getPass(0, 0).Shader.get(), one);
    // The two file names run together without a separator.
    EXPECT_STREQ(one->getName(), "shaders/lit.vshshaders/lit.fsh");
}

// Counts the additional-effect calls and adds a text of its own.
class CAddingFactory : public CColladaFactory
{
public:
    // Keeps only the pointer, so the text has to outlive the factory; the tests pass literals.
    explicit CAddingFactory(const char* text) : m_text(text) {}
    // The list arrives with the requested effect already in it. "#fx-add" depends on that, as text
    // without a path takes its database from the first entry.
    void getAdditionalEffects(const CColladaDatabase&, const SEffect*, SEffectList& list) override
    {
        ++calls;
        EXPECT_TRUE(list.add(m_text));
    }
    // Lets a test tell a fresh build, which asks for more effects, from a renderer found by name.
    int calls = 0;

private:
    const char* m_text;
};

TEST_F(RendererTest, AnAdditionalEffectAddsTechniquesAndBindsTheFirstOnesPasses)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    CAddingFactory factory("#fx-add");
    CLogCatcher log;
    const auto renderer = build(glsl(), "fx-lit", &factory);
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->getTechniqueCount(), 2);
    // Techniques stand in the order of the list's effects, the requested one first.
    EXPECT_STREQ(renderer->getTechnique(0).Name.c_str(), "main");
    EXPECT_STREQ(renderer->getTechnique(1).Name.c_str(), "other");
    // "main" keeps the first effect's lit pass; "other" comes from fx-add.
    EXPECT_STREQ(renderer->getPass(0, 0).Shader->getName(), "shaders/lit.vshshaders/lit.fsh");
    // Both passes name the same shader texts, so they share one shader even though they come from
    // different effects.
    EXPECT_EQ(renderer->getPass(1, 0).Shader.get(), renderer->getPass(0, 0).Shader.get());
    // One Tint parameter; its default is the first effect's.
    EXPECT_EQ(renderer->getParameterCount(), 3);
    EXPECT_EQ(float4(*renderer, "Tint"), core::vector4d<float>(1, 1, 1, 1));
    EXPECT_EQ(log.count(ELL_ERROR), 0u) << log.joined();
}

TEST_F(RendererTest, AnExistingNameGivesItsRendererWithoutAskingForMoreEffects)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    CAddingFactory factory("#fx-add");
    CLogCatcher quiet;
    const auto first = build(glsl(), "fx-lit", &factory);
    ASSERT_NE(first, nullptr);
    // The same object, not an equal one.
    EXPECT_EQ(build(glsl(), "fx-lit", &factory), first);
    // The name is looked up before the factory is asked, so the second build adds no call.
    EXPECT_EQ(factory.calls, 1);
}

TEST_F(RendererTest, InvalidBindSymbolsAreLoggedAndSkipped)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    CLogCatcher log;
    const auto renderer = build(glsl(), "fx-bad");
    // Bad symbols do not fail the build: each is reported by name and left out.
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(log.contains("fx-bad/main: invalid bind symbol: Nope")) << log.joined();
    EXPECT_TRUE(log.contains("fx-bad/main: invalid bind symbol: AlsoNope")) << log.joined();
    // A stage the shaders do not have names no parameter.
    EXPECT_TRUE(log.contains("fx-bad/main: invalid bind symbol: Sun")) << log.joined();
    // A refused binding leaves no global behind either.
    EXPECT_EQ(glsl()->getGlobalMaterialParameterManager()->getId("Missing"), 0xFFFF);
    // The effect's usable parameter still works beside the refused ones.
    EXPECT_EQ(float4(*renderer, "Tint"), core::vector4d<float>(1, 1, 1, 1));
}

TEST_F(RendererTest, StoredPassStatesReachTheRenderer)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    CLogCatcher quiet;
    const auto renderer = build(glsl(), "fx-states");
    ASSERT_NE(renderer, nullptr);
    // By the layout of the table test above, the low half 0x8976 is source 6, destination 7, blend
    // equation 1, depth function 1 and culling mode 2. The high half 0x72F9 is front mode 1, back
    // mode 2, blending, culling, front face and depth test on, depth writes off, the first offset
    // enable and all coverage bits.
    const auto& state = renderer->getPass(0, 0).RenderState;
    // Worked out by hand from the flags the writer stored (effects.py).
    EXPECT_EQ(state.getPackedWord(), 0x72F98976u);
    EXPECT_EQ(state.BlendColor, video::SColor(1, 2, 3, 4));
    EXPECT_EQ(state.SampleCoverageValue, 0.5f);
}

// --- vertex attribute maps ---------------------------------------------------

const SInstanceMaterial* quadBinding(const CColladaDatabase& db)
{
    const CResFile& file = *db.getResFile();
    const SNode* node = db.getNode("quad");
    // The node stores its instances as a count and a position; put together as a Vector they
    // become a span over the file's entries. Element 0 needs the node to have an instance.
    const std::span<const SInstanceEntry> entries = file.get(Vector<SInstanceEntry>{node->instanceCount, node->instances});
    const SInstance* instance = file.get(entries[0].record.as<SInstance>());
    return file.get(instance->materials);
}

boost::intrusive_ptr<scene::CMesh> meshWithStreams(std::uint32_t mask)
{
    auto mesh = adopt(new scene::CMesh);
    // The streams get no buffers: the tests only need a mesh that says which attributes it has and
    // in what order.
    mesh->addMeshBuffer(adopt(new scene::CMeshBuffer(video::CVertexStreams::allocate(mask), {})), nullptr, nullptr);
    return mesh;
}

TEST_F(RendererTest, AttributeMapsFollowTheBindingsStreamTables)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    CLogCatcher quiet;
    const auto renderer = build(glsl(), "fx-shared");
    ASSERT_NE(renderer, nullptr);
    const auto material = video::CMaterial::allocate(renderer, "m");
    // Both coordinate sets are present, so a map that picks the second does so because of the
    // binding's table and not for want of the first.
    const auto mesh = meshWithStreams(1u << video::EVA_POSITION | 1u << video::EVA_NORMAL |
                                      1u << video::EVA_TEXCOORD0 | 1u << video::EVA_TEXCOORD1);
    const auto& streams = *mesh->getMeshBuffer(0)->vertexStreams;
    // A stream's index is its distance from the start of the array. Taking it from the mesh keeps
    // the expectations free of the order in which allocate() lays the streams out.
    const auto indexOf = [&](video::E_VERTEX_ATTRIBUTE a)
    { return static_cast<std::uint8_t>(streams.getStream(a) - streams.getStreams()); };
    const SInstanceMaterial* binding = quadBinding(m_db);
    ASSERT_NE(binding, nullptr);
    CColladaFactory& factory = *m_db.getFactory();

    const auto map = factory.createMaterialVertexAttributeMap(m_db, binding, mesh, material, 0, false);
    ASSERT_NE(map, nullptr);
    // "main" pass 0 reads its first texture coordinates from the second set.
    const auto& bound = map->getMap(renderer->getFirstPassIndex(0));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->getStreamIndex(video::EVA_TEXCOORD0), indexOf(video::EVA_TEXCOORD1));
    EXPECT_EQ(bound->getStreamIndex(video::EVA_NORMAL), indexOf(video::EVA_NORMAL));
    EXPECT_EQ(bound->getStreamIndex(video::EVA_POSITION), indexOf(video::EVA_POSITION));
    // The map is indexed by the attribute the shader reads. This pass takes the second set as its
    // first, so nothing is left to feed a second one, although the mesh has that stream.
    EXPECT_EQ(bound->getStreamIndex(video::EVA_TEXCOORD1), video::CVertexAttributeMap::NoStream);
    // The passes without a table share one plain map.
    const auto& plain = map->getMap(renderer->getFirstPassIndex(0) + 1);
    ASSERT_NE(plain, nullptr);
    // Pass indices run on through the techniques: the second pass of "main" is its first index
    // plus one, and the next technique starts at its own first index.
    EXPECT_EQ(map->getMap(renderer->getFirstPassIndex(1)), plain);
    EXPECT_EQ(plain->getStreamIndex(video::EVA_TEXCOORD0), indexOf(video::EVA_TEXCOORD0));

    // Kept for the binding: the same map again unless forced.
    EXPECT_EQ(factory.createMaterialVertexAttributeMap(m_db, binding, mesh, material, 0, false), map);
    const auto forced = factory.createMaterialVertexAttributeMap(m_db, binding, mesh, material, 0, true);
    ASSERT_NE(forced, nullptr);
    // Forcing makes a new map but does not replace the kept one: the plain call after it still
    // returns the first, and the file still lists a single binding.
    EXPECT_NE(forced, map);
    EXPECT_EQ(factory.createMaterialVertexAttributeMap(m_db, binding, mesh, material, 0, false), map);
    EXPECT_EQ(m_db.getResFile()->getInstanceMaterials().size(), 1u);
}

TEST_F(RendererTest, TheNullDriverMakesNoAttributeMap)
{
    CLogCatcher quiet;
    const auto renderer = build(m_driver.get(), "fx-null");
    ASSERT_NE(renderer, nullptr);
    const auto mesh = meshWithStreams(1u << video::EVA_POSITION);
    EXPECT_EQ(m_db.getFactory()->createMaterialVertexAttributeMap(m_db, quadBinding(m_db), mesh,
                                                                  video::CMaterial::allocate(renderer, "m"), 0, false),
              nullptr);
    // The refused request leaves no entry behind, so the file has nothing kept for this binding.
    EXPECT_TRUE(m_db.getResFile()->getInstanceMaterials().empty());
}

} // namespace
} // namespace travik::collada::test
