/*
 * Exercises the scene node base behaviour on small trees: searching and collecting nodes, dumping
 * the tree, writing and reading attributes, and cloning, followed by the two simple node kinds,
 * empty and root. Test nodes count their UID queries and can refuse to be copied, which lets the
 * tests observe visits and skipped clones from outside. Nodes and attribute sets are reference
 * counted by hand: whoever calls new also calls drop, and a parent keeps its own reference to a
 * child.
 */
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/tests/SceneTestSupport.h"

#include <glm/gtc/constants.hpp>

using namespace scenetest;

namespace
{

using core::quaternion;
using core::vector3df;

// root(emty) -> a("Wheel", mesh, uid u1) -> a1("wheel", lght, scope s1)
//            -> b("WHEEL", mesh, uid u2, scope s1)
class Lookups : public ::testing::Test
{
protected:
    // Three nodes share one name in different letter case, and a1 and b share a scope, so a search
    // result reveals the visit order and not just that a match exists.
    void SetUp() override
    {
        root = new TestNode("root");
        a = attach(root, "Wheel", ESNT_MESH);
        a->uid = "u1";
        a1 = attach(a, "wheel", ESNT_LIGHT);
        a1->scope = "s1";
        b = attach(root, "WHEEL", ESNT_MESH);
        b->uid = "U2";
        b->scope = "s1";
    }
    // The fixture drops just the root. The other three pointers are borrowed from the tree and
    // must not be used after this.
    void TearDown() override { root->drop(); }

    TestNode* attach(ISceneNode* parent, const char* name, E_SCENE_NODE_TYPE type)
    {
        // The qualification is required: this member hides the free function of the same name, and
        // an unqualified call would look for the three-argument version.
        TestNode* node = scenetest::attach(parent, name);
        node->type = type;
        return node;
    }

