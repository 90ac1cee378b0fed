/*
 * Draws the sun's glow and flare elements from client-side arrays that the node owns. The
 * constructor writes what stays fixed, the texture coordinates and indices, and lays driver
 * buffers over the arrays. Each full render call then rewrites positions, normals and colours in
 * place through buildBillboard and issues one draw, whose index count decides whether the flares
 * are seen. Positions are in world space and depend on the active camera, so they are worked out
 * anew for each draw.
 */
#include "game/fx/LensFlareSceneNode.h"

#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "game/base/GameConstants.h"
#include "game/fx/FxStreams.h"
#include "game/fx/GameEffects.h"
#include "game/fx/CustomSceneManager.h"

#include <cmath>

namespace
{

// Texture coordinates of corners 0 to 3 of each billboard: the four
// quadrants of the flare texture.
constexpr float FlareUV[LensFlareSceneNode::BillboardCount][4][2] = {
    {{0.5f, 0.0f}, {0.5f, 0.5f}, {0.0f, 0.5f}, {0.0f, 0.0f}},
    {{1.0f, 0.0f}, {1.0f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.0f}},
    {{1.0f, 0.5f}, {1.0f, 1.0f}, {0.5f, 1.0f}, {0.5f, 0.5f}},
    {{1.0f, 0.5f}, {1.0f, 1.0f}, {0.5f, 1.0f}, {0.5f, 0.5f}},
    {{1.0f, 0.5f}, {1.0f, 1.0f}, {0.5f, 1.0f}, {0.5f, 0.5f}},
    {{0.5f, 0.5f}, {0.5f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.5f}},
    {{0.5f, 0.5f}, {0.5f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.5f}}};

// Billboards 1 to 6: where along the sun-to-centre line, and how wide.
struct SFlareElement
{
    // Fraction of the way from the sun to the point on the view axis at the sun's distance: 0 is
    // the sun, 1 the centre of the view, and 1.5 lies half as far again beyond it.
    float Along;
    float Size;
};
constexpr SFlareElement FlareElements[LensFlareSceneNode::BillboardCount] = {
    {0.0f, 0.8f}, {0.0f, 0.85f}, {0.0f, 0.225f}, {0.4775f, 0.18f}, {1.5f, 0.375f}, {0.15f, 0.2f}, {0.8f, 0.12f}};

travik::core::vector3df flareNormalised(travik::core::vector3df v)
{
    return v.getLength() != 0.0f ? v.normalize() : v;
}

} // namespace

LensFlareSceneNode::LensFlareSceneNode(travik::video::IVideoDriver* driver,
                                       const boost::intrusive_ptr<travik::video::ITexture>& texture,
                                       const travik::core::vector3df& sunPosition)
    : ISceneNode(-1, {0, 0, 0}, travik::core::quaternion(), {1, 1, 1}), m_sunPosition(sunPosition)
{
    for (int b = 0; b < BillboardCount; ++b)
    {
        for (int corner = 0; corner < 4; ++corner)
        {
            m_vertices[b * 4 + corner] = {0, 0, 0, FlareUV[b][corner][0], FlareUV[b][corner][1], 0, 0, 0, {}};
        }
        const auto first = static_cast<std::uint16_t>(b * 4);
        // Two triangles over corners 0, 1, 2 and 0, 2, 3. For b = 2 first is 8 and the indices are
        // 8, 9, 10, 8, 10, 11.
        const std::uint16_t quad[6] = {first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2),
                                       first, static_cast<std::uint16_t>(first + 2), static_cast<std::uint16_t>(first + 3)};
        for (int k = 0; k < 6; ++k)
        {
            m_indices[b * 6 + k] = quad[k];
        }
    }
    // m_box is a single point at the origin and says nothing of where the billboards are, so
    // culling by it could hide the node.
    setAutomaticCulling(travik::scene::EAC_OFF);
    // Without a driver the arrays are still filled, but m_streams stays null and render returns
    // early.
    if (driver == nullptr)
    {
        return;
    }
    m_material = GameEffects::LoadEffectMaterial(driver, "CustomEffects.bdae", "Lens Flare Effect");
    if (m_material != nullptr && texture != nullptr)
    {
        const std::uint16_t id = m_material->getMaterialRenderer()->getParameterID(travik::video::ESPT_TEXTURE, 0);
        if (id != 0xFFFF)
        {
            m_material->setParameter(id, 0u, texture);
        }
    }
    using namespace travik::video;
    const boost::intrusive_ptr<IBuffer> vertexBuffer =
        driver->createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, sizeof m_vertices, m_vertices, false);
    // Offsets follow SVertex: 12 bytes of position, 8 of texture coordinates, 12 of normal and 4
    // of colour make its 36.
    m_streams = fx_streams::over(vertexBuffer, sizeof(SVertex), VertexCount,
                                 {{EVA_POSITION, 0, EVAVT_FLOAT, 3},
                                  {EVA_TEXCOORD0, 12, EVAVT_FLOAT, 2},
                                  {EVA_NORMAL, 20, EVAVT_FLOAT, 3},
                                  {EVA_COLOR0, 32, EVAVT_UBYTE, 4}});
    m_indexBuffer = driver->createBuffer(EBT_INDEX, EBU_CLIENT_ONLY, sizeof m_indices, m_indices, false);
}

LensFlareSceneNode::~LensFlareSceneNode() = default;

