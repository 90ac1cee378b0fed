/*
 * Checks a camera's matrices, frustum and box against GLM, then its aspect ratio, event
 * forwarding, render pass and removal from the scene. Parameter setters rebuild the projection at
 * once, while the view, the combined matrices, the frustum planes and the box wait for
 * recalculateMatrices or onRegisterSceneNode. Recalculation starts from the world transform, so a
 * moved camera needs updateAbsolutePosition first. Rendering then hands the current projection and
 * view to the driver.
 */
#include "engine/core/SEvent.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/tests/SceneTestSupport.h"
#include "engine/testing/RecordingDriver.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include <algorithm>

namespace scenetest
{
namespace
{

// In radians: 0.4 x pi, or 72 degrees.
constexpr float DefaultFov = 1.2566371f;
constexpr float DefaultAspect = 1.3333334f;

glm::vec3 vec(const core::vector3df& v)
{
    return {v.x, v.y, v.z};
}

// The engine's world is right-handed and its view space looks down +z (the
// depth the left-handed zero-to-one projection expects): GLM's right-handed
// look-at with the view z turned round. Projection x view is then exactly
// GLM's right-handed zero-to-one pipeline.
glm::mat4 lookAt(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up)
{
    // The scale is applied after the look-at and negates only view z: a point 10 units ahead has z
    // = -10 in GLM's right-handed view and +10 here.
    return glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::lookAtRH(eye, target, up);
}

// A camera owned by the test (count 1), placed with its world transform up to date.
boost::intrusive_ptr<CCameraSceneNode> makeCamera(const core::vector3df& position,
                                                  const core::vector3df& target, bool farToInfinity = false)
{
    // The false argument adopts the creation reference instead of adding one, so the camera is
    // freed with the returned pointer.
    boost::intrusive_ptr<CCameraSceneNode> camera(new CCameraSceneNode(3, position, target, farToInfinity),
                                                  false);
    camera->updateAbsolutePosition(false);
    return camera;
}

TEST(Camera, NewCameraHasTheDocumentedDefaults)
{
    auto camera = makeCamera({0, 0, 0}, {0, 0, 100});
    EXPECT_EQ(camera->getFOV(), DefaultFov);
    EXPECT_EQ(camera->getAspectRatio(), DefaultAspect);
    EXPECT_EQ(camera->getNearValue(), 1.0f);
    EXPECT_EQ(camera->getFarValue(), 3000.0f);
    EXPECT_EQ(camera->getUpVector(), core::vector3df(0, 1, 0));
    EXPECT_EQ(camera->getMAG(), 0.0f);
    EXPECT_TRUE(camera->isInputReceiverEnabled());
    EXPECT_FALSE(camera->isOrthogonal());
    EXPECT_FALSE(camera->getFarToInifinity());
    EXPECT_EQ(camera->getAutomaticCulling(), EAC_OFF);
    EXPECT_EQ(camera->getType(), ESNT_CAMERA);
    expectMatrixNear(camera->getProjectionMatrix(),
                     glm::perspectiveLH_ZO(DefaultFov, DefaultAspect, 1.0f, 3000.0f));
    // The flag must not claim identity once the projection is filled in, as code relying on it
    // could treat the matrix as having no effect.
    EXPECT_FALSE(camera->getProjectionMatrix().getIdentityFlag());
    // Until the first recalculation the view and frustum are the neutral ones.
    EXPECT_TRUE(camera->getViewMatrix().getIdentityFlag());
    // A placeholder box around the origin, replaced by the real extent at the first recalculation.
    EXPECT_EQ(camera->getBoundingBox().minEdge, core::vector3df(-1, -1, -1));
    EXPECT_EQ(camera->getBoundingBox().maxEdge, core::vector3df(1, 1, 1));
}

TEST(Camera, FarToInfinityIsThePerspectiveLimitOfAFarAwayFarPlane)
{
    auto camera = makeCamera({0, 0, 0}, {0, 0, 100}, true);
    EXPECT_TRUE(camera->getFarToInifinity());
    // With far = 1e30, far - near rounds to far in float, so the depth terms become exactly 1 and
    // -near, which are the limits for an infinite far plane.
    expectMatrixNear(camera->getProjectionMatrix(),
                     glm::perspectiveLH_ZO(DefaultFov, DefaultAspect, 1.0f, 1e30f));
    // Switching back restores the finite projection with far 3000, so the far value must survive
    // while infinity is on.
    camera->setFarToInifinity(false);
    expectMatrixNear(camera->getProjectionMatrix(),
                     glm::perspectiveLH_ZO(DefaultFov, DefaultAspect, 1.0f, 3000.0f));
}

TEST(Camera, SettersRebuildThePerspectiveProjection)
{
    auto camera = makeCamera({0, 0, 0}, {0, 0, 100});
    camera->setFOV(0.9f);
    camera->setAspectRatio(2.0f);
    camera->setNearValue(0.5f);
    camera->setFarValue(250.0f);
    // No recalculateMatrices call comes before this: each setter has to rebuild the projection
    // itself, and the last one must still use the values set before it.
    expectMatrixNear(camera->getProjectionMatrix(), glm::perspectiveLH_ZO(0.9f, 2.0f, 0.5f, 250.0f));
}

TEST(Camera, ViewCombinedAndInverseMatricesFollowTheLeftHandedLookAt)
{
    const core::vector3df eye(10, 5, -20);
    const core::vector3df target(30, -5, 60);
    auto camera = makeCamera(eye, target);
    // Neither unit length nor perpendicular to the view direction. The view must come out as for
    // the normalized vector, while getUpVector later returns it just as it was given.
    camera->setUpVector({0, 3, 0.5f});
    camera->setFarValue(400.0f);
    camera->recalculateMatrices();

    const glm::mat4 view = lookAt(vec(eye), vec(target), glm::normalize(glm::vec3(0, 3, 0.5f)));
    const glm::mat4 projection = glm::perspectiveLH_ZO(DefaultFov, DefaultAspect, 1.0f, 400.0f);
    const SViewFrustum* frustum = camera->getViewFrustum();
    expectMatrixNear(camera->getViewMatrix(), view);
    // The tolerance is wider than for the view alone because products and inverses add up rounding
    // errors.
    expectMatrixNear(frustum->matrices[SViewFrustum::EM_VIEW_PROJECTION], projection * view, 1e-4f);
    // The same product without the z turn. The flip in the view and the one in the left-handed
    // projection cancel, so the plain right-handed GLM pipeline must give the same matrix.
    expectMatrixNear(frustum->matrices[SViewFrustum::EM_VIEW_PROJECTION],
                     glm::perspectiveRH_ZO(DefaultFov, DefaultAspect, 1.0f, 400.0f) *
                         glm::lookAtRH(vec(eye), vec(target), glm::vec3(0, 3, 0.5f)),
                     1e-4f);
    expectMatrixNear(frustum->matrices[SViewFrustum::EM_VIEW_INVERSE], glm::inverse(view), 1e-4f);
    // Slots 1 and 5 are not filled by the recalculation and must still be marked as identity.
    EXPECT_TRUE(frustum->matrices[1].getIdentityFlag());
    EXPECT_TRUE(frustum->matrices[5].getIdentityFlag());
    EXPECT_EQ(camera->getUpVector(), core::vector3df(0, 3, 0.5f));
    EXPECT_EQ(frustum->cameraPosition, eye);
}

// The planes must agree with GLM's clip test (0 <= z <= w, |x|, |y| <= w) on
// a grid of points around the camera, and the box must hold the camera and
// GLM's far corners.
TEST(Camera, FrustumPlanesAndBoxMatchTheClipVolume)
{
    const core::vector3df eye(10, 5, -20);
    auto camera = makeCamera(eye, {30, -5, 60});
    // A near far plane keeps the volume small enough for the grid to reach past it on every side.
    camera->setFarValue(60.0f);
    camera->recalculateMatrices();
    const glm::mat4 clipMatrix = glm::perspectiveLH_ZO(DefaultFov, DefaultAspect, 1.0f, 60.0f) *
                                 lookAt(vec(eye), glm::vec3(30, -5, 60), glm::vec3(0, 1, 0));
    const SViewFrustum* frustum = camera->getViewFrustum();

    int inside = 0;
    int outside = 0;
    for (float x = -60; x <= 80; x += 7)
    {
        for (float y = -50; y <= 60; y += 7)
        {
            for (float z = -40; z <= 80; z += 7)
            {
                const glm::vec4 clip = clipMatrix * glm::vec4(x, y, z, 1);
                // Six signed margins, one for each side of the clip volume; a point is inside when
                // the smallest is positive. For clip (1, 0, 2, 4) they are 2, 2, 3, 5, 4 and 4, so
                // it is inside by 2.
                const float margins[] = {clip.z,          clip.w - clip.z, clip.w - clip.x,
                                         clip.w + clip.x, clip.w - clip.y, clip.w + clip.y};
                const float nearest = *std::min_element(std::begin(margins), std::end(margins));
                // So close to a side, rounding may put a point inside for one computation and
                // outside for the other, so such points are left out.
                if (std::abs(nearest) < 1e-2f)
                {
                    continue;
                }
                bool planesInside = true;
                for (const core::plane3d<float>& plane : frustum->planes)
                {
                    // The plane normals point out of the volume: a point is inside when normal x
                    // point + d is zero or negative for all planes.
                    planesInside = planesInside && plane.normal.dotProduct({x, y, z}) + plane.d <= 0;
                }
                EXPECT_EQ(planesInside, nearest > 0) << x << " " << y << " " << z;
                (nearest > 0 ? inside : outside) += 1;
            }
        }
    }
    // Guards the test itself: if the grid missed the volume, the comparisons above could agree
    // without proving anything.
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 20);
    for (const core::plane3d<float>& plane : frustum->planes)
    {
        // Unit normals make normal x point + d a true distance, which tests against a radius need.
        EXPECT_NEAR(plane.normal.getLength(), 1.0f, 1e-5f);
    }

