// Morphing meshes of the skins database: the blend of each method against
// values worked out by hand from tools/bdaegen/skins.py, and when buffers
// are blended again.
#include "engine/collada/CColladaMorphingMesh.h"
#include "engine/collada/tests/SkinTestSupport.h"

namespace travik::collada::test
{
namespace
{

using V = core::vector3df;

// skins.py: BASE, TARGET (normals +x), OTHER; BASE has normals +z.
const V Base[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const V Target[4] = {{0, 0, 4}, {2, 0, 4}, {2, 2, 4}, {0, 2, 4}};
const V Other[4] = {{8, 0, 0}, {8, 8, 0}, {0, 8, 0}, {0, 0, 8}};

class MorphingMeshTest : public SkinTest
{
protected:
    boost::intrusive_ptr<CMorphingMesh> morph(const char* id)
    {
        boost::intrusive_ptr<IMesh> mesh = controller(id);
        return dynamic_cast<CMorphingMesh*>(mesh.get());
    }

    void expectBuffer(CMorphingMesh& mesh, const V (&positions)[4], const V* normal, const std::string& what)
    {
        const video::CVertexStreams& streams = *mesh.getMeshBuffer(0)->vertexStreams;
        const video::SVertexStream* position = streams.getStream(video::EVA_POSITION);
        const video::SVertexStream* normals = streams.getStream(video::EVA_NORMAL);
        for (std::uint32_t v = 0; v < 4; ++v)
        {
            expectNear(readVertex(*position, v), positions[v], 1e-6f, what + " position " + std::to_string(v));
            if (normal)
            {
                ASSERT_NE(normals, streams.getStreamsEnd()) << what;
                expectNear(readVertex(*normals, v), *normal, 1e-6f, what + " normal " + std::to_string(v));
            }
        }
        if (!normal)
        {
            EXPECT_EQ(normals, streams.getStreamsEnd()) << what << ": a base without normals blends positions";
        }
    }
};

TEST_F(MorphingMeshTest, EachMethodBlendsAsWorkedOutByHand)
{
    const auto mix = [](float a, const V (&x)[4], float b, const V (&y)[4], float c, const V (&z)[4]) {
        std::array<V, 4> out;
        for (int v = 0; v < 4; ++v)
        {
            out[v] = x[v] * a + y[v] * b + z[v] * c;
        }
        return out;
    };
    const struct
    {
        const char* id;
        std::array<V, 4> positions;
        bool normals;
        V normal;
    } cases[] = {
        // Normalized, target 0.25: the base weighs 0.75.
        {"morph-norm", mix(0.75f, Base, 0.25f, Target, 0, Other), true, V(0.25f, 0, 0.75f)},
        // Relative, target 0.25: the base weighs 1.
        {"morph-rel", mix(1, Base, 0.25f, Target, 0, Other), true, V(0.25f, 0, 1)},
        // Normalized, target 1: the base weighs nothing, the target is copied.
        {"morph-one", mix(0, Base, 1, Target, 0, Other), true, V(1, 0, 0)},
        // A base without normals: positions only.
        {"morph-bare", mix(1, Base, 0.5f, Target, 0.25f, Other), false, V()},
        // A target of two vertices cannot cover the base's four: skipped.
        {"morph-short", mix(1, Base, 0.25f, Target, 0, Other), true, V(0.25f, 0, 1)},
    };
    for (const auto& c : cases)
    {
        boost::intrusive_ptr<CMorphingMesh> mesh = morph(c.id);
        ASSERT_NE(mesh, nullptr) << c.id;
        mesh->init(m_driver.get(), true);
        // Temporary buffers: nothing at registration, the blend at the draw.
        EXPECT_EQ(mesh->onPrepareBufferForRendering(EPBS_REGISTER, m_driver.get(), 0),
                  static_cast<std::uint32_t>(video::EDAR_UNAVAILABLE))
            << c.id;
        ASSERT_EQ(mesh->onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 0),
                  static_cast<std::uint32_t>(video::EDAR_OK))
            << c.id;
        V positions[4];
        std::copy(c.positions.begin(), c.positions.end(), positions);
        expectBuffer(*mesh, positions, c.normals ? &c.normal : nullptr, c.id);
        mesh->releaseProcessBuffer(m_driver.get(), 0);
        EXPECT_FALSE(mesh->isBufferPrepared(0)) << c.id;
    }
}

TEST_F(MorphingMeshTest, BoundBuffersBlendAgainOnlyAfterAWeightChange)
{
    boost::intrusive_ptr<CMorphingMesh> mesh = morph("morph-rel");
    ASSERT_NE(mesh, nullptr);
    mesh->init(m_driver.get(), false);
    EXPECT_TRUE(mesh->isBufferPrepared(0));
    EXPECT_TRUE(mesh->isBufferDirty(0));
    mesh->onPrepareBufferForRendering(EPBS_REGISTER, m_driver.get(), 0);
    EXPECT_FALSE(mesh->isBufferDirty(0));

    mesh->setWeight(1, 0.25f);
    EXPECT_FALSE(mesh->isBufferDirty(0)) << "an unchanged weight marks nothing";
    mesh->setWeight(9, 1.0f);
    EXPECT_FALSE(mesh->isBufferDirty(0)) << "an unknown target changes nothing";
    EXPECT_EQ(mesh->getWeightAddress(9), nullptr);

    // A weight written in place waits for the next change through setWeight.
    *mesh->getWeightAddress(2) = 1.0f;
    mesh->onPrepareBufferForRendering(EPBS_REGISTER, m_driver.get(), 0);
    const V (&rel)[4] = Base;
    V expected[4];
    for (int v = 0; v < 4; ++v)
    {
        expected[v] = rel[v] + Target[v] * 0.25f;
    }
    const V normal(0.25f, 0, 1);
    expectBuffer(*mesh, expected, &normal, "unchanged");

    mesh->setWeight(1, 0.5f);
    EXPECT_TRUE(mesh->isBufferDirty(0));
    mesh->onPrepareBufferForRendering(EPBS_REGISTER, m_driver.get(), 0);
    for (int v = 0; v < 4; ++v)
    {
        expected[v] = Base[v] + Target[v] * 0.5f + Other[v];
    }
    const V normal2(0.5f, 0, 1);
    expectBuffer(*mesh, expected, &normal2, "after setWeight");
}

// The root registers every morphing mesh built under it and holds it until
// the mesh is removed from it.
TEST_F(MorphingMeshTest, AMorphingMeshLeavesItsRootWhenRemoved)
{
    const boost::intrusive_ptr<CRootSceneNode> root = adopt(new CRootSceneNode(m_db));
    const boost::intrusive_ptr<IMesh> mesh =
        m_db.constructController(m_driver.get(), m_db.getController("morph-norm"), root.get());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(root->getMorphingMeshCount(), 1u);
    // Registered twice, it goes one registration at a time.
    root->addMorphingMesh(mesh);
    const std::int32_t held = mesh->getReferenceCount();
    root->removeMorphingMesh(mesh.get());
    EXPECT_EQ(root->getMorphingMeshCount(), 1u);
    EXPECT_EQ(mesh->getReferenceCount(), held - 1);
    root->removeMorphingMesh(mesh.get());
    EXPECT_EQ(root->getMorphingMeshCount(), 0u);
    EXPECT_EQ(root->getMorphingMesh(mesh->getObjectUID().c_str()), nullptr);
    root->removeMorphingMesh(mesh.get());
    root->removeMorphingMesh(nullptr);
    EXPECT_EQ(mesh->getReferenceCount(), held - 2);
}

TEST_F(MorphingMeshTest, AnAnimatedWeightReachesTheNextBlend)
{
    addFixture("morph-animated.bdae", "data/morph-animated.bdae");
    const CColladaDatabase db("data/morph-animated.bdae");
    boost::intrusive_ptr<CRootSceneNode> root = adopt(db.constructScene(m_driver.get()));
    ASSERT_NE(root, nullptr);
    auto* mesh = dynamic_cast<CMorphingMesh*>(root->getMorphingMesh("morpher"));
    ASSERT_NE(mesh, nullptr);
    // The first frame starts the clock; half-way the target weighs 0.5.
    root->onAnimate(10000);
    root->onAnimate(10500);
    EXPECT_FLOAT_EQ(mesh->getWeight(1), 0.5f);
    // Built with temporary buffers, the blend at the draw picks it up.
    ASSERT_EQ(mesh->onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 0),
              static_cast<std::uint32_t>(video::EDAR_OK));
    V expected[4];
    for (int v = 0; v < 4; ++v)
    {
        expected[v] = Base[v] + Target[v] * 0.5f;
    }
    const V normal(0.5f, 0, 1);
    expectBuffer(*mesh, expected, &normal, "animated");
    mesh->releaseProcessBuffer(m_driver.get(), 0);
}

TEST_F(MorphingMeshTest, TheWeightedVertexHelpersCopyAddAndSkip)
{
    // Interleaved destination (stride 24) from a packed source (stride 12).
    const V source[2] = {{1, 2, 3}, {4, 5, 6}};
    float destination[12] = {9, 9, 9, 7, 7, 7, 9, 9, 9, 7, 7, 7};
    auto* out = reinterpret_cast<V*>(destination);
    setWeightedVertex(out, 24, source, 12, 0.0f, 2);
    EXPECT_EQ(destination[0], 9.0f) << "weight 0 writes nothing";
    setWeightedVertex(out, 24, source, 12, 1.0f, 2);
    EXPECT_EQ(out[2], V(4, 5, 6));
    EXPECT_EQ(destination[3], 7.0f) << "the gap is left alone";
    addWeightedVertex(out, 24, source, 12, 0.5f, 2);
    EXPECT_EQ(out[0], V(1.5f, 3, 4.5f));
    addWeightedVertex(out, 24, source, 12, 0.0f, 2);
    EXPECT_EQ(out[2], V(6, 7.5f, 9));
}

} // namespace
} // namespace travik::collada::test
