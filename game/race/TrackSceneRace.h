// The cars of a race scene: loading them one per frame (the opponents'
// cars drawn from the classes around the player's, their drivers and grid
// places), then the race frame that updates them, resolves contacts between
// cars, wrecks pile-ups and ranks the race cars. The track scene holds one
// and answers the cars' questions about the race through it.
#pragma once

#include "game/base/GameIds.h"
#include "game/camera/CameraWorld.h"
#include "game/race/GameCameraWorld.h"
#include "game/car/CarCameraView.h"
#include "game/car/CarRaceWorld.h"
#include "game/car/PhysicCar.h"
#include "game/car/TrafficManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class LogicCar;
class RaceCar;
class TrafficCar;
struct PlayerInfo;

// Opponents' class range by the class (1 to 10) of the player's car.
inline constexpr int PREDEFINED_AI_CARS_IDS_RANGE[10][2] = {{1, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 6},
                                                           {5, 7}, {6, 8}, {7, 8}, {8, 9}, {9, 10}};

class TrackSceneRace : public CarRaceWorld
{
public:
    // What the scene's camera sees of the race: the race cars by index (0
    // the player's), the traffic cars by index, and the menu's race kind;
    // the rest (fade, far clip, tilt, menu rows) as the game answers it.
    class RaceCameraWorld : public GameCameraWorld
    {
    public:
        explicit RaceCameraWorld(TrackSceneRace& race) : m_race(race) {}
        ICameraCar* GetCar(int index, bool traffic) override;
        int GetRaceKind() const override { return m_race.m_raceKind; }
        bool IsRaceState() const override { return true; }

    private:
        TrackSceneRace& m_race;
    };

    // What the traffic manager sees of the race: its cars' world and the
    // player's car.
    class RaceTrafficHost : public TrafficHost
    {
    public:
        explicit RaceTrafficHost(TrackSceneRace& race) : m_race(race) {}
        CarRaceWorld* GetTrafficWorld() override { return &m_race; }
        LogicCar* GetTrafficPlayerCar() const override;

    private:
        TrackSceneRace& m_race;
    };

    static constexpr int TRAFFIC_CAR_COUNT = TrafficManager::TRAFFIC_CAR_COUNT;

    TrackSceneRace() = default;
    ~TrackSceneRace() override;
    TrackSceneRace(const TrackSceneRace&) = delete;
    TrackSceneRace& operator=(const TrackSceneRace&) = delete;

    // --- loading -----------------------------------------------------------
    void InitLoadCars(int count);
    // Loads the next race car; after the last one also the traffic. True
    // when all are loaded (and at once when there is nothing to load).
    bool LoadCars();
    void LoadCar(int slot);
    bool CanUseCarInRace(int car, bool allowDuplicate) const;
    // The control type a slot's car gets.
    eControlType SlotControlType(int slot) const;
    // Has the traffic manager create the race's traffic cars (inactive until
    // the traffic is switched on) and adds them to the frame's cars.
    virtual void InitTraffic();

