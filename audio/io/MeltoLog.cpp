/*
 * Formats a message into a fixed buffer, cutting it after 511 characters, and prints it to stderr.
 */
#include "audio/io/MeltoLog.h"

#include <cstdarg>
#include <cstdio>

namespace melto
{

void MeltoLog(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::fprintf(stderr, "melto: %s\n", line);
}

} // namespace melto
