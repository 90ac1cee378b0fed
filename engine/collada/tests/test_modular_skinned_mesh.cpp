// Modular skinned meshes over modules built from the skins database: the
// merge of CPU-skinned modules into one buffer, checked against the numpy
// skinning reference, buffers of their own for the other modules, refused
// slots and the fixed-capacity policy.
#include "engine/collada/CColladaModularSkinnedMesh.h"
#include "engine/collada/CColladaModularSkinnedMeshSceneNode.h"
#include "engine/collada/tests/SkinTestSupport.h"
#include "engine/io/attributes/CAttributes.h"

namespace travik::collada::test
{
namespace
{

// Attributes the test shaders take. The first set includes weights and bone indices, leaving the
// skinning to the shader; the second has neither, so the module is skinned on the CPU.
constexpr std::uint32_t ModularSkinned = (1u << video::EVA_POSITION) | (1u << video::EVA_NORMAL) |
                                         (1u << video::EVA_SKIN_WEIGHTS) | (1u << video::EVA_SKIN_INDICES);
constexpr std::uint32_t ModularPlain = (1u << video::EVA_POSITION) | (1u << video::EVA_NORMAL);

// These values go to setTechnique as plain numbers, so they must follow the order in which SetUp
// adds the techniques: "matrices" is 0, "plain" 1, "other" 2 and "textured" 3.
enum ETechnique : std::uint8_t
{
    ET_SHADER = 0,
    ET_CPU = 1,
    ET_OTHER_CPU = 2,
    ET_TEXTURED_CPU = 3,
};

// Copies the 16-bit indices of a buffer, starting at the primitive's byte offset. If the index
// buffer cannot be mapped the result still has IndexCount elements, all zero, so a comparison
// fails on content and not on size.
std::vector<std::uint16_t> indicesOf(const scene::CMeshBuffer& buffer)
{
    const video::CPrimitiveStream& primitives = buffer.primitiveStream;
    std::vector<std::uint16_t> out(primitives.IndexCount);
    const auto* data =
        static_cast<const std::uint8_t*>(primitives.IndexBuffer->map(video::EBRMA_READ_CLIENT));
    if (data && !out.empty())
    {
        std::memcpy(out.data(), data + primitives.Offset, out.size() * 2);
    }
    // Unmapping is tied to the mapping and not to the copy, so a buffer mapped for zero indices is
    // unmapped too.
    if (data)
    {
        primitives.IndexBuffer->unmap();
    }
    return out;
}

// Tests that build modules by hand: module() makes a skinned mesh drawn with a chosen technique,
// modular() an empty modular mesh, and setModules joins the two.
class ModularSkinnedMeshTest : public SkinTest
{
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        using P = CDescribedShader::SParameter;
        const P matrices{"BoneMatrices", video::ESPT_BONE_MATRICES, video::ESPVT_FLOAT4X4, 8};
        const P mask{"WeightMask", video::ESPT_WEIGHT_MASK, video::ESPVT_FLOAT4};
        video::CMaterialRendererManager& renderers = *m_driver->getMaterialRendererManager();
        ASSERT_TRUE(renderers.beginMaterialRenderer("modules", true));
        // "plain" and "other" take the same attributes and no parameters but are two shader
        // objects. That alone must keep their modules from merging.
        const std::vector<std::pair<const char*, boost::intrusive_ptr<video::IShader>>> techniques = {
            {"matrices", new CDescribedShader(m_driver.get(), "m", ModularSkinned, {matrices, mask})},
            {"plain", new CDescribedShader(m_driver.get(), "p", ModularPlain, {})},
            {"other", new CDescribedShader(m_driver.get(), "o", ModularPlain, {})},
            {"textured",
             new CDescribedShader(m_driver.get(), "t", ModularPlain | (1u << video::EVA_TEXCOORD0), {})},
        };
        // The position in the list becomes the technique's number, so reordering the list means
        // reordering ETechnique.
        for (const auto& [name, shader] : techniques)
        {
            renderers.beginTechnique(name, true);
            renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), {});
            renderers.endTechnique(true, 0);
        }
        m_renderer = renderers.get(renderers.endMaterialRenderer());
        ASSERT_NE(m_renderer, nullptr);
    }

    void TearDown() override
    {
        // The renderer is let go before the base fixture is torn down, the reverse of SetUp.
        m_renderer = nullptr;
        SkinTest::TearDown();
    }

    // A module skinned with its own material set to the technique.
    boost::intrusive_ptr<ISkinnedMesh> module(const char* id, std::uint8_t technique)
    {
        return module(m_db, id, technique);
    }

    // Each call builds a new mesh and allocates a new material, so two modules never share a
    // material object and can merge only if the materials are compared by content. A controller
    // that does not give a CSkinnedMesh records a failure and returns null.
    boost::intrusive_ptr<ISkinnedMesh> module(const CColladaDatabase& database, const char* id,
                                              std::uint8_t technique)
    {
        boost::intrusive_ptr<IMesh> built =
            database.constructController(m_driver.get(), database.getController(id), nullptr);
        auto* mesh = dynamic_cast<CSkinnedMesh*>(built.get());
        if (!mesh)
        {
            ADD_FAILURE() << id;
            return nullptr;
        }
        boost::intrusive_ptr<video::CMaterial> material = video::CMaterial::allocate(m_renderer, "module");
        material->setTechnique(technique);
        mesh->setMaterial(0, material, nullptr);
        // Comes after the material and its technique are in place, so that initialization finds
        // them.
        mesh->init(m_driver.get(), true);
        // The raw pointer becomes a counted one before the local that owns the mesh is destroyed,
        // so the mesh survives the return.
        return mesh;
    }

    // The mesh starts without modules and has nothing to draw until setModules or setModule fills
    // its slots.
    std::unique_ptr<CModularSkinnedMesh> modular()
    {
        return std::make_unique<CModularSkinnedMesh>(m_db, nullptr, nullptr, -1, true, m_driver.get());
    }

    boost::intrusive_ptr<video::CMaterialRenderer> m_renderer;
};

