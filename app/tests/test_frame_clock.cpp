// The launcher's frame clock: headless, the game's clock and the engine's
// timer both count presented frames, however long the frames take.
#include "app/shell/FrameClock.h"
#include "engine/core/Timer.h"
#include "game/base/GameClock.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

class FrameClock : public ::testing::Test
{
protected:
    void SetUp() override { nl::platform::reset(); }
    void TearDown() override
    {
        GameClock::SetSource({});
        travik::os::Timer::setClock(nullptr);
        travik::os::Timer::initVirtualTimer();
        nl::platform::reset();
    }
};

// Six frames a third of a second apart are 100 ms of the run for the game
// and for the engine's animations alike (the engine's timer used to read
// the wall clock, so pictures after slow frames differed between runs).
TEST_F(FrameClock, TheGameAndTheEngineTimerCountFramesNotTheWallClock)
{
    UseFrameClock();
    const std::uint32_t game0 = GameClock::Now();
    travik::os::Timer::tick();
    const std::uint32_t engine0 = travik::os::Timer::getTime();
    const std::uint64_t micros0 = travik::os::Timer::getMicroSeconds();
    for (int frame = 0; frame < 6; ++frame)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(55));
        nl::platform::windowPosted();
    }
    travik::os::Timer::tick();
    EXPECT_EQ(GameClock::Now() - game0, 100u);
    EXPECT_EQ(travik::os::Timer::getMicroSeconds() - micros0, 100000u);
    EXPECT_EQ(travik::os::Timer::getTime() - engine0, 100u);
    // 1,000,000 / 60 µs a frame: the 60th frame is exactly one second.
    for (int frame = 6; frame < 60; ++frame)
        nl::platform::windowPosted();
    EXPECT_EQ(FrameClockMicroseconds(), 1000000u);
}

} // namespace
