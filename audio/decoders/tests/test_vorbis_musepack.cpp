#include "WavTestSupport.h"

#include "audio/decoders/DecoderMPC8.h"
#include "audio/decoders/DecoderStbVorbis.h"
#include "audio/io/StreamCFile.h"
#include "audio/io/StreamFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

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

    // Two seconds of stereo noise: many Ogg pages.
    std::string noise()
    {
        EXPECT_TRUE(run("sox -D -r 44100 -n -c 2 -b 16 noise.wav synth 88200s pinknoise gain -6"));
        return "noise.wav";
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

// Python rewrites fields of the comment header of an oggenc file and then
// the checksums of its pages (its own CRC), so only the headers are wrong.
const char* const kDamagedComments = R"PY(
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())

def crc(data):
    value = 0
    for byte in data:
        value ^= byte << 24
        for _ in range(8):
            value = ((value << 1) ^ 0x04c11db7 if value & 0x80000000 else value << 1) & 0xffffffff
    return value

def repaired(data):
    at = 0
    while at < len(data):
        assert data[at:at + 4] == b'OggS'
        segments = data[at + 26]
        length = 27 + segments + sum(data[at + 27:at + 27 + segments])
        data[at + 22:at + 26] = b'\0\0\0\0'
        data[at + 22:at + 26] = struct.pack('<I', crc(data[at:at + length]))
        at += length
    return data

vendor = data.find(b'\x03vorbis') + 7
count_at = vendor + 4 + struct.unpack('<I', data[vendor:vendor + 4])[0]
assert struct.unpack('<I', data[count_at:count_at + 4])[0] >= 1, 'a comment'
first = count_at + 4
for name, offset, value in [('count', count_at, 2), ('length', first, 0x7fffffff),
                            ('huge-count', count_at, 0x40000001), ('vendor', vendor, 0xfffffff0)]:
    copy = bytearray(data)
    copy[offset:offset + 4] = struct.pack('<I', value)
    if name == 'count':
        copy[first:first + 4] = struct.pack('<I', 0x7fffffff)
    open(name + '.ogg', 'wb').write(repaired(copy))
)PY";

// Lengths in the comment header that its packet cannot hold made
// stb_vorbis free pointers it never set, or write past its own blocks.
TEST_F(CompressedTest, DamagedCommentHeadersAreRefused)
{
    writeFile("damage.py", kDamagedComments);
    ASSERT_TRUE(run("oggenc -Q -c TITLE=damaged mono.wav -o tagged.ogg && /usr/bin/python3 damage.py tagged.ogg"));
    for (const char* name : {"count.ogg", "length.ogg", "huge-count.ogg", "vendor.ogg"})
    {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        DecodedFile decoded(new DecoderStbVorbis, readBytes(path(name)));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(decoded->GetTrackParams().numChannels, 0);
        EXPECT_NE(log.find("refused"), std::string::npos) << log;
        char out[64];
        EXPECT_EQ(decoded->Decode(out, sizeof(out)), 0);
        EXPECT_FALSE(decoded->HasData());
    }
}

// Bytes after the last page, or a file cut in its middle: the sound is what
// the pages hold, and it ends where they do.
TEST_F(CompressedTest, TrailingBytesAndCutFilesPlayWhatTheyHold)
{
    const std::string file = oggEncode(noise());
    const std::string vorbis = readBytes(path(file));
    const std::vector<int16_t> expected = reference(file);

    DecodedFile trailing(new DecoderStbVorbis, vorbis + std::string(5000, 'x'));
    EXPECT_EQ(trailing->GetTrackParams().numSamples, 88200);
    EXPECT_LE(maxDifference(trailing.decodeAll(), expected), 1);
    EXPECT_FALSE(trailing->HasData());

    DecodedFile cut(new DecoderStbVorbis, vorbis.substr(0, vorbis.size() * 2 / 3));
    ASSERT_EQ(cut->GetTrackParams().numChannels, 2);
    const std::vector<int16_t> held = cut.decodeAll();
    EXPECT_GT(held.size(), 2u * 44100);
    EXPECT_LT(held.size(), 2u * 88200);
    // The last packet before the cut has no successor to overlap with.
    const std::vector<int16_t> whole(held.begin(), held.end() - 2 * 2048);
    EXPECT_LE(maxDifference(whole, expected), 1);
    EXPECT_FALSE(cut->HasData());
}

