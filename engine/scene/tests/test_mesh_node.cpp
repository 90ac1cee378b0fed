/*
 * Runs mesh scene nodes against a fake scene manager and a driver that records draws instead of
 * making them. A test builds a mesh from solid and blending materials, wraps it in a node, and
 * then looks either at what the node registers with the manager or at what reaches the driver when
 * it renders in a given pass. The pass, the driver and the mesh cache are plain fields of the fake
 * manager, so a test steers the node by setting them before the call. The remaining tests cover
 * the box, cloning, the shadow caster flag and the attribute form.
 */
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMeshCache.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/SAnimatedMesh.h"
#include "engine/scene/tests/MeshTestSupport.h"
#include "engine/scene/tests/SceneTestSupport.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <cstring>

namespace meshtest
{
namespace
{

using scenetest::FakeSceneManager;

// What reached the driver at each draw: the buffer, the current material and
// attribute maps, and the world matrix.
class CDrawRecordingDriver : public video::test::CCountingDriver
{
public:
    // A snapshot taken at the moment of the draw, since the driver's current material, maps and
    // world matrix may be replaced before the next one.
    struct SDraw
    {
        const CMeshBuffer* buffer;
        video::CMaterial* material;
        // Compared by address with the maps of a technique; null when the buffer was added without
        // maps.
        const boost::intrusive_ptr<video::CVertexAttributeMap>* maps;
        core::vector3df translation;
    };

    void setTransform(video::E_TRANSFORMATION_STATE state, const core::matrix4& matrix) override
    {
        // The state is noted and the call still goes to the base class, because draw() reads the
        // world matrix back through getTransform().
        transforms.push_back(state);
        CCountingDriver::setTransform(state, matrix);
    }
    void draw(const video::CVertexStreams&, const video::CPrimitiveStream&, video::CDriverBinding**,
              const CMeshBuffer* buffer) override
    {
        // Translation alone is kept from the world matrix: it is enough to tell that the node's
        // absolute position arrived.
        draws.push_back({buffer, getCurrentMaterial(), getCurrentAttributeMap(),
                         getTransform(video::ETS_WORLD).getTranslation()});
    }

    std::vector<video::E_TRANSFORMATION_STATE> transforms;
    std::vector<SDraw> draws;
};

class MeshNodeTest : public ::testing::Test
{
protected:
    // The engine comes up first, then the driver, then the renderers, whose shaders are made by
    // that driver's shader manager.
    void SetUp() override
    {
        travik::init();
        driver = std::make_unique<CDrawRecordingDriver>();
        manager.driver = driver.get();
        solidRenderer = renderer(false);
        blendRenderer = renderer(true);
    }
    // The reverse of SetUp(). Leaving this to the members' destructors would be too late, as they
    // run after travik::exit().
    void TearDown() override
    {
        solidRenderer.reset();
        blendRenderer.reset();
        driver.reset();
        travik::exit();
    }

    // One technique of one pass, blending or not.
    boost::intrusive_ptr<video::CMaterialRenderer> renderer(bool blend)
    {
        auto* shaders = static_cast<video::CNullShaderManager*>(driver->getShaderManager());
        video::detail::material_renderer_manager::SBuiltPass pass;
        // Zeroing the whole state leaves BlendEnable as the one setting in which the two renderers
        // differ, so the node's choice of pass can depend on nothing else in it.
        std::memset(&pass.RenderState, 0, sizeof(pass.RenderState));
        pass.RenderState.BlendEnable = blend ? 1 : 0;
        pass.Shader = shaders->createShader("plain");
        video::detail::material_renderer_manager::STechniqueList list;
        list.Techniques.push_back({"Only", {pass}});
        return video::CMaterialRenderer::allocate(driver.get(), 0, blend ? "Blend" : "Solid", list, 0, nullptr, 0, 0,
                                                  nullptr);
    }
    boost::intrusive_ptr<video::CMaterial> solid() { return video::CMaterial::allocate(solidRenderer); }
    boost::intrusive_ptr<video::CMaterial> blended() { return video::CMaterial::allocate(blendRenderer); }

