/*
 * Writes music containers with the project's own writer script, reads them back with
 * NativeMusic::Parse and checks the resulting tables. The fixture makes short tones with sox,
 * write turns a JSON description into a container, and parse runs the parser over its bytes and
 * keeps what was logged. The refusal tests first write a valid good.mln, then damage one place at
 * a time through expectRefused. Each damaged file must fail to parse and must say so in the log.
 */
#include "audio/testing/AudioTestSupport.h"

#include "audio/decoders/native/NativeContainer.h"
#include "audio/io/StreamMemoryBuffer.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace melto::test
{
namespace
{

// Containers written by tools/mlnwriter from sox-made segments, then damaged
// by python where a case needs it.
class NativeContainerTest : public AudioFolderTest
{
protected:
    void SetUp() override
    {
        AudioFolderTest::SetUp();
        // The lengths of 1000, 800 and 600 frames differ so that a mixed-up segment shows in the
        // frame counts and cues. ms.wav holds the same tone as a.wav in Microsoft ADPCM.
        ASSERT_TRUE(run("sox -D -r 32000 -n -c 1 -b 16 a.wav synth 1000s sine 300 && "
                        "sox -D -r 32000 -n -c 1 -b 16 b.wav synth 800s sine 600 && "
                        "sox -D -r 32000 -n -c 1 -b 16 c.wav synth 600s sine 900 && "
                        "sox -D a.wav -e ms-adpcm ms.wav"));
    }

    // Writes "music.mln" from a description (JSON text) and returns its bytes.
    std::string write(const std::string& description, const std::string& name = "music.mln")
    {
        writeFile("music.json", description);
        // An EXPECT is used since gtest's ASSERT macros cannot return from a function that gives
        // back a value; if the script fails, the test is marked failed and the read still runs.
        EXPECT_TRUE(run("/usr/bin/python3 " + travik::test::sourceDir() + "/tools/mlnwriter/make_mln.py music.json " + name));
        return readBytes(path(name));
    }

    bool parse(const std::string& bytes, NativeMusic& music)
    {
        // The buffer parameters take a non-const pointer, hence the cast. The stream and its
        // cursor last only for this call, so what a test reads from music later must not depend on
        // them.
        StreamMemoryBufferParams params{const_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                        false, false};
        StreamMemoryBuffer stream(&params);
        StreamCursorInterface* cursor = stream.CreateNewCursor();
        testing::internal::CaptureStderr();
        const bool parsed = music.Parse(cursor);
        m_log = testing::internal::GetCapturedStderr();
        stream.DestroyCursor(cursor);
        return parsed;
    }

    // Each case patches "good.mln" with python (d: its bytes) and must be refused.
    template <std::size_t N> void expectRefused(const std::pair<const char*, const char*> (&cases)[N])
    {
        for (const auto& [name, patch] : cases)
        {
            SCOPED_TRACE(name);
            // The patch is Python source placed between reading good.mln and writing bad.mln. As
            // good.mln is read anew for each case, damage never adds up from one case to the next.
            ASSERT_TRUE(
                runPython(std::string("import struct\nd = bytearray(open('good.mln', 'rb').read())\n") +
                          patch + "\nopen('bad.mln', 'wb').write(d)\n"));
            NativeMusic music;
            EXPECT_FALSE(parse(readBytes(path("bad.mln")), music));
            // A false result alone could have another cause; the message shows that the parser
            // itself turned the file down.
            EXPECT_NE(m_log.find("music container refused"), std::string::npos) << m_log;
        }
    }

    std::string m_log;
};

// Three states call for a transition table of three rows by three columns. The first and last
// state share a name on purpose, and they use different playlists.
const char* const kThreeSegments = R"({
 "segments": [{"wav": "a.wav"}, {"wav": "b.wav", "cues": [100]}, {"wav": "c.wav", "cues": [50, 400, 500]}],
 "playlists": [{"groups": [{"elements": [{"segment": 0}, {"segment": 1}]}]},
               {"mode": 1, "loops": 2, "groups": [{"elements": [{"segment": 2}]}]}],
 "rules": [{"sync": 6, "fade_out": 0.5}],
 "states": [{"name": "calm", "playlist": 0}, {"name": "Race", "playlist": 1}, {"name": "calm", "playlist": 1}],
 "transitions": [[{}, {"rule": 0}, {}], [{"rule": 0}, {}, {}], [{}, {}, {"rule": 0, "restart": 1}]]
})";

TEST_F(NativeContainerTest, ParsesWhatTheWriterWrote)
{
    NativeMusic music;
    ASSERT_TRUE(parse(write(kThreeSegments), music)) << m_log;
    EXPECT_EQ(music.chunks.format.formatTag, 1);
    EXPECT_EQ(music.chunks.format.channels, 1);
    EXPECT_EQ(music.chunks.format.samplingRate, 32000u);
    EXPECT_EQ(music.chunks.format.blockAlign, 2);
    ASSERT_EQ(music.segments.size(), 3u);
    // The first segment has 1000 mono frames of 2 bytes, so the second one starts at byte 2000.
    EXPECT_EQ(music.segments[1].byteOffset, 2000u);
    EXPECT_EQ(music.segments[1].frameCount, 800u);
    // Implicit cues: first frame, entry, exit, further cues, last frame.
    EXPECT_EQ(music.cues[0], (MeltoVector<int32_t>{0, 0, 999, 999}));
    // The one cue given becomes the entry; with no second cue the exit falls on the last frame,
    // 799 of 800.
    EXPECT_EQ(music.cues[1], (MeltoVector<int32_t>{0, 100, 799, 799}));
    // With three cues given, 50 is the entry, 400 the exit and 500 a further cue, and 599 closes
    // the list.
    EXPECT_EQ(music.cues[2], (MeltoVector<int32_t>{0, 50, 400, 500, 599}));
    EXPECT_EQ(music.playlists.GetNbPlaylists(), 2);
    EXPECT_EQ(music.rules[0].synchronisation, 6);
    EXPECT_FLOAT_EQ(music.rules[0].fadeOutLength, 0.5f);
    // Names are case-sensitive; a name met twice keeps the later state.
    ASSERT_EQ(music.stateNames.count("calm"), 1u);
    EXPECT_EQ(music.stateNames.at("calm"), 2);
    EXPECT_EQ(music.stateNames.count("race"), 0u);
    EXPECT_EQ(music.stateNames.at("Race"), 1);
    EXPECT_EQ(music.transitions[2][2].restart, 1);
    EXPECT_EQ(music.transitions[0][1].ruleIndex, 0);
}