    // --- the frame -----------------------------------------------------------
    // In a replay (m_replay) every car's replay update takes the place of
    // its update, and the contacts, traffic and pile-ups are left out.
    void SceneUpdateNormal(int dt, int carDt);
    void SceneUpdateReplay(int dt, int carDt);
    void ScenePostUpdate(int dt);
    void UpdateRanks();
    // The ranks of a network race: the racers whose finish is in first;
    // until the race's clock has run for the go's second ("GO" shows) the
    // others stand in the grid's order.
    void SortNetworkRanks();
    static constexpr int NETWORK_GRID_PLACES_MS = 1000;
    // Once the player's race is over the places stand as they were at its
    // finish, but a finish that reaches this game later (a rival's, or an
    // AI car's another game drives) with an earlier time than the player's
    // moves in ahead of it, as the results list it.
    void SettleNetworkRanks();
    // Pays the player's prize for a place (first, second or third; none
    // for another) and notes what it paid in the place's books
    // (ScriptManager::m_placeBooks).
    void PayPlacePrize(int place);
    // The player's place moved after the booking: the profile's places,
    // win streak and money, and the race's prize cash, become those of the
    // new place, and the profile is saved. Nothing while the place stands.
    // Needs no scene: the results page shows once the race's has gone.
    static void RebookPlayerPlace(int place);
    // The network results page's part of it: the player's place as the
    // results list it (the finishes in with an earlier time ahead of the
    // player's), which the books then follow.
    static void SettleBookedPlace();
    // More collected items first, then the better rank; playerPosition is
    // the player's 1-based place in the list, -1 when it is not there.
    const std::vector<RaceCar*>& SortCarsByCollectedItems(int& playerPosition);
    void UpdateLifeStatus();
    void OnRaceStart();
    void ResetTrack();
    RaceCar* GetPlayerCar() const { return m_cars.empty() ? nullptr : m_cars[0]; }
    // Takes a car out of the running race (a player who left) and deletes
    // it: hidden, out of every list of the race and its camera views, and
    // forgotten by every other car. The cars after it move up one index.
    // Nothing for a car this race does not hold.
    void RemoveCar(RaceCar* car);
    // Whether the pair is handed to the car-to-car contact.
    static bool IsCollisionPair(LogicCar* a, LogicCar* b);
    // The contact of a pair; the car's own by default (tests replace it).
    std::function<bool(LogicCar*, LogicCar*)> m_manageCarCollision;

    // --- what the cars ask ----------------------------------------------------
    int GetRaceLaps() const override { return m_laps; }
    int GetCurrentMenu() const override { return m_currentMenu; }
    int GetRaceKind() const override { return m_raceKind; }
    bool IsOnlineRace() const override { return m_online; }
    void OnNewLap(LogicCar* car) override;
    void PlaySound2D(int id) override { m_sounds.push_back(id); }
    int GetRaceType() const override { return m_raceType; }
    bool ForcesOneCarModel() const override { return m_ForceOneCarModel; }
    int GetNetworkPlayerCount() const override { return m_networkPlayerCount; }
    bool IsHost() const override { return m_networkHost; }
    bool RunsAICars() const override;
    bool IsPaused() const override { return m_paused; }
    void SetLapMessage(const std::string& text) override { m_lapMessage = text; }
    // The scripted events wait for the script manager: the race keeps them.
    // Recorded, then paid through the script manager.
    void FireScriptedEvent(int event, LogicCar* car, int length) override
    {
        m_scriptedEvents.push_back(event);
        FireScriptedEvent(car, event, static_cast<float>(length));
    }
    int GetTrackIndex() const override { return m_trackIndex; }
    // Driving input: the player's car reads the game's pad 0 (held buttons)
    // and accelerates by itself while the driving page burns nitro
    // (TrackSceneRaceInput.cpp).
    bool IsGamePadButtonActive(std::uint32_t mask) const override;
    bool OnScreenAccelerator() const override;

    std::vector<int> m_aiCarCandidates;
    int m_carsToLoad = 0;
    int m_carsLoaded = 0;
    std::vector<RaceCar*> m_cars;
    std::vector<LogicCar*> m_updateCars;
    std::vector<TrafficCar*> m_trafficCars;
    std::vector<RaceCar*> m_carsByRank;
    std::vector<RaceCar*> m_carsByCollectedItems;
    std::vector<int> m_lapCounts;
    int m_laps = 3;
    int m_currentMenu = MENU_RACE_NORMAL;
    int m_raceKind = 2;
    int m_raceType = 0;
    bool m_online = false;
    bool m_raceOver = false;
    bool m_ForceOneCarModel = false;
    bool m_paused = false;
    // The race is being replayed from recorded car states.
    bool m_replay = false;
    // The player's last lap time text.
    std::string m_lapMessage;
    std::vector<int> m_scriptedEvents;
    int m_trackIndex = -1;
    // The network room's human players (online races).
    int m_networkPlayerCount = 0;
    bool m_networkHost = false;
    // Pair scans that restarted in the last frame (0 or 1).
    int m_pairRestarts = 0;
    std::vector<int> m_sounds;
    std::vector<int> m_collectorLapsDone;
    // How many draws each drawn opponent's car took, in load order.
    std::vector<int> m_drawCounts;
    // One camera view per car of m_updateCars, in the same order.
    std::vector<std::unique_ptr<CarCameraView>> m_cameraViews;
    RaceCameraWorld m_cameraWorld{*this};
    RaceTrafficHost m_trafficHost{*this};

