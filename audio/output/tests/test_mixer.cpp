// The mixing pass against hand-computed Q14 values.
#include "audio/output/DriverQSA.h"
#include "audio/testing/FakePcm.h"

#include <gtest/gtest.h>

#include <vector>

namespace melto
{
namespace
{

using test::FakePcm;

// Drives the driver's mixer by hand: a test creates sources, queues sample blocks on them, pulls
// stereo frames through FillBuffer and compares them with results worked out in integer
// arithmetic. Gains, steps and fractions are in Q14, where 16384 stands for 1.0, and products are
// shifted right by 14, which rounds down. Ramps and read positions carry over from one pass to the
// next, so how a test splits its frames into passes is part of what it checks. The driver is a
// member and opens its channel before SetUp runs, so the reset clears the record of that opening.
class Mixer : public testing::Test
{
protected:
    void SetUp() override { FakePcm::reset(); }

    DriverCallbackSourceInterface* source(int channels, int rate, int bits = 16)
    {
        TrackParams track{channels, rate, bits, 0};
        auto* created =
            static_cast<DriverCallbackSourceInterface*>(driver->CreateDriverSource(&track, nullptr, 0));
        // An ASSERT would not compile here, because it returns without a value and this helper
        // must return the source.
        EXPECT_NE(created, nullptr);
        return created;
    }

    std::vector<short> mix(int frames)
    {
        std::vector<short> out(static_cast<std::size_t>(frames) * 2, 0);
        driver->FillBuffer(out.data(), frames);
        return out;
    }

    static std::vector<short> constant(int frames, short left, short right)
    {
        std::vector<short> block;
        for (int i = 0; i < frames; ++i)
        {
            block.push_back(left);
            block.push_back(right);
        }
        return block;
    }

    static void upload(DriverCallbackSourceInterface* s, std::vector<short>& block)
    {
        // The size is in bytes, not frames: 512 stereo frames are 1024 shorts, or 2048 bytes.
        s->UploadData(block.data(), static_cast<int>(block.size() * sizeof(short)));
    }

