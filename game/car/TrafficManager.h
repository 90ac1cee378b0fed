// The traffic catalogue (the 9 traffic vehicle kinds from their ".traffic"
// packs, which hold no info, decal or string entry) and the traffic of the
// current race: seven traffic cars chosen when the track is loaded, spawned
// ahead of the player on the track's traffic lanes, removed when far away,
// wrecked or at the end of a one-way lane, with their engine sounds.
#pragma once

#include "engine/core/math/vector3d.h"
#include "game/catalog/BaseCarManager.h"
#include "game/base/Singleton.h"

#include <vector>

class CarRaceWorld;
class LogicCar;
class TrafficCar;

// What the traffic asks of the race scene that holds it. The defaults read
// the track record of the game's current track.
class TrafficHost
{
public:
    virtual ~TrafficHost() = default;
    // The world the traffic cars belong to (not owned).
    virtual CarRaceWorld* GetTrafficWorld() = 0;
    // The local player's car, or null.
    virtual LogicCar* GetTrafficPlayerCar() const = 0;
    // The current track's id (1 to 12; 0 when unknown) and its traffic
    // spawn interval in ms.
    virtual int GetTrafficTrackId() const;
    virtual int GetTrafficInterval() const;
};

class TrafficManager : public BaseCarManager, public Singleton<TrafficManager>
{
public:
    static constexpr int TRAFFIC_CAR_COUNT = 7;
    static constexpr int LINE_COUNT = 33;
    static constexpr int SOUND_SLOW_CAR = 72;
    static constexpr int TRACK_ROW_COUNT = 13;
    // A traffic car is put no nearer than this (centre to centre, game
    // units) to any car on the road: a car's length and a half.
    static constexpr float SPAWN_CLEARANCE = 700.0f;
    // The traffic models that may fill a track's traffic, by track id - 1.
    static const int aSPECIFIEDTRAFFICBYTRACK[TRACK_ROW_COUNT][4];

    TrafficManager() = default;
    ~TrafficManager() override;
    TrafficManager(const TrafficManager&) = delete;
    TrafficManager& operator=(const TrafficManager&) = delete;

    // Loads the 9 records from their ".traffic" packs.
    void InitCarMng()
    {
        GameTrace::Note("TrafficManager::InitCarMng");
        BaseCarManager::InitCarMng("", ".traffic");
    }
    void InitCarMng(const char* folder, const char* extension) override
    {
        BaseCarManager::InitCarMng(folder, extension);
    }

    int GetMaxFileIds() const override { return 3; }
    int GetInfoId() const override { return -1; }
    int GetObjectId() const override { return 2; }
    int GetTorqueId() const override { return 1; }
    int GetAttributeId() const override { return 0; }
    int GetDecalId() const override { return -1; }
    int GetStringId() const override { return -1; }

    // Chooses the seven models (lanes that name a model first, then the
    // track's candidates) and creates the cars, all inactive. A catalogue
    // without candidates gives fewer cars.
    void InitTraffic(TrafficHost* host);
    // Removal, spawning and engine sounds of a race frame.
    void UpdateTraffic(int dt);
    // Respawns a free car near a position on a lane; false without one.
    bool AddTrafficCar(bool despawnAtEnd, int line, travik::core::vector3df position, int model);
    int GetFreeTrafficCarId(bool modelWanted, int model) const;
    // No car on the road (traffic or race car) stands within
    // SPAWN_CLEARANCE of the place.
    bool IsPlaceFree(const travik::core::vector3df& place) const;
    // Deactivates every car and clears the per-lane counts.
    void ResetTraffic();
    // Destroys the cars and the sound handles; traffic off.
    void Uninit();

    int GetTrafficCount() const { return static_cast<int>(m_trafficCars.size()); }
    // The traffic car of that index, or null.
    TrafficCar* GetTrafficCar(int index) const
    {
        return index >= 0 && index < GetTrafficCount() ? m_trafficCars[static_cast<std::size_t>(index)]
                                                       : nullptr;
    }
    TrafficHost* GetHost() const { return m_host; }
    LogicCar* GetPlayerCar() const;
    // The cars spawned on a lane and not yet removed; 0 outside 0..32.
    int GetLineCount(int line) const
    {
        return line >= 0 && line < LINE_COUNT ? m_lineCounts[line] : 0;
    }

    bool m_trafficOn = false;
    std::vector<TrafficCar*> m_trafficCars;
    int m_spawnTimer = 0;
    int m_lineCounts[LINE_COUNT] = {};
    // One engine-sound emitter per car, -1 when its sound is not playing.
    std::vector<int> m_engineSounds;
    // Per car, the lane whose count its spawn raised (-1 none).
    std::vector<int> m_countedLines;

private:
    void deactivate(TrafficCar* car, std::size_t index);
    // The lane a car was counted on goes down by one (once).
    void uncount(std::size_t index);
    void spawn(LogicCar* player);
    void updateEngineSounds(LogicCar* player);

    TrafficHost* m_host = nullptr;
};
