// A whole race on data from the data folder, as the launcher's "--race"
// runs it: the game's race state (GS_Race) loads the track in its stages and
// runs the race pages (track preview, race start, countdown, driving with
// the traffic on, the crash and takedown pages) to the win or lose page,
// with SampleRaceDevelopment's watchdog moving the pre-race pages on where
// they wait for a touch. The end-to-end tests and the benchmarks drive it,
// one game frame a call.
#pragma once

#include "game/race/TrackSceneRace.h"

#include <cstdint>
#include <vector>

class GS_Race;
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
        bool display = true;     // Render draws the game's frame (else nothing)
        int raceType = 0;        // eRaceType of a quick race
        // The event of the first cup at that position (0 to 2) instead of
        // a quick race: its race type, laps and targets.
        int careerEvent = -1;
    };

    // One car's line of the results, in finishing order.
    struct Result
    {
        int slot = 0;          // 0 the player's car
        int catalogueIndex = 0;
        int finishFrame = -1;  // the session frame that ended its last lap; -1 not finished
        int lap = 0;
        float distanceLeft = 0.0f;
    };

    // Needs the game: asks it for the race (the launcher's set-up of track,
    // car, opponents, laps, race type and seed) and enters the race state.
    explicit SampleRaceSession(const Options& options);
    // Leaves the race for the main menu (the race state unloads its track).
    ~SampleRaceSession();
    SampleRaceSession(const SampleRaceSession&) = delete;
    SampleRaceSession& operator=(const SampleRaceSession&) = delete;

    // One game frame of the race state's loading (its stages end in the
    // render); true once the race is ready to run.
    bool Load();
    bool IsLoaded() const { return m_loaded; }
    // One game frame of dt ms without drawing: the state stack's update
    // (pages, scene, cars, traffic, HUD) and the state change.
    void Frame(int dt);
    // Draws the game's frame to the current target (with display).
    void Render();
    // The race state has ended the race (its win or lose page is up).
    bool IsOver() const;
    // The menu the race ended on (33 win, 34 lose), else the current menu.
    int ResultMenu() const;
    int CurrentMenu() const;
    const std::vector<Result>& Results() const { return m_results; }
    int FrameCount() const { return m_frame; }

    GS_Race* State() const { return m_state; }
    // The race state's track scene and its race (null before the load).
    TrackScene* Scene() const;
    TrackSceneRace* Race() const;

private:
    void updateResults();

    Options m_options;
    GS_Race* m_state = nullptr;
    bool m_loaded = false;
    int m_frame = 0;
    std::vector<Result> m_results;
    std::vector<int> m_finishFrames;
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
    // "--laps N": every race runs N laps (the menus' races and network
    // races too); 0 leaves each race type its own count.
    static int s_laps;
    // Game time (ms) a pre-race page may stay up before the race moves on.
    static constexpr int PAGE_PATIENCE = 3000;

private:
    static bool s_requested;
    static bool s_controlApplied;
    static int s_pageMenu;
    static int s_pageTime;
};
