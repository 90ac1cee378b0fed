/*
 * Draws a textured cube around the active camera, with one triangle fan and one material per face.
 * The constructor does the setup: it creates the materials, binds each texture to its face and
 * fills a static vertex buffer that the faces share. If a step there fails, m_streams stays null,
 * and render takes that as the sign to draw nothing. When the scene is collected,
 * onRegisterSceneNode queues the node for the sky pass; render then draws the faces, or a single
 * flat image if the camera is orthogonal.
 */
#include "engine/scene/CSkyBoxSceneNode.h"

#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"
#include "engine/video/textures/ITexture.h"

#include <cmath>
#include <cstring>

namespace travik::scene
{
namespace
{

// Five floats of 4 bytes. The stride, the stream offsets and the size of the uploaded array all
// depend on it: 24 vertices of 20 bytes make the 480 bytes of Vertices.
constexpr std::uint32_t VertexSize = 20;
constexpr std::uint32_t VertexCount = 24;

// u, v, x, y, z per vertex; face f is the fan of vertices 4f to 4f + 3.
constexpr float Vertices[VertexCount][5] = {
    {1, 1, -10, -10, -10}, {0, 1, 10, -10, -10},  {0, 0, 10, 10, -10},   {1, 0, -10, 10, -10},
    {1, 1, 10, -10, -10},  {0, 1, 10, -10, 10},   {0, 0, 10, 10, 10},    {1, 0, 10, 10, -10},
    {1, 1, 10, -10, 10},   {0, 1, -10, -10, 10},  {0, 0, -10, 10, 10},   {1, 0, 10, 10, 10},
    {1, 1, -10, -10, 10},  {0, 1, -10, -10, -10}, {0, 0, -10, 10, -10},  {1, 0, -10, 10, 10},
    {1, 1, 10, 10, -10},   {0, 1, 10, 10, 10},    {0, 0, -10, 10, 10},   {1, 0, -10, 10, -10},
    {0, 0, 10, -10, 10},   {1, 0, 10, -10, -10},  {1, 1, -10, -10, -10}, {0, 1, -10, -10, 10}};

// The face each constructor texture goes to.
constexpr std::uint32_t TextureFaces[CSkyBoxSceneNode::FaceCount] = {4, 5, 1, 3, 0, 2};

void setStream(video::SVertexStream& stream, const boost::intrusive_ptr<video::IBuffer>& buffer,
               std::uint32_t offset, std::uint16_t components)
{
    stream.Buffer = buffer;
    stream.Offset = offset;
    stream.ValueType = video::EVAVT_FLOAT;
    stream.ComponentCount = components;
    stream.Stride = VertexSize;
}

} // namespace

// Stops early when the driver, its renderer manager or the renderer is missing; the node can still
// be used, but has no streams to draw. A null texture only leaves its own face without one.
CSkyBoxSceneNode::CSkyBoxSceneNode(video::IVideoDriver* driver, const boost::intrusive_ptr<video::ITexture>& top,
                                   const boost::intrusive_ptr<video::ITexture>& bottom,
                                   const boost::intrusive_ptr<video::ITexture>& left,
                                   const boost::intrusive_ptr<video::ITexture>& right,
                                   const boost::intrusive_ptr<video::ITexture>& front,
                                   const boost::intrusive_ptr<video::ITexture>& back, std::int32_t id)
    : ISceneNode(id, core::vector3df(0, 0, 0), core::quaternion(0, 0, 0, 1), core::vector3df(1, 1, 1)),
      m_box(0, 0, 0, 0, 0, 0)
{
    declareBaseTransform(typeid(CSkyBoxSceneNode));
    // m_box is a single point at the origin and says nothing about where the sky appears, so
    // culling against it could drop the node while it should be visible.
    setAutomaticCulling(EAC_OFF);
    video::CMaterialRendererManager* renderers = driver ? driver->getMaterialRendererManager() : nullptr;
    if (!renderers)
    {
        return;
    }
    const std::uint16_t rendererId = renderers->createMaterialRenderer(video::EMT_UNLIT_TEXTURED_NO_DEPTH);
    const boost::intrusive_ptr<video::CMaterialRenderer>& renderer = renderers->get(rendererId);
    if (!renderer)
    {
        return;
    }
    m_textureParameter = renderer->getParameterID(video::ESPT_TEXTURE);
    const std::uint16_t colorParameter = renderer->getParameterID(video::ESPT_DIFFUSE_COLOR);
    const boost::intrusive_ptr<video::ITexture>* textures[FaceCount] = {&top, &bottom, &left, &right, &front, &back};
    // The materials must all exist before textures are bound, because the next loop does not visit
    // the faces from 0 up: left (i = 2) goes to face 1, the square at x = 10, and front (i = 4) to
    // face 0 at z = -10.
    for (std::uint32_t face = 0; face < FaceCount; ++face)
    {
        m_materials[face] = renderers->createMaterialInstance(video::EMT_UNLIT_TEXTURED_NO_DEPTH);
    }
    for (std::uint32_t i = 0; i < FaceCount; ++i)
    {
        const boost::intrusive_ptr<video::ITexture>& texture = *textures[i];
        const boost::intrusive_ptr<video::CMaterial>& material = m_materials[TextureFaces[i]];
        if (!texture || !material)
        {
            continue;
        }
        // With repeat wrapping, filtering at the border of a face would blend in texels from its
        // opposite edge and show a seam along the cube's edges.
        texture->setWrapS(video::ETC_CLAMP_TO_EDGE);
        texture->setWrapT(video::ETC_CLAMP_TO_EDGE);
        material->setParameter(m_textureParameter, 0u, texture);
        if (colorParameter != 0xFFFF)
        {
            material->setParameterCvt(colorParameter, 0u, video::SColor(255, 255, 255, 255));
        }
    }

    m_streams = video::CVertexStreams::allocate(1, 0);
    auto* bytes = new std::uint8_t[VertexCount * VertexSize];
    std::memcpy(bytes, Vertices, sizeof(Vertices));
    const boost::intrusive_ptr<video::IBuffer> buffer =
        driver->createBuffer(video::EBT_VERTEX, video::EBU_STATIC, VertexCount * VertexSize, bytes, true);
    // render tests only m_streams, so streams without a vertex buffer must not be kept.
    if (!m_streams || !buffer)
    {
        m_streams = nullptr;
        return;
    }
    // u and v take the first 8 bytes of a vertex, so the position starts at byte 8 and the texture
    // coordinate at byte 0.
    setStream(*m_streams->getStream(video::EVA_POSITION), buffer, 8, 3);
    setStream(*m_streams->getStream(video::EVA_TEXCOORD0), buffer, 0, 2);
    m_streams->VertexCount = VertexCount;
    m_streams->updateStates(true);
    m_attributeMap = video::CMaterialVertexAttributeMap::allocate(renderer, m_streams);
}

CSkyBoxSceneNode::~CSkyBoxSceneNode() = default;

boost::intrusive_ptr<video::CMaterial> CSkyBoxSceneNode::getMaterial(std::uint32_t index) const
{
    return index < FaceCount ? m_materials[index] : nullptr;
}

bool CSkyBoxSceneNode::onRegisterSceneNode()
{
    if (ISceneManager* manager = getSceneManager())
    {
        manager->registerNodeForRendering(this, nullptr, nullptr, ESNRP_SKY_BOX, nullptr, 0x7FFFFFFF);
    }
    return true;
}

// Only signs and relative sizes count, so the direction need not have unit length. For (0.2, -0.9,
// 0.3) y wins and is negative, which gives face 5. A zero vector passes the first test as a tie
// and gives face 2.
std::uint32_t CSkyBoxSceneNode::getFaceForDirection(const core::vector3df& direction)
{
    const float x = std::fabs(direction.x);
    const float y = std::fabs(direction.y);
    const float z = std::fabs(direction.z);
    if (x >= y && x >= z)
    {
        return direction.x > 0.0f ? 0 : 2;
    }
    if (y >= z)
    {
        return direction.y > 0.0f ? 4 : 5;
    }
    return direction.z > 0.0f ? 1 : 3;
}

// Asks the material each time, so a texture changed through getMaterial is seen by the next
// render. The face is not range-checked and must be below FaceCount.
boost::intrusive_ptr<video::ITexture> CSkyBoxSceneNode::getFaceTexture(std::uint32_t face) const
{
    boost::intrusive_ptr<video::ITexture> texture;
    if (!m_materials[face] || !m_materials[face]->getParameter(m_textureParameter, 0u, texture))
    {
        return nullptr;
    }
    return texture;
}

void CSkyBoxSceneNode::render(void*)
{
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager ? manager->getVideoDriver() : nullptr;
    ICameraSceneNode* camera = manager ? manager->getActiveCamera() : nullptr;
    if (!driver || !camera || !m_streams)
    {
        return;
    }
    if (camera->isOrthogonal())
    {
        core::vector3df direction = camera->getTarget() - camera->getAbsolutePosition();
        if (direction.getLengthSQ() != 0.0f)
        {
            direction.normalize();
        }
        const boost::intrusive_ptr<video::ITexture> texture = getFaceTexture(getFaceForDirection(direction));
        const video::IRenderTarget* target = driver->getCurrentRenderTarget();
        if (!texture || !target)
        {
            return;
        }
        const core::dimension2d<std::int32_t> size = target->getSize();
        const core::dimension2d<std::int32_t> textureSize = texture->getSize();
        video::C2DDriver::draw2DImage(driver, texture, core::rect<std::int32_t>(-1, 0, size.width - 1, size.height),
                                      core::rect<std::int32_t>(0, 0, textureSize.width, textureSize.height), nullptr,
                                      nullptr, false);
        return;
    }
    core::matrix4 world = getAbsoluteTransformation();
    // Only the translation is replaced: the node's rotation and scale stay, and the camera remains
    // at the cube's centre wherever it moves.
    world.setTranslation(camera->getAbsolutePosition());
    driver->setTransform(video::ETS_WORLD, world);
    for (std::uint32_t face = 0; face < FaceCount; ++face)
    {
        if (!getFaceTexture(face))
        {
            continue;
        }
        const std::uint8_t technique = m_materials[face]->getTechnique();
        driver->setMaterial(m_materials[face], technique, m_attributeMap ? m_attributeMap->getMaps(technique) : nullptr);
        video::CPrimitiveStream fan;
        fan.IndexCount = 4;
        // The fan runs over consecutive vertices, with VertexEnd one past the last: face 2 uses
        // vertices 8 to 11, so the range is 8 to 12.
        fan.VertexStart = 4 * face;
        fan.VertexEnd = 4 * face + 4;
        fan.PrimitiveType = video::EPT_TRIANGLE_FAN;
        driver->draw(*m_streams, fan, nullptr, nullptr);
    }
}

ISceneNode* CSkyBoxSceneNode::clone()
{
    ISceneManager* manager = getSceneManager();
    auto* copy = new CSkyBoxSceneNode(manager ? manager->getVideoDriver() : nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, getID());
    copy->cloneMembers(this);
    // Without a driver the copy's constructor returns before it looks up this id, and
    // getFaceTexture would then search the shared materials with 0xFFFF.
    copy->m_textureParameter = m_textureParameter;
    if (!copy->m_streams)
    {
        // The geometry never changes after construction.
        copy->m_streams = m_streams;
        copy->m_attributeMap = m_attributeMap;
    }
    for (std::uint32_t face = 0; face < FaceCount; ++face)
    {
        // Replaces the untextured materials the copy's constructor may have made. From here on, a
        // parameter changed through either node shows in both.
        copy->m_materials[face] = m_materials[face];
    }
    return copy;
}

} // namespace travik::scene
