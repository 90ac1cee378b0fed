#pragma once

namespace travik::core
{

// Scales of a fraction by its digit count: 0, 0.1, 0.01 ... 1e-15.
extern const float fast_atof_table[16];

// The engine's quick decimal reader: an optional '-', digits, an optional '.'
// with digits, and an optional 'e' with an optional sign and digits. Nothing
// else is recognised: no blanks, no leading '+', no 'E'; a text that does not
// start with a digit, '-' or '.' reads as 0. Fraction digits past the
// fifteenth are consumed and ignored. out receives the value; the result is
// the first character not consumed.
const char* fast_atof_move(const char* text, float& out);

// The value alone.
float fast_atof(const char* text);

} // namespace travik::core
