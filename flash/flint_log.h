// The runtime's one log: every message goes through a host-replaceable
// callback, formatted into a 500-byte buffer (longer text is cut to 499 bytes).
#pragma once

namespace flint
{

using log_callback = void (*)(bool error, const char* message);

// Null silences the log: messages are then not even formatted.
void register_log_callback(log_callback callback);
log_callback get_log_callback();

void log_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The initial callback: errors to standard error, the rest to standard output.
// The message is printed as text, never used as a format: it carries names,
// paths and trace output taken from movies.
void standard_logger(bool error, const char* message);

bool get_verbose_parse();
bool get_verbose_debug();
bool get_verbose_action();
bool get_verbose_dlist();
void set_verbose_parse(bool on);
void set_verbose_action(bool on);
void set_verbose_dlist(bool on);

} // namespace flint
