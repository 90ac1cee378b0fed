// Movie text through the runtime's UTF-8 handling: character counts,
// positions, substrings, case mapping and re-encoding of arbitrary bytes.
#include "flash/base/rt_string.h"
#include "flash/base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Round-trips the input through the UTF-8 routines and traps when a substring outgrows its source
// or when decoding disagrees with the character count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The ranges are 0 to 15 and 0 to 31, so the end can fall before the start and both can lie
    // past the text.
    const int start = data[0] % 16;
    const int end = data[1] % 32;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    // Built from a bare pointer, the text stops at the first zero byte and may be shorter than the
    // input.
    const flint::rt_string text(bytes.c_str());

    const int characters = flint::rt_string::utf8_char_count(text.c_str(), text.size());
    text.utf8_char_at(start);
    const flint::rt_string part = text.utf8_substring(start, end);
    if (part.size() > text.size())
        __builtin_trap();
    text.utf8_to_lower().utf8_to_upper();

    // Decode everything and encode it again, 32-bit and 16-bit units alike.
    std::vector<std::uint32_t> codes;
    const char* cursor = text.c_str();
    while (std::uint32_t code = flint::decode_next_unicode_character(&cursor))
        codes.push_back(code);
    if (static_cast<int>(codes.size()) != characters && text.size() > 0)
        __builtin_trap();
    codes.push_back(0);
    flint::rt_string encoded;
    flint::rt_string::encode_utf8_from_wchar(&encoded, codes.data());
    // Narrowing keeps the low 16 bits: 0x1F600 becomes 0xF600. The closing zero is carried over
    // too.
    std::vector<std::uint16_t> units(codes.begin(), codes.end());
    flint::rt_string::encode_utf8_from_wchar(&encoded, units.data());

    std::vector<char> formatted(bytes.size() * 2 + 1);
    flint::format_utf_text(text.c_str(), formatted.data(), static_cast<char>(data[0]));
    return 0;
}
