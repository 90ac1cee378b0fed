// The output driver against a PCM channel in memory, and through the
// headless sink into a WAV file that sox measures.
#include "audio/output/DriverQSA.h"
#include "audio/testing/FakePcm.h"
#include "audio/testing/RunCommand.h"
#include "platform/PcmOutput.h"
#include "platform/Platform.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace melto
{
namespace
{

using nl::platform::kPcmRate32000;
using nl::platform::kPcmRate44100;
using nl::platform::kPcmRate48000;
using test::FakePcm;

class Driver : public testing::Test
{
protected:
    void SetUp() override { FakePcm::reset(); }

    std::unique_ptr<DriverQSA> open() { return std::make_unique<DriverQSA>(FakePcm::api(), false); }

    static DriverCallbackSourceInterface* stereoSource(DriverQSA& driver, int rate = 32000)
    {
        TrackParams track{2, rate, 16, 0};
        return static_cast<DriverCallbackSourceInterface*>(driver.CreateDriverSource(&track, nullptr, 0));
    }
};

TEST_F(Driver, ChoosesTheRateAndTheConversionStep)
{
    const struct
    {
        unsigned rates;
        int minRate, maxRate;
        int expectedRate;
        bool converting;
        int step;
    } cases[] = {
        {kPcmRate32000 | kPcmRate48000, 0, 0, 48000, true, 10922},
        {kPcmRate32000 | kPcmRate44100, 0, 0, 32000, false, 16384},
        {kPcmRate44100, 0, 0, 44100, true, 11888},
        // None of the preferred rates: the supported rate nearest the mixer's.
        {0, 8000, 22050, 22050, true, 23777},
        {0, 96000, 192000, 96000, true, 5461},
    };
    for (const auto& c : cases)
    {
        FakePcm::reset();
        FakePcm::get().rates = c.rates;
        FakePcm::get().minRate = c.minRate;
        FakePcm::get().maxRate = c.maxRate;
        auto driver = open();
        EXPECT_EQ(FakePcm::get().params.rate, c.expectedRate);
        EXPECT_EQ(driver->GetDeviceRate(), c.expectedRate);
        EXPECT_EQ(driver->IsConverting(), c.converting);
        EXPECT_EQ(driver->GetConversionStep(), c.step);
        EXPECT_TRUE(driver->IsActive());
    }
}

TEST_F(Driver, SetsUpTheChannelAndPreFillsIt)
{
    auto driver = open();
    const auto& params = FakePcm::get().params;
    EXPECT_EQ(params.format, nl::platform::kPcmFormatS16LE);
    EXPECT_EQ(params.startMode, nl::platform::kPcmStartFull);
    EXPECT_EQ(params.stopMode, nl::platform::kPcmStopUnderrun);
    EXPECT_EQ(params.fragmentSize, 4096);
    EXPECT_EQ(params.maxFragments, 2);
    EXPECT_STREQ(params.subchannelName, "Wave playback channel");
    EXPECT_EQ(FakePcm::get().writes, 2) << "one write per device fragment before the thread starts";
    EXPECT_EQ(DriverCallbackSourceInterface::GetDriverCallbackPeriod(), 524) << "1024 / 32000 s in Q14";
}

TEST_F(Driver, ARefusedOrUnusableChannelLeavesTheDriverInactive)
{
    FakePcm::get().openResult = -1;
    auto refused = open();
    EXPECT_FALSE(refused->IsActive());
    EXPECT_EQ(FakePcm::get().writes, 0);
    EXPECT_EQ(stereoSource(*refused), nullptr);

    FakePcm::reset();
    FakePcm::get().rates = 0; // no rate at all: nothing to divide by
    auto rateless = open();
    EXPECT_FALSE(rateless->IsActive());
    std::vector<short> out(64, 7);
    rateless->FillBuffer(out.data(), 32);
    EXPECT_EQ(out[0], 7) << "an inactive driver leaves the output untouched";

    FakePcm::reset();
    FakePcm::get().setupResult = -1;
    EXPECT_FALSE(open()->IsActive());
}

TEST_F(Driver, ConvertsTo48kHzByLinearInterpolation)
{
    FakePcm::get().rates = kPcmRate48000;
    auto driver = open();
    auto* source = stereoSource(*driver);
    std::vector<short> block;
    for (int i = 0; i < 8000; ++i)
    {
        block.push_back(static_cast<short>(i * 4));
        block.push_back(static_cast<short>(-i * 4));
    }
    source->UploadData(block.data(), static_cast<int>(block.size() * 2));
    source->Play();
    // The two pre-filled fragments (2048 device frames) converted two mixing
    // passes of silence; the source's frames follow them in the mixer stream.
    const int frames = 2000;
    std::vector<short> out(2 * frames);
    driver->FillBuffer(out.data(), frames);
    const auto stream = [](long g) { return g < 2048 ? 0L : 4 * (g - 2048); };
    // Device frame K interpolates between mixer frames i - 1 and i, i = (K x 10922) >> 14.
    for (int k = 0; k < frames; ++k)
    {
        const long position = (2048L + k) * 10922;
        const long i = position >> 14;
        const long f = position & 16383;
        const long before = i > 0 ? stream(i - 1) : 0;
        ASSERT_EQ(out[static_cast<std::size_t>(2 * k)], before + ((f * (stream(i) - before)) >> 14)) << k;
    }
    EXPECT_GT(out[2 * (frames - 1)], 1000);
}

TEST_F(Driver, SuspendWritesNothingAndResumeFadesIn)
{
    auto driver = open();
    auto* source = stereoSource(*driver);
    std::vector<short> block(2 * 16000, 10000);
    source->UploadData(block.data(), static_cast<int>(block.size() * 2));
    source->Play();
    driver->DoCallback();
    EXPECT_EQ(FakePcm::get().writes, 3);
    driver->Suspend();
    driver->DoCallback();
    EXPECT_EQ(FakePcm::get().writes, 3);
    EXPECT_EQ(FakePcm::get().pauses, 1);
    driver->Resume();
    EXPECT_EQ(FakePcm::get().resumes, 1);
    FakePcm::get().written.clear();
    driver->DoCallback();
    const auto& written = FakePcm::get().written;
    ASSERT_EQ(written.size(), 2048u);
    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ(written[static_cast<std::size_t>(2 * k)], 10000 * k / 1024) << k;
    FakePcm::get().written.clear();
    driver->DoCallback();
    EXPECT_EQ(FakePcm::get().written[0], 10000) << "only one fragment fades in";
}

// The fade-in after a resume weighs each sample by its place in the pass:
// products of a loud sample and a place past 65536 need more than 32 bits.
TEST_F(Driver, ResumeFadesInALongPassWithoutOverflow)
{
    auto driver = open();
    auto* source = stereoSource(*driver);
    std::vector<short> block(2 * 80000, 30000);
    source->UploadData(block.data(), static_cast<int>(block.size() * 2));
    source->Play();
    driver->Suspend();
    driver->Resume();
    std::vector<short> out(2 * 80000);
    driver->FillBuffer(out.data(), 80000);
    for (const int k : {0, 1, 40000, 71583, 79999})
        EXPECT_EQ(out[static_cast<std::size_t>(2 * k)], 30000LL * k / 80000) << k;
}

TEST_F(Driver, RecoversAfterAShortWrite)
{
    auto driver = open();
    FakePcm::get().shortWriteAt = 3;
    FakePcm::get().status = nl::platform::kPcmStatusUnderrun;
    driver->DoCallback(); // status not running: recovery prepares and refills
    EXPECT_EQ(FakePcm::get().prepares, 2);
    EXPECT_EQ(FakePcm::get().writes, 3) << "the refill stops at the short write";
    FakePcm::get().status = nl::platform::kPcmStatusRunning;
    driver->DoCallback();
    EXPECT_EQ(FakePcm::get().writes, 4);
    FakePcm::get().shortWriteAt = 5;
    driver->DoCallback(); // short write while running: refill without prepare
    EXPECT_EQ(FakePcm::get().prepares, 2);
    EXPECT_EQ(FakePcm::get().writes, 7);
}

TEST_F(Driver, DestroysSourcesInAndOutOfItsList)
{
    auto driver = open();
    auto* listed = stereoSource(*driver);
    driver->DestroyDriverSource(listed);
    TrackParams track{2, 32000, 16, 0};
    auto* stray = MeltoNew<DriverQSASource>(&track, nullptr, 99u);
    driver->DestroyDriverSource(stray); // not in the list: still destroyed (the leak check sees it)
    driver->DestroyDriverSource(nullptr);
}

// The output thread waits inside the device write until the channel has
// room, up to a fragment's time; meanwhile the game's thread starts, places
// and ends sounds, and must not wait with it.
TEST_F(Driver, GameThreadCallsReturnWhileTheDeviceWriteIsBlocked)
{
    auto driver = open();
    test::WriteGate& gate = test::WriteGate::get();
    gate.close();
    std::thread output([&] { driver->DoCallback(); });
    const bool writing = gate.waitForWriter();

    const bool returnedWhileBlocked = gate.returnsWhileHeld(
        [&]
        {
            auto* source = stereoSource(*driver);
            const float position[3] = {4.0f, 0.0f, -2.0f};
            driver->Set3DParameter(DRIVER_3D_LISTENER_POSITION, const_cast<float*>(position));
            driver->DestroyDriverSource(source);
        });
    output.join();
    ASSERT_TRUE(writing) << "the output thread never reached the device write";
    EXPECT_TRUE(returnedWhileBlocked) << "the game's thread waited on the device write";
    EXPECT_EQ(FakePcm::get().writes, 3) << "the held fragment was written once the channel had room";
}

using test::runCommand;

double statValue(const std::string& stats, const std::string& name)
{
    const auto at = stats.find(name);
    if (at == std::string::npos)
        return NAN;
    return std::stod(stats.substr(stats.find(':', at) + 1));
}

TEST(HeadlessSink, AToneComesOutAs32kHzStereoInAWavThatSoxReads)
{
    const std::string path = testing::TempDir() + "melto_tone_" + std::to_string(getpid()) + ".wav";
    nl::platform::PcmSinkOptions options;
    options.recordPath = path;
    nl::platform::setPcmSinkOptions(options);

    // One second of a 1 kHz tone at half scale, mono, queued on one source.
    std::vector<short> tone(32000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<short>(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * i / 32000.0)));
    {
        DriverQSA driver(nl::platform::pcmOutput());
        ASSERT_TRUE(driver.IsActive());
        TrackParams track{1, 32000, 16, 32000};
        auto* source = driver.CreateDriverSource(&track, nullptr, 0);
        source->UploadData(tone.data(), static_cast<int>(tone.size() * 2));
        source->Play();
        while (source->GetState() == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        driver.DestroyDriverSource(source);
    }
    EXPECT_EQ(runCommand("sox --i -r " + path), "32000\n");
    EXPECT_EQ(runCommand("sox --i -c " + path), "2\n");
    EXPECT_EQ(runCommand("sox --i -b " + path), "16\n");

    // Find the tone in the recording and measure half a second from its middle.
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u + 32000u * 4u);
    std::size_t first = 0;
    const auto* samples = reinterpret_cast<const short*>(bytes.data() + 44);
    while (first < (bytes.size() - 44) / 4 && samples[2 * first] == 0 && samples[2 * first + 1] == 0)
        ++first;
    const std::string stats =
        runCommand("sox " + path + " -n trim " + std::to_string(first + 8000) + "s 16000s remix 1 stat");
    // Panned to the centre: 16384 x 0.7071 = 11585 of 32768 at the peak, an RMS of 0.25.
    EXPECT_NEAR(statValue(stats, "Maximum amplitude"), 11585.0 / 32768.0, 0.002) << stats;
    EXPECT_NEAR(statValue(stats, "RMS     amplitude"), 0.25, 0.002) << stats;
    EXPECT_NEAR(statValue(stats, "Rough   frequency"), 1000.0, 10.0) << stats;
    EXPECT_NEAR(statValue(stats, "Minimum amplitude"), -11585.0 / 32768.0, 0.002) << stats;
    std::remove(path.c_str());
}

} // namespace
} // namespace melto

