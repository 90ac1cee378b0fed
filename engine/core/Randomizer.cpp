/*
 * Advances one shared seed without leaving 32 bits; reset restarts the same sequence.
 */
#include "engine/core/Randomizer.h"

namespace travik::os
{

namespace
{

constexpr std::int32_t Multiplier = 40692;
constexpr std::int32_t Modulus = 2147483399;
constexpr std::int32_t Quotient = 52774; // Modulus / Multiplier
constexpr std::int32_t Remainder = 3791; // Modulus % Multiplier

std::int32_t Seed = Randomizer::DefaultSeed;

} // namespace

std::int32_t Randomizer::rand()
{
    // The first product peaks at 52773 * 40692 = 2147438916, below 2^31.
    Seed = (Seed % Quotient) * Multiplier - (Seed / Quotient) * Remainder;
    if (Seed < 0)
    {
        // Seed 52774 gives 0 - 3791, which becomes 2147479608.
        Seed += Modulus;
    }
    return Seed;
}

void Randomizer::reset()
{
    Seed = DefaultSeed;
}

} // namespace travik::os
