// Emitter sequences through the real mixer: requests, fades, natural ends,
// groups, feeding and the play cursor.
#include "audio/engine/PriorityBank.h"
#include "audio/engine/tests/EngineFixture.h"

#include <algorithm>
#include <limits>

namespace melto
{
namespace
{

// Drives emitters through the mixer and checks both what the engine reports and what ends up in
// the recorded output. Requests such as Play, Stop or SetGain are made on the engine, and calls to
// pass() then advance time, by 0.1 s unless told otherwise, so expected gains, cursors and
// silences follow from counting passes. Some answers change with the request itself and others a
// pass or two later; the tests pin down which. Output is interleaved stereo at 32000 Hz, so one
// default pass adds 3200 frames, or 6400 samples.
class Emitters : public test::EngineFixture
{
protected:
    // A constant level that the mixer's centre pan turns into 11585/16384 of it.
    EmitterHandle constant(int frames, short level = 16384, int group = 0)
    {
        // Kept in a member, so the samples outlive this call and a test can load them a second
        // time, as the group test does.
        samples = std::vector<short>(static_cast<std::size_t>(frames), level);
        data = loadMemory(samples, 1, 32000, group);
        return engine->CreateEmitter(data, 0, nullptr);
    }

    // The driver source's gain, as the emitter last handed it over.
    float driverGain(EmitterHandle& handle) { return emitterOf(handle)->m_driverSource->GetGain(); }

