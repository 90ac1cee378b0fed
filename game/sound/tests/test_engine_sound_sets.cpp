// Engine sound sets read from a pack made by the set writer
// (tools/soundarchive/make_engine_sound_sets.py, fixtures/engine_sound_sets.json).
#include "game/sound/EngineSoundSets.h"
#include "game/sound/TrackEngineSounds.h"

#include "engine/io/CFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/testing/TestPaths.h"
#include "game/base/PackFile.h"
#include "game/sound/SoundManager.h"
#include "game/sound/tests/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

namespace
{

bool readFixtureSet(int set, EngineSoundSet& out)
{
    boost::intrusive_ptr<travik::io::CFileSystem> files(new travik::io::CFileSystem);
    const std::string name = travik::test::sourceDir() + "/game/sound/tests/fixtures/EngineSoundSets.bin";
    travik::io::IReadFile* file = OpenPackEntry(files.get(), name.c_str(), set);
    if (!file)
        return false;
    const bool ok = ReadEngineSoundSet(file, out);
    file->drop();
    return ok;
}

} // namespace

TEST(EngineSoundSets, PlayerAndOpponentModelsFromThePack)
{
    EngineSoundSet set0, set1;
    ASSERT_TRUE(readFixtureSet(0, set0));
    ASSERT_TRUE(readFixtureSet(1, set1));

    EngineSoundSetFacts facts;
    facts.hasLimiterSfx = true;
    facts.hasTurbo = true;
    // The player's car without full sounds: on layers 120 ids on, no turbo.
    EngineSoundBuild player = BuildEngineSound(set0, 0, false, facts, 0.5f, nullptr);
    ASSERT_TRUE(player.init);
    EXPECT_EQ(player.loadedIds, (std::vector<int>{376, 377, 378, 259, 260}));
    EXPECT_FLOAT_EQ(player.init->onLoad.gain, 0.4f);
    EXPECT_FLOAT_EQ(player.init->offLoad.gain, 0.4f);
    EXPECT_EQ(player.init->onLoad.referenceRpm, (std::vector<int>{1000, 3000, 5000}));
    EXPECT_EQ(player.init->onLoad.lowRpm, (std::vector<int>{800, 2500, 4500}));
    EXPECT_EQ(player.init->offLoad.highRpm, (std::vector<int>{4000, 7000}));
    EXPECT_EQ(player.speeds.idle, 900);
    EXPECT_EQ(player.speeds.max, 7000);
    EXPECT_EQ(player.speeds.limiter, 4500);
    EXPECT_EQ(player.init->minRpm, 900);
    EXPECT_EQ(player.init->initialRpm, 900);
    EXPECT_FALSE(player.turbo);

    // With full sounds the player's car gets the turbo: dumps at thirds.
    EngineSoundBuild full = BuildEngineSound(set0, 0, true, facts, 0.5f, nullptr);
    EXPECT_EQ(full.loadedIds, (std::vector<int>{256, 257, 258, 259, 260, 552, 553, 554, 556, 555}));
    ASSERT_TRUE(full.turbo);
    EXPECT_EQ(full.turbo->blowOffThresholds, (std::vector<int>{900, 900 + 6100 / 3, 7000 - 6100 / 3, 7000}));
    EXPECT_FLOAT_EQ(full.turbo->blowOffGain, 0.06f);
    EXPECT_FLOAT_EQ(full.turbo->hissGain, 0.03f);
    EXPECT_FLOAT_EQ(full.turbo->whineGain, 0.012f);

    // An opponent of the same car uses the next set: gain 0.6, no offset,
    // no turbo, and without a limiter sound the limiter is the maximum.
    facts.hasLimiterSfx = false;
    EngineSoundBuild opponent = BuildEngineSound(set1, 3, false, facts, 0.5f, nullptr);
    EXPECT_EQ(opponent.loadedIds, (std::vector<int>{300, 301, 302}));
    EXPECT_FLOAT_EQ(opponent.init->onLoad.gain, 0.6f);
    EXPECT_EQ(opponent.speeds.idle, 1100);
    EXPECT_EQ(opponent.speeds.limiter, 8000);
    EXPECT_FALSE(opponent.turbo);
}

