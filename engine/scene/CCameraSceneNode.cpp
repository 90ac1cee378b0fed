/*
 * Keeps a camera's projection, view and derived matrices together with its view frustum, and hands
 * projection and view to the driver. The projection is rebuilt when its inputs change, as on
 * loading or a change of scene manager, while the view follows the node's position and target and
 * is rebuilt at each registration. All of them live in m_viewArea and depend on each other in
 * order: projection and view first, then their product, then the frustum taken from that product.
 */
#include "engine/scene/CCameraSceneNode.h"

#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNodeAnimator.h"
#include "engine/scene/ISceneNodeWalks.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"

#include <cmath>
#include <limits>

namespace travik::scene
{

CCameraSceneNode::CCameraSceneNode(std::int32_t id, const core::vector3df& position,
                                   const core::vector3df& lookAt, bool farToInfinity)
    : ICameraSceneNode(id, position), m_target(lookAt), m_farToInfinity(farToInfinity)
{
    declareBaseTransform(typeid(CCameraSceneNode));
    // Named with its class because a virtual call in a constructor does not reach a derived class
    // anyway. The view matrix waits for recalculateMatrices.
    CCameraSceneNode::recalculateProjectionMatrix();
    setAutomaticCulling(EAC_OFF);
}

// The matrices are not written: reading rebuilds the projection from these values, and the next
// registration rebuilds the view.
void CCameraSceneNode::serializeAttributes(io::IAttributes* out,
                                           io::SAttributeReadWriteOptions* options) const
{
    ISceneNode::serializeAttributes(out, options);
    out->addVector3d("Target", m_target, false);
    out->addVector3d("UpVector", m_upVector, false);
    out->addFloat("Fovy", m_fovy, false);
    out->addFloat("Aspect", m_aspect, false);
    out->addFloat("ZNear", m_zNear, false);
    out->addFloat("ZFar", m_zFar, false);
}

void CCameraSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    ISceneNode::deserializeAttributes(in, options);
    m_target = in->getVector3d("Target");
    m_upVector = in->getVector3d("UpVector");
    m_fovy = in->getFloat("Fovy");
    // The stored aspect ratio is ignored: the render target's shape decides.
    aspectFromRenderTarget();
    m_zNear = in->getFloat("ZNear");
    m_zFar = in->getFloat("ZFar");
    // Has to follow the reads above, since the field of view, the aspect ratio and both plane
    // distances enter the projection.
    recalculateProjectionMatrix();
    recalculateViewArea();
}

bool CCameraSceneNode::onRegisterSceneNode()
{
    // Done for inactive cameras too, so their view matrix and frustum follow the node; only the
    // active camera is entered for rendering.
    recalculateMatrices();
    ISceneManager* manager = getSceneManager();
    if (manager != nullptr && manager->getActiveCamera() == this)
    {
        manager->registerNodeForRendering(this, nullptr, nullptr, ESNRP_CAMERA, nullptr,
                                          std::numeric_limits<std::int32_t>::max());
    }
    return true;
}

// Loads matrices computed earlier and calculates nothing, so onRegisterSceneNode must have run
// after the camera last moved.
void CCameraSceneNode::render(void*)
{
    video::IVideoDriver* driver =
        getSceneManager() != nullptr ? getSceneManager()->getVideoDriver() : nullptr;
    if (driver == nullptr)
    {
        return;
    }
    driver->setTransform(video::ETS_PROJECTION, m_viewArea.matrices[SViewFrustum::EM_PROJECTION]);
    driver->setTransform(video::ETS_VIEW, m_viewArea.matrices[SViewFrustum::EM_VIEW]);
}

void CCameraSceneNode::remove()
{
    ISceneManager* manager = getSceneManager();
    if (manager != nullptr && manager->getActiveCamera() == this)
    {
        // Cleared before the node leaves its parent, or the manager would go on using a camera
        // that is no longer in the scene. Nothing touches this object after ISceneNode::remove,
        // since its parent's reference may have been the last.
        manager->setActiveCamera(nullptr);
    }
    ISceneNode::remove();
}

// Another manager can bring another driver and render target, so the aspect ratio is taken anew
// before the projection that uses it.
void CCameraSceneNode::onChangedSceneManager()
{
    aspectFromRenderTarget();
    recalculateProjectionMatrix();
    recalculateViewArea();
}

