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
    // The lap message: car 0 is the sender's own car.
    virtual void SendSetLap(int, int) {}
    // The nitro-level message (level, car 0 the sender's own car).
    virtual void SendSetNitroLevel(int, int) {}
    // An AI car finished on the host: its total time goes to the peers
    // (racer id minus the car index) and into the host's own results.
    virtual void ReportAIRaceTime(int, int) {}
    // The local player's elapsed race time, ms.
    virtual int GetPlayerRaceTime() const { return 0; }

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

    // The world of cars without a scene.
    static CarRaceWorld& Default();
};
