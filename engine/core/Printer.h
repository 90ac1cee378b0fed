#pragma once

#include "engine/core/ILogger.h"

#include <atomic>
#include <cstdarg>

namespace travik::os
{

// The engine's logging front end. Every call goes to the installed logger and
// does nothing when none is installed.
class Printer
{
public:
    static void log(const char* text, ELOG_LEVEL level = ELL_INFORMATION);
    static void log(const char* text, const char* hint, ELOG_LEVEL level = ELL_INFORMATION);
    static void log(const wchar_t* text, ELOG_LEVEL level = ELL_INFORMATION);
    static void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void logf(ELOG_LEVEL level, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Console output; this system shows none, so both write nothing.
    static void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void vprint(const char* format, va_list args);

    // ELL_NONE when no logger is installed.
    static ELOG_LEVEL getLogLevel();
    static void setLogLevel(ELOG_LEVEL level);

    // Installed before the device is built; any thread may log, so the
    // pointer itself is read atomically.
    static std::atomic<ILogger*> Logger;
};

} // namespace travik::os
