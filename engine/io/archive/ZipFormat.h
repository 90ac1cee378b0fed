#pragma once

#include <cstddef>
#include <cstdint>

// The zip records this engine reads and writes, and the little-endian field
// access shared by the zip, pak and resource formats (all stored little-endian
// whatever the host).
namespace travik::io::zip
{

inline constexpr std::uint32_t LocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t CentralRecordSignature = 0x02014b50;
inline constexpr std::uint32_t EndRecordSignature = 0x06054b50;

inline constexpr std::uint32_t LocalHeaderSize = 30;
inline constexpr std::uint32_t CentralRecordSize = 46;
inline constexpr std::uint32_t EndRecordSize = 22;

inline constexpr std::uint16_t MethodStored = 0;
inline constexpr std::uint16_t MethodDeflated = 8;
// Sizes and CRC follow the member's data instead of standing in its header.
inline constexpr std::uint16_t FlagDataDescriptor = 8;

} // namespace travik::io::zip

namespace travik::io::le
{

template <class Byte> std::uint16_t read16(const Byte* bytes)
{
    static_assert(sizeof(Byte) == 1);
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[0]) |
                                      static_cast<std::uint8_t>(bytes[1]) << 8);
}

template <class Byte> std::uint32_t read32(const Byte* bytes)
{
    return static_cast<std::uint32_t>(read16(bytes)) | static_cast<std::uint32_t>(read16(bytes + 2)) << 16;
}

template <class Byte> void put16(Byte* bytes, std::uint32_t value)
{
    static_assert(sizeof(Byte) == 1);
    bytes[0] = static_cast<Byte>(value & 0xFF);
    bytes[1] = static_cast<Byte>((value >> 8) & 0xFF);
}

template <class Byte> void put32(Byte* bytes, std::uint32_t value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes + 2, value >> 16);
}

} // namespace travik::io::le
