// A whole race on data from the data folder, without menus: the track scene
// loaded stage by stage, then the race cars and the traffic of a
// TrackSceneRace on its collision world and guide lines, the race frame, a
// chase camera on the player's car and the finishing order. The launcher's
// development option "--race", the end-to-end tests and the benchmarks drive
// it; the race state takes it over once it loads races itself.
//
// The race cars build their own models under the track scene's cars node
// (with the scene's car look current); the session shows each traffic car
// by its kind's model from entry 2 of its pack, placed on the car every
// frame.
#pragma once

#include "game/car/RaceCarSceneLook.h"
#include "game/race/TrackSceneRace.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace travik::scene
{
class ICameraSceneNode;
class ISceneNode;
} // namespace travik::scene

class TrackScene;

class SampleRaceSession
{
public:
    struct Options
    {
        int track = 0;        // catalogue index of the track
        int playerCar = 0;    // catalogue index of the player's car
        int opponents = 5;    // AI race cars beside the player's
        int laps = 3;
        std::uint32_t seed = 1;
        bool playerByAI = false; // the AI drives the player's car
        bool display = true;     // car models and the chase camera
    };

    // One car's line of the results, in finishing order.
    struct Result
    {
        int slot = 0;          // 0 the player's car
        int catalogueIndex = 0;
        int finishFrame = -1;  // the race frame that ended its last lap; -1 not finished
        int lap = 0;
        float distanceLeft = 0.0f;
    };

    // The world the race cars see: the game's pad for the player's car.
    class World : public TrackSceneRace
    {
    public:
        bool IsGamePadButtonActive(std::uint32_t mask) const override;
    };

    // Needs the game; takes the game's scene slot for the track scene.
    explicit SampleRaceSession(const Options& options);
    ~SampleRaceSession();
    SampleRaceSession(const SampleRaceSession&) = delete;
    SampleRaceSession& operator=(const SampleRaceSession&) = delete;

    // One loading step (a stage of the track scene, then one car a call);
    // true once the race is ready to run.
    bool Load();
    bool IsLoaded() const { return m_loaded; }
    // One race frame of dt ms: cars, contacts, ranks, laps, then the car
    // models and the camera.
    void Frame(int dt);
    // Draws the scene to the current target.
    void Render();
    // Every race car has ended its last lap.
    bool IsOver() const { return m_over; }
    // The menu the race ends on: the win page when the player's car is first.
    int ResultMenu() const;
    const std::vector<Result>& Results() const { return m_results; }
    int FrameCount() const { return m_frame; }

    TrackScene* Scene() const { return m_scene; }
    World* Race() const { return m_race.get(); }
    travik::scene::ICameraSceneNode* Camera() const { return m_camera; }
    // Points the camera at the player's car from behind (distances in game
    // units).
    void PlaceCamera(float back = 900.0f, float up = 320.0f);

private:
    void startRace();
    void buildDisplay();
    void placeModels();
    void updateResults();

    Options m_options;
    TrackScene* m_scene = nullptr;
    // The look the cars were built with (reset with the race first).
    RaceCarSceneLook m_carLook;
    std::unique_ptr<World> m_race;
    int m_step = 1;
    bool m_carsStarted = false;
    bool m_loaded = false;
    bool m_over = false;
    int m_frame = 0;
    std::vector<Result> m_results;
    std::vector<int> m_finishFrames;
    // One model per car of the race's update list, or null.
    std::vector<travik::scene::ISceneNode*> m_models;
    travik::scene::ICameraSceneNode* m_camera = nullptr;
};

// The launcher's development option "--race": the game starts in the race
// state from the state stack instead of its menus, on the sample track with
// the sample car against five AI cars over three laps, the player's car
// driven by the keys (arrows) or by the AI ("--ai"). The race state loads
// the track in its stages and runs the race pages (track preview, race
// start, countdown, driving) to the win or lose page. The game's frame
// keeps the race moving where a page would wait for a touch: a pre-race
// page that is still up after its time moves on to the next one. "--ai"
// without "--race" keeps the menus and gives every race's player car to the
// AI, with the same watchdog.
class SampleRaceDevelopment
{
public:
    static void Request(bool on) { s_requested = on; }
    static bool Requested() { return s_requested; }
    // Whether the game's frame runs Frame: "--race", or "--ai" alone.
    static bool Active() { return s_requested || s_options.playerByAI; }
    // The menu the game starts on (the track preview when requested, with
    // the race set up: track, car, opponents, laps, race type, seed).
    static int StartMenu(int usual);
    // One game frame after the state stack's: the player's control at the
    // countdown, and the pre-race pages' watchdog.
    static void Frame(int dt);
    // The game's teardown calls it first.
    static void End();
    static SampleRaceSession::Options s_options;
    // Game time (ms) a pre-race page may stay up before the race moves on.
    static constexpr int PAGE_PATIENCE = 3000;

private:
    static bool s_requested;
    static bool s_controlApplied;
    static int s_pageMenu;
    static int s_pageTime;
};