TEST(EngineSoundSets, DamagedCountsGiveTenLayersOrASilentModel)
{
    EngineSoundSet many;
    ASSERT_TRUE(readFixtureSet(2, many));
    EXPECT_EQ(many.on.size(), 10u);
    ASSERT_EQ(many.off.size(), 1u);
    EXPECT_EQ(many.off[0].soundId, 40); // read past the two layers beyond ten
    EXPECT_EQ(BuildEngineSound(many, 1, true, {}, 1.0f, nullptr).init->onLoad.count, 10);

    for (int bad : {3, 4, 5, 6})
    {
        EngineSoundSet set;
        EXPECT_FALSE(readFixtureSet(bad, set)) << bad; // no off layer, huge count, cut, missing entry
        EXPECT_TRUE(set.on.empty());
        EngineSoundBuild silent = BuildEngineSound(set, 0, true, {}, 1.0f, nullptr);
        EXPECT_FALSE(silent.init);
        EXPECT_TRUE(silent.loadedIds.empty());
    }
}

TEST(EngineSoundSets, HeardEngineSpeedAndHeldTopGear)
{
    const EngineSoundSpeeds speeds{900, 4500, 7000};
    EXPECT_EQ(MapSoundEngineRpm(speeds, 2000, 8000), 900);
    EXPECT_EQ(MapSoundEngineRpm(speeds, 8000, 8000), 4500);
    EXPECT_EQ(MapSoundEngineRpm(speeds, 5000, 8000), 900 + 3600 * 3000 / 6000);
    EXPECT_EQ(MapSoundEngineRpm(speeds, 5000, 2000), 900); // rev limit 2000 divides by zero

    // The physical speed stays at 6000: the held speed rises, bounces off the
    // limit 6500 by 300 + the spread, and rises again.
    HeldTopGearRpm held;
    int spread = 0;
    auto random = [&](int lo, int hi) {
        EXPECT_EQ(lo, -500);
        EXPECT_EQ(hi, 499);
        return spread;
    };
    EXPECT_EQ(held.Step(6000, 6500, 300, 8000, false, random).rpm, 6000);
    int expected = 6000;
    int bounces = 0;
    int last = 0;
    for (int frame = 0; frame < 600 && bounces < 2; ++frame)
    {
        const bool above = expected > 6500;
        const HeldTopGearRpm::Result r = held.Step(6000, 6500, 300, 8000, false, random);
        if (above)
        {
            expected = expected - 300 - spread;
            EXPECT_TRUE(r.bounced);
            ++bounces;
            spread = -100;
        }
        else
        {
            expected = static_cast<int>(8000 * 0.001 + expected * 0.999) + 1;
            EXPECT_FALSE(r.bounced);
        }
        ASSERT_EQ(r.rpm, expected) << frame;
        last = r.rpm;
    }
    EXPECT_EQ(bounces, 2);
    EXPECT_LT(last, 6500);
    // The engine slowing below the held speed takes the held speed down.
    held.Step(5000, 6500, 300, 8000, false, random);
    EXPECT_EQ(held.Step(4000, 6500, 300, 8000, false, random).rpm, 4000);

    // The skid volume needs at least a second from 0 to 1.
    float v = 0.0f;
    int ms = 0;
    while (v < 1.0f && ms < 5000)
    {
        v = StepSkidVolume(v, 0.5f, 16);
        ms += 16;
    }
    EXPECT_GE(ms, 1000);
    EXPECT_LE(ms, 1016);
    EXPECT_FLOAT_EQ(StepSkidVolume(0.2f, 0.04f, 16), 0.184f);
    EXPECT_FLOAT_EQ(StepSkidVolume(0.0f, 0.0f, 16), 0.0f);
}