// Data that ends before the length the stream declares: a Vorbis file whose
// middle page lost its capture pattern (the last page still gives the
// length), a Musepack file cut short. Once the library gives nothing more the
// cursor has no data, looping or not.
TEST_F(CompressedTest, AnEarlyEndOfDataEndsTheSound)
{
    std::string vorbis = readBytes(path(oggEncode(noise())));
    const std::size_t middlePage = vorbis.find("OggS", vorbis.size() / 2);
    ASSERT_LT(middlePage, vorbis.size() * 3 / 4);
    vorbis[middlePage + 3] = 'X';
    // The Musepack header says 60000 frames for the 30001 it holds; python
    // puts the count in and recomputes the header's CRC-32.
    mpcEncode("mono48.wav");
    ASSERT_TRUE(runPython("import zlib\n"
                          "d = bytearray(open('mono48.wav.mpc', 'rb').read())\n"
                          "assert d[4:6] == b'SH' and d[6] == 14\n"
                          "assert d[12:15] == bytes([0x81, 0xea, 0x31])\n"
                          "d[12:15] = bytes([0x83, 0xd4, 0x60])\n"
                          "d[7:11] = zlib.crc32(bytes(d[11:18])).to_bytes(4, 'big')\n"
                          "open('longer.mpc', 'wb').write(d)\n"));
    for (const auto& [decoder, bytes, declared] :
         {std::tuple<DecoderInterface*, std::string, int>{new DecoderStbVorbis, vorbis, 88200},
          {DecoderMPC8Factory(nullptr), readBytes(path("longer.mpc")), 60000}})
    {
        DecodedFile decoded(decoder, bytes);
        SCOPED_TRACE(decoded.decoder()->GetType());
        ASSERT_EQ(decoded->GetTrackParams().numSamples, declared);
        const std::size_t held = decoded.decodeAll().size();
        EXPECT_GT(held, 0u);
        EXPECT_LT(held, static_cast<std::size_t>(declared));
        EXPECT_FALSE(decoded->HasData());
        // Looping starts again from the beginning after the early end.
        decoded->SetLoop(true);
        EXPECT_TRUE(decoded->HasData());
        std::vector<int16_t> block(2000);
        EXPECT_EQ(decoded->Decode(block.data(), 4000), 4000);
    }
}

// Two oggenc files one after the other: the second stream is not played with
// the first one's setup; the file is refused.
TEST_F(CompressedTest, ChainedStreamsAreRefused)
{
    const std::string chain = readBytes(path(oggEncode("mono.wav"))) + readBytes(path(oggEncode("stereo.wav")));
    testing::internal::CaptureStderr();
    DecodedFile decoded(new DecoderStbVorbis, chain);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("chained"), std::string::npos);
    EXPECT_EQ(decoded->GetTrackParams().numChannels, 0);
}

// Counts the bytes read through it.
class CountingCursor : public StreamCursorInterface
{
public:
    explicit CountingCursor(StreamCursorInterface* inner) : m_inner(inner) {}
    int Seek(int offset, int origin) override { return m_inner->Seek(offset, origin); }
    bool IsSeekable() override { return true; }
    int Tell() override { return m_inner->Tell(); }
    int Read(unsigned char* out, int count) override
    {
        const int got = m_inner->Read(out, count);
        bytesRead += got > 0 ? got : 0;
        return got;
    }
    bool EndOfStream() override { return m_inner->EndOfStream(); }

    long bytesRead = 0;

private:
    StreamCursorInterface* m_inner;
};

// An emitter opens its cursor on the game thread: opening reads the headers
// and the end of the file, not every page of it.
TEST_F(CompressedTest, OpeningACursorDoesNotReadTheWholeFile)
{
    ASSERT_TRUE(run("sox -D -r 44100 -n -c 2 -b 16 long.wav synth 100 pinknoise gain -6"));
    const std::string file = oggEncode("long.wav");
    DecodedFile decoded(new DecoderStbVorbis, readBytes(path(file)));
    const long size = static_cast<long>(readBytes(path(file)).size());
    ASSERT_GT(size, 700000);
    for (int cursor = 0; cursor < 2; ++cursor)
    {
        CountingCursor counting(decoded.streamCursor());
        counting.Seek(0, MELTO_STREAM_SEEK_SET);
        DecoderCursorInterface* opened = decoded.decoder()->CreateNewCursor(&counting);
        EXPECT_EQ(opened->GetTrackParams().numSamples, 100 * 44100);
        EXPECT_LT(counting.bytesRead, 200000) << "of " << size;
        decoded.decoder()->DestroyCursor(opened);
    }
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
