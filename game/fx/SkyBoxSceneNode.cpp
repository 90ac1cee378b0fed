/*
 * Keeps a sky mesh around the viewer, with the scene drawn over it. Construction prepares the
 * materials, registration queues the whole node as a single entry, and each draw overwrites the
 * absolute transformation from the active camera before the base class draws the mesh.
 */
#include "game/fx/SkyBoxSceneNode.h"

#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

SkyBoxSceneNode::SkyBoxSceneNode(const boost::intrusive_ptr<travik::scene::IMesh>& mesh, std::int32_t id,
                                 const travik::core::vector3df& position, const travik::core::quaternion& rotation,
                                 const travik::core::vector3df& scale)
    : CMeshSceneNode(mesh, id, position, rotation, scale)
{
    setAutomaticCulling(travik::scene::EAC_OFF);
    for (std::uint32_t i = 0; i < getMaterialCount(); ++i)
    {
        const boost::intrusive_ptr<travik::video::CMaterial> material = getMaterial(i);
        if (material == nullptr)
        {
            continue;
        }
        const travik::video::CMaterialRenderer& renderer = *material->getMaterialRenderer();
        const std::uint8_t technique = material->getTechnique();
        if (technique >= renderer.getTechniqueCount() || renderer.getTechnique(technique).PassCount == 0)
        {
            continue;
        }
        // The pass is reached through the renderer, so the change applies to whatever else draws
        // with that pass. The two dirty marks must go with it, or the cached state and its hash
        // would still describe the old setting.
        travik::video::SRenderPass& pass = renderer.getPass(technique, 0);
        if (pass.RenderState.DepthTestEnable != 0)
        {
            pass.RenderState.DepthTestEnable = 0;
            pass.RenderStateDirty = 1;
            pass.HashCodeDirty = 1;
        }
    }
}

bool SkyBoxSceneNode::onRegisterSceneNode()
{
    if (travik::scene::ISceneManager* manager = getSceneManager())
    {
        manager->registerNodeForRendering(this, nullptr, nullptr, travik::scene::ESNRP_SKY_BOX, nullptr, 0x7FFFFFFF);
    }
    return true;
}

void SkyBoxSceneNode::render(void* renderData)
{
    travik::scene::ISceneManager* manager = getSceneManager();
    const travik::scene::ICameraSceneNode* camera = manager != nullptr ? manager->getActiveCamera() : nullptr;
    if (camera == nullptr)
    {
        return;
    }
    // Only a translation goes in, so the position, rotation and scale given to the constructor
    // have no part in this matrix.
    travik::core::matrix4 centred;
    centred.setTranslation(camera->getAbsolutePosition());
    setAbsoluteTransformation(centred);
    CMeshSceneNode::render(renderData);
}
