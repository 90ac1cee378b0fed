// Scenes built from the construction database through a factory that makes
// null-shader materials, skins and particle nodes.
#include "engine/collada/CColladaCameraSceneNode.h"
#include "engine/collada/tests/ConstructTestSupport.h"
#include "engine/scene/CLightSceneNode.h"

#include <map>

namespace travik::collada::test
{
namespace
{

using travik::test::CLogCatcher;

// The nodes below a node by name, depth first.
std::map<std::string, scene::ISceneNode*> byName(scene::ISceneNode& top)
{
    // Pending is used as a stack, so the last child pushed is taken first and its whole subtree is
    // walked before its earlier siblings.
    std::map<std::string, scene::ISceneNode*> out;
    std::vector<scene::ISceneNode*> pending{&top};
    while (!pending.empty())
    {
        scene::ISceneNode* node = pending.back();
        pending.pop_back();
        // emplace() keeps the entry already there, so when two nodes share a name the one visited
        // first stays and the other can't be reached through the map. The map holds bare pointers,
        // so the caller has to keep the tree alive.
        out.emplace(node->getName(), node);
        for (scene::ISceneNode* child : childrenOf(*node))
        {
            pending.push_back(child);
        }
    }
    return out;
}

// Null comes back for a node that is no mesh node and also for a null node, since dynamic_cast
// passes null through. That lets the result of a failed look-up be handed straight in.
boost::intrusive_ptr<IMesh> meshOf(scene::ISceneNode* node)
{
    auto* meshNode = dynamic_cast<CMeshSceneNode*>(node);
    return meshNode ? meshNode->getColladaMesh() : nullptr;
}

TEST_F(ConstructTest, SceneShapesFollowTheNodeRecords)
{
    const boost::intrusive_ptr<CRootSceneNode> root = constructScene();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "Main Scene");
    EXPECT_TRUE(root->isPostLoaded());
    auto nodes = byName(*root);
    // at() throws for an unknown name, so a node lost in construction ends the test here instead
    // of giving a null to dereference.
    scene::ISceneNode* actor = nodes.at("actor");
    EXPECT_EQ(actor->getPosition(), core::vector3df(1, 2, 3));

    // The controller instance, then the geometry instance, then the children.
    const std::vector<scene::ISceneNode*> parts = childrenOf(*actor);
    // Two instances leave nine of the eleven for child nodes. The assertion also guards the
    // indexing of parts[0] and parts[1] below.
    ASSERT_EQ(parts.size(), 11u);
    ASSERT_NE(meshOf(parts[0]), nullptr);
    EXPECT_EQ(meshOf(parts[0])->getType(), IMesh::ET_SKINNED);
    EXPECT_EQ(parts[0]->getRenderingLayer(), 3);
    EXPECT_EQ(parts[0]->getAutomaticCulling(), scene::EAC_FRUSTUM_BOX);
    ASSERT_NE(meshOf(parts[1]), nullptr);
    EXPECT_EQ(meshOf(parts[1])->getType(), IMesh::ET_STATIC);
    EXPECT_EQ(parts[1]->getRenderingLayer(), 5);
    EXPECT_STREQ(parts[1]->getUID(), "quad");
    EXPECT_EQ(root->getSkinCount(), 1u);
    // The static_cast is unchecked. It holds because the test factory makes the skinned meshes,
    // and the type of parts[0] was compared with ET_SKINNED above.
    EXPECT_TRUE(static_cast<CTestMesh*>(meshOf(parts[0]).get())->initialised);

