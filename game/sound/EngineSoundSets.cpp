/*
 * Turns packed layer records into the start-up data of a car's engine-sound model and works out
 * the speeds and volumes that feed it afterwards. ReadEngineSoundSet fills an EngineSoundSet;
 * BuildEngineSound copies its layers into the init record, adds rumble and turbo data where the
 * facts ask for them, and derives the idle, limiter and maximum speeds that MapSoundEngineRpm
 * needs. HeldTopGearRpm carries its own state from one step to the next, while the skid volume is
 * passed in and returned.
 */
#include "game/sound/EngineSoundSets.h"

#include "engine/io/IReadFile.h"
#include "game/sound/SoundManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

// Builds the word from its bytes, lowest first, so the result does not depend on the host's byte
// order. A short read leaves value untouched.
bool readSoundSetWord(travik::io::IReadFile* file, std::uint32_t& value)
{
    std::uint8_t b[4];
    if (file->read(b, 4) != 4)
        return false;
    // The top byte is widened to unsigned before the shift, because as an int a value of 0x80 or
    // more would shift into the sign bit.
    value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

bool readSoundSetLayers(travik::io::IReadFile* file, std::uint32_t count, std::vector<EngineSoundLayer>& layers)
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t w[4];
        for (std::uint32_t& word : w)
            if (!readSoundSetWord(file, word))
                return false;
        // Records past the limit are still read, only not stored: with a count of 12 the last two
        // are skipped, so the off records that follow start at the right byte.
        if (i < EngineSoundSet::MaxLayers)
            layers.push_back({static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                              static_cast<int>(w[3])});
    }
    return true;
}

} // namespace

bool ReadEngineSoundSet(travik::io::IReadFile* file, EngineSoundSet& out)
{
    out = EngineSoundSet();
    std::uint32_t onCount = 0;
    std::uint32_t offCount = 0;
    if (!file || !readSoundSetWord(file, onCount) || !readSoundSetWord(file, offCount))
        return false;
    // A count no entry can hold fails at the first short read; the loop
    // never runs past the file's end.
    if (!readSoundSetLayers(file, onCount, out.on) || !readSoundSetLayers(file, offCount, out.off) ||
        out.on.empty() || out.off.empty())
    {
        out = EngineSoundSet();
        return false;
    }
    return true;
}

