/*
 * Draws a car's shadow as a flat textured mesh whose outer border is pushed away from the sun. The
 * constructor builds the mesh, its buffers and the material; UpdateBuffers then takes the sun into
 * the car's space and shifts the border, and render draws the result with the node's transform.
 * The inner rectangle under the car stays fixed, so just the soft edge stretches.
 */
#include "game/fx/CarShadowSceneNode.h"

#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/CTextureManager.h"
#include "game/fx/FxStreams.h"
#include "game/fx/GameEffects.h"
#include "game/fx/CustomSceneManager.h"

#include <algorithm>
#include <cmath>

namespace
{

// What getParameterID gives for a name the material lacks; such a parameter must not be set.
constexpr std::uint16_t NoParameter = 0xFFFF;
constexpr float ShadowHeight = 0.01f;

} // namespace

// Same order as the positions: 0 to 3 are the inner rectangle, 4 to 7 the outer corners and 8 to
// 11 the middles of the outer sides. The outer points span the whole texture.
const float CarShadowSceneNode::m_vtxUV[VertexCount][2] = {
    {0.316886f, 0.238219f}, {0.684154f, 0.238219f}, {0.316886f, 0.764911f}, {0.684154f, 0.764911f},
    {0.0f, 0.0f},           {1.0f, 0.0f},           {0.0f, 1.0f},           {1.0f, 1.0f},
    {0.5f, 0.0f},           {1.0f, 0.5f},           {0.5f, 1.0f},           {0.0f, 0.5f}};

// Fourteen triangles: two fill the inner rectangle and twelve form the ring around it.
const std::uint16_t CarShadowSceneNode::m_vtxIdx[IndexCount] = {
    0, 1, 2, 1, 3, 2, 4, 8, 0, 8, 1, 0, 8, 5, 1, 1, 5, 9, 1, 9, 3,
    3, 9, 7, 6, 2, 10, 2, 3, 10, 3, 7, 10, 4, 0, 11, 0, 2, 11, 2, 6, 11};

// The limits are half sizes measured from the car's centre. A width of 200 puts the outer border
// at 150 at rest, with a minimum of 160 and a maximum of 800, so the first UpdateBuffers already
// moves it out. Without a driver only the arrays are filled.
CarShadowSceneNode::CarShadowSceneNode(travik::video::IVideoDriver* driver, float width, float length)
    : ISceneNode(-1, {0, 0, 0}, travik::core::quaternion(), {1, 1, 1}), m_width(width), m_length(length),
      m_outerWidth(width + 100.0f), m_outerLength(length + 80.0f), m_minHalfWidth(width * 0.5f + 60.0f),
      m_minHalfLength(length * 0.5f + 60.0f), m_maxHalfWidth(5.0f * m_minHalfWidth),
      m_maxHalfLength(4.0f * m_minHalfLength)
{
    setAutomaticCulling(travik::scene::EAC_OFF);
    setVisible(true);

    const float w = width / 2;
    const float l = length / 2;
    const float ow = m_outerWidth / 2;
    const float ol = m_outerLength / 2;
    const float rest[VertexCount][2] = {{-w, l},   {w, l},   {-w, -l}, {w, -l}, {-ow, ol}, {ow, ol},
                                        {-ow, -ol}, {ow, -ol}, {0, ol},  {ow, 0}, {0, -ol},  {-ow, 0}};
    for (int i = 0; i < VertexCount; ++i)
    {
        m_restPositions[i] = {rest[i][0], ShadowHeight, rest[i][1]};
        m_vertices[i] = {rest[i][0], ShadowHeight, rest[i][1], m_vtxUV[i][0], m_vtxUV[i][1]};
    }
    if (driver == nullptr)
    {
        return;
    }
    using namespace travik::video;
    m_vertexBuffer = driver->createBuffer(EBT_VERTEX, EBU_DYNAMIC, 0, nullptr, true);
    m_vertexBuffer->reset(sizeof m_vertices, m_vertices, false);
    m_vertexStreams = fx_streams::over(m_vertexBuffer, sizeof(SVertex), VertexCount,
                                       {{EVA_POSITION, 0, EVAVT_FLOAT, 3}, {EVA_TEXCOORD0, 12, EVAVT_FLOAT, 2}});
    m_indexBuffer = driver->createBuffer(EBT_INDEX, EBU_CLIENT_ONLY, 0, nullptr, true);
    // The index table is static and shared by the nodes, so nothing may write to it through this
    // buffer.
    m_indexBuffer->reset(sizeof m_vtxIdx, const_cast<std::uint16_t*>(m_vtxIdx), false);

    m_material = GameEffects::LoadEffectMaterial(driver, "ShadowNeon.bdae", "ShadowNeon-fx");
    if (m_material == nullptr)
    {
        return;
    }
    const CMaterialRenderer& renderer = *m_material->getMaterialRenderer();
    const std::uint16_t neon = renderer.getParameterID("neonColor");
    if (neon != NoParameter)
    {
        m_material->setParameterCvt(neon, 0u, SColor(0, 0, 255, 255));
    }
    const std::uint16_t sampler = renderer.getParameterID("DiffSampler");
    if (sampler != NoParameter && driver->getTextureManager() != nullptr)
    {
        m_material->setParameter(sampler, 0u, driver->getTextureManager()->getTexture("shadow2.tga"));
    }
}

