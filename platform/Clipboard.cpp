// The desktop clipboard through SDL. SDL owns the X11 selection through its
// video subsystem, so the subsystem is started on first use and kept: quitting
// it would hand the copied text's ownership back and lose the text.
#include "platform/Platform.h"

#include <SDL2/SDL.h>

#include <mutex>

namespace nl::platform
{

namespace
{

bool videoReady()
{
    static std::mutex mutex;
    static bool ready = false;
    std::lock_guard lock(mutex);
    if (!ready)
        ready = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    return ready;
}

} // namespace

bool setSystemClipboard(const std::string& text)
{
    return videoReady() && SDL_SetClipboardText(text.c_str()) == 0;
}

std::optional<std::string> systemClipboard()
{
    if (!videoReady() || !SDL_HasClipboardText())
        return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (text == nullptr)
        return std::nullopt;
    std::string copy(text);
    SDL_free(text);
    return copy;
}

} // namespace nl::platform
