/*
 * Formats printf-style messages and passes them to one replaceable callback. log_msg and log_error
 * differ only in the error flag they give to emit, which does the formatting. The callback, the
 * text buffer and the verbosity flags are shared by the whole process. The flags filter nothing
 * here: callers must test them before logging.
 */
#include "flash/flint_log.h"

#include <cstdarg>
#include <cstdio>

namespace flint
{

namespace
{

log_callback s_log_callback = standard_logger;
// Reused for each message, so a callback that wants to keep the text must copy it before
// returning.
char s_log_buffer[500];

bool s_verbose_parse = false;
bool s_verbose_debug = false;
bool s_verbose_action = false;
bool s_verbose_dlist = false;

// Takes a started va_list; the variadic callers above it in the call chain start and end it.
void emit(bool error, const char* format, va_list args)
{
    if (!s_log_callback)
        return;
    std::vsnprintf(s_log_buffer, sizeof s_log_buffer, format, args);
    s_log_callback(error, s_log_buffer);
}

} // namespace

void register_log_callback(log_callback callback)
{
    s_log_callback = callback;
}

log_callback get_log_callback()
{
    return s_log_callback;
}

void log_msg(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit(false, format, args);
    va_end(args);
}

void log_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit(true, format, args);
    va_end(args);
}

void standard_logger(bool error, const char* message)
{
    if (message)
        std::fputs(message, error ? stderr : stdout);
}

bool get_verbose_parse() { return s_verbose_parse; }
bool get_verbose_debug() { return s_verbose_debug; }
bool get_verbose_action() { return s_verbose_action; }
bool get_verbose_dlist() { return s_verbose_dlist; }
void set_verbose_parse(bool on) { s_verbose_parse = on; }
void set_verbose_action(bool on) { s_verbose_action = on; }
void set_verbose_dlist(bool on) { s_verbose_dlist = on; }

} // namespace flint
