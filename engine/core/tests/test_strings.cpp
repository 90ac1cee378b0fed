/*
 * Pins down the exact results of the engine's string helpers: conversion between narrow and wide
 * text, decimal output, random strings, case-insensitive wide comparison and the name tables of
 * enums. Conversion works byte by byte and does not decode text, so narrow to wide and back is
 * lossless while wide characters beyond one byte lose their upper bits.
 */
#include "engine/core/coreUtil.h"
#include "engine/core/memory/CProcessBufferHeap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace sample
{

enum E_SAMPLE_KIND
{
    ESK_POINT,
    ESK_SPOT
};

// The parameter is unused; its type alone selects the table. Because the function sits in the
// enum's namespace, argument-dependent lookup can find it from template code.
const char* const* getStringsInternal(E_SAMPLE_KIND*)
{
    static const char* const Names[] = {"Point", "Spot", nullptr};
    return Names;
}

} // namespace sample

namespace
{

using namespace travik::core;

TEST(StringConversions, NarrowAndWideRoundTrip)
{
    // Byte 0xE9 is 233, or -23 as a signed char, and widening keeps the sign.
    const wchar_t fromBytes[] = {L'a', static_cast<wchar_t>(-23), L'\0'};
    EXPECT_EQ(stringc2stringw("a\xE9"), stringw(fromBytes));
    EXPECT_EQ(stringw2stringc(fromBytes), stringc("a\xE9"));

    char everyByte[256];
    for (int i = 1; i < 256; ++i)
    {
        // Starts at 1 because a zero byte would end the string, so byte value i is found at index
        // i - 1.
        everyByte[i - 1] = static_cast<char>(i);
    }
    everyByte[255] = '\0';
    const stringw wide = stringc2stringw(stringc(everyByte));
    ASSERT_EQ(wide.size(), 255u);
    EXPECT_EQ(wide[0x7E], 0x7F);
    // Index 0x7F holds byte 0x80, the first one that is negative as a signed char.
    EXPECT_EQ(wide[0x7F], -128);
    EXPECT_EQ(stringw2stringc(wide), stringc(everyByte));

    const wchar_t euro[] = {0x20AC, 0x41, 0};
    // Only the low byte of 0x20AC survives. The literal is split because the A would otherwise be
    // read as another hex digit of the escape.
    EXPECT_EQ(stringw2stringc(euro), stringc("\xAC"
                                             "A"));
    EXPECT_EQ(string2stringc(euro), stringc("\xAC"
                                            "A"));
    EXPECT_EQ(stringw2stringc(static_cast<const wchar_t*>(nullptr)), stringc());
    EXPECT_EQ(stringc2stringw(static_cast<const char*>(nullptr)), stringw());
}

TEST(StringConversions, DecimalForm)
{
    const struct
    {
        int Value;
        const char* Text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {-1, "-1"},
                 {1234567, "1234567"},
                 {INT_MAX, "2147483647"},
                 {INT_MIN, "-2147483648"}};
    // INT_MIN is the hard case: its magnitude, 2147483648, does not fit in an int.
    for (const auto& c : cases)
    {
        EXPECT_EQ(int2stringc(c.Value), stringc(c.Text));
    }
    // The scratch block goes back to the calling thread's heap.
    ASSERT_EQ(setProcessBufferHeapSize(256), 0);
    int2stringc(-5);
    // The top is back at the beginning, so the conversion left nothing allocated.
    EXPECT_EQ(getProcessBufferHeap().getTop(), getProcessBufferHeap().getBegin());
    EXPECT_EQ(setProcessBufferHeapSize(0), 0);
}

TEST(StringConversions, RandomStringUsesTheAlphabet)
{
    std::srand(42);
    const stringc first = randomString(8);
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              stringc::npos);
    std::srand(42);
    stringc expected;
    for (int i = 0; i < 8; ++i)
    {
        // The alphabet has 10 + 26 + 26 = 62 characters, and one rand() call is used for each, in
        // order.
        expected.push_back(
            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"[std::rand() % 62]);
    }
    EXPECT_EQ(first, expected);
    EXPECT_EQ(randomString(0), stringc());
    EXPECT_EQ(randomString(-1), stringc());
}

TEST(StringConversions, WideComparison)
{
    // When one text is a prefix of the other, the result is the difference in length, here 3 - 5.
    EXPECT_EQ(wcsicmp(L"abc", L"abcde"), -2);
    EXPECT_EQ(wcsicmp(L"abcde", L"abc"), 2);
    EXPECT_EQ(wcsicmp(L"abc", L"abc"), 0);
    EXPECT_EQ(wcsicmp(L"AbC", L"aBc"), 0);
    // The sign does not give the order here: c comes before x, yet the result is positive.
    EXPECT_EQ(wcsicmp(L"abcd", L"abxy"), 2);
    EXPECT_EQ(wcsicmp(L"", L""), 0);
}

TEST(StringConversions, NameTables)
{
    const char* const* names = getStrings<sample::E_SAMPLE_KIND>();
    EXPECT_STREQ(names[sample::ESK_POINT], "Point");
    EXPECT_STREQ(names[sample::ESK_SPOT], "Spot");
    // The null entry marks the end of the table.
    EXPECT_EQ(names[2], nullptr);
}

} // namespace
