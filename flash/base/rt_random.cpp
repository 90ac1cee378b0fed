/*
 * Produces 32-bit numbers from eight state words, a carry and an index. A draw steps the index,
 * multiplies that word and stores the result back as state. The free functions share one
 * generator, so reseeding it affects all their callers.
 */
#include "flash/base/rt_random.h"

namespace flint
{
namespace rt_random
{

generator::generator(std::uint32_t seed)
{
    seed_random(seed);
}

void generator::seed_random(std::uint32_t seed)
{
    if (seed == 0)
        seed = 12345;
    // These shifts map a non-zero value to a non-zero value, so no state word starts as 0.
    for (std::uint32_t& q : m_q)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        q = seed;
    }
    m_c = 362436;
    m_i = 7;
}

std::uint32_t generator::next_random()
{
    constexpr std::uint64_t a = 716514398;
    m_i = (m_i + 1) & 7;
    const std::uint64_t t = a * m_q[m_i] + m_c;
    m_c = static_cast<std::uint32_t>(t >> 32);
    std::uint32_t x = static_cast<std::uint32_t>(t) + m_c;
    // A sum below the carry means the addition wrapped.
    if (x < m_c)
    {
        ++x;
        ++m_c;
    }
    m_q[m_i] = 0xFFFFFFFEu - x;
    return m_q[m_i];
}

float generator::get_unit_float()
{
    return static_cast<float>(next_random() >> 8) / 16777215.0f;
}

generator& get_generator()
{
    static generator s_generator;
    return s_generator;
}

void seed_random(std::uint32_t seed)
{
    get_generator().seed_random(seed);
}

std::uint32_t next_random()
{
    return get_generator().next_random();
}

float get_unit_float()
{
    return get_generator().get_unit_float();
}

} // namespace rt_random
} // namespace flint
