// The animated-mesh node (frame ranges, timing, passes, shadow child,
// attributes) and the billboard node (corners facing the camera, sizes,
// shades), on a counting null driver and a recording scene manager.
#include "engine/core/Timer.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CAnimatedMeshSceneNode.h"
#include "engine/scene/CBillboardSceneNode.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CShadowVolumeSceneNode.h"
#include "engine/scene/SAnimatedMesh.h"
#include "engine/scene/tests/MeshTestSupport.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"

#include <limits>

namespace scenetest
{
namespace
{

// Fixture for the animated-mesh and billboard tests. It adds a fake scene manager to the driver
// fixture, so a test can read which passes a node registered for and choose the pass that render
// sees. The manager only borrows the driver, which the base fixture creates in its own SetUp; that
// is why the base call comes first.
class AnimatedNodeTest : public meshtest::DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // The clock is pinned before a node is built, so elapsed time is the argument of onAnimate
        // minus 5000. The tests write it as 5000 + x to keep x, the milliseconds played, readable.
        os::Timer::setTime(5000);
        manager.driver = driver.get();
    }

    // Frames of one buffer each, drawn with the given technique (1 blends).
    boost::intrusive_ptr<SAnimatedMesh> frames(std::uint32_t count, std::vector<std::uint8_t> techniques = {0})
    {
        // One renderer serves all buffers. Technique 0 is "Solid" and 1 is "Blend", the only one
        // listed as blending, so the technique index alone decides whether a buffer counts as
        // solid or transparent.
        auto renderer = makeRenderer(*driver, {"Solid", "Blend"}, {"Blend"});
        boost::intrusive_ptr<SAnimatedMesh> mesh(new SAnimatedMesh);
        for (std::uint32_t f = 0; f < count; ++f)
        {
            boost::intrusive_ptr<CMesh> frame(new CMesh);
            for (const std::uint8_t technique : techniques)
            {
                auto material = video::CMaterial::allocate(renderer);
                material->setTechnique(technique);
                frame->addMeshBuffer(meshtest::makeMeshBuffer({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}), material,
                                     nullptr);
            }
            mesh->addFrame(frame);
        }
        return mesh;
    }

    // Takes over the creation reference, so the node dies with the returned pointer unless
    // something else holds it. A null mesh is allowed and gives a node with nothing to play or
    // draw.
    boost::intrusive_ptr<CAnimatedMeshSceneNode> node(const boost::intrusive_ptr<IAnimatedMesh>& mesh)
    {
        boost::intrusive_ptr<CAnimatedMeshSceneNode> n = adopt(
            new CAnimatedMeshSceneNode(mesh, 1, core::vector3df(0, 0, 0), core::quaternion(), core::vector3df(1, 1, 1)));
        n->setSceneManager(&manager);
        return n;
    }

    FakeSceneManager manager;
};

TEST_F(AnimatedNodeTest, FrameRangesAreClampedAndOrdered)
{
    auto n = node(frames(30));
    EXPECT_EQ(n->getEndFrame(), 29);
    // Each case gives the requested range and the range kept. Both ends are clamped to 0..29 and
    // swapped when reversed: 10..2 becomes 2..10, -5..100 becomes 0..29, and 40..50 collapses to
    // 29..29.
    struct Case
    {
        std::int32_t begin, end, first, last;
    } cases[] = {{10, 2, 2, 10}, {-5, 100, 0, 29}, {7, 7, 7, 7}, {40, 50, 29, 29}};
    for (const Case& c : cases)
    {
        n->setFrameLoop(c.begin, c.end);
        EXPECT_EQ(n->getStartFrame(), c.first) << c.begin << ".." << c.end;
        EXPECT_EQ(n->getEndFrame(), c.last) << c.begin << ".." << c.end;
        // Setting a range also moves the current frame to its first frame, with no onAnimate in
        // between.
        EXPECT_EQ(n->getFrameNr(), static_cast<float>(c.first));
    }
    // Without a mesh there is no last frame to divide by or clamp to, so the clock must leave the
    // frame at 0 and render must return without a draw call.
    auto empty = node(nullptr);
    empty->onAnimate(9000);
    EXPECT_EQ(empty->getFrameNr(), 0.0f);
    empty->render(nullptr);
    EXPECT_EQ(driver->draws, 0u);
}

