/*
 * Converts between UTF-8 text and code points, and copies text with two substitutions. The decoder
 * moves a caller's cursor and the encoder moves a caller's index, so a loop can feed one into the
 * other and no state is kept here. A decoded 0 means the end of the text, because a zero spelled
 * with more bytes, such as C0 80, is rejected as overlong. Both directions handle five and six
 * byte forms, so codes reach 0x7FFFFFFF.
 */
#include "flash/base/utf8.h"

namespace flint
{

std::uint32_t decode_next_unicode_character(const char** cursor)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    const unsigned b0 = *p;
    if (b0 == 0)
        return 0;
    ++p;
    *cursor = reinterpret_cast<const char*>(p);
    if (b0 < 0x80)
        return b0;

    // Lead byte patterns of 2 to 6 byte sequences: the bits that identify
    // the lead byte, its pattern, and the smallest value each may encode.
    struct lead_form
    {
        unsigned mask;
        unsigned pattern;
        std::uint32_t minimum;
    };
    static const lead_form forms[] = {
        {0xE0, 0xC0, 0x80}, {0xF0, 0xE0, 0x800}, {0xF8, 0xF0, 0x10000}, {0xFC, 0xF8, 0x200000}, {0xFE, 0xFC, 0x4000000},
    };
    int following = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    for (int k = 0; k < 5; ++k)
        if ((b0 & forms[k].mask) == forms[k].pattern)
        {
            following = k + 1;
            // Inverting the mask leaves the lead byte's payload: for E2 82 AC this is 2, which the
            // loop below extends to 0x82 and then to 0x20AC.
            value = b0 & ~forms[k].mask & 0xFF;
            minimum = forms[k].minimum;
            break;
        }
    if (following == 0)
        return k_replacement_character; // a stray continuation byte, 0xFE or 0xFF

    for (int k = 0; k < following; ++k)
    {
        const unsigned b = *p;
        // The cursor stays on the zero, so the next call returns 0 again instead of reading beyond
        // the string.
        if (b == 0)
        {
            *cursor = reinterpret_cast<const char*>(p);
            return 0;
        }
        if ((b & 0xC0) != 0x80)
        {
            // Left in place: it starts the next character.
            *cursor = reinterpret_cast<const char*>(p);
            return k_replacement_character;
        }
        ++p;
        value = (value << 6) | (b & 0x3F);
    }
    *cursor = reinterpret_cast<const char*>(p);

    if (value < minimum)
        return k_replacement_character; // overlong
    // Surrogates, 0xFFFE and 0xFFFF can only arrive here in three bytes: two bytes stop at 0x7FF,
    // and longer spellings have just failed the minimum.
    if (following == 2 && ((value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF))
        return k_replacement_character;
    return value;
}

int encoded_length(std::uint32_t code)
{
    if (code < 0x80)
        return 1;
    if (code < 0x800)
        return 2;
    if (code < 0x10000)
        return 3;
    if (code < 0x200000)
        return 4;
    if (code < 0x4000000)
        return 5;
    if (code < 0x80000000u)
        return 6;
    return 0;
}

void encode_unicode_character(char* buffer, int* index, std::uint32_t code)
{
    static const unsigned char lead[7] = {0, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    const int length = encoded_length(code);
    if (length == 0)
        return;
    char* out = buffer + *index;
    // Filled from the back because the lowest six bits go last: 0x20AC gives AC, then 82, and the
    // remaining 2 joins E0 to make E2.
    for (int k = length - 1; k > 0; --k)
    {
        out[k] = static_cast<char>(0x80 | (code & 0x3F));
        code >>= 6;
    }
    out[0] = static_cast<char>(lead[length] | code);
    *index += length;
}

void format_utf_text(const char* source, char* destination, char marker)
{
    for (; *source; ++source)
    {
        const char c = *source;
        // Looking one byte ahead stays within the string, since the current byte is not its
        // terminator.
        if (c == ' ' && (source[1] == '!' || source[1] == ':' || source[1] == ';' || source[1] == '?'))
        {
            *destination++ = static_cast<char>(0xC2);
            *destination++ = static_cast<char>(0xA0);
        }
        else if (static_cast<signed char>(c) == static_cast<signed char>(marker))
            *destination++ = 0x11;
        else
            *destination++ = c;
    }
    *destination = 0;
}

} // namespace flint
