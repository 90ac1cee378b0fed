#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace travik::test
{

// The same bytes for the same seed on every run and machine.
inline std::string randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
    {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

} // namespace travik::test
