#pragma once

namespace melto
{

// One line on the error stream, prefixed with "melto: ", for refused data and
// failed loads. printf-style arguments.
void MeltoLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace melto
