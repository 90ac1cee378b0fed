// The game scene manager's compile (the engine batches through its batch
// driver, then the batched meshes get back the materials the draws were
// made with) and its building and taking down of ".bdae" scenes.
#include "engine/batch/BatchCompiler.h"
#include "engine/batch/CBatchingFactory.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/testing/BoxGeometry.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"
#include "engine/video/material/IShaderManager.h"
#include "game/fx/CustomSceneManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace
{

using namespace travik;
// A null driver with the engine's generic batching, as a compile needs.
class CBatchingDriver : public video::CNullDriver
{
public:
    CBatchingDriver() : CNullDriver(nullptr, video::SDriverParameters{{800, 480}, 0x10000, 0x2000})
    {
        // Both calls sit in the constructor body, where CNullDriver is already complete. Set-up of
        // each driver object therefore needs nothing more from the tests than init.
        setBatchingFactory(video::getGenericBatchingFactory());
        initImplementationDependentData();
    }
};

// A program reading positions, with one float parameter "Alpha" that tells
// its materials apart.
class CAlphaShader : public video::IShader
{
public:
    explicit CAlphaShader(video::IVideoDriver* driver) : IShader(0, "alpha", driver)
    {
        m_position = {"a", static_cast<std::uint16_t>(video::EVA_POSITION), 0};
        // The definitions are members and not locals of the constructor, so the pointers handed to
        // the base class stay valid after it returns.
        setVertexAttributeDefs(&m_position, 1, video::getAttributeBit(video::EVA_POSITION));
        m_alpha.Name = "Alpha";
        m_alpha.Type = video::ESPT_CONSTANT;
        m_alpha.ValueType = video::ESPVT_FLOAT;
        m_alpha.ArraySize = 1;
        setParameterDefs(video::ESS_STAGE0, &m_alpha, 1, 0);
    }
    // The shader makes nothing on the driver, so there is nothing to release.
    void releaseDriverSpecificResources() override {}

private:
    video::SVertexAttributeDef m_position;
    video::SShaderParameterDef m_alpha;
};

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
    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_LIGHT; }
};

// Fixture that builds its own shader, renderer and three materials on a batching driver, so that
// compile and restoring can run without a graphics context. The tests hang boxes under parent and
// look at which material objects the nodes end up with.
class GameSceneCompileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        travik::init();
        driver = std::make_unique<CBatchingDriver>();
        driver->init(0, 2, 8);
        manager.reset(new CustomSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr), false);
        shader = new CAlphaShader(driver.get());
        driver->getShaderManager()->addShader(shader);
        video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
        // Building a renderer is a sequence of calls on the manager: the renderer is opened, then
        // a technique, then a pass is added, and both are closed in reverse order.
        // endMaterialRenderer gives the id that get turns into the renderer itself.
        EXPECT_TRUE(renderers.beginMaterialRenderer("alpha", true));
        EXPECT_TRUE(renderers.beginTechnique("T", true));
        EXPECT_TRUE(renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), {}));
        renderers.endTechnique(true, 0);
        renderer = renderers.get(renderers.endMaterialRenderer());
        first = makeMaterial(1.0f);
        second = makeMaterial(0.25f);
        third = makeMaterial(0.5f);
        parent = new scene::CEmptySceneNode(5);
        attach(manager->getRootSceneNode(), parent);
    }
    void TearDown() override
    {
        // The hook is static and would otherwise stay set for whatever test runs next in this
        // program.
        scene::CSceneManager::BatchCompiler = nullptr;
        // Materials go before the renderer they were allocated from, and everything made with the
        // driver goes before the driver. travik::exit comes last, as the counterpart of the init
        // that opened SetUp.
        first = second = third = nullptr;
        renderer = nullptr;
        manager = nullptr;
        shader = nullptr;
        driver = nullptr;
        travik::exit();
    }

    boost::intrusive_ptr<video::CMaterial> makeMaterial(float alpha)
    {
        boost::intrusive_ptr<video::CMaterial> material = video::CMaterial::allocate(renderer, "alpha");
        // The value is what sets the materials apart. Restoring looks materials up by hash code,
        // so materials with equal contents could not serve as different sources.
        material->setParameter(renderer->getParameterID("Alpha"), 0u, alpha);
        return material;
    }

    void attach(scene::ISceneNode* to, scene::ISceneNode* node)
    {
        to->addChild(node);
        node->setSceneManager(manager.get());
        // Gives up the reference from creation, leaving the parent as owner. Callers may keep
        // using the plain pointer while the node stays in the tree.
        node->drop();
    }

    template <class Node = scene::CMeshSceneNode>
    Node* addBox(scene::ISceneNode* to, const core::aabbox3d<float>& box,
                 const boost::intrusive_ptr<video::CMaterial>& material)
    {
        boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
        const travik::test::SBoxGeometry geometry = travik::test::makeBoxGeometry(*driver, {box});
        mesh->addMeshBuffer(new scene::CMeshBuffer(geometry.streams, geometry.primitives), material, nullptr);
        // The box is derived from the buffers, so it is computed after the last one is added.
        mesh->recalculateBoundingBox();
        auto* node =
            new Node(mesh, 0, core::vector3df(0, 0, 0), core::quaternion(), core::vector3df(1, 1, 1));
        attach(to, node);
        return node;
    }

    std::unique_ptr<CBatchingDriver> driver;
    boost::intrusive_ptr<CustomSceneManager> manager;
    boost::intrusive_ptr<video::IShader> shader;
    boost::intrusive_ptr<video::CMaterialRenderer> renderer;
    boost::intrusive_ptr<video::CMaterial> first;
    boost::intrusive_ptr<video::CMaterial> second;
    boost::intrusive_ptr<video::CMaterial> third;
    // A plain pointer to a node that the root owns; it must not be used once the manager is gone.
    scene::ISceneNode* parent = nullptr;
};

