// Numbers, money, lengths, times and colours as display texts in the
// conventions of the current language (the string manager's language
// index): thousands separator, decimal mark, where the currency sign stands,
// and whether a unit follows after a space. Every function writes into the
// caller's buffer. Texts taken from the string packs (currency, units) are
// cut so that a result never grows by more than 63 bytes beyond its number
// or text.
#pragma once

// The integer with the language's thousands separator; the sign, when
// kept, stands before the groups.
void FormatNumber(int value, char* out, bool absolute);
// The number rounded to that many decimals (at most 9) with the language's
// decimal mark; 0 decimals or fewer format the value truncated to an integer.
void FormatNumber(float value, int decimals, char* out, bool absolute);
void FormatLength(int value, char* out, int unitStringId);
void FormatAddUnit(char* text, const char* unit);
void FormatAddUnit(char* text, int unitStringId);
// Sign mode 0 no sign, 1 "-" or "+", 2 "-" for a negative amount only.
void FormatMoney(int amount, char* out, int signMode);
void FormatHtmlColor(char* text, int colour);
void FormatTime(int milliseconds, char* hours, char* minutes, char* seconds, char* fraction, int precision,
                bool separators);
void FormatTime2(int milliseconds, char* out, bool hours, bool minutes, bool seconds, bool fraction, int precision,
                 bool separators);
