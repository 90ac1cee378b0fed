/*
 * Splits get-URL addresses in two: those beginning with the command prefix go to the host's
 * callback, if the host registered the command's name, and the rest go to the environment's
 * loader. The registered names sit in one process-wide list, created at the first registration and
 * deleted by the clear, after which no command is known until the host registers again.
 */
#include "flash/player/flint_fscommand.h"

#include "flash/flint_log.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_player.h"

#include <cstring>

namespace flint
{

namespace
{

constexpr char k_fscommand_prefix[] = "FSCommand:";

// Returns a reference to the pointer itself, so that callers can create and delete the list
// through it.
array<rt_string>*& known_commands()
{
    static array<rt_string>* s_known = nullptr;
    return s_known;
}

} // namespace

void register_known_fscommand(const char* command)
{
    if (!command || !*command || is_known_fscommand(command))
        return;
    if (!known_commands())
        known_commands() = new array<rt_string>();
    known_commands()->push_back(rt_string(command));
}

void clear_known_fscommands()
{
    delete known_commands();
    known_commands() = nullptr;
}

bool is_known_fscommand(const char* command)
{
    const array<rt_string>* known = known_commands();
    if (!known || !command)
        return false;
    // Exact names: a command is a word the host chose, not a pattern.
    for (int k = 0; k < known->size(); ++k)
        if ((*known)[k] == command)
            return true;
    return false;
}

bool dispatch_fscommand(character* movie, const char* command, const char* arguments)
{
    const char* name = command ? command : "";
    if (!is_known_fscommand(name))
    {
        log_msg("fscommand '%s' is not a known command; ignored\n", name);
        return false;
    }
    fscommand_callback callback = get_fscommand_callback();
    if (!callback)
        return false;
    callback(movie ? movie->get_root_movie() : nullptr, name, arguments ? arguments : "");
    return true;
}

void dispatch_get_url(as_environment* env, const char* url, const as_value& target, const char* target_text)
{
    if (!env)
        return;
    const char* address = url ? url : "";
    // Case-sensitive; the minus one leaves out the terminating zero. The prefix has 10 characters,
    // so "FSCommand:quit" passes on "quit".
    if (std::strncmp(address, k_fscommand_prefix, sizeof(k_fscommand_prefix) - 1) == 0)
    {
        dispatch_fscommand(env->get_target(), address + sizeof(k_fscommand_prefix) - 1,
                           target_text);
        return;
    }
    env->load_file(address, target);
}

} // namespace flint
