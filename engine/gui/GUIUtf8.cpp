/*
 * Both directions work one code point at a time and share one validity test, so a bad value costs
 * one replacement character instead of the rest of the text. Encoding is spelled out here, while
 * decoding leaves the bytes to CUtf8Reader and filters what it returns.
 */
#include "engine/gui/GUIUtf8.h"

namespace travik::gui
{

namespace
{

constexpr std::uint32_t kReplacement = 0xFFFD;

bool valid(std::uint32_t codePoint)
{
    return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

} // namespace

core::stringc wideToUtf8(const wchar_t* text)
{
    core::stringc result;
    for (; text != nullptr && *text != 0; ++text)
    {
        std::uint32_t c = static_cast<std::uint32_t>(*text);
        if (!valid(c))
            c = kReplacement;
        if (c < 0x80)
        {
            result.push_back(static_cast<char>(c));
        }
        else if (c < 0x800)
        {
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            // U+20AC gives E2 82 AC: the top four bits, then two groups of six.
            result.push_back(static_cast<char>(0xE0 | (c >> 12)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            result.push_back(static_cast<char>(0xF0 | (c >> 18)));
            result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}

core::stringw utf8ToWide(const char* text)
{
    core::stringw result;
    CUtf8Reader reader(text);
    std::uint32_t c = 0;
    // The reader answers 0 for a stray byte; replacing it keeps a zero from ending the wide text
    // early.
    while (reader.next(c))
        result.push_back(static_cast<wchar_t>(valid(c) && c != 0 ? c : kReplacement));
    return result;
}

} // namespace travik::gui