    // Gives the child only when there is exactly one. None or several both give null, so an
    // instance built twice fails the checks below just as a lost one does.
    const auto only = [&](const char* name) {
        const std::vector<scene::ISceneNode*> below = childrenOf(*nodes.at(name));
        return below.size() == 1 ? below[0] : nullptr;
    };
    scene::ISceneNode* light = only("lamp");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->getType(), scene::ESNT_LIGHT);
    // The root lists the light under "sun", while the node that holds it is called "lamp".
    // Comparing pointers shows that the listed light is the one in the tree and not a second one.
    EXPECT_EQ(root->getLight("sun"), light);
    auto* camera = dynamic_cast<CCameraSceneNode*>(only("eye-node"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getType(), scene::ESNT_DAE_CAMERA);
    // The target is compared by address: the camera has to be linked to the very node built for
    // "actor".
    EXPECT_EQ(camera->getTargetNode(), actor);
    // The billboard record still builds its instances.
    EXPECT_NE(meshOf(only("sign")), nullptr);
    // Types 5, 7 and 8 build nothing.
    EXPECT_TRUE(childrenOf(*nodes.at("inert")).empty());
    // The two checks belong together: "hidden" has the bit cleared, and "trio" shows that it isn't
    // cleared for every node.
    EXPECT_EQ(nodes.at("hidden")->getFlags() & scene::ISceneNode::ESNF_VISIBLE, 0u);
    EXPECT_NE(nodes.at("trio")->getFlags() & scene::ISceneNode::ESNF_VISIBLE, 0u);
}

TEST_F(ConstructTest, MaterialsAreSharedByGeometryButNotByEmitters)
{
    const boost::intrusive_ptr<CRootSceneNode> root = constructScene();
    auto nodes = byName(*root);
    const boost::intrusive_ptr<IMesh> skin = meshOf(childrenOf(*nodes.at("actor"))[0]);
    const boost::intrusive_ptr<IMesh> actorQuad = meshOf(childrenOf(*nodes.at("actor"))[1]);
    const boost::intrusive_ptr<IMesh> twin = meshOf(childrenOf(*nodes.at("twin"))[0]);
    const boost::intrusive_ptr<IMesh> trio = meshOf(childrenOf(*nodes.at("trio"))[0]);
    // All four meshes are dereferenced below, so they are checked first. ASSERT_TRUE leaves the
    // test at once if one is null.
    ASSERT_TRUE(skin && actorQuad && twin && trio);
    const boost::intrusive_ptr<video::CMaterial> solid = actorQuad->getMaterial(0);
    ASSERT_NE(solid, nullptr);
    // These comparisons are of pointers, not contents: equal means one material object used by
    // several meshes. The static quads and the skin have to agree, so sharing goes across mesh
    // types.
    EXPECT_EQ(twin->getMaterial(0), solid);
    EXPECT_EQ(skin->getMaterial(0), solid);
    EXPECT_EQ(trio->getMaterial(0), solid);
    // Slots 0 and 2 of the trio repeat one material and slot 1 has another. Together with the skin
    // and the two quads that makes six slots inspected, filled by only two material objects.
    EXPECT_EQ(trio->getMaterial(2), solid);
    EXPECT_NE(trio->getMaterial(1), solid);

    const std::vector<scene::ISceneNode*> sparks = childrenOf(*nodes.at("sparks"));
    ASSERT_EQ(sparks.size(), 2u);
    const boost::intrusive_ptr<video::CMaterial> first = sparks[0]->getMaterial(0);
    const boost::intrusive_ptr<video::CMaterial> second = sparks[1]->getMaterial(0);
    ASSERT_TRUE(first && second);
    // Both emitters ask for "mat-solid", yet each gets an object of its own, which also differs
    // from the one the geometry shares. The factory is therefore asked four times in all: two
    // geometry materials plus two emitters.
    EXPECT_NE(first, second);
    EXPECT_NE(first, solid);
    // One material per record for the geometry, one per emitter binding.
    EXPECT_EQ(m_testFactory->materials,
              (std::vector<std::string>{"mat-solid", "mat-clear", "mat-solid", "mat-solid"}));
}

TEST_F(ConstructTest, EmittersTakeTheMeshOfTheNodeTheyName)
{
    const boost::intrusive_ptr<CRootSceneNode> root = constructScene();
    const std::vector<scene::ISceneNode*> sparks = childrenOf(*byName(*root).at("sparks"));
    ASSERT_EQ(sparks.size(), 2u);
    // The casts rely on the test factory having built both children as CTestParticleNode. That
    // class records its initialisation calls in order, which the checks below read.
    auto* lost = static_cast<CTestParticleNode*>(sparks[0]);
    auto* found = static_cast<CTestParticleNode*>(sparks[1]);
    // "#nobody" names no node: no geometry and no particle mesh.
    EXPECT_EQ(lost->calls, (std::vector<std::string>{"init 1"}));
    EXPECT_EQ(lost->getParticleMesh(), nullptr);
    // The order matters: the mesh initialisation comes before the general one. The emitter without
    // a mesh skips the first step but still gets the second.
    EXPECT_EQ(found->calls, (std::vector<std::string>{"init mesh", "init 1"}));
    ASSERT_NE(found->getParticleMesh(), nullptr);
    // The holder's geometry has separate sources of four vertices.
    EXPECT_EQ(found->getParticleMesh()->vertexStreams->VertexCount, 4u);
    // Particle nodes are listed by the root, in construction order, and cull.
    EXPECT_EQ(root->getParticleSystem(""), lost);
    EXPECT_EQ(lost->getAutomaticCulling(), scene::EAC_FRUSTUM_BOX);
    EXPECT_EQ(lost->clone(), nullptr);
}

TEST_F(ConstructTest, AMissingSkinIsNeverAttached)
{
    // The switch must be thrown before constructScene(), because the skins are asked for while the
    // scene is being built.
    m_testFactory->makeSkins = false;
    const boost::intrusive_ptr<CRootSceneNode> root = constructScene();
    EXPECT_EQ(root->getSkinCount(), 0u);
    const std::vector<scene::ISceneNode*> parts = childrenOf(*byName(*root).at("actor"));
    ASSERT_FALSE(parts.empty());
    // The controller instance still yields a node in first place when no skin is made, but its
    // mesh is a static one. The other parts therefore keep their positions.
    EXPECT_EQ(meshOf(parts[0])->getType(), IMesh::ET_STATIC);
}

TEST_F(ConstructTest, ADatabaseWithoutSceneGivesAnEmptyPostLoadedRoot)
{
    const CColladaDatabase db("data/no-scene.bdae", m_testFactory.get());
    // A database that opens but has no scene isn't a failure: the caller gets a root without
    // children, already post-loaded. A null result is kept for other cases, such as the absent
    // file in the next test.
    const boost::intrusive_ptr<CRootSceneNode> root = adopt(db.constructScene(m_recording.get()));
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->getChildren().empty());
    EXPECT_TRUE(root->isPostLoaded());
}