TEST_F(ModularSkinnedMeshTest, EquivalentCpuModulesShareOneBufferAndSkinIntoIt)
{
    // Two meshes, two materials of equal content: one buffer, one draw.
    const boost::intrusive_ptr<ISkinnedMesh> modules[] = {module("skin", ET_CPU), module("skin-n3", ET_CPU)};
    ASSERT_TRUE(modules[0] && modules[1]);
    // Both index lists are read from the modules before the merge, so the expected list does not
    // depend on anything the merge does.
    const std::vector<std::uint16_t> first = indicesOf(*modules[0]->getMeshBuffer(0));
    const std::vector<std::uint16_t> second = indicesOf(*modules[1]->getMeshBuffer(0));
    ASSERT_FALSE(first.empty());

    auto mesh = modular();
    // Zero means the buffers were built; a failed allocation returns AllocationFailed instead.
    EXPECT_EQ(mesh->setModules(modules, 2), 0u);
    ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
    EXPECT_TRUE(mesh->needOutputBuffer());
    const boost::intrusive_ptr<scene::CMeshBuffer> merged = mesh->getMeshBuffer(0);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->primitiveStream.VertexEnd, 12u) << "six vertices a module";

    // The second module's indices follow the first's six vertices.
    std::vector<std::uint16_t> expected = first;
    for (const std::uint16_t index : second)
    {
        expected.push_back(static_cast<std::uint16_t>(index + 6));
    }
    EXPECT_EQ(indicesOf(*merged), expected);

    // Both modules skin straight into their places in the merged buffer.
    mesh->onAnimate(0);
    ASSERT_EQ(mesh->onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 0),
              static_cast<std::uint32_t>(video::EDAR_OK));
    EXPECT_TRUE(mesh->isBufferPrepared(0));
    const video::CVertexStreams& streams = *merged->vertexStreams;
    const video::SVertexStream& position = *streams.getStream(video::EVA_POSITION);
    const video::SVertexStream& normal = *streams.getStream(video::EVA_NORMAL);
    // Null matrices stand for four joints with no scene node attached.
    const std::vector<const core::matrix4*> unattached(4, nullptr);
    // Listed in module order: 4 goes with "skin" and 3 with "skin-n3".
    const SSkinReference references[] = {reference(unattached, 4, true), reference(unattached, 3, true)};
    for (std::uint32_t m = 0; m < 2; ++m)
    {
        ASSERT_EQ(references[m].positions.size(), 6u);
        for (const auto& [v, p] : references[m].positions)
        {
            // Vertex v of module m sits at 6 * m + v: vertex 2 of the second module is merged
            // vertex 8.
            const std::uint32_t at = 6 * m + static_cast<std::uint32_t>(v);
            expectNear(readVertex(position, at), p, 2e-5f, "position " + std::to_string(at));
            expectNear(readVertex(normal, at), references[m].normals.at(v), 2e-5f,
                       "normal " + std::to_string(at));
        }
    }
    // Each successful preparation is paired with a release, after which the buffer no longer
    // counts as prepared and has to be prepared again for the next draw.
    mesh->releaseProcessBuffer(m_driver.get(), 0);
    EXPECT_FALSE(mesh->isBufferPrepared(0));
    // The modules' own streams are theirs again.
    EXPECT_EQ(modules[0]->getMeshBuffer(0)->vertexStreams->getStream(video::EVA_POSITION)->Buffer, nullptr);
}

