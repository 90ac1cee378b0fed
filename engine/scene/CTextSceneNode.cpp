/*
 * Implements two text nodes that draw in very different ways. The first projects its world
 * position to a screen point and has its font draw the string there in the driver's 2D mode. The
 * second prepares one mesh buffer and material per font texture while it is constructed, then
 * draws the single buffer that the render data selects. Both take a reference on the font they
 * keep and release it on destruction, and both treat absent collaborators as a reason to draw
 * nothing rather than as an error.
 */
#include "engine/scene/CTextSceneNode.h"

#include "engine/core/Printer.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"

#include <cstdint>

namespace travik::scene
{
namespace
{

const core::quaternion TextNoRotation(0, 0, 0, 1);
const core::vector3df TextUnitScale(1, 1, 1);

// The attributes the first pass of the material's current technique reads;
// none when the material has no such pass.
std::uint32_t firstPassAttributes(const video::CMaterial& material)
{
    const video::CMaterialRenderer* renderer = material.getMaterialRenderer().get();
    const std::uint8_t technique = material.getTechnique();
    // The order of the tests matters: the technique number is checked against the count before it
    // is used as an index, and the pass count before pass 0 is asked for. With two techniques,
    // number 2 stops at the range test and the result is 0.
    if (renderer == nullptr || technique >= renderer->getTechniqueCount() ||
        renderer->getTechnique(technique).PassCount == 0 || !renderer->getPass(technique, 0).Shader)
    {
        return 0;
    }
    return renderer->getPass(technique, 0).Shader->getVertexAttributeMask();
}

} // namespace

CTextSceneNode::CTextSceneNode(std::int32_t id, gui::IGUIFont* font, CSceneCollisionManager* collisionManager,
                               const core::vector3df& position, const wchar_t* text, video::SColor color)
    : ITextSceneNode(id, position, TextNoRotation, TextUnitScale), m_text(text != nullptr ? text : L""), m_color(color),
      m_font(font), m_collisionManager(collisionManager), m_box(-1, -1, -1, 1, 1, 1)
{
    declareBaseTransform(typeid(CTextSceneNode));
    if (m_font != nullptr)
    {
        // This reference keeps the font alive as long as the node and is paired with the drop in
        // the destructor.
        m_font->grab();
    }
    // The box is a fixed cube from -1 to 1 that says nothing about the size of the drawn text, so
    // culling by it could hide text that still reaches into the view.
    setAutomaticCulling(EAC_OFF);
}

CTextSceneNode::~CTextSceneNode()
{
    if (m_font != nullptr)
    {
        m_font->drop();
    }
}

bool CTextSceneNode::onRegisterSceneNode()
{
    // A node that belongs to no scene manager is not queued for drawing, yet the call still
    // returns true.
    if (ISceneManager* manager = getSceneManager())
    {
        manager->registerNodeForRendering(this, nullptr, nullptr, ESNRP_TRANSPARENT, nullptr, 0x7FFFFFFF);
    }
    return true;
}

void CTextSceneNode::render(void* /*renderData*/)
{
    if (m_font == nullptr || m_collisionManager == nullptr)
    {
        return;
    }
    const core::position2d<std::int32_t> at =
        m_collisionManager->getScreenCoordinatesFrom3DPosition(getAbsolutePosition());
    // A one-pixel rectangle with the text centred on it puts the text's
    // centre on the projected point. Fonts draw in screen pixels, which the
    // driver's 2D mode sets up; it gives back the scene's transforms after.
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    // The result is remembered so that endScene2D is called only after a beginScene2D that
    // succeeded. Without a driver or the 2D mode the font is still asked to draw.
    const bool screenMode = driver != nullptr && driver->beginScene2D();
    // A point projected to (200, 80) gives the rectangle from (200, 80) to (201, 81).
    m_font->draw(m_text.c_str(), core::rect<std::int32_t>(at.x, at.y, at.x + 1, at.y + 1), m_color, true, true,
                 nullptr);
    if (screenMode)
    {
        driver->endScene2D();
    }
}

CBillboardTextSceneNode::CBillboardTextSceneNode(video::CMaterialRendererManager* renderers, std::int32_t id,
                                                 gui::IGUIFont* font, const wchar_t* /*text*/,
                                                 const core::vector3df& position,
                                                 const core::dimension2d<float>& size, video::SColor topColor,
                                                 video::SColor bottomColor)
    : ITextSceneNode(id, position, TextNoRotation, TextUnitScale), m_box(-1, -1, -1, 1, 1, 1), m_topColor(topColor),
      m_bottomColor(bottomColor)
{
    declareBaseTransform(typeid(CBillboardTextSceneNode));
    // A font of another type leaves both m_font and m_mesh null, which the other methods test for.
    // This check is also what makes the cast to IGUIFontBitmap below valid.
    if (font != nullptr && font->getType() != gui::EGFT_BITMAP)
    {
        os::Printer::log("Sorry, CBillboardTextSceneNode does not support this font type", ELL_INFORMATION);
    }
    else if (font != nullptr && renderers != nullptr)
    {
        constexpr video::E_MATERIAL_TYPE Type = video::EMT_UNLIT_TEXTURED_BLEND_TEXTURE_ALPHA_NO_CULLING;
        const boost::intrusive_ptr<video::CMaterialRenderer>& renderer =
            renderers->get(renderers->createMaterialRenderer(Type));
        // Looked up once here and used for every material instance in the loop, since they are all
        // created for the same Type.
        const std::uint16_t textureParameter =
            renderer != nullptr ? renderer->getParameterID(video::ESPT_TEXTURE) : std::uint16_t{0xFFFF};
        m_font = font;
        m_font->grab();
        m_mesh = boost::intrusive_ptr<CMesh>(new CMesh);
        const gui::IGUISpriteBank* bank = static_cast<gui::IGUIFontBitmap*>(font)->getSpriteBank();
        // A font without a sprite bank counts as having no textures, so the mesh exists but holds
        // no buffers and getMaterialCount returns 0.
        const std::uint32_t textures = bank != nullptr ? bank->getTextureCount() : 0;
        for (std::uint32_t i = 0; i < textures; ++i)
        {
            const boost::intrusive_ptr<video::CMaterial> material = renderers->createMaterialInstance(Type);
            if (material == nullptr)
            {
                // A skipped texture leaves no gap in the mesh, so buffer and texture numbers can
                // differ: if the second of three materials fails, buffers 0 and 1 belong to
                // textures 0 and 2.
                continue;
            }
            material->setParameter(textureParameter, 0u, bank->getTexture(i));
            video::CPrimitiveStream primitives;
            primitives.IndexType = static_cast<video::E_INDEX_TYPE>(0xFF);
            primitives.PrimitiveType = video::EPT_TRIANGLES;
            // The streams are allocated with the attributes the material's first pass reads, so
            // the vertex layout follows the shader instead of being fixed here.
            const boost::intrusive_ptr<CMeshBuffer> buffer(
                new CMeshBuffer(video::CVertexStreams::allocate(firstPassAttributes(*material)), primitives));
            m_mesh->addMeshBuffer(buffer, material, nullptr);
        }
    }
    // Goes through the setter so that a zero width or height passed to the constructor is replaced
    // too.
    setSize(size);
    setAutomaticCulling(EAC_BOX);
}

CBillboardTextSceneNode::~CBillboardTextSceneNode()
{
    // Null when the constructor did not accept the font, in which case no reference was taken.
    if (m_font != nullptr)
    {
        m_font->drop();
    }
}

void CBillboardTextSceneNode::setSize(const core::dimension2d<float>& size)
{
    m_size = size;
    // Each side is treated on its own, so (0, 5) becomes (1, 5). The comparison is exact: tiny and
    // negative sizes are kept as given.
    if (m_size.width == 0.0f)
    {
        m_size.width = 1.0f;
    }
    if (m_size.height == 0.0f)
    {
        m_size.height = 1.0f;
    }
}

void CBillboardTextSceneNode::getColor(video::SColor& top, video::SColor& bottom) const
{
    top = m_topColor;
    bottom = m_bottomColor;
}

boost::intrusive_ptr<video::CMaterial> CBillboardTextSceneNode::getMaterial(std::uint32_t index) const
{
    // An index past the last buffer, or a node without a mesh, yields null, so callers must test
    // the result.
    return m_mesh != nullptr && index < m_mesh->getMeshBufferCount() ? m_mesh->getMaterial(index) : nullptr;
}

std::uint32_t CBillboardTextSceneNode::getMaterialCount() const
{
    return m_mesh != nullptr ? m_mesh->getMeshBufferCount() : 0;
}

void CBillboardTextSceneNode::render(void* renderData)
{
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    // Null render data has to be turned away here, because the subtraction below would wrap it to
    // a huge index.
    if (renderData == nullptr || driver == nullptr || m_mesh == nullptr)
    {
        return;
    }
    // The node's own transformation is not applied: with an identity world matrix, vertex
    // positions in the buffers are taken as world coordinates.
    driver->setTransform(video::ETS_WORLD, core::matrix4());
    // Render data n selects buffer n - 1.
    const std::uintptr_t index = reinterpret_cast<std::uintptr_t>(renderData) - 1;
    // With two buffers, render data 1 and 2 draw buffers 0 and 1, and 3 is ignored.
    if (index >= m_mesh->getMeshBufferCount())
    {
        return;
    }
    const boost::intrusive_ptr<CMeshBuffer> buffer = m_mesh->getMeshBuffer(static_cast<std::uint32_t>(index));
    const boost::intrusive_ptr<video::CMaterial> material = m_mesh->getMaterial(static_cast<std::uint32_t>(index));
    if (buffer == nullptr || material == nullptr || buffer->vertexStreams == nullptr)
    {
        return;
    }
    // The material must be set before the draw call, which takes no material of its own.
    driver->setMaterial(material, material->getTechnique(), nullptr);
    driver->draw(*buffer->vertexStreams, buffer->primitiveStream, &buffer->binding, buffer.get());
}

} // namespace travik::scene
