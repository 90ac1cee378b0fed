// The default node and animator factories, through the scene manager that
// registers them.
#include "engine/scene/CDefaultSceneNodeFactory.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/CSkyBoxSceneNode.h"
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"

#include <gtest/gtest.h>

namespace scenetest
{
namespace
{

// Checks how names and type codes turn into scene nodes and animators, both by asking a factory
// directly and by going through the scene manager. The manager passes a name to its factories, the
// latest registered first, and a null answer sends it on to the next one. Nodes made this way hang
// under the given parent, or under the root when none is given, and the parent's reference keeps
// them alive. A node made directly by a factory without a parent belongs to the caller, who must
// drop it.
class FactoryTest : public SceneManagerTest
{
protected:
    SBuiltInEffects effects;
};

TEST_F(FactoryTest, NodeTypeTableAndNames)
{
    // Names and codes are parallel arrays in the factory's own table order. A new node type needs
    // an entry at the same position in both, and the count of 16 changed with them.
    const char* names[] = {"cube",   "sphere",  "text",     "terrain",          "skyBox",
                           "shadowVolume", "mesh", "light", "empty", "dummyTransformation",
                           "camera", "billBoard", "animatedMesh", "particleSystem", "cameraMaya", "cameraFPS"};
    const char* codes[] = {"cube", "sphr", "text", "terr", "sky_", "shdw", "mesh", "lght",
                           "emty", "dmmy", "cam_", "bill", "amsh", "ptcl", "camM", "camF"};
    CDefaultSceneNodeFactory factory(manager.get(), nullptr, nullptr);
    ASSERT_EQ(factory.getCreatableSceneNodeTypeCount(), 16u);
    for (std::uint32_t i = 0; i < 16; ++i)
    {
        const E_SCENE_NODE_TYPE code = factory.getCreateableSceneNodeType(i);
        EXPECT_EQ(code, makeSceneNodeType(codes[i][0], codes[i][1], codes[i][2], codes[i][3])) << i;
        // The name lookup has two overloads, chosen by argument type: the unsigned index reads a
        // table position, while the enum value searches for the type code.
        EXPECT_STREQ(factory.getCreateableSceneNodeTypeName(i), names[i]);
        EXPECT_STREQ(factory.getCreateableSceneNodeTypeName(code), names[i]);
        EXPECT_EQ(factory.getTypeFromName(names[i]), code);
    }
    // The first letter goes into the lowest byte: 'c' is 0x63, 'u' 0x75, 'b' 0x62 and 'e' 0x65,
    // which read from the top byte down as 0x65627563.
    EXPECT_EQ(makeSceneNodeType('c', 'u', 'b', 'e'), 0x65627563u);
    EXPECT_EQ(factory.getCreateableSceneNodeType(16), ESNT_UNKNOWN);
    EXPECT_EQ(ESNT_UNKNOWN, 0x6E6B6E75u);
    EXPECT_EQ(factory.getCreateableSceneNodeTypeName(16), nullptr);
    // A valid type code without a table entry has no name, so callers must be ready for null here
    // as well as for an index past the end.
    EXPECT_EQ(factory.getCreateableSceneNodeTypeName(ESNT_BATCH), nullptr);
    // Exact names only.
    for (const char* unknown : {"Cube", "CUBE", "cube ", "", "skybox"})
    {
        EXPECT_EQ(factory.getTypeFromName(unknown), ESNT_UNKNOWN) << unknown;
    }
    EXPECT_EQ(factory.getTypeFromName(nullptr), ESNT_UNKNOWN);
}

TEST_F(FactoryTest, ManagerMakesNodesByName)
{
    // Three ways to get null: wrong case, a name that is in the table but cannot be made by name
    // alone, and an unknown name. None of them may leave a node under the root.
    EXPECT_EQ(manager->addSceneNode("Cube"), nullptr);
    EXPECT_EQ(manager->addSceneNode("shadowVolume"), nullptr);
    EXPECT_EQ(manager->addSceneNode("nothing"), nullptr);
    EXPECT_TRUE(root->getChildren().empty());

    auto* cube = static_cast<CMeshSceneNode*>(manager->addSceneNode("cube"));
    ASSERT_NE(cube, nullptr);
    // "cube" and "sphere" only choose the geometry; the result is an ordinary mesh node. Asking
    // the node for its type therefore does not give back the code its name has in the table.
    EXPECT_EQ(cube->getType(), ESNT_MESH);
    EXPECT_EQ(cube->getParent(), root);
    EXPECT_EQ(cube->getReferenceCount(), 1) << "the parent holds the only reference";
    EXPECT_EQ(cube->getID(), -1);
    ASSERT_NE(cube->getMesh(), nullptr);
    // Each of the six faces has its own four corners, 6 * 4 = 24, and two triangles, 6 * 2 * 3 =
    // 36 indices.
    EXPECT_EQ(cube->getMesh()->getMeshBuffer(0)->vertexStreams->VertexCount, 24u);
    EXPECT_EQ(cube->getMesh()->getMeshBuffer(0)->primitiveStream.IndexCount, 36u);

    auto* sphere = static_cast<CMeshSceneNode*>(manager->addSceneNode("sphere", cube));
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->getParent(), cube);
    // 1536 indices are 512 triangles. The box reaching y = 5 shows the default radius.
    EXPECT_EQ(sphere->getMesh()->getMeshBuffer(0)->vertexStreams->VertexCount, 274u);
    EXPECT_EQ(sphere->getMesh()->getMeshBuffer(0)->primitiveStream.IndexCount, 1536u);
    EXPECT_FLOAT_EQ(sphere->getMesh()->getBoundingBox().maxEdge.y, 5.0f);