TEST_F(ModularSkinnedMeshTest, ModulesThatCannotMergeKeepBuffersOfTheirOwn)
{
    // Each inner list of slots is one expected buffer. In the last case slot 0 opens buffer 0 and
    // slot 2 joins it although slot 1 lies between them; slot 1 then takes buffer 1.
    const struct
    {
        const char* what;
        std::uint8_t techniques[3];
        std::vector<std::vector<std::int32_t>> slots;
    } cases[] = {
        {"shader modules are drawn one by one", {ET_SHADER, ET_SHADER, ET_CPU}, {{0}, {1}, {2}}},
        {"a different shader is no equivalent", {ET_CPU, ET_OTHER_CPU, ET_CPU}, {{0, 2}, {1}}},
        {"merged buffers come in slot order", {ET_OTHER_CPU, ET_SHADER, ET_OTHER_CPU}, {{0, 2}, {1}}},
    };
    for (const auto& c : cases)
    {
        boost::intrusive_ptr<ISkinnedMesh> modules[3];
        for (int i = 0; i < 3; ++i)
        {
            modules[i] = module("skin", c.techniques[i]);
        }
        auto mesh = modular();
        mesh->setModules(modules, 3);
        ASSERT_EQ(mesh->getMeshBufferCount(), c.slots.size()) << c.what;
        for (std::uint32_t b = 0; b < c.slots.size(); ++b)
        {
            const auto& buffer = mesh->getBuffer(b);
            EXPECT_EQ(buffer.slots, c.slots[b]) << c.what;
            // The slots sharing a buffer have the same technique, so the first one speaks for all
            // of them.
            const std::int32_t slot = buffer.slots.front();
            if (c.techniques[slot] == ET_SHADER)
            {
                EXPECT_FALSE(buffer.needsOutputBuffer) << c.what;
                // A shader module is not copied: the modular mesh hands out the module's own
                // buffer object.
                EXPECT_EQ(mesh->getMeshBuffer(b), modules[slot]->getMeshBuffer(0)) << c.what;
            }
            else
            {
                EXPECT_TRUE(buffer.needsOutputBuffer) << c.what;
                // A merged buffer holds six vertices for each slot in it, so slots 0 and 2
                // together give 12 and a slot alone gives 6.
                EXPECT_EQ(mesh->getMeshBuffer(b)->primitiveStream.VertexEnd, 6 * buffer.slots.size())
                    << c.what;
            }
        }
    }
}

