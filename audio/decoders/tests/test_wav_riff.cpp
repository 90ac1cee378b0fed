/*
 * Checks how DecoderMSWav reads the RIFF container: chunk order and padding, split or truncated
 * data, formats it must refuse and damaged ADPCM blocks. SetUp has sox make small originals, then
 * a python script takes them apart and writes one variant for each case. Tests open a variant
 * through DecodedFile and compare the track parameters and the samples with the PCM frames, with
 * an intact file or with sox's own decoding.
 */
#include "WavTestSupport.h"

#include "audio/decoders/DecoderMSWav.h"

#include <gtest/gtest.h>

#include <string>

namespace melto::test
{
namespace
{

// Variants of sox-made files, rebuilt chunk by chunk by python (its wave
// module reads the format and the frames of the originals).
const char* const kVariants = R"PY(
import struct, wave

def chunk(tag, payload):
    return tag + struct.pack('<I', len(payload)) + payload + (b'\0' if len(payload) % 2 else b'')

def riff(*chunks, form=b'WAVE', magic=b'RIFF'):
    body = form + b''.join(chunks)
    return magic + struct.pack('<I', len(body)) + body

def chunks_of(name):
    data = open(name, 'rb').read()
    found, at = [], 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        found.append((tag, data[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    return dict(found), found

def save(name, data):
    open(name, 'wb').write(data)

ima_chunks = chunks_of('ima.wav')[0]
ima_fmt, ima_fact, ima_data = ima_chunks[b'fmt '], ima_chunks[b'fact'], ima_chunks[b'data']

w = wave.open('pcm.wav')
frames = w.readframes(w.getnframes())
fmt = struct.pack('<HHIIHH', 1, w.getnchannels(), w.getframerate(),
                  w.getframerate() * 4, 4, 16)
save('plain.wav', riff(chunk(b'fmt ', fmt), chunk(b'data', frames)))
save('list.wav', riff(chunk(b'fmt ', fmt), chunk(b'LIST', b'INFOISFT\x05\0\0\0sox!\0'),
                      chunk(b'data', frames)))
save('odd.wav', riff(chunk(b'junk', b'abc'), chunk(b'fmt ', fmt), chunk(b'odd ', b'x'),
                     chunk(b'data', frames)))
save('two-data.wav', riff(chunk(b'fmt ', fmt), chunk(b'data', frames[:1600]),
                          chunk(b'LIST', b'INFO'), chunk(b'data', frames[1600:])))
whole = riff(chunk(b'fmt ', fmt), chunk(b'data', frames))
save('cut.wav', whole[:len(whole) - 1000])
w8 = wave.open('pcm8.wav')
frames8 = w8.readframes(w8.getnframes())
save('eight.wav', riff(chunk(b'fmt ', struct.pack('<HHIIHH', 1, 1, 8000, 8000, 1, 8)),
                       chunk(b'data', frames8)))

def with_format(tag, channels, bits, block=4, rate=22050):
    return riff(chunk(b'fmt ', struct.pack('<HHIIHH', tag, channels, rate, 88200, block, bits)),
                chunk(b'data', frames))
save('float.wav', with_format(3, 2, 32, 8))
save('extensible.wav', with_format(0xFFFE, 2, 16))
save('no-channels.wav', with_format(1, 0, 16))
save('four-bits.wav', with_format(1, 2, 4))
save('no-block.wav', with_format(1, 2, 16, 0))
save('rate-zero.wav', with_format(1, 2, 16, rate=0))
save('ima-rate-zero.wav', riff(chunk(b'fmt ', ima_fmt[:4] + struct.pack('<I', 0) + ima_fmt[8:]),
                               chunk(b'fact', ima_fact), chunk(b'data', ima_data)))
save('many-channels.wav', with_format(1, 65535, 16, 65534))
save('wide-block.wav', with_format(1, 2, 16, 4096))
save('narrow-block.wav', with_format(1, 2, 16, 2))
save('twelve-bits.wav', with_format(1, 2, 12))
save('ima-no-block.wav', with_format(0x11, 1, 4, 0))
save('rifx.wav', riff(chunk(b'fmt ', fmt), chunk(b'data', frames), magic=b'RIFX'))
save('avi.wav', riff(chunk(b'fmt ', fmt), chunk(b'data', frames), form=b'AVI '))
save('short-fmt.wav', riff(chunk(b'fmt ', fmt[:14]), chunk(b'data', frames)))

ms, ms_order = chunks_of('ms.wav')
ext = ms[b'fmt '][16:]
def ms_file(fmt_payload, data=ms[b'data'], fact=True):
    parts = [chunk(b'fmt ', fmt_payload)]
    if fact:
        parts.append(chunk(b'fact', ms[b'fact']))
    return riff(*parts, chunk(b'data', data))
save('ms-copy.wav', ms_file(ms[b'fmt ']))
save('ms-coefficients.wav', ms_file(ms[b'fmt '][:20] + struct.pack('<H', 300) + ext[6:]))
save('ms-no-extension.wav', ms_file(ms[b'fmt '][:16]))
save('ms-long-extension.wav', ms_file(ms[b'fmt '] + b'\x55' * 1100))
block = struct.unpack('<H', ms[b'fmt '][12:14])[0]
bad = bytearray(ms[b'data'])
bad[2 * block] = 7
save('ms-predictor.wav', ms_file(ms[b'fmt '], bytes(bad)))
save('ms-no-fact.wav', ms_file(ms[b'fmt '], fact=False))

ima, ima_order = chunks_of('ima.wav')
block = struct.unpack('<H', ima[b'fmt '][12:14])[0]
bad = bytearray(ima[b'data'])
bad[block + 2] = 200
bad[2 * block + 2] = 89
save('ima-step.wav', riff(chunk(b'fmt ', ima[b'fmt ']), chunk(b'fact', ima[b'fact']), chunk(b'data', bytes(bad))))
save('ima-no-fact.wav', riff(chunk(b'fmt ', ima[b'fmt ']), chunk(b'data', ima[b'data'])))
open('block.txt', 'w').write(str(struct.unpack('<h', ms[b'fmt '][18:20])[0]))
)PY";

class WavRiffTest : public AudioFolderTest
{
protected:
    // The order matters: the script opens pcm.wav, pcm8.wav, ms.wav and ima.wav, so sox has to
    // write them first. Both ADPCM files come from one 3000-frame mono source, which is why their
    // tests can count values as frames.
    void SetUp() override
    {
        AudioFolderTest::SetUp();
        ASSERT_TRUE(run("sox -D -r 22050 -n -c 2 -b 16 pcm.wav synth 1001s sine 300 whitenoise gain -6"));
        ASSERT_TRUE(run("sox -D -r 8000 -n -c 1 -b 8 pcm8.wav synth 333s sine 300"));
        ASSERT_TRUE(run("sox -D -r 22050 -n -c 1 ms-source.wav synth 3000s sine 500 gain -3"));
        ASSERT_TRUE(
            run("sox -D ms-source.wav -e ms-adpcm ms.wav && sox -D ms-source.wav -e ima-adpcm ima.wav"));
        ASSERT_TRUE(runPython(kVariants));
        // The header of plain.wav takes 44 bytes: 12 for RIFF, size and WAVE, 8 + 16 for the "fmt
        // " chunk and 8 for the head of "data". What follows is 1001 stereo frames, or 2002
        // values.
        pcm = toSamples(readBytes(path("plain.wav")).substr(44));
    }

    std::string file(const std::string& name) { return readBytes(path(name)); }

    std::vector<int16_t> pcm;
};

TEST_F(WavRiffTest, PcmChunkLayouts)
{
    // In "odd.wav" chunks of 3 and 1 bytes come before the format and the data, and "list.wav" has
    // a 17-byte LIST. Each is followed by a pad byte that its size doesn't count; a reader that
    // forgot it would look for the next tag one byte too early.
    for (const char* name : {"plain.wav", "list.wav", "odd.wav", "two-data.wav"})
    {
        SCOPED_TRACE(name);
        DecodedFile decoded(new DecoderMSWav, file(name));
        const TrackParams& track = decoded->GetTrackParams();
        EXPECT_EQ(track.numChannels, 2);
        EXPECT_EQ(track.samplingRate, 22050);
        EXPECT_EQ(track.bitsPerSample, 16);
        // The same length is expected of "two-data.wav", whose chunks hold 1600 and 2404 bytes:
        // 400 + 601 frames.
        EXPECT_EQ(track.numSamples, 1001);
        EXPECT_EQ(firstDifference(decoded.decodeAll(1000), pcm), -1);
        EXPECT_FALSE(decoded->HasData());
        // Played out, the sound gives nothing more however often it is asked.
        char rest[64];
        for (int call = 0; call < 3; ++call)
            EXPECT_EQ(decoded->Decode(rest, sizeof(rest)), 0) << call;
        // The first data chunk of "two-data.wav" ends at frame 400.
        for (int target : {0, 399, 400, 401, 1000})
        {
            ASSERT_EQ(decoded->Seek(static_cast<unsigned>(target)), 0);
            EXPECT_EQ(firstDifference(decoded.decodeAll(64),
                                      std::vector<int16_t>(pcm.begin() + 2 * target, pcm.end())),
                      -1)
                << target;
        }
        // For PCM the position just past the last frame is a valid place with nothing left to
        // play; one frame further is an error.
        EXPECT_EQ(decoded->Seek(1001), 0);
        EXPECT_FALSE(decoded->HasData());
        EXPECT_EQ(decoded->Decode(rest, sizeof(rest)), 0);
        EXPECT_EQ(decoded->Seek(1002), -1);
    }
}

TEST_F(WavRiffTest, PcmCallSizesAndLooping)
{
    DecodedFile decoded(new DecoderMSWav, file("two-data.wav"));
    char small[8];
    // A stereo 16-bit frame takes 4 bytes and Decode gives whole frames only: 3 bytes have room
    // for none, 7 bytes for one.
    EXPECT_EQ(decoded->Decode(small, 3), 0);
    EXPECT_EQ(decoded->Decode(small, 7), 4);
    decoded->Seek(0);
    decoded->SetLoop(true);
    // Two passes of 1001 frames and 10 frames more: 4024 values, 8048 bytes. Since the file has
    // two data chunks, the call crosses the gap between them as well as the end of the sound.
    std::vector<int16_t> out(2 * 1001 * 2 + 2 * 10);
    const int bytes = static_cast<int>(out.size() * 2);
    ASSERT_EQ(decoded->Decode(out.data(), bytes), bytes);
    std::vector<int16_t> expected = pcm;
    expected.insert(expected.end(), pcm.begin(), pcm.end());
    expected.insert(expected.end(), pcm.begin(), pcm.begin() + 20);
    EXPECT_EQ(firstDifference(out, expected), -1);
    // The end position, which leaves an unlooped sound without data, still has data here because
    // the loop goes on from the start.
    EXPECT_EQ(decoded->Seek(1001), 0);
    EXPECT_TRUE(decoded->HasData());
}

TEST_F(WavRiffTest, EightBitBytesAreCopiedUnchanged)
{
    DecodedFile decoded(new DecoderMSWav, file("eight.wav"));
    EXPECT_EQ(decoded->GetTrackParams().bitsPerSample, 8);
    EXPECT_EQ(decoded->GetTrackParams().numSamples, 333);
    char out[400];
    // 333 mono bytes are an odd size, so the file has a pad byte after them. Asking for 400 shows
    // that neither the pad nor anything else past the chunk is played.
    ASSERT_EQ(decoded->Decode(out, 400), 333);
    EXPECT_EQ(std::string(out, 333), file("eight.wav").substr(44, 333));
}

TEST_F(WavRiffTest, FileCutShortPlaysWhatItHolds)
{
    DecodedFile decoded(new DecoderMSWav, file("cut.wav"));
    // 1001 frames are 4004 bytes. With the last 1000 cut off, 3004 remain, which is 751 whole
    // frames, although the chunk header still declares 4004.
    EXPECT_EQ(decoded->GetTrackParams().numSamples, 751);
    const std::vector<int16_t> samples = decoded.decodeAll(1000);
    EXPECT_EQ(firstDifference(samples, std::vector<int16_t>(pcm.begin(), pcm.begin() + 2 * 751)), -1);
}

TEST_F(WavRiffTest, RefusedFiles)
{
    // Among the less obvious ones, "many-channels.wav" needs 65535 * 2 = 131070 bytes per frame,
    // which is 65534 once cut to 16 bits, exactly its block align; a check done in 16 bits would
    // let it through. The wide and narrow blocks are 4096 and 2 bytes where two 16-bit channels
    // need 4. "short-fmt.wav" ends before the bits field. "ms-coefficients.wav" announces 300
    // coefficient pairs but holds only those of the original, and "ms-no-extension.wav" stops
    // after the 16 common bytes.
    for (const char* name : {"float.wav", "extensible.wav", "no-channels.wav", "four-bits.wav",
                             "no-block.wav", "ima-no-block.wav", "rifx.wav", "avi.wav", "short-fmt.wav",
                             "ms-coefficients.wav", "ms-no-extension.wav", "rate-zero.wav",
                             "ima-rate-zero.wav", "many-channels.wav", "wide-block.wav", "narrow-block.wav"})
    {
        SCOPED_TRACE(name);
        // Keeps what the decoder logs about a refused file out of the test output.
        testing::internal::CaptureStderr();
        DecodedFile decoded(new DecoderMSWav, file(name));
        testing::internal::GetCapturedStderr();
        // A refused file still yields a cursor. Its zeroed track is the sign of failure, and
        // DataObj tests numChannels for it.
        const TrackParams& track = decoded->GetTrackParams();
        EXPECT_EQ(track.numChannels, 0);
        EXPECT_EQ(track.samplingRate, 0);
        EXPECT_EQ(track.numSamples, 0);
        char out[64];
        EXPECT_EQ(decoded->Decode(out, sizeof(out)), 0);
        EXPECT_EQ(decoded->Seek(0), -1);
        // Looping must not make an empty sound claim data, or a player would wait on it without
        // end.
        decoded->SetLoop(true);
        EXPECT_FALSE(decoded->HasData());
    }
    // A stream of no bytes is refused in the same way.
    DecodedFile empty(new DecoderMSWav, std::string());
    EXPECT_EQ(empty->GetTrackParams().numChannels, 0);
}

// 12-bit samples lie in 16-bit containers: the frame is the block align.
TEST_F(WavRiffTest, TwelveBitLengthCountsWholeContainers)
{
    DecodedFile decoded(new DecoderMSWav, file("twelve-bits.wav"));
    EXPECT_EQ(decoded->GetTrackParams().bitsPerSample, 12);
    // The data is 4004 bytes with a block align of 4, so 1001 frames. Counting 12 / 8 = 1 byte per
    // sample would give 2002.
    EXPECT_EQ(decoded->GetTrackParams().numSamples, 1001);
    EXPECT_EQ(decoded.decodeAll(1000).size(), 2u * 1001);
}

TEST_F(WavRiffTest, MicrosoftAdpcmDamage)
{
    DecodedFile original(new DecoderMSWav, file("ms-copy.wav"));
    const std::vector<int16_t> reference = original.decodeAll();
    // Has to stop the test here, because iterators into the reference are formed below.
    ASSERT_EQ(reference.size(), 3000u);

    // An extension longer than its record is read as far as the record goes.
    DecodedFile longExtension(new DecoderMSWav, file("ms-long-extension.wav"));
    EXPECT_EQ(firstDifference(longExtension.decodeAll(), reference), -1);

    // A block whose predictor lies past the file's 7 pairs ends the sound
    // after the two blocks before it.
    const int samplesPerBlock = std::stoi(file("block.txt"));
    // The capture has to last through decodeAll, as the bad predictor is met only when the third
    // block is decoded.
    testing::internal::CaptureStderr();
    DecodedFile predictor(new DecoderMSWav, file("ms-predictor.wav"));
    const std::vector<int16_t> played = predictor.decodeAll();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("predictor"), std::string::npos);
    EXPECT_EQ(firstDifference(
                  played, std::vector<int16_t>(reference.begin(), reference.begin() + 2 * samplesPerBlock)),
              -1);
    EXPECT_FALSE(predictor->HasData());
}

TEST_F(WavRiffTest, WithoutFactTheDataGivesTheLength)
{
    // sox fills the last block, so the data holds whole blocks, all of which
    // sox's decoder plays.
    for (const char* name : {"ms-no-fact.wav", "ima-no-fact.wav"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(run(std::string("sox -D ") + name + " -t raw -e signed -b 16 whole.raw"));
        const std::vector<int16_t> whole = toSamples(file("whole.raw"));
        DecodedFile decoded(new DecoderMSWav, file(name));
        // The file is mono, so the number of values is the number of frames. It exceeds 3000 if
        // the last block was padded.
        EXPECT_EQ(decoded->GetTrackParams().numSamples, static_cast<int>(whole.size()));
        EXPECT_EQ(firstDifference(decoded.decodeAll(), whole), -1);
    }
}

TEST_F(WavRiffTest, ImaStepIndexPastTheTableIsClamped)
{
    // The third byte of a mono IMA block header is the step index, and the step table has 89
    // entries, 0 to 88. The script writes 200 into the second block and 89, the first index
    // outside the table, into the third. Only the length is checked: the damaged blocks must still
    // play, whatever their samples.
    DecodedFile decoded(new DecoderMSWav, file("ima-step.wav"));
    EXPECT_EQ(decoded.decodeAll().size(), 3000u);
}

} // namespace
} // namespace melto::test
