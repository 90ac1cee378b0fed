// The media renderer. Nothing is decoded here: a file plays only when the
// feed scripts it (for the given number of state reads); any other file, and
// a missing one, stops at once, which is what a player of undecodable media sees.
#include "platform/PlatformState.h"
#include "platform/mmr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using nl::platform::detail::state;

struct mmr_connection_t
{
};

// One player, listed by name in contexts() from mmr_context_create until mmr_context_destroy
// deletes it. Its playback moves on only when its state is read, not with time.
struct mmr_context_t
{
    std::string name;
    std::string input;
    bool everPlayed = false;
    bool playing = false;
    int remainingReads = -1; // -1 until the input first plays
    int position = 0;
    int nextOutput = 0;
    mmr_error_info_t error{0};
};

namespace
{

const char kPpsPrefix[] = "/pps/services/multimedia/renderer/context/";

// Holds the context's name, not a pointer, so a descriptor that outlives its context makes
// pps_read fail instead of reaching freed memory.
struct Published
{
    std::string context;
    bool isState = false;
};

std::map<std::string, mmr_context_t*>& contexts()
{
    static std::map<std::string, mmr_context_t*> all;
    return all;
}

std::map<int, Published>& descriptors()
{
    static std::map<int, Published> all;
    return all;
}

int fail(mmr_context_t* context, int code)
{
    context->error.error_code = code;
    return -1;
}

// The first script whose suffix ends the input's path wins. The size test comes first because the
// subtraction would wrap around for a suffix longer than the path.
const nl::platform::detail::VideoScript* scriptFor(const std::string& input)
{
    for (const auto& [suffix, script] : state().videoScripts)
    {
        if (input.size() >= suffix.size() &&
            input.compare(input.size() - suffix.size(), suffix.size(), suffix) == 0)
            return &script;
    }
    return nullptr;
}

// Reading has a side effect: each read while playing moves the position on by 40 and uses up one
// scripted read. A script of 2 reads gives playing, playing, stopped, and leaves the position 80
// further on.
std::string stateText(mmr_context_t& context)
{
    if (!context.playing)
        return context.everPlayed ? "state::stopped\n" : "state::idle\n";
    context.position += 40;
    if (--context.remainingReads <= 0)
        context.playing = false;
    return "state::playing\n";
}

} // namespace

mmr_connection_t* mmr_connect(const char*)
{
    return new mmr_connection_t;
}

void mmr_disconnect(mmr_connection_t* connection)
{
    delete connection;
}

mmr_context_t* mmr_context_create(mmr_connection_t* connection, const char* name, int, int)
{
    if (!connection || !name || contexts().count(name))
        return nullptr;
    auto* context = new mmr_context_t;
    context->name = name;
    contexts()[name] = context;
    state().trace.videoContexts.emplace_back(name);
    return context;
}

int mmr_context_destroy(mmr_context_t* context)
{
    if (!context)
        return -1;
    // Taken off the list before the delete, since the name used as the key lives in the context.
    contexts().erase(context->name);
    delete context;
    return 0;
}

int mmr_output_attach(mmr_context_t* context, const char* url, const char* type)
{
    if (!context)
        return -1;
    if (!url || !type)
        return fail(context, 1);
    return context->nextOutput++;
}

// Accepts the ids handed out so far: after two attaches 0 and 1 pass and 2 is refused.
int mmr_output_detach(mmr_context_t* context, int outputId)
{
    return context && outputId >= 0 && outputId < context->nextOutput ? 0 : -1;
}

int mmr_input_attach(mmr_context_t* context, const char* url, const char* type)
{
    if (!context)
        return -1;
    struct stat info;
    // The url goes to stat as it is, so it has to be a plain path to a regular file.
    if (!url || !type || std::strcmp(type, "track") != 0 || stat(url, &info) != 0 || !S_ISREG(info.st_mode))
        return fail(context, 2);
    context->input = url;
    state().trace.videoInputs.emplace_back(url);
    // Makes the next mmr_play take the script's count afresh, even for the same file.
    context->remainingReads = -1;
    context->position = 0;
    return 0;
}

int mmr_input_detach(mmr_context_t* context)
{
    if (!context)
        return -1;
    context->input.clear();
    context->playing = false;
    return 0;
}

int mmr_play(mmr_context_t* context)
{
    if (!context)
        return -1;
    // Set before the script is looked up, so an input that cannot play reads as stopped, not idle.
    context->everPlayed = true;
    const auto* script = context->input.empty() ? nullptr : scriptFor(context->input);
    if (!script)
        return fail(context, 3);
    // A play after mmr_stop goes on with what is left: a script of 5 stopped after 2 reads gives 3
    // more. Once the count is 0, play still returns 0 but the state stays stopped until an input
    // is attached again.
    if (context->remainingReads < 0)
        context->remainingReads = script->playingReads;
    context->playing = context->remainingReads > 0;
    return 0;
}

int mmr_stop(mmr_context_t* context)
{
    if (!context)
        return -1;
    context->playing = false;
    return 0;
}

// Moves only the reported position; the scripted reads left stay the same. Text that is not a
// number gives 0.
int mmr_seek(mmr_context_t* context, const char* position)
{
    if (!context || !position)
        return -1;
    state().trace.seeks.emplace_back(position);
    context->position = std::atoi(position);
    return 0;
}

// Points into the context, so it is valid until the context is destroyed. A later success does not
// clear the code.
const mmr_error_info_t* mmr_error_info(mmr_context_t* context)
{
    return context ? &context->error : nullptr;
}

int pps_open(const char* path)
{
    if (!path || std::strncmp(path, kPpsPrefix, sizeof kPpsPrefix - 1) != 0)
        return -1;
    const std::string rest = path + sizeof kPpsPrefix - 1;
    // Split at the last slash: "game/state" after the prefix is the object "state" of the context
    // "game".
    const auto slash = rest.rfind('/');
    if (slash == std::string::npos)
        return -1;
    const std::string name = rest.substr(0, slash);
    const std::string object = rest.substr(slash + 1);
    if (!contexts().count(name) || (object != "state" && object != "status"))
        return -1;
    static int next = 1;
    descriptors()[next] = {name, object == "state"};
    return next++;
}

int pps_read(int descriptor, char* buffer, int size)
{
    const auto found = descriptors().find(descriptor);
    if (found == descriptors().end() || !buffer || size < 1)
        return -1;
    const auto context = contexts().find(found->second.context);
    if (context == contexts().end())
        return -1;
    std::string text;
    if (found->second.isState)
        text = stateText(*context->second);
    else
        text = "position::" + std::to_string(context->second->position) + "\n";
    // Leaves room for the terminator: with a size of 8, "state::playing" is cut to the 7
    // characters "state::". The rest is not kept for the next read, which builds its text anew.
    const int length = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}

void pps_close(int descriptor)
{
    descriptors().erase(descriptor);
}
