/*
 * Draws a flat textured quad that is turned towards the active camera whenever it is rendered. The
 * constructor sets up what stays fixed, namely the vertex streams, the strip and the texture
 * coordinates, while render rewrites positions and normals in m_corners and then draws from that
 * same memory. The corner index ties everything together: colours, texture coordinates and offsets
 * all take corners 1 and 3 as the top edge and 0 and 2 as the bottom edge.
 */
#include "engine/scene/CBillboardSceneNode.h"

#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

namespace travik::scene
{

namespace
{

// Position, one set of texture coordinates, normal and colour.
constexpr std::uint32_t CornerAttributes = 0x60000;
// Listed in the order of the offsets in render: corner 1, at h - v on the top edge, gets (1, 0).
const float CornerTexCoords[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};

// A zero vector comes back unchanged instead of being divided by zero, as when the camera's target
// equals its position.
core::vector3df normalised(core::vector3df v)
{
    const float length = v.getLength();
    return length != 0.0f ? v / length : v;
}

} // namespace

CBillboardSceneNode::CBillboardSceneNode(video::IVideoDriver* driver, std::int32_t id,
                                         const core::vector3df& position, const core::dimension2d<float>& size,
                                         video::SColor top, video::SColor bottom)
    : IBillboardSceneNode(id, position, core::quaternion(0, 0, 0, 1), core::vector3df(1, 1, 1)), m_driver(driver)
{
    setSize(size);
    m_cornerStreams = video::CVertexStreams::allocate(1, CornerAttributes);
    if (driver != nullptr)
    {
        // The buffer refers to m_corners inside this object, so later writes to the corners need
        // no upload call, and the array must stay in place as long as the buffer is used.
        const boost::intrusive_ptr<video::IBuffer> buffer =
            driver->createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, sizeof(m_corners), m_corners, false);
        m_cornerStreams->setupStreams(buffer, 0xFFFFFFFFu);
    }
    m_cornerStreams->VertexCount = 4;
    m_strip.IndexCount = 4;
    m_strip.VertexStart = 0;
    m_strip.VertexEnd = 4;
    // The strip forms the triangles 0-1-2 and 1-2-3, so the corners must run in zigzag; with
    // corners 2 and 3 exchanged the quad would fold over itself.
    m_strip.PrimitiveType = video::EPT_TRIANGLE_STRIP;
    for (int i = 0; i < 4; ++i)
    {
        m_corners[i].texCoord[0] = CornerTexCoords[i][0];
        m_corners[i].texCoord[1] = CornerTexCoords[i][1];
    }
    setColor(top, bottom);
}

void CBillboardSceneNode::setSize(const core::dimension2d<float>& size)
{
    m_size = size;
    if (m_size.width == 0.0f)
    {
        m_size.width = 1.0f;
    }
    if (m_size.height == 0.0f)
    {
        m_size.height = 1.0f;
    }
    // Taken from the argument, not from the corrected m_size: 0 by 6 is kept as 1 by 6 but gives a
    // half side of 1.
    const float e = (size.width + size.height) / 6.0f;
    m_box = core::aabbox3d<float>(-e, -e, -e, e, e, e);
}

void CBillboardSceneNode::setColor(video::SColor color)
{
    for (SCorner& corner : m_corners)
    {
        corner.color = color;
    }
}

void CBillboardSceneNode::setColor(video::SColor top, video::SColor bottom)
{
    m_corners[1].color = m_corners[3].color = top;
    m_corners[0].color = m_corners[2].color = bottom;
}

// The shades are stored nowhere but in the corners. One corner of each edge is enough, since both
// setters give the two corners of an edge the same colour.
void CBillboardSceneNode::getColor(video::SColor& top, video::SColor& bottom) const
{
    top = m_corners[1].color;
    bottom = m_corners[0].color;
}

