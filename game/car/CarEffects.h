#pragma once

// What a race car shows of its driving: tyre smoke, surface debris and
// sparks at each wheel, landing sparks, skid marks and the nitro streaks
// with their flame flicker. The rules work on a snapshot of the car's state
// each frame and yield volumes (percent of an effect's base emission) and
// trail colours; CarParticleSlot carries a volume to a particle system of
// the car's effect scenes through its "BirthRate" parameter.
#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/video/material/CMaterial.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::scene
{
class ISceneNode;
}
namespace travik::video
{
class CMaterial;
}

// Writes a colour (red, green, blue, alpha, 0..1) into the material's first
// "Diffuse Color" parameter: as four floats when the parameter is a float4,
// else as a 32-bit colour of each channel x 255. False when it has none.
bool CarSetDiffuseColor(travik::video::CMaterial& material, const float rgba[4]);

// Road-state bits.
enum eCarRoadState : std::uint32_t
{
    ROAD_FRONT_SLIDING = 0x1,
    ROAD_REAR_SLIDING = 0x2,
    ROAD_SAND = 0x10,
    ROAD_GRASS = 0x20,
    ROAD_SNOW = 0x40,
    ROAD_MUD = 0x200,
    ROAD_FRONT_AIRBORNE = 0x8000,
    ROAD_REAR_AIRBORNE = 0x10000,
    ROAD_DRIFT = 0x20000,
    ROAD_LANDED = 0x80000,
};

// Contact bits.
enum eCarContact : std::uint32_t
{
    CONTACT_FRONT_RIGHT = 0x1,
    CONTACT_FRONT_LEFT = 0x2,
    CONTACT_REAR_LEFT = 0x4,
    CONTACT_REAR_RIGHT = 0x8,
    CONTACT_FRONT = 0x10,
    CONTACT_REAR = 0x20,
    CONTACT_LEFT = 0x40,
    CONTACT_RIGHT = 0x80,
    CONTACT_WALL = 0x1000,
    CONTACT_CRASH_MODE = 0x2000,
};

// Collision surface materials under a wheel.
enum eCarSurface : int
{
    SURFACE_SAND = 3,
    SURFACE_SNOW = 4,
    SURFACE_THICK_SNOW = 8,
    SURFACE_MUD = 9,
    SURFACE_AIR = 11,
};

// The car's state as the effects read it in one frame.
struct CarEffectState
{
    int controlType = 0;
    int lod = 2;
    int driverType = 1;
    bool motorbike = false;
    bool playerCar = true;
    float speed = 0.0f;
    int maxSpeed = 200;
    float frontSlide = 0.0f;
    float rearSlide = 0.0f;
    int wheelie = -1;
    int crashType = 0;
    bool crashOnGround = false;
    std::uint32_t roadState = 0;
    std::uint32_t contactFlags = 0;
    bool effectsSwitch = true;
    int raceKind = 2;
    // The corner (0..3) nearest the wall contact and the contact's height
    // over the wheels' mean ground height.
    int wallCorner = -1;
    float wallHeight = 0.0f;
    int wheelSurface[4] = {0, 0, 0, 0};
    bool ferovin = false;
};

// A small random source per effect set, seeded by its owner.
class CarEffectRandom
{
public:
    explicit CarEffectRandom(std::uint32_t seed = 0x2545F491u) : m_state(seed != 0 ? seed : 1u) {}
    // Uniform in [low, high).
    float Float(float low, float high);
    // Whole number in [low, high].
    int Int(int low, int high);

private:
    std::uint32_t m_state;
};

// The twelve wheel effect volumes (slot = kind x 4 + wheel; kinds smoke,
// debris, sparks) and the landing-spark bookkeeping.
class CarWheelEffects
{
public:
    static constexpr int SlotCount = 12;
    // Debris colours (red, green, blue, alpha) of snow, mud, grass, sand.
    static const float DebrisColors[4][4];

    // Smoke and debris, then sparks, for one frame.
    void UpdateCarParticles(const CarEffectState& car, int dt, CarEffectRandom& random);
    void UpdateCarSparks(const CarEffectState& car, int dt);
    // Stores a volume clamped to 0..100.
    void SetCarSparkParticle(float volume, int slot);

    float volume[SlotCount] = {};
    float airTime = 0.0f;
    float landingTimer = 0.0f;
    // The surface whose debris colour applies this frame: index into
    // DebrisColors, -1 for none.
    int debrisSurface = -1;
};

// A skid mark's colour for one frame: bytes red, green, blue, alpha;
// setColor false leaves the node's red, green and blue as they are.
struct CarSkidColor
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    bool setColor = false;
};
CarSkidColor CarSkidMarkColor(const CarEffectState& car, int wheel, CarEffectRandom& random);

// The fade of one nitro streak and its flame.
struct CarStreakFrame
{
    int alpha = 0;
    float flameVolume = 0.0f;
    bool cleared = false;
};
class CarNitroStreaks
{
public:
    // One side's step: the level moves toward the target (full in 333 ms,
    // empty in 1000 ms), then alpha and flame volume follow it.
    CarStreakFrame Update(int side, bool boosting, const CarEffectState& car, int dt,
                          CarEffectRandom& random);

    float level[2] = {0.0f, 0.0f};
    // -1 starts a flicker; 0 (the start value) means none.
    float flickerTimer = 0.0f;
};

// The nitro streak band of a level (texture coordinates across the strip)
// and its colour (bytes red, green, blue, alpha).
extern const float aNitroBoostOffsets[3][2];
extern const std::uint8_t aNitroTrailColors[3][4];
extern const float aNitroBoostColors[3][4];

// One wheel effect's particle system.
class CarParticleSlot
{
public:
    // Finds the first particle system below root (root included) and keeps
    // its base birth rate; false when there is none.
    bool Bind(travik::scene::ISceneNode* root);
    // Sets the emission to base x volume x multiplier x 0.01 (never below 0).
    void SetVolume(float volume, float multiplier);
    // Mirrors the emission direction across x.
    void InvertX();
    // Colours the particle system's first material (debris, flames).
    bool SetDiffuseColor(const float rgba[4]);
    bool IsBound() const { return m_system != nullptr; }
    float GetBaseRate() const { return m_baseRate; }
    travik::collada::IParticleSystemSceneNode* GetSystem() const { return m_system.get(); }

private:
    boost::intrusive_ptr<travik::collada::IParticleSystemSceneNode> m_system;
    float m_baseRate = 0.0f;
};
