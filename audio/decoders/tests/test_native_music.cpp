/*
 * Plays small interactive music containers through DecoderNative and compares the output sample by
 * sample with the source segments. Each test describes playlists, rules, states and transitions as
 * JSON, has the writer script pack them with sox-made segments, and decodes the result through a
 * DecodedFile. The expected output is assembled with slice, concat and mixAt, whose positions
 * follow from the entry and exit cues. State changes are requested on the native cursor between
 * Decode calls and take effect in later ones. Later tests cover rewinding, ADPCM segments and
 * damaged files.
 */
#include "WavTestSupport.h"

#include "audio/decoders/native/DecoderNative.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace melto::test
{
namespace
{

using Samples = std::vector<int16_t>;

// Both ends count, so slice(A, 100, 900) has 801 frames. Nothing is checked: to must be below the
// size of s.
Samples slice(const Samples& s, int from, int to) // frames from..to inclusive, mono
{
    return Samples(s.begin() + from, s.begin() + to + 1);
}

Samples concat(std::initializer_list<Samples> parts)
{
    Samples all;
    for (const Samples& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Adds b into a from frame `at` on, saturating like the mix.
Samples mixAt(Samples a, const Samples& b, int at)
{
    // The result grows with silence when b reaches past the end of a. Adding 600 frames at 800 to
    // a run of 801 gives 1400 frames, and only frame 800 holds a sum.
    a.resize(std::max(a.size(), at + b.size()));
    for (std::size_t i = 0; i < b.size(); ++i)
        a[at + i] = static_cast<int16_t>(std::clamp(a[at + i] + b[i], -32768, 32767));
    return a;
}

// Music containers written by tools/mlnwriter from sox-made mono segments at
// 32000 Hz: A (1000 frames, cues 100 and 900), B (800 frames, cue 200),
// C (600 frames, no cue). Expected output is put together from the
// segments' own samples as sox decodes them.
class NativeMusicTest : public AudioFolderTest
{
protected:
    void SetUp() override
    {
        AudioFolderTest::SetUp();
        // At -8 dB a segment peaks near 0.4 of full scale, so two of them sounding together stay
        // below clipping.
        ASSERT_TRUE(run("sox -D -r 32000 -n -c 1 -b 16 a.wav synth 1000s sine 300 gain -8 && "
                        "sox -D -r 32000 -n -c 1 -b 16 b.wav synth 800s sine 700 gain -8 && "
                        "sox -D -r 32000 -n -c 1 -b 16 c.wav synth 600s square 150 gain -8"));
        A = samplesOf("a.wav");
        B = samplesOf("b.wav");
        C = samplesOf("c.wav");
    }

    Samples samplesOf(const std::string& wav)
    {
        // The reference comes from sox's own decoding and not from the decoder under test. out.raw
        // is overwritten by each call.
        EXPECT_TRUE(run("sox " + wav + " -t raw -e signed -b 16 out.raw"));
        return toSamples(readBytes(path("out.raw")));
    }

    // A description with A, B and C and the given playlists, rules, states
    // and transitions (JSON fragments).
    std::string music(const std::string& playlists, const std::string& rules = "[]",
                      const std::string& states = R"([{"name": "first", "playlist": 0}])",
                      const std::string& transitions = "[[{}]]", const std::string& segments = "")
    {
        // A list passed in replaces A, B and C as a whole, and segment numbers in the playlists
        // then count in that list.
        const std::string segmentList = segments.empty() ? R"([{"wav": "a.wav", "cues": [100, 900]},
            {"wav": "b.wav", "cues": [200]}, {"wav": "c.wav"}])"
                                                         : segments;
        writeFile("music.json", "{\"segments\": " + segmentList + ", \"playlists\": " + playlists +
                                    ", \"rules\": " + rules + ", \"states\": " + states +
                                    ", \"transitions\": " + transitions + "}");
        EXPECT_TRUE(
            run("/usr/bin/python3 " + travik::test::sourceDir() + "/tools/mlnwriter/make_mln.py music.json music.mln"));
        return readBytes(path("music.mln"));
    }

    // The cast relies on the file having been built with a DecoderNative, as all of them are in
    // these tests.
    static DecoderNativeCursor* native(DecodedFile& file)
    {
        return static_cast<DecoderNativeCursor*>(file.cursor());
    }

    Samples A, B, C;
};

// The first state is the one that plays until a change is requested, so these tests start on
// playlist 0 and request the second state to reach playlist 1.
const char* const kTwoStates = R"([{"name": "first", "playlist": 0}, {"name": "second", "playlist": 1}])";

TEST_F(NativeMusicTest, SegmentsFollowEachOtherWithoutOverlap)
{
    DecodedFile file(new DecoderNative,
                     music(R"([{"groups": [{"elements": [{"segment": 0}, {"segment": 1}]}]}])"));
    const TrackParams& track = file->GetTrackParams();
    EXPECT_EQ(track.numChannels, 1);
    EXPECT_EQ(track.samplingRate, 32000);
    // No length is given in advance for interactive music, not even for a playlist that ends as
    // this one does.
    EXPECT_EQ(track.numSamples, 0);
    // A sounds from its entry to its exit cue, 801 frames, then B from its entry cue to its last
    // frame, 600 more. Calls of 334 bytes are 167 frames, so the join falls inside a call and not
    // between two.
    EXPECT_EQ(firstDifference(file.decodeAll(334), concat({slice(A, 100, 900), slice(B, 200, 799)})), -1);
    EXPECT_FALSE(file->HasData());
}

TEST_F(NativeMusicTest, PreEntryStartsOnTheCue)
{
    // B from its frame 0 lines its entry cue (200) up with A's exit cue (900).
    DecodedFile file(new DecoderNative,
                     music(R"([{"groups": [{"elements": [{"segment": 0}, {"segment": 1, "start": 1}]}]}])"));
    // A starts at its frame 100, so its exit frame 900 is output frame 800. For B's frame 200 to
    // land there, B has to start at 800 - 200 = 600, and its first 200 frames sound under the end
    // of A.
    EXPECT_EQ(firstDifference(file.decodeAll(250), mixAt(slice(A, 100, 900), slice(B, 0, 799), 600)), -1);
}

TEST_F(NativeMusicTest, TailPlaysOnUnderTheNextSegment)
{
    DecodedFile file(new DecoderNative,
                     music(R"([{"groups": [{"elements": [{"segment": 0, "end": 1}, {"segment": 1}]}]}])"));
    // A runs on past its exit cue to frame 999, which is output frame 899. B enters on the exit
    // cue at output frame 800, so the two are summed for 100 frames.
    EXPECT_EQ(firstDifference(file.decodeAll(400), mixAt(slice(A, 100, 999), slice(B, 200, 799), 800)), -1);
}

TEST_F(NativeMusicTest, LoopsReturnToTheEntryCue)
{
    DecodedFile file(
        new DecoderNative,
        music(R"([{"groups": [{"elements": [{"segment": 0, "start": 1, "loops": 3}, {"segment": 2}]}]}])"));
    // Only the first pass has the lead-in from frame 0; the two repeats begin at the entry cue
    // 100. C follows the third exit, which makes 901 + 801 + 801 + 600 = 3103 frames.
    EXPECT_EQ(firstDifference(file.decodeAll(998), concat({slice(A, 0, 900), slice(A, 100, 900),
                                                           slice(A, 100, 900), slice(C, 0, 599)})),
              -1);
}

TEST_F(NativeMusicTest, ImmediateChangeAtTheNextCall)
{
    DecodedFile file(new DecoderNative,
                     music(R"([{"groups": [{"elements": [{"segment": 0}]}]},
                               {"groups": [{"elements": [{"segment": 2}]}]}])",
                           R"([{"sync": 0}])", kTwoStates, R"([[{}, {"rule": 0}], [{"rule": 0}, {}]])"));
    Samples first(300);
    // 600 bytes are 300 mono frames, which takes A from its entry cue 100 up to frame 399.
    ASSERT_EQ(file->Decode(first.data(), 600), 600);
    native(file)->SetInteractiveMusicState("Second"); // names are case-sensitive
    native(file)->SetInteractiveMusicState("second");
    const Samples rest = file.decodeAll(500);
    // The rest of A is dropped without waiting for a cue, and C starts from its first frame with
    // the very next decoded sample.
    EXPECT_EQ(firstDifference(concat({first, rest}), concat({slice(A, 100, 399), slice(C, 0, 599)})), -1);
}