TEST_F(ConstructTest, TheLoadingFormBuildsWithTheDefaultFactory)
{
    const boost::intrusive_ptr<CRootSceneNode> root =
        adopt(CColladaDatabase::constructScene(m_recording.get(), "data/construct.bdae"));
    ASSERT_NE(root, nullptr);
    // Auto-unload has to be on once the static form returns. It is checked again at the end, after
    // the single-node form has loaded its database too.
    EXPECT_TRUE(m_manager->getAutoUnload());
    EXPECT_NE(root->getLight("sun"), nullptr);
    // No factory was passed, so the default one is used. It attaches no skin, while the light
    // above shows that the rest of the scene is built all the same.
    EXPECT_EQ(root->getSkinCount(), 0u);
    EXPECT_EQ(CColladaDatabase::constructScene(m_recording.get(), "data/absent.bdae"), nullptr);

    // This form takes an open file in place of a path, here together with an explicit factory.
    const boost::intrusive_ptr<io::IReadFile> file = adopt(m_fileSystem->createAndOpenFile("data/no-scene.bdae"));
    const boost::intrusive_ptr<CRootSceneNode> empty =
        adopt(CColladaDatabase::constructScene(m_recording.get(), file.get(), false, m_testFactory.get()));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->getChildren().empty());

    const boost::intrusive_ptr<scene::ISceneNode> alone =
        adopt(CColladaDatabase::constructNode(m_recording.get(), "data/construct.bdae", "lamp", m_testFactory.get()));
    ASSERT_NE(alone, nullptr);
    // What comes back is not the lamp itself but a parent whose first child is the lamp.
    EXPECT_STREQ(alone->getChildren().front().getName(), "lamp");
    EXPECT_TRUE(m_manager->getAutoUnload());
}