    ISceneNode* mesh = manager->addSceneNode("mesh");
    ASSERT_NE(mesh, nullptr);
    // Unlike "cube", the plain "mesh" name gives a node with no mesh yet, so getMesh must be
    // checked before use.
    EXPECT_EQ(static_cast<CMeshSceneNode*>(mesh)->getMesh(), nullptr);
    EXPECT_EQ(manager->addSceneNode("light")->getType(), ESNT_LIGHT);
    EXPECT_EQ(manager->addSceneNode("empty")->getType(), ESNT_EMPTY);
    EXPECT_EQ(manager->addSceneNode("dummyTransformation")->getType(), ESNT_DUMMY_TRANSFORMATION);
    EXPECT_EQ(manager->addSceneNode("skyBox")->getType(), ESNT_SKY_BOX);
    // The older node kinds.
    EXPECT_EQ(manager->addSceneNode("text")->getType(), ESNT_TEXT);
    EXPECT_EQ(manager->addSceneNode("terrain")->getType(), ESNT_TERRAIN);
    EXPECT_EQ(manager->addSceneNode("particleSystem")->getType(), ESNT_PARTICLE_SYSTEM);
    EXPECT_EQ(manager->addSceneNode("billBoard")->getType(), ESNT_BILLBOARD);
    EXPECT_EQ(manager->addSceneNode("animatedMesh")->getType(), ESNT_ANIMATED_MESH);
    // The animated-mesh node starts without a mesh, the billboard at size 1 x 1.
    ISceneNode* animated = manager->addSceneNode("animatedMesh");
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->getType(), ESNT_ANIMATED_MESH);
    EXPECT_EQ(animated->getMaterialCount(), 0u);
    ISceneNode* billboard = manager->addSceneNode("billBoard");
    ASSERT_NE(billboard, nullptr);
    EXPECT_EQ(billboard->getType(), ESNT_BILLBOARD);
    EXPECT_EQ(billboard->getParent(), root);
}

TEST_F(FactoryTest, CamerasBecomeActiveBeforeTheyAreAttached)
{
    for (const char* name : {"camera", "cameraMaya", "cameraFPS"})
    {
        ISceneNode* camera = manager->addSceneNode(name, root);
        ASSERT_NE(camera, nullptr) << name;
        EXPECT_EQ(camera->getType(), ESNT_CAMERA);
        // Each new camera takes over the active slot from the one made in the pass before. That
        // slot holds a reference of its own, hence a count of two where other nodes have one.
        EXPECT_EQ(manager->getActiveCamera(), camera);
        // Held by the parent and by the active-camera slot.
        EXPECT_EQ(camera->getReferenceCount(), 2) << name;
        EXPECT_EQ(static_cast<ICameraSceneNode*>(camera)->getTarget(), core::vector3df(0, 0, 100));
    }
    // Without a parent the caller holds the creation reference.
    CDefaultSceneNodeFactory factory(manager.get(), nullptr, nullptr);
    // Asking the factory by type with a null parent leaves the node detached; the manager would
    // have put it under the root. The single reference is the caller's, so the drop below frees
    // it.
    ISceneNode* loose = factory.addSceneNode(ESNT_EMPTY, nullptr);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->getParent(), nullptr);
    EXPECT_EQ(loose->getReferenceCount(), 1);
    loose->drop();
}

