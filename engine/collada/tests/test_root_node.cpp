// The root node's registries and post-load passes, and the database scene
// nodes, over the basic database of tools/bdaegen.
#include "engine/collada/CColladaImage.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/tests/ColladaTestSupport.h"

#include "engine/core/InitializationSteps.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterialRenderer.h"

namespace travik::collada::test
{
namespace
{

using travik::test::CLogCatcher;

// One light parameter, id 0.
boost::intrusive_ptr<video::CMaterialRenderer> lightRenderer(video::IVideoDriver& driver)
{
    // The cast holds because these tests run on the null driver. With another driver's shader
    // manager, createShader() would be called on the wrong type.
    auto* shaders = static_cast<video::CNullShaderManager*>(driver.getShaderManager());
    video::detail::material_renderer_manager::STechniqueList list;
    video::detail::material_renderer_manager::SBuiltPass pass;
    pass.Shader = shaders->createShader("plain");
    list.Techniques.push_back({"Only", {pass}});
    video::SShaderParameterDef light;
    light.Name = "Light";
    light.Type = video::ESPT_LIGHT;
    light.ValueType = video::ESPVT_LIGHT;
    // The position in this array is the parameter id: the single light parameter sits at 0, which
    // is the id the tests pass to addURLToResolve() and getParameter().
    const video::SShaderParameterDef* definitions[] = {&light};
    return video::CMaterialRenderer::allocate(&driver, 0, "Lit", list, 1, definitions, sizeof(void*), 0,
                                              nullptr);
}

// One texture parameter, id 0.
boost::intrusive_ptr<video::CMaterialRenderer> textureRenderer(video::IVideoDriver& driver)
{
    auto* shaders = static_cast<video::CNullShaderManager*>(driver.getShaderManager());
    video::detail::material_renderer_manager::STechniqueList list;
    video::detail::material_renderer_manager::SBuiltPass pass;
    pass.Shader = shaders->createShader("textured");
    list.Techniques.push_back({"Only", {pass}});
    // Unlike the light parameter above, this one takes a sampler value, so a material made on this
    // renderer can receive the texture that an image list animation sets.
    video::SShaderParameterDef map;
    map.Name = "Map";
    map.Type = video::ESPT_TEXTURE;
    map.ValueType = video::ESPVT_SAMPLER2D;
    const video::SShaderParameterDef* definitions[] = {&map};
    return video::CMaterialRenderer::allocate(&driver, 0, "Textured", list, 1, definitions, sizeof(void*), 0,
                                              nullptr);
}

// Materials on the lit renderer; the light hook answers for "outer-light".
class CTestFactory : public CColladaFactory
{
public:
    // Ignores the driver and the root and names the material after its record. The counter lets a
    // test tell a shared material from one made again. The renderer has to be set first, which
    // SetUp() does.
    boost::intrusive_ptr<video::CMaterial> createMaterial(const CColladaDatabase& database,
                                                          video::IVideoDriver* driver, const SMaterial* record,
                                                          CRootSceneNode* root) override
    {
        ++materials;
        return video::CMaterial::allocate(renderer, database.getResFile()->getString(record->id));
    }
    // Notes each URL before answering, so a test can check which references reached the factory
    // and in what order. A URL other than "outer-light" gets null.
    scene::ISceneNode* getExternalLightSceneNode(const CColladaDatabase&, video::CMaterial*, std::uint16_t,
                                                 std::uint32_t, const char* url) override
    {
        asked.emplace_back(url);
        return std::string(url) == "outer-light" ? outerLight : nullptr;
    }