TEST_F(ModularSkinnedMeshTest, MergedBuffersStayWithinSixteenBitIndices)
{
    // Vertex ranges as the output buffers claim them: 40000 + 40000 would
    // pass index 65535, and 70000 alone cannot be drawn with 16-bit indices.
    const struct
    {
        std::uint32_t ends[2];
        std::vector<bool> merged;
    } cases[] = {
        {{40000, 25536}, {true}},
        {{40000, 40000}, {true, true}},
        {{70000, 6}, {false, true}},
    };
    for (const auto& c : cases)
    {
        boost::intrusive_ptr<ISkinnedMesh> modules[] = {module("skin", ET_CPU), module("skin", ET_CPU)};
        for (int i = 0; i < 2; ++i)
        {
            // Only the claimed range grows; the vertex data stays at six vertices. The buffers may
            // be built and counted here but not prepared or skinned.
            modules[i]->getMeshBuffer(0)->primitiveStream.VertexEnd = c.ends[i];
        }
        auto mesh = modular();
        mesh->setModules(modules, 2);
        ASSERT_EQ(mesh->getMeshBufferCount(), c.merged.size()) << c.ends[0] << '+' << c.ends[1];
        for (std::uint32_t b = 0; b < c.merged.size(); ++b)
        {
            EXPECT_EQ(mesh->getBuffer(b).needsOutputBuffer, c.merged[b]) << c.ends[0] << '+' << c.ends[1];
            // 70000 is reached only by the module kept apart; the merged buffers end at 65536,
            // 40000 or 6.
            EXPECT_LE(mesh->getMeshBuffer(b)->primitiveStream.VertexEnd, 70000u);
        }
        if (!c.merged[0])
        {
            // Kept apart, the module draws its own buffer.
            EXPECT_EQ(mesh->getMeshBuffer(0), modules[0]->getMeshBuffer(0));
        }
    }
}

TEST_F(ModularSkinnedMeshTest, ModulesStartingPastVertexZeroAreRebasedConsistently)
{
    // A module drawing vertices 2 to 5 lands at merged vertices 6 to 9: its
    // indices and its skinned positions both move by 6 - 2.
    boost::intrusive_ptr<ISkinnedMesh> modules[] = {module("skin", ET_CPU), module("skin", ET_CPU)};
    auto& partial = static_cast<CSkinnedMesh&>(*modules[1]);
    scene::CMeshBuffer& output = *partial.getMeshBuffer(0);
    scene::CMeshBuffer& source = *partial.getSourceMesh()->getMeshBuffer(0);
    const std::vector<std::uint16_t> whole = indicesOf(output);
    // The start is moved in the output buffer and in the source mesh alike. If they disagreed,
    // indices and skinned positions could be shifted by different amounts.
    output.primitiveStream.VertexStart = source.primitiveStream.VertexStart = 2;

    auto mesh = modular();
    mesh->setModules(modules, 2);
    ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
    const boost::intrusive_ptr<scene::CMeshBuffer> merged = mesh->getMeshBuffer(0);
    // Six vertices of the first module and four of the second, 2 to 5, make 10.
    EXPECT_EQ(merged->primitiveStream.VertexEnd, 10u);
    const std::vector<std::uint16_t> indices = indicesOf(*merged);
    // The index list is not shortened along with the vertex range: the second module still brings
    // all its indices.
    ASSERT_EQ(indices.size(), 2 * whole.size());
    // With a shift of 4, index 2 becomes 6 and index 5 becomes 9, while 0 and 1 both become 6.
    for (std::size_t k = 0; k < whole.size(); ++k)
    {
        // Indices below the module's range collapse onto its first vertex.
        const std::uint16_t expected = whole[k] >= 2 ? static_cast<std::uint16_t>(whole[k] + 4) : 6;
        EXPECT_EQ(indices[whole.size() + k], expected) << k;
    }

    mesh->onAnimate(0);
    ASSERT_EQ(mesh->onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 0),
              static_cast<std::uint32_t>(video::EDAR_OK));
    const video::SVertexStream& position = *merged->vertexStreams->getStream(video::EVA_POSITION);
    const SSkinReference expected = reference(std::vector<const core::matrix4*>(4, nullptr), 4, true);
    // Only the drawn vertices are compared: v = 2 is read at merged vertex 6 and v = 5 at 9.
    for (int v = 2; v < 6; ++v)
    {
        expectNear(readVertex(position, 6 + v - 2), expected.positions.at(v), 2e-5f,
                   "vertex " + std::to_string(v));
    }
    mesh->releaseProcessBuffer(m_driver.get(), 0);
}

