/*
 * Projects a world-space point to whole pixel coordinates within the viewport of the driver's
 * current render target. The given camera, or else the scene's active one, supplies the view and
 * projection matrices, whose product yields homogeneous coordinates that are divided by w and
 * scaled to the viewport. Two off-screen positions act as failure answers: -1000 when the manager,
 * driver or camera is absent, and -10000 for a point behind the camera.
 */
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"

#include <cmath>

namespace travik::scene
{

core::position2d<std::int32_t>
CSceneCollisionManager::getScreenCoordinatesFrom3DPosition(const core::vector3df& position,
                                                           const ICameraSceneNode* camera) const
{
    const core::position2d<std::int32_t> none(-1000, -1000);
    video::IVideoDriver* driver = m_driver != nullptr ? m_driver : (m_sceneManager ? m_sceneManager->getVideoDriver() : nullptr);
    if (m_sceneManager == nullptr || driver == nullptr)
    {
        return none;
    }
    if (camera == nullptr)
    {
        camera = m_sceneManager->getActiveCamera();
    }
    if (camera == nullptr)
    {
        return none;
    }
    // Without a render target both halves stay 0, so points in front of the camera map to (0, 0).
    std::int32_t halfWidth = 0;
    std::int32_t halfHeight = 0;
    if (const video::IRenderTarget* target = driver->getCurrentRenderTarget())
    {
        halfWidth = target->getViewport().getWidth() / 2;
        halfHeight = target->getViewport().getHeight() / 2;
    }
    const core::matrix4& projection = camera->getProjectionMatrix();
    const core::matrix4& view = camera->getViewMatrix();
    core::matrix4 m(core::matrix4::EM4_NOTHING);
    if (view.getIdentityFlag())
    {
        m = projection;
    }
    else if (projection.getIdentityFlag())
    {
        m = view;
    }
    else
    {
        m.setbyproduct_nocheck(projection, view);
    }
    const float x = m[0] * position.x + m[4] * position.y + m[8] * position.z + m[12];
    const float y = m[1] * position.x + m[5] * position.y + m[9] * position.z + m[13];
    const float w = m[3] * position.x + m[7] * position.y + m[11] * position.z + m[15];
    if (w < 0.0f)
    {
        return core::position2d<std::int32_t>(-10000, -10000);
    }
    // A point in the camera plane is taken as it stands.
    const float zDiv = w == 0.0f ? 1.0f : 1.0f / w;
    // With halfWidth 400, x 1 and w 2 the column is 400 + floor(200.5) = 600. The y term is
    // subtracted because rows count downwards.
    return core::position2d<std::int32_t>(
        halfWidth + static_cast<std::int32_t>(std::floor(0.5f + zDiv * static_cast<float>(halfWidth) * x)),
        halfHeight - static_cast<std::int32_t>(std::floor(0.5f + static_cast<float>(halfHeight) * zDiv * y)));
}

} // namespace travik::scene
