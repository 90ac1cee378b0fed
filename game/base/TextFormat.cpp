/*
 * Builds display texts from plain values and pack strings, following one row of a language table
 * that is looked up through the string manager at the time of each call. Both FormatNumber
 * versions split off the sign and hand bare digits to groupDigits, and lengths and money build on
 * the integer version. FormatMoney and FormatAddUnit fetch pack text with packText and bound it
 * with cutLength. The time functions do not use the table. No function is told the size of the
 * caller's buffer, so the caller must leave room for the longest result.
 */
#include "game/base/TextFormat.h"

#include "game/base/StringManager.h"
#include "platform/hooks/AllocHooks.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int kCurrencyStringId = 0x600D6;
// What a unit or a currency sign from the packs may add to a text.
constexpr std::size_t kMaxAdded = 63;

struct LanguageFormat
{
    const char* thousands;
    const char* decimal;
    // 0 sign, currency, number; 1 sign, number, space, currency; 2 sign,
    // number, currency.
    int moneyLayout;
    bool unitSpace;
    // No separator in numbers of four digits.
    bool fourDigitsUngrouped;
};

// The rows must stay in the order of StringManager::m_language, which is used as the row number.
// Row 0 serves a missing manager and an index outside 1 to 9.
const LanguageFormat& languageFormat()
{
    static const LanguageFormat formats[] = {
        {" ", ".", 0, true, false},  // other
        {",", ".", 0, true, false},  // English
        {" ", ",", 1, true, true},   // French
        {".", ",", 1, true, false},  // German
        {" ", ",", 0, true, true},   // Spanish
        {" ", ",", 1, true, false},  // Italian
        {",", ".", 0, false, false}, // Japanese
        {".", ",", 0, true, false},  // Brazilian
        {",", ".", 2, false, false}, // Chinese
        {",", ".", 0, false, false}, // Korean
    };
    const StringManager* strings = StringManager::GetInstance();
    const int language = strings ? strings->m_language : 0;
    return formats[language >= 1 && language <= 9 ? language : 0];
}

// The digits grouped in threes from the right with the language's separator.
void groupDigits(const char* digits, char* out)
{
    const LanguageFormat& format = languageFormat();
    const std::size_t length = std::strlen(digits);
    // In French 1234 stays in one piece, while 12345 is split after 12.
    if (length == 4 && format.fourDigitsUngrouped)
    {
        std::memcpy(out, digits, length + 1);
        return;
    }
    // Measured and copied as a string, so a separator of several bytes works too.
    const std::size_t separator = std::strlen(format.thousands);
    // The first group takes what the threes leave over: seven digits give 1, so separators go in
    // before digits 1 and 4 (counted from 0); six digits give 3, so the text does not begin with a
    // separator.
    std::size_t first = length % 3 == 0 ? 3 : length % 3;
    char* at = out;
    for (std::size_t i = 0; i < length; ++i)
    {
        if (i == first)
        {
            std::memcpy(at, format.thousands, separator);
            at += separator;
            first += 3;
        }
        *at++ = digits[i];
    }
    *at = '\0';
}

// The first bytes of a text, cut to at most limit bytes.
std::size_t cutLength(const char* text, std::size_t limit)
{
    // Reads at most limit + 1 bytes, so a long text is not scanned to its end: with a limit of 62,
    // a text of 5 bytes gives 5 and one of 200 gives 62.
    const void* end = std::memchr(text, '\0', limit + 1);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : limit;
}

// Turns a missing manager or a null lookup into an empty text, so callers can measure and print
// the result unchecked.
const char* packText(int id)
{
    const StringManager* strings = StringManager::GetInstance();
    const char* text = strings ? strings->GetString(id) : nullptr;
    return text ? text : "";
}

} // namespace

void FormatNumber(int value, char* out, bool absolute)
{
    // Widened before negating, because the magnitude of -2147483648 does not fit an int.
    const long long wide = value;
    const bool negative = wide < 0 && !absolute;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%lld", wide < 0 ? -wide : wide);
    if (negative)
        *out++ = '-';
    groupDigits(digits, out);
}

void FormatNumber(float value, int decimals, char* out, bool absolute)
{
    // Infinity and NaN have no digits to group and are shown as 0.
    if (!std::isfinite(value))
        value = 0.0f;
    // Beyond the integers the callers format, the text would only grow.
    const double limit = 2147483647.0;
    // The cap keeps the whole part at ten digits or fewer, so it fits both the int cast below and
    // the print buffer: ten digits, the mark and nine decimals make 20 characters.
    const double magnitude = std::fmin(std::fabs(static_cast<double>(value)), limit);
    if (decimals <= 0)
    {
        // The cast drops the fraction: 1.9 gives 1, and -0.5 gives 0, which then shows no minus
        // sign.
        const long long whole = static_cast<long long>(magnitude);
        FormatNumber(static_cast<int>(value < 0 && !absolute ? -whole : whole), out, false);
        return;
    }
    if (decimals > 9)
        decimals = 9;
    // Rounded as a whole, so 1.999 at two decimals is 2.00.
    char printed[48];
    std::snprintf(printed, sizeof printed, "%.*f", decimals, magnitude);
    // True when rounding left no digit but 0, as for -0.004 at two decimals, printed as 0.00.
    const bool zero = std::strpbrk(printed, "123456789") == nullptr;
    // Ending the text at the mark leaves groupDigits the whole part alone, with the decimals still
    // readable behind it. In German, -1234.5 at two decimals splits into 1234 and 50 and comes out
    // as -1.234,50.
    char* mark = std::strchr(printed, '.');
    *mark = '\0';
    // A value that rounds to zero shows no sign.
    const bool negative = value < 0 && !absolute && !zero;
    if (negative)
        *out++ = '-';
    groupDigits(printed, out);
    std::strcat(out, languageFormat().decimal);
    std::strcat(out, mark + 1);
}

