// Wall-clock time for scripts: milliseconds since 1970 for the timer, and the
// calendar parts of an instant (whole seconds since 1970, in the local time
// zone) for the Date class.
#pragma once

#include <cstdint>

namespace flint
{
namespace rt_timer
{

std::uint64_t get_ticks();
// The current calendar time in whole seconds since 1970: the platform's
// clock, or the source a host installed (null goes back to the platform).
std::uint64_t get_systime();
void set_systime_source(std::uint64_t (*source)());
std::uint64_t get_time(std::uint64_t seconds);
int get_year(std::uint64_t seconds);
int get_fullyear(std::uint64_t seconds);
int get_month(std::uint64_t seconds);
int get_date(std::uint64_t seconds);
int get_day(std::uint64_t seconds);
int get_hours(std::uint64_t seconds);
int get_minutes(std::uint64_t seconds);
int get_seconds(std::uint64_t seconds);
// Instants are whole seconds: always 0.
int get_milli(std::uint64_t seconds);
void sleep(int milliseconds);

// Profile ticks are microseconds; this runtime does not count them.
std::uint64_t get_profile_ticks();
double profile_ticks_to_seconds(std::uint64_t ticks);
double profile_ticks_to_milliseconds(std::uint64_t ticks);

} // namespace rt_timer

namespace profiler
{
void set_enabled(bool on);
void begin_event(const char* name);
void end_event();
void dump();
} // namespace profiler

} // namespace flint
