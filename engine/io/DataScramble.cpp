/*
 * Two in-place byte transforms with their inverses: a running XOR seeded by the key, and offsets
 * added to a file's head. No state survives a call, so a map must be passed whole, from its first
 * byte.
 */
#include "engine/io/DataScramble.h"

namespace travik::io::datascramble
{
namespace
{

// Per-position offsets added to the head of a stored data file.
constexpr std::uint8_t HeadOffsets[AlteredHeadLength] = {0x3B, 0x91, 0x5E, 0xC7};

// The running state follows the plain text, so a changed byte also changes how
// every later byte is stored.
std::uint8_t nextState(std::uint8_t state, std::uint8_t plain)
{
    // Rotates left by 3, then adds modulo 256: state 0xA7 with plain 0x61 gives 0x3D + 0x61 + 0x3D
    // = 0xDB.
    const auto rotated = static_cast<std::uint8_t>((state << 3) | (state >> 5));
    return static_cast<std::uint8_t>(rotated + plain + 0x3D);
}

template <class Apply>
void forHead(std::uint8_t* bytes, std::size_t count, std::uint32_t filePosition, Apply apply)
{
    // From position 2, only the first two bytes change, using offsets 2 and 3; from 4 on, none do.
    for (std::size_t i = 0; i < count && filePosition + i < AlteredHeadLength; ++i)
    {
        bytes[i] = apply(bytes[i], HeadOffsets[filePosition + i]);
    }
}

} // namespace

void scrambleMap(std::uint8_t* bytes, std::size_t count, std::uint8_t key)
{
    std::uint8_t state = key;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Saved before the overwrite because the next state needs the plain byte.
        const std::uint8_t plain = bytes[i];
        bytes[i] = static_cast<std::uint8_t>(plain ^ state);
        state = nextState(state, plain);
    }
}

void unscrambleMap(std::uint8_t* bytes, std::size_t count, std::uint8_t key)
{
    std::uint8_t state = key;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto plain = static_cast<std::uint8_t>(bytes[i] ^ state);
        bytes[i] = plain;
        state = nextState(state, plain);
    }
}

void alterHead(std::uint8_t* bytes, std::size_t count, std::uint32_t filePosition)
{
    // The sum wraps, and restoreHead's subtraction wraps back: 0xF0 + 0x3B is stored as 0x2B.
    forHead(bytes, count, filePosition,
            [](std::uint8_t b, std::uint8_t offset) { return static_cast<std::uint8_t>(b + offset); });
}

void restoreHead(std::uint8_t* bytes, std::size_t count, std::uint32_t filePosition)
{
    forHead(bytes, count, filePosition,
            [](std::uint8_t b, std::uint8_t offset) { return static_cast<std::uint8_t>(b - offset); });
}

} // namespace travik::io::datascramble
