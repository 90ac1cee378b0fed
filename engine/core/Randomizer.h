#pragma once

#include <cstdint>

namespace travik::os
{

// A small deterministic generator: the multiplicative congruential generator
// with multiplier 40692 and modulus 2^31 - 249, in Schrage's form.
class Randomizer
{
public:
    static constexpr std::int32_t DefaultSeed = 0x0F0F0F0F;

    // The next value, between 1 and the modulus minus one.
    static std::int32_t rand();
    static void reset();
};

} // namespace travik::os
