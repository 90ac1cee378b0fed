// The dummy transformation node: matrices broken down into position,
// rotation and scale, checked against scipy's Rotation.from_matrix
// (dummy_rotation_reference.py) and against hand-worked cases.
#include "engine/scene/CDummyTransformationSceneNode.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace scenetest
{
namespace
{

core::matrix4 rotationPart(const float (&elements)[9], float scale = 1.0f)
{
    core::matrix4 m;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            m[4 * r + c] = elements[3 * r + c] * scale;
        }
    }
    return m;
}

// q and -q are the same rotation.
void expectSameRotation(const core::quaternion& got, const core::quaternion& want, float tolerance)
{
    const float sign = got.dotProduct(want) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(got.x, sign * want.x, tolerance);
    EXPECT_NEAR(got.y, sign * want.y, tolerance);
    EXPECT_NEAR(got.z, sign * want.z, tolerance);
    EXPECT_NEAR(got.w, sign * want.w, tolerance);
}

class DummyTransformationTest : public SceneManagerTest
{
protected:
    void SetUp() override
    {
        SceneManagerTest::SetUp();
        node = new CDummyTransformationSceneNode(7);
    }
    void TearDown() override
    {
        node->drop();
        SceneManagerTest::TearDown();
    }
    CDummyTransformationSceneNode* node = nullptr;
};

TEST_F(DummyTransformationTest, StartsAsIdentityWithTheUnitBoxAndNoCulling)
{
    EXPECT_TRUE(node->getRelativeTransformationMatrix().getIdentityFlag());
    EXPECT_TRUE(node->getRelativeTransformationMatrix().isIdentity());
    EXPECT_EQ(node->getPosition(), core::vector3df(0, 0, 0));
    EXPECT_EQ(node->getRotation(), core::quaternion(0, 0, 0, 1));
    EXPECT_EQ(node->getScale(), core::vector3df(1, 1, 1));
    EXPECT_EQ(node->getBoundingBox(), core::aabbox3d<float>(-1, -1, -1, 1, 1, 1));
    EXPECT_EQ(node->getAutomaticCulling(), EAC_OFF);
    EXPECT_EQ(node->getType(), ESNT_DUMMY_TRANSFORMATION);
    EXPECT_EQ(static_cast<std::uint32_t>(node->getType()), 0x796D6D64u);
    EXPECT_EQ(node->getID(), 7);

    // Writing through the reference moves nothing.
    node->getRelativeTransformationMatrix()[12] = 5.0f;
    EXPECT_FALSE(node->getRelativeTransformationMatrix().getIdentityFlag());
    EXPECT_EQ(node->getPosition(), core::vector3df(0, 0, 0));

    // Drawing does nothing: the driver sees no call.
    const Journal before = journal;
    node->render(nullptr);
    EXPECT_EQ(journal, before);
}

// Hand-worked cases: the identity (n is exactly 1, nothing is normalised),
// half a turn about y (the third case) and a uniform scale of 2.
TEST_F(DummyTransformationTest, HandWorkedDecompositions)
{
    struct SCase
    {
        const char* name;
        float rotation[9];
        float scale;
        core::quaternion rotationWanted;
    };
    const SCase cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0f, {0, 0, 0, 1}},
        {"half turn about y", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, 1.0f, {0, 1, 0, 0}},
        {"uniform scale 2", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 2.0f, {0, 0, 0, 1}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        node->setRelativeTransformationMatrix(rotationPart(c.rotation, c.scale));
        EXPECT_EQ(node->getRotation(), c.rotationWanted);
        EXPECT_EQ(node->getScale(), core::vector3df(c.scale, c.scale, c.scale));
        EXPECT_EQ(node->getPosition(), core::vector3df(0, 0, 0));
    }

    // Scale comes from the three groups' lengths: (3, 4, 0), (0, 0, 2), (1, 2, 2).
    core::matrix4 stretched;
    const float groups[9] = {3, 4, 0, 0, 0, 2, 1, 2, 2};
    stretched = rotationPart(groups);
    node->setRelativeTransformationMatrix(stretched);
    EXPECT_EQ(node->getScale(), core::vector3df(5, 2, 3));
}

TEST_F(DummyTransformationTest, TranslationIsKeptExactlyAndMovesTheNode)
{
    core::matrix4 m;
    m[12] = 1.25f;
    m[13] = -7.5f;
    m[14] = 1e-3f;
    node->setRelativeTransformationMatrix(m);
    EXPECT_EQ(node->getRelativeTransformationMatrix(), m);
    EXPECT_FALSE(node->getRelativeTransformationMatrix().getIdentityFlag());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(node->getRelativeTransformationMatrix()[i], m[i]) << i;
    }
    EXPECT_EQ(node->getPosition(), core::vector3df(1.25f, -7.5f, 1e-3f));
    EXPECT_EQ(node->getRotation(), core::quaternion(0, 0, 0, 1));
    EXPECT_EQ(node->getScale(), core::vector3df(1, 1, 1));

    // Setting the identity again brings the flag back with the elements.
    node->setRelativeTransformationMatrix(core::matrix4());
    EXPECT_TRUE(node->getRelativeTransformationMatrix().getIdentityFlag());
    EXPECT_EQ(node->getPosition(), core::vector3df(0, 0, 0));
}