bool LensFlareSceneNode::onRegisterSceneNode()
{
    if (travik::scene::ISceneManager* manager = getSceneManager())
    {
        manager->registerNodeForRendering(this, nullptr, nullptr,
                                          static_cast<travik::scene::E_SCENE_NODE_RENDER_PASS>(GAME_PASS_LENS_FLARE),
                                          nullptr, 0x7FFFFFFF);
    }
    return true;
}

// Leaves the vertices untouched when there is no active camera. Corners go out in the order of
// FlareUV, and the texture coordinates are not written here.
void LensFlareSceneNode::buildBillboard(SVertex* vertices, travik::video::SColor color,
                                        const travik::core::vector3df& position,
                                        const travik::core::dimension2d<float>& size)
{
    const travik::scene::ICameraSceneNode* camera =
        getSceneManager() != nullptr ? getSceneManager()->getActiveCamera() : nullptr;
    if (camera == nullptr)
    {
        return;
    }
    const travik::core::vector3df c = camera->getAbsolutePosition();
    // When the target coincides with the camera, view is zero and all four corners collapse onto
    // position.
    const travik::core::vector3df view = flareNormalised(camera->getTarget() - c);
    const float dist = (c - position).getLength();
    travik::core::vector3df r = view.crossProduct(camera->getUpVector());
    // Looking along the up vector: any horizontal axis will do.
    if (r.getLength() == 0.0f)
    {
        r = view.crossProduct(std::fabs(view.x) < 0.9f ? travik::core::vector3df(1, 0, 0)
                                                       : travik::core::vector3df(0, 0, 1));
    }
    // Half extents grow with dist, which keeps the apparent size constant: a size of 0.2 seen from
    // 100 units away is 20 wide, so hw is 10 long.
    const travik::core::vector3df hw = flareNormalised(r) * (size.width * dist * 0.5f);
    const travik::core::vector3df hh = flareNormalised(view.crossProduct(hw)) * (size.height * dist * 0.5f);
    const travik::core::vector3df corners[4] = {position + hw + hh, position + hw - hh, position - hw - hh,
                                                position - hw + hh};
    const travik::core::quaternion& q = getRotation();
    const travik::core::vector3df axis(q.x, q.y, q.z);
    for (int i = 0; i < 4; ++i)
    {
        const travik::core::vector3df v = corners[i] - position;
        // Turns the corner about position by the node's unit quaternion without building a matrix:
        // v + 2w(v x axis) + 2((v x axis) x axis). The identity has a zero axis and leaves the
        // corner where it was.
        const travik::core::vector3df t = v.crossProduct(axis);
        const travik::core::vector3df turned = position + v + t * (2.0f * q.w) + t.crossProduct(axis) * 2.0f;
        vertices[i].x = turned.x;
        vertices[i].y = turned.y;
        vertices[i].z = turned.z;
        vertices[i].nx = -view.x;
        vertices[i].ny = -view.y;
        vertices[i].nz = -view.z;
        vertices[i].color = color;
    }
}

void LensFlareSceneNode::render(void*)
{
    travik::scene::ISceneManager* manager = getSceneManager();
    travik::video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    const travik::scene::ICameraSceneNode* camera = manager != nullptr ? manager->getActiveCamera() : nullptr;
    if (driver == nullptr || camera == nullptr || m_streams == nullptr)
    {
        return;
    }
    const travik::core::vector3df& s = m_sunPosition;
    const travik::core::vector3df c = camera->getAbsolutePosition();
    const float dist = (c - s).getLength();
    if (dist == 0.0f)
    {
        return;
    }
    const travik::core::vector3df view = flareNormalised(camera->getTarget() - c);
    // Cosine of half the field of view plus a margin of 0.1 radian. With a field of view of 1.0
    // the limit is cos(0.6), about 0.825.
    const float cone = std::cos(0.1f + camera->getFOV() * 0.5f);
    const travik::core::vector3df a = c + view * dist;
    const travik::core::vector3df d = a - s;
    const float length = d.getLength();
    // The sun on the view axis: every element sits on the sun.
    const travik::core::vector3df u = length != 0.0f ? d / length : travik::core::vector3df(0, 0, 0);

    buildBillboard(m_vertices, LENS_FLARE_COLOR[0], s, {FlareElements[0].Size, FlareElements[0].Size});
    // Cosine of the angle between the view direction and the direction to the sun. A larger value
    // means a smaller angle, hence k >= cone for a sun inside the cone.
    const float k = -view.dotProduct(c - s) / dist;
    // The glow's quad comes first in m_indices, so 6 indices draw it alone and the old contents of
    // the other billboards are not reached.
    std::uint32_t indexCount = GlowIndexCount;
    if (k >= cone)
    {
        for (int b = 1; b < BillboardCount; ++b)
        {
            const travik::core::vector3df place = s + u * (FlareElements[b].Along * length);
            buildBillboard(m_vertices + b * 4, LENS_FLARE_COLOR[b], place,
                           {FlareElements[b].Size, FlareElements[b].Size});
        }
        indexCount = IndexCount;
    }
    m_lastIndexCount = indexCount;
    // The vertices are in world space already, so the world transform must be the identity.
    driver->setTransform(travik::video::ETS_WORLD, travik::core::matrix4());
    driver->setMaterial(m_material, m_material != nullptr ? m_material->getTechnique() : 255, nullptr);
    driver->draw(*m_streams, fx_streams::triangles(m_indexBuffer, indexCount, VertexCount), nullptr, nullptr);
}
