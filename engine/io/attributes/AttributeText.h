#pragma once

#include "engine/core/coreUtil.h"

#include <cstdint>

namespace travik::io
{

// The text conversions that every attribute kind shares.

// What a default output string stream writes: six significant digits, fixed
// or exponent notation as "%g" chooses, '.' whatever the locale.
core::stringc floatToText(float value);

// Truncation toward zero; values beyond the int range are held at its limits
// and NaN gives 0, where a plain conversion would be undefined.
std::int32_t truncateToInt(float value);

// Leading blanks, an optional sign and digits, as atoi reads them; a number
// beyond the int range is held at its limits.
std::int32_t textToInt(const char* text);

// True for "true" in any letter case.
bool textIsTrue(const char* text);

} // namespace travik::io