EngineSoundBuild BuildEngineSound(const EngineSoundSet& set, int carIndex, bool fullSounds,
                                  const EngineSoundSetFacts& facts, float group2Gain, SoundManager* manager)
{
    EngineSoundBuild build;
    // Leaves init null for an incomplete set. The front() and onCount - 1 accesses below rely on
    // at least one layer of each kind.
    if (set.on.empty() || set.off.empty())
        return build;
    const bool player = carIndex == 0;
    // The id is recorded even without a manager, so loadedIds lists what the set needs in either
    // case; the handles are then default ones.
    auto load = [&](int id) {
        build.loadedIds.push_back(id);
        if (!manager)
            return melto::DataHandle();
        manager->LoadSound(id);
        return manager->GetMeltoDataHandle(id);
    };
    const int onCount = std::min<int>(static_cast<int>(set.on.size()), EngineSoundSet::MaxLayers);
    const int offCount = std::min<int>(static_cast<int>(set.off.size()), EngineSoundSet::MaxLayers);
    build.init = std::make_unique<CSInitParameters>(onCount, offCount);
    CSInitParameters& init = *build.init;
    init.params3D.relative = 1;
    init.params3D.maxDistance = 3.4028235e38f;
    init.params3D.referenceDistance = 1000.0f;
    init.initialGear = 1;
    init.ignoredGears[0] = 0;
    init.ignoredGears[1] = -1;
    init.rpmFilterOn = true;
    init.rpmFilterCutoff = 0.1f;
    const float gain = player ? 0.4f : 0.6f;
    init.onLoad.gain = gain;
    init.offLoad.gain = gain;
    for (int i = 0; i < onCount; ++i)
    {
        const EngineSoundLayer& layer = set.on[static_cast<std::size_t>(i)];
        // The shift applies to on layers alone: id 300 becomes 420 for the player without full
        // sounds, while off layers keep their ids.
        init.onLoad.data[i] = load(layer.soundId + (player && !fullSounds ? 120 : 0));
        init.onLoad.lowRpm[static_cast<std::size_t>(i)] = layer.startRpm;
        init.onLoad.referenceRpm[static_cast<std::size_t>(i)] = layer.nativeRpm;
        init.onLoad.highRpm[static_cast<std::size_t>(i)] = layer.endRpm;
    }
    for (int i = 0; i < offCount; ++i)
    {
        const EngineSoundLayer& layer = set.off[static_cast<std::size_t>(i)];
        init.offLoad.data[i] = load(layer.soundId);
        init.offLoad.lowRpm[static_cast<std::size_t>(i)] = layer.startRpm;
        init.offLoad.referenceRpm[static_cast<std::size_t>(i)] = layer.nativeRpm;
        init.offLoad.highRpm[static_cast<std::size_t>(i)] = layer.endRpm;
    }
    if (fullSounds && facts.hasRumble)
    {
        init.rumbleOn = true;
        init.rumblePitchFollowsRpm = false;
        init.rumbleGain = 0.4f;
        init.rumbleFullRpm = facts.rumbleFullRpm;
        init.rumbleLowRpm = facts.rumbleStartRpm;
        init.rumbleHighRpm = facts.rumbleStopRpm;
        init.rumbleFadeStart = facts.rumbleFadeStart;
        init.rumbleFadeEnd = facts.rumbleFadeEnd;
        init.rumbleData = load(facts.rumbleSoundId);
    }
    init.crossFadeDecay = 0.8f;
    init.crossFadeScale = 5.0f;
    init.startupOn = false;
    init.gearChangeOn = false;
    // The last layer kept, not the last in the pack: its end is the maximum speed and, with a
    // limiter sound, its start is the limiter speed.
    const EngineSoundLayer& lastOn = set.on[static_cast<std::size_t>(onCount - 1)];
    build.speeds.idle = set.off.front().nativeRpm;
    build.speeds.max = lastOn.endRpm;
    build.speeds.limiter = facts.hasLimiterSfx ? lastOn.startRpm : build.speeds.max;
    init.minRpm = build.speeds.idle;
    init.initialRpm = build.speeds.idle;
    init.maxRpm = build.speeds.max;

    if (player && fullSounds && facts.hasTurbo)
    {
        build.turbo = std::make_unique<TurboSoundSettings>(3);
        TurboSoundSettings& turbo = *build.turbo;
        for (int i = 0; i < 3; ++i)
            turbo.blowOffData[i] = load(552 + i);
        turbo.blowOffGain = group2Gain * 0.12f;
        const int idle = build.speeds.idle;
        const int max = build.speeds.max;
        // Splits idle..max into thirds with integer division: 1000 and 7000 give 1000, 3000, 5000,
        // 7000.
        turbo.blowOffThresholds = {idle, idle + (max - idle) / 3, max - (max - idle) / 3, max};
        turbo.whineData = load(556);
        turbo.whineGain = group2Gain * 0.08f * 0.3f;
        turbo.unused0 = 1000;
        turbo.unused1[0] = 3700;
        turbo.unused1[1] = 4500;
        turbo.whinePitchWeight = 0.5f;
        turbo.hissOn = true;
        turbo.hissData = load(555);
        turbo.hissGain = group2Gain * 0.12f * 0.5f;
        turbo.minRpm = idle;
        turbo.maxRpm = max;
    }
    return build;
}

int MapSoundEngineRpm(const EngineSoundSpeeds& speeds, int r, int revLimit)
{
    const long long divisor = static_cast<long long>(revLimit) - 2000;
    if (divisor == 0)
        return speeds.idle;
    // With idle 1000, limiter 7000 and a rev limit of 8000, r = 5000 gives 1000 + 6000 * 3000 /
    // 6000 = 4000. The result is not limited to idle..limiter: r = 1000 gives 0.
    const long long rpm = speeds.idle + static_cast<long long>(speeds.limiter - speeds.idle) * (r - 2000LL) / divisor;
    return static_cast<int>(std::clamp<long long>(rpm, INT32_MIN, INT32_MAX));
}

HeldTopGearRpm::Result HeldTopGearRpm::Step(int e, int revLimit, int bounceDrop, int maxRpm, bool nitroBoosting,
                                            const std::function<int(int, int)>& random)
{
    Result result;
    result.rpm = e;
    if (held == 0 || (held > e && previousRpm > e))
    {
        // Follows the car's own speed at the start, after Reset, or once it has dropped below both
        // the held and the previous value.
        held = e;
    }
    else if (held > revLimit)
    {
        result.bounced = true;
        held = held - bounceDrop - (random ? random(-500, 499) : 0);
        result.rpm = held;
    }
    else
    {
        // Closes a small part of the gap to maxRpm per call, so the rise depends on the call rate.
        // From 8500 towards 9000 it yields 8501, or 8503 with nitro; without the + 1, truncation
        // would leave the first at 8500.
        held = nitroBoosting ? static_cast<int>(maxRpm * 0.005 + held * 0.995) + 1
                             : static_cast<int>(maxRpm * 0.001 + held * 0.999) + 1;
        result.rpm = held;
    }
    previousRpm = e;
    return result;
}

float StepSkidVolume(float volume, float slideSum, int dtMs)
{
    // A slide sum of 0.2 aims at 0.5, and 0.4 or more at full volume. The min and max below stop
    // the step from overshooting the target.
    const float target = std::min(slideSum * 2.5f, 1.0f);
    const float step = static_cast<float>(dtMs) * 0.001f;
    if (volume < target)
        return std::min(volume + step, target);
    return std::max(volume - step, target);
}