TEST_F(NativeMusicTest, CueSynchronisedChangeLandsOnTheExitCue)
{
    // With five loops A would go round again after its exit cue, so ending there can only come
    // from the requested change.
    DecodedFile file(new DecoderNative,
                     music(R"([{"groups": [{"elements": [{"segment": 0, "loops": 5}]}]},
                               {"groups": [{"elements": [{"segment": 2}]}]}])",
                           R"([{"sync": 6}])", kTwoStates, R"([[{}, {"rule": 0}], [{"rule": 0}, {}]])"));
    Samples first(300);
    ASSERT_EQ(file->Decode(first.data(), 600), 600);
    native(file)->SetInteractiveMusicState("second");
    const Samples rest = file.decodeAll(128);
    // A (at frame 400) finishes this pass up to its exit cue 900; C starts on it.
    EXPECT_EQ(firstDifference(concat({first, rest}), mixAt(slice(A, 100, 900), slice(C, 0, 599), 800)), -1);
}

TEST_F(NativeMusicTest, LongFadeOut)
{
    // A 2-second fade of a 3-second tone into silence: 64000 frames.
    ASSERT_TRUE(run("sox -D -r 32000 -n -c 1 -b 16 long.wav synth 96000s sine 200 gain -6 && "
                    "sox -D -r 32000 -n -c 1 -b 16 quiet.wav synth 70000s sine 200 gain -200"));
    const Samples tone = samplesOf("long.wav");
    DecodedFile file(new DecoderNative, music(R"([{"groups": [{"elements": [{"segment": 0}]}]},
                                               {"groups": [{"elements": [{"segment": 1}]}]}])",
                                              R"([{"sync": 0, "fade_out": 2.0}])", kTwoStates,
                                              R"([[{}, {"rule": 0}], [{"rule": 0}, {}]])",
                                              R"([{"wav": "long.wav"}, {"wav": "quiet.wav"}])"));
    Samples first(1000);
    ASSERT_EQ(file->Decode(first.data(), 2000), 2000);
    native(file)->SetInteractiveMusicState("second");
    Samples out(66000);
    // One call spans the whole fade and 2000 frames beyond it, and it must come back full. Both
    // segments are long enough: the tone is read up to frame 66999 of 96000, and the silence has
    // 70000 frames.
    ASSERT_EQ(file->Decode(out.data(), 66000 * 2), 66000 * 2);
    for (int k = 0; k < 66000; k += 97)
    {
        // The fade is a straight line over 2 s * 32000 Hz = 64000 frames: at k = 32000 the level
        // is 0.5.
        const double level = k < 64000 ? 1.0 - k / 64000.0 : 0.0;
        // A tolerance of 3 steps leaves room for rounding in the gain.
        EXPECT_NEAR(out[k], tone[1000 + k] * level, 3.0) << k;
    }
    // Past the fade every frame is checked, and exactly: not even a single step of the old segment
    // may be left.
    for (int k = 64000; k < 66000; ++k)
        ASSERT_EQ(out[k], 0) << k;
}