    TestNode* root = nullptr;
    TestNode* a = nullptr;
    TestNode* a1 = nullptr;
    TestNode* b = nullptr;
};

TEST_F(Lookups, SearchesArePreOrderAndIgnoreLetterCase)
{
    // The first character lands in the lowest byte: 'm' is 0x6D, 'e' 0x65, 's' 0x73 and 'h' 0x68,
    // which reads 0x6873656D as a number.
    EXPECT_EQ(makeSceneNodeType('m', 'e', 's', 'h'), 0x6873656Du);
    EXPECT_EQ(root->getSceneNodeFromType(ESNT_ANY), root);
    EXPECT_EQ(root->getSceneNodeFromType(ESNT_MESH), a);
    EXPECT_EQ(root->getSceneNodeFromType(ESNT_LIGHT), a1);
    EXPECT_EQ(root->getSceneNodeFromType(ESNT_CAMERA), nullptr);
    EXPECT_EQ(root->getSceneNodeFromName("wHeEl"), a);
    // A search includes the node it starts from but does not climb, so starting at b finds b
    // although a and a1 carry the same name.
    EXPECT_EQ(b->getSceneNodeFromName("wheel"), b);
    EXPECT_EQ(root->getSceneNodeFromName("none"), nullptr);
    // The UID is stored as "U2" and queried in lower case; the const search below tests the
    // opposite direction, stored "u1" against "U1".
    EXPECT_EQ(root->getSceneNodeFromUID("u2"), b);
    EXPECT_EQ(root->getSceneNodeFromUID(""), root);
    // Both a1 and b have this scope. The deeper a1 wins because the subtree of a is finished
    // before b is visited, which a breadth-first walk would get wrong.
    EXPECT_EQ(root->getSceneNodeFromScopeID("S1"), a1);
    const ISceneNode* constRoot = root;
    EXPECT_EQ(constRoot->getSceneNodeFromName("WHEEL"), a);
    EXPECT_EQ(constRoot->getSceneNodeFromUID("U1"), a);
    EXPECT_EQ(constRoot->getSceneNodeFromScopeID("nothing"), nullptr);
}

TEST_F(Lookups, CollectingAppendsInVisitOrderWithoutClearing)
{
    ISceneNode::NodeArray found;
    root->getSceneNodesFromType(ESNT_ANY, found);
    // The array is reused on purpose. The first call yields root, a, a1, b and the second appends
    // a, b, so a caller wanting fresh results must clear the array itself.
    root->getSceneNodesFromType(ESNT_MESH, found);
    const ISceneNode::NodeArray expected = {root, a, a1, b, a, b};
    EXPECT_EQ(found, expected);
}

TEST_F(Lookups, TreeDumpVisitsEachNodeDownToTheMaximumDepth)
{
    root->logTree(0, 1);
    // The dump asks each visited node for its UID, so the counter doubles as a visit count. With a
    // maximum depth of 1 a single node is visited.
    EXPECT_EQ(root->uidQueries + a->uidQueries + a1->uidQueries + b->uidQueries, 1);
    root->logTree(0, 2);
    // Depth 2 adds the children a and b but stops before the grandchild a1.
    EXPECT_EQ(a->uidQueries, 1);
    EXPECT_EQ(a1->uidQueries, 0);
    // A maximum depth of 0 means no limit, so a1 is reached at last, and b now counts two visits:
    // one from depth 2 and one from here.
    root->logTree(0, 0);
    EXPECT_EQ(a1->uidQueries, 1);
    EXPECT_EQ(b->uidQueries, 2);
}

TEST(TreeDump, DeepTreesAndLongNamesStayInsideTheLine)
{
    // The names, the UIDs and the nesting are all far longer than a normal log line, so the dump
    // has to cut its text without cutting the walk short.
    auto* root = new TestNode(std::string(600, 'n'));
    ISceneNode* tip = root;
    for (int i = 0; i < 300; ++i)
    {
        TestNode* node = attach(tip, std::string(300, 'x').c_str());
        node->uid = std::string(300, 'u');
        tip = node;
    }
    root->logTree(0, 0);
    // Repeats the dump with a large first argument. The tip's count of 2 shows that both walks got
    // through all 300 levels below the root.
    root->logTree(1000, 0);
    EXPECT_EQ(static_cast<TestNode*>(tip)->uidQueries, 2);
    root->drop();
}

class Attributes : public ::testing::Test
{
protected:
    void SetUp() override { attributes = new io::CAttributes(); }
    void TearDown() override { attributes->drop(); }

