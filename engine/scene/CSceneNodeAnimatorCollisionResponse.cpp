/*
 * Runs the movement that other code gave a node through a collision query once per frame. setNode
 * records the position and clocks that frames are measured from; animateNode takes the change
 * since the last position as the velocity, adds gravity, and writes back where the query ends.
 * That result becomes the next frame's last position, so a correction is not mistaken for new
 * movement. The falling flag and the fall start time carry over between frames to make the pull
 * grow.
 */
#include "engine/scene/CSceneNodeAnimatorCollisionResponse.h"

#include "engine/core/Timer.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ITriangleSelector.h"

namespace travik::scene
{

CSceneNodeAnimatorCollisionResponse::CSceneNodeAnimatorCollisionResponse(
    CSceneManager* sceneManager, ITriangleSelector* world, ISceneNode* node,
    const core::vector3df& ellipsoidRadius, const core::vector3df& gravity,
    const core::vector3df& ellipsoidTranslation, float slidingSpeed)
    : m_radius(ellipsoidRadius), m_gravity(gravity * 0.001f), m_translation(ellipsoidTranslation),
      m_world(world), m_sceneManager(sceneManager), m_slidingSpeed(slidingSpeed)
{
    setNode(node);
}

CSceneNodeAnimatorCollisionResponse::~CSceneNodeAnimatorCollisionResponse() = default;

void CSceneNodeAnimatorCollisionResponse::setNode(ISceneNode* node)
{
    m_node = node;
    if (m_node != nullptr)
    {
        m_lastPosition = m_node->getPosition();
        // Remembered here so that animateNode tries the cast to a camera only for nodes of the
        // camera type.
        m_isCamera = m_node->getType() == ESNT_CAMERA;
    }
    m_lastTime = m_fallStartTime = currentTime();
}

// The clock of the frames to come: the scene time that the scene manager
// hands to animateNode, so that the first frame's step is measured on the
// same clock. The engine timer stands in only without a scene manager.
std::uint32_t CSceneNodeAnimatorCollisionResponse::currentTime() const
{
    return m_sceneManager != nullptr ? m_sceneManager->getAnimationTime() : os::Timer::getTime();
}

void CSceneNodeAnimatorCollisionResponse::onUnbind(ISceneNode* node)
{
    // Another node's unbinding leaves the attachment alone. After a match, the next animateNode
    // call with a node attaches afresh through setNode.
    if (node == m_node)
    {
        m_node = nullptr;
    }
}

void CSceneNodeAnimatorCollisionResponse::setWorld(ITriangleSelector* world)
{
    // A fall measured against the previous world ends here, and both clocks restart so the time
    // before the change does not enter the next frame's step.
    m_falling = false;
    m_lastTime = m_fallStartTime = currentTime();
    m_world = world;
}

void CSceneNodeAnimatorCollisionResponse::animateNode(ISceneNode* node, std::uint32_t timeMs)
{
    // A different node is only attached on this frame. It has no earlier position to measure a
    // velocity from, so collision starts with the following frame.
    if (node != m_node)
    {
        setNode(node);
        return;
    }
    if (!m_world || m_node == nullptr)
    {
        return;
    }
    const std::uint32_t frameMs = timeMs - m_lastTime;
    m_lastTime = timeMs;

    core::vector3df position = m_node->getPosition();
    const core::vector3df velocity = position - m_lastPosition;
    core::vector3df gravity = m_gravity;
    // On the ground the plain stored gravity is applied, enough to notice when the floor is gone.
    // With a stored pull of -0.01 and a fall begun one 16 ms frame ago, the factor is 16 * 16 =
    // 256 and the pull -2.56.
    if (m_falling)
    {
        // The pull grows with the time spent falling (unsigned arithmetic,
        // wrapping like the clock).
        gravity *= static_cast<float>((timeMs - m_fallStartTime) * frameMs);
    }

    if (velocity + gravity != core::vector3df(0.0f, 0.0f, 0.0f))
    {
        CSceneCollisionManager* collision =
            m_sceneManager != nullptr ? m_sceneManager->getSceneCollisionManager() : nullptr;
        if (collision != nullptr)
        {
            core::triangle3df triangle = m_refTriangle;
            bool falling = false;
            // The query starts from the last position, not the current one, because the velocity
            // already holds the way between them. The translation is subtracted to reach the
            // ellipsoid's centre and added back to return to the node's position.
            position =
                collision->getCollisionResultPosition(m_world.get(), m_lastPosition - m_translation, m_radius,
                                                      velocity, triangle, falling, m_slidingSpeed, gravity) +
                m_translation;
            if (falling)
            {
                // Only the change from standing to falling sets the start time; setting it every
                // frame would keep the pull from growing.
                if (!m_falling)
                {
                    m_fallStartTime = timeMs;
                }
                m_falling = true;
            }
            else
            {
                m_falling = false;
            }
            m_node->setPosition(position);
        }
    }

    if (m_animateCameraTarget && m_isCamera)
    {
        if (auto* camera = dynamic_cast<ICameraSceneNode*>(m_node))
        {
            // What the query changed beyond the requested movement: moved from x 0 to 5 but
            // stopped at 3, the node gives 3 - 0 - 5 = -2. Shifting the target by the same amount
            // keeps the viewing direction.
            const core::vector3df correction = m_node->getPosition() - m_lastPosition - velocity;
            camera->setTarget(camera->getTarget() + correction);
        }
    }
    m_lastPosition = m_node->getPosition();
}

ISceneNodeAnimator* CSceneNodeAnimatorCollisionResponse::createClone()
{
    // The constructor multiplies gravity by 0.001, so the stored value is scaled back up first.
    return new CSceneNodeAnimatorCollisionResponse(m_sceneManager, m_world.get(), m_node, m_radius,
                                                   m_gravity * 1000.0f, m_translation, m_slidingSpeed);
}

void CSceneNodeAnimatorCollisionResponse::serializeAttributes(io::IAttributes* out,
                                                              io::SAttributeReadWriteOptions*) const
{
    if (out == nullptr)
    {
        return;
    }
    out->addVector3d("Radius", m_radius, false);
    out->addVector3d("Gravity", m_gravity, false);
    out->addVector3d("Translation", m_translation, false);
    out->addBool("AnimateCameraTarget", m_animateCameraTarget, false);
}

void CSceneNodeAnimatorCollisionResponse::deserializeAttributes(io::IAttributes* in,
                                                                io::SAttributeReadWriteOptions*)
{
    if (in == nullptr)
    {
        return;
    }
    m_radius = in->getVector3d("Radius");
    // Read in the stored unit, as it was written, so no scaling is applied.
    m_gravity = in->getVector3d("Gravity");
    m_translation = in->getVector3d("Translation");
    m_animateCameraTarget = in->getBool("AnimateCameraTarget");
}

} // namespace travik::scene