// Counts the end-of-animation calls. The test adopts it and keeps that reference while the node
// uses the callback, so the count stays readable.
class CountingCallback : public IAnimationEndCallBack
{
public:
    void onAnimationEnd(IAnimatedMeshSceneNode*) override { ++calls; }
    int calls = 0;
};

TEST_F(AnimatedNodeTest, FramesFollowTheClock)
{
    auto n = node(frames(30));
    // 29 frames at 25 per second loop every 1,160 ms.
    n->onAnimate(5000 + 1200);
    // 1200 ms is one loop of 1160 ms plus 40 ms, and 40 x 0.025 frames per ms is frame 1.
    EXPECT_FLOAT_EQ(n->getFrameNr(), 1.0f);
    // The time passed in goes back from 6200 to 5400 and the frame follows it: 400 x 0.025 = 10.
    // The frame is derived from the elapsed time, not accumulated from update to update.
    n->onAnimate(5000 + 400);
    EXPECT_FLOAT_EQ(n->getFrameNr(), 10.0f);

    // Faster than the range per millisecond: the loop truncates to 0 ms and
    // the first frame shows (a modulo by 0 otherwise).
    n->setFrameLoop(3, 5);
    // 5000 frames per second is 5 per millisecond, so the two frames from 3 to 5 last 0.4 ms,
    // which truncates to 0.
    n->setAnimationSpeed(5000.0f);
    n->onAnimate(5000 + 77);
    EXPECT_EQ(n->getFrameNr(), 3.0f);

    // Speed 0 would make the loop's length a division by zero. The node has to show the first
    // frame of the range, 3, however much time has passed.
    n->setAnimationSpeed(0.0f);
    n->onAnimate(5000 + 777);
    EXPECT_EQ(n->getFrameNr(), 3.0f);

    // One shot: the callback hears of every update past the end.
    boost::intrusive_ptr<CountingCallback> callback = adopt(new CountingCallback);
    n->setAnimationEndCallback(callback.get());
    n->setLoopMode(false);
    n->setAnimationSpeed(25.0f);
    n->setFrameLoop(0, 29);
    // 400 ms is still inside the 1160 ms of the range, so the frame moves as it does when looping
    // and the callback stays silent.
    n->onAnimate(5000 + 400);
    EXPECT_FLOAT_EQ(n->getFrameNr(), 10.0f);
    EXPECT_EQ(callback->calls, 0);
    // Both times lie past 1160 ms. The frame holds at 29 instead of wrapping, and each of the two
    // updates reports the end, so the callback must tolerate repeated calls.
    n->onAnimate(5000 + 2000);
    n->onAnimate(5000 + 3000);
    EXPECT_EQ(n->getFrameNr(), 29.0f);
    EXPECT_EQ(callback->calls, 2);
    // Backwards from the last frame.
    n->setAnimationSpeed(-25.0f);
    // A negative speed counts down from the end of the range: 40 ms x 0.025 is one frame, and 29 -
    // 1 = 28, although the current frame was just set to 0.
    n->setCurrentFrame(0);
    n->onAnimate(5000 + 40);
    EXPECT_FLOAT_EQ(n->getFrameNr(), 28.0f);
}

