// The invisible level objects that attach sounds and weather to places on
// the track: SoundTrigger (kind 21) plays a sound when the player drives
// through it or keeps a positioned loop while the player is near,
// SoundSwitch (kind 22) starts or stops a 2D loop, WeatherTrigger (kind 23)
// changes the weather. Sounds go through a port (the sound manager's below);
// the weather through a sink the race wires to the weather manager, which
// caps the drop counts (game/fx stands above the track, so the track cannot
// call it itself).
#pragma once

#include "game/level/BaseSceneObject.h"

#include "engine/core/math/vector3d.h"

#include <functional>
#include <vector>

class SoundManager;

class TriggerSoundPort
{
public:
    virtual ~TriggerSoundPort() = default;
    // -1 for a name the sound table does not hold.
    virtual int GetSoundID(const char* name) = 0;
    virtual bool IsPlaying(int id) = 0;
    virtual void Play2D(int id, bool loop) = 0;
    virtual void Play3D(int id, const travik::core::vector3df& position, bool loop) = 0;
    virtual void Stop(int id, int fadeMs) = 0;
    virtual void Update3DPos(int id, const travik::core::vector3df& position) = 0;
};

class SoundManagerTriggerPort : public TriggerSoundPort
{
public:
    explicit SoundManagerTriggerPort(SoundManager& manager) : m_manager(manager) {}
    int GetSoundID(const char* name) override;
    bool IsPlaying(int id) override;
    void Play2D(int id, bool loop) override;
    void Play3D(int id, const travik::core::vector3df& position, bool loop) override;
    void Stop(int id, int fadeMs) override;
    void Update3DPos(int id, const travik::core::vector3df& position) override;

private:
    SoundManager& m_manager;
};

// The local player's car as the triggers see it.
struct TriggerCar
{
    travik::core::vector3df position;
    float speed = 0.0f; // km/h
};

class SoundSwitch : public BaseSceneObject
{
public:
    SoundSwitch(std::vector<std::unique_ptr<TrackObject>> items, TriggerSoundPort& sounds)
        : BaseSceneObject(std::move(items)), m_sounds(sounds)
    {
    }
    int SceneObjGetAttributeMeshFile() override { return MARK_ATTR_MESH; }
    int SceneObjGetAttributeRespawnTime() override { return SOUND_ATTR_RESPAWN; }
    int SceneObjGetAttributeSoundPickup() override { return SOUND_ATTR_NAME; }
    bool SceneObjUpdateButHideMesh() override { return true; }
    bool SceneObjGetAlwaysVisible(int) override { return true; }
    // Never picked up: a switch acts on every frame the car is inside.
    // The level objects' per-frame test with the local player's car.
    bool SceneObjTestPickup(int elapsed, int instance, sAnimatedObjectItem* item, SceneObjectCar* car) override;
    bool SceneObjTestPickup(int instance, const TriggerCar& car);

private:
    TriggerSoundPort& m_sounds;
};

class SoundTrigger : public BaseSceneObject
{
public:
    SoundTrigger(std::vector<std::unique_ptr<TrackObject>> items, TriggerSoundPort& sounds,
                 std::function<unsigned()> random)
        : BaseSceneObject(std::move(items)), m_sounds(sounds), m_random(std::move(random))
    {
    }
    int SceneObjGetAttributeMeshFile() override { return MARK_ATTR_MESH; }
    int SceneObjGetAttributeRespawnTime() override { return SOUND_ATTR_RESPAWN; }
    int SceneObjGetAttributeSoundPickup() override { return SOUND_ATTR_NAME; }
    void SceneObjItemInit(int item) override;
    bool SceneObjUpdateButHideMesh() override { return true; }
    bool SceneObjGetAlwaysVisible(int instance) override
    {
        return SceneObjGetAttributeBool(instance, SOUND_ATTR_LOOPING) != 0;
    }
    // The level objects' per-frame test with the local player's car.
    bool SceneObjTestPickup(int elapsed, int instance, sAnimatedObjectItem* item, SceneObjectCar* car) override;
    bool SceneObjTestPickup(int instance, const TriggerCar& car);
    void UpdateLoopingSound(int instance, bool inside);
    void SceneObjRelease() override;
    // The sound the item plays when picked up, -1 for none.
    int GetItemSound(int instance) const;
    bool IsLoopPlaying(int instance) const;

private:
    TriggerSoundPort& m_sounds;
    std::function<unsigned()> m_random;
    std::vector<bool> m_loopPlaying;
    std::vector<int> m_itemSound;
};

class WeatherTrigger : public BaseSceneObject
{
public:
    // type, screen drops, drops, wind rotation (degrees), wind speed.
    using WeatherSink = std::function<void(int, int, int, int, int)>;
    WeatherTrigger(std::vector<std::unique_ptr<TrackObject>> items, WeatherSink weather)
        : BaseSceneObject(std::move(items)), m_weather(std::move(weather))
    {
    }
    int SceneObjGetAttributeMeshFile() override { return MARK_ATTR_MESH; }
    int SceneObjGetAttributeRespawnTime() override { return WEATHER_ATTR_RESPAWN; }
    float SceneObjGetRadius(int instance) override
    {
        return static_cast<float>(SceneObjGetAttributeInt(instance, SceneObjGetAttributeTestRadius()));
    }
    bool SceneObjUpdateButHideMesh() override { return true; }
    virtual int SceneObjGetAttributeWeatherType() { return WEATHER_ATTR_TYPE; }
    virtual int SceneObjGetAttributeWindRot() { return WEATHER_ATTR_WIND_ROTATION; }
    virtual int SceneObjGetAttributeWindSpeed() { return WEATHER_ATTR_WIND_SPEED; }
    virtual int SceneObjGetAttributeMinSpeed() { return WEATHER_ATTR_MIN_SPEED; }
    virtual int SceneObjGetAttributeTestRadius() { return WEATHER_ATTR_RADIUS; }
    // True (consumed) whenever the car is within the radius, even when it is
    // too slow to change the weather.
    // The level objects' per-frame test with the local player's car.
    bool SceneObjTestPickup(int elapsed, int instance, sAnimatedObjectItem* item, SceneObjectCar* car) override;
    bool SceneObjTestPickup(int instance, const TriggerCar& car);

private:
    WeatherSink m_weather;
};