void CCameraSceneNode::aspectFromRenderTarget()
{
    // Set first, so that without a manager, driver or target the ratio is 4:3 and not one left
    // from an earlier target.
    m_aspect = 4.0f / 3.0f;
    video::IVideoDriver* driver =
        getSceneManager() != nullptr ? getSceneManager()->getVideoDriver() : nullptr;
    const video::IRenderTarget* target = driver != nullptr ? driver->getCurrentRenderTarget() : nullptr;
    if (target != nullptr)
    {
        const core::dimension2d<std::int32_t>& size = target->getSize();
        // Converted before dividing: 1920 by 1080 gives about 1.78, where integer division would
        // give 1.
        m_aspect = static_cast<float>(size.width) / static_cast<float>(size.height);
    }
}

// The matrix lasts until recalculateProjectionMatrix next runs, which builds it from the camera's
// own values again. The product and the frustum take it up in recalculateMatrices.
void CCameraSceneNode::setProjectionMatrix(const core::matrix4& projection, bool orthogonal)
{
    m_isOrthogonal = orthogonal;
    m_viewArea.matrices[SViewFrustum::EM_PROJECTION] = projection;
}

const core::matrix4& CCameraSceneNode::getProjectionMatrix() const
{
    return m_viewArea.matrices[SViewFrustum::EM_PROJECTION];
}

const core::matrix4& CCameraSceneNode::getViewMatrix() const
{
    return m_viewArea.matrices[SViewFrustum::EM_VIEW];
}

bool CCameraSceneNode::onEvent(const SEvent& event)
{
    if (!m_inputReceiverEnabled)
    {
        return false;
    }
    // An animator may add or remove animators while it handles the event.
    return findAnimator([&event](ISceneNodeAnimator* animator)
                        { return animator->isEventReceiverEnabled() && animator->onEvent(event); });
}

void CCameraSceneNode::recalculateProjectionMatrix()
{
    core::matrix4& projection = m_viewArea.matrices[SViewFrustum::EM_PROJECTION];
    // The orthogonal case takes precedence over the infinite far plane. m_mag is half the height
    // of the visible area: with m_mag 10 and aspect 1.5 it is 30 wide and 20 high.
    if (isOrthogonal())
    {
        projection = core::buildProjectionMatrixOrtho(2.0f * m_mag * m_aspect, 2.0f * m_mag, m_zNear, m_zFar);
    }
    else if (m_farToInfinity)
    {
        // Takes no far distance, so m_zFar has no effect in this mode.
        projection = core::buildProjectionMatrixPerspectiveFovInfinity(m_fovy, m_aspect, m_zNear);
    }
    else
    {
        projection = core::buildProjectionMatrixPerspectiveFov(m_fovy, m_aspect, m_zNear, m_zFar);
    }
}

// Rebuilds what depends on the camera's place and target. The projection is used as it stands and
// must be current before this call.
void CCameraSceneNode::recalculateMatrices()
{
    const core::vector3df position = getAbsolutePosition();
    core::vector3df direction = m_target - position;
    direction.normalize();
    core::vector3df up = m_upVector;
    up.normalize();
    // Looking along the up vector leaves the look-at without a side axis.
    const float dot = std::abs(direction.dotProduct(up));
    // The absolute value covers looking both along and against the up vector. Looking straight
    // down with up (0, 1, 0) gives 1, and up is tilted to (0.5, 1, 0). This is a local copy;
    // m_upVector keeps its value.
    if (dot + 0.000001f >= 1.0f && dot - 0.000001f <= 1.0f)
    {
        up.x += 0.5f;
    }

    core::matrix4* matrices = m_viewArea.matrices;
    matrices[SViewFrustum::EM_VIEW] = core::buildCameraLookAtMatrix(position, m_target, up);
    matrices[SViewFrustum::EM_VIEW_PROJECTION].setbyproduct_nocheck(matrices[SViewFrustum::EM_PROJECTION],
                                                                    matrices[SViewFrustum::EM_VIEW]);
    core::matrix4& inverse = matrices[SViewFrustum::EM_VIEW_INVERSE];
    inverse = matrices[SViewFrustum::EM_VIEW];
    // The identity is its own inverse, so the copy made above is already the result.
    if (!inverse.getIdentityFlag())
    {
        inverse.makeInverse();
    }
    // Comes last because it reads the product of projection and view set above.
    recalculateViewArea();
}

// Does not form the product itself: a caller that has changed only the projection gets the frustum
// of the product last built.
void CCameraSceneNode::recalculateViewArea()
{
    m_viewArea.cameraPosition = getAbsolutePosition();
    m_viewArea.setFrom(m_viewArea.matrices[SViewFrustum::EM_VIEW_PROJECTION]);
}

} // namespace travik::scene
