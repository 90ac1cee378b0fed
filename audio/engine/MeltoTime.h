// The audio engine's clock: wall-clock seconds, replaceable by tests.
#pragma once

namespace melto
{

using MeltoClock = double (*)();

// Seconds from gettimeofday, or from the clock a test installed.
double _GetTime();
// b - a, or 0 when that is negative.
double GetTimeDT(double a, double b);
// Installs a clock; null restores the wall clock.
void SetMeltoClock(MeltoClock clock);

} // namespace melto