TEST_F(ModularSkinnedMeshTest, CopiedAttributesLandWithTheirVerticesInTheMergedBuffer)
{
    // The character's parts carry texture coordinates, which the merge
    // copies while the skinning writes positions. The torso draws its
    // vertices 2 and 3 only: they follow the head's five vertices.
    addFixture("billboard-scene.bdae", "data/character.bdae");
    travik::test::CLogCatcher quiet;
    const CColladaDatabase character("data/character.bdae");
    ASSERT_TRUE(character.isValid());
    boost::intrusive_ptr<ISkinnedMesh> modules[] = {module(character, "head-point", ET_TEXTURED_CPU),
                                                    module(character, "torso", ET_TEXTURED_CPU)};
    ASSERT_TRUE(modules[0] && modules[1]);
    auto& torso = static_cast<CSkinnedMesh&>(*modules[1]);
    // As in the test before, output and source must start at the same vertex.
    torso.getMeshBuffer(0)->primitiveStream.VertexStart = 2;
    torso.getSourceMesh()->getMeshBuffer(0)->primitiveStream.VertexStart = 2;

    auto mesh = modular();
    mesh->setModules(modules, 2);
    ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
    const boost::intrusive_ptr<scene::CMeshBuffer> merged = mesh->getMeshBuffer(0);
    // Five vertices of the head and two of the torso make 7, with the torso's vertices 2 and 3 at
    // 5 and 6.
    ASSERT_EQ(merged->primitiveStream.VertexEnd, 7u);
    const video::CVertexStreams& streams = *merged->vertexStreams;
    const video::SVertexStream* uv = streams.getStream(video::EVA_TEXCOORD0);
    // A stream that does not exist is reported as the end of the streams and not as null, so this
    // check has to come before the pointer is used.
    ASSERT_NE(uv, streams.getStreamsEnd());
    ASSERT_NE(uv->Buffer, nullptr);
    // The texture coordinates tools/bdaegen/skins.py gives the head's five
    // vertices and the torso's vertices 2 and 3.
    const float expected[7][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.6f}, {0.5f, 0.5f},
                                  {0.0f, 0.6f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    const auto* data = static_cast<const std::uint8_t*>(uv->mapBuffer(video::EBRMA_READ_CLIENT));
    ASSERT_NE(data, nullptr);
    for (std::uint32_t v = 0; v < 7; ++v)
    {
        float read[2];
        // Steps by the stream's stride, since other attributes may lie between two coordinates. No
        // offset is added, unlike in indicesOf, because the stream itself is mapped here.
        std::memcpy(read, data + std::size_t{v} * uv->Stride, sizeof(read));
        EXPECT_FLOAT_EQ(read[0], expected[v][0]) << "vertex " << v;
        EXPECT_FLOAT_EQ(read[1], expected[v][1]) << "vertex " << v;
    }
    uv->unmapBuffer();
}

TEST_F(ModularSkinnedMeshTest, SlotsThatNameNothingAreRefused)
{
    boost::intrusive_ptr<ISkinnedMesh> modules[] = {module("skin", ET_CPU), module("skin", ET_SHADER)};
    auto mesh = modular();
    mesh->setModules(modules, 2);
    ASSERT_EQ(mesh->getMeshBufferCount(), 2u);
    const struct
    {
        std::int32_t slot;
        // The first two rows name slots outside 0 and 1. In the others the slot exists, but its
        // module was set directly and no category offers a choice, so even module 0 is refused. -2
        // is refused as well, unlike the -1 that empties a slot in the scene tests.
        std::int32_t module;
    } refused[] = {{-1, 0}, {2, 0}, {0, 0}, {1, 7}, {0, -2}};
    for (const auto& r : refused)
    {
        EXPECT_FALSE(mesh->setCategoryModule(r.slot, r.module, true)) << r.slot << ' ' << r.module;
        // A refusal must leave no trace: both modules and the number of buffers are checked again
        // after each row.
        EXPECT_EQ(mesh->getModule(0).mesh, modules[0]);
        EXPECT_EQ(mesh->getModule(1).mesh, modules[1]);
        EXPECT_EQ(mesh->getMeshBufferCount(), 2u);
    }
    // An unknown category name gives slot -1: refused too.
    EXPECT_FALSE(mesh->setCategoryModule("nowhere", "#skin", true));
    EXPECT_EQ(mesh->getMeshBufferCount(), 2u);

    // Emptying a slot rebuilds the buffers; with none left there is nothing
    // to draw and the box keeps its last value.
    mesh->setModule(1, nullptr);
    EXPECT_EQ(mesh->getMeshBufferCount(), 1u);
    // A copy, taken while one module is left, so that the later comparison is not of the box with
    // itself.
    const core::aabbox3d<float> box = mesh->getBoundingBox();
    mesh->setModule(0, nullptr);
    EXPECT_EQ(mesh->getMeshBufferCount(), 0u);
    EXPECT_FALSE(mesh->needOutputBuffer());
    // Animating is where a changed box would show; without modules it must not be reset to an
    // empty one.
    mesh->onAnimate(0);
    EXPECT_EQ(mesh->getBoundingBox().minEdge, box.minEdge);
    EXPECT_EQ(mesh->getBoundingBox().maxEdge, box.maxEdge);
}

TEST_F(ModularSkinnedMeshTest, BuffersLeftStaleBySlotChangesWithoutUpdateDrawNothing)
{
    boost::intrusive_ptr<ISkinnedMesh> modules[] = {module("skin", ET_CPU), module("skin", ET_SHADER),
                                                    module("skin", ET_SHADER)};
    auto mesh = modular();
    mesh->setModules(modules, 3);
    ASSERT_EQ(mesh->getMeshBufferCount(), 3u);
    // The false holds back the rebuild: slots 1 and 2 are gone at once, while buffers 1 and 2
    // still refer to them.
    EXPECT_EQ(mesh->setModuleCount(1, false), 0u);
    ASSERT_EQ(mesh->getMeshBufferCount(), 3u) << "kept until the next update";
    // Starts at 1 because buffer 0 belongs to slot 0, which still exists.
    for (std::uint32_t b = 1; b < 3; ++b)
    {
        EXPECT_EQ(mesh->getMeshBuffer(b), nullptr);
        EXPECT_EQ(mesh->onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), b),
                  static_cast<std::uint32_t>(video::EDAR_NO_BUFFER));
        // These three return nothing to check; the test is that they can be called on a buffer
        // whose slot is gone.
        mesh->skin(b);
        mesh->updateTechnique(b);
        mesh->releaseProcessBuffer(m_driver.get(), b);
    }
    // The update drops the stale buffers and leaves the one of slot 0.
    EXPECT_EQ(mesh->updateBuffer(true), 0u);
    EXPECT_EQ(mesh->getMeshBufferCount(), 1u);
}

