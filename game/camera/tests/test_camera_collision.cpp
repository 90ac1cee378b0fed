// The garage camera's collision animators: the camera node falls onto a
// floor mesh and stays one ellipsoid height above it, and stops one radius
// in front of a wall mesh, with the garage's own settings.
#include "engine/core/Timer.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/ISceneNodeAnimatorCollisionResponse.h"
#include "engine/testing/RecordingDriver.h"
#include "game/camera/tests/CameraTestSupport.h"

namespace camera_test
{
namespace
{

class CameraCollisionTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        m_driver = std::make_unique<travik::video::test::CCountingDriver>();
    }
    void TearDown() override { CameraTest::TearDown(); }

    // A named empty node at centre holding a cube mesh node of the given
    // size (the collision mesh takes the named node's placement).
    travik::scene::ISceneNode* addBlock(const char* name, const vector3df& centre, float size)
    {
        using namespace travik::scene;
        auto* holder = new CEmptySceneNode(-1);
        manager->getRootSceneNode()->addChild(holder);
        holder->drop();
        holder->setName(name);
        holder->setPosition(centre);
        auto* mesh =
            new CMeshSceneNode(createCubeMesh(1u << travik::video::EVA_POSITION, m_driver.get(), size), -1,
                               {0, 0, 0}, quaternion(0, 0, 0, 1), vector3df(1, 1, 1));
        holder->addChild(mesh);
        mesh->drop();
        holder->updateAbsolutePosition(true);
        return holder;
    }
    void animate(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            m_time += 16;
            manager->getRootSceneNode()->onAnimate(m_time);
        }
    }
    std::uint32_t m_time = 0;
    std::unique_ptr<travik::video::test::CCountingDriver> m_driver;
};

TEST_F(CameraCollisionTest, TheGarageCameraStandsOnTheFloorAndStopsAtTheWalls)
{
    camera->Camera_SetUp(CAM_TYPE_FLY, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    ASSERT_NE(node(), nullptr);
    node()->setPosition({0, 400, 0});
    node()->setTarget({0, 400, 100});
    // The floor block's top at y = 0; the wall block's face towards the
    // camera at x = 500.
    travik::scene::ISceneNode* floor = addBlock("collisionfloor_node", {0, -1000, 0}, 2000);
    travik::scene::ISceneNode* walls = addBlock("collisionwalls_node", {1500, 0, 0}, 2000);
    m_time = travik::os::Timer::getTime();
    ASSERT_TRUE(camera->AddCollisionAnimator(floor, "collisionfloor_node", {10, 80, 10}, {0, -9.81f, 0},
                                             {0, 80, 0}, 0.005f));
    ASSERT_TRUE(camera->AddCollisionAnimator(walls, "collisionwalls_node", {100, 80, 100}, {0, 0, 0},
                                             {0, 0, 0}, 0.005f));
    ASSERT_EQ(node()->getAnimators().size(), 2u);
    // The page opening again over the same camera node replaces them.
    ASSERT_TRUE(camera->AddCollisionAnimator(floor, "collisionfloor_node", {10, 80, 10}, {0, -9.81f, 0},
                                             {0, 80, 0}, 0.005f));
    ASSERT_TRUE(camera->AddCollisionAnimator(walls, "collisionwalls_node", {100, 80, 100}, {0, 0, 0},
                                             {0, 0, 0}, 0.005f));
    ASSERT_EQ(node()->getAnimators().size(), 2u);
    const auto* response = dynamic_cast<const travik::scene::ISceneNodeAnimatorCollisionResponse*>(
        node()->getAnimators().front());
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->getGravity(), vector3df(0, -9.81f, 0)) << "set as given, not in thousandths";
    EXPECT_EQ(response->getEllipsoidTranslation(), vector3df(0, 80, 0));

    // The ellipsoid's centre lies 80 below the node and rests 80 (and the
    // sliding distance, 0.0005 of it) above the floor: the node at 160.04.
    animate(120);
    EXPECT_NEAR(node()->getPosition().y, 160.04f, 0.01f);

    // Walking towards the wall: the node stops 100 short of it (up to the
    // sliding distance, 0.05, more when a step ends just short of contact).
    for (int i = 0; i < 60; ++i)
    {
        node()->setPosition(node()->getPosition() + vector3df(20, 0, 0));
        animate(1);
        ASSERT_LE(node()->getPosition().x, 400.0f) << i;
    }
    EXPECT_GE(node()->getPosition().x, 399.94f);
    EXPECT_NEAR(node()->getPosition().y, 160.04f, 0.01f);
}

TEST_F(CameraCollisionTest, MissingNodesAndMeshes)
{
    camera->Camera_SetUp(CAM_TYPE_FLY, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    ASSERT_NE(node(), nullptr);
    // No node of that name: nothing to do, and that is no failure.
    EXPECT_TRUE(camera->AddCollisionAnimator(manager->getRootSceneNode(), "collisionfloor_node", {10, 80, 10},
                                             {0, -9.81f, 0}, {0, 80, 0}, 0.005f));
    // A node without any mesh below it or the root.
    auto* empty = new travik::scene::CEmptySceneNode(-1);
    manager->getRootSceneNode()->addChild(empty);
    empty->drop();
    empty->setName("collisionwalls_node");
    EXPECT_FALSE(camera->AddCollisionAnimator(empty, "collisionwalls_node", {100, 80, 100}, {0, 0, 0},
                                              {0, 0, 0}, 0.005f));
    EXPECT_TRUE(node()->getAnimators().empty());
}

} // namespace
} // namespace camera_test
