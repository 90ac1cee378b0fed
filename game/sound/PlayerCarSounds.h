// The player car's one-shot and looping sounds on the track: impacts and
// the wall-scrape grind with its tail, the surface loops, landing, curbs and
// the skid loop; and which opponents' engines are heard. The car's state
// comes in as plain values, so that the sound layer stays below the cars.
#pragma once

#include "engine/core/math/vector3d.h"

#include <functional>
#include <vector>

class SoundManager;

// The few sound-manager calls the car sounds make.
class CarSoundPort
{
public:
    virtual ~CarSoundPort() = default;
    virtual bool IsPlaying(int id, int handle) = 0;
    virtual int Play3D(int id, const travik::core::vector3df& position, bool loop, float rolloff) = 0;
    virtual void Stop(int id, int fadeMs, int handle) = 0;
    virtual void Update3DPos(int id, const travik::core::vector3df& position, int handle) = 0;
    virtual void SetVolume(int id, int handle, float gain) = 0;
    virtual void Play2D(int id) = 0;
};

// The port over the game's sound manager.
class SoundManagerPort : public CarSoundPort
{
public:
    explicit SoundManagerPort(SoundManager& manager) : m_manager(manager) {}
    bool IsPlaying(int id, int handle) override;
    int Play3D(int id, const travik::core::vector3df& position, bool loop, float rolloff) override;
    void Stop(int id, int fadeMs, int handle) override;
    void Update3DPos(int id, const travik::core::vector3df& position, int handle) override;
    void SetVolume(int id, int handle, float gain) override;
    void Play2D(int id) override;

private:
    SoundManager& m_manager;
};

// Car 0's state for one frame.
struct PlayerCarSoundInput
{
    int flags = 0;          // surface and air bits of the physics car
    int collisionFlags = 0; // this frame's and the previous frame's
    int previousCollisionFlags = 0;
    float impactStrength = 0.0f;
    float speed = 0.0f; // km/h, signed
    int controlType = 0;
    float brake = 0.0f;
    float visualSlide[2] = {};
    int lastAirTime = 0; // ms
    int menuIndex = 0;
    travik::core::vector3df position;
};

class PlayerCarSounds
{
public:
    enum
    {
        SFX_CAR_DRIFT_LOW = 0,
        SFX_ROLL = 3,
        SFX_CAR_LAND = 4,
        SFX_CAR_OFFROAD_GRASS = 5,
        SFX_CAR_OFFROAD_SAND = 6,
        SFX_CAR_OFFROAD_SNOW = 7,
        SFX_CAR_OFFROAD_CONCRETE = 8,
        SFX_CAR_OFFROAD_TRACK_EDGE = 9,
        SFX_CAR_OFFROAD_WOOD = 10,
        SFX_CAR_HIT_CURB_1 = 11,
        SFX_CAR_ENTER_MOLVAN_1 = 14,
        SFX_IMPACT_1 = 26,
        SFX_IMPACT_WALL = 29,
        SFX_GRIND = 30,
        SFX_NITRO_STOP = 50,
        SFX_NITRO_LV_1 = 56,
        SFX_NITRO_HYPER_SPEED = 59,
        VFX_TAKEOVER_01 = 121,
    };
    static constexpr int FloorSounds[11] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 30};

    PlayerCarSounds(CarSoundPort& port, std::function<int(int, int)> random)
        : m_port(port), m_random(std::move(random))
    {
    }

    void InitCarSounds();
    void UpdateImpactSounds(const PlayerCarSoundInput& car, int dt);
    void UseFloorSound(const PlayerCarSoundInput& car, int id, bool surface);
    void StopFloorSoundsExcept(int id);
    // The clutch click when the gear changed (a set without one: -1).
    void UpdateClutch(bool gearChanged, int clutchSoundId, const travik::core::vector3df& position);
    // A voice line when the car gains 3 places within about 1.5 s; it is
    // heard only while driving.
    void UpdatePlacesGained(int rank, int dt, bool driving);
    // The nitro sound of level 0..2 (-1: none) and, in ferovin mode, the
    // hyper-speed sound follow the car.
    void UpdateNitroSound(int level, const travik::core::vector3df& position, bool ferovinActive);

    int m_floorSoundHandle = -1;
    int m_skidSoundId = 0;
    float m_skidVolume = 0.0f;
    int m_grindTimer = -1;
    int m_lastImpactSoundId = -1;
    int m_lastRank = 0;
    int m_rankTimer = 0;
    int m_nitroSoundLevel = -1;

private:
    void UpdateSkidSound(const PlayerCarSoundInput& car, int dt);
    bool floorPlaying(int id) { return m_port.IsPlaying(id, m_floorSoundHandle); }

    CarSoundPort& m_port;
    std::function<int(int, int)> m_random;
};

// Which race cars' engines are processed this frame (car 0 always).
// nbRaceCarAudio counts the player's car; 0 hears all.
std::vector<bool> SelectHeardCars(const std::vector<travik::core::vector3df>& positions,
                                  const travik::core::vector3df& camera, int nbRaceCarAudio, int menuIndex,
                                  bool useFullSounds);
