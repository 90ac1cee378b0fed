/*
 * Checks raw decoding over a memory stream, then the helpers that choose a decoder type by file
 * name and load whole files. The raw fixture stacks a stream, its cursor, a decoder and its cursor
 * over forty known bytes; each is built from the one before. Decode sizes are in bytes while Seek
 * counts frames of four bytes, which links the numbers in the tests. The loading tests use files
 * on disk and a zip archive instead.
 */
#include "audio/testing/AudioTestSupport.h"

#include "audio/decoders/DecoderRaw.h"
#include "audio/decoders/Factories.h"
#include "audio/decoders/MeltoUtils.h"
#include "audio/io/StreamCFile.h"
#include "audio/io/StreamMemoryBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace melto::test
{
namespace
{

// Ten stereo 16-bit frames whose bytes count up from 0.
std::string tenFrames()
{
    // 10 frames of 2 channels at 2 bytes each; a byte's value is its offset, so decoded data shows
    // where it came from.
    std::string bytes(40, '\0');
    for (int i = 0; i < 40; ++i)
        bytes[i] = static_cast<char>(i);
    return bytes;
}

class RawDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Raw data has no header, so channels, rate, bits and frame count must be given here.
        params = {2, 22050, 16, 10};
        StreamMemoryBufferParams memory{data.data(), static_cast<int32_t>(data.size()), false, false};
        stream = StreamMemoryBufferFactory(&memory);
        streamCursor = stream->CreateNewCursor();
        decoder = BuiltInDecoderFactory(MELTO_DECODER_RAW)(&params);
        cursor = decoder->CreateNewCursor(streamCursor);
    }
    void TearDown() override
    {
        // Reverse order of creation: each cursor goes back to its owner before that owner is
        // deleted.
        decoder->DestroyCursor(cursor);
        delete decoder;
        stream->DestroyCursor(streamCursor);
        delete stream;
    }

    // The stream reads these bytes in place, so they must stay alive and unmoved until it is
    // deleted.
    std::string data = tenFrames();
    TrackParams params;
    StreamInterface* stream = nullptr;
    StreamCursorInterface* streamCursor = nullptr;
    DecoderInterface* decoder = nullptr;
    DecoderCursorInterface* cursor = nullptr;
};

TEST_F(RawDecoderTest, TrackParamsAndType)
{
    EXPECT_EQ(decoder->GetType(), 0);
    const TrackParams& track = cursor->GetTrackParams();
    EXPECT_EQ(track.numChannels, 2);
    EXPECT_EQ(track.samplingRate, 22050);
    EXPECT_EQ(track.bitsPerSample, 16);
    EXPECT_EQ(track.numSamples, 10);
    EXPECT_EQ(static_cast<TrackParams*>(decoder->GetParam())->numSamples, 10);
}

TEST_F(RawDecoderTest, LoopingDecodeWrapsInsideOneCall)
{
    cursor->SetLoop(true);
    // Two and a half times the data: 40 + 40 + 20 bytes.
    char out[100];
    ASSERT_EQ(cursor->Decode(out, 100), 100);
    EXPECT_EQ(std::string(out, 40), data);
    EXPECT_EQ(std::string(out + 40, 40), data);
    EXPECT_EQ(std::string(out + 80, 20), data.substr(0, 20));
    EXPECT_TRUE(cursor->HasData());
}

TEST_F(RawDecoderTest, DecodeRefBlocksEndAtTheEndThenRestart)
{
    cursor->SetLoop(true);
    ASSERT_TRUE(cursor->AllowBufferReference());
    const char* base = data.data();
    // Offset and length of each block. A reference points into the data itself and cannot wrap, so
    // the third block stops at the 8 bytes left and the fourth starts over at 0.
    const int expected[][2] = {{0, 16}, {16, 16}, {32, 8}, {0, 16}};
    for (const auto& block : expected)
    {
        void* at = nullptr;
        ASSERT_EQ(cursor->DecodeRef(at, 16), block[1]);
        EXPECT_EQ(static_cast<const char*>(at), base + block[0]);
    }
}

TEST_F(RawDecoderTest, EndWithoutLoopAndSeeks)
{
    char out[64];
    EXPECT_EQ(cursor->Decode(out, 64), 40);
    EXPECT_FALSE(cursor->HasData());
    // Frame 10 is the end itself: a valid target with nothing left to decode, while 11 lies beyond
    // it.
    EXPECT_EQ(cursor->Seek(10), 0);
    EXPECT_FALSE(cursor->HasData());
    EXPECT_EQ(cursor->Seek(11), -1);
    EXPECT_EQ(cursor->Seek(7), 0);
    // Frame 7 starts at byte 28, which leaves 12 of the 40 bytes.
    ASSERT_EQ(cursor->Decode(out, 64), 12);
    EXPECT_EQ(std::string(out, 12), data.substr(28));
    cursor->Reset();
    EXPECT_TRUE(cursor->HasData());
}

class LoadingTest : public AudioFolderTest
{
};

TEST_F(LoadingTest, DecoderTypeFromExtension)
{
    // Case does not matter, dots in folder names are ignored, and the last extension must match as
    // a whole.
    const std::pair<const char*, int> cases[] = {
        {"Engine.WAV", 1}, {"music.MLN", 4},    {"a/b.c/track.ogg", 2}, {"x.Mpc", 3},
        {"noext", -1},     {"pack.tar.gz", -1}, {"a.wavx", -1},         {"a.", -1},
        {"a.w4v", -1},     {nullptr, -1},
    };
    // The null name needs a replacement text, since streaming a null char pointer is undefined.
    for (const auto& [name, type] : cases)
        EXPECT_EQ(MeltoUtils::GetDecoderTypeFromExtension(name), type) << (name ? name : "null");
}

TEST_F(LoadingTest, ReadWholeFileLooseAndFromTheArchive)
{
    // More than 65535 bytes, so a size cut to 16 bits would show.
    const std::string big(70000, 'q');
    writeFile("big.raw", big);
    writeFile("empty.raw", "");
    ASSERT_TRUE(runPython("import zipfile\n"
                          "with zipfile.ZipFile('file00a.bin', 'w') as z:\n"
                          "    z.writestr('SND/PACKED.RAW', b'packed bytes')\n"));
    ASSERT_EQ(FileSystemInterface::GetInstance()->SetArchive(path("file00a.bin").c_str(), true, true, false),
              0);

    unsigned char* block = nullptr;
    int32_t size = 0;
    ASSERT_TRUE(MeltoUtils::ReadWholeFile(path("big.raw").c_str(), block, size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), static_cast<std::size_t>(size)), big);
    // The caller owns the block after a successful read.
    MeltoFree(block);
    // Found without its folder and in another case than the stored SND/PACKED.RAW.
    ASSERT_TRUE(MeltoUtils::ReadWholeFile("packed.raw", block, size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), static_cast<std::size_t>(size)), "packed bytes");
    MeltoFree(block);

    // Keeps the messages of the expected failures out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(MeltoUtils::ReadWholeFile(path("empty.raw").c_str(), block, size));
    EXPECT_FALSE(MeltoUtils::ReadWholeFile(path("missing.raw").c_str(), block, size));
    testing::internal::GetCapturedStderr();
    // The variable still held the freed address from the last read, so failure has to clear it.
    EXPECT_EQ(block, nullptr);
}

} // namespace
} // namespace melto::test
