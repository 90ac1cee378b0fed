// Sounds end when their output does, and data the mixer cannot play is
// refused when it is loaded instead of holding an emitter for ever.
#include "audio/engine/tests/EngineFixture.h"
#include "audio/testing/AudioTestSupport.h"

namespace melto
{
namespace
{

// A decoder whose cursors claim data for ever but deliver only a few blocks,
// as a library does that gives up before the length a header declared.
class StallingDecoder : public DecoderInterface
{
public:
    // The only sign that the sound has ended is Decode returning 0, because HasData stays true
    // even when the cursor has nothing left.
    class Cursor : public DecoderCursorInterface
    {
    public:
        Cursor(DecoderInterface* decoder, StreamCursorInterface* stream) : DecoderCursorInterface(decoder, stream)
        {
            // Mono, 32000 Hz, 16 bit, with a declared length of 16777216, far beyond what the two
            // blocks can fill, so the declared end is never reached.
            m_trackParams = {1, 32000, 16, 1 << 24};
        }
        int Decode(void* buffer, int capacity) override
        {
            if (m_blocks == 0)
                return 0;
            --m_blocks;
            // A full block is 3200 bytes, 1600 samples or 0.05 s, so two blocks make 0.1 s of
            // sound. A smaller capacity shortens the block but still uses up one of the two.
            const int bytes = std::min(capacity, 3200);
            std::fill_n(static_cast<short*>(buffer), bytes / 2, short{8000});
            return bytes;
        }
        bool HasData() override { return true; }
        // Refills the blocks whatever position is asked for. An engine that answered a dry cursor
        // by rewinding it would get sound for ever, which is what the looping round would catch.
        int Seek(unsigned int) override
        {
            m_blocks = 2;
            return 0;
        }

    private:
        int m_blocks = 2;
    };

    DecoderCursorInterface* CreateNewCursor(StreamCursorInterface* stream) override
    {
        return new Cursor(this, stream);
    }
    int GetType() override { return 6; }
    void* GetParam() override { return nullptr; }
};

class SoundEnd : public test::EngineFixture
{
};

TEST_F(SoundEnd, NoOutputBeforeTheDeclaredEndEndsTheSound)
{
    // The type id is only known once registration returns it, and the load below needs it to reach
    // this decoder.
    const int type = engine->RegisterDecoderType([](void*) -> DecoderInterface* { return new StallingDecoder; });
    ASSERT_GE(type, 0);
    // The content doesn't matter: the cursor makes its own samples and never reads the stream.
    char bytes[16] = {};
    StreamMemoryBufferParams params{bytes, sizeof(bytes), true, false};
    DataHandle data = engine->LoadDataSource(MELTO_STREAM_MEMORY_BUFFER, &params, type, nullptr, 0);
    ASSERT_TRUE(engine->IsValid(data));
    for (const bool loop : {false, true})
    {
        SCOPED_TRACE(loop ? "looping" : "once");
        EmitterHandle emitter = engine->CreateEmitter(data, 0, nullptr);
        engine->Play(emitter, loop, 0.0f);
        // Twelve passes of 0.05 s give 0.6 s for 0.1 s of sound; the bound turns a sound that
        // never ends into a failure instead of a hang.
        for (int i = 0; i < 12 && !engine->IsDone(emitter); ++i)
            pass(0.05);
        EXPECT_TRUE(engine->IsDone(emitter));
        // The test's handle has to go before the pass, which then clears the finished emitter.
        emitter = EmitterHandle();
        pass();
        EXPECT_EQ(emitterCount(), 0) << "the emitter's slot is free again";
    }
}

// Files made by sox in forms the mixer does not mix: 8-bit, 3 and 9
// channels, 12-bit (sox's header, patched to say 12 bits), 16-bit at 0 Hz.
class UnplayableData : public test::EngineFixture
{
protected:
    void SetUp() override
    {
        test::EngineFixture::SetUp();
        folder.SetUp();
    }
    void TearDown() override
    {
        folder.TearDown();
        test::EngineFixture::TearDown();
    }

    // A fixture used as a plain member: TestBody is defined so that it can be instantiated, and
    // the using lines open its helpers to the tests. The framework doesn't run its SetUp and
    // TearDown, so the outer fixture calls them.
    struct Folder : test::AudioFolderTest
    {
        void TestBody() override {}
        using test::AudioFolderTest::path;
        using test::AudioFolderTest::run;
        using test::AudioFolderTest::runPython;
        using test::AudioFolderTest::SetUp;
        using test::AudioFolderTest::TearDown;
    } folder;
};

TEST_F(UnplayableData, IsRefusedAtLoadWithALogLine)
{
    ASSERT_TRUE(folder.run("sox -D -r 8000 -n -c 1 -b 8 eight.wav synth 800s sine 300 && "
                           "sox -D -r 8000 -n -c 3 -b 16 three.wav synth 800s sine 300 && "
                           "sox -D -r 8000 -n -c 9 -b 16 nine.wav synth 800s sine 300 && "
                           "sox -D -r 8000 -n -c 2 -b 16 twelve.wav synth 800s sine 300 && "
                           "sox -D -r 8000 -n -c 2 -b 16 stereo.wav synth 800s sine 300"));
    // The script checks the chunk name and the old value 16 first, so a different header layout
    // fails here rather than having the wrong bytes patched. The samples stay as they were.
    ASSERT_TRUE(folder.runPython("import struct\n"
                                 "d = bytearray(open('twelve.wav', 'rb').read())\n"
                                 "assert d[12:16] == b'fmt ' and struct.unpack('<H', d[34:36])[0] == 16\n"
                                 "d[34:36] = struct.pack('<H', 12)\n"
                                 "open('twelve.wav', 'wb').write(d)\n"));
    for (const char* name : {"eight.wav", "three.wav", "nine.wav", "twelve.wav"})
    {
        SCOPED_TRACE(name);
        // Lives until the end of the round, so the pointer handed to the background load is still
        // valid during the pass.
        std::string file = folder.path(name);
        testing::internal::CaptureStderr();
        DataHandle loaded = engine->LoadDataSource(MELTO_STREAM_C_FILE, file.data(), MELTO_DECODER_WAV, nullptr, 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(engine->IsValid(loaded));
        EXPECT_NE(log.find("refused"), std::string::npos) << log;

        // Loaded in the background, the data source fails instead of
        // becoming ready.
        testing::internal::CaptureStderr();
        // The capture spans both the call and the pass, so the log line counts whichever of them
        // writes it.
        DataHandle async = engine->LoadDataSourceAsync(MELTO_STREAM_C_FILE, file.data(), MELTO_DECODER_WAV,
                                                       nullptr, 0, 0);
        pass();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
        EXPECT_FALSE(engine->IsReady(async));
    }
    std::string stereo = folder.path("stereo.wav");
    // The counterpart to the refusals: made like twelve.wav but left unpatched, it shows that the
    // bit depth alone gets that file refused.
    DataHandle playable = engine->LoadDataSource(MELTO_STREAM_C_FILE, stereo.data(), MELTO_DECODER_WAV, nullptr, 0);
    EXPECT_TRUE(engine->IsReady(playable));
}

} // namespace
} // namespace melto
