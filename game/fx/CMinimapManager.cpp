/*
 * Draws a rotating minimap with car icons, using one quad and one material for everything.
 * InitMinimap loads the textures and the effect for a track and builds the quad; RenderMinimap
 * then turns car positions into map coordinates and redraws the same quad with a new texture and
 * texture matrix for the map and for each icon. The quad never moves: panning, turning and placing
 * icons all happen in the texture matrix. ReleaseMinimap runs at the start of every InitMinimap,
 * so a track change begins with empty texture slots.
 */
#include "game/fx/CMinimapManager.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/core/math/vector2d.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "game/base/Game.h"

#include <cmath>
#include <cstdio>

// Indexed by track id minus one. The offsets are in hundreds of world units and the scale is the
// world length that maps to 1.0, as ComputeMinimapCarPositions applies them.
const MinimapData A_MINIMAP_DATA[12] = {
    {"minimap01_bahamas%s.tga", 310000.0f, 0.0f, 0.0f},     {"minimap02_neworleans%s.tga", 310000.0f, -300.0f, 250.0f},
    {"minimap03_innsbruck%s.tga", 310000.0f, 0.0f, 0.0f},   {"minimap04_havana%s.tga", 310000.0f, 0.0f, 0.0f},
    {"minimap05_losangeles%s.tga", 310000.0f, 0.0f, 0.0f},  {"minimap06_capetown%s.tga", 310000.0f, -250.0f, 450.0f},
    {"minimap07_iceland%s.tga", 310000.0f, -30.0f, 300.0f}, {"minimap08_moscow%s.tga", 310000.0f, 750.0f, -300.0f},
    {"minimap09_tokyo%s.tga", 410000.0f, 125.0f, 25.0f},    {"minimap10_shanghai%s.tga", 440000.0f, -75.0f, 200.0f},
    {"minimap11_monaco%s.tga", 310000.0f, 0.0f, 0.0f},      {"minimap12_newyork%s.tga", 310000.0f, 450.0f, -350.0f},
};

int (*CMinimapManager::s_trackIdOf)(int track) = nullptr;

namespace
{

using travik::core::vector2d;

travik::core::CMatrix4<float> minimapTransform(float angle, float tx, float tz, float scale)
{
    return travik::core::buildTextureTransform(angle, vector2d<float>(0.5f, 0.5f), vector2d<float>(tx, tz),
                                               vector2d<float>(scale, scale));
}

// Takes the texture out of the manager's registry before dropping the slot's own reference.
// Without a manager only the reference goes.
void forgetTexture(travik::video::CTextureManager* textures, boost::intrusive_ptr<travik::video::ITexture>& texture)
{
    if (textures != nullptr && texture != nullptr)
        textures->removeTexture(texture);
    texture = nullptr;
}

} // namespace

CMinimapManager::~CMinimapManager()
{
    m_quad = nullptr;
    m_vertexBuffer = nullptr;
    m_material = nullptr;
    m_mapTexture = nullptr;
    m_maskTexture = nullptr;
    m_carTextures[0] = nullptr;
    m_carTextures[1] = nullptr;
}

travik::video::IVideoDriver* CMinimapManager::Driver() const
{
    if (m_driverOverride != nullptr)
        return m_driverOverride;
    travik::scene::CSceneManager* scene = Game::s_pInstance != nullptr ? Game::s_pInstance->GetSceneManager() : nullptr;
    return scene != nullptr ? scene->getVideoDriver() : nullptr;
}

void CMinimapManager::InitMinimap(int track)
{
    ReleaseMinimap();
    // Ids start at 1: with no hook set, track 0 becomes id 1 and uses row 0.
    const int id = s_trackIdOf != nullptr ? s_trackIdOf(track) : track + 1;
    travik::video::IVideoDriver* driver = Driver();
    // Only the twelve tracks have a map row.
    if (id < 1 || id > 12 || driver == nullptr || driver->getTextureManager() == nullptr)
    {
        // An index of -1 stops ComputeMinimapCarPositions from reading the table, and the material
        // released above stays null, so RenderMinimap draws nothing.
        m_minimapIndex = -1;
        return;
    }
    travik::video::CTextureManager& textures = *driver->getTextureManager();
    {
        // Lives only to the end of this block, so the option covers the four minimap textures and
        // not the effect built after it.
        const travik::video::SScopedDriverOption noMipMaps(driver, travik::video::EVDO_GENERATE_MIPMAPS, false);
        auto load = [&](boost::intrusive_ptr<travik::video::ITexture>& slot, const char* file) {
            if (slot == nullptr)
                slot = textures.getTexture(file);
            if (slot != nullptr)
            {
                // Icon matrices scale by 20/3, which sends most of the quad far outside 0 to 1.
                // Clamping repeats the edge texels there; wrapping would tile the icon across the
                // map.
                slot->setWrapS(travik::video::ETC_CLAMP);
                slot->setWrapT(travik::video::ETC_CLAMP);
            }
        };
        load(m_maskTexture, "minimapmask.tga");
        m_minimapIndex = id - 1;
        char name[64];
        std::snprintf(name, sizeof name, A_MINIMAP_DATA[m_minimapIndex].textureFormat, "");
        load(m_mapTexture, name);
        for (int n : {1, 0})
        {
            std::snprintf(name, sizeof name, "minimapcar%i%s.tga", n, "");
            load(m_carTextures[n], name);
        }
    }

    const travik::collada::CColladaDatabase database("Minimap.bdae");
    if (database.isValid() && database.getEffect("Minimap-fx") != nullptr)
    {
        boost::intrusive_ptr<travik::video::CMaterialRenderer> renderer =
            database.constructEffect(driver, "Minimap-fx");
        if (renderer != nullptr)
            m_material = travik::video::CMaterial::allocate(renderer, nullptr, 0);
    }
    if (m_material != nullptr)
    {
        travik::video::CMaterialRenderer& renderer = *m_material->getMaterialRenderer();
        const std::uint8_t technique = renderer.getTechniqueID("Minimap");
        // 0xFF means the technique was not found, and the first one is used instead.
        m_techniqueId = technique != 0xFF ? technique : 0;
        m_maskSamplerId = renderer.getParameterID("mask-sampler");
        m_maskMatrixId = renderer.getParameterID(driver->getDriverType() == 0 ? "mask-matrix" : "MaskMatrix");
        m_difMatrixId = renderer.getParameterID("DifMatrix");
        m_diffuseSamplerId = renderer.getParameterID("diffuse-sampler");
    }
    InitBuffers();
}

