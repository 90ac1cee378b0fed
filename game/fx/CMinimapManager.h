// The race minimap: a square near the left edge of the screen showing the
// part of the track's map around the player, turned so that the player's
// heading points up, with one icon per car still in the race.
#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/rect.h"
#include "engine/core/math/vector3d.h"
#include "game/base/Singleton.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterial;
class CVertexStreams;
class IBuffer;
class ITexture;
class IVideoDriver;
} // namespace travik::video

struct MinimapData
{
    const char* textureFormat;
    float scale;
    float offsetX;
    float offsetZ;
};

// One row per track, indexed by the track's id minus 1.
extern const MinimapData A_MINIMAP_DATA[12];

// What the minimap reads of the race's cars; the race hands it over.
class MinimapCarSource
{
public:
    virtual ~MinimapCarSource() = default;
    virtual int GetCarCount() const = 0;
    virtual bool HasCar(int index) const = 0;
    // World position; only x and z are read.
    virtual travik::core::vector3d<float> GetCarPosition(int index) const = 0;
    // Heading angle in radians.
    virtual float GetCarHeading(int index) const = 0;
    virtual bool IsOutOfLives(int index) const = 0;
};

class CMinimapManager : public Singleton<CMinimapManager>
{
public:
    static constexpr int MaxCars = 6;

    // 28 bytes: position, texture coordinates of sets 0 and 1.
    struct Vertex
    {
        float x, y, z, u0, v0, u1, v1;
    };

    CMinimapManager() = default;
    ~CMinimapManager() override;

    // The index of the track record (0 to 11); a track whose id is outside
    // 1 to 12 gets no minimap.
    void InitMinimap(int track);
    void ReleaseMinimap();
    void RenderMinimap();
    void ComputeMinimapCarPositions();
    void InitBuffers();
    void ResizeBuffers(const travik::core::rect<float>& screen, const travik::core::rect<float>& texture);

    void SetEnabled(bool on) { m_enabled = on; }
    bool IsEnabled() const { return m_enabled; }
    void SetCarSource(const MinimapCarSource* source) { m_cars = source; }
    // The driver drawn with; the game's when none is set.
    void SetDriver(travik::video::IVideoDriver* driver) { m_driverOverride = driver; }
    // The track id of a track record; the track manager's when none is set.
    static int (*s_trackIdOf)(int track);

    int GetMinimapIndex() const { return m_minimapIndex; }
    const travik::core::rect<float>& GetScreenRect() const { return m_screenRect; }
    const Vertex* GetVertices() const { return m_vertices; }
    const travik::core::vector3d<float>& GetCarPosition(int i) const { return m_carPositions[i]; }
    const boost::intrusive_ptr<travik::video::CMaterial>& GetMaterial() const { return m_material; }
    const boost::intrusive_ptr<travik::video::ITexture>& GetMapTexture() const { return m_mapTexture; }
    // The window centre and the transforms of the last RenderMinimap: the
    // map's, then one per icon drawn, in drawing order.
    float m_lastCentreX = 0.0f, m_lastCentreZ = 0.0f;
    travik::core::CMatrix4<float> m_lastMapTransform;
    travik::core::CMatrix4<float> m_lastIconTransforms[MaxCars];
    int m_lastIconCars[MaxCars] = {};
    int m_lastIconCount = 0;

private:
    travik::video::IVideoDriver* Driver() const;

    std::int32_t m_minimapIndex = -1;
    bool m_enabled = false;
    boost::intrusive_ptr<travik::video::ITexture> m_mapTexture;
    boost::intrusive_ptr<travik::video::ITexture> m_maskTexture;
    boost::intrusive_ptr<travik::video::ITexture> m_carTextures[2];
    boost::intrusive_ptr<travik::video::CMaterial> m_material;
    travik::core::vector3d<float> m_carPositions[MaxCars];
    boost::intrusive_ptr<travik::video::CVertexStreams> m_quad;
    boost::intrusive_ptr<travik::video::IBuffer> m_vertexBuffer;
    Vertex m_vertices[4] = {};
    travik::core::rect<float> m_screenRect;
    std::uint8_t m_techniqueId = 0;
    std::uint16_t m_maskSamplerId = 0xFFFF;
    std::uint16_t m_maskMatrixId = 0xFFFF;
    std::uint16_t m_difMatrixId = 0xFFFF;
    std::uint16_t m_diffuseSamplerId = 0xFFFF;
    const MinimapCarSource* m_cars = nullptr;
    travik::video::IVideoDriver* m_driverOverride = nullptr;
};
