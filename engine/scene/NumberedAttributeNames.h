#pragma once

#include "engine/io/IAttributes.h"

#include <cstddef>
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

// Calls write(name, index) for each entry of a list of count entries that
// has a name of its own, then, when the options ask for it, once more with
// the next name and the index count (past the end: an empty entry).
template <class Write>
void writeNumberedAttributes(const char* prefix, std::size_t count,
                             const io::SAttributeReadWriteOptions* options, Write write)
{
    const std::size_t named = count < MaxNumberedAttributes ? count : MaxNumberedAttributes;
    for (std::size_t i = 0; i < named; ++i)
    {
        write(numberedAttributeName(prefix, static_cast<std::uint32_t>(i + 1)).c_str(), i);
    }
    if (options != nullptr && (options->Flags & WriteEmptyNumberedAttribute) != 0 &&
        named < MaxNumberedAttributes)
    {
        write(numberedAttributeName(prefix, static_cast<std::uint32_t>(named + 1)).c_str(), count);
    }
}

// Calls read(name) for the entries 1, 2, ... while an attribute of that
// name exists.
template <class Read> void readNumberedAttributes(io::IAttributes* in, const char* prefix, Read read)
{
    for (std::uint32_t n = 1; n <= MaxNumberedAttributes; ++n)
    {
        const std::string name = numberedAttributeName(prefix, n);
        if (!in->existsAttribute(name.c_str()))
        {
            break;
        }
        read(name.c_str());
    }
}

} // namespace travik::scene
