// The track scene's level objects: the race as the level objects see it
// (the scene's race cars, the game's scene manager, asset factory, camera,
// laps and race type), and the kinds whose classes live in the track (the
// navigation-line kinds 15 and 16 and the sound and weather triggers 21 to
// 23) installed in the level-object manager before the track's file is
// read.
#pragma once

#include "game/level/SceneObjectServices.h"

#include <memory>
#include <vector>

class BaseScene;
class RaceCar;
class SceneObjectManager;
class TriggerSoundPort;

// A race car as the level objects see it.
class TrackLevelObjectCar : public SceneObjectCar
{
public:
    TrackLevelObjectCar(RaceCar* car, int index) : m_car(car), m_index(index) {}
    RaceCar* Car() const { return m_car; }

    travik::core::vector3df GetPosition() const override;
    float GetHeadingAngle() const override;
    int GetPlayerIndex() const override;
    float GetNitro() const override;
    void SetNitro(float nitro) override;
    float GetCashGauge() const override;
    void SetCashGauge(float cash) override;
    travik::scene::ISceneNode* GetRootNode() const override;
    int GetCurrentLap() const override;
    float GetCurrentSpeed() const override;
    int GetCollectedItems() const override;
    void SetCollectedItems(int count) override;
    int GetNavLine() const override;

private:
    RaceCar* m_car;
    int m_index;
};

class TrackLevelObjectRace : public SceneObjectRace
{
public:
    // The cars are the scene's race cars, asked for every time.
    explicit TrackLevelObjectRace(const BaseScene& scene);
    ~TrackLevelObjectRace() override;

    int GetCarCount() const override;
    SceneObjectCar* GetCar(int index) const override;
    int GetRaceType() const override;
    int GetLapCount() const override;
    bool GetCameraPosition(travik::core::vector3df& position) const override;
    travik::scene::ISceneManager* GetSceneManager() const override;
    CustomColladaFactory* GetColladaFactory() const override;

    // What every race view of the level objects answers alike (the race
    // state's own view too): the game's scene manager, where the objects'
    // and the extra scenes' nodes are built and drawn; the application's
    // asset factory; the active camera's position.
    static travik::scene::ISceneManager* GameSceneManager();
    static CustomColladaFactory* GameColladaFactory();
    static bool ActiveCameraPosition(travik::core::vector3df& position);

private:
    const BaseScene& m_scene;
    mutable std::vector<std::unique_ptr<TrackLevelObjectCar>> m_cars;
};

// Puts the track's own kinds into the manager: 15 and 16 (navigation-line
// settings), 21 sound triggers and 22 sound switches through the sound
// port, 23 weather triggers on the game's weather manager.
void InstallTrackLevelKinds(SceneObjectManager& manager, TriggerSoundPort& sounds);

// The port on the game's sound manager, or one that plays nothing when the
// game has none.
std::unique_ptr<TriggerSoundPort> MakeTrackTriggerSoundPort();