// scipy's quaternions for rotations that take each of the four cases, some
// scaled, the scale divided out before the rotation is taken; the node's own matrix
// built back from position, rotation and scale is the one given.
TEST_F(DummyTransformationTest, RotationsMatchScipy)
{
    struct SCase
    {
        float rotation[9];
        float scale;
        float quaternion[4];
    };
    const SCase cases[] = {
        // euler xyz (0.3, -0.5, 0.9): trace above 0
        {{0.545514068, -0.836410439, -0.0532163364, 0.687434036, 0.48286498, -0.542471988, 0.479425539, 0.25934338,
          0.838386644},
         1,
         {0.23678178, -0.157292933, 0.45000211, 0.846576295}},
        // half turn about x: element 0 largest
        {{1, 0, 0, 0, -1, -1.2246468e-16, 0, 1.2246468e-16, -1}, 1, {1, 0, 0, 6.123234e-17}},
        // near half turn about z, scaled 3: element 10 largest
        {{-2.99954309, -0.0523572193, 0, 0.0521579843, -2.98812892, -0.261467228, 0.00456323234, -0.261427406,
          2.98858409},
         3,
         {0.000380646132, -0.0436177265, 0.999010181, 0.00871822977}},
        // 170 degrees about (1, 2, -1), scaled 0.5: element 5 largest
        {{-0.32700323, 0.366247078, -0.0945090744, 0.295355506, 0.169198708, -0.366247078, -0.236292218,
          -0.295355506, -0.32700323},
         0.5,
         {0.406694782, 0.813389565, -0.406694782, 0.0871557427}},
        // euler zyx (2.5, 0.1, -0.7)
        {{-0.797141234, -0.595482276, 0.0998334166, 0.509261857, -0.574258027, 0.640999282, -0.324373571,
          0.56180831, 0.761021162},
         1,
         {-0.0634342774, 0.339802165, 0.884932261, 0.312098502}},
    };
    int index = 0;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(index++);
        core::matrix4 m = rotationPart(c.rotation);
        m[12] = 4.0f;
        m[13] = -2.0f;
        m[14] = 0.5f;
        node->setRelativeTransformationMatrix(m);
        expectSameRotation(node->getRotation(),
                           core::quaternion(c.quaternion[0], c.quaternion[1], c.quaternion[2], c.quaternion[3]), 2e-6f);
        EXPECT_NEAR(node->getScale().x, c.scale, 2e-6f * c.scale);
        EXPECT_NEAR(node->getScale().y, c.scale, 2e-6f * c.scale);
        EXPECT_NEAR(node->getScale().z, c.scale, 2e-6f * c.scale);
        EXPECT_EQ(node->getPosition(), core::vector3df(4.0f, -2.0f, 0.5f));
        const core::matrix4& rebuilt = node->getRelativeTransformation();
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR(rebuilt[i], m[i], 1e-5f * c.scale) << i;
        }
    }
}

// Later moves leave the stored matrix alone; a clone copies the id, the
// common members, the matrix with its flag and the box, and has no parent.
TEST_F(DummyTransformationTest, CloneAndLaterMoves)
{
    root->addChild(node);
    node->setName("pivot");
    core::matrix4 m;
    m[13] = 3.0f;
    node->setRelativeTransformationMatrix(m);
    node->setPosition({9, 9, 9});
    EXPECT_EQ(node->getRelativeTransformationMatrix()[13], 3.0f);

    auto* copy = static_cast<CDummyTransformationSceneNode*>(node->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_EQ(copy->getID(), 7);
    EXPECT_STREQ(copy->getName(), "pivot");
    EXPECT_EQ(copy->getPosition(), core::vector3df(9, 9, 9));
    EXPECT_EQ(copy->getRelativeTransformationMatrix(), m);
    EXPECT_FALSE(copy->getRelativeTransformationMatrix().getIdentityFlag());
    EXPECT_EQ(copy->getBoundingBox(), node->getBoundingBox());
    EXPECT_EQ(copy->getType(), ESNT_DUMMY_TRANSFORMATION);
    copy->drop();

    auto* plain = new CDummyTransformationSceneNode(-1);
    auto* fresh = static_cast<CDummyTransformationSceneNode*>(plain->clone());
    EXPECT_TRUE(fresh->getRelativeTransformationMatrix().getIdentityFlag());
    fresh->drop();
    plain->drop();
    root->removeChild(node);
}

TEST_F(DummyTransformationTest, ChildrenFollowTheMatrix)
{
    auto* made = static_cast<CDummyTransformationSceneNode*>(manager->addSceneNode("dummyTransformation"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getID(), -1);
    EXPECT_EQ(made->getParent(), root);
    EXPECT_EQ(made->getReferenceCount(), 1);
    ISceneNode* child = manager->addSceneNode("empty", made);
    child->setPosition({1, 0, 0});
    // Half a turn about y, then moved to (0, 0, 10): (1, 0, 0) lands on (-1, 0, 10).
    const float halfTurn[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    core::matrix4 m = rotationPart(halfTurn);
    m[14] = 10.0f;
    made->setRelativeTransformationMatrix(m);
    root->updateAbsolutePosition(true);
    const core::vector3df world = child->getAbsolutePosition();
    EXPECT_NEAR(world.x, -1.0f, 1e-6f);
    EXPECT_NEAR(world.y, 0.0f, 1e-6f);
    EXPECT_NEAR(world.z, 10.0f, 1e-6f);
}

} // namespace
} // namespace scenetest