    // Contact, rewards, scripted events and the crash pages
    void FireScriptedEvent(LogicCar* car, int event, float length, float cash, float nitro) override;
    void FireScriptedEvent(LogicCar* car, int event, float length) override;
    void GetScriptEventRow(int event, int& cash, int& nitro) const override;
    // The cutscenes the script manager launched in this race.
    bool HasScriptedEventLaunched(const std::string& name) const override;
    // Records the menu and its race kind, then hands it to m_onSelectMenu
    // (the race state switches its page there).
    void SelectMenu(int menu) override;
    bool IsFerovinMode() const override { return m_ferovinMode; }
    bool IsOppositeSideDriving() const override;
    int GetOpponentCount() const override { return static_cast<int>(m_cars.size()) - 1; }
    int GetTrafficCarCount() const override { return static_cast<int>(m_trafficCars.size()); }
    LogicCar* GetTrafficCarAt(int index) const override;
    int GetRaceCarCount() const override { return static_cast<int>(m_cars.size()); }
    LogicCar* GetRaceCarAt(int index) const override;
    int GetClock() const override { return m_clock; }
    void SetCrashEffect(bool on)
    {
        m_crashEffect = on;
        if (m_showEffect)
            m_showEffect(EFFECT_CRASH, on);
    }
    void SetTakeDownEffect(bool on)
    {
        m_takeDownEffect = on;
        if (m_showEffect)
            m_showEffect(EFFECT_TAKEDOWN, on);
    }
    // Puts every traffic car that is being taken down back on its lane.
    void ResetTraffic();
    std::function<void(int)> m_onSelectMenu;
    // The weather's frame with the player's speed (km/h, 0 without a
    // player car); the race scene hands it to the game's weather, a
    // headless race has none.
    std::function<void(int dt, float speed)> m_updateWeather;
    // The scene's crash and takedown flashes (set by the scene that owns
    // this race).
    enum ShownEffect
    {
        EFFECT_CRASH,
        EFFECT_TAKEDOWN
    };
    std::function<void(ShownEffect effect, bool on)> m_showEffect;
    bool m_ferovinMode = false;
    bool m_crashEffect = false;
    bool m_takeDownEffect = false;
    int m_clock = 0;

    // Network slots and messages ---------------------------------------------
    // The network roles from the multiplayer manager: the online flag, the
    // room's human players, the host flag and the weekly challenge
    // (InitLoadCars reads them).
    void ReadNetworkRoles();
    // A network game that is not the weekly challenge race.
    bool IsNetworkRace() const { return m_online && !m_networkChallenge; }
    // The player record of a car slot: with P the local member's record,
    // record P for the player's car, slot - 1 for the slots up to P and slot
    // above it; null when the local member has no record or the index has
    // none.
    PlayerInfo* NetworkSlotRecord(int slot) const;
    // The catalogue index of a record's car id; -1 for an id the catalogue
    // does not know.
    static int NetworkRecordCar(const PlayerInfo& record);
    // The lap, nitro and finish messages of the cars to every room member;
    // an AI car's finish is also recorded in the local results.
    void SendSetLap(int car, int lap) override;
    void SendSetNitroLevel(int level, int car) override;
    void ReportAIRaceTime(int racerId, int time) override;
    bool HasAIRaceTime(int car) const override;
    long long FastestRaceTime() const override;
    // The local player's race time (its car's chronometer), ms.
    int GetPlayerRaceTime() const override;
    int GetAIRaceTime() const override;
    bool m_networkChallenge = false;
    // Whether the local player's car has driven on a line in this race (an
    // AI car takes that shortcut more readily).
    bool PlayerDroveOnLine(int line) const override;

private:
    int drawCar(int slot);
    // Pays a place's prize through `pay` (given the place's scripted event,
    // -1 for none) and notes in the place's books what it added, read off
    // the books it went to, so that it can be taken back as it was paid.
    static void notePlacePrize(int place, const std::function<void(int event)>& pay);
};