TEST_F(FactoryTest, AnimatorTableAndLookups)
{
    CDefaultSceneNodeAnimatorFactory factory(manager.get(), nullptr);
    const char* names[] = {"flyCircle", "flyStraight", "followSpline",      "rotation",  "texture",
                           "deletion",  "collisionResponse", "cameraFPS", "cameraMaya"};
    ASSERT_EQ(factory.getCreatableSceneNodeAnimatorTypeCount(), 9u);
    for (std::uint32_t i = 0; i < 9; ++i)
    {
        // Animator types are numbered by their table position, 0 to 8, unlike node types with
        // their four-letter codes. Reordering this table would change the types themselves.
        EXPECT_EQ(factory.getCreateableSceneNodeAnimatorType(i), static_cast<E_SCENE_NODE_ANIMATOR_TYPE>(i));
        EXPECT_STREQ(factory.getCreateableSceneNodeAnimatorTypeName(i), names[i]);
        EXPECT_EQ(factory.getTypeFromName(names[i]), static_cast<E_SCENE_NODE_ANIMATOR_TYPE>(i));
        EXPECT_STREQ(manager->getAnimatorTypeName(static_cast<E_SCENE_NODE_ANIMATOR_TYPE>(i)), names[i]);
    }
    // The first index past the table gives the unknown type, whose value is 10 and not 9, so it
    // cannot be taken for the next table position.
    EXPECT_EQ(factory.getCreateableSceneNodeAnimatorType(9), ESNAT_UNKNOWN);
    EXPECT_EQ(ESNAT_UNKNOWN, 10);
    EXPECT_EQ(factory.getCreateableSceneNodeAnimatorTypeName(9u), nullptr);
    EXPECT_EQ(factory.getCreateableSceneNodeAnimatorTypeName(ESNAT_UNKNOWN), nullptr);
    EXPECT_EQ(factory.getTypeFromName("Rotation"), ESNAT_UNKNOWN);
    EXPECT_EQ(factory.getTypeFromName(""), ESNAT_UNKNOWN);
    EXPECT_EQ(factory.createSceneNodeAnimator("nothing", root), nullptr);
    // Wrapping the expected text in std::string compares characters; two plain C strings would be
    // compared by address.
    EXPECT_EQ(manager->getSceneNodeTypeName(ESNT_SKY_BOX), std::string("skyBox"));
    EXPECT_EQ(manager->getSceneNodeTypeName(ESNT_BATCH), nullptr);
}

// A node factory registered later is asked first.
class COverridingFactory : public CDefaultSceneNodeFactory
{
public:
    explicit COverridingFactory(CSceneManager* manager) : CDefaultSceneNodeFactory(manager, nullptr, nullptr) {}
    // Replaces only the lookup by name. The base class is named explicitly because this override
    // hides its other overloads, among them the one that takes a type. Null means "not mine" and
    // lets the manager go on to an earlier factory.
    ISceneNode* addSceneNode(const char* typeName, ISceneNode* parent) override
    {
        ++asked;
        return std::string(typeName) == "cube" ? CDefaultSceneNodeFactory::addSceneNode(ESNT_EMPTY, parent)
                                              : nullptr;
    }
    const char* getCreateableSceneNodeTypeName(E_SCENE_NODE_TYPE type) const override
    {
        return type == ESNT_EMPTY ? "group" : nullptr;
    }
    // Counts each request by name, including those answered with null.
    int asked = 0;
};

TEST_F(FactoryTest, LaterNodeFactoryWins)
{
    auto* later = new COverridingFactory(manager.get());
    manager->registerSceneNodeFactory(later);
    // The manager keeps its own reference from the registration, which is why the factory can
    // still be read after this drop.
    later->drop();
    EXPECT_EQ(manager->addSceneNode("cube")->getType(), ESNT_EMPTY);
    EXPECT_EQ(manager->addSceneNode("light")->getType(), ESNT_LIGHT);
    // "cube" was answered here and "light" was declined and made by the default factory, yet both
    // requests came here first. Type names follow the same order: "group" from this factory,
    // "light" from the default one.
    EXPECT_EQ(later->asked, 2);
    EXPECT_STREQ(manager->getSceneNodeTypeName(ESNT_EMPTY), "group");
    EXPECT_STREQ(manager->getSceneNodeTypeName(ESNT_LIGHT), "light");
}

// The typed form hands back mesh nodes without a cast, and leaves nothing
// behind for a type that is not one.
TEST_F(FactoryTest, ManagerMakesMeshNodesAsMeshNodes)
{
    IMeshSceneNode* cube = manager->addMeshSceneNode("cube");
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getParent(), root);
    EXPECT_EQ(cube->getReferenceCount(), 1);
    ASSERT_NE(cube->getMesh(), nullptr);
    EXPECT_EQ(cube->getMesh()->getMeshBuffer(0)->vertexStreams->VertexCount, 24u);
    IMeshSceneNode* mesh = manager->addMeshSceneNode("mesh", cube);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getParent(), cube);
    // "empty" and "light" can be made but are not mesh nodes, while the other two names make
    // nothing. Every case gives null, and a node of the wrong kind must not stay under the root.
    for (const char* other : {"empty", "light", "nothing", "Cube"})
    {
        EXPECT_EQ(manager->addMeshSceneNode(other), nullptr) << other;
    }
    EXPECT_EQ(root->getChildren().size(), 1u) << "only the cube stays";

    // A later factory that answers "cube" with another kind of node.
    auto* later = new COverridingFactory(manager.get());
    manager->registerSceneNodeFactory(later);
    later->drop();
    // The later factory answers with an empty node, and that answer is final: the manager does not
    // go on to the default factory for a real cube. The unwanted node is removed, so the root
    // still has one child.
    EXPECT_EQ(manager->addMeshSceneNode("cube"), nullptr);
    EXPECT_EQ(root->getChildren().size(), 1u);
}

} // namespace
} // namespace scenetest