    std::vector<short> samples;
    DataHandle data;
};

TEST_F(Emitters, ANewEmitterIsDoneAndDiesWithoutHandles)
{
    {
        EmitterHandle emitter = constant(100);
        EXPECT_TRUE(engine->IsDone(emitter));
        EXPECT_TRUE(engine->IsValid(emitter)) << "found in the pending container";
        EXPECT_EQ(engine->GetStatus(emitter), 4);
    }
    // The block above dropped the sole handle; the emitter goes in the next pass, not at the
    // moment its handle does.
    pass();
    EXPECT_EQ(emitterCount(), 0);
}

TEST_F(Emitters, PlayWithAFadeStartsTheSourceAndRaisesTheGain)
{
    EmitterHandle emitter = constant(32000);
    engine->Play(emitter, false, 0.3f);
    EXPECT_TRUE(engine->IsPlaying(emitter));
    pass(0.1);
    EXPECT_EQ(engine->GetStatus(emitter), 17) << "playing while the fade runs";
    // One pass of 0.1 s into a 0.3 s fade gives a third of the gain, the second pass two thirds.
    EXPECT_NEAR(engine->GetGain(emitter), 0.1f / 0.3f, 1e-4);
    pass(0.1);
    EXPECT_NEAR(engine->GetGain(emitter), 0.2f / 0.3f, 1e-4);
    // The third pass reaches the fade's nominal end at 0.3 s and the fourth lies past it. Together
    // the four also fill the output up to 0.4 s, which the look at 0.35 s below needs.
    pass(0.1);
    pass(0.1);
    EXPECT_FLOAT_EQ(engine->GetGain(emitter), 1.0f);
    EXPECT_EQ(engine->GetStatus(emitter), 1);
    // The mixer follows: quieter during the fade than after it.
    EXPECT_LT(std::abs(leftAt(0.05)), std::abs(leftAt(0.35)));
    EXPECT_EQ(leftAt(0.35), (16384 * 11585) >> 14);
}

TEST_F(Emitters, ASoundEndsNaturallyAndDiesOnceItsHandleIsGone)
{
    EmitterHandle emitter = constant(1600); // 50 ms
    engine->Play(emitter, false, 0.0f);
    // The sound is half a pass long, but its end may be noticed in a later pass, so up to four are
    // allowed.
    for (int i = 0; i < 4 && !engine->IsDone(emitter); ++i)
        pass();
    EXPECT_TRUE(engine->IsDone(emitter));
    EXPECT_EQ(engine->GetStatus(emitter), 4);
    pass();
    EXPECT_EQ(emitterCount(), 1) << "a done emitter lives while a handle refers to it";
    // Assigning an empty handle gives up the last reference; the pass after it removes the
    // emitter.
    emitter = EmitterHandle();
    pass();
    EXPECT_EQ(emitterCount(), 0);
}

TEST_F(Emitters, AnEmitterPlayedWithoutHandlesLivesUntilDone)
{
    {
        EmitterHandle emitter = constant(4800); // 150 ms
        engine->Play(emitter, false, 0.0f);
    }
    // No handle is left, yet the emitter must survive: 150 ms of sound reach into the second pass,
    // and dropping it earlier would cut the sound off.
    pass();
    pass();
    EXPECT_EQ(emitterCount(), 1);
    for (int i = 0; i < 4; ++i)
        pass();
    EXPECT_EQ(emitterCount(), 0);
}

TEST_F(Emitters, ALoopingSoundKeepsPlaying)
{
    EmitterHandle emitter = constant(1600);
    engine->Play(emitter, true, 0.0f);
    // Eight passes of 0.05 s play the 50 ms sound eight times over; 0.37 s falls into the last of
    // them.
    for (int i = 0; i < 8; ++i)
        pass(0.05);
    EXPECT_TRUE(engine->IsPlaying(emitter));
    EXPECT_FALSE(engine->IsDone(emitter));
    EXPECT_NE(leftAt(0.37), 0);
}

TEST_F(Emitters, StopFadesOutThenStops)
{
    EmitterHandle emitter = constant(32000);
    engine->Play(emitter, false, 0.0f);
    pass();
    engine->Stop(emitter, 0.2f);
    // The state changes with the request, before any pass. 33 is 1 for playing plus 32, as 17
    // during the fade-in was 1 plus 16.
    EXPECT_EQ(engine->GetStatus(emitter), 33) << "playing, fading towards a stop";
    pass();
    EXPECT_NEAR(engine->GetGain(emitter), 0.5f, 1e-4);
    pass();
    pass();
    EXPECT_EQ(engine->GetStatus(emitter), 4);
    // Two more passes bring the output to 0.6 s, so 0.45 s is recorded and lies after the stop,
    // which was reported at 0.4 s.
    pass();
    pass();
    EXPECT_TRUE(engine->IsDone(emitter));
    EXPECT_EQ(leftAt(0.45), 0);
}

TEST_F(Emitters, StopWithoutFadeStopsInTheNextPass)
{
    EmitterHandle emitter = constant(32000);
    engine->Play(emitter, false, 0.0f);
    pass();
    engine->Stop(emitter, 0.0f);
    pass();
    EXPECT_EQ(engine->GetStatus(emitter), 4);
}

TEST_F(Emitters, PauseAndResume)
{
    EmitterHandle emitter = constant(64000);
    engine->Play(emitter, false, 0.0f);
    pass();
    engine->Pause(emitter, 2.0f);
    engine->Pause(emitter, 0.5f); // the shorter fade wins
    // Six passes make 0.6 s: past the fade of 0.5 s but far short of 2 s, so a status of 2 here
    // proves that the second request replaced the first.
    for (int i = 0; i < 6; ++i)
        pass();
    EXPECT_EQ(engine->GetStatus(emitter), 2);
    EXPECT_EQ(leftAt(0.65), 0);
    engine->Resume(emitter, 0.0f);
    pass();
    EXPECT_EQ(engine->GetStatus(emitter), 1);
    pass();
    EXPECT_NE(leftAt(0.75), 0);
}

TEST_F(Emitters, ResumeOnAStoppedEmitterDoesNothing)
{
    EmitterHandle emitter = constant(32000);
    // This emitter was never played. Resuming continues a pause and must not act as a second way
    // to start a sound.
    engine->Resume(emitter, 0.0f);
    pass();
    EXPECT_TRUE(engine->IsDone(emitter));
    EXPECT_FALSE(engine->IsPlaying(emitter));
}

TEST_F(Emitters, PlayingAgainRestartsFromTheBeginning)
{
    std::vector<short> ramp;
    // Each sample is its own frame number, so a louder output means a later position in the sound.
    for (int i = 0; i < 32000; ++i)
        ramp.push_back(static_cast<short>(i));
    data = loadMemory(ramp, 1, 32000);
    EmitterHandle emitter = engine->CreateEmitter(data, 0, nullptr);
    engine->Play(emitter, false, 0.0f);
    pass();
    pass();
    // The last frame's left sample, since the final two entries are one left and right pair.
    const short later = output[output.size() - 2];
    engine->Play(emitter, false, 0.0f);
    pass(); // rewinds the cursor and empties the source
    pass(); // queues the sound again and plays it
    pass();
    // Two passes of 3200 frames with 2 channels back from the end, at the start of the pass that
    // queues the sound again. Without a restart the ramp would stand near frame 9600 here, well
    // above the earlier reading near frame 6400.
    const std::size_t restart = output.size() - 2 * 3200 * 2;
    EXPECT_LT(output[restart], later / 2) << "the sound began again";
}

TEST_F(Emitters, SettersClampWhereTheyShould)
{
    EmitterHandle emitter = constant(3200);
    // Groups run from 0 to 31. A number outside is ignored rather than clamped, so the emitter
    // stays in group 0.
    engine->SetGroup(emitter, 40);
    EXPECT_EQ(engine->GetGroup(emitter), 0);
    engine->SetGroup(emitter, 31);
    EXPECT_EQ(engine->GetGroup(emitter), 31);
    engine->SetGain(emitter, 1.5f, 0.0f);
    pass();
    EXPECT_FLOAT_EQ(engine->GetGain(emitter), 1.5f) << "stored unclamped";
    EXPECT_FLOAT_EQ(driverGain(emitter), 1.0f) << "the driver source clamps";
    engine->SetPitch(emitter, 2.0f, 1.0f);
    // Before a pass the getter already gives the target. The pass then puts the ramp's value in
    // its place: from 1 towards 2 over 1 s, 0.1 s in, that is 1.1.
    EXPECT_FLOAT_EQ(engine->GetPitch(emitter), 2.0f);
    pass();
    EXPECT_NEAR(engine->GetPitch(emitter), 1.1f, 1e-4) << "then the ramp's value";
    // A default handle refers to no emitter, and the getters answer with fixed neutral values
    // instead of failing.
    EmitterHandle invalid;
    EXPECT_EQ(engine->GetPriority(invalid), -1073741824);
    EXPECT_TRUE(engine->IsDone(invalid));
    EXPECT_EQ(engine->GetUserData(invalid), -1);
    EXPECT_EQ(engine->GetData(invalid).GetId(), -1);
    EXPECT_EQ(engine->GetData(emitter).GetId(), data.GetId());
}

TEST_F(Emitters, GroupRequestsAndGroupGains)
{
    EmitterHandle a = constant(64000, 16384, 1);
    DataHandle second = loadMemory(samples, 1, 32000, 2);
    EmitterHandle b = engine->CreateEmitter(second, 0, nullptr);
    // Masks carry one bit per group: 0x6 means groups 1 and 2, and 0x4 below means group 2 alone.
    engine->PlayAllEmitters(0x6, 0.0f);
    EXPECT_TRUE(engine->IsPlaying(a));
    EXPECT_TRUE(engine->IsPlaying(b));
    pass();
    engine->SetGroupGain(0x4, 0.5f, 0.0f);
    pass();
    EXPECT_FLOAT_EQ(driverGain(a), 1.0f);
    EXPECT_NEAR(driverGain(b), 0.5f, 1e-3);
    engine->SetGroup(a, 2);
    pass();
    EXPECT_NEAR(driverGain(a), 0.5f, 1e-3) << "the new group's gain from the next pass";
    // A mask of 0 names no group, so nothing stops; the full mask after it reaches all 32 groups.
    engine->StopAllEmitters(0, 0.0f);
    pass();
    EXPECT_TRUE(engine->IsPlaying(a));
    engine->StopAllEmitters(0xFFFFFFFFu, 0.0f);
    pass();
    pass();
    EXPECT_TRUE(engine->IsDone(a));
    EXPECT_TRUE(engine->IsDone(b));
}

TEST_F(Emitters, BuffersOfAQuarterSecondOneMoreThanTheRing)
{
    const std::string mono = writeFile("mono.raw", tone(22050, 1, 22050));
    const std::string stereo = writeFile("stereo.raw", tone(44100, 2, 44100));
    DataHandle monoData = loadFile(mono, 1, 22050, 22050);
    DataHandle stereoData = loadFile(stereo, 2, 44100, 44100);
    EmitterHandle a = engine->CreateEmitter(monoData, 0, nullptr);
    EmitterHandle b = engine->CreateEmitter(stereoData, 0, nullptr);
    // A quarter second of 22050 Hz mono at 2 bytes a frame is 11025 bytes, which would split a
    // frame, so the size is 11024. The stereo sound's 44100 bytes are whole 4-byte frames already.
    EXPECT_EQ(emitterOf(a)->m_bufferSize, 11024);
    EXPECT_EQ(emitterOf(b)->m_bufferSize, 44100);
    EXPECT_EQ(emitterOf(a)->m_bufferCount, 4) << "three ring records and one more";
    // Referencing cursors over memory hand out their own data: one slot, nothing allocated.
    EmitterHandle c = constant(100);
    EXPECT_EQ(emitterOf(c)->m_bufferCount, 1);
    EXPECT_EQ(emitterOf(c)->m_buffers[0], nullptr);
    // The streamed sound plays to its end through the ring.
    engine->Play(a, false, 0.0f);
    // The sound lasts 1 s, or ten passes; the rest is room for the end to travel through the ring.
    for (int i = 0; i < 14 && !engine->IsDone(a); ++i)
        pass();
    EXPECT_TRUE(engine->IsDone(a));
}

TEST_F(Emitters, ThePlayCursor)
{
    EmitterHandle emitter = constant(32000);
    // Negative positions clamp to the start.
    engine->SetPlayCursor(emitter, -3.0f);
    EXPECT_FLOAT_EQ(engine->GetPlayCursor(emitter), 0.0f);
    engine->Play(emitter, true, 0.0f);
    // Moved after Play and before any pass, so playback has to begin at 0.5 s and not at the
    // beginning.
    engine->SetPlayCursor(emitter, 0.5f);
    EXPECT_FLOAT_EQ(engine->GetPlayCursor(emitter), 0.5f);
    pass();
    pass();
    pass();
    pass();
    pass();
    pass();
    // 0.5 s in, plus 0.6 s played of a 1 s loop: 0.1 s.
    EXPECT_NEAR(engine->GetPlayCursor(emitter), 0.1f, 0.01f);
    engine->Pause(emitter, 0.0f);
    pass();
    engine->SetPlayCursor(emitter, 0.2f);
    EXPECT_FALSE(engine->IsPlaying(emitter));
    pass();
    pass();
    EXPECT_TRUE(engine->IsDone(emitter)) << "moving a paused emitter stops it";
}

// A stereo sound of an odd frame count in memory is handed to the mixer in
// blocks of half its bytes: each must end on a whole frame, or the next one
// starts on a right sample and swaps the channels.
TEST_F(Emitters, AnAsynchronousStereoEmitterKeepsItsChannels)
{
    // 1001 frames of 4 bytes are 4004 bytes. Half of that is 2002, or 500.5 frames, which is where
    // an unaligned block would cut between left and right.
    std::vector<short> frames;
    for (int i = 0; i < 1001; ++i)
    {
        frames.push_back(8000);
        frames.push_back(-8000);
    }
    DataHandle source = loadMemory(frames, 2, 32000);
    EmitterHandle emitter = engine->CreateEmitterAsync(source, 0, nullptr);
    engine->Play(emitter, false, 0.0f);
    for (int i = 0; i < 4; ++i)
        pass();
    int heardLeft = 0;
    for (std::size_t i = 0; i < output.size(); i += 2)
    {
        // Left samples are positive and right ones negative in the source, so a wrong sign on
        // either side means swapped channels. Zero is allowed for the silence around the sound.
        ASSERT_GE(output[i], 0) << "frame " << i / 2;
        ASSERT_LE(output[i + 1], 0) << "frame " << i / 2;
        heardLeft += output[i] > 0;
    }
    // One half alone would give about 500 frames, so this bound needs both; it leaves one frame of
    // the 1001 to spare.
    EXPECT_GE(heardLeft, 1000) << "both halves of the sound played";
}

// A sound in memory is handed to the mixer whole: a stereo one in two halves
// would leave a gap between them whenever a half is shorter than a pass.
TEST_F(Emitters, AStereoSoundInMemoryPlaysWithoutAGap)
{
    DataHandle source = loadMemory(std::vector<short>(2 * 1600, 8000), 2, 32000);
    EmitterHandle emitter = engine->CreateEmitter(source, 0, nullptr);
    engine->Play(emitter, false, 0.0f);
    // A half of this 50 ms sound lasts 25 ms, less than the 33 ms pass, so a split into halves
    // would show up as silence.
    for (int i = 0; i < 6; ++i)
        pass(0.033);
    std::vector<std::size_t> heard;
    for (std::size_t i = 0; i < output.size(); i += 2)
    {
        if (output[i] != 0)
            heard.push_back(i / 2);
    }
    // Must come before the next check: front() and back() of an empty vector are undefined.
    ASSERT_FALSE(heard.empty());
    // First and last heard frame span as many frames as were heard only if none between them is
    // silent. Frames 0 to 1599 give 1600 on both sides, and a gap makes the left side larger.
    EXPECT_EQ(heard.back() - heard.front() + 1, heard.size()) << "no silent frame inside the sound";
    EXPECT_LE(heard.size(), 1600u);
}

// A fade that is not a number is no fade: "not below" such a duration holds,
// so the ramp stands at its target at once.
TEST_F(Emitters, AFadeOfNotANumberTakesEffectAtOnce)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EmitterHandle emitter = constant(32000);
    engine->Play(emitter, false, nan);
    pass(0.1);
    EXPECT_FLOAT_EQ(engine->GetGain(emitter), 1.0f);
    // Full level already inside the first pass, so no ramp ran at all.
    EXPECT_EQ(leftAt(0.05), (16384 * 11585) >> 14);
    engine->SetGain(emitter, 0.5f, nan);
    pass(0.1);
    EXPECT_FLOAT_EQ(engine->GetGain(emitter), 0.5f);
    engine->Stop(emitter, nan);
    pass(0.1);
    pass(0.1);
    EXPECT_TRUE(engine->IsDone(emitter));
}

TEST_F(Emitters, APlayCursorFarPastTheEndMovesNothing)
{
    EmitterHandle emitter = constant(32000);
    engine->Play(emitter, true, 0.0f);
    pass();
    // 10^9 s and infinity at 32000 Hz lie beyond every frame number.
    for (const float seconds : {1.0e9f, std::numeric_limits<float>::infinity()})
    {
        // 10^9 s would be frame 3.2 x 10^13, too large for 32 bits, and converting an out-of-range
        // float to an integer is undefined in C++. The looping emitter has to play on after both
        // values.
        engine->SetPlayCursor(emitter, seconds);
        pass();
        EXPECT_TRUE(engine->IsPlaying(emitter)) << seconds;
    }
}

TEST_F(Emitters, AnAsynchronousEmitterGetsItsCursorInItsFirstPass)
{
    const std::string path = writeFile("async-emitter.raw", tone(22050, 1, 22050));
    DataHandle source = loadFile(path, 1, 22050, 22050);
    EmitterHandle emitter = engine->CreateEmitterAsync(source, 0, nullptr);
    EXPECT_FALSE(engine->IsReady(emitter));
    // Played before it is ready; the request has to be kept until the first pass has given the
    // emitter its cursor.
    engine->Play(emitter, false, 0.0f);
    pass();
    EXPECT_TRUE(engine->IsReady(emitter));
    EXPECT_EQ(emitterOf(emitter)->m_bufferSize, 11024);
    pass();
    EXPECT_EQ(engine->GetStatus(emitter), 1);
}

TEST_F(Emitters, MusicStateNamesLongerThanTheirFieldAreRefused)
{
    EmitterHandle emitter = constant(100);
    EmitterObj* object = emitterOf(emitter);
    // 33 characters are the longest name that fits. The refused name of 34 below must leave the
    // stored one untouched, not cut itself short to fit.
    EXPECT_TRUE(object->SetMusicStateName(std::string(33, 'a').c_str()));
    EXPECT_STREQ(object->m_musicStateName, std::string(33, 'a').c_str());
    EXPECT_FALSE(object->SetMusicStateName(std::string(34, 'b').c_str()));
    EXPECT_STREQ(object->m_musicStateName, std::string(33, 'a').c_str());
    engine->SetInteractiveMusicState(emitter, "intro");
    EXPECT_STREQ(object->m_musicStateName, std::string(33, 'a').c_str()) << "raw data has no music states";
}

TEST_F(Emitters, AKilledEmitterIsGoneAtOnce)
{
    EmitterHandle emitter = constant(32000);
    engine->Play(emitter, true, 0.0f);
    pass();
    engine->KillEmitter(emitter);
    EXPECT_FALSE(engine->IsValid(emitter));
    EXPECT_EQ(emitterCount(), 0);
    EmitterHandle handles[2];
    // Also gone from the search by data, still without a pass in between.
    EXPECT_EQ(engine->GetEmitterHandles(data, handles, 2), 0);
    // Runs the mixer once more with the playing emitter already removed, which must not reach for
    // it.
    pass();
}

} // namespace
} // namespace melto
