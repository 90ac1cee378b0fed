#pragma once

#include "engine/core/memory/SAllocator.h"

#include <string>

namespace travik::core
{

// The engine's strings: standard strings over the engine allocator. Wide
// characters are 32-bit.
using stringc = std::basic_string<char, std::char_traits<char>, SAllocator<char>>;
using stringw = std::basic_string<wchar_t, std::char_traits<wchar_t>, SAllocator<wchar_t>>;

// Narrow copy: each wide character becomes one byte, its low 8 bits (no
// encoding). A null text gives "".
stringc stringw2stringc(const wchar_t* text);
stringc stringw2stringc(const stringw& text);
stringc string2stringc(const wchar_t* text);

// Wide copy: each byte becomes one wide character by sign extension, so bytes
// above 0x7F become -128 to -1 and narrowing gives the same bytes back. A null
// text gives "".
stringw stringc2stringw(const char* text);
stringw stringc2stringw(const stringc& text);

// The "%d" form of the value.
stringc int2stringc(int value);

// length characters drawn with the C library's rand (not seeded here) from
// "0-9A-Za-z"; "" for a length of 0 or less.
stringc randomString(int length);

// For texts of different lengths, the first length minus the second;
// otherwise the number of positions whose characters differ other than in
// letter case. 0 exactly when the texts match.
int wcsicmp(const wchar_t* a, const wchar_t* b);

// The null-terminated name table of an enumeration, indexed by its values.
// Each enumeration supplies `getStringsInternal(E*)` beside its definition.
template <class E> const char* const* getStrings()
{
    return getStringsInternal(static_cast<E*>(nullptr));
}

} // namespace travik::core
