// The cars of a race scene: loading them one per frame (the opponents'
// cars drawn from the classes around the player's, their drivers and grid
// places), then the race frame that updates them, resolves contacts between
// cars, wrecks pile-ups and ranks the race cars. The track scene holds one
// and answers the cars' questions about the race through it.
#pragma once

#include "game/camera/CameraWorld.h"
#include "game/car/CarCameraView.h"
#include "game/car/CarRaceWorld.h"
#include "game/car/PhysicCar.h"

#include <functional>
#include <memory>
#include <vector>

class LogicCar;
class RaceCar;
class TrafficCar;

// Opponents' class range by the class (1 to 10) of the player's car.
inline constexpr int PREDEFINED_AI_CARS_IDS_RANGE[10][2] = {{1, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 6},
                                                           {5, 7}, {6, 8}, {7, 8}, {8, 9}, {9, 10}};

class TrackSceneRace : public CarRaceWorld
{
public:
    // What the scene's camera sees of the race: the race cars by index (0
    // the player's), the traffic cars by index, and the menu's race kind.
    class RaceCameraWorld : public CameraWorld
    {
    public:
        explicit RaceCameraWorld(TrackSceneRace& race) : m_race(race) {}
        ICameraCar* GetCar(int index, bool traffic) override;
        int GetRaceKind() const override { return m_race.m_raceKind; }
        bool IsRaceState() const override { return true; }

    private:
        TrackSceneRace& m_race;
    };

    static constexpr int TRAFFIC_CAR_COUNT = 7;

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
    // Creates the traffic (the traffic manager's stand-in): one car per
    // traffic line, in line order, then round again, up to seven cars.
    virtual void InitTraffic();

    // --- the frame -----------------------------------------------------------
    void SceneUpdateNormal(int dt, int carDt);
    void ScenePostUpdate(int dt);
    void UpdateRanks();
    // More collected items first, then the better rank; playerPosition is
    // the player's 1-based place in the list, -1 when it is not there.
    const std::vector<RaceCar*>& SortCarsByCollectedItems(int& playerPosition);
    void UpdateLifeStatus();
    void OnRaceStart();
    void ResetTrack();
    RaceCar* GetPlayerCar() const { return m_cars.empty() ? nullptr : m_cars[0]; }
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
    int m_currentMenu = 28;
    int m_raceKind = 2;
    int m_raceType = 0;
    bool m_online = false;
    bool m_raceOver = false;
    bool m_forceOneCarModel = false;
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

private:
    int drawCar(int slot);
};