// A set from the pack drives a model on the real audio engine: an
// opponent's loops (gain 0.6) are heard at the speed the track maps.
TEST(EngineSoundSets, ModelFromThePackPlaysOnTheAudioEngine)
{
    const std::string folder = soundtest::makeArchiveFolder(
        {"mem_od_sfx_4na_idle.wav=1.0:dc0.5", "mem_od_sfx_4na_limiter.wav=1.0:dc0.5",
         "mem_od_sfx_4na_offhigh.wav=1.0:dc0.5", "mem_od_sfx_4na_offlow.wav=1.0:dc0.5",
         "mem_od_sfx_4na_offmid.wav=1.0:dc0.5"});
    ASSERT_FALSE(folder.empty());
    soundtest::startEngine();
    {
        SoundManager manager;
        manager.Init(folder, true);
        EngineSoundSet set;
        ASSERT_TRUE(readFixtureSet(0, set));
        EngineSoundBuild build = BuildEngineSound(set, 2, true, {}, 1.0f, &manager);
        ASSERT_TRUE(build.init);
        CarSounds sounds;
        sounds.Init(build.init.get());
        double level = 0.0;
        for (int frame = 0; frame < 10; ++frame)
        {
            CSUpdateParameters update;
            update.state = 2;
            update.rpm = MapSoundEngineRpm(build.speeds, 3000, 8000);
            update.gear = 1;
            update.load = 1;
            sounds.Update(&update);
            const std::vector<short> mixed = soundtest::pass(0.01);
            level = 0.0;
            for (short v : mixed)
                level += v;
            level /= static_cast<double>(mixed.empty() ? 1 : mixed.size());
        }
        EXPECT_GT(level, 1000.0);
        sounds.StopAllSounds();
    }
    soundtest::endEngine();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(EngineSoundSets, FrameFeedsHeardCarsAndClampsAtTheLimiter)
{
    TrackEngineSounds track([](int, int) { return 0; });
    EngineSoundSet set;
    ASSERT_TRUE(readFixtureSet(0, set));
    EngineSoundSetFacts facts;
    facts.hasLimiterSfx = true;
    for (int car = 0; car < 3; ++car)
        track.AddCar(BuildEngineSound(set, car, true, facts, 1.0f, nullptr));
    std::vector<EngineSoundCar> cars(3);
    for (EngineSoundCar& car : cars)
    {
        car.engineRpm = 8000;
        car.gear = 3;
        car.throttle = 1.7f;
        car.revLimit = 8000;
        car.bounceDrop = 300;
        car.maxRpm = 9000;
        car.forwardGears = 5;
    }
    cars[1].topGear = true; // over the limiter in the top gear: held there
    cars[2].shiftTimer = 40;
    EXPECT_TRUE(track.UpdateCarSounds(cars, {true, true, false}, 28, 2, 16)); // car 0's gear 1 -> 3
    EXPECT_EQ(track.GetParameters(0).rpm, 4500);    // 8000 maps onto the limiter 4500 exactly
    EXPECT_EQ(track.GetParameters(1).rpm, 4500);
    EXPECT_EQ(track.GetParameters(0).load, 1);
    EXPECT_EQ(track.GetParameters(2).state, 0); // not heard
    cars[0].engineRpm = 9000;
    cars[1].engineRpm = 9000;
    cars[1].topGear = false;
    EXPECT_FALSE(track.UpdateCarSounds(cars, {true, true, true}, 28, 2, 16));
    EXPECT_EQ(track.GetParameters(0).rpm, 900 + 3600 * 7000 / 6000);
    EXPECT_EQ(track.GetParameters(1).rpm, 900 + 3600 * 7000 / 6000); // no nitro, not top gear: not clamped
    EXPECT_EQ(track.GetParameters(2).load, 0); // shifting
    EXPECT_EQ(track.GetParameters(2).state, 2);
    // Crash pages keep the state; the win page silences.
    track.UpdateCarSounds(cars, {true, true, true}, 28, 3, 16);
    EXPECT_EQ(track.GetParameters(0).state, 0);
    track.UpdateCarSounds(cars, {true, true, true}, 29, 2, 16);
    EXPECT_EQ(track.GetParameters(0).state, 0);
    track.UpdateCarSounds(cars, {true, true, true}, 28, 2, 16);
    EXPECT_EQ(track.GetParameters(0).state, 2);

    // The local player's car in its top gear: the held speed bounces off the
    // rev limit and answers a gear change (the clutch).
    cars[0].localPlayer = true;
    cars[0].topGear = true;
    cars[0].engineRpm = 7990;
    bool bounced = false;
    for (int frame = 0; frame < 200 && !bounced; ++frame)
    {
        const bool changed = track.UpdateCarSounds(cars, {true, true, true}, 28, 2, 16);
        bounced = track.m_limiterBounce;
        EXPECT_EQ(changed, bounced);
    }
    EXPECT_TRUE(bounced);

    // The player's own car is updated under the filter bit, and only it.
    std::vector<bool> filter;
    track.m_playerFilter = [&](bool on) { filter.push_back(on); };
    cars[0].controlType = 0;
    track.UpdateCarSounds(cars, {true, true, true}, 28, 2, 16);
    EXPECT_EQ(filter, (std::vector<bool>{true, false}));
    filter.clear();
    cars[0].controlType = 1; // an AI drives it
    track.UpdateCarSounds(cars, {true, true, true}, 28, 2, 16);
    EXPECT_TRUE(filter.empty());
}

TEST(EngineSoundSets, PlayerAndSameCarOpponentUseNeighbouringSets)
{
    boost::intrusive_ptr<travik::io::CFileSystem> files(new travik::io::CFileSystem);
    const std::string pack = travik::test::sourceDir() + "/game/sound/tests/fixtures/EngineSoundSets.bin";
    TrackEngineSounds track([](int, int) { return 0; });
    std::vector<int> askedSets;
    // Sound type 0 for the player and an opponent of the same car; an
    // opponent of type -1 (set 8 + 1, missing) stays silent.
    track.InitTrackSound(files.get(), pack.c_str(), {0, 0, -1},
                         [&](int set, int) {
                             askedSets.push_back(set);
                             return EngineSoundSetFacts();
                         },
                         false, 1.0f, nullptr);
    EXPECT_EQ(track.GetSoundSets(), (std::vector<int>{0, 1, 9}));
    EXPECT_EQ(askedSets, (std::vector<int>{0, 1, 9}));
    ASSERT_EQ(track.GetCarCount(), 3);
    std::vector<EngineSoundCar> cars(3);
    for (EngineSoundCar& car : cars)
    {
        car.engineRpm = 5000;
        car.revLimit = 8000;
    }
    track.UpdateCarSounds(cars, {true, true, true}, 28, 2, 16);
    EXPECT_EQ(track.GetParameters(0).rpm, 900 + (7000 - 900) * 3000 / 6000); // set 0: idle 900, max 7000
    EXPECT_EQ(track.GetParameters(1).rpm, 1100 + (8000 - 1100) * 3000 / 6000); // set 1: idle 1100, max 8000
    EXPECT_EQ(track.GetParameters(2).rpm, 0); // silent model: speeds 0

    // Sound types no pack holds: negative, or the largest type (whose next
    // set would overflow), give silent models.
    TrackEngineSounds odd([](int, int) { return 0; });
    odd.InitTrackSound(files.get(), pack.c_str(), {-7, INT32_MAX, INT32_MAX}, nullptr, false, 1.0f, nullptr);
    EXPECT_EQ(odd.GetSoundSets(), (std::vector<int>{-7, -1, -1}));
    ASSERT_EQ(odd.GetCarCount(), 3);
    odd.UpdateCarSounds(cars, {true, true, true}, 28, 2, 16);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(odd.GetParameters(k).rpm, 0) << k;
}