TEST_F(ModularSkinnedMeshTest, AFixedCapacityTooSmallReportsBothSizes)
{
    boost::intrusive_ptr<ISkinnedMesh> modules[] = {module("skin", ET_CPU), module("skin", ET_CPU),
                                                    module("skin", ET_OTHER_CPU)};
    auto mesh = modular();
    mesh->setModules(modules, 3);
    // Slots 0 and 1 share buffer 0, and slot 2 has buffer 1 because its shader differs.
    ASSERT_EQ(mesh->getMeshBufferCount(), 2u);
    // Set only after the first build, which therefore succeeds. No capacity has been given, so the
    // limit is 0 and the next update fails.
    mesh->setAllocationPolicy(CModularSkinnedMesh::EAP_FIXED_CAPACITY);
    // Created after setModules so that only messages of the failing update are counted.
    travik::test::CLogCatcher log;
    // Twelve vertices of two float triples: 288 bytes against an empty buffer.
    EXPECT_EQ(mesh->updateBuffer(false), CModularSkinnedMesh::AllocationFailed);
    // One message although two buffers need merging: the update stops at the first failure, which
    // is also why buffer 1 is checked below.
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "updateBuffer: failed to allocate buffer of size 288 (max set to 0)");
    EXPECT_EQ(log.count(ELL_ERROR), 1u);
    // The buffers from the failing one on are left unmerged.
    EXPECT_EQ(mesh->getBuffer(1).meshBuffer, nullptr);
    EXPECT_EQ(mesh->getMeshBuffer(1), nullptr);
    EXPECT_EQ(mesh->onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 1),
              static_cast<std::uint32_t>(video::EDAR_NO_BUFFER));
    mesh->skin(1);
}

