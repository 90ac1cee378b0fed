/*
 * Records the materials below the effect nodes and level objects that have a diffuse colour
 * parameter, then writes flash colours into them or sets them back to white. Init fills the node
 * pointers and the record map that the other methods read, so it has to come first. Recolouring
 * walks the scene trees again and touches recorded materials only, while restoring goes over the
 * map alone.
 */
#include "game/track/SceneMaterialColors.h"

#include "engine/scene/ISceneNode.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "game/level/SceneHelper.h"

namespace
{

using travik::scene::ISceneNode;
using travik::video::CMaterial;

// A material without a renderer gives the invalid id too, so callers can skip it by the id alone.
std::uint16_t diffuseParameter(const CMaterial& material)
{
    const auto& renderer = material.getMaterialRenderer();
    return renderer ? renderer->getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0)
                    : travik::video::InvalidParameterId;
}

// The material must have a renderer; callers make sure of it by getting a valid id first.
void putFlashColor(CMaterial& material, std::uint16_t id, const travik::core::vector4df& colour)
{
    const travik::video::SShaderParameterDef* definition = material.getMaterialRenderer()->getParameterDef(id);
    if (!definition)
        return;
    // A float4 parameter takes the factor as it is; other types get a byte colour, where 0.5
    // becomes 127 because the cast cuts the fraction.
    if (definition->ValueType == travik::video::ESPVT_FLOAT4)
        material.setParameter(id, 0u, colour);
    else
        material.setParameterCvt(id, 0u,
                                 travik::video::SColor(static_cast<std::uint32_t>(colour.x * 255.0f),
                                                       static_cast<std::uint32_t>(colour.y * 255.0f),
                                                       static_cast<std::uint32_t>(colour.z * 255.0f),
                                                       static_cast<std::uint32_t>(colour.w * 255.0f)));
}

} // namespace

void SceneMaterialColors::Init(ISceneNode* const (&nodes)[5], std::vector<ISceneNode*> levelObjects)
{
    m_records.clear();
    for (int i = 0; i < 5; ++i)
        m_nodes[i] = nodes[i];
    m_levelObjects = std::move(levelObjects);
    auto record = [this](ISceneNode* node) {
        for (std::uint32_t i = 0; i < node->getMaterialCount(); ++i)
        {
            boost::intrusive_ptr<CMaterial> material = node->getMaterial(i);
            // Keyed by pointer, so a material shared by several nodes is recorded once; the held
            // reference keeps it alive.
            if (material && diffuseParameter(*material) != travik::video::InvalidParameterId)
                m_records[material.get()] = material;
        }
    };
    for (ISceneNode* node : m_nodes)
        SceneHelper::ForEachNode(node, record);
    for (ISceneNode* node : m_levelObjects)
        SceneHelper::ForEachNode(node, record);
}

void SceneMaterialColors::RestoreColors()
{
    const travik::core::vector4df white(1.0f, 1.0f, 1.0f, 1.0f);
    for (auto& [key, material] : m_records)
    {
        const std::uint16_t id = diffuseParameter(*material);
        if (id == travik::video::InvalidParameterId)
            continue;
        putFlashColor(*material, id, white);
        // The parameter found by name may differ from the one found by type; it is whitened too,
        // but not twice when both ids agree.
        const std::uint16_t named = material->getMaterialRenderer()->getParameterID("Diffuse Color");
        if (named != travik::video::InvalidParameterId && named != id)
            putFlashColor(*material, named, white);
    }
}

void SceneMaterialColors::setTree(ISceneNode* root, const travik::core::vector4df& factor)
{
    SceneHelper::ForEachNode(root, [&](ISceneNode* node) {
        for (std::uint32_t i = 0; i < node->getMaterialCount(); ++i)
        {
            boost::intrusive_ptr<CMaterial> material = node->getMaterial(i);
            // Unrecorded materials are left alone, since RestoreColors would not reach them.
            if (!material || m_records.count(material.get()) == 0)
                continue;
            const std::uint16_t id = diffuseParameter(*material);
            if (id != travik::video::InvalidParameterId)
                putFlashColor(*material, id, factor); // the recorded colour is white
        }
    });
}

void SceneMaterialColors::SetNodeColor(int node, const travik::core::vector4df& factor)
{
    if (node >= 0 && node < 5)
    {
        setTree(m_nodes[node], factor);
        return;
    }
    for (ISceneNode* object : m_levelObjects)
        setTree(object, factor);
}