TEST_F(AnimatedNodeTest, PassesFollowTheMaterials)
{
    // Techniques of the buffers in one frame, whether the node casts a shadow, and the passes
    // expected in order. Two blending buffers still register once, and solid comes before
    // transparent even when the blending buffer is listed first.
    struct Case
    {
        std::vector<std::uint8_t> techniques;
        bool caster;
        std::vector<E_SCENE_NODE_RENDER_PASS> passes;
    } cases[] = {{{0}, false, {ESNRP_SOLID}},
                 {{1, 1}, false, {ESNRP_TRANSPARENT}},
                 {{1, 0}, true, {ESNRP_SOLID, ESNRP_TRANSPARENT, ESNRP_SHADOW_CASTER}}};
    for (const Case& c : cases)
    {
        auto n = node(frames(2, c.techniques));
        if (c.caster)
            n->setFlags(n->getFlags() | ISceneNode::ESNF_SHADOW_CASTER);
        // The manager is shared by the nodes of all cases, so registrations of the previous case
        // would otherwise be counted again.
        manager.registrations.clear();
        n->onRegisterSceneNode();
        std::vector<E_SCENE_NODE_RENDER_PASS> passes;
        for (const auto& r : manager.registrations)
            passes.push_back(r.pass);
        EXPECT_EQ(passes, c.passes);
    }
    // Each pass draws only its own buffers.
    auto mixed = node(frames(2, {1, 0, 0}));
    // The node asks the manager which pass is running. Of the buffers {1, 0, 0} the solid pass
    // draws two; the draw count is never reset, so the transparent pass brings it to 3.
    manager.pass = ESNRP_SOLID;
    mixed->render(nullptr);
    EXPECT_EQ(driver->draws, 2u);
    manager.pass = ESNRP_TRANSPARENT;
    mixed->render(nullptr);
    EXPECT_EQ(driver->draws, 3u);
}

TEST_F(AnimatedNodeTest, OneShadowChildWhenTheDriverAllowsIt)
{
    auto n = node(frames(2));
    // Asked before option 0x8 is switched on, the node refuses and returns null, so callers have
    // to check the result.
    EXPECT_EQ(n->addShadowVolumeSceneNode(nullptr, 4, false, 100.0f), nullptr);
    driver->setOption(0x8, true);
    IShadowVolumeSceneNode* shadow = n->addShadowVolumeSceneNode(nullptr, 4, true, 100.0f);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->getParent(), n.get());
    // The third argument picks the z-fail method, and true has to reach the child unchanged.
    EXPECT_TRUE(static_cast<CShadowVolumeSceneNode*>(shadow)->usesZFail());
    // A node holds at most one shadow child: a second request returns null and leaves the first in
    // place.
    EXPECT_EQ(n->addShadowVolumeSceneNode(nullptr, 5, false, 100.0f), nullptr);
    // The test took no reference to the child, so the pointer is not used after this removal. The
    // node must also forget it, or the next request would be refused as a second shadow.
    EXPECT_TRUE(n->removeChild(shadow));
    EXPECT_TRUE(n->getChildren().empty());
    EXPECT_NE(n->addShadowVolumeSceneNode(nullptr, 6, false, 100.0f), nullptr);
    // The clone casts no shadow of its own.
    boost::intrusive_ptr<ISceneNode> copy = adopt(n->clone());
    // The source has a shadow child again at this point, so an empty list shows that cloning left
    // it out.
    EXPECT_TRUE(copy->getChildren().empty());
}

TEST_F(AnimatedNodeTest, AttributesKeepTheSpeedAsStored)
{
    auto n = node(frames(2));
    boost::intrusive_ptr<io::CAttributes> attributes = adopt(new io::CAttributes(nullptr));
    n->serializeAttributes(attributes.get(), nullptr);
    // The attribute holds frames per millisecond although its name says seconds: the default 25
    // per second is stored as 0.025.
    EXPECT_FLOAT_EQ(attributes->getFloat("FramesPerSecond"), 0.025f);
    EXPECT_TRUE(attributes->getBool("Looping"));
    EXPECT_EQ(attributes->getString("Mesh"), "");
    attributes->setAttribute("FramesPerSecond", 0.05f);
    // Looping has to go off for the check below. At 0.05 frames per ms the range 0..1 lasts about
    // 20 ms, so a looping node would have wrapped back to the start.
    attributes->setAttribute("Looping", false);
    n->deserializeAttributes(attributes.get(), nullptr);
    // 20 ms x 0.05 = frame 1. Had the value been read as frames per second, the result would be
    // 0.001.
    n->onAnimate(5000 + 20);
    EXPECT_FLOAT_EQ(n->getFrameNr(), 1.0f);
}

