#pragma once

#include <cstdint>

namespace melto
{

// Little-endian fields of the sound file formats (zip, RIFF/WAVE, Ogg, the
// music container).
inline uint16_t ReadU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline int16_t ReadS16(const unsigned char* p)
{
    return static_cast<int16_t>(ReadU16(p));
}

inline uint32_t ReadU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline int32_t ReadS32(const unsigned char* p)
{
    return static_cast<int32_t>(ReadU32(p));
}

} // namespace melto
