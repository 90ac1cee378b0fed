// Numbers with thousands separators and texts wrapped in a colour, as the
// movies show them.
#include "game/ui/NumberFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace
{

// INT_MIN is a row of its own because its magnitude, 2147483648, does not fit an int, so a plain
// negation would overflow.
TEST(NumberFormat, ThousandsSeparatorsAndSign)
{
    const struct
    {
        int value;
        // When true, the minus sign is dropped: -1234567 gives "1,234,567".
        bool absolute;
        const char* text;
    } cases[] = {{0, false, "0"},
                 {999, false, "999"},
                 {1000, false, "1,000"},
                 {-1234567, false, "-1,234,567"},
                 {-1234567, true, "1,234,567"},
                 {INT_MIN, false, "-2,147,483,648"},
                 {INT_MAX, false, "2,147,483,647"}};
    // Shared by all rows, so a shorter result must not show leftovers of the longer one before it.
    char buffer[FORMAT_NUMBER_SIZE];
    for (const auto& c : cases)
        EXPECT_STREQ(FormatNumber(c.value, buffer, c.absolute), c.text) << c.value;
}

TEST(NumberFormat, ColourTagsFitTheBufferOrChangeNothing)
{
    char fits[64] = "12,345";
    EXPECT_STREQ(FormatHtmlColor(fits, sizeof fits, 0xFFCC00), "<font color='#FFCC00'>12,345</font>");
    // 22 + 6 + 7 characters and the end: one byte short.
    char tight[35] = "12,345";
    // The unchanged text shows that a lack of room must be noticed before the input is
    // overwritten.
    EXPECT_STREQ(FormatHtmlColor(tight, sizeof tight, 0xFFCC00), "12,345");
    char exact[36] = "12,345";
    // Blue 0x0000FF also needs its leading zeros, as the colour is always six digits here.
    EXPECT_STREQ(FormatHtmlColor(exact, sizeof exact, 0x0000FF), "<font color='#0000FF'>12,345</font>");
}

} // namespace
