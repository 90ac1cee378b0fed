// The game's one clock and one random source. Frame times, game time and the
// random numbers of every game module come from here and nowhere else, so a
// test that sets the clock's source and the seed replays a run exactly.
#pragma once

#include <cstdint>
#include <functional>

class GameClock
{
public:
    using Source = std::function<std::uint32_t()>;

    // Real time in milliseconds (wrapping at 2^32): the engine's real-time
    // clock, or the source a test installed.
    static std::uint32_t Now();
    // An empty source goes back to the engine's clock.
    static void SetSource(Source source);
};

// The linear congruential generator every random draw of the game uses.
class GameRandom
{
public:
    // The next state: state x 1664525 + 1013904223, modulo 2^32.
    static std::uint32_t Advance();
    static void Seed(std::uint32_t state);
    static std::uint32_t State();
};

// Milliseconds since the second in which the clock was first read here.
std::uint32_t S_GetTime();
