/*
 * Simulates rain or snow on the CPU and draws it as world-space triangles plus fading sprites on
 * the screen. InitWeather loads what drawing needs, and SetWeatherType picks the kind, counts,
 * wind and sound. UpdateWeather then moves the particles, writes their triangles into m_vertices
 * and recycles those whose life is over, casting each new path against the cover through
 * castFloor. Render draws that array and Render2DDecals draws the screen drops, so both show the
 * state the last UpdateWeather left. Wind set by SetWeatherType reaches a particle only when it
 * respawns after a later update.
 */
#include "game/fx/CWeatherManager.h"

#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/base/GameTrace.h"
#include "game/sound/SoundManager.h"

#include <algorithm>
#include <cmath>

namespace
{

// Alpha a screen drop loses per millisecond. UpdateWeather truncates the product to an int, so a
// 16 ms step takes 4 from a rain drop (4.85) and 2 from a snow drop (2.91).
constexpr float RainFadePerMs = 0.30321047f;
constexpr float SnowFadePerMs = 0.18181819f;

travik::video::IVideoDriver* driverOf(travik::scene::CSceneManager* manager)
{
    return manager != nullptr ? manager->getVideoDriver() : nullptr;
}

// Sentinel floors: a drop is hidden once its y is less than its floor, so Highest hides it at any
// height and Lowest never does.
constexpr float Highest = 3.4e38f;
constexpr float Lowest = -3.4e38f;
// How far a drop drifts sideways before its way is cast again.
constexpr float RecastDrift = 100.0f;

} // namespace

// Sets up what stays the same for the whole life of the object: unindexed triangles, three
// vertices to a particle. Vertices 0 and 1 are the base and vertex 2 is the tip, an order
// UpdateWeather and IsParticleShown rely on.
CWeatherManager::CWeatherManager()
{
    m_primitives.IndexType = static_cast<travik::video::E_INDEX_TYPE>(255);
    m_primitives.PrimitiveType = travik::video::EPT_TRIANGLES;
    // The texture coordinates never change.
    for (int i = 0; i < MaxParticles; ++i)
    {
        m_vertices[i * 3 + 0] = {0.0f, 0.0f, 0.0f, 1.083f, 0.848f};
        m_vertices[i * 3 + 1] = {0.0f, 0.0f, 0.0f, -0.093f, 0.848f};
        m_vertices[i * 3 + 2] = {0.0f, 0.0f, 0.0f, 0.495f, -0.098f};
    }
}

// The material was given the rain texture as a parameter, so it is let go before the textures are
// taken out of the manager. The driver is reached through the scene manager, so one passed to
// SetSceneManager must still be alive here. Without a driver the pointers are only cleared.
CWeatherManager::~CWeatherManager()
{
    m_streams = nullptr;
    m_vertexBuffer = nullptr;
    m_material = nullptr;
    travik::video::IVideoDriver* driver = driverOf(SceneManager());
    travik::video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
    for (auto* texture : {&m_rainParticleTexture, &m_snowScreenTexture, &m_rainScreenTexture})
    {
        if (textures != nullptr && *texture != nullptr)
            textures->removeTexture(*texture);
        *texture = nullptr;
    }
}

travik::scene::CSceneManager* CWeatherManager::SceneManager() const
{
    if (m_sceneManager != nullptr)
        return m_sceneManager;
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetSceneManager() : nullptr;
}

