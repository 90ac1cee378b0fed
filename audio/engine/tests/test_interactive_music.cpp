// Interactive music written by tools/mlnwriter from sox-made segments, played
// by an emitter through the whole engine to the headless sink, which records
// it to a WAV file. The recording shows which segment plays: "calm" is a
// 400 Hz tone, "chase" a 1600 Hz one.
#include "audio/engine/tests/EngineFixture.h"
#include "audio/testing/AudioTestSupport.h"
#include "audio/testing/RunCommand.h"
#include "engine/testing/TestPaths.h"

#include <cstdlib>
#include <cstring>

namespace melto
{
namespace
{

using test::readBytes;
using test::runCommand;

constexpr int kRate = 32000;
// Segment "calm" is 16000 frames with cues 4000 (entry) and 12000 (exit); it
// plays from its entry cue, three times. "chase" has no cues.
constexpr int kCalmEntry = 4000;
constexpr int kCalmExit = 12000;

class InteractiveMusic : public test::EngineFixture
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/nl-music-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        nl::platform::PcmSinkOptions options;
        options.recordPath = folder + "recording.wav";
        nl::platform::setPcmSinkOptions(options);
        EngineFixture::SetUp();

        const std::string synth = "sox -D -r 32000 -n -c 1 -b 16 " + folder;
        ASSERT_EQ(runCommand(synth + "calm.wav synth 16000s sine 400 gain -8"), "");
        ASSERT_EQ(runCommand(synth + "chase.wav synth 16000s sine 1600 gain -8"), "");
        // Moving from calm to chase waits for calm's exit cue (synchronisation 6).
        std::ofstream(folder + "music.json") << R"({
            "segments": [{"wav": ")" << folder
                                             << R"(calm.wav", "cues": [4000, 12000]},
                         {"wav": ")" << folder
                                             << R"(chase.wav"}],
            "playlists": [{"groups": [{"elements": [{"segment": 0, "loops": 3}]}]},
                          {"groups": [{"elements": [{"segment": 1}]}]}],
            "rules": [{"sync": 6}],
            "states": [{"name": "calm", "playlist": 0}, {"name": "chase", "playlist": 1}],
            "transitions": [[{}, {"rule": 0}], [{"rule": 0}, {}]]})";
        ASSERT_EQ(runCommand("python3 " + travik::test::sourceDir() + "/tools/mlnwriter/make_mln.py " + folder +
                             "music.json " + folder + "music.mln"),
                  "");
    }

    void TearDown() override
    {
        EngineFixture::TearDown();
        nl::platform::setPcmSinkOptions({});
        runCommand("rm -rf " + folder);
    }

    const nl::platform::PcmApi& pcmChannel() override { return nl::platform::pcmOutput(); }

    EmitterHandle playMusic()
    {
        DataHandle data =
            engine->LoadDataSource(MELTO_STREAM_C_FILE, const_cast<char*>((folder + "music.mln").c_str()),
                                   MELTO_DECODER_NATIVE_MUSIC, nullptr, 0);
        EXPECT_TRUE(engine->IsValid(data));
        return engine->CreateEmitter(data, 0, nullptr);
    }

    // One sources and emitters pass, then one fragment written to the sink
    // (which waits while the sink's queue is full).
    void step()
    {
        test::testClock() += 0.032;
        engine->UpdateThreaded();
        driver->DoCallback();
    }

    // The recording's left channel; the engine is destroyed first so the
    // sink closes its file.
    std::vector<short> recordedLeft()
    {
        MeltoEngine::DestroyMeltoEngine();
        const std::string bytes = readBytes(folder + "recording.wav");
        EXPECT_EQ(runCommand("sox --i -r " + folder + "recording.wav"), "32000\n");
        std::vector<short> left;
        for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4)
        {
            short sample = 0;
            std::memcpy(&sample, bytes.data() + at, 2);
            left.push_back(sample);
        }
        return left;
    }

    // First index from `from` on where the signal leaves silence: the tones
    // start at a zero phase, so this is their second frame.
    static std::size_t onset(const std::vector<short>& left, std::size_t from = 0)
    {
        while (from < left.size() && std::abs(left[from]) < 300)
            ++from;
        return from - 1;
    }

    // The first frame from `from` on that steps by more than a 400 Hz tone of
    // this level can (at most about 730 a frame): the start of the 1600 Hz one,
    // which starts at a zero phase and steps by about 2900.
    static std::size_t fastStart(const std::vector<short>& left, std::size_t from)
    {
        for (std::size_t i = from + 1; i < left.size(); ++i)
            if (std::abs(left[i] - left[i - 1]) > 1800)
                return i - 1;
        return left.size();
    }

    // The dominant frequency of a window, from its zero crossings.
    static double frequency(const std::vector<short>& left, std::size_t from, std::size_t frames)
    {
        int crossings = 0;
        for (std::size_t i = from + 1; i < from + frames && i < left.size(); ++i)
            if ((left[i - 1] < 0) != (left[i] < 0))
                ++crossings;
        return crossings * kRate / (2.0 * frames);
    }

    std::string folder;
};

TEST_F(InteractiveMusic, AStateChangeWhilePlayingLandsOnTheExitCue)
{
    EmitterHandle emitter = playMusic();
    engine->Play(emitter, false, 0.0f);
    for (int i = 0; i < 3; ++i)
        step();
    // Well before calm's exit cue is heard, though the emitter has already
    // decoded past it: the queued data after the cue is taken back.
    engine->SetInteractiveMusicState(emitter, "chase");
    for (int i = 0; i < 40; ++i)
        step();

    const std::vector<short> left = recordedLeft();
    const std::size_t start = onset(left);
    ASSERT_LT(start, left.size());
    const std::size_t change = start + (kCalmExit - kCalmEntry);
    EXPECT_NEAR(frequency(left, start + 100, 7800), 400.0, 10.0);
    // The chase tone begins on the cue, within two frames.
    EXPECT_NEAR(static_cast<double>(fastStart(left, start)), static_cast<double>(change), 2.0);
    EXPECT_NEAR(frequency(left, change + 100, 8000), 1600.0, 10.0);
}

TEST_F(InteractiveMusic, AStateChosenBeforePlayingIsHeardFromTheStart)
{
    EmitterHandle emitter = playMusic();
    engine->SetInteractiveMusicState(emitter, "chase");
    engine->Play(emitter, false, 0.0f);
    for (int i = 0; i < 20; ++i)
        step();

    const std::vector<short> left = recordedLeft();
    const std::size_t start = onset(left);
    ASSERT_LT(start, left.size());
    EXPECT_NEAR(static_cast<double>(fastStart(left, start > 0 ? start - 1 : 0)), static_cast<double>(start),
                2.0);
    EXPECT_NEAR(frequency(left, start + 100, 8000), 1600.0, 10.0);
}

} // namespace
} // namespace melto