    io::CAttributes* attributes = nullptr;
};

TEST_F(Attributes, WritesTheNodeKeysInOrderAndRenderSettingsOnlyForFlagsTwo)
{
    auto* node = new TestNode("car");
    node->setID(42);
    node->setPosition(1, 2, 3);
    // This is already a unit quaternion, 0.36 + 0.64 = 1, so it can be compared exactly after the
    // round trip.
    node->setRotation(quaternion(0, 0.6f, 0, 0.8f));
    node->setScale(vector3df(2, 2, 2));
    node->setAutomaticCulling(EAC_FRUSTUM_BOX);
    node->setIsDebugObject(true);
    node->setCameraOffset(12.5f);
    node->setRenderingLayer(3);

    // A null attribute set must be accepted and simply write nothing.
    node->serializeAttributes(nullptr, nullptr);
    node->serializeAttributes(attributes, nullptr);
    const char* keys[] = {"Name",  "Id",      "Position",         "Rotation",
                          "Scale", "Visible", "AutomaticCulling", "IsDebugObject"};
    ASSERT_EQ(attributes->getAttributeCount(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_STREQ(attributes->getAttributeName(i), keys[i]);
    }
    EXPECT_STREQ(attributes->getAttributeTypeString("Rotation"), L"quaternion");
    EXPECT_STREQ(attributes->getEnum("AutomaticCulling"), "frustum_box");
    EXPECT_TRUE(attributes->getBool("IsDebugObject"));

    io::SAttributeReadWriteOptions other{1};
    // Writing adds to what is there, so the set is emptied before each count; otherwise the keys
    // of the previous pass would still be present.
    attributes->clear();
    node->serializeAttributes(attributes, &other);
    EXPECT_EQ(attributes->getAttributeCount(), 8);

    // Flag value 2 is what brings in the two render settings, at indexes 8 and 9 behind the eight
    // common keys. Value 1 above gives the same eight as no options.
    io::SAttributeReadWriteOptions full{2};
    attributes->clear();
    node->serializeAttributes(attributes, &full);
    ASSERT_EQ(attributes->getAttributeCount(), 10);
    EXPECT_STREQ(attributes->getAttributeName(8), "Camera Offset");
    EXPECT_STREQ(attributes->getAttributeName(9), "Rendering Layer");

    // Read back without options: the render settings stay as they were.
    auto* copy = new TestNode("other");
    // Values unlike both the defaults and the stored ones make it visible if the read touches
    // them. The set does hold both keys at this point, so it is the missing options that make the
    // read skip them.
    copy->setCameraOffset(-1.0f);
    copy->setRenderingLayer(-4);
    copy->deserializeAttributes(attributes, nullptr);
    EXPECT_STREQ(copy->getName(), "car");
    EXPECT_EQ(copy->getID(), 42);
    EXPECT_EQ(copy->getPosition(), vector3df(1, 2, 3));
    EXPECT_EQ(copy->getRotation(), quaternion(0, 0.6f, 0, 0.8f));
    EXPECT_EQ(copy->getScale(), vector3df(2, 2, 2));
    EXPECT_EQ(copy->getAutomaticCulling(), EAC_FRUSTUM_BOX);
    EXPECT_TRUE(copy->isDebugObject());
    EXPECT_EQ(copy->getCameraOffset(), -1.0f);
    EXPECT_EQ(copy->getRenderingLayer(), -4);
    // Reading also refreshes the absolute transform, as no update call is made here.
    EXPECT_EQ(copy->getAbsolutePosition(), vector3df(1, 2, 3));

    copy->deserializeAttributes(attributes, &full);
    EXPECT_EQ(copy->getCameraOffset(), 12.5f);
    EXPECT_EQ(copy->getRenderingLayer(), 3);
    node->drop();
    copy->drop();
}

TEST_F(Attributes, CullingOutsideTheNameTableWritesEmptyAndMissingReadsMinusOne)
{
    auto* node = new TestNode("n");
    node->setAutomaticCulling(EAC_FRUSTUM_BOX_3_PLANES);
    node->serializeAttributes(attributes, nullptr);
    // This mode has no entry in the name table, so its value is lost on writing: the key exists
    // but holds no name.
    EXPECT_STREQ(attributes->getEnum("AutomaticCulling"), "");

    attributes->clear();
    attributes->addString("Name", "bare", false);
    node->deserializeAttributes(attributes, nullptr);
    // A missing key does not preserve the old state. The culling mode set above is replaced by -1,
    // and a missing "Visible" leaves the node hidden, so a partial attribute set is not a partial
    // update.
    EXPECT_EQ(static_cast<int>(node->getAutomaticCulling()), -1);
    EXPECT_FALSE(node->getFlags() & ISceneNode::ESNF_VISIBLE);
    node->drop();
}

TEST_F(Attributes, EulerDegreesBecomeTheQuaternionGlmBuilds)
{
    const glm::vec3 cases[] = {{0, 90, 0}, {30, 45, 60}, {-120, 10, 200}, {90, 90, 90}, {0, 0, 0}};
    for (const glm::vec3& degrees : cases)
    {
        attributes->clear();
        // A rotation stored as a three-component vector is read as Euler angles in degrees,
        // whereas one stored as a quaternion is used directly.
        attributes->addVector3d("Rotation", vector3df(degrees.x, degrees.y, degrees.z), false);
        auto* node = new TestNode("n");
        node->deserializeAttributes(attributes, nullptr);
        expectQuaternionNear(node->getRotation(), glm::normalize(glm::quat(glm::radians(degrees))), 2e-6f);
        node->drop();
    }
    // A fixed number backs up the comparison with glm: 90 degrees about y has a half angle of 45,
    // whose sine and cosine are both 0.7071068.
    attributes->clear();
    attributes->addVector3d("Rotation", vector3df(0, 90, 0), false);
    auto* node = new TestNode("n");
    node->deserializeAttributes(attributes, nullptr);
    EXPECT_NEAR(node->getRotation().y, 0.7071068f, 1e-6f);
    EXPECT_NEAR(node->getRotation().w, 0.7071068f, 1e-6f);

    // A stored quaternion is taken as it is, not normalised.
    attributes->clear();
    attributes->addQuaternion("Rotation", quaternion(0, 0, 2, 0), false);
    node->deserializeAttributes(attributes, nullptr);
    EXPECT_EQ(node->getRotation(), quaternion(0, 0, 2, 0));
    node->drop();
}

TEST(Clone, CopiesTransformFlagsChildrenAndAnimatorsButNotRenderSettings)
{
    std::vector<std::string> journal;
    // The journal and the manager are declared before the nodes that point to them, so both
    // outlive those nodes.
    FakeSceneManager manager;
    auto* source = new TestNode("src", &journal, 9);
    source->setSceneManager(&manager);
    source->setPosition(1, 2, 3);
    source->setScale(vector3df(1, 2, 1));
    source->setAutomaticCulling(EAC_BOX);
    source->setCameraOffset(5.0f);
    source->setRenderingLayer(7);
    source->setVisible(false);
    source->updateAbsolutePosition(false);
    auto* selector = new FakeSelector;
    source->setTriangleSelector(selector);
    // Dropping the test's own reference leaves the source as sole holder. The count of 2 checked
    // after cloning is therefore the source plus the copy.
    selector->drop();
    auto* kept = new TestNode("kept", &journal, 1);
    auto* skipped = new TestNode("skipped", &journal, 2);
    // A child or animator that refuses to be copied is left out, and the clone as a whole still
    // succeeds. That is why one child and one animator are expected later.
    skipped->copyable = false;
    source->addChild(kept);
    source->addChild(skipped);
    kept->drop();
    skipped->drop();
    auto* animator = new RecordingAnimator("x", &journal);
    auto* fixed = new RecordingAnimator("y", &journal);
    fixed->copyable = false;
    source->addAnimator(animator);
    source->addAnimator(fixed);
    animator->drop();
    fixed->drop();

    ISceneNode* copy = source->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getReferenceCount(), 1);
    EXPECT_EQ(copy->getID(), 9);
    EXPECT_STREQ(copy->getName(), "src");
    EXPECT_EQ(copy->getFlags(), source->getFlags());
    EXPECT_EQ(copy->getPosition(), vector3df(1, 2, 3));
    EXPECT_EQ(copy->getAbsoluteTransformation(), source->getAbsoluteTransformation());
    EXPECT_EQ(copy->getAutomaticCulling(), EAC_BOX);
    // The copy starts outside any scene manager, so whoever clones a node has to attach it.
    EXPECT_EQ(copy->getSceneManager(), nullptr);
    EXPECT_EQ(copy->getTriangleSelector(), selector);
    EXPECT_EQ(selector->getReferenceCount(), 2);
    // The source has 5 and 7 here, so zeros show that the render settings were left at their
    // defaults and not copied.
    EXPECT_EQ(copy->getCameraOffset(), 0.0f);
    EXPECT_EQ(copy->getRenderingLayer(), 0);
    EXPECT_EQ(copy->getBoundingBox(), core::aabbox3df(-1, -1, -1, 1, 1, 1));
    ASSERT_EQ(copy->getChildren().size(), 1u);
    const ISceneNode& childCopy = copy->getChildren().front();
    EXPECT_STREQ(childCopy.getName(), "kept");
    // One reference means the parent copy is the child's sole owner; a second would be a creation
    // reference that clone forgot to drop.
    EXPECT_EQ(childCopy.getReferenceCount(), 1);
    EXPECT_EQ(childCopy.getParent(), copy);
    ASSERT_EQ(copy->getAnimators().size(), 1u);
    EXPECT_EQ(copy->getAnimators().front()->getReferenceCount(), 1);
    EXPECT_EQ(static_cast<RecordingAnimator*>(copy->getAnimators().front())->binds, 1);
    // The two changes come from adding the two children to the source. Cloning reports none, since
    // the copy has no manager.
    EXPECT_EQ(manager.hierarchyChanges, 2);
    copy->drop();
    source->drop();
}

TEST(EmptyNode, UnitBoxNeverCulledAndTypeCodes)
{
    FakeSceneManager manager;
    auto* empty = new CEmptySceneNode(3);
    EXPECT_EQ(empty->getType(), ESNT_EMPTY);
    EXPECT_EQ(empty->getAutomaticCulling(), EAC_OFF);
    EXPECT_EQ(empty->getBoundingBox(), core::aabbox3df(-1, -1, -1, 1, 1, 1));
    auto* child = new CEmptySceneNode(4);
    // A child placed far outside the unit box shows that the empty node's bounds do not grow to
    // enclose its children.
    child->setPosition(50, 0, 0);
    empty->addChild(child);
    child->drop();
    empty->onAnimate(0);
    EXPECT_EQ(empty->getBoundingBox(), core::aabbox3df(-1, -1, -1, 1, 1, 1));
    EXPECT_EQ(empty->getTransformedBoundingBox(), core::aabbox3df(-1, -1, -1, 1, 1, 1));
    ISceneNode* copy = empty->clone();
    EXPECT_EQ(copy->getType(), ESNT_EMPTY);
    EXPECT_EQ(copy->getID(), 3);
    EXPECT_EQ(copy->getChildren().front().getPosition(), vector3df(50, 0, 0));
    copy->drop();
    empty->drop();

    auto* root = new CSceneManagerRootNode;
    root->setSceneManager(&manager);
    EXPECT_EQ(root->getID(), -1);
    EXPECT_EQ(root->getType(), makeSceneNodeType('s', 'm', 'g', 'r'));
    EXPECT_EQ(root->getSceneManager(), &manager);
    root->drop();
}

TEST(SceneRoot, AttributeFormIsTheManagersOwn)
{
    FakeSceneManager manager;
    auto* root = new CSceneManagerRootNode;
    auto* attributes = new io::CAttributes();
    // Without a manager there is nobody to supply the values, so the set stays empty, without even
    // the usual node keys.
    root->serializeAttributes(attributes, nullptr);
    EXPECT_EQ(attributes->getAttributeCount(), 0);

    root->setSceneManager(&manager);
    root->serializeAttributes(attributes, nullptr);
    ASSERT_EQ(attributes->getAttributeCount(), 3);
    EXPECT_STREQ(attributes->getAttributeName(0), "Name");
    EXPECT_STREQ(attributes->getAttributeName(1), "Id");
    EXPECT_STREQ(attributes->getAttributeName(2), "AmbientLight");
    // The 7 belongs to the manager, as the root's own id is -1. Reading back also goes to the
    // manager and must leave the root's id alone.
    EXPECT_EQ(attributes->getInt("Id"), 7);
    root->deserializeAttributes(attributes, nullptr);
    EXPECT_EQ(manager.readName, "manager");
    EXPECT_EQ(root->getID(), -1);
    attributes->drop();
    root->drop();
}

} // namespace
