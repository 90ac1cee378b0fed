// Registration and drawing of database mesh nodes through a scene manager
// that records what is registered and a driver that counts draws.
#include "engine/collada/tests/ConstructTestSupport.h"

namespace travik::collada::test
{
namespace
{

// Each test gets a scene manager that logs registrations as "pass:id" strings and a driver that
// counts draws, so what a node does is read from those two records.
class MeshNodeTest : public ConstructTest
{
protected:
    void SetUp() override
    {
        ConstructTest::SetUp();
        m_counting = adopt(new video::test::CCountingDriver);
        // The scene manager is given the raw driver pointer, so the driver has to exist before it.
        m_scene = std::make_unique<CRecordingSceneManager>(m_counting.get());
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the scene manager goes first because it was built on the
        // driver's raw pointer.
        m_scene.reset();
        m_counting = nullptr;
        ConstructTest::TearDown();
    }

    // The node has no parent and starts from a neutral transform. It is given the scene manager as
    // a raw pointer, so it must be gone before TearDown; the tests keep it in a local.
    boost::intrusive_ptr<CMeshSceneNode> nodeFor(const boost::intrusive_ptr<IMesh>& mesh)
    {
        boost::intrusive_ptr<CMeshSceneNode> node = adopt(new CMeshSceneNode(
            mesh, nullptr, -1, core::vector3df(), core::quaternion(0, 0, 0, 1), core::vector3df(1, 1, 1)));
        node->setSceneManager(m_scene.get());
        return node;
    }
    // The blending flag decides the pass: a buffer with a material made with false registers in
    // pass 4, with true in pass 8.
    boost::intrusive_ptr<video::CMaterial> material(bool blending)
    {
        return video::CMaterial::allocate(nullRenderer(*m_counting, blending));
    }