// Can be called again: filled slots and an existing material are kept, and only what is still null
// is loaded. Without a driver or a texture manager it leaves everything as it was.
void CWeatherManager::InitWeather()
{
    GameTrace::Note("CWeatherManager::InitWeather");
    travik::video::IVideoDriver* driver = driverOf(SceneManager());
    if (driver == nullptr || driver->getTextureManager() == nullptr)
        return;
    travik::video::CTextureManager& textures = *driver->getTextureManager();
    auto fetch = [&](boost::intrusive_ptr<travik::video::ITexture>& slot, const char* file) {
        if (slot != nullptr)
            return;
        // Mipmap generation is off only while this one texture loads; the scoped object covers
        // just the rest of the lambda.
        const travik::video::SScopedDriverOption noMipMaps(driver, travik::video::EVDO_GENERATE_MIPMAPS, false);
        slot = textures.getTexture(file);
    };
    // Loaded ahead of the material, because the texture is bound only in the block that creates
    // the material.
    fetch(m_rainParticleTexture, "RainDropEffect.tga");
    if (m_material == nullptr && driver->getMaterialRendererManager() != nullptr)
    {
        m_material = driver->getMaterialRendererManager()->createMaterialInstance(
            travik::video::EMT_UNLIT_TEXTURED_BLEND);
        if (m_material != nullptr && m_rainParticleTexture != nullptr && m_material->getMaterialRenderer())
        {
            const std::uint16_t id =
                m_material->getMaterialRenderer()->getParameterID(travik::video::ESPT_TEXTURE, 0);
            if (id != 0xFFFF)
                m_material->setParameter(id, 0u, m_rainParticleTexture);
        }
    }
    fetch(m_snowScreenTexture, "SnowEffect.tga");
    fetch(m_rainScreenTexture, "RainEffect.tga");
}

// Type 0 stops both loops and disables the weather but keeps the counts and speeds. Types 1 and 2
// stop the other kind's loop, set the new values and enable. The wind goes into the Set fields,
// which UpdateWeather copies to the live ones.
void CWeatherManager::SetWeatherType(int type, int screenDrops, int particles, int angleDegrees, int wind)
{
    m_weatherType = type;
    SoundManager* sound = SoundManager::Peek();
    if (type == 0)
    {
        if (sound != nullptr)
        {
            sound->Stop(SoundRain, 50, -1);
            sound->Stop(SoundSnow, 50, -1);
        }
        m_enabled = false;
        return;
    }
    if (type != 1 && type != 2)
        return;
    const bool snow = type == 2;
    if (sound != nullptr)
        sound->Stop(snow ? SoundRain : SoundSnow, 50, -1);
    // Half the width of a particle's base and its fall in units per second: at 16 ms a rain drop
    // falls 33.92 units and a snowflake 8.
    m_halfWidth = snow ? 25 : 3;
    m_fallSpeed = snow ? 500.0f : 2120.0f;
    m_windAngleSet = static_cast<float>(angleDegrees) * 3.1415927f / 180.0f;
    m_windStrengthSet = wind;
    // Negative counts from a level object's attributes count as none.
    m_particleCount = std::clamp(particles, 0, MaxParticles);
    m_screenDropCount = std::clamp(screenDrops, 0, MaxScreenDrops);
    m_enabled = true;
    if (sound != nullptr)
        sound->Play2D(snow ? SoundSnow : SoundRain, true, 0, false);
}

// Casts a segment straight down from 1 unit above the highest cover to the point, so with a top of
// 300 and a point at 50 it runs from 301 to 50. FirstHit gives the fraction along the segment, or
// a negative number when nothing is met. Points level with the top or above it are answered
// without a cast.
bool CWeatherManager::IsCovered(const travik::core::vector3df& point) const
{
    // Whatever stands straight over the point keeps the weather off it.
    if (m_cover.IsEmpty() || !(point.y < m_cover.Top()))
        return false;
    return m_cover.FirstHit(travik::core::vector3df(point.x, m_cover.Top() + 1.0f, point.z), point) >= 0.0f;
}

// A hidden particle has its three vertices in one place, so comparing the base vertices with the
// tip is enough. Before the first update the vertices are all zero and this returns false.
bool CWeatherManager::IsParticleShown(int i) const
{
    if (i < 0 || i >= m_particleCount)
        return false;
    const Vertex* v = &m_vertices[i * 3];
    return v[0].x != v[2].x || v[0].y != v[2].y || v[0].z != v[2].z || v[1].x != v[2].x || v[1].y != v[2].y ||
           v[1].z != v[2].z;
}

