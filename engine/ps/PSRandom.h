#pragma once

#include <cstdint>

namespace travik::ps
{

// The generator every random draw of a particle system goes through, so that
// a system's output depends only on its seed and the order of its draws: the
// minimal standard multiplicative generator (multiplier 48271, modulus
// 2^31 - 1), stepped with Schrage's method so that nothing overflows 32 bits.
class PSRandom
{
public:
    explicit PSRandom(std::int32_t state = 123456789) : m_state(state) {}

    // The next value, in (0, 1] for a state in [1, 2^31 - 2]. A state of 0
    // stays 0 and yields 0.
    float Randf()
    {
        m_state = step(m_state);
        return static_cast<float>(static_cast<double>(m_state) / 2147483647.0);
    }

    static std::int32_t step(std::int32_t s)
    {
        const std::int32_t hi = s / 44488;
        const std::int32_t lo = s - 44488 * hi;
        std::int32_t next = static_cast<std::int32_t>(48271u * static_cast<std::uint32_t>(lo) -
                                                      3399u * static_cast<std::uint32_t>(hi));
        if (next < 0)
        {
            next += 2147483647;
        }
        return next;
    }

    std::int32_t getState() const { return m_state; }
    void setState(std::int32_t state) { m_state = state; }

private:
    std::int32_t m_state;
};

} // namespace travik::ps
