#pragma once

#include <cstdint>

namespace travik::os
{

// The wall clock and the engine's virtual time: the time that animations,
// the GUI and the scene see. The virtual time advances only at tick (once per
// device frame), scaled by the speed, and stands still while stopped. Used
// from the main thread.
class Timer
{
public:
    // A wall clock in microseconds since the epoch.
    using Clock = std::uint64_t (*)();

    // Milliseconds in 32-bit arithmetic; wraps about every 49.7 days.
    static std::uint32_t getRealTime();
    static std::uint64_t getMicroSeconds();

    static void initTimer();
    static void initVirtualTimer();

    static std::uint32_t getTime();
    static void setTime(std::uint32_t time);
    // Negative speeds count as 0; the virtual time stays continuous.
    static void setSpeed(float speed);
    static float getSpeed();

    // Stops nest: every stop needs its own start before the time runs again.
    static void stopTimer();
    static void startTimer();
    static bool isStopped();

    static void tick();
    static std::uint32_t getTickCount();

    // Replaces the wall clock (tests drive the timer this way); null restores
    // the system clock.
    static void setClock(Clock clock);
};

} // namespace travik::os
