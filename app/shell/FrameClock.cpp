/*
 * Derives the run's time from the count of presented frames.
 */
#include "app/shell/FrameClock.h"

#include "engine/core/Timer.h"
#include "game/base/GameClock.h"
#include "platform/Platform.h"

std::uint64_t FrameClockMicroseconds()
{
    const auto frames = static_cast<std::uint64_t>(nl::platform::trace().framesPosted);
    // Multiplying before dividing keeps the fraction: 1 frame gives 16666 microseconds, 90 give
    // 1500000.
    return frames * 1000000u / 60u;
}

void UseFrameClock()
{
    GameClock::SetSource([] { return static_cast<std::uint32_t>(FrameClockMicroseconds() / 1000u); });
    travik::os::Timer::setClock(&FrameClockMicroseconds);
    travik::os::Timer::initVirtualTimer();
}