void CWeatherManager::UpdateWeather(int dtMs, float speed)
{
    if (!m_enabled || dtMs == 0)
        return;
    // castFloor divides by this value, so only a positive step may replace it.
    if (dtMs > 0)
        m_lastDtMs = dtMs;
    const float s = std::clamp(speed, -20.0f, 300.0f);
    // The faster the player, the more drops on the screen: with 15 set, speed 300 gives 15, speed
    // 140 gives 7 (7.5 truncated) and speed 0 gives 0 (0.94 truncated).
    m_activeScreenDrops = static_cast<int>(static_cast<float>(m_screenDropCount) * (s + 20.0f) / 320.0f);
    m_windAngle = m_windAngleSet;
    m_windStrength = m_windStrengthSet;

    travik::core::CMatrix4<float> frame;
    travik::core::vector3d<float> b(0.0f, 0.0f, 1.0f);
    travik::scene::CSceneManager* manager = SceneManager();
    travik::scene::ICameraSceneNode* camera = manager != nullptr ? manager->getActiveCamera() : nullptr;
    if (camera != nullptr)
    {
        frame = camera->getAbsoluteTransformation();
        const travik::core::vector3d<float> position = frame.getTranslation();
        // Points from the target back to the camera, so the negative z range in RespawnDrop lies
        // in front of the viewer. Without a camera the default of +z stands in for it.
        b = position - camera->getTarget();
        b.normalize();
        travik::core::vector3d<float> r = b.crossProduct(camera->getUpVector());
        r.normalize();
        const travik::core::vector3d<float> u = r.crossProduct(b);
        // The rows become the camera's right, up and backward axes while the translation stays,
        // which lets RespawnDrop turn a camera-space point into a world one by summing rows.
        const travik::core::vector3d<float> rows[3] = {r, u, b};
        for (int row = 0; row < 3; ++row)
        {
            frame(row, 0) = rows[row].x;
            frame(row, 1) = rows[row].y;
            frame(row, 2) = rows[row].z;
        }
    }

    const float fall = m_fallSpeed / -1000.0f * static_cast<float>(dtMs);
    // A horizontal vector at right angles to the view direction, so the triangles face the camera
    // from any heading. With b = (0, 0, 1) and a half width of 3 it is (-3, 0), a base 6 units
    // wide.
    const float sideX = static_cast<float>(m_halfWidth) * -b.z;
    const float sideZ = static_cast<float>(m_halfWidth) * b.x;
    for (int i = 0; i < m_particleCount; ++i)
    {
        Particle& p = m_particles[i];
        Vertex* v = &m_vertices[i * 3];
        // The tip stays 40 units above the old position while the base goes to the new one, so the
        // streak grows with the step: 73.92 units high for rain at 16 ms.
        v[2].x = p.x;
        v[2].y = p.y + 40.0f;
        v[2].z = p.z;
        // The drift is added once per update, not per millisecond; castFloor counts its path in
        // updates for the same reason.
        const float qx = p.x + static_cast<float>(p.driftX);
        const float qy = p.y + fall;
        const float qz = p.z + static_cast<float>(p.driftZ);
        if (qy < p.floor)
        {
            // Under a roof, or come down on a surface: a triangle of no
            // size, which draws nothing.
            for (int k = 0; k < 3; ++k)
            {
                v[k].x = qx;
                v[k].y = qy;
                v[k].z = qz;
            }
        }
        else
        {
            v[1].x = qx - sideX;
            v[1].y = qy;
            v[1].z = qz - sideZ;
            v[0].x = qx + sideX;
            v[0].y = qy;
            v[0].z = qz + sideZ;
        }
        p.x = qx;
        p.y = qy;
        p.z = qz;
        // The wind drifts a drop the same way each update whatever the
        // frame's time, and may carry it in under a roof from the side (a
        // tunnel's mouth): once it is off the column its way was cast from,
        // the way is cast again from where it is.
        if (!m_cover.IsEmpty() && p.floor != Highest &&
            std::fabs(qx - p.castX) + std::fabs(qz - p.castZ) > RecastDrift)
        {
            // The triangle above was built with the old floor, so it is collapsed here if the new
            // one now hides the drop.
            castFloor(p);
            if (qy < p.floor)
                for (int k = 0; k < 3; ++k)
                {
                    v[k].x = qx;
                    v[k].y = qy;
                    v[k].z = qz;
                }
        }
        // Particles begin with a life of 0, so their first update sends them to RespawnDrop, as
        // does a negative step. The respawn changes only the particle, and this frame's triangle
        // stays where the old drop ended.
        if (dtMs > 0 && static_cast<std::uint32_t>(dtMs) < p.life)
            p.life = static_cast<std::uint16_t>(p.life - dtMs);
        else
            RespawnDrop(i, &frame);
    }

    const int k = static_cast<int>(static_cast<float>(dtMs) * (m_weatherType == 2 ? SnowFadePerMs : RainFadePerMs));
    // Only the active drops fade. Those past the count keep their place and life, and show again
    // from there when the speed rises.
    for (int j = 0; j < m_activeScreenDrops; ++j)
    {
        if (k < m_screenDrops[j].life)
            m_screenDrops[j].life = static_cast<std::int16_t>(m_screenDrops[j].life - k);
        else
            RespawnDecal(j);
    }
}