    // The box starts at the eye, not at the near plane's corners, because it has to hold the
    // camera position as well.
    glm::vec3 low = vec(eye);
    glm::vec3 high = vec(eye);
    const glm::mat4 unclip = glm::inverse(clipMatrix);
    for (const glm::vec2 xy : {glm::vec2(-1, -1), glm::vec2(-1, 1), glm::vec2(1, -1), glm::vec2(1, 1)})
    {
        // Clip z = 1 is the far plane in a zero-to-one depth range. The inverse projection leaves
        // w other than 1, so the corner is a world position only after the division by w.
        const glm::vec4 corner = unclip * glm::vec4(xy, 1, 1);
        low = glm::min(low, glm::vec3(corner) / corner.w);
        high = glm::max(high, glm::vec3(corner) / corner.w);
    }
    const core::aabbox3d<float>& box = camera->getBoundingBox();
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_NEAR((&box.minEdge.x)[axis], low[axis], 1e-3f);
        EXPECT_NEAR((&box.maxEdge.x)[axis], high[axis], 1e-3f);
    }
}

TEST(Camera, LookingAlongTheUpVectorTiltsTheLookAtUp)
{
    // Straight up and straight down: in both cases the view direction is parallel to the up vector
    // (0, 1, 0), and their cross product, the camera's side axis, would be zero.
    for (const float height : {50.0f, -50.0f})
    {
        SCOPED_TRACE(height);
        const core::vector3df eye(1, 2, 3);
        const core::vector3df target(1, 2 + height, 3);
        auto camera = makeCamera(eye, target);
        camera->recalculateMatrices();
        // The recalculation adds 0.5 to the up vector's x, which makes it (0.5, 1, 0) and gives
        // the look-at a side axis again.
        expectMatrixNear(camera->getViewMatrix(), lookAt(vec(eye), vec(target), glm::vec3(0.5f, 1, 0)));
        // The tilt is used for that one look-at only; the stored up vector must not drift from one
        // recalculation to the next.
        EXPECT_EQ(camera->getUpVector(), core::vector3df(0, 1, 0));
    }
}