    boost::intrusive_ptr<video::CMaterialRenderer> renderer;
    // A plain pointer that holds no reference: the test that sets it must keep the node alive
    // while URLs are being resolved.
    scene::ISceneNode* outerLight = nullptr;
    int materials = 0;
    std::vector<std::string> asked;
};

// A light whose UID is chosen by the test, so that registry and URL lookups by name can be tried
// without a light record from the database.
class CUidLight : public scene::CLightSceneNode
{
public:
    explicit CUidLight(const char* uid) : scene::CLightSceneNode(false), m_uid(uid) {}
    const char* getUID() const override { return m_uid.c_str(); }

private:
    // The node keeps its own copy of the text, so the pointer from getUID() is good for as long as
    // the node lives.
    std::string m_uid;
};

// A node of one of the database mesh types with a box of its own.
class CBoxNode : public scene::CEmptySceneNode
{
public:
    // The type is handed in, so one class can stand for a mesh or a particle system wherever the
    // root decides by getType().
    CBoxNode(scene::E_SCENE_NODE_TYPE type, const core::aabbox3d<float>& box)
        : scene::CEmptySceneNode(-1), m_type(type), m_box(box)
    {
    }
    scene::E_SCENE_NODE_TYPE getType() const override { return m_type; }
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    const char* getUID() const override { return m_uid.c_str(); }
    // Public so that a test can set it after construction. Until then the UID is an empty string
    // and not null.
    std::string m_uid;

private:
    scene::E_SCENE_NODE_TYPE m_type;
    core::aabbox3d<float> m_box;
};

// The returned pointer takes over the reference from new, and the parent holds its own through
// addChild(). A caller may therefore drop the result, and the node lives on in the tree.
template <class T> boost::intrusive_ptr<T> attach(scene::ISceneNode* parent, T* node)
{
    boost::intrusive_ptr<T> held = adopt(node);
    parent->addChild(node);
    return held;
}

// Edges are compared exactly, without a tolerance. This works because the boxes in these tests
// have small whole coordinates, which floats hold without rounding.
void expectBox(const core::aabbox3d<float>& box, const core::aabbox3d<float>& expected)
{
    EXPECT_EQ(box.minEdge, expected.minEdge);
    EXPECT_EQ(box.maxEdge, expected.maxEdge);
}

// Adds a root node over the basic database, with a factory that makes materials without real
// effects. Its m_factory and m_root hide members of the same names in the base fixtures.
class RootNodeTest : public BasicDatabaseTest
{
protected:
    void SetUp() override
    {
        travik::init();
        BasicDatabaseTest::SetUp();
        m_factory.renderer = lightRenderer(*m_driver);
        // The handle is made again over the same file so that it carries the test's factory. The
        // new handle exists before the old one is released, so the file is not left without a user
        // in between.
        m_db = CColladaDatabase(m_db.getResFile(), &m_factory);
        // This comes last because the root takes the handle as it is now; built earlier, it would
        // work with the factory of the base fixture.
        m_root = adopt(new CRootSceneNode(m_db));
    }

    // Undoes SetUp() backwards: the root goes first, then the renderer, which was made from the
    // driver, then the base fixture, and travik::exit() comes last.
    void TearDown() override
    {
        m_root = nullptr;
        m_factory.renderer = nullptr;
        BasicDatabaseTest::TearDown();
        travik::exit();
    }

