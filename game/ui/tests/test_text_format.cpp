// Numbers, money, units, colours and times in every language. English and
// German grouping and decimal marks are compared with glibc's own in the
// en_US and de_DE locales; the other languages with worked examples.
#include "UiTestSupport.h"

#include "game/career/EventManager.h"
#include "game/career/TuningManager.h"
#include "game/base/TextFormat.h"

#include <clocale>
#include <climits>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>

namespace
{

using ui_test::runWriter;

// The values are written straight into m_language, so their order must match the language indices
// of the string manager: "english" is 1, "french" 2, "german" 3, and an unknown name gives 0, here
// OTHER.
enum Language
{
    OTHER = 0, EN, FR, DE, ES, IT, JA, BR, ZH, KO
};

// Gives the tests known unit and currency texts, plus wrappers that turn the char buffer
// formatters into std::string. The wrappers format by the language held in strings->m_language at
// the time of the call.
class TextFormat : public ui_test::GameWithStrings
{
protected:
    void SetUp() override
    {
        GameWithStrings::SetUp();
        // The currency sign (General 214) and two units (General 202, 203).
        ASSERT_TRUE(runWriter(R"(
t = b.sample_tables('UK')
t[6][214] = '$'
t[6][202] = 'km/h'
t[6][203] = 'mph'
t[6][205] = 'hp'
t[6][215] = 's'
t[6][216] = 'G'
t[6][349] = 'takedowns'
t[6][350] = 'wrecks'
b.write('UK.bar', t)
)"));
        // Writing the file changes nothing in memory. This refresh replaces the loaded English
        // texts with the '$', "km/h" and other strings that the expected results below rely on.
        ASSERT_EQ(strings->RefreshPacks(1), 0);
    }
    // Sets the index without RefreshPacks, so the loaded texts stay those of "UK.bar". The layout
    // follows the new language while '$' and the units remain the same in every case.
    void language(Language index) { strings->m_language = index; }

    std::string number(int value, bool absolute = false)
    {
        char out[64];
        FormatNumber(value, out, absolute);
        return out;
    }
    std::string number(float value, int decimals, bool absolute = false)
    {
        char out[64];
        FormatNumber(value, decimals, out, absolute);
        return out;
    }
    std::string money(int amount, int mode)
    {
        // The longest result is a sign, 13 characters of grouped number, 63 bytes of currency with
        // its space, and the terminator: 78 bytes, which fits.
        char out[96];
        FormatMoney(amount, out, mode);
        return out;
    }
};

// glibc's grouped printing of a value in a locale.
template <class T> std::string glibc(const char* localeName, const char* format, T value)
{
    // newlocale returns null when the locale is not installed. The text returned then matches no
    // number, so the comparison fails and prints the reason.
    locale_t locale = newlocale(LC_ALL_MASK, localeName, nullptr);
    if (!locale)
        return std::string("no locale ") + localeName + " (tools/setup.sh makes it)";
    // uselocale affects just the calling thread. The earlier locale is put back before freelocale,
    // because a locale still in use must not be freed, and because the game's formatters must not
    // run under the borrowed one.
    const locale_t previous = uselocale(locale);
    char out[64];
    // The apostrophe flag in the format asks for the locale's grouping. T must fit the conversion,
    // int for %d and double for %f, since variadic arguments are not converted to suit it.
    std::snprintf(out, sizeof out, format, value);
    uselocale(previous);
    freelocale(locale);
    return out;
}

TEST_F(TextFormat, EnglishAndGermanGroupLikeGlibc)
{
    // Values on both sides of each new separator, such as 999 and 1000 or 999999 and 1000000, and
    // INT_MIN, whose magnitude does not fit an int.
    const int values[] = {0, 7, 999, 1000, 1234, 9999, 10000, 123456, 999999, 1000000, 1234567, 100000000,
                          INT_MAX, -1, -123, -1234, -1234567, INT_MIN};
    for (int value : values)
    {
        language(EN);
        EXPECT_EQ(number(value), glibc("en_US.UTF-8", "%'d", value)) << value;
        language(DE);
        EXPECT_EQ(number(value), glibc("de_DE.UTF-8", "%'d", value)) << value;
    }
    // Several values are exact ties in binary, which glibc rounds to the even digit: 0.25 at one
    // place gives 0.2, 65536.125 at two gives .12 and 999.875 at two gives .88. 1.999 carries into
    // the whole part.
    const float decimals[] = {0.25f, 1234.5f, 999.875f, 1999999.0f, 65536.125f, -1234.5f, -0.5f, 1.999f};
    for (float value : decimals)
        for (int places = 1; places <= 3; ++places)
        {
            const std::string format = "%'." + std::to_string(places) + "f";
            language(EN);
            EXPECT_EQ(number(value, places), glibc("en_US.UTF-8", format.c_str(), double(value))) << value;
            language(DE);
            EXPECT_EQ(number(value, places), glibc("de_DE.UTF-8", format.c_str(), double(value))) << value;
        }
}

TEST_F(TextFormat, EveryLanguageGroupsByItsOwnRules)
{
    struct Case
    {
        Language language;
        int value;
        const char* expected;
    };
    // French and Spanish leave four digits together and group from five: 1000 stays "1000", 10000
    // becomes "10 000". The sign does not count as a digit, so -1234 stays whole too. Italian uses
    // the same space but already groups at 1234.
    const Case cases[] = {
        {FR, 999, "999"},         {FR, 1000, "1000"},        {FR, 10000, "10 000"},   {FR, 1234567, "1 234 567"},
        {FR, -1234, "-1234"},     {ES, 1234, "1234"},        {ES, 12345, "12 345"},   {IT, 1234, "1 234"},
        {IT, 1234567, "1 234 567"}, {JA, 1234567, "1,234,567"}, {BR, 1234567, "1.234.567"}, {ZH, 1000, "1,000"},
        {KO, 10000, "10,000"},    {OTHER, 1234, "1 234"},    {EN, 999, "999"},        {EN, 1000, "1,000"},
    };
    for (const Case& c : cases)
    {
        language(c.language);
        EXPECT_EQ(number(c.value), c.expected) << c.language << " " << c.value;
    }
    language(EN);
    EXPECT_EQ(number(-5, true), "5");
    // Negating INT_MIN overflows an int, so the magnitude has to be taken in a wider or unsigned
    // type to give this text.
    EXPECT_EQ(number(INT_MIN, true), "2,147,483,648");
    // An index outside the enum falls back to the grouping of OTHER, with spaces.
    strings->m_language = 42;
    EXPECT_EQ(number(1234567), "1 234 567");
}

TEST_F(TextFormat, DecimalsFollowTheLanguageAndRoundAsAWhole)
{
    struct Case
    {
        Language language;
        float value;
        int decimals;
        bool absolute;
        const char* expected;
    };
    // The grouping rule holds for the whole part as well: French 1234.5 stays "1234,50" but
    // 12345.5 becomes "12 345,5". OTHER pairs the space with a decimal point.
    const Case cases[] = {
        {EN, 1234.5f, 2, false, "1,234.50"}, {DE, 1234.5f, 2, false, "1.234,50"},
        {FR, 1234.5f, 2, false, "1234,50"},  {FR, 12345.5f, 1, false, "12 345,5"},
        {BR, 1234.5f, 2, false, "1.234,50"}, {IT, 0.25f, 2, false, "0,25"},
        {OTHER, 1234.5f, 2, false, "1 234.50"}, {JA, 3.5f, 1, false, "3.5"},
        // Rounding carries into the whole part.
        {EN, 1.999f, 2, false, "2.00"},      {EN, 9999.96f, 1, false, "10,000.0"},
        // The sign of values above -1 stays; a value rounding to zero has none.
        {EN, -0.5f, 2, false, "-0.50"},      {EN, -0.001f, 2, false, "0.00"},
        {EN, -2.25f, 2, true, "2.25"},
        // No decimals: the value truncated towards zero.
        {EN, 2.9f, 0, false, "2"},           {EN, -2.9f, -1, false, "-2"},
        {EN, 1234.9f, 0, true, "1,234"},
    };
    for (const Case& c : cases)
    {
        language(c.language);
        EXPECT_EQ(number(c.value, c.decimals, c.absolute), c.expected) << c.language << " " << c.value;
    }
}

TEST_F(TextFormat, MoneyLayoutsAndSigns)
{
    struct Case
    {
        Language language;
        int amount;
        int mode;
        const char* expected;
    };
    // Mode 1 writes a sign on every amount, with plus for zero; mode 2 writes just the minus; 0
    // and 7 drop the sign. German, French and Italian put the currency last after a space, Chinese
    // last without one, and the other languages here put it first, behind any sign.
    const Case cases[] = {
        {EN, -1500, 1, "-$1,500"}, {DE, -1500, 1, "-1.500 $"}, {EN, 1500, 2, "$1,500"},  {EN, -1500, 2, "-$1,500"},
        {EN, 0, 1, "+$0"},         {EN, -5, 0, "$5"},          {EN, -5, 7, "$5"},        {FR, -1500, 1, "-1500 $"},
        {FR, 15000, 1, "+15 000 $"}, {IT, 1500, 0, "1 500 $"}, {ES, 1500, 2, "$1500"},   {JA, 1500, 1, "+$1,500"},
        {BR, 1500, 2, "$1.500"},   {ZH, -1500, 2, "-1,500$"},  {KO, 1500, 2, "$1,500"},  {OTHER, 1500, 2, "$1 500"},
        {EN, INT_MIN, 1, "-$2,147,483,648"},
    };
    for (const Case& c : cases)
    {
        language(c.language);
        EXPECT_EQ(money(c.amount, c.mode), c.expected) << c.language << " " << c.amount << " " << c.mode;
    }
}

TEST_F(TextFormat, UnitsFollowTheLanguage)
{
    struct Case
    {
        Language language;
        const char* expected;
    };
    for (const Case& c : {Case{EN, "120 km/h"}, Case{DE, "120 km/h"}, Case{JA, "120km/h"}, Case{ZH, "120km/h"},
                          Case{KO, "120km/h"}, Case{OTHER, "120 km/h"}})
    {
        language(c.language);
        // FormatAddUnit appends in place, so the text is made anew for each language; otherwise
        // the units would pile up.
        char text[64] = "120";
        FormatAddUnit(text, "km/h");
        EXPECT_EQ(std::string(text), c.expected) << c.language;
    }
    language(EN);
    char out[64];
    // The id holds the table in its upper half and the string index in the lower: 0x600CB is table
    // 6, string 203, "mph". An id of -1 means no unit, and no space is added either.
    FormatLength(1234, out, 0x600CB);
    EXPECT_EQ(std::string(out), "1,234 mph");
    FormatLength(1234, out, -1);
    EXPECT_EQ(std::string(out), "1,234");
    FormatAddUnit(out, -1);
    EXPECT_EQ(std::string(out), "1,234");
    // The buffer still holds "1,234" from the calls above, and 0x600CA is string 202.
    FormatAddUnit(out, 0x600CA);
    EXPECT_EQ(std::string(out), "1,234 km/h");
}

// Units and currency signs come from the packs; however long they are
// there, a text grows by at most 63 bytes (the buffers below end there).
TEST_F(TextFormat, LongPackTextsAreCut)
{
    ASSERT_TRUE(runWriter(R"(
t = b.sample_tables('UK')
t[6][214] = 'C' * 300
t[6][202] = 'U' * 300
b.write('UK.bar', t)
)"));
    ASSERT_EQ(strings->RefreshPacks(1), 0);
    language(DE);
    // Sized exactly: "12", its terminator and 63 bytes of growth. The space counts towards the 63,
    // so 62 of the 300 letters remain.
    auto unitText = std::make_unique<char[]>(3 + 63);
    std::strcpy(unitText.get(), "12");
    FormatAddUnit(unitText.get(), 0x600CA);
    EXPECT_EQ(std::strlen(unitText.get()), 2u + 63u);
    EXPECT_EQ(std::string(unitText.get(), 5), "12 UU");

    // Sign, 13 characters of number, space and currency.
    auto moneyText = std::make_unique<char[]>(1 + 13 + 63 + 1);
    // German puts the currency last, so the cut falls on the currency and the number stays
    // complete: 14 characters with the sign, then a space and 62 letters.
    FormatMoney(INT_MIN, moneyText.get(), 1);
    EXPECT_EQ(std::strlen(moneyText.get()), 1u + 13u + 63u);
    EXPECT_EQ(std::string(moneyText.get(), 16), "-2.147.483.648 C");
}

TEST_F(TextFormat, HtmlColours)
{
    char text[64] = "Win";
    // The tags are put around the text in the same buffer, which must have room for them: "Win"
    // grows from 3 to 32 characters here. The colour is printed in hex without leading zeros.
    FormatHtmlColor(text, 0xFF0000);
    EXPECT_EQ(std::string(text), "<font color=\"#FF0000\">Win</font>");
    std::strcpy(text, "Win");
    FormatHtmlColor(text, 0x0000FF);
    EXPECT_EQ(std::string(text), "<font color=\"#FF\">Win</font>");
    text[0] = '\0';
    FormatHtmlColor(text, 0);
    EXPECT_EQ(std::string(text), "<font color=\"#0\"></font>");
}

TEST_F(TextFormat, TimeParts)
{
    struct Case
    {
        int ms;
        bool h, m, s, f;
        int precision;
        bool separators;
        const char* expected; // the parts joined by "|"
    };
    // A null pointer means the part is not wanted, and its time moves into the next smaller one:
    // 3723456 ms is 1:02:03.456, but 62 minutes without the hours. The first part shown is not
    // padded. Fractions are cut, not rounded, so 59999 ms stays 0:59.99.
    const Case cases[] = {
        {83456, false, true, true, true, 2, true, "1|:23|.45"},
        {83456, false, true, true, true, 2, false, "1|23|45"},
        {3723456, true, true, true, true, 3, true, "1|:02|:03|.456"},
        {3723456, false, true, true, false, 2, true, "62|:03"},
        {83456, false, false, true, true, 1, true, "83|.4"},
        {2500, false, false, false, true, 1, false, "25"},
        {2500, false, false, false, true, 3, false, "2500"},
        // Any precision but 1 to 3 is 2.
        {83456, false, true, true, true, 7, true, "1|:23|.45"},
        {83456, false, true, true, true, 0, true, "1|:23|.45"},
        {59999, false, true, true, true, 2, true, "0|:59|.99"},
    };
    for (const Case& c : cases)
    {
        char h[16] = "", m[16] = "", s[16] = "", f[16] = "";
        FormatTime(c.ms, c.h ? h : nullptr, c.m ? m : nullptr, c.s ? s : nullptr, c.f ? f : nullptr, c.precision,
                   c.separators);
        std::string joined;
        for (const char* part : {c.h ? h : nullptr, c.m ? m : nullptr, c.s ? s : nullptr, c.f ? f : nullptr})
            if (part)
                joined += (joined.empty() ? "" : "|") + std::string(part);
        EXPECT_EQ(joined, c.expected) << c.ms << " precision " << c.precision;
    }
    char out[64];
    // FormatTime2 takes flags in place of the pointers and writes the chosen parts into one
    // string, with the same result as the parts above.
    FormatTime2(83456, out, false, true, true, true, 2, true);
    EXPECT_EQ(std::string(out), "1:23.45");
    FormatTime2(3723456, out, true, true, true, false, 2, true);
    EXPECT_EQ(std::string(out), "1:02:03");
}

} // namespace

namespace
{

// The garage's performance values with their units (no profile: km/h), and
// a bonus objective's progress, which stops at the objective but for
// wrecks.
TEST_F(TextFormat, TuningValuesAndBonusObjectivesCarryTheirUnits)
{
    language(EN);
    struct Case
    {
        int index;
        float value;
        const char* expected;
    };
    // The index picks both the decimals and the unit: two places for 0 and 4, one for 2, none for
    // 1, 3 and 5.
    for (const Case& c : {Case{0, 4.256f, "4.26 s"}, Case{1, 200.0f, "200 km/h"}, Case{2, 12.34f, "12.3 %"},
                          Case{3, 1234.0f, "1,234 km/h"}, Case{4, 0.915f, "0.92 G"}, Case{5, 480.0f, "480 hp"}})
    {
        char out[96];
        TuningManager::GetTuningValueWithUnit(c.index, c.value, out);
        EXPECT_EQ(std::string(out), c.expected) << c.index;
    }
    // Index 6 has no value to show; the preset text proves that the buffer is not written.
    char untouched[96] = "keep";
    TuningManager::GetTuningValueWithUnit(6, 1.0f, untouched);
    EXPECT_EQ(std::string(untouched), "keep");

    EventManager events;
    sRaceEvent event;
    // Bonus 1 asks for 5 and the player has 7, shown as 5/5. Bonus 2 counts wrecks, asks for 2 and
    // shows the full 3.
    event.m_bonus[1] = 5;
    event.m_bonus[2] = 2;
    events.m_events.push_back(event);
    events.m_playerBonus[1] = 7;
    events.m_playerBonus[2] = 3;
    char text[64] = "keep";
    events.GetBonusString(0, 1, text, sizeof text);
    EXPECT_EQ(std::string(text), "5/5 takedowns");
    events.GetBonusString(0, 2, text, sizeof text);
    EXPECT_EQ(std::string(text), "3/2 wrecks");
    // Set again because the calls above overwrote it; bonus 4 must leave the text as it is.
    std::strcpy(text, "keep");
    events.GetBonusString(0, 4, text, sizeof text);
    EXPECT_EQ(std::string(text), "keep");
    // Six bytes hold five characters and the terminator, so "5/5 takedowns" ends after its first
    // letter.
    char small[6];
    events.GetBonusString(0, 1, small, sizeof small);
    EXPECT_EQ(std::string(small), "5/5 t") << "cut to the buffer";
}

} // namespace