// With eye and target equal there is no view direction and the view matrix cannot be inverted. The
// inverse slot then holds a copy of the view.
TEST(Camera, TargetOnThePositionKeepsTheViewMatrixAsItsInverse)
{
    auto camera = makeCamera({4, 4, 4}, {4, 4, 4});
    camera->recalculateMatrices();
    const SViewFrustum* frustum = camera->getViewFrustum();
    const core::matrix4& view = frustum->matrices[SViewFrustum::EM_VIEW];
    const core::matrix4& inverse = frustum->matrices[SViewFrustum::EM_VIEW_INVERSE];
    for (int i = 0; i < 16; ++i)
    {
        // An exact comparison also rules out NaN, since NaN is not equal to itself.
        EXPECT_EQ(inverse[i], view[i]) << "element " << i;
    }
}

TEST(Camera, SetProjectionMatrixHoldsUntilTheNextParameterChange)
{
    auto camera = makeCamera({0, 0, 0}, {0, 0, 100});
    // The magnification is set while the camera is still a perspective one; it shows only once an
    // orthogonal projection is built.
    camera->setMAG(20.0f);
    const glm::mat4 custom = glm::perspectiveLH_ZO(0.3f, 1.0f, 2.0f, 9.0f);
    // The matrix is taken as it is and the flag only records how to treat the camera: here a
    // perspective matrix is marked orthogonal, and neither changes the other.
    camera->setProjectionMatrix(fromGlm(custom), true);
    EXPECT_TRUE(camera->isOrthogonal());
    expectMatrixNear(camera->getProjectionMatrix(), custom);

    // The frustum follows the matrix that stands when the view is recomputed.
    camera->recalculateMatrices();
    expectMatrixNear(camera->getViewFrustum()->matrices[SViewFrustum::EM_VIEW_PROJECTION],
                     custom * lookAt(glm::vec3(0), glm::vec3(0, 0, 100), glm::vec3(0, 1, 0)));

    // Changing a parameter drops the custom matrix. As the camera now counts as orthogonal, the
    // rebuild uses the magnification as half height: 20 high and 20 x 4/3 = 26.67 wide, with near
    // 2 and far still 3000.
    camera->setNearValue(2.0f);
    const float halfWidth = 20.0f * DefaultAspect;
    expectMatrixNear(camera->getProjectionMatrix(),
                     glm::orthoLH_ZO(-halfWidth, halfWidth, -20.0f, 20.0f, 2.0f, 3000.0f));
}