// PCM, and IMA ADPCM whose blocks are decoded again from their headers after
// a snapshot is restored.
TEST_F(NativeMusicTest, OneRequestPerDecodeAndRewinding)
{
    ASSERT_TRUE(run("for s in a b c; do sox -D $s.wav -e ima-adpcm $s-ima.wav; done"));
    for (const char* suffix : {"", "-ima"})
    {
        SCOPED_TRACE(suffix);
        const std::string segments = std::string(R"([{"wav": "a)") + suffix +
                                     R"(.wav", "cues": [100, 900]}, {"wav": "b)" + suffix +
                                     R"(.wav", "cues": [200]}, {"wav": "c)" + suffix + R"(.wav"}])";
        // With 1000 loops neither playlist runs out during the roughly 400 calls of 100 frames
        // made below.
        DecodedFile file(new DecoderNative,
                         music(R"([{"loops": 1000, "groups": [{"elements": [{"segment": 0}]}]},
                               {"loops": 1000, "groups": [{"elements": [{"segment": 2}]}]}])",
                               R"([{"sync": 0}])", kTwoStates, R"([[{}, {"rule": 0}], [{"rule": 0}, {}]])",
                               segments));
        // Reads back the container that music() has just written for file, so both cursors play
        // the same bytes. It has to stay after that construction.
        DecodedFile straight(new DecoderNative, readBytes(path("music.mln")));
        Samples block(100);
        Samples reference(100);
        for (int call = 0; call < 3; ++call)
            native(file)->SetInteractiveMusicState(call % 2 ? "first" : "second");
        // First call: state 0 is not requested, the queue holds three changes.
        for (const char* expected : {"second", "first", "second"})
        {
            // The requests made before the first call are not merged into the last one: each
            // Decode takes one from the queue. A limit of 0 after each of these calls means there
            // is nothing to go back to yet.
            ASSERT_EQ(file->Decode(block.data(), 200), 200);
            EXPECT_EQ(file->GetRewindLimit(), 0) << expected;
        }
        // Uninterrupted playback from the same point against playback that took
        // back 160 bytes: the samples agree.
        straight->Decode(reference.data(), 200);
        // This cursor has made one more call than file, but it gets the same last request, so both
        // finish this step at the same place in the music.
        for (const char* state : {"second", "first", "second"})
        {
            native(straight)->SetInteractiveMusicState(state);
            straight->Decode(reference.data(), 200);
        }
        // Past the next snapshot (every 64000 bytes here).
        for (int call = 0; call < 400; ++call)
        {
            file->Decode(block.data(), 200);
            straight->Decode(reference.data(), 200);
        }
        ASSERT_GE(file->GetRewindLimit(), 160);
        file->Rewind(160);
        Samples again(80);
        ASSERT_EQ(file->Decode(again.data(), 160), 160);
        // Going back 160 bytes returns 80 of the last block's 100 frames, so the samples decoded
        // again must equal frames 20 to 99 of the reference block.
        EXPECT_EQ(firstDifference(again, slice(reference, 20, 99)), -1);
        file->Rewind(1 << 30); // more than the snapshots cover: nothing happens
        file->Decode(block.data(), 200);
        straight->Decode(reference.data(), 200);
        // The 80 frames decoded again brought file level with straight, so the next blocks agree
        // only if the oversized rewind moved nothing.
        EXPECT_EQ(block, reference);
    }
}