    // Makes one triangle buffer per entry, so material i belongs to buffer i. A null entry gives a
    // buffer without a material. With at least one entry the box is (0, 0, 0) to (1, 1, 0).
    boost::intrusive_ptr<CMesh> meshWith(const std::vector<boost::intrusive_ptr<video::CMaterial>>& materials)
    {
        boost::intrusive_ptr<CMesh> mesh(new CMesh);
        for (const auto& material : materials)
        {
            mesh->addMeshBuffer(makeMeshBuffer({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}), material, nullptr);
        }
        mesh->recalculateBoundingBox();
        return mesh;
    }

    // Nodes are born with one reference, which the handle takes over; the false stops it from
    // adding a second that nobody would drop.
    boost::intrusive_ptr<CMeshSceneNode> node(const boost::intrusive_ptr<IMesh>& mesh)
    {
        boost::intrusive_ptr<CMeshSceneNode> made(new CMeshSceneNode(mesh, 3, {4, 5, 6}, {0, 0, 0, 1}, {1, 1, 1}),
                                                  false);
        made->setSceneManager(&manager);
        // No scene graph animates this node, so its absolute position must be brought up to date
        // by hand; the draw test expects (4, 5, 6) in the world matrix.
        made->updateAbsolutePosition(false);
        return made;
    }

    // Renders one pass and returns the drawn buffers in order. The full records stay in
    // driver->draws until the next call, so a test can look at materials and maps afterwards. The
    // transforms are not cleared here.
    std::vector<const CMeshBuffer*> drawnIn(CMeshSceneNode& shown, E_SCENE_NODE_RENDER_PASS pass)
    {
        driver->draws.clear();
        // render() gets null, so the pass reaches the node through the manager.
        manager.pass = pass;
        shown.render(nullptr);
        std::vector<const CMeshBuffer*> drawn;
        for (const auto& entry : driver->draws)
        {
            drawn.push_back(entry.buffer);
        }
        return drawn;
    }