TEST(Camera, AspectRatioComesFromTheCurrentRenderTarget)
{
    video::test::CCountingDriver driver({800, 480});
    FakeSceneManager withDriver;
    withDriver.driver = &driver;
    FakeSceneManager withoutDriver;

    auto camera = makeCamera({0, 0, 0}, {0, 0, 100});
    camera->setSceneManager(&withDriver);
    // Attaching to a manager reads the size of the current target, 800 / 480 = 1.667, and rebuilds
    // the projection with it.
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 800.0f / 480.0f);
    expectMatrixNear(camera->getProjectionMatrix(),
                     glm::perspectiveLH_ZO(DefaultFov, 800.0f / 480.0f, 1.0f, 3000.0f));

    boost::intrusive_ptr<video::IRenderTarget> square(new video::test::CCountingTarget(&driver, {256, 256}));
    // The pushed target becomes the current one, so the next attachment must see 256 by 256 and
    // not the 800 by 480 of the driver.
    driver.pushRenderTarget(square);
    camera->setSceneManager(&withoutDriver);
    // A manager without a driver has no target to measure. The ratio falls back to 4/3 and does
    // not keep the previous 1.667.
    EXPECT_EQ(camera->getAspectRatio(), DefaultAspect);
    camera->setSceneManager(&withDriver);
    // 256 / 256, read again on attachment.
    EXPECT_EQ(camera->getAspectRatio(), 1.0f);
    driver.popRenderTarget();
    camera->setSceneManager(nullptr);
}

