// The track scene of a running race: the staged track load of TrackScene
// joined with the race's cars (TrackSceneRace), the scene's own race
// chronometer and the questions the race state asks of its scene (cars by
// rank, the last rank, the collector order, stopping every chronometer, the
// restart). The race state creates one at its first loading stage.
#pragma once

#include "game/car/Chronometer.h"
#include "game/car/RaceCarSceneLook.h"
#include "game/race/TrackSceneRace.h"
#include "game/track/TrackScene.h"

#include <vector>

class RaceTrackScene : public TrackScene
{
public:
    explicit RaceTrackScene(int trackIndex);
    ~RaceTrackScene() override;

    // Loading stage 9 and 10: the race cars, one per call, built while the
    // scene's car look is current.
    void InitLoadCars(int count);
    bool LoadCars();
    // A car leaves the running race: the race deletes it, and this scene's
    // list follows the race's.
    void RemoveCar(RaceCar* car, bool fromRace) override;
    // What a race car's looks need of a track scene: its trails, rank
    // textures (loaded when not yet), sun, cars node, the record's stop-lamp
    // switch and its shadow and light hooks.
    static void FillCarSceneLook(TrackScene& scene, RaceCarSceneLook& look);
    void SceneCreateCamera();

    // The cars run on every race page; before the race and after a lost
    // one their collisions are cleared instead of handled.
    void SceneUpdate(int dt) override;
    int GetCurrentRaceKind() const override;

    RaceCar* GetCarByRank(int rank) const override;
    int GetDisabledCarCount() const override;
    // The worst rank among the cars still racing; 0 without one.
    int GetLastRank() const;
    void StartAllCarChronos();
    void StopAllCarChronos();
    const std::vector<RaceCar*>& SortCarsByCollectedItems(int& playerPosition)
    {
        return m_race.SortCarsByCollectedItems(playerPosition);
    }
    // Every car back on the grid place it was loaded on, the race state's
    // values reset.
    void ResetTrack();
    // The countdown page's race start: the race information cleared, the
    // checkpoint times of a time attack filled, the race type and control
    // type recorded as played in the profile (saved), the scene's
    // chronometer reset and one lap count per lap.
    void OnRaceStart();
    // A time attack's checkpoint times: the track's three outside career
    // events, the event's three per lap in one.
    void SetCheckpointTimes();
    // Copies the race rules of the game and its current menu to the cars'
    // world.
    void SyncRaceRules();

    // The scene's race chronometer (eliminations and time limits).
    Chronometer m_chrono;
    // The look the race's cars were built with; it outlives them (declared
    // before the race that owns them).
    RaceCarSceneLook m_carLook;
    bool m_carLookFilled = false;
    TrackSceneRace m_race;
};
