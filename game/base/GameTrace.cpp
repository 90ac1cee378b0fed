/*
 * Keeps the single trace listener of the process and passes each noted step to it; a mangled type
 * name is made readable for the steps that name a class.
 */
#include "game/base/GameTrace.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace GameTrace
{
namespace
{

Listener& listener()
{
    static Listener current;
    return current;
}

} // namespace

void SetListener(Listener next)
{
    listener() = std::move(next);
}

bool Active()
{
    return static_cast<bool>(listener());
}

void Note(const std::string& step)
{
    if (listener())
        listener()(step);
}

void Note(const char* step)
{
    if (listener())
        listener()(step);
}

std::string TypeName(const char* mangled)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter; a name it cannot
    // decode is returned as it came.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

} // namespace GameTrace
