// What a car in a race asks of the race around it: the lap count, the race
// kind of the current menu, the network roles, the lap and finish messages,
// the scripted events, the player's input devices and the sounds. The race
// scene answers for its cars; a car without a scene asks the default world,
// which answers as a local race in normal driving with no input.
#pragma once

#include "engine/core/math/vector3d.h"

#include <cstdint>
#include <string>

class LogicCar;

class CarRaceWorld
{
public:
    virtual ~CarRaceWorld() = default;

    // --- race --------------------------------------------------------------
    virtual int GetRaceLaps() const { return 3; }
    // The current menu and the race kind of its row (1 pre-race or lose,
    // 2 driving, 3 win, 4 crash).
    virtual int GetCurrentMenu() const { return 28; }
    virtual int GetRaceKind() const { return 2; }
    virtual bool IsPaused() const { return false; }
    // A car reached a lap it never reached before.
    virtual void OnNewLap(LogicCar*) {}
    // Whether the local player's car has driven on that line in this race.
    virtual bool PlayerDroveOnLine(int) const { return false; }
    // True for an empty name.
    virtual bool HasScriptedEventLaunched(const std::string& name) const { return name.empty(); }
    virtual void PlaySound2D(int) {}

    // --- network -----------------------------------------------------------
    virtual bool IsOnlineRace() const { return false; }
    virtual bool IsHost() const { return false; }
    // This device runs the race's AI cars now: the host from the start, or
    // the member the AI cars were handed to when the host finished or left.
    virtual bool RunsAICars() const { return IsHost(); }
    // The lap message: car 0 is the sender's own car.
    virtual void SendSetLap(int, int) {}
    // The nitro-level message (level, car 0 the sender's own car).
    virtual void SendSetNitroLevel(int, int) {}
    // An AI car finished on the device that runs it: its total time goes to the peers
    // (racer id minus the car index) and into the host's own results.
    virtual void ReportAIRaceTime(int, int) {}
    // The race's results hold a finish of this AI car (by its car index).
    virtual bool HasAIRaceTime(int) const { return false; }
    // No car drives the race's laps in less (ms): the network race's peers
    // take no finish below it.
    virtual long long FastestRaceTime() const { return 0; }
    // The local player's elapsed race time, ms.
    virtual int GetPlayerRaceTime() const { return 0; }
    // The race clock of the AI cars this game runs (ms): the player's, or
    // their first driver's when they were taken over at a finish; it runs
    // on past the player's own finish.
    virtual int GetAIRaceTime() const { return GetPlayerRaceTime(); }

    // --- the local player's devices ---------------------------------------
    // Game-pad buttons of pad 0 (1 accelerate, 2 brake, 4 left, 8 right).
    virtual bool IsGamePadButtonActive(std::uint32_t) const { return false; }
    virtual bool OnScreenAccelerator() const { return false; }
    virtual bool UsesGyroscope() const { return false; }
    virtual travik::core::vector3df GetAccelerometer() const { return {}; }
    virtual travik::core::vector3df GetGyroscope() const { return {}; }
    // The gyroscope's steering value and its second angle reading.
    virtual float GetGyroscopeSteering() const { return 0; }
    virtual float GetGyroscopeAngle() const { return 0; }
    // The interface orientation (eInterfaceOrient).
    virtual int GetInterfaceOrientation() const { return 3; }

    // --- race core ---------------------------------------------------------
    // The race type (eRaceType) and the one-car-model rule of the race.
    virtual int GetRaceType() const { return 0; }
    virtual bool ForcesOneCarModel() const { return false; }
    // The network room's human players.
    virtual int GetNetworkPlayerCount() const { return 0; }
    // The player's lap time text (message line 0 of the scripted events).
    virtual void SetLapMessage(const std::string&) {}
    // A time attack brings its checkpoints back at every lap line.
    virtual void RespawnCheckpoints() {}
    // A scripted race event (eScriptEvent) fired for a car with a length.
    virtual void FireScriptedEvent(int, LogicCar*, int) {}
    // The race's track index (the profile's track records).
    virtual int GetTrackIndex() const { return -1; }
    // --- contact, rewards and scripted events ------------------------------
    // Pays scripted event (eScriptEvent) to the car with that length, cash
    // and nitro; a car without a race earns nothing.
    virtual void FireScriptedEvent(LogicCar*, int, float, float, float) {}
    // The same with the event's own cash and nitro.
    virtual void FireScriptedEvent(LogicCar*, int, float) {}
    // The cash and nitro an event pays without an explicit amount.
    virtual void GetScriptEventRow(int, int& cash, int& nitro) const
    {
        cash = 0;
        nitro = 0;
    }
    // Switches the race to a menu (29 the crash page, 30 the takedown page).
    virtual void SelectMenu(int) {}
    virtual bool IsFerovinMode() const { return false; }
    virtual bool IsOppositeSideDriving() const { return false; }
    // The AI opponents of an offline race.
    virtual int GetOpponentCount() const { return 0; }
    // The traffic cars by the traffic manager's index, and the race cars by
    // race index (0 the player's).
    virtual int GetTrafficCarCount() const { return 0; }
    virtual LogicCar* GetTrafficCarAt(int) const { return nullptr; }
    virtual int GetRaceCarCount() const { return 0; }
    virtual LogicCar* GetRaceCarAt(int) const { return nullptr; }
    // The game clock, ms.
    virtual int GetClock() const { return 0; }
    // --- driving ------------------------------------------------------------
    // The engine sound bounced off the player's rev limit this frame.
    virtual bool IsLimiterBouncing() const { return false; }

    // The world of cars without a scene.
    static CarRaceWorld& Default();
};
