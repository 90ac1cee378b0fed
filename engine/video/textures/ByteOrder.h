/*
 * Converts 16- and 32-bit numbers to and from little-endian bytes, one byte at a time, so neither
 * the host's byte order nor the pointer's alignment matters. The 32-bit writer sends its low half,
 * then its high half, through the 16-bit one.
 */
#pragma once

#include <cstdint>

namespace travik::video::detail
{

// Little-endian fields of file headers, read from bytes.
inline std::uint16_t readLE16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t readLE32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void writeLE16(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void writeLE32(std::uint8_t* bytes, std::uint32_t value)
{
    writeLE16(bytes, value);
    writeLE16(bytes + 2, value >> 16);
}

} // namespace travik::video::detail
