/*
 * Checks the local and world matrices that a scene node caches, its flag word, its world box and
 * the static update counters, mostly against the same products built with GLM. Setters for
 * position, rotation and scale mark what is stale; reading the relative matrix rebuilds that part,
 * while onAnimate or updateAbsolutePosition refreshes world matrices from the parent down. A test
 * therefore runs one of these two between such a setter and a check of the world matrix. The
 * counters are shared by all nodes, so tests reset them just before the step they measure.
 */
#include "engine/scene/tests/SceneTestSupport.h"
#include "engine/video/material/CMaterial.h"

#include <algorithm>

using namespace scenetest;

namespace
{

using core::matrix4;
using core::quaternion;
using core::vector3df;

// Holds the creator's reference of a node made with new.
struct NodeRef
{
    // Takes over the reference that new gives without grabbing another, so the single drop in the
    // destructor balances it. Nodes attached below are held by their parent and go with it.
    explicit NodeRef(ISceneNode* n) : node(n) {}
    ~NodeRef() { node->drop(); }
    ISceneNode* operator->() const { return node; }
    ISceneNode* node;
};

// setRotation keeps a quaternion's length as given, so tests that want a pure rotation pass their
// rough components through here first.
quaternion unitQuaternion(float x, float y, float z, float w)
{
    return quaternion(x, y, z, w).normalize();
}

class Transforms : public ::testing::Test
{
protected:
    void SetUp() override { ISceneNode::resetXFormDebugCounters(); }
};

TEST_F(Transforms, NewNodeHasIdentityMatricesWithClearFlagsAndSettledFlagWord)
{
    NodeRef node(new TestNode("n"));
    // 0x721 is 0x400 + 0x200 + 0x100 + 0x020 + 0x001. The pending bits 0x002, 0x004 and 0x008
    // start clear, as does 0x010, while 0x020 (world changed) and 0x100 (world box stale) start
    // set.
    EXPECT_EQ(node->getFlags(), 0x721u);
    const glm::mat4 identity(1.0f);
    expectMatrixNear(node->getRelativeTransformation(), identity, 0.0f);
    expectMatrixNear(node->getAbsoluteTransformation(), identity, 0.0f);
    // The values are those of an identity matrix, but the matrix does not claim so through its
    // flag.
    EXPECT_FALSE(node->getRelativeTransformation().getIdentityFlag());
    EXPECT_FALSE(node->getAbsoluteTransformation().getIdentityFlag());
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(node->getReferenceCount(), 1);
    EXPECT_EQ(node->getRenderVertexCount(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(node->getMaterialCount(), 0u);
    EXPECT_EQ(node->getMaterial(0), nullptr);
}

TEST_F(Transforms, PositionAloneRefreshesOnlyTheTranslation)
{
    NodeRef node(new TestNode("n"));
    node->setRotation(unitQuaternion(0.1f, 0.2f, 0.3f, 0.9f));
    // A copy, because the getter returns a reference to the cached matrix, which a later read may
    // rewrite. This read also settles the rotation, so that the position is the only part pending
    // afterwards.
    const matrix4 before = node->getRelativeTransformation();
    ISceneNode::resetXFormDebugCounters();

    node->setPosition(4.0f, -5.0f, 6.0f);
    // The mask 0x00E covers the pending bits, of which setPosition raises 0x008 alone. The read
    // that follows clears it and leaves 0x010 set, a bit that is clear on a new node.
    EXPECT_EQ(node->getFlags() & 0x00Eu, 0x008u);
    const matrix4& after = node->getRelativeTransformation();
    EXPECT_EQ(ISceneNode::RelativeTranslationUpdate, 1u);
    EXPECT_EQ(ISceneNode::RelativeRotationUpdate, 0u);
    EXPECT_EQ(ISceneNode::RelativeUpdate, 1u);
    EXPECT_EQ(node->getFlags() & 0x01Eu, 0x010u);
    // Elements 0 to 11 are the three axis columns, 12 to 14 the translation. The comparison is
    // exact: rotation and scale have to be left untouched, not rebuilt to nearly the same values.
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(after[i], before[i]) << i;
    }
    EXPECT_EQ(after.getTranslation(), vector3df(4.0f, -5.0f, 6.0f));

    // Nothing changed since: the cache answers without counting.
    node->getRelativeTransformation();
    EXPECT_EQ(ISceneNode::RelativeUpdate, 1u);
}

TEST_F(Transforms, LocalMatrixMatchesGlmIncludingNonUnitQuaternions)
{
    struct Case
    {
        vector3df t;
        quaternion q;
        vector3df s;
    };
    const Case cases[] = {
        {{1, 2, 3}, unitQuaternion(0.2f, -0.4f, 0.1f, 0.8f), {1, 1, 1}},
        {{-7, 0.5f, 2}, unitQuaternion(0.0f, 0.7f, 0.0f, 0.7f), {2, 0.5f, 3}},
        // Not of unit length: kept as given, so the matrix is a scaled rotation.
        {{0, 0, 0}, quaternion(0.0f, 0.0f, 1.0f, 1.0f), {1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        NodeRef node(new TestNode("n"));
        node->setPosition(c.t);
        node->setRotation(c.q);
        node->setScale(c.s);
        EXPECT_EQ(node->getRotation(), c.q);
        expectMatrixNear(node->getRelativeTransformation(), glmLocal(c.t, c.q, c.s));
    }
    NodeRef scaled(new TestNode("n"));
    scaled->setRotation(quaternion(0.0f, 0.0f, 1.0f, 1.0f));
    // 1 - 2z^2 = -1 and 2zw = 2: the matrix holds the unnormalised values.
    EXPECT_FLOAT_EQ(scaled->getRelativeTransformation()[0], -1.0f);
    // Element 4 is the x of the second column. GLM's own conversion of the same quaternion would
    // put 2(xy - zw) = -2 there, so the sign pins the node's opposite sense of rotation.
    EXPECT_FLOAT_EQ(scaled->getRelativeTransformation()[4], 2.0f);
}

TEST_F(Transforms, WorldIsParentTimesChildAgainstGlm)
{
    // The parent's scale is uneven, so together with the child's rotation the world matrix holds
    // shear. No single position, rotation and scale could give it, only the full matrix product.
    const vector3df pt(10, -3, 2), ps(2, 2, 0.5f), ct(1, 2, 3), cs(1, 3, 1);
    const quaternion pq = unitQuaternion(0.3f, 0.1f, -0.2f, 0.9f);
    const quaternion cq = unitQuaternion(-0.5f, 0.4f, 0.2f, 0.6f);
    NodeRef parent(new TestNode("p"));
    TestNode* child = attach(parent.node, "c");
    parent->setPosition(pt);
    parent->setRotation(pq);
    parent->setScale(ps);
    child->setPosition(ct);
    child->setRotation(cq);
    child->setScale(cs);
    parent->onAnimate(0);

    const glm::mat4 parentWorld = glmLocal(pt, pq, ps);
    expectMatrixNear(parent->getAbsoluteTransformation(), parentWorld);
    expectMatrixNear(child->getAbsoluteTransformation(), parentWorld * glmLocal(ct, cq, cs), 1e-4f);
    EXPECT_FALSE(child->getAbsoluteTransformation().getIdentityFlag());
    const glm::vec4 origin = parentWorld * glmLocal(ct, cq, cs) * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(child->getAbsolutePosition().x, origin.x, 1e-4f);
    EXPECT_NEAR(child->getAbsolutePosition().z, origin.z, 1e-4f);
}

TEST_F(Transforms, ChildFollowsAMovedParentWithoutChangesOfItsOwn)
{
    NodeRef parent(new TestNode("p"));
    TestNode* child = attach(parent.node, "c");
    child->setPosition(1, 0, 0);
    parent->onAnimate(0);
    // The first frame has used up the child's 0x020, so the child enters the next one with no
    // change of its own to report.
    EXPECT_EQ(child->getFlags() & 0x020u, 0u);

    parent->setPosition(0, 5, 0);
    ISceneNode::resetXFormDebugCounters();
    parent->onAnimate(16);
    // The parent moved, and the child is recomputed for that reason alone: (1, 0, 0) + (0, 5, 0)
    // gives (1, 5, 0).
    EXPECT_EQ(ISceneNode::AbsoluteUpdate, 2u);
    EXPECT_EQ(child->getAbsolutePosition(), vector3df(1, 5, 0));

    // A still tree costs no recomputation.
    ISceneNode::resetXFormDebugCounters();
    parent->onAnimate(32);
    EXPECT_EQ(ISceneNode::AbsoluteUpdate, 0u);
    // Both nodes are still visited in a still frame; what is saved is the matrix work, not the
    // walk.
    EXPECT_EQ(ISceneNode::NodeCount, 2u);
    EXPECT_EQ(ISceneNode::AnimatedCount, 2u);
}

TEST_F(Transforms, AMovedGrandchildUnderStillAncestorsIsTheOnlyRecomputation)
{
    // root (moved once, then still) -> a (scaled by 2) -> b.
    NodeRef root(new TestNode("r"));
    TestNode* a = attach(root.node, "a");
    TestNode* b = attach(a, "b");
    TestNode* sibling = attach(root.node, "s");
    root->setPosition(10, 0, 0);
    a->setScale(vector3df(2, 2, 2));
    root->onAnimate(0);

    // Only b's local transform changes; a doubles b's offset.
    b->setPosition(2, 0, 0);
    ISceneNode::resetXFormDebugCounters();
    root->onAnimate(16);
    // Only b is recomputed, from the cached world matrix of a: 10 + 2 * 2 = 14 in x.
    EXPECT_EQ(ISceneNode::AbsoluteUpdate, 1u);
    EXPECT_EQ(ISceneNode::RelativeUpdate, 1u);
    EXPECT_EQ(b->getAbsolutePosition(), vector3df(14, 0, 0));
    EXPECT_EQ(sibling->getAbsolutePosition(), vector3df(10, 0, 0));

    // The same through the recursive update alone.
    b->setPosition(0, 0, 3);
    root->updateAbsolutePosition(true);
    // The new position replaces the old one, so x falls back to 10 and z becomes 2 * 3 = 6.
    EXPECT_EQ(b->getAbsolutePosition(), vector3df(10, 0, 6));
}

TEST_F(Transforms, RelativeMatrixGivesPositionRotationAndScaleAndIsKeptAsGiven)
{
    const quaternion q = unitQuaternion(0.1f, -0.6f, 0.3f, 0.7f);
    glm::mat4 given = glmLocal({3, 4, 5}, q, {2, 2, 2});
    const matrix4 m = fromGlm(given);
    NodeRef node(new TestNode("n"));
    // Splits the matrix into position, rotation and scale but also stores it as it is. No pending
    // bit is left, so the getter answers the sixteen stored values exactly instead of rebuilding
    // them from rounded parts.
    node->setRelativeTransformation(m);

    EXPECT_EQ(node->getPosition(), vector3df(3, 4, 5));
    EXPECT_NEAR(node->getScale().x, 2.0f, 1e-5f);
    EXPECT_NEAR(node->getScale().y, 2.0f, 1e-5f);
    EXPECT_NEAR(node->getScale().z, 2.0f, 1e-5f);
    expectQuaternionNear(node->getRotation(), glm::quat(q.w, q.x, q.y, q.z), 1e-5f);
    EXPECT_EQ(node->getFlags() & 0x01Eu, 0x010u);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(node->getRelativeTransformation()[i], m[i]) << i;
    }
}

TEST_F(Transforms, AbsoluteMatrixWithoutParentBecomesTheRelativeOne)
{
    NodeRef node(new TestNode("n"));
    // A new node's box is stale (0x100 set). Reading it clears the bit, which lets the checks
    // below tell whether setting the matrix raises it again.
    node->getTransformedBoundingBox();
    const core::aabbox3df boxBefore = node->getTransformedBoundingBox();
    matrix4 m = fromGlm(glmLocal({7, 8, 9}, unitQuaternion(0.3f, 0.3f, 0.1f, 0.9f), {1, 1, 1}));
    node->setAbsoluteTransformation(m);

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(node->getRelativeTransformation()[i], m[i]) << i;
        EXPECT_EQ(node->getAbsoluteTransformation()[i], m[i]) << i;
    }
    EXPECT_EQ(node->getPosition(), vector3df(7, 8, 9));
    EXPECT_NE(node->getFlags() & 0x020u, 0u);
    EXPECT_EQ(node->getFlags() & 0x100u, 0u);
    EXPECT_EQ(node->getTransformedBoundingBox(), boxBefore);
}

TEST_F(Transforms, AbsoluteMatrixUnderAParentUsesTheParentsInverse)
{
    NodeRef parent(new TestNode("p"));
    TestNode* child = attach(parent.node, "c");
    parent->setPosition(1, 2, 3);
    parent->setRotation(unitQuaternion(0.2f, 0.5f, -0.1f, 0.8f));
    // An even scale keeps shear out of the child's local matrix, so that it can be split into
    // parts and rebuilt from them further down without loss.
    parent->setScale(vector3df(2, 2, 2));
    // Brings the parent's world matrix up to date, since its inverse gives the child's local
    // matrix. World scale 1 under parent scale 2 becomes a local scale of 0.5.
    parent->onAnimate(0);

    const quaternion q = unitQuaternion(-0.3f, 0.1f, 0.6f, 0.7f);
    const glm::mat4 world = glmLocal({-4, 6, 1}, q, {1, 1, 1});
    matrix4 m = fromGlm(world);
    child->setAbsoluteTransformation(m);

    const glm::mat4 expected = glm::inverse(toGlm(parent->getAbsoluteTransformation())) * world;
    expectMatrixNear(child->getRelativeTransformation(), expected, 1e-4f);
    EXPECT_NEAR(child->getPosition().x, expected[3][0], 1e-4f);
    EXPECT_NEAR(child->getScale().y, 0.5f, 1e-5f);

    // Rebuilt from its parts, the node lands where it was put.
    child->setPosition(child->getPosition());
    child->setScale(child->getScale());
    child->setRotation(child->getRotation());
    parent->onAnimate(16);
    expectMatrixNear(child->getAbsoluteTransformation(), world, 1e-4f);
}

TEST_F(Transforms, AbsoluteMatrixUnderASingularParentBecomesTheRelativeOne)
{
    NodeRef parent(new TestNode("p"));
    TestNode* child = attach(parent.node, "c");
    // A zero scale on x makes the determinant 0, so the parent's world matrix has no inverse; the
    // child then takes the given matrix unchanged.
    parent->setScale(vector3df(0, 1, 1));
    parent->onAnimate(0);

    matrix4 m = fromGlm(glmLocal({2, 3, 4}, unitQuaternion(0, 0.6f, 0, 0.8f), {1, 1, 1}));
    child->setAbsoluteTransformation(m);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(child->getRelativeTransformation()[i], m[i]) << i;
    }
    EXPECT_EQ(child->getPosition(), vector3df(2, 3, 4));
    // glm::quat takes w first, the engine's quaternion last. The length is already 1, as 0.36 +
    // 0.64 = 1.
    expectQuaternionNear(child->getRotation(), glm::quat(0.8f, 0, 0.6f, 0), 1e-6f);
}

TEST_F(Transforms, WorldBoxIsTheBoxOfTheEightTransformedCorners)
{
    NodeRef node(new TestNode("n"));
    const vector3df t(5, -2, 1), s(1, 2, 3);
    const quaternion q = unitQuaternion(0.4f, -0.2f, 0.5f, 0.7f);
    node->setPosition(t);
    node->setRotation(q);
    node->setScale(s);
    node->updateAbsolutePosition(false);
    // The box is worked out on demand: 0x100 is still set after the update and goes clear when the
    // getter is read below.
    EXPECT_NE(node->getFlags() & 0x100u, 0u);

    const glm::mat4 world = glmLocal(t, q, s);
    // Starts inverted, so that the first corner replaces both bounds.
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (int corner = 0; corner < 8; ++corner)
    {
        // Each bit of the index picks the sign on one axis: corner 5, binary 101, is (1, -1, 1).
        // The node's local box is taken to run from -1 to 1 on each axis.
        const glm::vec4 p(corner & 1 ? 1 : -1, corner & 2 ? 1 : -1, corner & 4 ? 1 : -1, 1);
        const glm::vec3 w = glm::vec3(world * p);
        lo = glm::min(lo, w);
        hi = glm::max(hi, w);
    }
    const core::aabbox3df& box = node->getTransformedBoundingBox();
    EXPECT_NEAR(box.minEdge.x, lo.x, 1e-4f);
    EXPECT_NEAR(box.minEdge.y, lo.y, 1e-4f);
    EXPECT_NEAR(box.minEdge.z, lo.z, 1e-4f);
    EXPECT_NEAR(box.maxEdge.x, hi.x, 1e-4f);
    EXPECT_NEAR(box.maxEdge.y, hi.y, 1e-4f);
    EXPECT_NEAR(box.maxEdge.z, hi.z, 1e-4f);
    EXPECT_EQ(node->getFlags() & 0x100u, 0u);
}

} // namespace
