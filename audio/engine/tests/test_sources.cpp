// Data-source lifecycle: loading, asynchronous completion, conversion, release.
#include "audio/engine/tests/EngineFixture.h"

namespace melto
{
namespace
{

using Sources = test::EngineFixture;

TEST_F(Sources, ASynchronousLoadIsReadyAndKnowsItsDuration)
{
    // The load finishes inside the call, so every check here runs without a pass(). 88200 mono
    // samples at 44100 Hz last 88200 / 44100 = 2.0 seconds.
    DataHandle data = loadMemory(tone(88200, 1, 44100), 1, 44100);
    EXPECT_TRUE(engine->IsValid(data));
    EXPECT_TRUE(engine->IsReady(data));
    EXPECT_FLOAT_EQ(engine->GetDuration(data), 2.0f);
    // -1 is what a source reports until SetUid gives it a number.
    EXPECT_EQ(engine->GetUid(data), -1);
    engine->SetUid(data, 42);
    EXPECT_EQ(engine->GetUid(data), 42);
    engine->SetUserData(data, DataHandleUserData{7});
    EXPECT_EQ(engine->GetUserData(data), 7);
}

TEST_F(Sources, UnregisteredOrEmptyTypesAndChannellessDataFail)
{
    // Each load below spoils one argument and must give a handle with id -1.
    const auto samples = tone(100, 1, 32000);
    TrackParams track{1, 32000, 16, 100};
    StreamMemoryBufferParams params;
    params.data = const_cast<short*>(samples.data());
    // The size is in bytes: 100 samples of 16 bits take 200.
    params.size = 200;
    params.copy = true;
    // The first argument selects the stream type, and 7 lies beyond the registered ones.
    EXPECT_EQ(engine->LoadDataSource(7, &params, MELTO_DECODER_RAW, &track, 0).GetId(), -1);
    EXPECT_EQ(engine->LoadDataSource(MELTO_STREAM_MEMORY_BUFFER, &params, 5, &track, 0).GetId(), -1)
        << "decoder type 5 exists and loads nothing";
    // Only the channel count differs from the track used above, so the zero alone makes this load
    // fail.
    TrackParams silent{0, 32000, 16, 100};
    EXPECT_EQ(
        engine->LoadDataSource(MELTO_STREAM_MEMORY_BUFFER, &params, MELTO_DECODER_RAW, &silent, 0).GetId(),
        -1);
    // Registration returns the index of the new entry and accepts null. Stream types 0 and 1 are
    // taken, so the next one is 2; decoder types run up to 5, so the next is 6.
    EXPECT_EQ(engine->RegisterDecoderType(nullptr), 6);
    EXPECT_EQ(engine->RegisterStreamType(nullptr), 2);
}

TEST_F(Sources, AnAsynchronousLoadCompletesInTheNextSourcesPass)
{
    const std::string path = writeFile("async.raw", tone(22050, 1, 22050));
    // The low 16 bits of the flags decide which stream the source ends up with: 0 keeps the file
    // stream, 1 and 2 end in a memory buffer.
    for (int flags : {0x10000, 0x10001, 0x10002})
    {
        // The track lives in the loop body and so outlasts the pass() that completes the load.
        TrackParams track{1, 22050, 16, 22050};
        DataHandle data = engine->LoadDataSourceAsync(MELTO_STREAM_C_FILE, const_cast<char*>(path.c_str()),
                                                      MELTO_DECODER_RAW, &track, 0, flags);
        EXPECT_TRUE(engine->IsValid(data)) << flags;
        // Until a pass has run, the handle is valid but the source is not ready, and its duration
        // reads 0 instead of failing.
        EXPECT_FALSE(engine->IsReady(data));
        EXPECT_EQ(engine->GetDuration(data), 0.0f);
        EXPECT_EQ(engine->CreateEmitter(data, 0, nullptr).GetId(), -1) << "no emitter before it is ready";
        pass();
        EXPECT_TRUE(engine->IsReady(data)) << flags;
        EXPECT_FLOAT_EQ(engine->GetDuration(data), 1.0f);
        // For example 0x10001 & 0xFFFF is 1, which expects a memory buffer although the load was
        // asked for a C file.
        const int expectedStream = (flags & 0xFFFF) == 0 ? MELTO_STREAM_C_FILE : MELTO_STREAM_MEMORY_BUFFER;
        EXPECT_EQ(dataOf(data)->m_stream->GetType(), expectedStream) << flags;
    }
}

TEST_F(Sources, AnAsynchronousLoadThatFailsDiesInTheFollowingPass)
{
    TrackParams track{1, 22050, 16, 22050};
    const std::string missing = testing::TempDir() + "no-such-sound.raw";
    DataHandle data = engine->LoadDataSourceAsync(MELTO_STREAM_C_FILE, const_cast<char*>(missing.c_str()),
                                                  MELTO_DECODER_RAW, &track, 0, 0x10000);
    // Two passes are needed: the source is still not ready after the first, and its handle has
    // become invalid after the second.
    pass();
    EXPECT_FALSE(engine->IsReady(data));
    pass();
    EXPECT_FALSE(engine->IsValid(data));
}

TEST_F(Sources, ADroppedHandleLetsTheNextPassDestroyTheSource)
{
    {
        // The only handle goes out of scope at the closing brace, which leaves the source without
        // a user before the pass.
        DataHandle data = loadMemory(tone(100, 1, 32000), 1, 32000);
    }
    DataHandle kept = loadMemory(tone(100, 1, 32000), 1, 32000);
    pass();
    // One of the two sources is left, the one that still has a handle.
    EXPECT_EQ(dataCount(), 1);
    EXPECT_TRUE(engine->IsValid(kept));
}

TEST_F(Sources, ReleasingStopsAndDestroysItsEmittersInTheNextPass)
{
    DataHandle data = loadMemory(tone(32000, 1, 32000), 1, 32000);
    EmitterHandle emitter = engine->CreateEmitter(data, 0, nullptr);
    engine->Play(emitter, true, 0.0f);
    // Play and the release below are both checked only after a pass, which is where they take
    // effect.
    pass();
    EXPECT_TRUE(engine->IsPlaying(emitter));
    engine->ReleaseDatasource(data);
    pass();
    // The local handle still refers to the emitter, yet it must not keep the emitter alive once
    // its source is released.
    EXPECT_FALSE(engine->IsValid(emitter)) << "while a handle on it remains";
    EXPECT_FALSE(engine->IsValid(data));
    EXPECT_EQ(emitterCount(), 0);
}

TEST_F(Sources, ReleasingByMaskReachesSourcesStillPending)
{
    // The last argument is a bit number, not a mask: 1 stands for 0x2 and 2 for 0x4.
    DataHandle one = loadMemory(tone(100, 1, 32000), 1, 32000, 1);
    DataHandle two = loadMemory(tone(100, 1, 32000), 1, 32000, 2);
    // 0x4 is 1 << 2, so it reaches the second source and spares the first. No pass has run since
    // the loads, so both are still pending here.
    engine->ReleaseDatasource(0x4u);
    pass();
    EXPECT_TRUE(engine->IsValid(one));
    EXPECT_FALSE(engine->IsValid(two));
    DataHandle all[4];
    // The array has room for four, but the return value counts only the sources found.
    EXPECT_EQ(engine->GetAllDataSources(all, 4), 1);
    EXPECT_EQ(all[0].GetId(), one.GetId());
}

TEST_F(Sources, ConversionsKeepTheDuration)
{
    // One second at 22050 Hz is 22050 frames, or 44100 interleaved stereo samples.
    const std::string path = writeFile("convert.raw", tone(44100, 2, 22050));
    DataHandle streamed = loadFile(path, 2, 22050, 22050);
    DataHandle ram = engine->ConvertToRamBufferSource(streamed);
    DataHandle raw = engine->ConvertToRawSource(streamed);
    for (DataHandle* handle : {&streamed, &ram, &raw})
        EXPECT_FLOAT_EQ(engine->GetDuration(*handle), 1.0f);
    EXPECT_EQ(dataOf(ram)->m_stream->GetType(), MELTO_STREAM_MEMORY_BUFFER);
    EXPECT_EQ(dataOf(raw)->m_decoder->GetType(), MELTO_DECODER_RAW);
    // A handle that was never assigned a source makes the conversion return an id of -1.
    DataHandle invalid;
    EXPECT_EQ(engine->ConvertToRawSource(invalid).GetId(), -1);
}

// An IMA ADPCM file whose "fact" chunk promises 1000 frames and that holds
// no data chunk: it loads, but decodes to nothing, so it has no raw form.
TEST_F(Sources, ARawConversionOfNothingGivesNoSourceAndKeepsNoBlock)
{
    // RIFF, "WAVE", a 16-byte "fmt " (tag 0x11, 1 channel, 22050 Hz,
    // 11100 bytes/s, block align 36, 4 bits) and a 4-byte "fact" of 1000.
    const unsigned char file[] = {'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W',  'A', 'V', 'E',
                                  'f',  'm',  't', ' ', 16,   0,    0, 0, 0x11, 0,   1,   0,
                                  0x22, 0x56, 0,   0,   0x5C, 0x2B, 0, 0, 36,   0,   4,   0,
                                  'f',  'a',  'c', 't', 4,    0,    0, 0, 0xE8, 3,   0,   0};
    StreamMemoryBufferParams params;
    params.data = const_cast<unsigned char*>(file);
    // The file is 48 bytes: 12 of RIFF header, 24 of "fmt " and 12 of "fact". The RIFF size field
    // says 40 because it leaves out its own first 8 bytes.
    params.size = sizeof(file);
    params.copy = true;
    DataHandle promised =
        engine->LoadDataSource(MELTO_STREAM_MEMORY_BUFFER, &params, MELTO_DECODER_WAV, nullptr, 0);
    // This has to be an ASSERT: an invalid source also converts to -1, so without it the check
    // below could pass for the wrong reason.
    ASSERT_TRUE(engine->IsReady(promised));
    EXPECT_EQ(engine->ConvertToRawSource(promised).GetId(), -1);
}

} // namespace
} // namespace melto
