/*
 * Builds the sky and lens-flare nodes and, each time the sky is registered for drawing, first
 * moves it to the active camera's absolute position and then hands over to the mesh node's own
 * registration.
 */
#include "game/track/TrackSceneNodes.h"

#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"

SkyBoxSceneNode::SkyBoxSceneNode(const boost::intrusive_ptr<travik::scene::IMesh>& mesh, std::int32_t id,
                                 const travik::core::vector3df& position,
                                 const travik::core::quaternion& rotation,
                                 const travik::core::vector3df& scale)
    : CMeshSceneNode(mesh, id, position, rotation, scale)
{
    // The sky is never culled: the camera is always inside it.
    setAutomaticCulling(travik::scene::EAC_OFF);
}

bool SkyBoxSceneNode::onRegisterSceneNode()
{
    travik::scene::ISceneManager* manager = getSceneManager();
    travik::scene::ICameraSceneNode* camera = manager != nullptr ? manager->getActiveCamera() : nullptr;
    if (camera != nullptr)
    {
        // The absolute transform is refreshed right after the move and before the base class
        // registers the node, so that registration sees the new place. Without a manager or an
        // active camera the sky stays where it was.
        setPosition(camera->getAbsolutePosition());
        updateAbsolutePosition(false);
    }
    return CMeshSceneNode::onRegisterSceneNode();
}

LensFlareSceneNode::LensFlareSceneNode(travik::video::IVideoDriver*,
                                       const boost::intrusive_ptr<travik::video::ITexture>& texture,
                                       const travik::core::vector3df& sunPosition)
    : CEmptySceneNode(-1), m_texture(texture), m_sunPosition(sunPosition)
{
}
