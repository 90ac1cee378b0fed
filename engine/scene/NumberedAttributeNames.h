#pragma once

#include "engine/io/IAttributes.h"

#include <cstdint>
#include <string>

namespace travik::scene
{

// Animators keep lists (spline points, flip-book textures) as attributes
// named by a prefix and one character whose code is the entry's number from
// 1. The character is 8 bits wide and 0 would end the name, so only the
// first 255 entries have names of their own.
constexpr std::uint32_t MaxNumberedAttributes = 255;

// The flag of the write options that asks for one more, empty entry after
// the last one, for an editor to fill in.
constexpr std::int32_t WriteEmptyNumberedAttribute = 2;

inline std::string numberedAttributeName(const char* prefix, std::uint32_t n)
{
    std::string name(prefix);
    name.push_back(static_cast<char>(static_cast<unsigned char>(n)));
    return name;
}

inline bool wantsEmptyNumberedAttribute(const io::SAttributeReadWriteOptions* options)
{
    return options != nullptr && (options->Flags & WriteEmptyNumberedAttribute) != 0;
}

} // namespace travik::scene