namespace melto
{
namespace
{

class DesktopOutput : public testing::Test
{
protected:
    void SetUp() override { nl::platform::setBackend(nl::platform::Backend::Desktop); }
    void TearDown() override
    {
        nl::platform::setBackend(nl::platform::Backend::Headless);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

TEST_F(DesktopOutput, PlaysThroughSdlAudio)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    nl::platform::setPcmSinkOptions({});
    DriverQSA driver(nl::platform::pcmOutput());
    ASSERT_TRUE(driver.IsActive());
    EXPECT_EQ(driver.GetDeviceRate(), 48000) << "SDL converts any rate: the driver takes its first choice";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(nl::platform::pcmSinkFramesWritten(), 0) << "nothing went to the pacing sink";
}

// The output thread waits inside a write for the queue to drain; a pause
// from the game's thread stops the draining, and must end that wait too,
// or the thread would stay there until a resume (and a shutdown meanwhile
// would wait on it for ever).
TEST_F(DesktopOutput, APauseEndsAWriteWaitingForRoom)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    using namespace nl::platform;
    const PcmApi& pcm = pcmOutput();
    PcmDevice* device = nullptr;
    int card = 0;
    int number = 0;
    ASSERT_EQ(pcm.openPreferred(&device, &card, &number, kPcmOpenPlayback), 0);
    ASSERT_NE(device, nullptr);
    PcmChannelParams params;
    params.rate = 48000;
    params.minFragments = 1;
    params.maxFragments = 2;
    ASSERT_EQ(pcm.params(device, &params), 0);
    ASSERT_EQ(pcm.prepare(device, kPcmChannelPlayback), 0);
    PcmChannelSetup setup;
    ASSERT_EQ(pcm.setup(device, &setup), 0);

