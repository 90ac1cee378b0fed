/*
 * Checks the static Timer against a clock that the tests move by hand, so that elapsed times are
 * exact and no test has to sleep. The usual course is to advance the fake clock, call tick and
 * compare getTime. Timer and the fake clock are shared by all tests, so the fixture sets both to a
 * known state beforehand and puts the speed and the system clock back afterwards.
 */
#include "engine/core/Timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/time.h>

using travik::os::Timer;

namespace
{

// The fake clock's reading in microseconds; the fixture resets it for each test.
std::uint64_t FakeMicroseconds = 0;

std::uint64_t fakeClock()
{
    return FakeMicroseconds;
}

void advanceMs(std::uint64_t milliseconds)
{
    FakeMicroseconds += milliseconds * 1000;
}

// Each test starts from a running timer at virtual time 0, speed 1, on a
// wall clock that moves only when told to.
class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A start other than zero keeps the wall clock (10700 ms) distinct from the timer's own
        // time, which is set to 0 below.
        FakeMicroseconds = 10'700'000;
        Timer::setClock(&fakeClock);
        Timer::initTimer();
        Timer::setSpeed(1.0f);
        Timer::setTime(0);
        ASSERT_FALSE(Timer::isStopped());
    }
    void TearDown() override
    {
        // Every test must leave its stops and starts balanced, since Timer is static and has no
        // instance to throw away.
        EXPECT_FALSE(Timer::isStopped());
        Timer::setSpeed(1.0f);
        Timer::setClock(nullptr);
    }
};

} // namespace

TEST_F(TimerTest, RealTimeIsWallClockMillisecondsInThirtyTwoBits)
{
    EXPECT_EQ(Timer::getRealTime(), 10700u);
    EXPECT_EQ(Timer::getMicroSeconds(), 10'700'000u);
    // 2^32 ms plus 5999 us is 2^32 + 5 whole milliseconds; cut to 32 bits, 5 remains.
    FakeMicroseconds = (std::uint64_t{1} << 32) * 1000 + 5999;
    EXPECT_EQ(Timer::getRealTime(), 5u);
}

TEST_F(TimerTest, SystemClockMatchesGettimeofday)
{
    Timer::setClock(nullptr);
    timeval before{};
    gettimeofday(&before, nullptr);
    // Taken between two direct readings, which bound it from both sides.
    const std::uint64_t reading = Timer::getMicroSeconds();
    timeval after{};
    gettimeofday(&after, nullptr);
    EXPECT_GE(reading, static_cast<std::uint64_t>(before.tv_sec) * 1000000u + before.tv_usec);
    EXPECT_LE(reading, static_cast<std::uint64_t>(after.tv_sec) * 1000000u + after.tv_usec);
}

TEST_F(TimerTest, TimeAdvancesOnlyAtTickScaledBySpeed)
{
    Timer::setSpeed(2.0f);
    Timer::tick();
    const std::uint32_t start = Timer::getTime();
    const std::uint32_t ticks = Timer::getTickCount();
    advanceMs(50);
    // The clock has moved by 50 ms, but getTime keeps the value of the last tick.
    EXPECT_EQ(Timer::getTime(), start);
    advanceMs(50);
    Timer::tick();
    // 100 ms at speed 2 give 200.
    EXPECT_EQ(Timer::getTime(), start + 200);
    EXPECT_EQ(Timer::getTickCount(), ticks + 1);
    EXPECT_FLOAT_EQ(Timer::getSpeed(), 2.0f);
}

TEST_F(TimerTest, SpeedChangeKeepsTimeContinuous)
{
    advanceMs(300);
    Timer::tick();
    EXPECT_EQ(Timer::getTime(), 300u);
    Timer::setSpeed(0.5f);
    EXPECT_EQ(Timer::getTime(), 300u);
    advanceMs(100);
    Timer::tick();
    // The new speed applies only from the change onwards: 300 + 100 x 0.5 = 350. Scaling the whole
    // 400 ms would give 200 instead.
    EXPECT_EQ(Timer::getTime(), 350u);
}

TEST_F(TimerTest, NegativeSpeedFreezesWithoutStopping)
{
    advanceMs(40);
    Timer::tick();
    Timer::setSpeed(-3.0f);
    // A negative speed is clamped to 0, so the 1000 ms below add nothing to the 40.
    EXPECT_EQ(Timer::getSpeed(), 0.0f);
    advanceMs(1000);
    Timer::tick();
    EXPECT_EQ(Timer::getTime(), 40u);
    EXPECT_FALSE(Timer::isStopped());
}

TEST_F(TimerTest, StopsNestAndTimeContinuesFromTheFirstStop)
{
    advanceMs(100);
    Timer::tick();
    Timer::stopTimer();
    advanceMs(100);
    Timer::tick();
    Timer::stopTimer();
    Timer::startTimer();
    // Two stops against one start: still stopped.
    EXPECT_TRUE(Timer::isStopped());
    advanceMs(100);
    Timer::tick();
    EXPECT_EQ(Timer::getTime(), 100u);

    Timer::startTimer();
    EXPECT_FALSE(Timer::isStopped());
    // The 200 ms that passed since the first stop are not made up for.
    EXPECT_EQ(Timer::getTime(), 100u);
    advanceMs(25);
    Timer::tick();
    EXPECT_EQ(Timer::getTime(), 125u);
}

TEST_F(TimerTest, StartWithoutStopHoldsTheTimeUntilAStop)
{
    advanceMs(10);
    Timer::tick();
    Timer::startTimer();
    // An unmatched start also counts as stopped; one stop cancels it.
    EXPECT_TRUE(Timer::isStopped());
    Timer::stopTimer();
    EXPECT_FALSE(Timer::isStopped());
}

TEST_F(TimerTest, PausedSleepDoesNotAdvanceTheTime)
{
    advanceMs(16);
    Timer::tick();
    Timer::stopTimer();
    advanceMs(1500);
    Timer::startTimer();
    Timer::tick();
    EXPECT_EQ(Timer::getTime(), 16u);
}

TEST_F(TimerTest, LongRunsKeepMillisecondPrecision)
{
    // Beyond 2^24 ms a float no longer holds every millisecond.
    const std::uint32_t elapsed = (1u << 24) + 1;
    advanceMs(elapsed);
    Timer::tick();
    // The value is 16777217, which a float would round to 16777216.
    EXPECT_EQ(Timer::getTime(), elapsed);
}

TEST_F(TimerTest, ScaledIntervalWrapsLikeTheTime)
{
    // A start other than zero shows that the wrapped interval is added to the time already set.
    Timer::setTime(7);
    Timer::setSpeed(4.0f);
    advanceMs(0x50000000u);
    Timer::tick();
    // 4 x 0x50000000 = 0x140000000, of which 0x40000000 remains within 32 bits.
    EXPECT_EQ(Timer::getTime(), 7u + 0x40000000u);
}
