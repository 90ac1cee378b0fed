/*
 * Reads the time through one atomic function pointer, so a clock can be swapped while other
 * threads read.
 */
#include "audio/engine/MeltoTime.h"

#include <sys/time.h>

#include <atomic>

namespace melto
{

namespace
{

double wallClock()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

std::atomic<MeltoClock> s_clock{wallClock};

} // namespace

double _GetTime()
{
    return s_clock.load()();
}

double GetTimeDT(double a, double b)
{
    const double dt = b - a;
    // The wall clock can be set back between readings: 5.0 to 3.0 gives 0.
    return dt < 0.0 ? 0.0 : dt;
}

void SetMeltoClock(MeltoClock clock)
{
    s_clock.store(clock ? clock : wallClock);
}

} // namespace melto