CarShadowSceneNode::~CarShadowSceneNode() = default;

// A hidden node returns false and is not queued. Without a scene manager it returns true, also
// without queueing.
bool CarShadowSceneNode::onRegisterSceneNode()
{
    if ((getFlags() & ESNF_VISIBLE) == 0)
    {
        return false;
    }
    if (getSceneManager() == nullptr)
    {
        return true;
    }
    getSceneManager()->registerNodeForRendering(
        this, nullptr, nullptr, static_cast<travik::scene::E_SCENE_NODE_RENDER_PASS>(GAME_PASS_CAR_SHADOW), nullptr,
        0x7FFFFFFF);
    return true;
}

void CarShadowSceneNode::render(void*)
{
    travik::video::IVideoDriver* driver = getSceneManager() != nullptr ? getSceneManager()->getVideoDriver() : nullptr;
    if (driver == nullptr || m_vertexStreams == nullptr)
    {
        return;
    }
    updateAbsolutePosition(false);
    driver->setTransform(travik::video::ETS_WORLD, getAbsoluteTransformation());
    driver->setMaterial(m_material, m_material != nullptr ? m_material->getTechnique() : 255, nullptr);
    driver->draw(*m_vertexStreams, fx_streams::triangles(m_indexBuffer, IndexCount, VertexCount), nullptr, nullptr);
}

// Keeps a border vertex on its own side of the car and between the limits. With limits 160 and 800
// and an offset of 100, a rest of 150 goes to 250, -150 would reach -50 and is held at -160, and a
// middle point at 0 goes to 100. Needs 0 <= low <= high, as std::clamp does.
float CarShadowSceneNode::ClampVtx(float rest, float offset, float low, float high)
{
    const float t = rest + offset;
    if (std::fabs(rest) <= 1e-6f)
    {
        return std::clamp(t, -low, low);
    }
    if (rest > 0.0f)
    {
        return std::clamp(t, low, high);
    }
    return std::clamp(t, -high, -low);
}

void CarShadowSceneNode::UpdateBuffers(const travik::core::vector3df& sunPosition,
                                       const travik::core::matrix4& carTransform)
{
    travik::core::matrix4 m = carTransform;
    if (!m.isIdentity())
    {
        // A singular transformation leaves m as it is.
        carTransform.getInverse(m);
    }
    const travik::core::vector3df& s = sunPosition;
    // The point times the inverse matrix, in row-vector form with the translation in elements 12
    // to 14: the sun as seen from the car.
    const float sx = s.x * m[0] + s.y * m[4] + s.z * m[8] + m[12];
    const float sy = s.x * m[1] + s.y * m[5] + s.z * m[9] + m[13];
    const float sz = s.x * m[2] + s.y * m[6] + s.z * m[10] + m[14];
    const float h = std::fabs(sy);
    // The minus sign points the shadow away from the sun, and the added 20 keeps the divisor from
    // zero. At height 20 the factor is -0.5, so a sun at x = 100 gives an offset of -75; at height
    // 180 it is -0.1 and gives -15.
    const float f = -20.0f / (h + 20.0f);
    m_sunOffsetX = sx * f * 1.5f;
    m_sunOffsetZ = sz * f * 2.0f;

    auto* vertices = m_vertexBuffer != nullptr
                         ? static_cast<SVertex*>(m_vertexBuffer->map(travik::video::EBMA_WRITE_CLIENT))
                         : m_vertices;
    if (vertices == nullptr)
    {
        return;
    }
    // Starts at 4 to leave the inner rectangle alone. Each position is worked out from the rest
    // position, so offsets do not add up over calls; only x and z are written, and the rest of the
    // buffer must survive the mapping.
    for (int i = 4; i < VertexCount; ++i)
    {
        vertices[i].x = ClampVtx(m_restPositions[i].x, m_sunOffsetX, m_minHalfWidth, m_maxHalfWidth);
        vertices[i].z = ClampVtx(m_restPositions[i].z, m_sunOffsetZ, m_minHalfLength, m_maxHalfLength);
    }
    if (m_vertexBuffer != nullptr)
    {
        m_vertexBuffer->unmap();
    }
}

void CarShadowSceneNode::SetNeonColor(travik::core::vector4d<float> color)
{
    // Stored first, so the colour is kept even when there is no material to receive it.
    m_neonColor = color;
    if (m_material == nullptr)
    {
        return;
    }
    const std::uint16_t neon = m_material->getMaterialRenderer()->getParameterID("neonColor");
    if (neon != NoParameter)
    {
        m_material->setParameterCvt(neon, 0u, color);
    }
}
