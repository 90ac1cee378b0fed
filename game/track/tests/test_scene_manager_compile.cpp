// The game scene manager's compile: the engine batches through its batch
// driver, then the batched meshes get back the materials the draws were
// made with.
#include "engine/batch/BatchCompiler.h"
#include "engine/batch/tests/BatchNodeTestSupport.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshSceneNode.h"
#include "game/track/CustomSceneManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace
{

using namespace travik;
using scene::test::CBatchMeshMaker;
using scene::test::CIndexRecordingDriver;

// Counts the chunks the engine tells the caller about.
struct SSegmentCounter : scene::ISegmentCompileCallback
{
    void onSegment(scene::CBatchMesh*, void*, const scene::SCompileInfo&) override { ++segments; }
    int segments = 0;
};

// A mesh node that names itself a light.
class CLightTypedMeshNode : public scene::CMeshSceneNode
{
public:
    using CMeshSceneNode::CMeshSceneNode;
    // The class still has a mesh and a material, so a walk that went by class or by the presence
    // of a mesh would change it. Only a walk that asks getType leaves it alone.
    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_LIGHT; }
};

// Fixture with a recording driver, a scene manager and one empty parent node for the boxes. Its
// two materials come from the same shader and differ in a single number, so a batch can be traced
// back to its source material.
class GameSceneCompileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver = std::make_unique<CIndexRecordingDriver>();
        driver->init(0, 2, 8);
        manager.reset(new CustomSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr), false);
        maker = std::make_unique<CBatchMeshMaker>(*driver);
        first = video::test::makeMaterial(*driver, "first", maker->shader, 1.0f);
        second = video::test::makeMaterial(*driver, "second", maker->shader, 0.25f);
        parent = new scene::CEmptySceneNode(5);
        attach(manager->getRootSceneNode(), parent);
    }
    void TearDown() override
    {
        // The compiler hook is a static of CSceneManager and outlives the fixture. Clearing it
        // keeps an installed compiler from reaching later tests.
        scene::CSceneManager::BatchCompiler = nullptr;
        first = second = nullptr;
        // The manager and the maker were both built on the driver, so they are released before it.
        manager = nullptr;
        maker = nullptr;
        driver = nullptr;
    }

    void attach(scene::ISceneNode* to, scene::ISceneNode* node)
    {
        to->addChild(node);
        // The order matters: addChild takes the parent's reference before drop gives up the one
        // from creation. Dropping first would destroy the node while it is still needed.
        node->setSceneManager(manager.get());
        node->drop();
    }

    template <class Node = scene::CMeshSceneNode>
    Node* addBox(scene::ISceneNode* to, const core::aabbox3d<float>& box,
                 const boost::intrusive_ptr<video::CMaterial>& material)
    {
        boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
        mesh->addMeshBuffer(maker->makeBuffer({{box}}), material, nullptr);
        // Has to follow the adding of the buffer, or the mesh's box would not cover the geometry.
        mesh->recalculateBoundingBox();
        auto* node = new Node(mesh, 0, core::vector3df(0, 0, 0), core::quaternion(), core::vector3df(1, 1, 1));
        attach(to, node);
        return node;
    }

    std::unique_ptr<CIndexRecordingDriver> driver;
    boost::intrusive_ptr<CustomSceneManager> manager;
    std::unique_ptr<CBatchMeshMaker> maker;
    boost::intrusive_ptr<video::CMaterial> first;
    boost::intrusive_ptr<video::CMaterial> second;
    // Not owned: the root holds the node, so the pointer is valid until the manager is released.
    scene::ISceneNode* parent = nullptr;
};

TEST_F(GameSceneCompileTest, BatchedMeshesGetTheSourceMaterialsBack)
{
    scene::installBatchCompiler();
    // The boxes lie apart along x and use the materials in the order first, second, first. The
    // compile reports three chunks, yet only two different materials may come back.
    addBox(parent, {0, 0, 0, 1, 1, 1}, first);
    addBox(parent, {3, 0, 0, 4, 1, 1}, second);
    addBox(parent, {6, 0, 0, 7, 1, 1}, first);
    manager->update(0.0f, false);
    // A registration left over from a frame is dropped by the compile.
    manager->registerNodeForRendering(parent, nullptr, nullptr,
                                      static_cast<scene::E_SCENE_NODE_RENDER_PASS>(GAME_PASS_LEVEL), nullptr, 0);

    SSegmentCounter counter;
    const boost::intrusive_ptr<scene::ISceneNode> compiled =
        manager->compile(parent, nullptr, false, &counter, nullptr, core::vector3df(0, 0, 0));
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(counter.segments, 3) << "the caller's segment callback still hears every chunk";
    EXPECT_TRUE(manager->getGameSolidList(GAME_PASS_LEVEL).empty());
    // At least two, not exactly two, because how the chunks are spread over batches is left open.
    // The set below checks that both sources turn up.
    ASSERT_GE(compiled->getMaterialCount(), 2u);
    std::set<const video::CMaterial*> seen;
    for (std::uint32_t i = 0; i < compiled->getMaterialCount(); ++i)
    {
        const video::CMaterial* material = compiled->getMaterial(i).get();
        EXPECT_TRUE(material == first.get() || material == second.get()) << "batch " << i;
        seen.insert(material);
    }
    EXPECT_EQ(seen.size(), 2u);
}

// Only nodes of the mesh-carrying types are given materials back; the walk
// still reaches the children of the others.
TEST_F(GameSceneCompileTest, RestoringLeavesNodesOfOtherTypesAlone)
{
    scene::CMeshSceneNode* mesh = addBox(parent, {0, 0, 0, 1, 1, 1}, first);
    auto* light = addBox<CLightTypedMeshNode>(parent, {0, 0, 0, 1, 1, 1}, first);
    scene::CMeshSceneNode* under = addBox(light, {0, 0, 0, 1, 1, 1}, first);
    // The key is the hash of the material a node has now, the value is the one it should get.
    // Mapping first to second makes a restored node easy to tell from one left alone.
    const std::map<std::uint64_t, boost::intrusive_ptr<video::CMaterial>> map{{first->getHashCode(), second}};

    RecursiveRestoreNodeMtl2(nullptr, map);
    // The light is skipped but its child is not: mesh and under change to second, light keeps
    // first.
    RecursiveRestoreNodeMtl2(parent, map);
    EXPECT_EQ(mesh->getMaterial(0), second);
    EXPECT_EQ(light->getMaterial(0), first);
    EXPECT_EQ(under->getMaterial(0), second);

    // A hash the map does not hold changes nothing.
    scene::CMeshSceneNode* other = addBox(parent, {0, 0, 0, 1, 1, 1}, maker->transparent);
    RecursiveRestoreNodeMtl2(parent, map);
    EXPECT_EQ(other->getMaterial(0), maker->transparent);
}

} // namespace
