/*
 * Chooses the render passes a mesh node is entered for, and binds one buffer's material before
 * drawing. Registration sorts the mesh's materials by the blend state of their technique's first
 * pass; binding pairs a material with the attribute map found under the same buffer index. Nothing
 * is kept between calls, so a changed technique counts from the next registration on.
 */
#include "engine/scene/MeshNodeDrawing.h"

#include "engine/scene/IMesh.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

namespace travik::scene
{

bool isTransparentMaterial(const video::CMaterial& material)
{
    const video::CMaterialRenderer& renderer = *material.getMaterialRenderer();
    const std::uint8_t technique = material.getTechnique();
    // The technique number is checked before it serves as an index; one out of range, or without
    // passes, has no first pass to ask and counts as solid.
    if (technique >= renderer.getTechniqueCount() || renderer.getTechnique(technique).PassCount == 0)
    {
        return false;
    }
    return renderer.getPass(technique, 0).RenderState.BlendEnable != 0;
}

void registerMeshPasses(ISceneManager& manager, ISceneNode* node, const IMesh& mesh)
{
    bool solid = false;
    bool transparent = false;
    // Stops once both kinds are found, since further materials cannot change the outcome.
    for (std::uint32_t i = 0; i < mesh.getMeshBufferCount() && !(solid && transparent); ++i)
    {
        if (const boost::intrusive_ptr<video::CMaterial> material = mesh.getMaterial(i))
        {
            (isTransparentMaterial(*material) ? transparent : solid) = true;
        }
    }
    const auto enter = [&](E_SCENE_NODE_RENDER_PASS pass) {
        manager.registerNodeForRendering(node, nullptr, nullptr, pass, nullptr, 0x7FFFFFFF);
    };
    if (solid)
    {
        enter(ESNRP_SOLID);
    }
    if (transparent)
    {
        enter(ESNRP_TRANSPARENT);
    }
    // Independent of the materials: a caster whose buffers all lack one is still entered here.
    if ((node->getFlags() & ISceneNode::ESNF_SHADOW_CASTER) != 0)
    {
        enter(ESNRP_SHADOW_CASTER);
    }
}

void setBufferMaterial(video::IVideoDriver& driver, const IMesh& mesh, std::uint32_t index,
                       const boost::intrusive_ptr<video::CMaterial>& material)
{
    const std::uint8_t technique = material->getTechnique();
    const boost::intrusive_ptr<video::CMaterialVertexAttributeMap> map = mesh.getMaterialVertexAttributeMap(index);
    // The map has a renderer of its own, so its technique count is tested separately: with 2
    // techniques there, technique 2 passes null.
    const bool mapHasTechnique = map != nullptr && technique < map->getMaterialRenderer()->getTechniqueCount();
    driver.setMaterial(material, technique, mapHasTechnique ? map->getMaps(technique) : nullptr);
}

} // namespace travik::scene
