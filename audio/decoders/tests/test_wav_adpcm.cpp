/*
 * Checks DecoderMSWav on IMA and Microsoft ADPCM files by comparing it, value by value, with what
 * sox decodes from the same file. The fixture synthesizes one mono and one stereo source, encodes
 * them with either tool and keeps each result with its frame count and reference samples. The
 * tests then play, seek, loop and open a second cursor against that reference. A firstDifference
 * of -1 is the passing answer throughout.
 */
#include "WavTestSupport.h"

#include "audio/decoders/DecoderMSWav.h"

#include <gtest/gtest.h>

#include <string>

namespace melto::test
{
namespace
{

// ADPCM files made by sox and ffmpeg from one 4597-frame source at 22050 Hz
// (a tone; plus noise in stereo), so that the last block is only partly
// filled. sox's own decoder is the reference: its IMA and Microsoft ADPCM
// arithmetic is the published one, while ffmpeg rounds its predictions its
// own way. sox decodes every block whole, so its output is cut to the
// "fact" frame count, which python reads from the file.
class WavAdpcmTest : public AudioFolderTest
{
protected:
    // One encoded file and what its decoding must give. The reference is interleaved, so stereo
    // holds two values per frame and frame n begins at n * channels.
    struct Encoded
    {
        std::string file;
        int channels;
        int frames;                     // from the "fact" chunk
        std::vector<int16_t> reference; // sox's decoding, cut to the frames
    };

    void SetUp() override
    {
        AudioFolderTest::SetUp();
        // -D keeps sox from adding dither, and "remix -" folds the two sines into one channel. A
        // failed ASSERT in SetUp keeps the test body from running without its sources.
        ASSERT_TRUE(
            run("sox -D -r 22050 -n -c 1 -b 16 mono.wav synth 4597s sine 440 sine 3000 remix - gain -4"));
        ASSERT_TRUE(run("sox -D -r 22050 -n -c 2 -b 16 stereo.wav synth 4597s sine 440 whitenoise gain -6"));
    }

    // Codec is "ima" or "ms". The file name joins tool, codec and source, as in
    // "ffmpeg-ima-stereo.wav", so the combinations don't overwrite one another. EXPECT is used
    // because ASSERT can't return from a function that gives a value.
    Encoded encode(const std::string& tool, const std::string& codec, int channels)
    {
        const std::string source = channels == 1 ? "mono.wav" : "stereo.wav";
        Encoded encoded{tool + "-" + codec + "-" + source, channels, 0, {}};
        const std::string command = tool == "sox"
                                        ? "sox -D " + source + " -e " + codec + "-adpcm " + encoded.file
                                        : "ffmpeg -loglevel error -y -i " + source + " -c:a adpcm_" +
                                              (codec == "ima" ? "ima_wav" : "ms") + " " + encoded.file;
        EXPECT_TRUE(run(command)) << command;
        encoded.frames = factFrames(encoded.file);
        encoded.reference = soxDecode(encoded.file, encoded.frames * channels);
        return encoded;
    }

    int factFrames(const std::string& file)
    {
        // Adding 8 to the position of the tag skips the tag and the chunk size; the next four
        // bytes are the little-endian frame count.
        writeFile("fact.py", "import struct, sys\n"
                             "d = open(sys.argv[1], 'rb').read()\n"
                             "print(struct.unpack('<I', d[d.index(b'fact') + 8:][:4])[0])\n");
        EXPECT_TRUE(run("/usr/bin/python3 fact.py " + file + " > frames.txt"));
        return std::stoi(readBytes(path("frames.txt")));
    }

    std::vector<int16_t> soxDecode(const std::string& file, std::size_t samples)
    {
        EXPECT_TRUE(run("sox -D " + file + " -t raw -e signed -b 16 decoded.raw"));
        std::vector<int16_t> decoded = toSamples(readBytes(path("decoded.raw")));
        // The limit counts values, not frames, hence frames * channels in encode(). A limit of 0
        // leaves the decoding uncut.
        if (samples > 0 && decoded.size() > samples)
            decoded.resize(samples);
        return decoded;
    }

