// The time of a run whose frames come as fast as they are drawn (headless,
// or --fixed-step in a window): 60 frames a second of presented frames.
#pragma once

#include <cstdint>

// Microseconds of the run's time after the frames presented so far.
std::uint64_t FrameClockMicroseconds();

// Makes the presented frames the one clock of the run: the game's clock
// (race, pages, random seeds) and the engine's timer (scene animations,
// shader time, faders, the post effects' timelines) both read them, so
// that what a frame shows never hangs on how long the frames took to draw.
void UseFrameClock();
