/*
 * Reads the clock in milliseconds or whole seconds and splits instants into local calendar parts.
 * Each part getter does its own conversion through local_parts and returns one field. An installed
 * source replaces the clock of get_systime only; get_ticks keeps reading gettimeofday. The sleep
 * and profiler functions do nothing.
 */
#include "flash/base/rt_timer.h"

#include <climits>
#include <ctime>
#include <sys/time.h>

namespace flint
{
namespace rt_timer
{

namespace
{

std::tm local_parts(std::uint64_t seconds)
{
    // A 64-bit time_t keeps instants after 2038 right.
    const std::time_t instant = seconds > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX
                                                                               : static_cast<std::time_t>(seconds);
    std::tm parts{};
    // localtime_r fills the caller's own structure, where localtime would use a buffer shared by
    // the process.
    localtime_r(&instant, &parts);
    return parts;
}

std::uint64_t (*s_systime_source)() = nullptr;

} // namespace

std::uint64_t get_ticks()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    // 5 seconds and 250000 microseconds give 5250.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_usec) / 1000;
}

void set_systime_source(std::uint64_t (*source)())
{
    s_systime_source = source;
}

std::uint64_t get_systime()
{
    if (s_systime_source)
        return s_systime_source();
    return static_cast<std::uint64_t>(std::time(nullptr));
}

std::uint64_t get_time(std::uint64_t seconds)
{
    return seconds * 1000;
}

int get_year(std::uint64_t seconds)
{
    // tm_year counts from 1900, so 2024 gives 124.
    return local_parts(seconds).tm_year;
}

int get_fullyear(std::uint64_t seconds)
{
    return local_parts(seconds).tm_year + 1900;
}

int get_month(std::uint64_t seconds)
{
    // Months run from 0 for January to 11.
    return local_parts(seconds).tm_mon;
}

int get_date(std::uint64_t seconds)
{
    return local_parts(seconds).tm_mday;
}

int get_day(std::uint64_t seconds)
{
    // Weekdays run from 0 for Sunday to 6.
    return local_parts(seconds).tm_wday;
}

int get_hours(std::uint64_t seconds)
{
    return local_parts(seconds).tm_hour;
}

int get_minutes(std::uint64_t seconds)
{
    return local_parts(seconds).tm_min;
}

int get_seconds(std::uint64_t seconds)
{
    return local_parts(seconds).tm_sec;
}

int get_milli(std::uint64_t)
{
    return 0;
}

void sleep(int) {}

std::uint64_t get_profile_ticks()
{
    return 0;
}

double profile_ticks_to_seconds(std::uint64_t ticks)
{
    return static_cast<double>(ticks) / 1000000.0;
}

double profile_ticks_to_milliseconds(std::uint64_t ticks)
{
    return static_cast<double>(ticks) / 1000.0;
}

} // namespace rt_timer

namespace profiler
{
void set_enabled(bool) {}
void begin_event(const char*) {}
void end_event() {}
void dump() {}
} // namespace profiler

} // namespace flint