TEST_F(GameSceneCompileTest, BatchedMeshesGetTheSourceMaterialsBack)
{
    scene::installBatchCompiler();
    addBox(parent, {0, 0, 0, 1, 1, 1}, first);
    addBox(parent, {3, 0, 0, 4, 1, 1}, second);
    // Repeats the first material on purpose: three boxes give three chunks, but the set of
    // materials seen at the end must have size 2.
    addBox(parent, {6, 0, 0, 7, 1, 1}, first);
    manager->update(0.0f, false);
    // A registration left over from a frame is dropped by the compile.
    manager->registerNodeForRendering(
        parent, nullptr, nullptr, static_cast<scene::E_SCENE_NODE_RENDER_PASS>(GAME_PASS_LEVEL), nullptr, 0);

    SSegmentCounter counter;
    const boost::intrusive_ptr<scene::ISceneNode> compiled =
        manager->compile(parent, nullptr, false, &counter, nullptr, core::vector3df(0, 0, 0));
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(counter.segments, 3) << "the caller's segment callback still hears every chunk";
    EXPECT_TRUE(manager->getGameSolidList(GAME_PASS_LEVEL).empty());
    ASSERT_GE(compiled->getMaterialCount(), 2u);
    // Materials are collected and compared by address. A copy with the same contents, made for a
    // batch, would fail, because the very objects used by the boxes must be back.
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
    // One entry, from the hash of first to second. Nodes carrying first change visibly, and any
    // material with another hash has no entry to be replaced by.
    const std::map<std::uint64_t, boost::intrusive_ptr<video::CMaterial>> map{{first->getHashCode(), second}};

    RecursiveRestoreNodeMtl2(nullptr, map);
    RecursiveRestoreNodeMtl2(parent, map);
    EXPECT_EQ(mesh->getMaterial(0), second);
    EXPECT_EQ(light->getMaterial(0), first);
    EXPECT_EQ(under->getMaterial(0), second);

    // A hash the map does not hold changes nothing.
    scene::CMeshSceneNode* other = addBox(parent, {0, 0, 0, 1, 1, 1}, third);
    // This second walk also meets the nodes changed above, but what is checked is that third,
    // whose hash is not a key, stays where it is.
    RecursiveRestoreNodeMtl2(parent, map);
    EXPECT_EQ(other->getMaterial(0), third);
}

} // namespace