TEST(Camera, AttributesRoundTripButTheAspectIsTakenFromTheTarget)
{
    auto source = makeCamera({0, 0, 0}, {7, 8, 9});
    // Each value set here differs from the default, so an attribute that was not written or not
    // read would be noticed.
    source->setUpVector({0, 0, 1});
    source->setFOV(0.7f);
    source->setAspectRatio(3.0f);
    source->setNearValue(0.25f);
    source->setFarValue(900.0f);
    boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(), false);
    source->serializeAttributes(attributes.get(), nullptr);
    // The ratio is written out, yet reading doesn't use it: a camera loaded for another screen
    // would otherwise look stretched.
    EXPECT_EQ(attributes->getFloat("Aspect"), 3.0f);

    video::test::CCountingDriver driver({640, 320});
    FakeSceneManager manager;
    manager.driver = &driver;
    auto copy = makeCamera({0, 0, 0}, {0, 0, 1});
    copy->setSceneManager(&manager);
    copy->deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(copy->getTarget(), core::vector3df(7, 8, 9));
    EXPECT_EQ(copy->getUpVector(), core::vector3df(0, 0, 1));
    EXPECT_EQ(copy->getFOV(), 0.7f);
    // 640 / 320 from the driver of the copy's manager, not the stored 3.0.
    EXPECT_EQ(copy->getAspectRatio(), 2.0f);
    EXPECT_EQ(copy->getNearValue(), 0.25f);
    EXPECT_EQ(copy->getFarValue(), 900.0f);
    expectMatrixNear(copy->getProjectionMatrix(), glm::perspectiveLH_ZO(0.7f, 2.0f, 0.25f, 900.0f));
    copy->setSceneManager(nullptr);

    auto detached = makeCamera({0, 0, 0}, {0, 0, 1});
    detached->deserializeAttributes(attributes.get(), nullptr);
    // With no manager at all the stored ratio is ignored too, and the default stands.
    EXPECT_EQ(detached->getAspectRatio(), DefaultAspect);
}

// Answers events when enabled; counts the questions.
class EventAnimator : public ISceneNodeAnimator
{
public:
    EventAnimator(bool enabled, bool handles) : m_enabled(enabled), m_handles(handles) {}
    void animateNode(ISceneNode*, std::uint32_t) override {}
    ISceneNodeAnimator* createClone() override { return nullptr; }
    bool isEventReceiverEnabled() const override { return m_enabled; }
    // Runs whenAsked before reading m_handles. The callback may take this animator off the camera,
    // so the caller must keep it alive until the call returns.
    bool onEvent(const SEvent&) override
    {
        ++asked;
        if (whenAsked)
        {
            whenAsked();
        }
        return m_handles;
    }

    int asked = 0;
    std::function<void()> whenAsked;

private:
    bool m_enabled;
    bool m_handles;
};

TEST(Camera, EventsGoToTheFirstEnabledAnimatorThatTakesThem)
{
    auto camera = makeCamera({0, 0, 0}, {0, 0, 100});
    const SEvent event{};
    // Without animators nobody takes the event, so the camera reports it as not handled.
    EXPECT_FALSE(camera->onEvent(event));

    // The test keeps a reference to each animator besides the camera's, so the counters can be
    // read at any time. This one would take the event but is not enabled and must not even be
    // asked.
    boost::intrusive_ptr<EventAnimator> deaf(new EventAnimator(false, true), false);
    boost::intrusive_ptr<EventAnimator> declines(new EventAnimator(true, false), false);
    boost::intrusive_ptr<EventAnimator> takes(new EventAnimator(true, true), false);
    boost::intrusive_ptr<EventAnimator> last(new EventAnimator(true, true), false);
    for (ISceneNodeAnimator* animator : {deaf.get(), declines.get(), takes.get(), last.get()})
    {
        camera->addAnimator(animator);
    }
    // Goes in through the generic receiver interface, which has to lead to the same walk as the
    // camera's own onEvent. The walk follows the order of adding and stops at the first animator
    // that answers true, so the last is not reached.
    EXPECT_TRUE(static_cast<IEventReceiver*>(camera.get())->OnEvent(event));
    EXPECT_EQ(deaf->asked, 0);
    EXPECT_EQ(declines->asked, 1);
    EXPECT_EQ(takes->asked, 1);
    EXPECT_EQ(last->asked, 0);

    // The camera's own switch comes before its animators: when it is off, none is asked and the
    // event is not handled.
    camera->setInputReceiverEnabled(false);
    EXPECT_FALSE(camera->onEvent(event));
    EXPECT_EQ(declines->asked, 1);
    camera->removeAnimators();
}