    // Two seconds in one write: it starts the channel and then waits for all
    // but two fragments to play.
    std::vector<short> audio(2 * 96000, 1000);
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    std::thread output(
        [&]
        {
            pcm.write(device, audio.data(), static_cast<int>(audio.size() * 2));
            {
                std::lock_guard lock(mutex);
                returned = true;
            }
            changed.notify_all();
        });
    PcmChannelStatus status;
    do
        pcm.status(device, &status);
    while (status.status != kPcmStatusRunning);
    pcm.pause(device);
    bool endedByThePause = false;
    {
        // The limit only keeps a failing run from hanging.
        std::unique_lock lock(mutex);
        endedByThePause = changed.wait_for(lock, std::chrono::seconds(10), [&] { return returned; });
    }
    pcm.resume(device);
    output.join();
    EXPECT_TRUE(endedByThePause) << "the write went on waiting for room on a paused channel";
    pcm.close(device);
}

TEST_F(DesktopOutput, WithoutASoundDeviceFallsBackToThePacingSink)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    nl::platform::setPcmSinkOptions({});
    DriverQSA driver(nl::platform::pcmOutput());
    ASSERT_TRUE(driver.IsActive());
    EXPECT_EQ(driver.GetDeviceRate(), 32000);
    EXPECT_GT(nl::platform::pcmSinkFramesWritten(), 0);
}

} // namespace
} // namespace melto