    CTestFactory m_factory;
    boost::intrusive_ptr<CRootSceneNode> m_root;
};

TEST_F(RootNodeTest, TheRootNamesItsDatabase)
{
    EXPECT_EQ(m_root->getType(), scene::ESNT_DAE_ROOT);
    // The base class has to be named here, because a bare m_root is the scene node in this fixture
    // and not the temporary folder.
    EXPECT_STREQ(m_root->getUID(), (TempFolderTest::m_root / "data/basic.bdae").c_str());
    EXPECT_EQ(m_root->getAutomaticCulling(), scene::EAC_OFF);
    // Without a database there is no path to give, so the UID is null. EXPECT_STREQ accepts two
    // null pointers as equal.
    EXPECT_STREQ(CRootSceneNode(CColladaDatabase()).getUID(), nullptr);
}

TEST_F(RootNodeTest, MaterialsOfOneRecordAreSharedAndRegisteredOnce)
{
    const SMaterial* record = m_db.getMaterial("mat-a");
    // Making a material needs a driver. Without one the call gives null and must not leave an
    // empty entry behind, hence the count of 0.
    EXPECT_EQ(m_root->getMaterial(record, nullptr), nullptr);
    EXPECT_EQ(m_root->getMaterialCount(), 0u);
    const auto first = m_root->getMaterial(record, m_driver.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_root->getMaterial(record, m_driver.get()), first);
    EXPECT_EQ(m_root->getMaterial("mat-a", m_driver.get()), first);
    // Once the material is registered the driver no longer matters, as nothing has to be made.
    EXPECT_EQ(m_root->getMaterial("mat-a", nullptr), first);
    EXPECT_EQ(m_factory.materials, 1);
    EXPECT_EQ(m_root->getMaterialCount(), 1u);
    // Indices follow the order of registration: mat-a is 0, and index 1 is empty until shared-id
    // is added below.
    EXPECT_EQ(m_root->getMaterial(0u), first);
    EXPECT_EQ(m_root->getMaterial(1u), nullptr);
    const auto second = m_root->addMaterial("shared-id", m_driver.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m_root->getMaterial(1u), second);
    EXPECT_EQ(m_root->addMaterial("dup", m_driver.get()), nullptr); // a geometry, not a material
    // The record mat-b exists in the database but was not asked for, so this shows that
    // hasMaterial() looks in the registry and does not create.
    EXPECT_EQ(m_root->hasMaterial("mat-b"), nullptr);
}

TEST_F(RootNodeTest, LightsMatchExactlyAndParticleSystemsIgnoringCase)
{
    auto light = attach(m_root.get(), new CUidLight("Lamp"));
    m_root->addLight(light.get());
    auto system = attach(m_root.get(), new CBoxNode(scene::ESNT_DAE_PARTICLE_SYSTEM, {}));
    system->m_uid = "Sparks";
    m_root->addParticleSystem(system.get());
    EXPECT_EQ(m_root->getLight("Lamp"), light.get());
    EXPECT_EQ(m_root->getLight("lamp"), nullptr);
    EXPECT_EQ(m_root->getParticleSystem("SPARKS"), system.get());
    // Ignoring case does not mean matching a part: the name without its last letter must not find
    // "Sparks".
    EXPECT_EQ(m_root->getParticleSystem("spark"), nullptr);
}

// The registries keep what they list alive: a node removed from the tree and
// dropped by everyone else is still safe to return.
TEST_F(RootNodeTest, RegisteredNodesOutliveTheirRemovalFromTheTree)
{
    {
        // Two references go away in this block: remove() drops the one held by the tree, and the
        // end of the scope drops the test's own. What remains is the registry's.
        auto light = attach(m_root.get(), new CUidLight("Lamp"));
        m_root->addLight(light.get());
        light->remove();
    }
    scene::CLightSceneNode* light = m_root->getLight("Lamp");
    ASSERT_NE(light, nullptr);
    EXPECT_STREQ(light->getUID(), "Lamp");
    // This gives up the last reference, so the pointer must not be used afterwards; the final
    // check goes by name for that reason.
    m_root->removeLight(light);
    EXPECT_EQ(m_root->getLight("Lamp"), nullptr);
}

TEST_F(RootNodeTest, ImagesAreMadeOnceWithTheTextureOfTheirRecord)
{
    const SImage* record = m_db.getImage("img0");
    ASSERT_NE(record, nullptr);
    video::ITexture* texture = m_db.getResFile()->getTexture(record);
    ASSERT_NE(texture, nullptr);
    const boost::intrusive_ptr<CImage> image = m_root->getImage("img0");
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->getObjectUID().c_str(), "img0");
    EXPECT_EQ(image->getRecord(), record);
    EXPECT_EQ(image->getTexture().get(), texture);
    EXPECT_EQ(image->getDatabase().getResFile(), m_db.getResFile());
    EXPECT_EQ(m_root->getImage("img0"), image);
    EXPECT_EQ(m_root->getImageCount(), 1u);
    // "missing.png" gave its record no texture; an unknown id gives nothing.
    const boost::intrusive_ptr<CImage> missing = m_root->getImage("img2");
    // A missing texture is no reason to refuse the image: the object is made and registered with a
    // null texture. That is why the count below is 2, for img0 and img2, while the unknown and
    // null ids add nothing.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getTexture(), nullptr);
    EXPECT_EQ(m_root->getImage("nothing"), nullptr);
    EXPECT_EQ(m_root->getImage(nullptr), nullptr);
    EXPECT_EQ(m_root->getImageCount(), 2u);

