#include "game/sound/CarSounds.h"
#include "game/sound/SoundManager.h"
#include "game/sound/tests/SoundTestSupport.h"

#include <numeric>

namespace
{

TEST(CarSoundsMath, InterpolationFilterAndBlowOffBands)
{
    EXPECT_FLOAT_EQ(CarSounds::InterpolateLinear(2500, 3000, 2750, 1.0f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(CarSounds::InterpolateLinearf(0.2f, 0.3f, 0.25f, 0.8f, 0.0f), 0.4f);
    // Flat-ended: (1 - cos(pi/2)) / 2 = 0.5 at the middle, 0.1464 a quarter in.
    EXPECT_FLOAT_EQ(CarSounds::InterpolateFlatEnded(0, 100, 50, 0.0f, 2.0f), 1.0f);
    EXPECT_NEAR(CarSounds::InterpolateFlatEnded(0, 100, 25, 0.0f, 1.0f), 0.1464466f, 1e-6);
    EXPECT_FLOAT_EQ(CarSounds::InterpolateFlatEnded(0, 100, 25, 3.0f, 3.0f), 3.0f);
    EXPECT_NEAR(CarSounds::InterpolateSine(0, 100, 50, 0.0f, 1.0f), 0.7071068f, 1e-6);

    // Cutoff 0.1: x = 2 - cos(0.1 pi) = 1.0489435, a = sqrt(x^2 - 1) - x.
    CarSounds sounds;
    sounds.SetRPMFilterCoefficients(0.1f);
    EXPECT_NEAR(sounds.GetFilterA(), -0.7322717f, 1e-5);
    EXPECT_NEAR(sounds.GetFilterB(), 0.2677283f, 1e-5);
    // y = b rpm - a y from 0: 0.2677 x 4000 = 1070.9, then 1854.9 ...
    EXPECT_EQ(sounds.FilterRPMValues(4000), 1070);
    EXPECT_EQ(sounds.FilterRPMValues(4000), 1855);

    CSInitParameters init(1, 1);
    init.maxRpm = 9000;
    init.initialRpm = 900;
    sounds.Init(&init);
    TurboSoundSettings turbo(3);
    sounds.AddTurboSounds(&turbo);
    EXPECT_EQ(sounds.GetBlowOffThresholds(), (std::vector<int>{0, 3000, 6000, 9000}));
    CarSounds fresh;
    fresh.AddTurboSounds(&turbo);
    EXPECT_TRUE(fresh.GetBlowOffThresholds().empty()) << "ignored before Init";
}

// The engine loops of one set, each a constant signal of its own level, so
// that the mix at any pitch is the sum of the loops' gains times their levels.
class CarSoundsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder() = soundtest::makeArchiveFolder({"mem_od_sfx_4na_idle.wav=1.0:dc0.1",
                                                 "mem_od_sfx_4na_limiter.wav=1.0:dc0.2",
                                                 "mem_od_sfx_4na_offhigh.wav=1.0:dc0.4"});
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    }
    static std::string& folder()
    {
        static std::string path;
        return path;
    }

    void SetUp() override
    {
        soundtest::startEngine();
        manager = std::make_unique<SoundManager>();
        manager->Init(folder(), true);
        for (const int id : {256, 257, 258})
        {
            manager->LoadSound(id);
        }
    }
    void TearDown() override
    {
        sounds.reset();
        manager.reset();
        soundtest::endEngine();
    }

    // Three loops over 800 to 7000 rpm overlapping at 2500-3000 and
    // 4500-5000.
    void start()
    {
        CSInitParameters init(3, 0);
        init.minRpm = 800;
        init.maxRpm = 7000;
        init.initialRpm = 800;
        init.onLoad.gain = 1.0f;
        const int low[] = {800, 2500, 4500};
        const int high[] = {3000, 5000, 7000};
        const int reference[] = {1000, 3000, 5000};
        for (int i = 0; i < 3; ++i)
        {
            init.onLoad.data[i] = manager->GetMeltoDataHandle(256 + i);
            init.onLoad.lowRpm[static_cast<std::size_t>(i)] = low[i];
            init.onLoad.highRpm[static_cast<std::size_t>(i)] = high[i];
            init.onLoad.referenceRpm[static_cast<std::size_t>(i)] = reference[i];
        }
        sounds = std::make_unique<CarSounds>();
        sounds->Init(&init);
    }

    // One frame at rpm under load; the mean level of its mix.
    double frame(int rpm, int state = 2)
    {
        CSUpdateParameters update;
        update.state = state;
        update.rpm = rpm;
        update.load = 1;
        sounds->Update(&update);
        const std::vector<short> mixed = soundtest::pass(0.01);
        return std::accumulate(mixed.begin(), mixed.end(), 0.0) / static_cast<double>(mixed.size());
    }

    std::unique_ptr<SoundManager> manager;
    std::unique_ptr<CarSounds> sounds;
};

TEST_F(CarSoundsTest, ASweepFromIdleToTheLimiterCrossFadesTheLoops)
{
    start();
    // Past the 0.25 s fade-in at idle.
    double idle = 0;
    for (int i = 0; i < 60; ++i)
    {
        idle = frame(1500);
    }
    ASSERT_GT(idle, 100.0) << "the idle loop is heard";
    // Levels relative to loop 0 alone (0.1): linear cross-fades over the
    // overlaps, one loop at full gain between them.
    struct SPoint
    {
        int rpm;
        double ratio;
    };
    const SPoint points[] = {{2000, 1.0}, {2750, 1.5}, {3500, 2.0}, {4750, 3.0}, {6000, 4.0}, {7000, 4.0}};
    std::size_t next = 0;
    for (int rpm = 1500; rpm <= 7000 && next < std::size(points); rpm += 10)
    {
        const double level = frame(rpm);
        if (rpm == points[next].rpm)
        {
            EXPECT_NEAR(level / idle, points[next].ratio, 0.02) << "at " << rpm << " rpm";
            ++next;
        }
    }
    EXPECT_EQ(next, std::size(points));
    // A pause fades the loops out over 0.2 s; running again brings them back.
    for (int i = 0; i < 30; ++i)
    {
        frame(7000, 1);
    }
    EXPECT_NEAR(frame(7000, 1), 0.0, 1.0);
    for (int i = 0; i < 30; ++i)
    {
        frame(7000);
    }
    EXPECT_NEAR(frame(7000) / idle, 4.0, 0.02);
    frame(7000, 0);
    for (int i = 0; i < 30; ++i)
    {
        frame(7000, 0);
    }
    EXPECT_NEAR(frame(7000, 0), 0.0, 1.0) << "stopped";
}

TEST_F(CarSoundsTest, ABlowOffPlaysTheSampleOfItsThird)
{
    // Maximum 9000: thirds at 3000 and 6000; a blow-off fires when the load
    // drops to 0 inside (0, 9000).
    struct SCase
    {
        int rpm;
        int sample;
    };
    for (const SCase c : {SCase{2000, 0}, SCase{3000, 0}, SCase{5000, 1}, SCase{8000, 2}, SCase{9000, -1}})
    {
        CSInitParameters init(0, 0);
        init.minRpm = 800;
        init.maxRpm = 9000;
        sounds = std::make_unique<CarSounds>();
        sounds->Init(&init);
        TurboSoundSettings turbo(3);
        for (int i = 0; i < 3; ++i)
        {
            turbo.blowOffData[i] = manager->GetMeltoDataHandle(256 + i);
        }
        sounds->AddTurboSounds(&turbo);
        CSUpdateParameters update;
        update.state = 2;
        update.rpm = c.rpm;
        update.load = 1;
        sounds->Update(&update);
        EXPECT_EQ(sounds->GetCurrentBlowOff(), -1);
        update.load = 0;
        sounds->Update(&update);
        EXPECT_EQ(sounds->GetCurrentBlowOff(), c.sample) << c.rpm;
        sounds.reset();
    }
}

TEST_F(CarSoundsTest, PlayingLoopsKeepTheirRangeWithinTheMargin)
{
    start();
    double idle = 0;
    for (int i = 0; i < 60; ++i)
    {
        idle = frame(1500);
    }
    for (int rpm = 1500; rpm <= 3500; rpm += 10)
    {
        frame(rpm);
    }
    ASSERT_NEAR(frame(3500) / idle, 2.0, 0.02) << "loop 1 alone";
    // 21 below loop 1's low end it is out of range and left alone, still at
    // full gain, while loop 0 comes back in full.
    // (The mixer ramps a new gain over a frame: the second frame is steady.)
    frame(2479);
    EXPECT_NEAR(frame(2479) / idle, 3.0, 0.02);
    // 20 below it is still in range (it plays), at gain 0.
    frame(2480);
    EXPECT_NEAR(frame(2480) / idle, 1.0, 0.02);
}

} // namespace