TEST(Camera, AnimatorsChangingTheListDuringAnEventAreWalkedSafely)
{
    // The camera holds the only references: an animator that removes itself
    // and the next one while it handles an event must not leave the walk on
    // a released entry; an animator added meanwhile is asked in turn.
    auto camera = makeCamera({0, 0, 0}, {0, 0, 100});
    auto* remover = new EventAnimator(true, false);
    auto* removed = new EventAnimator(true, true);
    auto* last = new EventAnimator(true, false);
    auto* added = new EventAnimator(true, true);
    for (EventAnimator* animator : {remover, removed, last})
    {
        camera->addAnimator(animator);
        // Leaves the camera's reference as the only one, so removal from the list really destroys
        // the animator.
        animator->drop();
    }
    // Adds a reference, as the counter is read after the event. The next line adopts instead,
    // because added still has its creation reference.
    boost::intrusive_ptr<EventAnimator> keepLast(last);
    boost::intrusive_ptr<EventAnimator> keepAdded(added, false);
    // The list goes from remover, removed, last to last, added while the first entry is being
    // asked. The addition comes first, so the list may also reallocate under the walk.
    remover->whenAsked = [&camera, remover, removed, added]
    {
        camera->addAnimator(added);
        camera->removeAnimator(removed);
        camera->removeAnimator(remover);
    };
    // last declines and added takes the event, which makes the result true. From here on remover
    // and removed may be gone and must not be touched.
    EXPECT_TRUE(camera->onEvent(SEvent{}));
    EXPECT_EQ(last->asked, 1);
    EXPECT_EQ(added->asked, 1);
    EXPECT_EQ(camera->getAnimators().size(), 2u);
    camera->removeAnimators();
}

TEST(Camera, OnlyTheActiveCameraTakesTheCameraPass)
{
    FakeSceneManager manager;
    auto camera = makeCamera({0, 0, 0}, {0, 0, 100});
    camera->setSceneManager(&manager);
    camera->setPosition(0, 0, -5);
    // The new position is local until this call; without it the frustum checked below would still
    // be placed at the old point.
    camera->updateAbsolutePosition(false);

    // An inactive camera registers for no pass but still refreshes its frustum, so culling or
    // switching to it finds current data.
    EXPECT_TRUE(camera->onRegisterSceneNode());
    EXPECT_TRUE(manager.registrations.empty());
    EXPECT_EQ(camera->getViewFrustum()->cameraPosition, core::vector3df(0, 0, -5));

    manager.activeCamera = camera.get();
    EXPECT_TRUE(camera->onRegisterSceneNode());
    expectOwnRegistration(manager, camera.get(), ESNRP_CAMERA);
    camera->setSceneManager(nullptr);
}

TEST(Camera, RenderHandsProjectionAndViewToTheDriver)
{
    FakeSceneManager manager;
    auto camera = makeCamera({1, 2, 3}, {0, 0, 100});
    camera->setSceneManager(&manager);
    camera->recalculateMatrices();
    // The manager has no driver yet: render must return without using one.
    camera->render(nullptr);

    video::test::CCountingDriver driver;
    manager.driver = &driver;
    camera->render(nullptr);
    // Tolerance 0, because the matrices are handed over and not recomputed.
    expectMatrixNear(driver.getTransform(video::ETS_PROJECTION), toGlm(camera->getProjectionMatrix()), 0.0f);
    expectMatrixNear(driver.getTransform(video::ETS_VIEW), toGlm(camera->getViewMatrix()), 0.0f);
    camera->setSceneManager(nullptr);
}

TEST(Camera, RemovingTheActiveCameraClearsItFirst)
{
    FakeSceneManager manager;
    boost::intrusive_ptr<CEmptySceneNode> root(new CEmptySceneNode(0), false);
    root->setSceneManager(&manager);
    auto camera = makeCamera({0, 0, 0}, {0, 0, 100});
    // The root takes its own reference. The test keeps another, so the camera outlives its removal
    // and can be made active again further down.
    root->addChild(camera.get());
    manager.activeCamera = camera.get();
    camera->remove();
    // The manager must not go on pointing at a camera that has left the scene.
    EXPECT_EQ(manager.activeCamera, nullptr);
    EXPECT_TRUE(root->getChildren().empty());

    // Another camera's removal leaves the active one alone.
    auto other = makeCamera({0, 0, 0}, {0, 0, 100});
    root->addChild(other.get());
    // The active camera need not be in the tree, so this isolates the comparison: removing other
    // may clear the entry only if it is other itself.
    manager.activeCamera = camera.get();
    other->remove();
    EXPECT_EQ(manager.activeCamera, camera.get());
    root->setSceneManager(nullptr);
}

} // namespace
} // namespace scenetest