TEST_F(ConstructTest, ANodeBuiltAloneHasARootOfItsOwn)
{
    const boost::intrusive_ptr<scene::ISceneNode> root = adopt(m_db.constructNode(m_recording.get(), "trio"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getType(), scene::ESNT_DAE_ROOT);
    ASSERT_EQ(root->getChildren().size(), 1u);
    EXPECT_STREQ(root->getChildren().front().getName(), "trio");
    // An unknown name gives null and not an empty root, unlike a whole database without a scene.
    EXPECT_EQ(m_db.constructNode(m_recording.get(), "nobody"), nullptr);
}

TEST_F(ConstructTest, GeometryHooksAreAskedInOrder)
{
    EXPECT_NE(m_db.constructGeometry(m_recording.get(), "quad"), nullptr);
    // The hooks are compared before the failing look-up below, so the list can only hold the calls
    // made for "quad".
    EXPECT_EQ(m_testFactory->hooks, (std::vector<std::string>{"vertex", "index", "sharing"}));
    EXPECT_EQ(m_db.constructGeometry(m_recording.get(), "none"), nullptr);
}

TEST_F(ConstructTest, GeometryOfAMissingFileIsReported)
{
    // The catcher must exist before the call, as it sees only what is logged during its lifetime.
    CLogCatcher log;
    EXPECT_EQ(m_db.constructGeometry(m_recording.get(), "absent.bdae", "quad"), nullptr);
    EXPECT_TRUE(log.contains("File not found"));
    // The count is exact: the missing file costs two errors, one of which at least carries the
    // text checked above. A new or dropped message on this path changes the number.
    EXPECT_EQ(log.count(ELL_ERROR), 2u);
}

TEST_F(ConstructTest, CrossedQuadsHold24VerticesAnd36Indices)
{
    const boost::intrusive_ptr<scene::CMeshBuffer> quads = CColladaFactory::createCrossedQuads(m_recording.get());
    EXPECT_EQ(quads->vertexStreams->VertexCount, 24u);
    // Six quads of four vertices make 24, and two triangles of three indices each make 6 * 6 = 36.
    // The largest index is 23, so 16 bits are plenty.
    EXPECT_EQ(quads->primitiveStream.IndexCount, 36u);
    EXPECT_EQ(quads->primitiveStream.IndexType, video::EIT_16BIT);
    const video::SVertexStream* normal = quads->vertexStreams->getStream(video::EVA_NORMAL);
    const video::SVertexStream* position = quads->vertexStreams->getStream(video::EVA_POSITION);
    // The bytes are taken from the normals' buffer but used for the positions and texture
    // coordinates as well. This works only while all three streams are interleaved in one buffer
    // and differ just in their offsets.
    const auto* bytes = static_cast<const std::uint8_t*>(normal->Buffer->getData());
    const auto at = [&](const video::SVertexStream* stream, std::uint32_t v) {
        float out[3];
        // Vertex v starts at v * Stride and the attribute lies Offset bytes further on. memcpy
        // reads the floats without assuming that the address is aligned for them.
        std::memcpy(out, bytes + v * stream->Stride + stream->Offset, sizeof(out));
        return core::vector3df(out[0], out[1], out[2]);
    };
    EXPECT_EQ(at(normal, 5), core::vector3df(0, 0, -1));
    EXPECT_EQ(at(normal, 8), core::vector3df(0, 1, 0));
    // Vertex 23 is the last one, so this also checks that the buffer is filled to its end.
    EXPECT_EQ(at(normal, 23), core::vector3df(-1, 0, 0));
    EXPECT_EQ(at(position, 18), core::vector3df(0, 0.5f, 0.5f));
    const video::SVertexStream* uv = quads->vertexStreams->getStream(video::EVA_TEXCOORD0);
    for (std::uint32_t v = 0; v < 24; ++v)
    {
        float coords[2];
        std::memcpy(coords, bytes + v * uv->Stride + uv->Offset, sizeof(coords));
        // A sum of zero means that v is the negative of u at each vertex, as with (0, 0) or (1,
        // -1).
        EXPECT_EQ(coords[0] + coords[1], 0.0f);
    }
}

} // namespace
} // namespace travik::collada::test
