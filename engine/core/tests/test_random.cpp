#include "engine/core/Randomizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using travik::os::Randomizer;

namespace
{

// The same generator computed directly in 64-bit arithmetic, without the
// overflow-avoiding factorisation.
std::int32_t nextDirect(std::int64_t& seed)
{
    seed = seed * 40692 % 2147483399;
    return static_cast<std::int32_t>(seed);
}

} // namespace

TEST(Randomizer, MatchesTheDirectModularProductAndRepeatsAfterReset)
{
    Randomizer::reset();
    std::int64_t model = Randomizer::DefaultSeed;
    std::vector<std::int32_t> first;
    for (int i = 0; i < 200000; ++i)
    {
        const std::int32_t value = Randomizer::rand();
        ASSERT_EQ(value, nextDirect(model)) << "at " << i;
        ASSERT_GT(value, 0);
        ASSERT_LT(value, 2147483399);
        if (i < 1000)
        {
            first.push_back(value);
        }
    }
    Randomizer::reset();
    for (std::int32_t expected : first)
    {
        ASSERT_EQ(Randomizer::rand(), expected);
    }
}

TEST(Randomizer, FirstValuesFromTheDefaultSeed)
{
    // 0x0F0F0F0F * 40692 mod (2^31 - 249) and the step after it, worked out with
    // arbitrary-precision integers.
    Randomizer::reset();
    EXPECT_EQ(Randomizer::rand(), 632802407);
    EXPECT_EQ(Randomizer::rand(), 1669591634);
}