    // The database's own forms make a new object each time.
    const boost::intrusive_ptr<CImage> byIndex = m_db.constructImage(1);
    ASSERT_NE(byIndex, nullptr);
    EXPECT_STREQ(byIndex->getObjectUID().c_str(), "img1");
    EXPECT_NE(m_db.constructImage("img0"), image);
    // The database has three images, so 2 is the last valid index; 3 and -1 lie just outside on
    // either side and must give null.
    EXPECT_EQ(m_db.constructImage(3), nullptr);
    EXPECT_EQ(m_db.constructImage(-1), nullptr);
    // The cast picks the overload that takes a record, as a bare nullptr could also mean the one
    // that takes an id.
    EXPECT_EQ(m_db.constructImage(static_cast<const SImage*>(nullptr)), nullptr);
    EXPECT_EQ(CColladaDatabase().constructImage("img0"), nullptr);
}

TEST_F(RootNodeTest, ImageListAnimationsSetTheTextureOfEveryMaterialRegistered)
{
    const boost::intrusive_ptr<video::CMaterialRenderer> renderer = textureRenderer(*m_driver);
    const boost::intrusive_ptr<video::CMaterial> first = video::CMaterial::allocate(renderer, "first");
    const boost::intrusive_ptr<video::CMaterial> second = video::CMaterial::allocate(renderer, "second");
    const boost::intrusive_ptr<video::CMaterial> other = video::CMaterial::allocate(renderer, "other");
    const SAnimation* animation = m_db.getAnimation("anim-tex");
    const SAnimation* otherAnimation = m_db.getAnimation("anim-param");
    ASSERT_TRUE(animation && otherAnimation);
    // Taken before registering, so the checks below measure just the references the root adds and
    // later gives back.
    const std::int32_t before = first->getReferenceCount();
    m_root->addIFLAnimation(animation, first.get(), 0);
    m_root->addIFLAnimation(animation, second.get(), 0);
    m_root->addIFLAnimation(otherAnimation, other.get(), 0);
    // The root holds what it registered.
    EXPECT_EQ(first->getReferenceCount(), before + 1);

    const boost::intrusive_ptr<video::ITexture> texture(m_db.getResFile()->getTexture(m_db.getImage("img0")));
    ASSERT_NE(texture, nullptr);
    m_root->setIFLAnimationValue(animation, texture.get());
    // No material is registered for anim-pos, so this null must reach none of them. Were it
    // applied to all, the two textures set just above would be lost.
    m_root->setIFLAnimationValue(m_db.getAnimation("anim-pos"), nullptr);
    for (const auto& [material, expected] :
         {std::pair{first, texture}, std::pair{second, texture}, std::pair{other, boost::intrusive_ptr<video::ITexture>()}})
    {
        boost::intrusive_ptr<video::ITexture> value;
        // The call succeeds for the third material as well: a parameter without a texture is still
        // readable and yields null.
        EXPECT_TRUE(material->getParameter(0, 0u, value));
        EXPECT_EQ(value, expected) << material->getName().c_str();
    }
    // Destroying the root must release its materials. The copies made for the loop above are gone
    // by now, so the count is back at its starting value.
    m_root = nullptr;
    EXPECT_EQ(first->getReferenceCount(), before);
}

TEST_F(RootNodeTest, CamerasAreAttachedToTheirTargetsIgnoringCase)
{
    auto nodeB = attach(m_root.get(), new CSceneNode(m_db, m_db.getNode("node-b")));
    // Pairs each camera record with the node it should end up aimed at; null stands for a camera
    // that gets no target.
    const std::pair<const char*, scene::ISceneNode*> cameras[] = {
        {"cam-target", nodeB.get()}, {"cam-none", nullptr}, {"cam-free", nullptr}};
    std::vector<boost::intrusive_ptr<scene::CCameraSceneNode>> nodes;
    for (const auto& [id, target] : cameras)
    {
        nodes.push_back(attach(nodeB.get(), new scene::CCameraSceneNode(-1, {}, {0, 0, 1}, false)));
        // Registering just stores the camera with its record. Targets are looked up in
        // onPostLoad(), so the cameras have to be added before that call.
        m_root->addCamera(nodes.back().get(), m_db.getCamera(id));
    }
    m_root->onPostLoad();
    EXPECT_TRUE(m_root->isPostLoaded());
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        EXPECT_EQ(m_root->getCameraTarget(nodes[i].get()), cameras[i].second) << cameras[i].first;
    }
}

