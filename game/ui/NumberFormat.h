// Numbers and colours for the movies' texts, in their first form: the
// thousands separator is the English one until the languages' formats come
// with the strings.
#pragma once

#include <cstddef>

// Writes the value with thousands separators into a buffer of at least
// FORMAT_NUMBER_SIZE characters; absolute drops the sign.
constexpr std::size_t FORMAT_NUMBER_SIZE = 32;
char* FormatNumber(int value, char* buffer, bool absolute);
// Wraps the text in place in an HTML font tag of the colour (0xRRGGBB); a
// text that would not fit the buffer with its tag is left as it is.
char* FormatHtmlColor(char* buffer, std::size_t size, int colour);
