/*
 * Draws a mesh in a chosen colour by writing that colour into material 0 before the base class
 * draws and white after it. The road-effect kind also edits the render state of the passes its
 * mesh uses, off at construction and on at destruction, and picks its own render lists at
 * registration. Both kinds reach a material's parameters or first pass through its renderer, so
 * the helpers at the top cope with a renderer that lacks the parameter or the pass.
 */
#include "game/fx/ColoredSceneNode.h"

#include "engine/scene/IMesh.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "game/fx/CustomSceneManager.h"

namespace
{

constexpr std::uint16_t NoColorParameter = 0xFFFF;

// Null when the material's technique number is past the renderer's table or the technique has no
// passes. setDepthTest then skips the material, while onRegisterSceneNode counts it as opaque. The
// material itself must have a renderer.
travik::video::SRenderPass* firstPassOf(const travik::video::CMaterial& material)
{
    const travik::video::CMaterialRenderer& renderer = *material.getMaterialRenderer();
    const std::uint8_t technique = material.getTechnique();
    if (technique >= renderer.getTechniqueCount() || renderer.getTechnique(technique).PassCount == 0)
    {
        return nullptr;
    }
    return &renderer.getPass(technique, 0);
}

// Sets the material's first "Diffuse Color" parameter from 0..255 channels.
void putDiffuseColor(travik::video::CMaterial& material, const std::int32_t (&rgba)[4])
{
    const travik::video::CMaterialRenderer& renderer = *material.getMaterialRenderer();
    const std::uint16_t id = renderer.getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0);
    const travik::video::SShaderParameterDef* definition = id != NoColorParameter ? renderer.getParameterDef(id)
                                                                                   : nullptr;
    if (definition == nullptr)
    {
        return;
    }
    // A four-float parameter takes each channel divided by 255, so 51 becomes 0.2 and values above
    // 255 go past 1. Other types take a byte colour that keeps the low eight bits, so 256 wraps to
    // 0.
    if (definition->ValueType == travik::video::ESPVT_FLOAT4)
    {
        material.setParameter(id, 0u,
                              travik::core::vector4d<float>(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f,
                                                            rgba[3] / 255.0f));
    }
    else
    {
        material.setParameterCvt(id, 0u,
                                 travik::video::SColor(rgba[0] & 0xFF, rgba[1] & 0xFF, rgba[2] & 0xFF,
                                                       rgba[3] & 0xFF));
    }
}

} // namespace

ColoredSceneNode::ColoredSceneNode(const boost::intrusive_ptr<travik::scene::IMesh>& mesh, std::int32_t id,
                                   const travik::core::vector3df& position, const travik::core::quaternion& rotation,
                                   const travik::core::vector3df& scale)
    : CMeshSceneNode(mesh, id, position, rotation, scale)
{
}

void ColoredSceneNode::setDiffuseColor(std::int32_t red, std::int32_t green, std::int32_t blue, std::int32_t alpha)
{
    m_diffuseColor[0] = red;
    m_diffuseColor[1] = green;
    m_diffuseColor[2] = blue;
    m_diffuseColor[3] = alpha;
}

void ColoredSceneNode::render(void* renderData)
{
    // Held for the draw: the mesh's material may be swapped meanwhile.
    const boost::intrusive_ptr<travik::video::CMaterial> material = getMaterial(0);
    if (material != nullptr)
    {
        putDiffuseColor(*material, m_diffuseColor);
    }
    CMeshSceneNode::render(renderData);
    // White goes back whatever the parameter held before, so the tint does not carry over to other
    // draws with the same material.
    if (material != nullptr)
    {
        putDiffuseColor(*material, {255, 255, 255, 255});
    }
}

RoadEffectSceneNode::RoadEffectSceneNode(const boost::intrusive_ptr<travik::scene::IMesh>& mesh, std::int32_t id,
                                         const travik::core::vector3df& position,
                                         const travik::core::quaternion& rotation,
                                         const travik::core::vector3df& scale)
    : ColoredSceneNode(mesh, id, position, rotation, scale)
{
    setDepthTest(false);
}

RoadEffectSceneNode::~RoadEffectSceneNode()
{
    setDepthTest(true);
}

void RoadEffectSceneNode::setDepthTest(bool on)
{
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = getMesh();
    if (mesh == nullptr)
    {
        return;
    }
    for (std::uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i)
    {
        const boost::intrusive_ptr<travik::video::CMaterial> material = mesh->getMaterial(i);
        travik::video::SRenderPass* pass = material != nullptr ? firstPassOf(*material) : nullptr;
        // A pass already in the wanted state is left alone, so buffers that share one pass change
        // it and mark it dirty just once.
        if (pass == nullptr || pass->RenderState.DepthTestEnable == (on ? 1u : 0u))
        {
            continue;
        }
        pass->RenderState.DepthTestEnable = on ? 1 : 0;
        pass->RenderStateDirty = 1;
        pass->HashCodeDirty = 1;
    }
}

bool RoadEffectSceneNode::onRegisterSceneNode()
{
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = getMesh();
    travik::scene::ISceneManager* manager = getSceneManager();
    if (mesh == nullptr || manager == nullptr)
    {
        return true;
    }
    std::uint32_t opaque = 0;
    std::uint32_t blended = 0;
    // Only zero or non-zero matters, so the loop stops once both kinds are found: with opaque,
    // blended and opaque buffers it ends after the second. A mesh without buffers registers
    // nothing.
    for (std::uint32_t i = 0; i < mesh->getMeshBufferCount() && (opaque == 0 || blended == 0); ++i)
    {
        const boost::intrusive_ptr<travik::video::CMaterial> material = mesh->getMaterial(i);
        const travik::video::SRenderPass* pass = material != nullptr ? firstPassOf(*material) : nullptr;
        ++(pass != nullptr && pass->RenderState.BlendEnable != 0 ? blended : opaque);
    }
    const boost::intrusive_ptr<travik::video::CMaterial> first = mesh->getMaterial(0);
    if (opaque != 0)
    {
        // Both registrations carry the material of buffer 0, whichever buffer decided the pass.
        // The layer 0x7FFFFFFF asks CustomSceneManager for the node's own rendering layer.
        manager->registerNodeForRendering(
            this, first, nullptr, static_cast<travik::scene::E_SCENE_NODE_RENDER_PASS>(GAME_PASS_ROAD_EFFECT),
            nullptr, 0x7FFFFFFF);
    }
    if (blended != 0)
    {
        manager->registerNodeForRendering(
            this, first, nullptr, static_cast<travik::scene::E_SCENE_NODE_RENDER_PASS>(GAME_PASS_SHADOW_MESH),
            nullptr, 0x7FFFFFFF);
    }
    return true;
}