    std::unique_ptr<CDrawRecordingDriver> driver;
    FakeSceneManager manager;
    boost::intrusive_ptr<video::CMaterialRenderer> solidRenderer;
    boost::intrusive_ptr<video::CMaterialRenderer> blendRenderer;
};

TEST_F(MeshNodeTest, RegistersOncePerPassItsMaterialsNeed)
{
    const struct
    {
        const char* name;
        std::vector<bool> blends;
        bool caster;
        // Expected passes in order of registration. In the case "both" the blending buffer comes
        // first and there are two of them, yet solid is still registered first and transparent
        // once.
        std::vector<E_SCENE_NODE_RENDER_PASS> passes;
    } cases[] = {
        {"solid", {false, false}, false, {ESNRP_SOLID}},
        {"transparent", {true}, false, {ESNRP_TRANSPARENT}},
        {"both", {true, false, true}, false, {ESNRP_SOLID, ESNRP_TRANSPARENT}},
        {"both, caster", {false, true}, true, {ESNRP_SOLID, ESNRP_TRANSPARENT, ESNRP_SHADOW_CASTER}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<boost::intrusive_ptr<video::CMaterial>> materials;
        for (const bool blend : c.blends)
        {
            materials.push_back(blend ? blended() : solid());
        }
        const auto shown = node(meshWith(materials));
        shown->setNodeHierarchyAsShadowCaster(c.caster);
        manager.registrations.clear();
        EXPECT_TRUE(shown->onRegisterSceneNode());
        // An assertion, because the loop below indexes the registrations by the expected count.
        ASSERT_EQ(manager.registrations.size(), c.passes.size());
        for (std::size_t i = 0; i < c.passes.size(); ++i)
        {
            const FakeSceneManager::SRegistration& entry = manager.registrations[i];
            EXPECT_EQ(entry.pass, c.passes[i]);
            EXPECT_EQ(entry.node, shown.get());
            // The node registers itself once per pass and not once per buffer, so it passes no
            // material and no render data; render() picks the buffers.
            EXPECT_TRUE(entry.noMaterial);
            EXPECT_EQ(entry.renderData, nullptr);
            EXPECT_EQ(entry.position, nullptr);
            EXPECT_EQ(entry.layer, 0x7FFFFFFF);
        }
    }

    // Buffers without a material, or no mesh at all: nothing to register.
    manager.registrations.clear();
    // Registering returns true even when the node has nothing to show.
    EXPECT_TRUE(node(meshWith({nullptr}))->onRegisterSceneNode());
    EXPECT_TRUE(node(nullptr)->onRegisterSceneNode());
    EXPECT_TRUE(manager.registrations.empty());
}

TEST_F(MeshNodeTest, EachPassDrawsItsOwnBuffers)
{
    const auto a = solid();
    const auto b = blended();
    const auto d = solid();
    // The null in the middle makes draw order and buffer index differ: the second solid draw is
    // buffer 3, not buffer 1.
    const auto mesh = meshWith({a, b, nullptr, d});
    const CMeshBuffer* buffer[4];
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        buffer[i] = mesh->getMeshBuffer(i).get();
    }
    const auto shown = node(mesh);

    EXPECT_EQ(drawnIn(*shown, ESNRP_SOLID), (std::vector<const CMeshBuffer*>{buffer[0], buffer[3]}));
    ASSERT_EQ(driver->draws.size(), 2u);
    EXPECT_EQ(driver->draws[0].material, a.get());
    EXPECT_EQ(driver->draws[1].material, d.get());
    EXPECT_EQ(driver->draws[1].translation, core::vector3df(4, 5, 6));
    // Nothing has cleared the list since the driver was made, so a single entry means the world
    // matrix is set once for both draws.
    EXPECT_EQ(driver->transforms, (std::vector<video::E_TRANSFORMATION_STATE>{video::ETS_WORLD}));
    // The node is not flagged as a caster here: the flag decides about registration, while
    // render() follows the pass it is given. Blending buffers are left out of this pass.
    EXPECT_EQ(drawnIn(*shown, ESNRP_SHADOW_CASTER), (std::vector<const CMeshBuffer*>{buffer[0], buffer[3]}));
    EXPECT_EQ(drawnIn(*shown, ESNRP_TRANSPARENT), (std::vector<const CMeshBuffer*>{buffer[1]}));
    EXPECT_EQ(driver->draws[0].material, b.get());
    // A compilation takes every buffer that has a material.
    manager.compiling = true;
    // The solid pass is still set, but while compiling it no longer filters, so blending buffer 1
    // appears. Buffer 2 has no material and stays out.
    EXPECT_EQ(drawnIn(*shown, ESNRP_SOLID), (std::vector<const CMeshBuffer*>{buffer[0], buffer[1], buffer[3]}));
    manager.compiling = false;

    // The attribute maps of the material's technique go with it.
    const auto maps = video::CMaterialVertexAttributeMap::allocate(solidRenderer, mesh->getMeshBuffer(0)->vertexStreams);
    // Buffer 0 alone receives maps; buffer 3 was added with null, hence the null for the second
    // draw.
    mesh->setMaterial(0, a, maps);
    drawnIn(*shown, ESNRP_SOLID);
    EXPECT_EQ(driver->draws[0].maps, maps->getMaps(0));
    EXPECT_EQ(driver->draws[1].maps, nullptr);

    // No mesh, or no driver: nothing is drawn.
    driver->transforms.clear();
    EXPECT_TRUE(drawnIn(*node(nullptr), ESNRP_SOLID).empty());
    EXPECT_TRUE(driver->transforms.empty());
    // The fixture keeps its own pointer to the driver, so drawnIn() and TearDown() still work
    // after this.
    manager.driver = nullptr;
    EXPECT_TRUE(drawnIn(*shown, ESNRP_SOLID).empty());
}

TEST_F(MeshNodeTest, WithoutAMeshTheBoxIsEmpty)
{
    const auto empty = node(nullptr);
    EXPECT_EQ(empty->getBoundingBox(), core::aabbox3df(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(empty->getMaterialCount(), 0u);
    EXPECT_EQ(empty->getMaterial(0), nullptr);
    EXPECT_EQ(empty->getAutomaticCulling(), EAC_FRUSTUM_BOX);
    EXPECT_EQ(empty->getType(), ESNT_MESH);

    const auto mesh = meshWith({solid(), blended()});
    const auto shown = node(mesh);
    EXPECT_EQ(shown->getBoundingBox(), core::aabbox3df(0, 0, 0, 1, 1, 0));
    EXPECT_EQ(shown->getMaterialCount(), 2u);
    EXPECT_EQ(shown->getMaterial(1), mesh->getMaterial(1));
    // An index equal to the material count gives null.
    EXPECT_EQ(shown->getMaterial(2), nullptr);
}

TEST_F(MeshNodeTest, ClonesShareMaterialsAndCastersFollowTheHierarchy)
{
    const auto mesh = meshWith({solid()});
    const auto shown = node(mesh);
    boost::intrusive_ptr<ISceneNode> copy(shown->clone(), false);
    auto* clone = static_cast<CMeshSceneNode*>(copy.get());
    // Cloning a node clones its mesh as well, while the materials inside are shared until one is
    // replaced.
    EXPECT_NE(clone->getMesh(), shown->getMesh());
    EXPECT_EQ(clone->getMaterial(0), shown->getMaterial(0));
    EXPECT_EQ(clone->getPosition(), core::vector3df(4, 5, 6));
    EXPECT_EQ(clone->getID(), 3);
    // A material replaced on the clone's mesh stays on the clone.
    clone->getMesh()->setMaterial(0, blended(), nullptr);
    EXPECT_NE(clone->getMaterial(0), shown->getMaterial(0));
    boost::intrusive_ptr<ISceneNode> bare(node(nullptr)->clone(), false);
    EXPECT_EQ(static_cast<CMeshSceneNode*>(bare.get())->getMesh(), nullptr);

    CEmptySceneNode parent(0);
    auto* child = new CMeshSceneNode(mesh, 0, {}, {0, 0, 0, 1}, {1, 1, 1});
    parent.addChild(child);
    // addChild() has taken its own reference, so the one from new is given up here. The pointer
    // stays usable for as long as the parent holds the child.
    child->drop();
    parent.setNodeHierarchyAsShadowCaster(true);
    EXPECT_NE(child->getFlags() & ISceneNode::ESNF_SHADOW_CASTER, 0u);
    // The call passes through the empty node to the mesh node below it without marking the empty
    // node itself.
    EXPECT_EQ(parent.getFlags() & ISceneNode::ESNF_SHADOW_CASTER, 0u);
    parent.setNodeHierarchyAsShadowCaster(false);
    EXPECT_EQ(child->getFlags() & ISceneNode::ESNF_SHADOW_CASTER, 0u);
}

TEST_F(MeshNodeTest, MeshAttributeNamesTheCachedMesh)
{
    CMeshCache cache(driver.get());
    manager.meshCache = &cache;
    const auto first = cache.addSphereMesh(0x60003, "first", 1, 4, 4);
    const auto second = cache.addSphereMesh(0x60003, "second", 1, 6, 6);
    // The node holds frame 0 and not the animated mesh, so writing the name relies on the cache
    // finding an entry by its frame.
    const auto shown = node(first->getMesh(0, 255, -1, -1));

    boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(), false);
    shown->serializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(attributes->getString("Mesh"), "first");

    // The other attributes keep the values just written, so reading them back changes the mesh and
    // the position and nothing else.
    attributes->setAttribute("Mesh", "second");
    attributes->setAttribute("Position", core::vector3df(1, 2, 3));
    shown->deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(shown->getMesh(), second->getMesh(0, 255, -1, -1));
    EXPECT_EQ(shown->getPosition(), core::vector3df(1, 2, 3));
    // A name nobody holds leaves the mesh.
    attributes->setAttribute("Mesh", "missing");
    shown->deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(shown->getMesh(), second->getMesh(0, 255, -1, -1));

    // This mesh was never added to the cache, so no entry can supply a name for it.
    const auto loose = node(meshWith({solid()}));
    boost::intrusive_ptr<io::CAttributes> looseAttributes(new io::CAttributes(), false);
    loose->serializeAttributes(looseAttributes.get(), nullptr);
    EXPECT_EQ(looseAttributes->getString("Mesh"), "");
}

} // namespace
} // namespace meshtest
