// The engine sound sets of "EngineSoundSets.bin" and what the track scene
// gives each race car's engine-sound model: the layer tables read from the
// pack, the model's init record, the turbo record, and the per-frame engine
// speed the model hears (the held top-gear speed with its limiter bounce).
#pragma once

#include "game/sound/CarSounds.h"

#include <functional>
#include <memory>
#include <vector>

namespace travik::io
{
class IReadFile;
}
class SoundManager;

struct EngineSoundLayer
{
    int soundId = 0;
    int startRpm = 0;
    int nativeRpm = 0;
    int endRpm = 0;
};

struct EngineSoundSet
{
    static constexpr int MaxLayers = 10;
    std::vector<EngineSoundLayer> on;
    std::vector<EngineSoundLayer> off;
};

// Reads one set entry (the file positioned at it): two u32 counts, then
// the on and off layer records of 16 bytes. Counts above 10 keep the first
// 10 layers; false (a silent model) for a cut entry or a set without an on
// and an off layer.
bool ReadEngineSoundSet(travik::io::IReadFile* file, EngineSoundSet& out);

// What the car catalogue says of a sound set, gathered by the caller.
struct EngineSoundSetFacts
{
    bool hasRumble = false;
    int rumbleSoundId = -1;
    int rumbleFullRpm = 0;
    int rumbleStartRpm = 0;
    int rumbleStopRpm = 0;
    float rumbleFadeStart = 0.0f;
    float rumbleFadeEnd = 0.0f;
    bool hasLimiterSfx = false;
    bool hasTurbo = false;
};

// The engine speeds of one car's set.
struct EngineSoundSpeeds
{
    int idle = 0;
    int limiter = 0;
    int max = 0;
};

struct EngineSoundBuild
{
    std::unique_ptr<CSInitParameters> init;
    std::unique_ptr<TurboSoundSettings> turbo;
    EngineSoundSpeeds speeds;
    // The sound ids loaded, in order (layers on, off, rumble, turbo).
    std::vector<int> loadedIds;
};

// The player's car (index 0) has gain 0.4 and, without full sounds, its on
// layers 120 ids further; other cars have gain 0.6. The manager may be
// null (nothing is loaded). group2Gain is the sound manager's group-2 gain.
EngineSoundBuild BuildEngineSound(const EngineSoundSet& set, int carIndex, bool fullSounds,
                                  const EngineSoundSetFacts& facts, float group2Gain, SoundManager* manager);

// The engine speed the model hears: the car's speed r mapped from
// 2000..revLimit onto idle..limiter (integers). A rev limit of 2000 would
// divide by zero: the idle speed is heard then.
int MapSoundEngineRpm(const EngineSoundSpeeds& speeds, int r, int revLimit);

// The engine speed held for the sound while in the top gear: it keeps
// rising towards the maximum and bounces off the rev limit.
struct HeldTopGearRpm
{
    int held = 0;
    int previousRpm = 0;

    struct Result
    {
        int rpm = 0;
        bool bounced = false;
    };
    // e: the car's engine speed; revLimit, bounceDrop, maxRpm: raw attributes
    // 85, 87 and 84; random(-500, 499) gives the bounce's spread.
    Result Step(int e, int revLimit, int bounceDrop, int maxRpm, bool nitroBoosting,
                const std::function<int(int, int)>& random);
    void Reset() { held = 0; }
};

// The skid loop's volume moves towards its target by at most dt ms x 0.001.
float StepSkidVolume(float volume, float slideSum, int dtMs);
