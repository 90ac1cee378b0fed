#include "engine/core/Timer.h"

#include <cmath>
#include <sys/time.h>

namespace travik::os
{

namespace
{

std::uint64_t systemClock()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_usec);
}

Timer::Clock CurrentClock = &systemClock;
std::int32_t StopCounter = 0;
std::uint32_t LastVirtualTime = 0;
std::uint32_t StaticTime = 0;
std::uint32_t StartRealTime = 0;
float Speed = 1.0f;
// 0 never names a tick: records stamped 0 (never visited) must not pass for
// visited in the current tick, before the first tick or after a wrap.
std::uint32_t TickCount = 1;

} // namespace

std::uint32_t Timer::getRealTime()
{
    return static_cast<std::uint32_t>(getMicroSeconds() / 1000u);
}

std::uint64_t Timer::getMicroSeconds()
{
    return CurrentClock();
}

void Timer::initTimer()
{
    initVirtualTimer();
}

void Timer::initVirtualTimer()
{
    StaticTime = getRealTime();
    StartRealTime = StaticTime;
}

// The elapsed wall time is scaled in double precision: a float would round
// the milliseconds once a frame lies more than 2^24 ms (about 4.7 hours)
// after the last setTime. Like the time itself, the scaled interval wraps at
// 2^32 ms.
std::uint32_t Timer::getTime()
{
    if (isStopped())
    {
        return LastVirtualTime;
    }
    const std::uint32_t elapsed = StaticTime - StartRealTime;
    const double scaled = std::fmod(static_cast<double>(elapsed) * Speed, 4294967296.0);
    return LastVirtualTime + static_cast<std::uint32_t>(scaled);
}

void Timer::setTime(std::uint32_t time)
{
    StaticTime = getRealTime();
    StartRealTime = StaticTime;
    LastVirtualTime = time;
}

void Timer::setSpeed(float speed)
{
    setTime(getTime());
    Speed = speed < 0.0f ? 0.0f : speed;
}

float Timer::getSpeed()
{
    return Speed;
}

void Timer::stopTimer()
{
    if (!isStopped())
    {
        LastVirtualTime = getTime();
    }
    --StopCounter;
}

void Timer::startTimer()
{
    ++StopCounter;
    if (!isStopped())
    {
        setTime(LastVirtualTime);
    }
}

bool Timer::isStopped()
{
    return StopCounter != 0;
}

void Timer::tick()
{
    StaticTime = getRealTime();
    if (++TickCount == 0)
    {
        TickCount = 1;
    }
}

std::uint32_t Timer::getTickCount()
{
    return TickCount;
}

void Timer::setClock(Clock clock)
{
    CurrentClock = clock ? clock : &systemClock;
}

} // namespace travik::os
