/*
 * Converts strings between narrow and wide, formats integers, makes random text and compares wide
 * texts without regard to case. The string-object overloads pass c_str() to the pointer versions,
 * so a conversion ends at the first embedded zero. The functions keep no state of their own, but
 * randomString advances the C library's shared rand sequence.
 */
#include "engine/core/coreUtil.h"

#include "engine/core/memory/SScopedProcessArray.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

namespace travik::core
{

stringc stringw2stringc(const wchar_t* text)
{
    stringc result;
    if (text == nullptr)
    {
        return result;
    }
    for (; *text != L'\0'; ++text)
    {
        // 0x20AC becomes 0xAC; 0x0100 becomes a zero byte inside the result, because the loop
        // tests the wide character.
        result.push_back(static_cast<char>(static_cast<unsigned char>(*text & 0xFF)));
    }
    return result;
}

stringc stringw2stringc(const stringw& text)
{
    return stringw2stringc(text.c_str());
}

stringc string2stringc(const wchar_t* text)
{
    return stringw2stringc(text);
}

stringw stringc2stringw(const char* text)
{
    stringw result;
    if (text == nullptr)
    {
        return result;
    }
    for (; *text != '\0'; ++text)
    {
        // Going through signed char extends the sign even where plain char is unsigned: 0xE9
        // becomes -23.
        result.push_back(static_cast<wchar_t>(static_cast<signed char>(*text)));
    }
    return result;
}

stringw stringc2stringw(const stringc& text)
{
    return stringc2stringw(text.c_str());
}

stringc int2stringc(int value)
{
    // Eleven characters at most, so the 16-byte limit never cuts.
    constexpr std::size_t Limit = 16;
    SScopedProcessArray<char> buffer(Limit + 1);
    if (buffer.get() == nullptr)
    {
        return stringc();
    }
    std::snprintf(buffer.get(), Limit, "%d", value);
    return stringc(buffer.get());
}

stringc randomString(int length)
{
    static constexpr char Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr unsigned AlphabetSize = sizeof(Alphabet) - 1;
    stringc result;
    for (int i = 0; i < length; ++i)
    {
        result.push_back(Alphabet[static_cast<unsigned>(std::rand()) % AlphabetSize]);
    }
    return result;
}

int wcsicmp(const wchar_t* a, const wchar_t* b)
{
    const std::size_t lengthA = std::wcslen(a);
    const std::size_t lengthB = std::wcslen(b);
    // Length decides first, so "b" against "aa" gives -1; at equal length "abc" against "aXY"
    // gives 2, a count that carries no order.
    if (lengthA != lengthB)
    {
        return static_cast<int>(lengthA) - static_cast<int>(lengthB);
    }
    int mismatches = 0;
    for (std::size_t i = 0; i < lengthA; ++i)
    {
        if (std::towlower(static_cast<std::wint_t>(a[i])) != std::towlower(static_cast<std::wint_t>(b[i])))
        {
            ++mismatches;
        }
    }
    return mismatches;
}

} // namespace travik::core
