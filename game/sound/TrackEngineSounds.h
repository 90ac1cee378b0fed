// The engine sounds of all race cars on a track: one model per car built
// from its sound set, fed every frame with the heard engine speed, gear,
// throttle and position. Car 0 is the player's car, whose engine sound is
// held and bounced off the rev limit in the top gear.
#pragma once

#include "game/sound/EngineSoundSets.h"

#include <functional>
#include <memory>
#include <vector>

// One race car's state for a frame, gathered by the track scene.
struct EngineSoundCar
{
    bool disabled = false;
    bool inAir = false; // either axle
    int engineRpm = 0;
    int gear = 0;
    bool topGear = false;
    int nitroLevel = -1;
    bool nitroBoosting = false;
    float throttle = 0.0f;
    int shiftTimer = 0;
    bool localPlayer = false;
    int controlType = 0;  // 0: the local player drives it
    int forwardGears = 0; // raw attribute 89
    int revLimit = 0;     // raw attribute 85
    int bounceDrop = 0;   // raw attribute 87
    int maxRpm = 0;       // raw attribute 84
    travik::core::vector3df position; // relative to the listener
};

namespace travik::io
{
class IFileSystem;
}

class TrackEngineSounds
{
public:
    // The pack of the engine sound sets.
    static constexpr const char* SoundSetsPack = "EngineSoundSets.bin";
    explicit TrackEngineSounds(std::function<int(int, int)> random) : m_random(std::move(random)) {}

    // A car whose build has no init record keeps a silent model.
    void AddCar(EngineSoundBuild build);
    // Builds every race car's model: car k's sound type (-1 meaning 8) picks
    // the set, the next set for every car but the player's. A set the pack
    // lacks gives that car a silent model. facts answers for a set.
    void InitTrackSound(travik::io::IFileSystem* files, const char* packName, const std::vector<int>& soundTypes,
                        const std::function<EngineSoundSetFacts(int set, int car)>& facts, bool fullSounds,
                        float group2Gain, SoundManager* manager);
    // The sets chosen by InitTrackSound, in car order.
    const std::vector<int>& GetSoundSets() const { return m_sets; }
    // Runs the models for a frame; heard from SelectHeardCars. Answers
    // whether car 0's gear changed (or its held speed bounced): the clutch.
    bool UpdateCarSounds(const std::vector<EngineSoundCar>& cars, const std::vector<bool>& heard, int menuIndex,
                         int raceKind, int dt);

    const CSUpdateParameters& GetParameters(int car) const { return m_params[static_cast<std::size_t>(car)]; }
    int GetCarCount() const { return static_cast<int>(m_models.size()); }
    bool m_limiterBounce = false;
    HeldTopGearRpm m_held;
    // Told true while the player's own car (car 0, control type 0) is
    // updated and false after it: the sound manager's test filter bit 1.
    std::function<void(bool)> m_playerFilter;

private:
    std::function<int(int, int)> m_random;
    std::vector<std::unique_ptr<CarSounds>> m_models;
    std::vector<CSUpdateParameters> m_params;
    std::vector<EngineSoundSpeeds> m_speeds;
    std::vector<travik::core::vector3df> m_previousPositions;
    std::vector<int> m_sets;
};