    // Encodes anew on each call: two tools, two codecs and two channel counts make eight files.
    std::vector<Encoded> allFiles()
    {
        std::vector<Encoded> files;
        for (const char* tool : {"sox", "ffmpeg"})
            for (const char* codec : {"ima", "ms"})
                for (int channels : {1, 2})
                    files.push_back(encode(tool, codec, channels));
        return files;
    }
};

TEST_F(WavAdpcmTest, DecodesSampleExactToTheFactLength)
{
    for (const Encoded& encoded : allFiles())
    {
        SCOPED_TRACE(encoded.file);
        ASSERT_GT(encoded.frames, 0);
        DecodedFile decoded(new DecoderMSWav, readBytes(path(encoded.file)));
        const TrackParams& track = decoded->GetTrackParams();
        EXPECT_EQ(track.numChannels, encoded.channels);
        EXPECT_EQ(track.samplingRate, 22050);
        // The width of the decoded samples, not of the 4-bit codes in the file.
        EXPECT_EQ(track.bitsPerSample, 16);
        EXPECT_EQ(track.numSamples, encoded.frames);
        // Odd call sizes cut through blocks and frames.
        EXPECT_EQ(firstDifference(decoded.decodeAll(1002), encoded.reference), -1);
        EXPECT_FALSE(decoded->HasData());
    }
}

TEST_F(WavAdpcmTest, SeeksLandOnTheirFrameAndKeepTheLastBlock)
{
    for (const Encoded& encoded : allFiles())
    {
        SCOPED_TRACE(encoded.file);
        DecodedFile decoded(new DecoderMSWav, readBytes(path(encoded.file)));
        const int frames = encoded.frames;
        // One cursor serves all targets. Each round plays to the end, so the next Seek must also
        // bring a finished sound back.
        for (int target : {0, 1, 504, 505, 1017, frames - 300, frames - 1})
        {
            SCOPED_TRACE(target);
            ASSERT_EQ(decoded->Seek(static_cast<unsigned>(target)), 0);
            const std::vector<int16_t> tail(encoded.reference.begin() + target * encoded.channels,
                                            encoded.reference.end());
            EXPECT_EQ(firstDifference(decoded.decodeAll(998), tail), -1);
        }
        // For ADPCM the frame just past the end is refused, whereas PCM accepts it, as
        // test_wav_riff.cpp shows.
        EXPECT_EQ(decoded->Seek(static_cast<unsigned>(frames)), -1);
        EXPECT_EQ(decoded->Seek(static_cast<unsigned>(frames) + 1000), -1);
    }
}

TEST_F(WavAdpcmTest, LoopingWrapsInsideOneCall)
{
    for (const Encoded& encoded : {encode("sox", "ima", 2), encode("ffmpeg", "ms", 1)})
    {
        SCOPED_TRACE(encoded.file);
        DecodedFile decoded(new DecoderMSWav, readBytes(path(encoded.file)));
        decoded->SetLoop(true);
        // Two full passes plus 100 frames. With 4597 stereo frames that is 36776 + 400 = 37176
        // bytes, so a single call has to cross the end twice.
        const int bytes = static_cast<int>(encoded.reference.size() * 2) * 2 + 100 * encoded.channels * 2;
        std::vector<int16_t> out(static_cast<std::size_t>(bytes / 2));
        ASSERT_EQ(decoded->Decode(out.data(), bytes), bytes);
        std::vector<int16_t> expected = encoded.reference;
        expected.insert(expected.end(), encoded.reference.begin(), encoded.reference.end());
        expected.insert(expected.end(), encoded.reference.begin(),
                        encoded.reference.begin() + 100 * encoded.channels);
        EXPECT_EQ(firstDifference(out, expected), -1);
        EXPECT_TRUE(decoded->HasData());
    }
}

TEST_F(WavAdpcmTest, SecondCursorReusesTheHeader)
{
    const Encoded encoded = encode("sox", "ms", 2);
    DecodedFile decoded(new DecoderMSWav, readBytes(path(encoded.file)));
    StreamCursorInterface* stream = decoded.streamCursor();
    // The first cursor has moved the shared stream, so it goes back to the start before the second
    // cursor is made on it.
    stream->Seek(0, MELTO_STREAM_SEEK_SET);
    DecoderCursorInterface* second = decoded.decoder()->CreateNewCursor(stream);
    EXPECT_EQ(second->GetTrackParams().numSamples, encoded.frames);
    EXPECT_EQ(second->GetTrackParams().numChannels, 2);
    decoded.decoder()->DestroyCursor(second);
}

} // namespace
} // namespace melto::test