    std::unique_ptr<DriverQSA> driver = std::make_unique<DriverQSA>(FakePcm::api(), false);
};

TEST_F(Mixer, StereoAt32kHzIsCopiedBitExact)
{
    auto* s = source(2, 32000);
    std::vector<short> block;
    for (int i = 0; i < 512; ++i)
    {
        // The left channel climbs from -32768 to 32129 and the right falls from 32767 to 1596, so
        // a gain slightly below 1.0 or a swap of the channels would show.
        block.push_back(static_cast<short>(i * 127 - 32768));
        block.push_back(static_cast<short>(32767 - i * 61));
    }
    upload(s, block);
    s->Play();
    // The pass asks for exactly the queued 512 frames. A longer one would find the queue dry and
    // fade its last frames, and the copy would no longer be exact.
    const auto out = mix(512);
    EXPECT_EQ(s->GetStep(), 16384);
    EXPECT_EQ(out, block);
    EXPECT_EQ(s->GetByteOffset(), 512 * 4);
    EXPECT_EQ(s->GetState(), 3) << "the queue ran dry exactly at the end of the pass";
}

TEST_F(Mixer, MonoSourceIsPannedToTheCentre)
{
    auto* s = source(1, 32000);
    std::vector<short> block(256, 20000);
    upload(s, block);
    s->Play();
    const auto out = mix(256);
    // Constant-power centre: sqrt(0.5) in Q14 is 11585.
    const short expected = static_cast<short>((20000 * 11585) >> 14);
    // 20000 x 11585 = 231700000, which the shift brings down to 14141 on both sides.
    for (int j = 0; j < 256; ++j)
    {
        ASSERT_EQ(out[2 * j], expected) << j;
        ASSERT_EQ(out[2 * j + 1], expected) << j;
    }
}

TEST_F(Mixer, At22050HzTheInterpolatingFillSteps11289)
{
    auto* s = source(2, 22050);
    std::vector<short> block;
    for (int i = 0; i < 1000; ++i)
    {
        block.push_back(static_cast<short>((i * 37) % 2000 - 1000));
        block.push_back(static_cast<short>(i * 13));
    }
    upload(s, block);
    s->Play();
    const auto out = mix(256);
    ASSERT_EQ(s->GetStep(), 11289);
    for (int j = 0; j < 256; ++j)
    {
        // The step is 22050 / 32000 x 16384 = 11289.6, cut to 11289. For j = 2 the position is
        // 22578: source frame 1 and fraction 6194. On the left that lies between -963 and -926,
        // giving -963 + 13 = -950. Where the left data wraps from 998 to -965 the difference is
        // negative, and the shift still rounds down.
        const long e = static_cast<long>(j) * 11289;
        const long i = e >> 14;
        const long f = e & 16383;
        for (int c = 0; c < 2; ++c)
        {
            const int a = block[static_cast<std::size_t>(2 * i + c)];
            const int b = block[static_cast<std::size_t>(2 * i + 2 + c)];
            ASSERT_EQ(out[static_cast<std::size_t>(2 * j + c)], a + ((f * (b - a)) >> 14)) << j;
        }
    }
    // The next pass continues where the first one stopped.
    const auto next = mix(1);
    // 256 x 11289 = 2889984 is source frame 176 and fraction 6400. The fraction must survive
    // between passes: with it the left sample is -488 + 14 = -474, without it -488.
    const long e = 256L * 11289;
    const int a = block[static_cast<std::size_t>(2 * (e >> 14))];
    const int b = block[static_cast<std::size_t>(2 * (e >> 14) + 2)];
    EXPECT_EQ(next[0], a + (((e & 16383) * (b - a)) >> 14));
}

// A file may declare any sampling rate up to 2^31 - 1 Hz: so many source
// frames per output frame pass over a short queue in one long pass, without
// sizing anything by the distance stepped.
TEST_F(Mixer, RatesFarAboveTheMixerStepOverTheQueue)
{
    // One output frame steps over about 67109 source frames, far beyond the 64 queued. The Q14
    // step is about 1.1 x 10^9, and pitch 2 doubles it past the range of a signed 32-bit integer.
    for (const auto& [channels, pitch] : {std::pair{1, 1.0f}, {2, 1.0f}, {1, 2.0f}, {2, 2.0f}})
    {
        SCOPED_TRACE(testing::Message() << channels << " channels, pitch " << pitch);
        auto* s = source(channels, 2147483647);
        s->SetPitch(pitch);
        std::vector<short> block(static_cast<std::size_t>(64 * channels), 12000);
        upload(s, block);
        s->Play();
        EXPECT_EQ(mix(20000), std::vector<short>(40000, 0));
        EXPECT_EQ(s->GetState(), 3) << "the pass used the whole queue";
        // Uploading to a drained source sets it playing again, so the second pass needs no call to
        // Play.
        upload(s, block);
        EXPECT_EQ(mix(20000), std::vector<short>(40000, 0));
        driver->DestroyDriverSource(s);
    }
}

TEST_F(Mixer, TheByteOffsetStaysWithinOneLengthPastTwoToThe31)
{
    // Built without the helper, which passes 0 as the last field; here 1000 frames of 4 bytes give
    // the length of 4000 bytes at which the offset wraps.
    TrackParams track{2, 32000, 16, 1000};
    auto* s = static_cast<DriverCallbackSourceInterface*>(driver->CreateDriverSource(&track, nullptr, 0));
    std::vector<short> block = constant(512, 100, 100);
    upload(s, block);
    s->Play();
    // The pass adds 2048 bytes, and 2147483547 + 2048 = 2147485595 no longer fits a signed 32-bit
    // integer.
    s->SetByteOffset(2147483647 - 100);
    mix(512);
    // (2^31 - 1 - 100 + 512 x 4) mod (1000 x 4), by hand.
    EXPECT_EQ(s->GetByteOffset(), 1595);
    driver->DestroyDriverSource(s);
}

TEST_F(Mixer, PitchAndGainAreClamped)
{
    auto* s = source(2, 32000);
    s->SetPitch(2.5f);
    EXPECT_FLOAT_EQ(s->GetPitch(), 2.0f);
    s->SetPitch(-1.0f);
    // The lower limit is one Q14 unit, so the pitch never reaches zero.
    EXPECT_FLOAT_EQ(s->GetPitch(), 1.0f / 16384.0f);
    s->SetGain(1.5f);
    EXPECT_FLOAT_EQ(s->GetGain(), 1.0f);
    s->SetGain(-0.2f);
    EXPECT_FLOAT_EQ(s->GetGain(), 0.0f);
}

TEST_F(Mixer, TheSumSaturates)
{
    auto* a = source(2, 32000);
    auto* b = source(2, 32000);
    auto block = constant(64, 30000, -30000);
    upload(a, block);
    upload(b, block);
    a->Play();
    b->Play();
    // The sums are 60000 and -60000; wrapping to 16 bits instead of clamping would turn the first
    // into -5536.
    const auto out = mix(64);
    for (int j = 0; j < 64; ++j)
    {
        ASSERT_EQ(out[2 * j], 32767);
        ASSERT_EQ(out[2 * j + 1], -32768);
    }
}

TEST_F(Mixer, PauseThenPlayRampsUpOver96Frames)
{
    auto* s = source(2, 32000);
    auto block = constant(4096, 10000, -10000);
    upload(s, block);
    s->Play();
    mix(64); // first fill: full gain at once
    s->Pause();
    EXPECT_EQ(s->GetState(), 2);
    EXPECT_TRUE(mix(64) == std::vector<short>(128, 0)) << "a paused source is silent";
    s->Play();
    const auto out = mix(256);
    ASSERT_EQ(s->GetRampLength(), 96);
    for (int j = 0; j < 256; ++j)
    {
        // 16384 / 96 = 170 per frame; the gain rests at 96 x 170 until the pass ends.
        const int gain = j < 96 ? 170 * (j + 1) : 170 * 96;
        // Frame 0 has gain 170 and gives 103 on the left but -104 on the right, since the shift
        // rounds down. From frame 95 the gain is 16320, not 16384, so the left stays at 9960 until
        // the next pass.
        ASSERT_EQ(out[2 * j], (10000 * gain) >> 14) << j;
        ASSERT_EQ(out[2 * j + 1], (-10000 * gain) >> 14) << j;
    }
    const auto after = mix(1);
    EXPECT_EQ(after[0], 10000) << "the next pass starts at the target";
}

TEST_F(Mixer, ADryQueueFadesOutAndReportsStopped)
{
    auto* s = source(2, 32000);
    auto block = constant(200, 10000, 10000);
    upload(s, block);
    s->Play();
    const auto out = mix(256);
    // Fade over the last 96 of the 200 frames: from frame 104 the gain falls by 16384 / 96 = 170.
    for (int j = 0; j < 256; ++j)
    {
        int gain = 16384;
        // The fade is placed to end with the data: frame 104 has gain 16214, and frame 199, the
        // last one queued, has gain 64 and still sounds as 39.
        if (j >= 104)
            gain = 16384 - 170 * (j - 103);
        const int expected = j < 200 ? (10000 * gain) >> 14 : 0;
        ASSERT_EQ(out[2 * j], expected) << j;
    }
    EXPECT_EQ(s->GetState(), 3);
    auto more = constant(32, 5000, 5000);
    upload(s, more);
    EXPECT_EQ(s->GetState(), 1);
    EXPECT_NE(mix(32)[0], 0) << "uploading makes the source audible again";
}

TEST_F(Mixer, EightBitDataIsNeverMixed)
{
    auto* s = source(1, 32000, 8);
    std::vector<unsigned char> block(400, 200);
    s->UploadData(block.data(), static_cast<int>(block.size()));
    s->Play();
    // The source counts as playing throughout, but it adds nothing to the mix and its 400 bytes
    // stay unread.
    EXPECT_EQ(mix(100), std::vector<short>(200, 0));
    EXPECT_EQ(s->GetByteOffset(), 0);
    EXPECT_FALSE(s->NeedData() && s->GetState() == 3) << "the queue did not move";
    EXPECT_EQ(s->GetState(), 1);
}

TEST_F(Mixer, RampAcrossTwoBlocksHasNoJump)
{
    auto* s = source(2, 32000);
    auto first = constant(300, 8000, 8000);
    upload(s, first);
    s->Play();
    mix(256);
    s->SetGain(0.5f);
    auto second = constant(300, 8000, 8000);
    // Queued before the pass, this block leaves 244 frames over, so no fade for a dry queue mixes
    // with the gain ramp.
    upload(s, second);
    const auto out = mix(100); // 44 frames of the first block, 56 of the second, one 96-frame ramp
    int previous = out[0];
    for (int j = 0; j < 100; ++j)
    {
        const int gain =
            j < 96 ? 16384 + ((8192 - 16384) / 96) * (j + 1) : 16384 + ((8192 - 16384) / 96) * 96;
        // The step of -85.33 is cut to -85, so the ramp rests at 8224, just above the target of
        // 8192, and the output at 4015. Across the block boundary, frames 43 and 44 go from 6173
        // to 6132, one ordinary step.
        ASSERT_EQ(out[2 * j], (8000 * gain) >> 14) << j;
        ASSERT_LE(out[2 * j], previous);
        ASSERT_GE(out[2 * j], 4000) << "the gain never passes its target";
        previous = out[2 * j];
    }
}

TEST_F(Mixer, FreeDisposableDataKeepsTheSafetyMargin)
{
    // Passes of 1024 frames (524 in Q14 seconds) at 32 kHz: 1025 mixer frames
    // and 1026 source frames per pass, a margin of 3 x 2 x 1027 = 6162 bytes.
    auto* s = source(1, 32000);
    // Different levels in the blocks let the output show which one a frame came from.
    std::vector<short> a(4000, 1000);
    std::vector<short> b(4000, 2000);
    std::vector<short> c(4000, 3000);
    for (auto* block : {&a, &b, &c})
        s->UploadData(block->data(), 8000);
    s->Play();
    int buffers = 0;
    int bytes = 0;
    s->FreeDisposableData(20000, buffers, bytes);
    // The two newest blocks go whole; the oldest is cut at the margin's end.
    EXPECT_EQ(buffers, 2);
    // That is 17838 of the 24000 queued bytes, less than the 20000 asked for, because the margin
    // takes precedence.
    EXPECT_EQ(bytes, 8000 + 8000 + (8000 - 6162));
    ASSERT_TRUE(s->NeedData());
    std::vector<short> d(100, 4000);
    s->UploadData(d.data(), 200);
    // 6162 bytes are 3081 mono frames, and with the new 100 the pass drains the queue exactly, so
    // the last frame still has full gain.
    const auto out = mix(3081 + 100);
    const short fromA = static_cast<short>((1000 * 11585) >> 14);
    const short fromD = static_cast<short>((4000 * 11585) >> 14);
    EXPECT_EQ(out[0], fromA);
    EXPECT_EQ(out[2 * 3080], fromA) << "the margin's last frame plays";
    EXPECT_EQ(out[2 * 3081], fromD) << "then the block queued after the drop";
    EXPECT_EQ(out[2 * 3180], fromD);
}

TEST_F(Mixer, FreeDisposableDataKeepsAQueueWithinTheMargin)
{
    auto* s = source(1, 32000);
    std::vector<short> a(1000, 1000);
    s->UploadData(a.data(), 2000);
    s->Play();
    // Starting at -1 shows that the call itself writes both zeros.
    int buffers = -1;
    int bytes = -1;
    // The 2000 queued bytes are fewer than the 6162 of the margin, so nothing can be given up
    // however much is asked for.
    s->FreeDisposableData(100000, buffers, bytes);
    EXPECT_EQ(buffers, 0);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(mix(500)[20], (1000 * 11585) >> 14) << "nothing was dropped from under the read position";
}

} // namespace
} // namespace melto