// Places the drop at random in a box in camera space, from 100 to 3000 units ahead, and turns it
// into world space with the frame's rows. Life and drift must be set before castFloor, which works
// out the path from them.
void CWeatherManager::RespawnDrop(int index, const travik::core::CMatrix4<float>* frame)
{
    if (index < 0 || index >= MaxParticles || frame == nullptr)
        return;
    const float x = getRand(-2000.0f, 2000.0f);
    const float y = getRand(200.0f, 800.0f);
    const float z = getRand(-3000.0f, -100.0f);
    Particle& p = m_particles[index];
    p.life = static_cast<std::uint16_t>(getRand(1200, 2000));
    const travik::core::CMatrix4<float>& f = *frame;
    const travik::core::vector3d<float> origin = f.getTranslation();
    p.x = f(0, 0) * x + f(1, 0) * y + f(2, 0) * z + origin.x;
    p.y = f(0, 1) * x + f(1, 1) * y + f(2, 1) * z + origin.y;
    p.z = f(0, 2) * x + f(1, 2) * y + f(2, 2) * z + origin.z;
    // Truncated to whole units per update: strength 10 at 45 degrees gives 7 on both axes (7.07).
    p.driftX = static_cast<std::int8_t>(static_cast<int>(static_cast<float>(m_windStrength) * std::cos(m_windAngle)));
    p.driftZ = static_cast<std::int8_t>(static_cast<int>(static_cast<float>(m_windStrength) * std::sin(m_windAngle)));
    castFloor(p);
}

void CWeatherManager::castFloor(Particle& p) const
{
    // Stored before any return, so the drift in UpdateWeather is counted from here even when
    // nothing is hit.
    p.floor = Lowest;
    p.castX = p.x;
    p.castZ = p.z;
    if (m_cover.IsEmpty())
        return;
    // A drop under a roof is not drawn.
    if (IsCovered(travik::core::vector3df(p.x, p.y, p.z)))
    {
        p.floor = Highest;
        return;
    }
    // Its way down, one drift and one fall an update to where its life
    // ends: the first surface met is where it stops.
    const float fall = m_fallSpeed / 1000.0f * static_cast<float>(m_lastDtMs);
    if (!(fall > 0.0f))
        return;
    // The updates left, plus one: a life of 1600 at 16 ms gives 101, a fall of about 3426 units
    // for rain. A hit at t = 0.1 from a height of 500 then puts the floor near 157.
    const float down = static_cast<float>(p.life) / static_cast<float>(m_lastDtMs) + 1.0f;
    const travik::core::vector3df from(p.x, p.y, p.z);
    const travik::core::vector3df to(p.x + p.driftX * down, p.y - fall * down, p.z + p.driftZ * down);
    const float t = m_cover.FirstHit(from, to);
    if (t >= 0.0f)
        p.floor = from.y + t * (to.y - from.y);
}

void CWeatherManager::RespawnDecal(int index)
{
    if (index < 0 || index >= MaxScreenDrops)
        return;
    int width = 0, height = 0;
    travik::video::IVideoDriver* driver = driverOf(SceneManager());
    if (driver != nullptr && driver->getCurrentRenderTarget() != nullptr)
    {
        width = driver->getCurrentRenderTarget()->getSize().width;
        height = driver->getCurrentRenderTarget()->getSize().height;
    }
    ScreenDrop& drop = m_screenDrops[index];
    drop.x = static_cast<std::int16_t>(getRand(0, width));
    drop.y = static_cast<std::int16_t>(getRand(0, height));
    drop.variant = static_cast<std::uint8_t>(getRand(0, 3));
    // The starting life is also the starting alpha, and staying at 255 or less keeps it within the
    // low byte that Render2DDecals uses.
    drop.life = static_cast<std::int16_t>(m_weatherType == 2 ? getRand(150, 200) : getRand(150, 255));
}

