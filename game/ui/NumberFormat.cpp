/*
 * Turns integers into comma-grouped text and wraps text in an HTML colour tag, both in the
 * caller's buffer.
 */
#include "game/ui/NumberFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

char* FormatNumber(int value, char* buffer, bool absolute)
{
    // The wider type lets llabs take -2147483648, whose positive value an int cannot hold.
    const long long wide = value;
    const bool negative = wide < 0 && !absolute;
    const std::string digits = std::to_string(std::llabs(wide));
    std::string out = negative ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i)
    {
        // 1234567 gets its commas with 6 and 3 digits left.
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    std::snprintf(buffer, FORMAT_NUMBER_SIZE, "%s", out.c_str());
    return buffer;
}

char* FormatHtmlColor(char* buffer, std::size_t size, int colour)
{
    char tag[40];
    std::snprintf(tag, sizeof tag, "<font color='#%06X'>", static_cast<unsigned>(colour) & 0xFFFFFFu);
    const std::string wrapped = tag + std::string(buffer) + "</font>";
    // The tags add 29 characters, so a 10-character text needs 40 bytes with its zero.
    if (wrapped.size() < size)
        std::memcpy(buffer, wrapped.c_str(), wrapped.size() + 1);
    return buffer;
}