    boost::intrusive_ptr<video::test::CCountingDriver> m_counting;
    std::unique_ptr<CRecordingSceneManager> m_scene;
};

// The number after the colon is the buffer index plus one, so the blending material on buffer 1
// gives "8:2". The entries keep buffer order and are not grouped by pass.
TEST_F(MeshNodeTest, BuffersRegisterInThePassTheirMaterialAsksFor)
{
    const boost::intrusive_ptr<IMesh> mesh = m_db.constructGeometry(m_recording.get(), "three");
    mesh->setMaterial(0, material(false), nullptr);
    mesh->setMaterial(1, material(true), nullptr);
    mesh->setMaterial(2, material(false), nullptr);
    const boost::intrusive_ptr<CMeshSceneNode> node = nodeFor(mesh);
    node->onRegisterSceneNode();
    EXPECT_EQ(m_scene->entries, (std::vector<std::string>{"4:1", "8:2", "4:3"}));

    // Entries pile up over calls, so the first registration is removed before the second is
    // checked.
    m_scene->entries.clear();
    // A shadow caster registers each buffer a second time in pass 7, right after its own pass, and
    // the blending buffer is no exception.
    node->setNodeHierarchyAsShadowCaster(true);
    node->onRegisterSceneNode();
    EXPECT_EQ(m_scene->entries, (std::vector<std::string>{"4:1", "7:1", "8:2", "7:2", "4:3", "7:3"}));
    EXPECT_EQ(node->getType(), scene::ESNT_DAE_MESH);
    EXPECT_STREQ(node->getUID(), "three");
}

TEST_F(MeshNodeTest, ABufferWithoutMaterialIsNeitherRegisteredNorDrawn)
{
    const boost::intrusive_ptr<IMesh> mesh = m_db.constructGeometry(m_recording.get(), "three");
    // Buffers 0 and 2 stay without a material, so only id 2 may show up.
    mesh->setMaterial(1, material(false), nullptr);
    const boost::intrusive_ptr<CMeshSceneNode> node = nodeFor(mesh);
    node->onRegisterSceneNode();
    EXPECT_EQ(m_scene->entries, (std::vector<std::string>{"4:2"}));
    // The pointer argument carries the registered id and is no address: 1 means buffer 0, which
    // has no material, and 2 means buffer 1, which is drawn.
    node->render(reinterpret_cast<void*>(1));
    EXPECT_EQ(m_counting->draws, 0);
    node->render(reinterpret_cast<void*>(2));
    EXPECT_EQ(m_counting->draws, 1);
}

TEST_F(MeshNodeTest, RenderingZeroOnlySetsTheTransform)
{
    const boost::intrusive_ptr<IMesh> mesh = m_db.constructGeometry(m_recording.get(), "quad");
    mesh->setMaterial(0, material(false), nullptr);
    const boost::intrusive_ptr<CMeshSceneNode> node = nodeFor(mesh);
    node->setPosition(core::vector3df(3, 0, 0));
    // Brings the absolute position up to date with the new one before render hands the transform
    // to the driver.
    node->updateAbsolutePosition(false);
    node->render(nullptr);
    EXPECT_EQ(m_counting->draws, 0);
    EXPECT_EQ(m_counting->getTransform(video::ETS_WORLD).getTranslation(), core::vector3df(3, 0, 0));
    // Id 9 would be buffer 8, and nothing can be drawn for it here; the node has to ignore it.
    node->render(reinterpret_cast<void*>(9));
    EXPECT_EQ(m_counting->draws, 0);
}

TEST_F(MeshNodeTest, DeformingMeshesArePreparedAndReleasedAroundTheDraw)
{
    const boost::intrusive_ptr<CTestMesh> mesh = new CTestMesh(m_db, IMesh::ET_SKINNED, 2);
    mesh->setMaterial(0, material(false), nullptr);
    mesh->setMaterial(1, material(false), nullptr);
    const boost::intrusive_ptr<CMeshSceneNode> node = nodeFor(mesh);
    // The test mesh returns this value when asked to prepare a buffer, which lets the test choose
    // the outcome.
    mesh->answer = EPR_IN_USE;
    node->render(reinterpret_cast<void*>(2));
    // Unlike the ids given to render, the mesh is called with the zero-based index: id 2 prepares
    // and releases buffer 1.
    EXPECT_EQ(mesh->prepared, (std::vector<std::string>{"1:1"}));
    EXPECT_EQ(mesh->released, (std::vector<std::uint32_t>{1}));
    // A result other than 16 or 4 registers nothing.
    mesh->answer = 8;
    node->onRegisterSceneNode();
    EXPECT_TRUE(m_scene->entries.empty());
    // Prepared buffers are drawn without preparation or release.
    mesh->prepared.clear();
    mesh->released.clear();
    mesh->setAllPrepared();
    node->render(reinterpret_cast<void*>(1));
    EXPECT_TRUE(mesh->prepared.empty());
    EXPECT_TRUE(mesh->released.empty());
    // One draw comes from the prepared-on-demand render of id 2 and one from this render of id 1.
    EXPECT_EQ(m_counting->draws, 2);
}

TEST_F(MeshNodeTest, BuffersPastThePreparedFlagsAreAlwaysPrepared)
{
    const boost::intrusive_ptr<CTestMesh> mesh = new CTestMesh(m_db, IMesh::ET_SKINNED, 40);
    for (std::uint32_t i = 0; i < 40; ++i)
    {
        mesh->setMaterial(i, material(false), nullptr);
    }
    mesh->setAllPrepared();
    const boost::intrusive_ptr<CMeshSceneNode> node = nodeFor(mesh);
    // The flags cover 32 buffers. Id 32 is buffer 31, the last one with a flag, and is drawn as it
    // is; ids 33 and 40 are buffers 32 and 39, which have none and go through preparation.
    node->render(reinterpret_cast<void*>(32));
    node->render(reinterpret_cast<void*>(33));
    node->render(reinterpret_cast<void*>(40));
    EXPECT_EQ(mesh->prepared, (std::vector<std::string>{"1:32", "1:39"}));
    EXPECT_EQ(m_counting->draws, 3);
}

TEST_F(MeshNodeTest, AnInvisibleNodeDoesNotAnimateItsMesh)
{
    struct CAnimatedMesh : CTestMesh
    {
        using CTestMesh::CTestMesh;
        // Only records the time, so the list shows exactly which calls the node passed on.
        void onAnimate(std::uint32_t time) override { times.push_back(time); }
        std::vector<std::uint32_t> times;
    };
    const boost::intrusive_ptr<CAnimatedMesh> mesh = new CAnimatedMesh(m_db, IMesh::ET_MORPHING, 1);
    const boost::intrusive_ptr<CMeshSceneNode> node = nodeFor(mesh);
    node->onAnimate(10);
    node->setVisible(false);
    node->onAnimate(20);
    EXPECT_EQ(mesh->times, (std::vector<std::uint32_t>{10}));
}

} // namespace
} // namespace travik::collada::test
