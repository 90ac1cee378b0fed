// Shortening UTF-8 texts (player and car names) without splitting a
// character: a cut inside a multi-byte character leaves a stray lead byte,
// which a text field draws as a replacement mark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest start of the text of at most maxBytes bytes that ends on a
// character boundary. A lead byte whose character would not fit is left
// out with its continuation bytes; bytes that are no UTF-8 at all are cut
// as they come (a character is at most four bytes long, so no more than
// three bytes are given up).
inline std::string Utf8Prefix(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    std::size_t end = maxBytes;
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        end = maxBytes;
    return std::string(text.substr(0, end));
}
