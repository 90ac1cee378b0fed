/*
 * Collects triangles, line segments and boxes and draws them through the driver's 3D primitive
 * calls. The Add methods append copies to three lists, onRegisterSceneNode queues the node for the
 * solid pass, and render walks the lists without emptying them. Shapes therefore come back frame
 * after frame until ClearAllRenderItems is called, so code that adds its shapes anew each frame
 * has to clear first or the lists keep growing.
 */
#include "game/fx/DebugSceneNode.h"

#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"

DebugSceneNode::DebugSceneNode() : ISceneNode(-1, {0, 0, 0}, travik::core::quaternion(), {1, 1, 1})
{
    // The bounding box does not grow with the added items, so a test against it could drop shapes
    // that are in view.
    setAutomaticCulling(travik::scene::EAC_OFF);
}

void DebugSceneNode::AddRenderTriangle(const travik::core::triangle3d<float>& triangle, travik::video::SColor color)
{
    m_triangles.push_back(std::make_unique<RenderTriangle>(RenderTriangle{triangle, color}));
}

void DebugSceneNode::AddRenderLine(const travik::core::vector3df& start, const travik::core::vector3df& end,
                                   travik::video::SColor color)
{
    m_lines.push_back(std::make_unique<RenderLine>(RenderLine{start, end, color}));
}

void DebugSceneNode::AddRenderBox(const travik::core::aabbox3d<float>& box, travik::video::SColor color)
{
    m_boxes.push_back(std::make_unique<RenderBox>(RenderBox{box, color}));
}

void DebugSceneNode::ClearAllRenderItems()
{
    m_triangles.clear();
    m_lines.clear();
    m_boxes.clear();
}

bool DebugSceneNode::onRegisterSceneNode()
{
    if (travik::scene::ISceneManager* manager = getSceneManager())
    {
        // No material or render data is handed over, because render makes its own material and
        // ignores its argument. The layer is the largest signed 32-bit value.
        manager->registerNodeForRendering(this, nullptr, nullptr, travik::scene::ESNRP_SOLID, nullptr, 0x7FFFFFFF);
    }
    return true;
}

void DebugSceneNode::render(void*)
{
    travik::video::IVideoDriver* driver = getSceneManager() != nullptr ? getSceneManager()->getVideoDriver() : nullptr;
    travik::video::CMaterialRendererManager* renderers =
        driver != nullptr ? driver->getMaterialRendererManager() : nullptr;
    if (renderers == nullptr)
    {
        return;
    }
    const boost::intrusive_ptr<travik::video::CMaterial> material =
        renderers->createMaterialInstance(travik::video::EMT_UNLIT_NON_TEXTURED);
    if (material != nullptr)
    {
        // Looked up once: every instance shares the built-in renderer.
        static const std::uint16_t colorId =
            material->getMaterialRenderer()->getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0);
        const travik::video::SShaderParameterDef* definition =
            colorId != 0xFFFF ? material->getMaterialRenderer()->getParameterDef(colorId) : nullptr;
        if (definition != nullptr && definition->ValueType == travik::video::ESPVT_FLOAT4)
        {
            material->setParameter(colorId, 0u, travik::core::vector4d<float>(1.0f, 0.0f, 0.0f, 0.8f));
        }
        else if (definition != nullptr)
        {
            material->setParameterCvt(colorId, 0u, travik::video::SColor(255, 0, 0, 180));
        }
    }
    // When no instance could be made, the driver gets a null material with 255 as the technique,
    // and the shapes are still submitted.
    driver->setMaterial(material, material != nullptr ? material->getTechnique() : 255, nullptr);
    travik::core::matrix4 identity;
    // The items already hold world coordinates, so node and driver both get the identity; any
    // other world matrix would move the shapes away from where they were added.
    setAbsoluteTransformation(identity);
    driver->setTransform(travik::video::ETS_WORLD, identity);
    for (const auto& item : m_triangles)
    {
        driver->draw3DTriangle(item->triangle, item->color);
    }
    for (const auto& item : m_lines)
    {
        driver->draw3DLine(item->start, item->end, item->color);
    }
    for (const auto& item : m_boxes)
    {
        driver->draw3DBox(item->box, item->color);
    }
}