TEST_F(RootNodeTest, LightReferencesResolveLocallyThenThroughTheFactory)
{
    // This light is registered with the root and can be found locally. The next one is not, so the
    // factory is the one way to reach it.
    auto own = attach(m_root.get(), new CUidLight("light-a"));
    m_root->addLight(own.get());
    auto outer = adopt(new CUidLight("elsewhere"));
    m_factory.outerLight = outer.get();
    const auto local = video::CMaterial::allocate(m_factory.renderer);
    const auto external = video::CMaterial::allocate(m_factory.renderer);
    const auto unresolved = video::CMaterial::allocate(m_factory.renderer);
    // Requests are queued here and settled together by resolveURLs(). The leading # is not part of
    // the UID: "#light-a" must find the light called "light-a".
    m_root->addURLToResolve(local.get(), 0, 0, "#light-a");
    m_root->addURLToResolve(external.get(), 0, 0, "outer-light");
    m_root->addURLToResolve(unresolved.get(), 0, 0, "#nobody");
    CLogCatcher log;
    m_root->resolveURLs();
    // "#light-a" is absent because it was found locally. "#nobody" is present, so a local
    // reference that finds nothing is passed on to the factory too.
    EXPECT_EQ(m_factory.asked, (std::vector<std::string>{"outer-light", "#nobody"}));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"failed to resolve light parameter"});
    EXPECT_EQ(log.entries[0].level, ELL_ERROR);
    // The failed request leaves the queue with the others, so a second call would neither try it
    // again nor repeat the error.
    EXPECT_EQ(m_root->getPendingURLCount(), 0u);
    boost::intrusive_ptr<video::CLight> value;
    ASSERT_TRUE(local->getParameter(0, 0, value));
    // The parameter receives the light's data object and not the scene node.
    EXPECT_EQ(value, own->getLightData());
    ASSERT_TRUE(external->getParameter(0, 0, value));
    EXPECT_EQ(value, outer->getLightData());
    ASSERT_TRUE(unresolved->getParameter(0, 0, value));
    EXPECT_EQ(value, nullptr);
}

