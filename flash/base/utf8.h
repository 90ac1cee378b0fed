// UTF-8 decoding and encoding for the runtime's text. Invalid sequences decode
// to U+FFFD and never stop a scan; nothing is read past a zero byte.
#pragma once

#include <cstdint>

namespace flint
{

constexpr std::uint32_t k_replacement_character = 0xFFFD;

// Decodes one character at *cursor and advances the cursor past it. A zero
// byte gives 0 and leaves the cursor on it.
std::uint32_t decode_next_unicode_character(const char** cursor);

// Writes the 1 to 6 bytes of the code point at buffer[*index] and advances
// *index; codes of 0x80000000 and above write nothing. No terminator.
void encode_unicode_character(char* buffer, int* index, std::uint32_t code);

// The number of bytes encode_unicode_character writes for the code.
int encoded_length(std::uint32_t code);

// Copies the zero-terminated source to the destination: a space before one of
// ! : ; ? becomes a no-break space (C2 A0) and the marker byte becomes 0x11.
// The destination holds up to twice the source's length plus one.
void format_utf_text(const char* source, char* destination, char marker);

} // namespace flint
