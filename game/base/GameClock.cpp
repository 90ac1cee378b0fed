/*
 * Serves milliseconds from an installed source or the engine's timer, and derives from them the
 * game time and the default random seed. The shared state sits in function-local statics, built on
 * first use, so initialisers in other files can call in early.
 */
#include "game/base/GameClock.h"

#include "engine/core/Timer.h"

namespace
{

GameClock::Source& source()
{
    static GameClock::Source current;
    return current;
}

struct RandomState
{
    bool seeded = false;
    std::uint32_t value = 0;
};

RandomState& randomState()
{
    static RandomState state;
    return state;
}

struct TimeOrigin
{
    bool taken = false;
    std::uint32_t second = 0;
};

TimeOrigin& timeOrigin()
{
    static TimeOrigin origin;
    return origin;
}

} // namespace

std::uint32_t GameClock::Now()
{
    if (source())
        return source()();
    return travik::os::Timer::getRealTime();
}

void GameClock::SetSource(Source next)
{
    source() = std::move(next);
    // A new source may count from anywhere, so the next S_GetTime takes a fresh origin.
    timeOrigin().taken = false;
}

// Only whole seconds are taken off: a first read at 12345 returns 345, and a later one at 14100
// returns 2100.
std::uint32_t S_GetTime()
{
    const std::uint32_t now = GameClock::Now();
    TimeOrigin& origin = timeOrigin();
    if (!origin.taken)
    {
        origin.taken = true;
        origin.second = now / 1000u;
    }
    return (now / 1000u - origin.second) * 1000u + now % 1000u;
}

std::uint32_t GameRandom::Advance()
{
    RandomState& state = randomState();
    // Unseeded, the generator starts from the millisecond of its first use.
    if (!state.seeded)
        Seed(S_GetTime());
    state.value = state.value * 1664525u + 1013904223u;
    return state.value;
}

void GameRandom::Seed(std::uint32_t value)
{
    randomState().seeded = true;
    randomState().value = value;
}

std::uint32_t GameRandom::State()
{
    return randomState().value;
}