void FormatLength(int value, char* out, int unitStringId)
{
    FormatNumber(value, out, false);
    if (unitStringId != -1)
        FormatAddUnit(out, unitStringId);
}

void FormatAddUnit(char* text, const char* unit)
{
    if (!unit)
        unit = "";
    const bool space = languageFormat().unitSpace;
    const std::size_t length = std::strlen(text);
    // The space counts towards the 63 bytes, which leaves 62 for the unit.
    const std::size_t unitLength = cutLength(unit, kMaxAdded - (space ? 1 : 0));
    char* at = text + length;
    if (space)
        *at++ = ' ';
    std::memmove(at, unit, unitLength);
    at[unitLength] = '\0';
}

// An id of -1 means no unit: the text stays as it is, without even the space.
void FormatAddUnit(char* text, int unitStringId)
{
    if (unitStringId != -1)
        FormatAddUnit(text, packText(unitStringId));
}

void FormatMoney(int amount, char* out, int signMode)
{
    char number[24];
    // Formatted without its sign, which must stand before the currency in layout 0: -1234 in
    // English becomes the minus, the currency, then 1,234.
    FormatNumber(amount, number, true);
    const char* sign = "";
    // An amount of 0 gets the plus sign here.
    if (signMode == 1)
        sign = amount < 0 ? "-" : "+";
    else if (signMode == 2)
        sign = amount < 0 ? "-" : "";
    const char* currency = packText(kCurrencyStringId);
    // One byte is held back for the space that layout 1 puts before the currency. The length
    // serves as the precision in the formats below, so sprintf stops there.
    const int currencyLength = static_cast<int>(cutLength(currency, kMaxAdded - 1));
    switch (languageFormat().moneyLayout)
    {
    case 1:
        std::sprintf(out, "%s%s %.*s", sign, number, currencyLength, currency);
        break;
    case 2:
        std::sprintf(out, "%s%s%.*s", sign, number, currencyLength, currency);
        break;
    default:
        std::sprintf(out, "%s%.*s%s", sign, currencyLength, currency, number);
        break;
    }
}

void FormatHtmlColor(char* text, int colour)
{
    char open[32];
    std::snprintf(open, sizeof open, "<font color=\"#%X\">", static_cast<unsigned>(colour));
    const std::size_t length = std::strlen(text);
    const std::size_t openLength = std::strlen(open);
    // The text moves right over itself, hence memmove, and must do so before the opening tag
    // overwrites its start. A six-digit colour adds 29 bytes in all.
    std::memmove(text + openLength, text, length);
    std::memcpy(text, open, openLength);
    // Eight bytes include the terminator, which the move did not carry along.
    std::memcpy(text + openLength + length, "</font>", 8);
}

// Writes each part to its own buffer and leaves out a part whose buffer is null. With all four
// buffers, separators and precision 2, 3723456 ms gives "1", ":02", ":03" and ".45". Without
// hours, the minutes carry them and become "62".
void FormatTime(int milliseconds, char* hours, char* minutes, char* seconds, char* fraction, int precision,
                bool separators)
{
    const int totalSeconds = milliseconds / 1000;
    const int rest = milliseconds % 1000;
    const int totalMinutes = totalSeconds / 60;
    const int s = totalSeconds % 60;
    const int h = totalMinutes / 60;
    const int m = totalMinutes % 60;
    // Also keeps the 0 entry of the table from being used, which would make the division below
    // divide by zero.
    if (precision < 1 || precision > 3)
        precision = 2;
    static const int scales[] = {0, 10, 100, 1000};
    const int scale = scales[precision];
    // Cut, not rounded: 456 ms at precision 2 is 456 / 10 = 45.
    const int part = rest / (1000 / scale);
    const char* colon = separators ? ":" : "";
    const char* dot = separators ? "." : "";
    if (hours)
        std::sprintf(hours, "%01d", h);
    if (minutes)
    {
        if (hours)
            std::sprintf(minutes, "%s%02d", colon, m);
        else
            std::sprintf(minutes, "%01d", totalMinutes);
    }
    if (seconds)
    {
        if (minutes)
            std::sprintf(seconds, "%s%02d", colon, s);
        else
            std::sprintf(seconds, "%01d", totalSeconds);
    }
    if (fraction)
    {
        // Padded with zeros to the precision, so 50 ms reads .05 and not .5. Without a seconds
        // buffer the fraction counts the whole time in its own unit: 3723456 ms gives 372345.
        if (seconds)
            std::sprintf(fraction, "%s%0*d", dot, precision, part);
        else
            std::sprintf(fraction, "%01lld", static_cast<long long>(totalSeconds) * scale + part);
    }
}

void FormatTime2(int milliseconds, char* out, bool hours, bool minutes, bool seconds, bool fraction, int precision,
                 bool separators)
{
    // These start empty because FormatTime does not touch a part passed as null, which then adds
    // nothing to the joined text.
    char h[16] = "", m[16] = "", s[16] = "", f[24] = "";
    FormatTime(milliseconds, hours ? h : nullptr, minutes ? m : nullptr, seconds ? s : nullptr,
               fraction ? f : nullptr, precision, separators);
    std::sprintf(out, "%s%s%s%s", h, m, s, f);
}
