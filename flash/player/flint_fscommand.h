// Where a movie's get-URL addresses go. "FSCommand:" addresses carry a
// command for the host: only commands the host has named reach its fscommand
// callback, as plain text; nothing from a movie is ever run as a program or
// opened as a path here. Every other address is a movie or image name loaded
// into a target, under the player's data folder only.
#pragma once

#include "flash/script/flint_value.h"

namespace flint
{

class as_environment;
class character;

// The host names each command it handles; an empty name is ignored.
void register_known_fscommand(const char* command);
void clear_known_fscommands();
bool is_known_fscommand(const char* command);

// Passes a known command, with its argument text, to the registered
// fscommand callback with the movie's root; an unknown one is logged and
// dropped. True when the callback was called.
bool dispatch_fscommand(character* movie, const char* command, const char* arguments);

// The get-URL actions: the address with its target (as a value for loading,
// as text for a command's argument), run for the environment's target.
void dispatch_get_url(as_environment* env, const char* url, const as_value& target, const char* target_text);

} // namespace flint