void CMinimapManager::InitBuffers()
{
    travik::video::IVideoDriver* driver = Driver();
    if (driver == nullptr)
        return;
    using namespace travik::video;
    // The buffer is created over m_vertices before the corners are written; ResizeBuffers changes
    // that array and makes no buffer call.
    m_vertexBuffer = driver->createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, sizeof m_vertices, m_vertices, false);
    // The offsets follow the layout of Vertex: three position floats take 12 bytes, and the first
    // coordinate pair takes 8 more, so the second starts at 20. Reordering its fields means
    // changing these too.
    const SVertexStreamData records[] = {{m_vertexBuffer, 0, EVAVT_FLOAT, 3, sizeof(Vertex)},
                                         {m_vertexBuffer, 12, EVAVT_FLOAT, 2, sizeof(Vertex)},
                                         {m_vertexBuffer, 20, EVAVT_FLOAT, 2, sizeof(Vertex)}};
    const std::uint32_t mask =
        getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_TEXCOORD1);
    m_quad = CVertexStreams::allocate(mask);
    m_quad->setupStreams(records, mask, false);
    m_quad->updateHomogeneityInternal(true);
    m_quad->VertexCount = 4;

    // The rectangle is laid out for a 480 by 320 screen. On driver type 0 a target 960 wide gives
    // sx = 0.5; otherwise both factors stay 1 and the quad is 105 units square.
    float sx = 1.0f, sy = 1.0f;
    if (driver->getDriverType() == 0 && driver->getCurrentRenderTarget() != nullptr)
    {
        sx = 480.0f / static_cast<float>(driver->getCurrentRenderTarget()->getSize().width);
        sy = 320.0f / static_cast<float>(driver->getCurrentRenderTarget()->getSize().height);
    }
    m_screenRect = {-12.0f / sx, 47.0f / sy, 105.0f / sx - 12.0f, 105.0f / sy + 47.0f};
    ResizeBuffers(m_screenRect, {0.0f, 0.0f, 1.0f, 1.0f});
}

void CMinimapManager::ResizeBuffers(const travik::core::rect<float>& s, const travik::core::rect<float>& t)
{
    // The corners are in triangle strip order, so vertices 0, 1, 2 and 1, 2, 3 form the two
    // halves. Both coordinate sets start out equal.
    m_vertices[0] = {s.x1, s.y1, 0.0f, t.x1, t.y1, t.x1, t.y1};
    m_vertices[1] = {s.x1, s.y0, 0.0f, t.x1, t.y0, t.x1, t.y0};
    m_vertices[2] = {s.x0, s.y1, 0.0f, t.x0, t.y1, t.x0, t.y1};
    m_vertices[3] = {s.x0, s.y0, 0.0f, t.x0, t.y0, t.x0, t.y0};
}

void CMinimapManager::ComputeMinimapCarPositions()
{
    if (m_cars == nullptr || !m_cars->HasCar(0) || m_minimapIndex < 0 || m_minimapIndex >= 12)
        return;
    const MinimapData& row = A_MINIMAP_DATA[m_minimapIndex];
    const int count = std::min(m_cars->GetCarCount(), MaxCars);
    for (int i = 0; i < count; ++i)
    {
        if (!m_cars->HasCar(i))
            continue;
        const travik::core::vector3d<float> p = m_cars->GetCarPosition(i);
        // With scale 310000 and offsetX -300, a car at x = 61000 lands at (61000 - 30000) / 310000
        // = 0.1. Cars skipped above keep their previous position.
        m_carPositions[i] = {(p.x + 100.0f * row.offsetX) / row.scale, 0.0f, (p.z + 100.0f * row.offsetZ) / row.scale};
    }
}