const boost::intrusive_ptr<travik::video::ITexture>& CWeatherManager::ScreenTexture() const
{
    return m_weatherType == 2 ? m_snowScreenTexture : m_rainScreenTexture;
}

void CWeatherManager::Render()
{
    travik::video::IVideoDriver* driver = driverOf(SceneManager());
    if (!m_enabled || m_particleCount <= 0 || driver == nullptr)
        return;
    using namespace travik::video;
    if (m_streams == nullptr)
    {
        // Made once, on the first draw, over m_vertices. Later frames only change that array
        // through UpdateWeather, so it must not move or be replaced while the buffer exists.
        m_vertexBuffer = driver->createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, sizeof m_vertices, m_vertices, false);
        const SVertexStreamData records[] = {{m_vertexBuffer, 0, EVAVT_FLOAT, 3, sizeof(Vertex)},
                                             {m_vertexBuffer, 12, EVAVT_FLOAT, 2, sizeof(Vertex)}};
        const std::uint32_t mask = getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0);
        m_streams = CVertexStreams::allocate(mask);
        m_streams->setupStreams(records, mask, false);
        m_streams->updateHomogeneityInternal(true);
    }
    const auto count = static_cast<std::uint32_t>(m_particleCount * 3);
    m_streams->VertexCount = count;
    m_primitives.VertexStart = 0;
    m_primitives.VertexEnd = count;
    m_primitives.IndexCount = count;
    const bool batching = driver->hasOption(EVDO_BATCHING);
    driver->setOption(EVDO_BATCHING, false);
    // The vertices are already in world space, so the world transform is the identity.
    driver->setTransform(ETS_WORLD, travik::core::CMatrix4<float>());
    driver->setMaterial(m_material, m_material != nullptr ? m_material->getTechnique() : 255, nullptr);
    driver->draw(*m_streams, m_primitives, nullptr, nullptr);
    driver->setOption(EVDO_BATCHING, batching);
}

// No drops on the screen under a roof (they keep their lives and respawns,
// hidden).
bool CWeatherManager::CameraCovered() const
{
    travik::scene::CSceneManager* manager = SceneManager();
    const travik::scene::ICameraSceneNode* camera = manager != nullptr ? manager->getActiveCamera() : nullptr;
    return camera != nullptr && IsCovered(camera->getAbsolutePosition());
}

int CWeatherManager::GetShownScreenDrops() const
{
    return m_enabled && !CameraCovered() ? m_activeScreenDrops : 0;
}

void CWeatherManager::Render2DDecals()
{
    if (!m_enabled || CameraCovered())
        return;
    travik::video::IVideoDriver* driver = driverOf(SceneManager());
    const boost::intrusive_ptr<travik::video::ITexture>& texture = ScreenTexture();
    if (driver == nullptr || driver->get2DDriver() == nullptr || texture == nullptr)
        return;
    using namespace travik::video;
    for (int j = 0; j < m_activeScreenDrops; ++j)
    {
        const ScreenDrop& drop = m_screenDrops[j];
        driver->beginScene2D();
        const bool batching = driver->hasOption(EVDO_BATCHING);
        driver->setOption(EVDO_BATCHING, false);
        driver->setTransform(ETS_WORLD, travik::core::CMatrix4<float>());
        // Each variant is a 32-texel square in the texture's top row: variant 2 spans 64 to 96.
        const std::int32_t left = drop.variant * 32;
        driver->get2DDriver()->draw2DImage(texture, {drop.x, drop.y}, {left, 0, left + 32, 32}, nullptr,
                                           SColor(255, 255, 255, static_cast<std::uint8_t>(drop.life & 0xFF)),
                                           false);
        driver->setOption(EVDO_BATCHING, batching);
        driver->endScene2D();
    }
}