TEST_F(NativeContainerTest, MicrosoftAdpcmKeepsItsCoefficients)
{
    NativeMusic music;
    ASSERT_TRUE(parse(write(R"({"segments": [{"wav": "ms.wav"}],
        "playlists": [{"groups": [{"elements": [{"segment": 0}]}]}],
        "states": [{"name": "only", "playlist": 0}], "transitions": [[{}]]})"),
                      music))
        << m_log;
    EXPECT_EQ(music.chunks.format.formatTag, 2);
    ASSERT_TRUE(music.hasExtension);
    EXPECT_EQ(music.extension.coefficientCount, 7);
    EXPECT_EQ(music.extension.coefficients[1][0], 512);
    // A negative coefficient shows that the pairs are read as signed values.
    EXPECT_EQ(music.extension.coefficients[1][1], -256);
    // Frames are counted as decoded, so the ADPCM segment has the same 1000 as the a.wav it was
    // made from.
    EXPECT_EQ(music.segments[0].frameCount, 1000u);
}

// Each case patches the good file; python finds the chunk by its tag.
TEST_F(NativeContainerTest, RefusedFiles)
{
    write(kThreeSegments, "good.mln");
    // A chunk starts with its tag, its size at 4 and its record count at 8; the records follow at
    // 12. Several cases use the first value past the end, to catch a check that is off by one. The
    // first cue belongs to the 800-frame segment 1, whose last frame is 799, so 800 is refused.
    // Segment 3, playlist 2 and rule 1 likewise come just after the last valid index. Raising the
    // Segm count from 3 to 4 while the chunk size stays leaves too few bytes for each record.
    const std::pair<const char*, const char*> cases[] = {
        {"header length 15", "d[4:8] = struct.pack('<I', 15)"},
        {"chunk area past the file", "d[20:24] = struct.pack('<I', len(d) + 100)"},
        {"chunk area empty", "d[20:24] = struct.pack('<I', 32)"},
        {"no magic", "d[0:4] = b'MelX'"},
        {"record count 0", "at = d.index(b'Segm'); d[at + 8:at + 12] = struct.pack('<i', 0)"},
        {"records shorter than their kind",
         "at = d.index(b'Segm'); d[at + 8:at + 12] = struct.pack('<i', 4)"},
        {"chunk past the area", "at = d.index(b'Rule'); d[at + 4:at + 8] = struct.pack('<I', 100000)"},
        {"cue outside its segment", "at = d.index(b'Cues'); d[at + 20:at + 24] = struct.pack('<i', 800)"},
        {"cue of a missing segment", "at = d.index(b'Cues'); d[at + 16:at + 20] = struct.pack('<i', 3)"},
        {"element of a missing segment", "at = d.index(b'Grpe'); d[at + 24:at + 28] = struct.pack('<i', 3)"},
        {"element of a missing group", "at = d.index(b'Grpe'); d[at + 20:at + 24] = struct.pack('<i', 5)"},
        {"state of a missing playlist", "at = d.index(b'Stat'); d[at + 12:at + 16] = struct.pack('<i', 2)"},
        {"rule that does not exist", "at = d.index(b'Trsn'); d[at + 20:at + 24] = struct.pack('<i', 1)"},
        {"short transition row", "at = d.index(b'Trsn'); d[at + 12:at + 16] = struct.pack('<i', 2)"},
        {"fade of no number", "at = d.index(b'Rule'); d[at + 36:at + 40] = struct.pack('<f', float('nan'))"},
        {"float samples", "at = d.index(b'Afmt'); d[at + 8:at + 10] = struct.pack('<H', 3)"},
        {"segment data past the file", "d[:] = d[:-100]"},
    };
    expectRefused(cases);
}

TEST_F(NativeContainerTest, MicrosoftAdpcmLimits)
{
    // This good.mln has to be made from ms.wav, because the cases look for the Msae chunk that
    // holds the ADPCM coefficients.
    write(R"({"segments": [{"wav": "ms.wav"}], "playlists": [{"groups": [{"elements": [{"segment": 0}]}]}],
        "states": [{"name": "only", "playlist": 0}], "transitions": [[{}]]})",
          "good.mln");
    // The file really holds 7 pairs. A count of 300 breaks the limit of 256, while 8 is within
    // that limit and is refused only because the chunk has no bytes for an eighth pair.
    const std::pair<const char*, const char*> cases[] = {
        {"more than 256 pairs", "at = d.index(b'Msae'); d[at + 10:at + 12] = struct.pack('<H', 300)"},
        {"more pairs than the chunk holds",
         "at = d.index(b'Msae'); d[at + 10:at + 12] = struct.pack('<H', 8)"},
        {"three channels", "at = d.index(b'Afmt'); d[at + 10:at + 12] = struct.pack('<H', 3)"},
    };
    expectRefused(cases);
}

} // namespace
} // namespace melto::test