void CMinimapManager::RenderMinimap()
{
    if (!m_enabled)
        return;
    travik::video::IVideoDriver* driver = Driver();
    if (driver == nullptr)
        return;
    using namespace travik::video;
    driver->beginScene2D();
    const bool batching = driver->hasOption(EVDO_BATCHING);
    // The one material gets new parameters between draws, so batching is off until the end, where
    // the saved setting is restored.
    driver->setOption(EVDO_BATCHING, false);

    const float a = m_cars != nullptr && m_cars->HasCar(0) ? m_cars->GetCarHeading(0) : 0.0f;
    ComputeMinimapCarPositions();
    const float px = m_carPositions[0].x, pz = m_carPositions[0].z;
    // The map is centred 1/14 of a map unit ahead of car 0 along its heading, which shows more of
    // the road in front than behind.
    const float cx = px + std::sin(a) / 14.0f;
    const float cz = pz + std::cos(a) / 14.0f;
    m_lastCentreX = cx;
    m_lastCentreZ = cz;
    // The quad shows 5/21 of the map's width, and 8/21 is half of the remainder: (1 - 5/21) / 2.
    m_lastMapTransform = minimapTransform(3.1415927f - a, cx + 8.0f / 21.0f, cz + 8.0f / 21.0f, 5.0f / 21.0f);
    m_lastIconCount = 0;

    CPrimitiveStream strip;
    strip.IndexCount = 4;
    strip.VertexEnd = 4;
    strip.IndexType = static_cast<E_INDEX_TYPE>(255);
    strip.PrimitiveType = EPT_TRIANGLE_STRIP;
    auto draw = [&] {
        if (m_material != nullptr && m_quad != nullptr)
        {
            driver->setMaterial(m_material, m_material->getTechnique(), nullptr);
            driver->draw(*m_quad, strip, nullptr, nullptr);
        }
    };
    // An id of 0xFFFF marks a parameter the effect does not have, and it is skipped.
    auto set = [&](std::uint16_t id, const auto& value) {
        if (m_material != nullptr && id != 0xFFFF)
            m_material->setParameter(id, 0u, value);
    };
    if (m_material != nullptr)
        m_material->setTechnique(m_techniqueId);
    set(m_maskSamplerId, m_maskTexture);
    set(m_difMatrixId, m_lastMapTransform);
    set(m_diffuseSamplerId, m_mapTexture);
    draw();

    const int count = m_cars != nullptr ? std::min(m_cars->GetCarCount(), MaxCars) : 0;
    const float c = std::cos(a), s = std::sin(a);
    // Runs backwards so that car 0 is drawn last, over the other icons.
    for (int i = count - 1; i >= 0; --i)
    {
        if (!m_cars->HasCar(i) || m_cars->IsOutOfLives(i))
            continue;
        // 28 converts map units to icon units: 20/3 divided by 5/21. Car 0 is 1/14 behind the
        // centre, so it comes out 2 units away, and the rotation below cancels its heading, which
        // keeps its icon in one place on the quad.
        const float dx = (m_carPositions[i].x - cx) * 28.0f;
        const float dz = (m_carPositions[i].z - cz) * 28.0f;
        // As with the map, 17/6 centres the icon: (1 - 20/3) / 2 = -17/6.
        const float tx = dx * c - dz * s - 17.0f / 6.0f;
        const float tz = dz * c + dx * s - 17.0f / 6.0f;
        const travik::core::CMatrix4<float> icon = minimapTransform(0.0f, tx, tz, 20.0f / 3.0f);
        // The recorded lists are packed: skipped cars leave no gap, and m_lastIconCars tells which
        // car an entry belongs to.
        m_lastIconTransforms[m_lastIconCount] = icon;
        m_lastIconCars[m_lastIconCount] = i;
        ++m_lastIconCount;
        set(m_diffuseSamplerId, m_carTextures[i == 0 ? 0 : 1]);
        set(m_difMatrixId, icon);
        draw();
    }

    if (driver->get2DDriver() != nullptr && m_mapTexture != nullptr)
    {
        // The 2D driver's own material for the map texture is given a default matrix, so no
        // earlier texture transform stays in it.
        boost::intrusive_ptr<CMaterial> material = driver->get2DDriver()->get2DMaterial(m_mapTexture, false);
        if (material != nullptr && material->getMaterialRenderer() != nullptr)
        {
            const std::uint16_t id = material->getMaterialRenderer()->getParameterID(ESPT_TEXTURE_MATRIX, 0);
            if (id != 0xFFFF)
                material->setParameter(id, 0u, travik::core::CMatrix4<float>());
        }
    }
    driver->setOption(EVDO_BATCHING, batching);
    driver->endScene2D();
}

void CMinimapManager::ReleaseMinimap()
{
    travik::video::IVideoDriver* driver = Driver();
    travik::video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
    // The material holds the textures too: it goes first, so that the
    // registry's hold is the last one.
    m_material = nullptr;
    forgetTexture(textures, m_maskTexture);
    forgetTexture(textures, m_mapTexture);
    forgetTexture(textures, m_carTextures[0]);
    forgetTexture(textures, m_carTextures[1]);
}
