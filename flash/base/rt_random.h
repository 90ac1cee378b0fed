// The one pseudo-random generator behind every random number a movie draws: a
// lag-8 complementary multiply-with-carry generator.
#pragma once

#include <cstdint>

namespace flint
{
namespace rt_random
{

class generator
{
public:
    explicit generator(std::uint32_t seed = 987654321);
    // A seed of 0 is taken as 12345.
    void seed_random(std::uint32_t seed);
    std::uint32_t next_random();
    // From 0 to 1, both included.
    float get_unit_float();

private:
    std::uint32_t m_q[8];
    std::uint32_t m_c;
    std::uint32_t m_i;
};

// The process-wide generator, seeded with 987654321 before first use.
generator& get_generator();
void seed_random(std::uint32_t seed);
std::uint32_t next_random();
float get_unit_float();

} // namespace rt_random
} // namespace flint