namespace
{

// Scenes built from ".bdae" files of scene_construct_fixtures.py and taken
// down again.
class GameSceneConstructTest : public travik::test::TempFolderTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the command below needs the folder path it provides.
        TempFolderTest::SetUp();
        travik::init();
        // The script is told where to write through its one argument. The single quotes keep a
        // path containing spaces together when the shell splits the command.
        const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() +
                                    "/game/track/tests/scene_construct_fixtures.py' '" + m_root.string() +
                                    "'";
        // A nonzero result stops the set-up before any engine object is made and prints the
        // command, so that it can be run by hand.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        fileSystem = travik::adopt(new io::CFileSystem);
        // Lets the tests name their scenes without a path, as in "lamps.bdae".
        ASSERT_TRUE(fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
        driver = travik::adopt(new video::test::CRecordingDriver);
        // Made from the file system and the driver's texture manager, so it comes after both here
        // and is released before both in TearDown.
        resFiles = travik::adopt(new collada::CResFileManager(fileSystem.get(), driver->getTextureManager()));
        manager =
            travik::adopt(new CustomSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    }
    void TearDown() override
    {
        manager = nullptr;
        resFiles = nullptr;
        driver = nullptr;
        fileSystem = nullptr;
        travik::exit();
        // The folder belongs to the base class, so it is given up after everything that worked in
        // it.
        TempFolderTest::TearDown();
    }

    // Searches from the given node downwards. Two scenes from the same file stand in the tree at
    // once, and starting at the root would add their lights together.
    std::size_t lightsUnder(scene::ISceneNode* node)
    {
        std::vector<scene::ISceneNode*, core::SAllocator<scene::ISceneNode*>> found;
        manager->getSceneNodesFromType(scene::ESNT_LIGHT, found, node);
        return found.size();
    }

    boost::intrusive_ptr<io::CFileSystem> fileSystem;
    boost::intrusive_ptr<video::test::CRecordingDriver> driver;
    boost::intrusive_ptr<collada::CResFileManager> resFiles;
    boost::intrusive_ptr<CustomSceneManager> manager;
};

TEST_F(GameSceneConstructTest, ScenesAreBuiltPlacedAndTakenDown)
{
    // Under the root, as built: both lights stay.
    scene::ISceneNode* kept =
        manager->SceneMng_Construct(nullptr, "lamps.bdae", false, nullptr, nullptr, nullptr, false);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getParent(), manager->getRootSceneNode());
    // The last argument decides about lights: false keeps the file's two, while true in the second
    // call gives 0 from the same file.
    EXPECT_EQ(lightsUnder(kept), 2u);
    EXPECT_EQ(kept->getPosition(), core::vector3df(0, 0, 0));

    // Under a node of ours, without its lights, placed as given.
    const boost::intrusive_ptr<scene::ISceneNode> parent(new scene::CEmptySceneNode(1), false);
    manager->getRootSceneNode()->addChild(parent.get());
    const core::vector3df position(1, 2, 3);
    // Unit length, since the two equal components square to about 0.5 each. The rotation can
    // therefore be read back and compared as it was given.
    const core::quaternion rotation(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    const core::vector3df scale(2, 2, 2);
    scene::ISceneNode* dark =
        manager->SceneMng_Construct(parent.get(), "lamps.bdae", false, &position, &rotation, &scale, true);
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->getParent(), parent.get());
    EXPECT_EQ(lightsUnder(dark), 0u);
    // The search is limited to this scene, because the first one comes from the same file and has
    // a "prop" node of its own.
    EXPECT_NE(manager->getSceneNodeFromName("prop", dark), nullptr) << "the light's parent stays";
    EXPECT_EQ(dark->getPosition(), position);
    EXPECT_EQ(dark->getRotation(), rotation);
    EXPECT_EQ(dark->getScale(), scale);

    // Taken down, each scene is held by nothing but the caller's reference.
    const boost::intrusive_ptr<scene::ISceneNode> watch(dark);
    // The extra reference in watch keeps the node alive through the call. Without it, dark could
    // point at a destroyed node and its count could not be read.
    manager->SceneMng_Deconstruct(dark, parent.get());
    EXPECT_TRUE(parent->getChildren().empty());
    EXPECT_EQ(watch->getReferenceCount(), 1);
    // A null parent stands for the root, matching how this scene was constructed. The root held
    // this scene and parent, so one child remains.
    manager->SceneMng_Deconstruct(kept, nullptr);
    EXPECT_EQ(manager->getRootSceneNode()->getChildren().size(), 1u);

    // A file that is not there gives no scene and adds nothing.
    EXPECT_EQ(manager->SceneMng_Construct(nullptr, "missing.bdae", false, nullptr, nullptr, nullptr, true),
              nullptr);
    EXPECT_EQ(manager->getRootSceneNode()->getChildren().size(), 1u);
}

} // namespace
