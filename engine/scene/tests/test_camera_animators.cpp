// The first-person and orbiting camera animators driven by hand-made
// pointer and key events; expected positions and angles are worked by hand.
#include "engine/core/SEvent.h"
#include "engine/testing/InputEvents.h"
#include "engine/device/ICursorControl.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CSceneNodeAnimatorCameras.h"
#include "engine/scene/ISceneNodeAnimatorFactory.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"
#include "engine/scene/tests/VectorExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace scenetest
{
namespace
{

using core::vector3df;

SEvent pointer(std::int32_t kind, std::int32_t x = 0, std::int32_t y = 0)
{
    return testevents::pointerEvent(kind, x, y);
}

SEvent key(std::int32_t code, bool down)
{
    return testevents::keyEvent(code, down);
}

// A pointer in relative units that records where it was put.
class CFakeCursor : public gui::ICursorControl
{
public:
    void setVisible(bool) override {}
    bool isVisible() const override { return true; }
    void setPosition(const core::position2d<float>& p) override { relative = p, ++moves; }
    void setPosition(float x, float y) override { setPosition(core::position2d<float>(x, y)); }
    void setPosition(const core::position2d<std::int32_t>&) override {}
    void setPosition(std::int32_t, std::int32_t) override {}
    const core::position2d<std::int32_t>& getPosition() override { return pixels; }
    core::position2d<float> getRelativePosition() override { return relative; }
    void setReferenceRect(const core::rect<std::int32_t>*) override {}

    core::position2d<float> relative{0.5f, 0.5f};
    core::position2d<std::int32_t> pixels;
    int moves = 0;
};

class CameraAnimatorTest : public SceneManagerTest
{
protected:
    void SetUp() override
    {
        SceneManagerTest::SetUp();
        camera = adopt(new CCameraSceneNode(-1, {0, 0, 0}, {0, 0, 100}, false));
    }
    void frame(ISceneNodeAnimator& animator, std::uint32_t timeMs)
    {
        camera->updateAbsolutePosition(true);
        animator.animateNode(camera.get(), timeMs);
    }
    // The camera's view direction as (yaw, elevation) in degrees.
    float elevation() const
    {
        const vector3df d = camera->getTarget() - camera->getPosition();
        return std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * 180.0f / static_cast<float>(M_PI);
    }
    float yaw() const
    {
        const vector3df d = camera->getTarget() - camera->getPosition();
        return std::atan2(d.x, d.z) * 180.0f / static_cast<float>(M_PI);
    }
    boost::intrusive_ptr<CCameraSceneNode> camera;
};

TEST_F(CameraAnimatorTest, FirstPersonKeyMaps)
{
    // No map: the arrows and J.
    CSceneNodeAnimatorCameraFPS fps(nullptr, 100, 500, 0, nullptr, 0, false);
    EXPECT_EQ(fps.getType(), ESNAT_CAMERA_FPS);
    EXPECT_TRUE(fps.isEventReceiverEnabled());
    const std::pair<std::int32_t, std::int32_t> defaults[] = {
        {0, 0x26}, {1, 0x28}, {2, 0x25}, {3, 0x27}, {4, 0x4A}};
    ASSERT_EQ(fps.getKeyMap().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(fps.getKeyMap()[i].Action, defaults[i].first);
        EXPECT_EQ(fps.getKeyMap()[i].KeyCode, defaults[i].second);
    }
    EXPECT_TRUE(fps.onEvent(key(0x26, true)));
    EXPECT_FALSE(fps.onEvent(key(0x41, true)));
    EXPECT_FALSE(fps.onEvent(pointer(0))) << "buttons are not handled";
    EXPECT_TRUE(fps.onEvent(pointer(6, 320, 240)));

    // Actions outside 0 to 4 are dropped; a key mapped twice drives the
    // first action only.
    const SKeyMap map[] = {{5, 0x57}, {-1, 0x53}, {0, 0x57}, {1, 0x57}, {3, 0x44}};
    fps.setKeyMap(map, 5);
    ASSERT_EQ(fps.getKeyMap().size(), 3u);
    EXPECT_FALSE(fps.onEvent(key(0x53, true)));
    EXPECT_FALSE(fps.onEvent(key(0x26, true)));

    // W held moves forward (action 0), not backward: 10 ms at 0.5 units/ms.
    fps.onEvent(pointer(6, 320, 240));
    frame(fps, 1000);
    ASSERT_TRUE(fps.onEvent(key(0x57, true)));
    frame(fps, 1010);
    expectNear(camera->getPosition(), {0, 0, 5});

    // The clone has the map it was built with (the default one here).
    auto clone = adopt(static_cast<CSceneNodeAnimatorCameraFPS*>(fps.createClone()));
    EXPECT_EQ(clone->getKeyMap().size(), 5u);
    EXPECT_FLOAT_EQ(clone->getMoveSpeed(), 0.5f);
}

TEST_F(CameraAnimatorTest, FirstPersonWalksStrafesAndJumps)
{
    CSceneNodeAnimatorCameraFPS fps(nullptr, 100, 500, 2, nullptr, 0, false);
    fps.onEvent(pointer(6, 320, 240)); // centred: no turning
    frame(fps, 100);
    expectNear(camera->getPosition(), {0, 0, 0});
    fps.onEvent(key(0x26, true));
    frame(fps, 120);
    expectNear(camera->getPosition(), {0, 0, 10});
    expectNear(camera->getTarget(), {0, 0, 110});
    fps.onEvent(key(0x26, false));

    // Left: up x forward = (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
    fps.onEvent(key(0x25, true));
    frame(fps, 124);
    expectNear(camera->getPosition(), {2, 0, 10});
    fps.onEvent(key(0x25, false));

    // J lifts by the jump speed per millisecond while held.
    fps.onEvent(key(0x4A, true));
    frame(fps, 127);
    expectNear(camera->getPosition(), {2, 6, 10});
    fps.allKeysUp();

    // setMoveSpeed takes units per millisecond.
    fps.setMoveSpeed(3);
    EXPECT_FLOAT_EQ(fps.getMoveSpeed(), 3);
    fps.onEvent(key(0x28, true));
    frame(fps, 128);
    expectNear(camera->getPosition(), {2, 6, 7});
}

TEST_F(CameraAnimatorTest, FirstPersonWithoutVerticalMovementKeepsItsHeight)
{
    camera->setTarget({0, -100, 100}); // 45 degrees down
    CSceneNodeAnimatorCameraFPS fps(nullptr, 100, 1000, 0, nullptr, 0, true);
    fps.onEvent(pointer(6, 320, 240));
    frame(fps, 0);
    fps.onEvent(key(0x26, true));
    frame(fps, 10);
    expectNear(camera->getPosition(), {0, 0, 10});
    EXPECT_NEAR(elevation(), -45.0f, 1e-3f);

    // Allowed again, forward follows the view down.
    fps.setVerticalMovement(true);
    frame(fps, 20);
    const float step = 10.0f / std::sqrt(2.0f);
    expectNear(camera->getPosition(), {0, -step, 10 + step});
}

TEST_F(CameraAnimatorTest, FirstPersonTurnsAndStopsEightyEightDegreesUp)
{
    // Without a cursor control the pointer's pixels count, on 640 x 480,
    // and the turn goes on every frame: x = 352 is 0.55, 5 degrees right
    // (negative yaw) per frame at speed 100.
    CSceneNodeAnimatorCameraFPS fps(nullptr, 100, 0, 0, nullptr, 0, false);
    fps.onEvent(pointer(6, 352, 240));
    frame(fps, 0);
    EXPECT_NEAR(yaw(), -5.0f, 1e-3f);
    frame(fps, 1);
    EXPECT_NEAR(yaw(), -10.0f, 1e-3f);

    // y = 0 is the top: 50 degrees up per frame, held at 88.
    fps.onEvent(pointer(6, 320, 0));
    frame(fps, 2);
    EXPECT_NEAR(elevation(), 50.0f, 1e-2f);
    frame(fps, 3);
    EXPECT_NEAR(elevation(), 88.0f, 1e-2f);
    frame(fps, 4);
    EXPECT_NEAR(elevation(), 88.0f, 1e-2f);
    // And the bottom holds at 88 down.
    fps.onEvent(pointer(6, 320, 480));
    for (std::uint32_t t = 5; t < 10; ++t)
        frame(fps, t);
    EXPECT_NEAR(elevation(), -88.0f, 1e-2f);

    // With a cursor control the pointer is read from it and put back in
    // the centre after each turn.
    auto cursor = adopt(new CFakeCursor);
    CSceneNodeAnimatorCameraFPS steered(cursor.get(), 100, 0, 0, nullptr, 0, false);
    camera->setTarget(camera->getPosition() + vector3df(0, 0, 100));
    frame(steered, 0);
    cursor->relative = {0.4f, 0.5f};
    steered.onEvent(pointer(6, 1, 1));
    frame(steered, 1);
    EXPECT_NEAR(yaw(), 10.0f, 1e-3f);
    EXPECT_EQ(cursor->moves, 1);
    frame(steered, 2);
    EXPECT_NEAR(yaw(), 10.0f, 1e-3f) << "centred again: no more turning";

    // Other nodes are not moved.
    auto empty = adopt(new CEmptySceneNode(-1));
    steered.animateNode(empty.get(), 3);
    EXPECT_EQ(empty->getPosition(), vector3df(0, 0, 0));
}

TEST_F(CameraAnimatorTest, OrbitingButtonsAndEventResults)
{
    CSceneNodeAnimatorCameraMaya maya(nullptr, -1500, 200, 1500);
    EXPECT_EQ(maya.getType(), ESNAT_CAMERA_MAYA);
    struct Case
    {
        std::int32_t kind;
        bool handled;
        bool b1, b3, b2; // held flags 0, 1, 2
    };
    const Case cases[] = {
        {0, true, true, false, false},   {1, true, true, false, true},    {2, true, true, true, true},
        {3, true, false, true, true},    {5, true, false, false, true},   {4, true, false, false, false},
        {7, false, false, false, false}, {8, false, false, false, false}, {9, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(maya.onEvent(pointer(c.kind)), c.handled) << c.kind;
        EXPECT_EQ(maya.isMouseKeyDown(0), c.b1) << c.kind;
        EXPECT_EQ(maya.isMouseKeyDown(1), c.b3) << c.kind;
        EXPECT_EQ(maya.isMouseKeyDown(2), c.b2) << c.kind;
    }
    EXPECT_FALSE(maya.onEvent(key(0x26, true)));
    EXPECT_TRUE(maya.onEvent(pointer(6, 100, 100)));
}

// Target at the origin, zoom 70: the camera sits at (70, 0, 0) until a
// gesture moves it.
TEST_F(CameraAnimatorTest, OrbitingRotatesZoomsAndPans)
{
    camera->setTarget({0, 0, 0});
    CSceneNodeAnimatorCameraMaya maya(nullptr, -900, 200, 100);
    frame(maya, 0);
    expectNear(camera->getPosition(), {70, 0, 0});
    expectNear(camera->getUpVector(), {0, 1, 0});

    // Rotate: x from 320 to 384 pixels is 0.5 to 0.6; -0.1 x -900 = 90
    // degrees about the vertical: (70, 0, 0) turns to (0, 0, 70).
    maya.onEvent(pointer(6, 320, 240));
    maya.onEvent(pointer(0));
    frame(maya, 1); // the gesture starts
    maya.onEvent(pointer(6, 384, 240));
    frame(maya, 2);
    expectNear(camera->getPosition(), {0, 0, 70});
    maya.onEvent(pointer(3));
    frame(maya, 3); // committed
    EXPECT_NEAR(maya.getRotX(), 90.0f, 1e-3f);
    expectNear(camera->getPosition(), {0, 0, 70});

    // Zoom with buttons 1 and 2: x back from 0.6 to 0.5 adds 0.1 x 200.
    maya.onEvent(pointer(0));
    maya.onEvent(pointer(1));
    frame(maya, 4);
    maya.onEvent(pointer(6, 320, 240));
    frame(maya, 5);
    expectNear(camera->getPosition(), {0, 0, 90});
    EXPECT_NEAR(maya.getRotX(), 90.0f, 1e-3f) << "no rotation while zooming";
    // Far to the right the zoom would be negative: held at 0.1 while held,
    // and the old zoom kept when released there.
    maya.onEvent(pointer(6, 640, 240));
    frame(maya, 6);
    expectNear(camera->getPosition(), {0, 0, 0.1f});
    maya.onEvent(pointer(3));
    maya.onEvent(pointer(4));
    frame(maya, 7);
    EXPECT_FLOAT_EQ(maya.getCurrentZoom(), 70.0f);
    expectNear(camera->getPosition(), {0, 0, 70});
}

TEST_F(CameraAnimatorTest, OrbitingPansThePivotAndCommitsIt)
{
    camera->setTarget({0, 0, 0});
    CSceneNodeAnimatorCameraMaya maya(nullptr, -900, 200, 100);
    frame(maya, 0); // at (70, 0, 0), up (0, 1, 0)
    // Pan sideways: tvectX = normalise(up x (70, 0, 0)) = (0, 0, -1); x from
    // 0.5 to 0.6 at speed 100 moves the pivot by (0, 0, -1) x -10.
    maya.onEvent(pointer(6, 320, 240));
    maya.onEvent(pointer(1));
    frame(maya, 1);
    maya.onEvent(pointer(6, 384, 240));
    frame(maya, 2);
    expectNear(camera->getTarget(), {0, 0, 10});
    expectNear(camera->getPosition(), {70, 0, 10});
    maya.onEvent(pointer(4));
    frame(maya, 3);
    expectNear(camera->getTarget(), {0, 0, 10});
    frame(maya, 4);
    expectNear(camera->getTarget(), {0, 0, 10}); // the new pivot stays

    // The state read back from the position: 70 away, no turn.
    maya.updateAnimationState();
    EXPECT_NEAR(maya.getCurrentZoom(), 70.0f, 1e-3f);

    // With a cursor control the pointer comes from it.
    auto cursor = adopt(new CFakeCursor);
    cursor->relative = {0.25f, 0.75f};
    CSceneNodeAnimatorCameraMaya steered(cursor.get(), 1, 1, 1);
    auto clone = adopt(static_cast<CSceneNodeAnimatorCameraMaya*>(steered.createClone()));
    EXPECT_FLOAT_EQ(clone->getRotateSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(clone->getZoomSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(clone->getMoveSpeed(), 1.0f);

    // Other nodes are not moved.
    auto empty = adopt(new CEmptySceneNode(-1));
    maya.animateNode(empty.get(), 5);
    EXPECT_EQ(empty->getPosition(), vector3df(0, 0, 0));
}

TEST_F(CameraAnimatorTest, TheFactoriesMakeCameraControllers)
{
    ISceneNodeAnimatorFactory* factory = manager->getSceneNodeAnimatorFactory(0);
    ISceneNodeAnimator* fps = factory->createSceneNodeAnimator("cameraFPS", camera.get());
    auto* typedFps = dynamic_cast<CSceneNodeAnimatorCameraFPS*>(fps);
    ASSERT_NE(typedFps, nullptr);
    EXPECT_FLOAT_EQ(typedFps->getRotateSpeed(), 100.0f);
    EXPECT_FLOAT_EQ(typedFps->getMoveSpeed(), 0.5f);
    EXPECT_EQ(typedFps->getKeyMap().size(), 5u);
    fps->drop();
    ISceneNodeAnimator* maya = factory->createSceneNodeAnimator("cameraMaya", camera.get());
    auto* typedMaya = dynamic_cast<CSceneNodeAnimatorCameraMaya*>(maya);
    ASSERT_NE(typedMaya, nullptr);
    EXPECT_FLOAT_EQ(typedMaya->getRotateSpeed(), -1500.0f);
    EXPECT_FLOAT_EQ(typedMaya->getZoomSpeed(), 200.0f);
    EXPECT_FLOAT_EQ(typedMaya->getMoveSpeed(), 1500.0f);
    maya->drop();
    EXPECT_EQ(camera->getAnimators().size(), 2u);

    // The node kinds are active cameras carrying their controller.
    for (const char* kind : {"cameraFPS", "cameraMaya"})
    {
        ISceneNode* node = manager->addSceneNode(kind);
        ASSERT_NE(node, nullptr) << kind;
        EXPECT_EQ(node->getType(), ESNT_CAMERA);
        EXPECT_EQ(manager->getActiveCamera(), node);
        ASSERT_EQ(node->getAnimators().size(), 1u);
        EXPECT_STREQ(manager->getAnimatorTypeName(node->getAnimators().front()->getType()), kind);
    }
}

} // namespace
} // namespace scenetest