// Tests on a scene built from a file, where the node offers categories by name and passes the
// choices on to its mesh. The fixture keeps the root; node and mesh are plain pointers into its
// tree.
class ModularSceneTest : public SkinTest
{
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        addFixture("modular.bdae", "data/modular.bdae");
        travik::test::CLogCatcher quiet;
        m_modular = CColladaDatabase("data/modular.bdae");
        ASSERT_TRUE(m_modular.isValid());
        m_root = adopt(m_modular.constructScene(m_driver.get()));
        // The modular node is looked up through its parent: it is the first child of the node
        // "character". A scene that failed to build gives a null holder and stops at the
        // assertion.
        scene::ISceneNode* holder = m_root ? m_root->getSceneNodeFromUID("character") : nullptr;
        ASSERT_TRUE(holder && !holder->getChildren().empty());
        // The child list gives const access only, while the tests need to change the node's
        // modules.
        m_node = dynamic_cast<CModularSkinnedMeshSceneNode*>(
            const_cast<scene::ISceneNode*>(&holder->getChildren().front()));
        ASSERT_NE(m_node, nullptr);
        m_mesh = m_node->getModularMesh();
        ASSERT_NE(m_mesh, nullptr);
    }

    void TearDown() override
    {
        // The plain pointers are cleared before the root that keeps their targets alive, and the
        // root goes before the database it was built from.
        m_node = nullptr;
        m_mesh = nullptr;
        m_root = nullptr;
        m_modular = CColladaDatabase();
        SkinTest::TearDown();
    }

    // The current module of each of the three slots, body, head and extra in that order; -1 marks
    // an empty slot.
    std::vector<std::int32_t> ids() const
    {
        std::vector<std::int32_t> out;
        for (std::int32_t slot = 0; slot < 3; ++slot)
        {
            out.push_back(m_node->getCurrentModuleId(slot));
        }
        return out;
    }

    CColladaDatabase m_modular;
    boost::intrusive_ptr<CRootSceneNode> m_root;
    CModularSkinnedMeshSceneNode* m_node = nullptr;
    CModularSkinnedMesh* m_mesh = nullptr;
};