TEST_F(RootNodeTest, SceneNodesTakeTheirRecord)
{
    auto nodeA = attach(m_root.get(), new CSceneNode(m_db, m_db.getNode("node-a")));
    auto nodeB = attach(nodeA.get(), new CSceneNode(m_db, m_db.getNode("node-b")));
    EXPECT_EQ(nodeA->getType(), scene::ESNT_DAE_NODE);
    EXPECT_STREQ(nodeA->getUID(), "node-a");
    EXPECT_STREQ(nodeA->getScopeID(), "scope-a");
    EXPECT_STREQ(nodeA->getName(), "node-a");
    EXPECT_EQ(nodeA->getUserPropertyStr(), nullptr);
    EXPECT_STREQ(nodeB->getUserPropertyStr(), "speed=3");
    // Two kinds of absence differ here: a missing scope id reads as an empty string, while a
    // missing user property is null.
    EXPECT_STREQ(nodeB->getScopeID(), "");
    EXPECT_EQ(nodeA->getPosition(), core::vector3df(1, 2, 3));
    EXPECT_EQ(nodeB->getScale(), core::vector3df(2, 3, 4));

    // Both nodes are moved off their recorded places first, so that a reset that does nothing, or
    // reaches too far, shows up.
    nodeA->setPosition(core::vector3df(9, 9, 9));
    nodeB->setPosition(core::vector3df(7, 7, 7));
    nodeA->resetTransform(false);
    EXPECT_EQ(nodeA->getPosition(), core::vector3df(1, 2, 3));
    EXPECT_EQ(nodeB->getPosition(), core::vector3df(7, 7, 7));
    nodeA->setPosition(core::vector3df(9, 9, 9));
    // With true the reset goes on to the children: node-b returns from (7, 7, 7) to its recorded
    // (4, 5, 6), which the call with false left alone.
    nodeA->resetTransform(true);
    EXPECT_EQ(nodeA->getPosition(), core::vector3df(1, 2, 3));
    EXPECT_EQ(nodeB->getPosition(), core::vector3df(4, 5, 6));
}

// Boxes worked by hand: a unit box (-1..1) placed at (10, 0, 0) and scaled 2
// spans (8, -2, -2)-(12, 2, 2); under a database node at (0, 5, 0) it becomes
// (8, 3, -2)-(12, 7, 2). The root also takes the unit box of a database node
// that holds only a light: (-1, -1, -2)-(12, 7, 2). The world box counts
// meshes only.
TEST_F(RootNodeTest, BoundingBoxesComeFromDatabaseMeshesBelow)
{
    const core::aabbox3d<float> unit(-1, -1, -1, 1, 1, 1);
    auto group = attach(m_root.get(), new CSceneNode(m_db, nullptr));
    group->setPosition(core::vector3df(0, 5, 0));
    auto mesh = attach(group.get(), new CBoxNode(scene::ESNT_DAE_MESH, unit));
    mesh->setPosition(core::vector3df(10, 0, 0));
    mesh->setScale(core::vector3df(2, 2, 2));
    // Placed far out on purpose: if lights counted, the root's box would reach 100 instead of
    // ending at x = 12.
    auto lamp = attach(m_root.get(), new CUidLight("lamp"));
    lamp->setPosition(core::vector3df(100, 100, 100));

    // A database node whose only child is a light keeps its box.
    auto lit = attach(m_root.get(), new CSceneNode(m_db, nullptr));
    attach(lit.get(), new CUidLight("other"));
    const core::aabbox3d<float> before = lit->getBoundingBox();

    m_root->onPostLoad();
    // The group's box is in its own space, so its offset of 5 in y is not included; that is added
    // when the root merges the box into its own.
    expectBox(group->getBoundingBox(), {8, -2, -2, 12, 2, 2});
    expectBox(m_root->getBoundingBox(), {-1, -1, -2, 12, 7, 2});
    expectBox(lit->getBoundingBox(), before);

    core::aabbox3d<float> world(0, 0, 0, 0, 0, 0);
    // The box passed in starts as a point at the origin, yet the result begins at x = 8. The
    // argument is therefore overwritten and not extended, or its lower x would have stayed 0.
    ASSERT_TRUE(m_root->computeBoundingBox(world));
    expectBox(world, {8, 3, -2, 12, 7, 2});
    core::aabbox3d<float> untouched(1, 2, 3, 4, 5, 6);
    // With no mesh below, the call returns false and leaves the argument as it was, so a caller
    // must check the result before using the box.
    EXPECT_FALSE(lit->computeBoundingBox(untouched));
    expectBox(untouched, {1, 2, 3, 4, 5, 6});
}

} // namespace
} // namespace travik::collada::test
