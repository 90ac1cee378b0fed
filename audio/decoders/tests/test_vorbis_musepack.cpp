#include "WavTestSupport.h"

#include "audio/decoders/DecoderMPC8.h"
#include "audio/decoders/DecoderStbVorbis.h"
#include "audio/io/StreamCFile.h"
#include "audio/io/StreamFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace melto::test
{
namespace
{

// Largest difference between two sample runs of equal length.
int maxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    int largest = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// Files made by oggenc and mpcenc; oggdec and mpcdec give the reference
// lengths and samples.
class CompressedTest : public AudioFolderTest
{
protected:
    void SetUp() override
    {
        AudioFolderTest::SetUp();
        ASSERT_TRUE(run("sox -D -r 44100 -n -c 2 -b 16 stereo.wav synth 50000s sine 440 sine 660 gain -3"));
        ASSERT_TRUE(run("sox -D -r 22050 -n -c 1 -b 16 mono.wav synth 30001s sine 440 gain -3"));
        ASSERT_TRUE(run("sox -D -r 48000 -n -c 1 -b 16 mono48.wav synth 30001s sine 440 gain -3"));
    }

    std::string oggEncode(const std::string& source)
    {
        const std::string out = source + ".ogg";
        EXPECT_TRUE(
            run("oggenc -Q -q 3 " + source + " -o " + out + " && oggdec -Q " + out + " -o " + out + ".wav"));
        return out;
    }

    std::string mpcEncode(const std::string& source)
    {
        const std::string out = source + ".mpc";
        EXPECT_TRUE(run("mpcenc --silent --overwrite " + source + " " + out + " && mpcdec " + out + " " +
                        out + ".wav > /dev/null 2>&1"));
        return out;
    }

    // The reference decoder's output, as written beside the file.
    std::vector<int16_t> reference(const std::string& file)
    {
        EXPECT_TRUE(run("sox " + file + ".wav -t raw reference.raw"));
        return toSamples(readBytes(path("reference.raw")));
    }

    int referenceFrames(const std::string& file)
    {
        EXPECT_TRUE(run("soxi -s " + file + ".wav > frames.txt"));
        return std::stoi(readBytes(path("frames.txt")));
    }

    void expectMatchesReference(DecoderInterface* decoder, const std::string& file, int channels, int rate,
                                int tolerance)
    {
        SCOPED_TRACE(file);
        DecodedFile decoded(decoder, readBytes(path(file)));
        const TrackParams& track = decoded->GetTrackParams();
        EXPECT_EQ(track.numChannels, channels);
        EXPECT_EQ(track.samplingRate, rate);
        EXPECT_EQ(track.bitsPerSample, 16);
        EXPECT_EQ(track.numSamples, referenceFrames(file));
        const std::vector<int16_t> ours = decoded.decodeAll(4002);
        const std::vector<int16_t> expected = reference(file);
        ASSERT_EQ(ours.size(), expected.size());
        EXPECT_LE(maxDifference(ours, expected), tolerance);
        EXPECT_FALSE(decoded->HasData());
    }
};

// stb_vorbis and libvorbis compute in floats and round their own way: one
// step apart at most.
TEST_F(CompressedTest, VorbisMatchesOggdec)
{
    expectMatchesReference(new DecoderStbVorbis, oggEncode("stereo.wav"), 2, 44100, 1);
    expectMatchesReference(new DecoderStbVorbis, oggEncode("mono.wav"), 1, 22050, 1);
}

// Same library, same truncation: equal samples.
TEST_F(CompressedTest, MusepackMatchesMpcdec)
{
    expectMatchesReference(DecoderMPC8Factory(nullptr), mpcEncode("stereo.wav"), 2, 44100, 0);
    expectMatchesReference(DecoderMPC8Factory(nullptr), mpcEncode("mono48.wav"), 1, 48000, 0);
}

TEST_F(CompressedTest, MusepackRateOverride)
{
    DecoderMPC8Params params{32000};
    DecodedFile decoded(DecoderMPC8Factory(&params), readBytes(path(mpcEncode("stereo.wav"))));
    EXPECT_EQ(decoded->GetTrackParams().samplingRate, 32000);
    EXPECT_EQ(decoded.decoder()->GetType(), 3);
    EXPECT_EQ(decoded.decoder()->GetParam(), nullptr);
}

// 50000 frames in calls of 5000: the tenth call ends the sound and rewinds,
// the eleventh starts again at frame 0. Only frame 0 can be sought.
TEST_F(CompressedTest, LoopingAndSeekingToTheStart)
{
    const std::string vorbis = oggEncode("stereo.wav");
    const std::string musepack = mpcEncode("stereo.wav");
    for (const auto& [decoder, file] :
         {std::pair<DecoderInterface*, std::string>{new DecoderStbVorbis, vorbis},
          {DecoderMPC8Factory(nullptr), musepack}})
    {
        SCOPED_TRACE(file);
        DecodedFile decoded(decoder, readBytes(path(file)));
        ASSERT_EQ(decoded->GetTrackParams().numSamples, 50000);
        decoded->SetLoop(true);
        std::vector<int16_t> first(10000);
        std::vector<int16_t> block(10000);
        ASSERT_EQ(decoded->Decode(first.data(), 20000), 20000);
        EXPECT_EQ(decoded->Seek(5), -1);
        ASSERT_EQ(decoded->Decode(block.data(), 20000), 20000);
        EXPECT_NE(block, first);
        for (int call = 2; call < 10; ++call)
            ASSERT_EQ(decoded->Decode(block.data(), 20000), 20000);
        EXPECT_TRUE(decoded->HasData());
        ASSERT_EQ(decoded->Decode(block.data(), 20000), 20000);
        EXPECT_EQ(block, first);
        EXPECT_EQ(decoded->Seek(0), 0);
        ASSERT_EQ(decoded->Decode(block.data(), 20000), 20000);
        EXPECT_EQ(block, first);
    }
}

TEST_F(CompressedTest, ReadsThroughAFileStream)
{
    const std::string file = oggEncode("mono.wav");
    const std::string full = path(file);
    StreamInterface* stream = StreamCFileFactory(const_cast<char*>(full.c_str()));
    StreamCursorInterface* streamCursor = stream->CreateNewCursor();
    DecoderInterface* decoder = DecoderStbVorbisFactory(nullptr);
    DecoderCursorInterface* cursor = decoder->CreateNewCursor(streamCursor);
    EXPECT_EQ(cursor->GetTrackParams().numSamples, 30001);
    std::vector<int16_t> samples(40000);
    int total = 0;
    for (int got = 0; (got = cursor->Decode(samples.data() + total / 2, 4000)) > 0;)
        total += got;
    EXPECT_EQ(total, 30001 * 2);
    samples.resize(30001);
    EXPECT_LE(maxDifference(samples, reference(file)), 1);
    decoder->DestroyCursor(cursor);
    delete decoder;
    stream->DestroyCursor(streamCursor);
    delete stream;
}

TEST_F(CompressedTest, OtherDataIsRefused)
{
    const std::string wav = readBytes(path("mono.wav"));
    const std::string vorbis = readBytes(path(oggEncode("mono.wav")));
    // One byte changed inside the setup header: its page checksum no longer holds.
    std::string damaged = vorbis;
    damaged[damaged.find("BCV") + 40] ^= 0x5a;
    testing::internal::CaptureStderr();
    for (const auto& [decoder, bytes] : {std::pair<DecoderInterface*, std::string>{new DecoderStbVorbis, wav},
                                         {DecoderMPC8Factory(nullptr), vorbis},
                                         {new DecoderStbVorbis, vorbis.substr(0, 60)},
                                         {new DecoderStbVorbis, vorbis + "trailing"},
                                         {new DecoderStbVorbis, damaged},
                                         {DecoderMPC8Factory(nullptr), std::string(3, 'M')}})
    {
        DecodedFile decoded(decoder, bytes);
        EXPECT_EQ(decoded->GetTrackParams().numChannels, 0);
        char out[64];
        EXPECT_EQ(decoded->Decode(out, sizeof(out)), 0);
        EXPECT_EQ(decoded->Seek(0), -1);
    }
    testing::internal::GetCapturedStderr();
}

TEST(MusepackSamples, FloatToShort)
{
    const float in[] = {1.0f, -1.0f, 1.5f, -1.5f, 0.5f, -0.00001f, 0.99999f, -0.5f};
    short out[8];
    DecoderMPC8Cursor::ConvertFloatToShort(out, in, 8);
    const short expected[] = {32767, -32768, 32767, -32768, 16384, 0, 32767, -16384};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << in[i];
}

TEST(StreamFile, StdioCallsReachTheCursor)
{
    char data[] = "0123456789";
    StreamMemoryBufferParams params{data, 10, false, false};
    StreamInterface* stream = StreamMemoryBufferFactory(&params);
    StreamCursorInterface* cursor = stream->CreateNewCursor();
    FILE* file = OpenStreamCursorAsFile(cursor);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fseek(file, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(file), 10);
    EXPECT_EQ(std::fgetc(file), EOF);
    EXPECT_EQ(std::fseek(file, -2, SEEK_END), 0);
    EXPECT_EQ(std::fgetc(file), '8');
    EXPECT_EQ(std::fseek(file, -3, SEEK_CUR), 0);
    char read[4] = {};
    EXPECT_EQ(std::fread(read, 1, 4, file), 4u);
    EXPECT_EQ(std::string(read, 4), "6789");
    EXPECT_NE(std::fseek(file, 11, SEEK_SET), 0);
    std::fclose(file);
    stream->DestroyCursor(cursor);
    delete stream;
    EXPECT_EQ(OpenStreamCursorAsFile(nullptr), nullptr);
}

} // namespace
} // namespace melto::test