TEST_F(ModularSceneTest, ConstructionChoosesTheDefaultModules)
{
    EXPECT_EQ(m_node->getType(), static_cast<scene::E_SCENE_NODE_TYPE>(1298489700));
    EXPECT_EQ(m_node->getRenderingLayer(), 5);
    // The mesh has three slots but the node lists two categories, so the extra slot can be reached
    // by number and not by name.
    ASSERT_EQ(m_node->getCategoryCount(), 2);
    EXPECT_STREQ(m_node->getCategoryName(1), "head");
    EXPECT_EQ(m_node->getCategoryName(2), nullptr) << "the extra slot is not offered";
    EXPECT_STREQ(m_node->getModuleName(0, 1), "#skin-n3");
    // "body" offers modules 0 and 1, so index 2 is the first past its list and gives null.
    EXPECT_EQ(m_node->getModuleName(0, 2), nullptr);
    EXPECT_EQ(m_node->getCategoryId("head"), 1);
    EXPECT_EQ(m_node->getCategoryId("extra"), -1);
    // "head" finds its default as module 1 of "body", and its own module 1
    // builds nothing; the extra slot finds "#skin" as module 0.
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, -1, 0}));
    EXPECT_STREQ(m_node->getCurrentModuleName(0), "#skin-n3");
    EXPECT_EQ(m_node->getCurrentModuleName(1), nullptr);
    // The empty head slot adds no buffer, which leaves one each for body and extra.
    EXPECT_EQ(m_mesh->getMeshBufferCount(), 2u);
}

TEST_F(ModularSceneTest, ChoosingModulesRebuildsTheBuffers)
{
    // Kept to compare pointers: choosing the module already in the slot must not build a new mesh.
    const boost::intrusive_ptr<ISkinnedMesh> extra = m_mesh->getModule(2).mesh;
    EXPECT_TRUE(m_node->setCategoryModule(2, 0));
    EXPECT_EQ(m_mesh->getModule(2).mesh, extra) << "the same module again changes nothing";

    // -1 is a valid choice that empties the slot, and the buffer count drops from 2 to 1.
    EXPECT_TRUE(m_node->setCategoryModule(0, -1));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{-1, -1, 0}));
    EXPECT_EQ(m_mesh->getModule(0).mesh, nullptr);
    EXPECT_EQ(m_mesh->getMeshBufferCount(), 1u);

    // The same choice by category and module name; "#skin" is module 0 of "body".
    EXPECT_TRUE(m_node->setCategoryModule("body", "#skin"));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, -1, 0}));
    EXPECT_EQ(m_mesh->getMeshBufferCount(), 2u);

    // Past the category's list, past the slots, or an unknown name: refused.
    EXPECT_FALSE(m_node->setCategoryModule(1, 2));
    EXPECT_FALSE(m_node->setCategoryModule(3, 0));
    EXPECT_FALSE(m_node->setCategoryModule("legs", "#skin"));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, -1, 0}));
}

TEST_F(ModularSceneTest, TheChoiceSurvivesSavingAndRestoring)
{
    // Moves body away from its default, module 1, so that the saved state differs from what
    // construction gives.
    m_node->setCategoryModule(0, 0);
    boost::intrusive_ptr<io::CAttributes> saved = adopt(new io::CAttributes);
    m_node->serializeAttributes(saved.get(), nullptr);
    EXPECT_STREQ(saved->getEnum("body"), "#skin");
    // An empty slot is saved as a value of its own and not left out, so restoring can empty the
    // slot again.
    EXPECT_STREQ(saved->getEnum("head"), "not used (-1)");

    // Both categories are moved off their saved values first; otherwise a restore that did nothing
    // would pass.
    m_node->setCategoryModule(0, 1);
    m_node->setCategoryModule("head", "#skin");
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 0, 0}));
    m_node->deserializeAttributes(saved.get(), nullptr);
    // Body returns to module 0 and head is emptied again, while the extra slot keeps its module
    // throughout.
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, -1, 0}));
}

} // namespace
} // namespace travik::collada::test
