// Rain and snow during a race: up to 500 falling particles drawn as small
// textured triangles in a box in front of the camera, up to 15 drops drawn
// flat on the screen, and a looping ambience sound. With the level's cover
// set, no drop falls under a roof: a drop under one is not drawn (checked
// when it starts and whenever the wind has carried it 100 units on), one
// that meets a surface on its way down stops there, and no drop is on the
// screen while the camera stands under a roof.
#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/video/CPrimitiveStream.h"
#include "game/base/Singleton.h"
#include "game/fx/WeatherCover.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::scene
{
class CSceneManager;
}

namespace travik::video
{
class CMaterial;
class CVertexStreams;
class IBuffer;
class ITexture;
} // namespace travik::video

class CWeatherManager : public Singleton<CWeatherManager>
{
public:
    static constexpr int MaxParticles = 500;
    static constexpr int MaxScreenDrops = 15;
    static constexpr int SoundRain = 84;
    static constexpr int SoundSnow = 86;

    struct ScreenDrop
    {
        std::int16_t x = 0, y = 0;
        // Its low byte is the alpha.
        std::int16_t life = 0;
        std::uint8_t variant = 0;
    };
    struct Particle
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        std::uint16_t life = 0;
        std::int8_t driftX = 0, driftZ = 0;
        // The height of the first surface on the drop's way down, below
        // which it is not drawn (the highest float when it started under a
        // roof, the lowest when nothing is under it).
        float floor = -3.4e38f;
        // Where the drop stood when its way was last cast.
        float castX = 0.0f, castZ = 0.0f;
    };
    // 20 bytes: position, then u and v.
    struct Vertex
    {
        float x, y, z, u, v;
    };

    CWeatherManager();
    ~CWeatherManager() override;

    // Loads the textures and the particle material that are missing.
    void InitWeather();
    // 0 none, 1 rain, 2 snow; any other type is only stored.
    void SetWeatherType(int type, int screenDrops, int particles, int angleDegrees, int wind);
    void UpdateWeather(int dtMs, float speed);
    void Render();
    void Render2DDecals();
    void Enable() { m_enabled = true; }
    void Disable() { m_enabled = false; }
    void RespawnDrop(int index, const travik::core::CMatrix4<float>* frame);
    void RespawnDecal(int index);

    // The scene whose active camera and driver are used; the game's when
    // none is set.
    void SetSceneManager(travik::scene::CSceneManager* sceneManager) { m_sceneManager = sceneManager; }
    // The level's surfaces (world space) that keep the weather off what
    // lies under them; an empty list covers nothing.
    void SetCover(const std::vector<travik::core::triangle3df>& triangles) { m_cover.Build(triangles); }
    void ClearCover() { m_cover.Clear(); }
    // Whether a surface stands straight over the point.
    bool IsCovered(const travik::core::vector3df& point) const;
    // Whether the particle's triangle is drawn this frame.
    bool IsParticleShown(int i) const;

    bool IsEnabled() const { return m_enabled; }
    int GetWeatherType() const { return m_weatherType; }
    int GetParticleCount() const { return m_particleCount; }
    int GetScreenDropCount() const { return m_screenDropCount; }
    int GetActiveScreenDrops() const { return m_activeScreenDrops; }
    // The screen drops drawn: none while the camera stands under a roof.
    int GetShownScreenDrops() const;
    float GetFallSpeed() const { return m_fallSpeed; }
    int GetHalfWidth() const { return m_halfWidth; }
    float GetWindAngle() const { return m_windAngle; }
    int GetWindStrength() const { return m_windStrength; }
    Particle& GetParticle(int i) { return m_particles[i]; }
    ScreenDrop& GetScreenDrop(int i) { return m_screenDrops[i]; }
    const Vertex* GetVertices() const { return m_vertices; }
    const boost::intrusive_ptr<travik::video::CMaterial>& GetMaterial() const { return m_material; }

private:
    travik::scene::CSceneManager* SceneManager() const;
    // Whether the active camera stands under a roof now: asked when the
    // drops are shown, as the camera may have been moved or cut to another
    // since the weather's update.
    bool CameraCovered() const;
    const boost::intrusive_ptr<travik::video::ITexture>& ScreenTexture() const;
    // The particle's floor from its way down from here (and where it was
    // cast from).
    void castFloor(Particle& p) const;

    boost::intrusive_ptr<travik::video::ITexture> m_rainParticleTexture;
    boost::intrusive_ptr<travik::video::ITexture> m_snowScreenTexture;
    boost::intrusive_ptr<travik::video::ITexture> m_rainScreenTexture;
    boost::intrusive_ptr<travik::video::CMaterial> m_material;
    boost::intrusive_ptr<travik::video::IBuffer> m_vertexBuffer;
    boost::intrusive_ptr<travik::video::CVertexStreams> m_streams;
    travik::video::CPrimitiveStream m_primitives;
    bool m_enabled = false;
    int m_particleCount = MaxParticles;
    float m_windAngleSet = 0.0f;
    int m_windStrengthSet = 0;
    float m_fallSpeed = 2120.0f;
    float m_windAngle = 0.0f;
    int m_windStrength = 0;
    int m_activeScreenDrops = MaxScreenDrops;
    int m_screenDropCount = MaxScreenDrops;
    ScreenDrop m_screenDrops[MaxScreenDrops];
    Particle m_particles[MaxParticles];
    Vertex m_vertices[MaxParticles * 3];
    int m_weatherType = 0;
    int m_halfWidth = 3;
    travik::scene::CSceneManager* m_sceneManager = nullptr;
    WeatherCover m_cover;
    // The last update's frame time, which the respawned drops' ways are
    // reckoned with.
    int m_lastDtMs = 16;
};