// Speeds set by a caller or read from a file are bounded where they are set:
// one so small that the loop's length in milliseconds overflows the clock's
// integers, or one that is not a number, stops the animation on the range's
// first frame; an infinite one plays like the fastest, whose loop is shorter
// than a millisecond and shows its base frame (the last one backwards).
TEST_F(AnimatedNodeTest, SpeedsBeyondTheClockAreBounded)
{
    auto n = node(frames(30));
    boost::intrusive_ptr<io::CAttributes> attributes = adopt(new io::CAttributes(nullptr));
    // The set is filled from the node first, so overwriting the speed alone leaves the other
    // attributes valid when they are read back.
    n->serializeAttributes(attributes.get(), nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The speed given, the speed kept and the frame shown. Speeds are limited to 1e6 frames per ms
    // either way. For 1e-30 the 29 frames would take about 2.9e31 ms, so the speed becomes 0.
    const struct
    {
        float framesPerMs;
        float kept;
        float frame;
    } cases[] = {{1e-30f, 0.0f, 0.0f}, {-1e-30f, 0.0f, 0.0f}, {nan, 0.0f, 0.0f},
                 {inf, 1e6f, 0.0f},    {-inf, -1e6f, 29.0f},  {1e30f, 1e6f, 0.0f}};
    for (const auto& c : cases)
    {
        for (const bool fromFile : {true, false})
        {
            if (fromFile)
            {
                attributes->setAttribute("FramesPerSecond", c.framesPerMs);
                n->deserializeAttributes(attributes.get(), nullptr);
            }
            else
            {
                // The setter takes frames per second, hence the factor 1000. Infinity and NaN pass
                // through the multiplication unchanged, so both routes test the same speed.
                n->setAnimationSpeed(c.framesPerMs * 1000.0f);
            }
            // Frame 12 is none of the expected results, so a frame left over from the previous
            // case or simply not updated would show up. It also proves that a stopped animation
            // returns to frame 0 and does not hold where it was.
            n->setCurrentFrame(12.0f);
            n->onAnimate(5000 + 1234);
            EXPECT_EQ(n->getFrameNr(), c.frame) << c.framesPerMs << (fromFile ? " from the file" : " set");
            // A separate set receives the output, so the clamped speed doesn't get into the set
            // used as input.
            boost::intrusive_ptr<io::CAttributes> out = adopt(new io::CAttributes(nullptr));
            n->serializeAttributes(out.get(), nullptr);
            EXPECT_EQ(out->getFloat("FramesPerSecond"), c.kept) << c.framesPerMs;
        }
    }
}

// ---- billboard -------------------------------------------------------------

TEST_F(AnimatedNodeTest, BillboardFacesTheCamera)
{
    boost::intrusive_ptr<CCameraSceneNode> camera =
        adopt(new CCameraSceneNode(-1, core::vector3df(0, 0, -10), core::vector3df(0, 0, 0), false));
    // No scene traversal runs here, so the test brings the world transforms of camera and board up
    // to date itself before rendering.
    camera->updateAbsolutePosition(false);
    manager.activeCamera = camera.get();
    boost::intrusive_ptr<CBillboardSceneNode> board = adopt(new CBillboardSceneNode(
        driver.get(), -1, core::vector3df(3, 4, 5), core::dimension2d<float>(2, 2), video::SColor(0xFF0000FF),
        video::SColor(0xFF00FF00)));
    board->setSceneManager(&manager);
    board->updateAbsolutePosition(false);
    // Render data is tested only for null. The value 1 points at no object, so render must not
    // read through it.
    board->render(reinterpret_cast<void*>(1));
    // view (0, 0, 1), h = view x up = (-1, 0, 0), v = view x h = (0, -1, 0).
    const core::vector3df p(3, 4, 5);
    // The half sizes are 1, so the corners are p + h + v, p + h - v, p - h + v and p - h - v in
    // index order.
    meshtest::expectNear(board->getCorners()[0].position, p + core::vector3df(-1, -1, 0));
    meshtest::expectNear(board->getCorners()[1].position, p + core::vector3df(-1, 1, 0));
    meshtest::expectNear(board->getCorners()[2].position, p + core::vector3df(1, -1, 0));
    meshtest::expectNear(board->getCorners()[3].position, p + core::vector3df(1, 1, 0));
    // The normal is the view direction reversed, pointing back at the camera.
    meshtest::expectNear(board->getCorners()[0].normal, core::vector3df(0, 0, -1));
    EXPECT_EQ(driver->draws, 1u);
    video::SColor top, bottom;
    board->getColor(top, bottom);
    EXPECT_EQ(top, video::SColor(0xFF0000FF));
    EXPECT_EQ(bottom, video::SColor(0xFF00FF00));

    // Up along the view: h falls back to (U.y, U.x, U.z) = (0, 0, 1), and
    // v = view x h is then 0.
    camera->setUpVector(core::vector3df(0, 0, 1));
    board->render(nullptr);
    // With v = 0 the corners collapse onto the line p + h to p - h: degenerate, but with no NaN
    // from normalizing a zero cross product.
    meshtest::expectNear(board->getCorners()[0].position, p + core::vector3df(0, 0, 1));
    meshtest::expectNear(board->getCorners()[3].position, p + core::vector3df(0, 0, -1));
    EXPECT_EQ(driver->draws, 1u) << "null render data only moves the corners";
}

TEST_F(AnimatedNodeTest, BillboardSizesAndBoxes)
{
    boost::intrusive_ptr<CBillboardSceneNode> board = adopt(new CBillboardSceneNode(
        driver.get(), -1, core::vector3df(0, 0, 0), core::dimension2d<float>(0, 0), video::SColor(0xFFFFFFFF),
        video::SColor(0xFFFFFFFF)));
    // A zero size is raised to 1 by 1, but the box is not computed from it yet and stays a point
    // until a size is set or read.
    EXPECT_EQ(board->getSize(), core::dimension2d<float>(1, 1));
    EXPECT_EQ(board->getBoundingBox().maxEdge.x, 0.0f);
    board->setSize(core::dimension2d<float>(4, 2));
    // The box is a cube around the origin with half edge (width + height) / 6: (4 + 2) / 6 = 1, on
    // x as on y.
    EXPECT_EQ(board->getBoundingBox().maxEdge.x, 1.0f);
    EXPECT_EQ(board->getBoundingBox().minEdge.y, -1.0f);

    // A new board is needed because the first one's box has already been set by setSize.
    boost::intrusive_ptr<CBillboardSceneNode> fresh = adopt(new CBillboardSceneNode(
        driver.get(), -1, core::vector3df(0, 0, 0), core::dimension2d<float>(0, 0), video::SColor(0xFFFFFFFF),
        video::SColor(0xFFFFFFFF)));
    boost::intrusive_ptr<io::CAttributes> attributes = adopt(new io::CAttributes(nullptr));
    fresh->serializeAttributes(attributes.get(), nullptr);
    fresh->deserializeAttributes(attributes.get(), nullptr);
    // Reading the attributes sets the size again and so computes the box that construction left
    // empty: (1 + 1) / 6.
    EXPECT_FLOAT_EQ(fresh->getBoundingBox().maxEdge.x, 2.0f / 6.0f);
}

} // namespace
} // namespace scenetest