bool CBillboardSceneNode::onRegisterSceneNode()
{
    if (ISceneManager* manager = getSceneManager())
    {
        // The 1 is a mere marker: render tests its data for null and never reads through the
        // pointer.
        manager->registerNodeForRendering(this, m_material, reinterpret_cast<void*>(1), ESNRP_AUTOMATIC, nullptr,
                                          0x7FFFFFFF);
    }
    return true;
}

void CBillboardSceneNode::render(void* renderData)
{
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    const ICameraSceneNode* camera = manager != nullptr ? manager->getActiveCamera() : nullptr;
    if (driver == nullptr || camera == nullptr)
    {
        return;
    }
    const core::vector3df p = getAbsolutePosition();
    const core::vector3df c = camera->getAbsolutePosition();
    const core::vector3df up = camera->getUpVector();
    // This is the camera's own viewing direction, not the line from the camera to the billboard,
    // so unrotated billboards seen by one camera are parallel to each other.
    const core::vector3df view = normalised(camera->getTarget() - c);
    core::vector3df h = view.crossProduct(up);
    // Looking exactly along the up vector gives no sideways direction. The swapped components
    // supply one: up (0, 1, 0) becomes (1, 0, 0).
    if (h.getLength() == 0.0f)
    {
        h = core::vector3df(up.y, up.x, up.z);
    }
    h = normalised(h) * (0.5f * m_size.width);
    // Points down on the screen, which is why the top corners subtract it. With view (0, 0, 1), up
    // (0, 1, 0) and size 2 by 4, h is (-1, 0, 0) and v is (0, -2, 0), so corner 1 lies at (-1, 2,
    // 0) from the centre.
    const core::vector3df v = normalised(view.crossProduct(h)) * (0.5f * m_size.height);
    const core::quaternion& q = getRotation();
    const core::vector3df axis(q.x, q.y, q.z);
    const core::vector3df offsets[4] = {h + v, h - v, -h + v, -h - v};
    for (int i = 0; i < 4; ++i)
    {
        // Turns the offset by the node's quaternion without building a matrix; the quaternion must
        // have unit length. The identity gives t = 0 and leaves the offset alone. For a half turn
        // about z, q = (0, 0, 1, 0), offset (1, 0, 0) gives t = (0, -1, 0) and ends as (-1, 0, 0).
        const core::vector3df t = offsets[i].crossProduct(axis);
        m_corners[i].position = p + offsets[i] + t * (2.0f * q.w) + t.crossProduct(axis) * 2.0f;
        m_corners[i].normal = -view;
    }
    if (renderData == nullptr)
    {
        return;
    }
    // The corners are already in world space; another world matrix would move them a second time.
    driver->setTransform(video::ETS_WORLD, core::matrix4());
    driver->setMaterial(m_material, m_material != nullptr ? m_material->getTechnique() : video::InvalidTechnique,
                        nullptr);
    driver->draw(*m_cornerStreams, m_strip, nullptr, nullptr);
}

void CBillboardSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IBillboardSceneNode::serializeAttributes(out, options);
    out->addFloat("Width", m_size.width, false);
    out->addFloat("Height", m_size.height, false);
    out->addColor("Shade_Top", m_corners[1].color, false);
    out->addColor("Shade_Down", m_corners[0].color, false);
}

void CBillboardSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IBillboardSceneNode::deserializeAttributes(in, options);
    m_size.width = in->getFloat("Width");
    m_size.height = in->getFloat("Height");
    setColor(in->getColor("Shade_Top"), in->getColor("Shade_Down"));
    // Applies the rule for zero sizes to the values read and rebuilds the box, which the
    // assignments above do not touch.
    setSize(m_size);
}

ISceneNode* CBillboardSceneNode::clone()
{
    // Going through the constructor gives the copy its own corners and streams; a shared stream
    // would draw from this node's corners.
    auto* copy = new CBillboardSceneNode(m_driver.get(), getID(), getPosition(), m_size, video::SColor(0xFFFFFFFF),
                                         video::SColor(0xFFFFFFFF));
    copy->cloneMembers(this);
    copy->m_material = m_material;
    return copy;
}

} // namespace travik::scene