TEST_F(NativeMusicTest, AdpcmSegmentsDecodeLikeSox)
{
    ASSERT_TRUE(run("sox -D -r 32000 -n -c 2 -b 16 st.wav synth 3001s sine 300 sine 500 gain -6 && "
                    "sox -D st.wav -e ima-adpcm ima.wav && sox -D st.wav -e ms-adpcm ms.wav"));
    for (const char* wav : {"ima.wav", "ms.wav"})
    {
        SCOPED_TRACE(wav);
        // The entry and exit cues are the first and last of the 3001 frames, so the whole segment
        // is expected.
        const std::string segments = std::string(R"([{"wav": ")") + wav + R"(", "cues": [0, 3000]}])";
        DecodedFile file(new DecoderNative,
                         music(R"([{"groups": [{"elements": [{"segment": 0}]}]}])", "[]",
                               R"([{"name": "first", "playlist": 0}])", "[[{}]]", segments));
        Samples expected = samplesOf(wav);
        // Cuts off samples that sox may give beyond the 3001 frames when the last ADPCM block is
        // filled up. There are two samples to a stereo frame.
        expected.resize(3001 * 2);
        EXPECT_EQ(file->GetTrackParams().numChannels, 2);
        EXPECT_EQ(firstDifference(file.decodeAll(1000), expected), -1);
    }
}

// A segment may claim far more frames than its bytes hold. Stereo 16-bit
// frames are 4 bytes: the cues 2^30 + 100 and 2^30 + 900 lie at byte offsets
// 2^32 + 400 and 2^32 + 3600, far past the 4,000 bytes of S. Taken in 32 bits
// they wrap round to bytes 400 and 3600, where S's own frames 100 to 900 lie.
TEST_F(NativeMusicTest, CuesPastWhatItsBytesHoldPlayNothingOfTheSegment)
{
    ASSERT_TRUE(run("sox -D -r 32000 -n -c 2 -b 16 s.wav synth 1000s sine 300 gain -8"));
    std::string bytes = music(R"([{"groups": [{"elements": [{"segment": 0}]}]}])", "[]",
                              R"([{"name": "first", "playlist": 0}])", "[[{}]]",
                              R"([{"wav": "s.wav", "cues": [100, 900]}])");
    // Overwrites four bytes in place, low byte first, so the positions of all chunks stay as they
    // were.
    auto patch = [&](std::size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k)
            bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
    };
    // "Segm": tag, size, count, then (byte offset, byte size, frames, ...);
    // "Cues": tag, size, count, then (0, segment, frame).
    const std::size_t segments = bytes.find("Segm");
    const std::size_t cues = bytes.find("Cues");
    ASSERT_NE(segments, std::string::npos);
    ASSERT_NE(cues, std::string::npos);
    // The third field of the first segment record is its frame count. Claiming 2^31 - 1 frames
    // keeps the huge cues below within the segment, so the parser has no reason to refuse them.
    patch(segments + 12 + 8, 0x7FFFFFFF);
    patch(cues + 12 + 8, (1u << 30) + 100);
    // A cue record is 12 bytes, so the second one starts at 24, and its frame is again the third
    // field.
    patch(cues + 24 + 8, (1u << 30) + 900);

    DecodedFile file(new DecoderNative, bytes);
    // A refused file would give 0 channels and no sound at all; two channels show that this one
    // was accepted and that the silence below means something.
    ASSERT_EQ(file->GetTrackParams().numChannels, 2);
    // The lower limit of 2^20 bytes ends the loop even if the cursor keeps handing out silence.
    const Samples out = file.decodeAll(4000, 1 << 20);
    int sounding = 0;
    for (int16_t sample : out)
        sounding += sample != 0 ? 1 : 0;
    // Any sample that is not zero would be S's own tone, reached through a wrapped offset.
    EXPECT_EQ(sounding, 0);
}

TEST_F(NativeMusicTest, RefusedFileGivesAnEmptyCursor)
{
    std::string bytes = music(R"([{"groups": [{"elements": [{"segment": 0}]}]}])");
    // Sets the low byte of the header length to 15, a value the parser refuses.
    bytes[4] = 15;
    testing::internal::CaptureStderr();
    DecodedFile file(new DecoderNative, bytes);
    testing::internal::GetCapturedStderr();
    // A cursor still exists after the refusal, so callers get no null pointer; they can tell from
    // the 0 channels, and its calls below give empty or failing answers.
    EXPECT_EQ(file->GetTrackParams().numChannels, 0);
    char out[16];
    EXPECT_EQ(file->Decode(out, 16), 0);
    EXPECT_EQ(file->Seek(0), -1);
    EXPECT_FALSE(file->HasData());
}

} // namespace
} // namespace melto::test
