// The desktop backend: an SDL2 window on X11 whose input becomes the tablet's
// events (mouse and fingers are touches, focus and minimising are window
// states, closing is the exit request, arrow keys tilt the accelerometer).
#include "platform/Backend.h"
#include "platform/Feed.h"
#include "platform/PcmDevice.h"
#include "platform/PlatformState.h"
#include "platform/bps.h"

#include <EGL/eglext.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <set>
#include <vector>

extern char** environ;

namespace nl::platform::detail
{

namespace
{

SDL_Window* sdlWindow(const ScreenWindow& window)
{
    return static_cast<SDL_Window*>(window.native);
}

// Fingers get the lowest free id from 1, as the tablet's touch ids are; the mouse is id 0.
int fingerId(SDL_FingerID finger, bool release)
{
    static std::map<SDL_FingerID, int> ids;
    auto found = ids.find(finger);
    int id = 1;
    if (found != ids.end())
        id = found->second;
    else
    {
        std::set<int> used;
        for (const auto& entry : ids)
            used.insert(entry.second);
        while (used.count(id))
            ++id;
        ids[finger] = id;
    }
    if (release)
        ids.erase(finger);
    return id;
}

void handleFinger(const SDL_TouchFingerEvent& finger)
{
    int width = 1024;
    int height = 600;
    if (SDL_Window* window = SDL_GetWindowFromID(finger.windowID))
        SDL_GetWindowSize(window, &width, &height);
    const int x = static_cast<int>(finger.x * width);
    const int y = static_cast<int>(finger.y * height);
    const auto kind = finger.type == SDL_FINGERDOWN     ? feed::TouchPress
                      : finger.type == SDL_FINGERMOTION ? feed::TouchMove
                                                        : feed::TouchRelease;
    feed::touch(kind, fingerId(finger.fingerId, finger.type == SDL_FINGERUP), x, y);
}

void handleWindowEvent(const SDL_WindowEvent& window)
{
    switch (window.event)
    {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_RESTORED:
        feed::windowState(NAVIGATOR_WINDOW_FULLSCREEN);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        feed::windowState(NAVIGATOR_WINDOW_THUMBNAIL);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        feed::windowState(NAVIGATOR_WINDOW_INVISIBLE);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        feed::exitRequest();
        break;
    default:
        break;
    }
}

unsigned long x11Window(const ScreenWindow& window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window.native || !SDL_GetWindowWMInfo(sdlWindow(window), &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return info.info.x11.window;
}

} // namespace

class DesktopBackend final : public IBackend
{
public:
    bool openWindow(ScreenWindow& window) override;
    void resizeWindow(ScreenWindow& window) override;
    void showWindow(ScreenWindow& window) override;
    void closeWindow(ScreenWindow& window) override;
    EGLDisplay eglDisplay() override;
    EGLint surfaceBit() override { return EGL_WINDOW_BIT; }
    EGLSurface createSurface(EGLDisplay display, EGLConfig config, ScreenWindow& window,
                             const EGLint* attributes) override;
    void pumpEvents() override;
    void updateForces(double forces[3]) override;
    bool networkAvailable() override;
    void openUri(const char* uri) override;
    PcmDevice* openPcm() override;
};

IBackend& desktopBackend()
{
    static DesktopBackend backend;
    return backend;
}

bool DesktopBackend::openWindow(ScreenWindow& window)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    {
        std::fprintf(stderr, "SDL_InitSubSystem: %s\n", SDL_GetError());
        return false;
    }
    window.native = SDL_CreateWindow("Nitrolane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     window.size[0], window.size[1], SDL_WINDOW_HIDDEN);
    if (!window.native)
    {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

void DesktopBackend::resizeWindow(ScreenWindow& window)
{
    SDL_SetWindowSize(sdlWindow(window), window.size[0], window.size[1]);
}

void DesktopBackend::showWindow(ScreenWindow& window)
{
    SDL_ShowWindow(sdlWindow(window));
}

void DesktopBackend::closeWindow(ScreenWindow& window)
{
    if (window.native)
        SDL_DestroyWindow(sdlWindow(window));
    window.native = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// EGL gets an X connection of our own, opened once and kept for the life of
// the program. Left to itself, Mesa opens and closes several connections in a
// row while it probes for a driver, and a busy X server may hang up on one of
// them, which fails eglInitialize.
EGLDisplay DesktopBackend::eglDisplay()
{
    static Display* const connection = XOpenDisplay(nullptr);
    if (!connection)
    {
        std::fprintf(stderr, "XOpenDisplay: cannot open the X display\n");
        return EGL_NO_DISPLAY;
    }
    return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, connection, nullptr);
}

EGLSurface DesktopBackend::createSurface(EGLDisplay display, EGLConfig config, ScreenWindow& window,
                                         const EGLint* attributes)
{
    const auto native = static_cast<EGLNativeWindowType>(x11Window(window));
    return eglCreateWindowSurface(display, config, native, attributes);
}

void DesktopBackend::pumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        switch (event.type)
        {
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT)
                feed::touch(feed::TouchPress, 0, event.button.x, event.button.y);
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.state & SDL_BUTTON_LMASK)
                feed::touch(feed::TouchMove, 0, event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT)
                feed::touch(feed::TouchRelease, 0, event.button.x, event.button.y);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            handleFinger(event.tfinger);
            break;
        case SDL_WINDOWEVENT:
            handleWindowEvent(event.window);
            break;
        case SDL_QUIT:
            feed::exitRequest();
            break;
        default:
            break;
        }
    }
}

void DesktopBackend::updateForces(double forces[3])
{
    // A held arrow key tilts the tablet by half a g on its axis.
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    if (!keys)
        return;
    forces[0] = 0.5 * (keys[SDL_SCANCODE_DOWN] - keys[SDL_SCANCODE_UP]);
    forces[1] = 0.5 * (keys[SDL_SCANCODE_LEFT] - keys[SDL_SCANCODE_RIGHT]);
    forces[2] = -1.0;
}

bool DesktopBackend::networkAvailable()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool available = false;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        const unsigned int flags = entry->ifa_flags;
        if (entry->ifa_addr && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK))
            available = true;
    }
    freeifaddrs(list);
    return available;
}

void DesktopBackend::openUri(const char* uri)
{
    // Only the launchers started here are reaped, so that no other child's
    // exit status is taken from whoever waits for it.
    static std::vector<pid_t> launchers;
    std::erase_if(launchers, [](pid_t launcher) { return waitpid(launcher, nullptr, WNOHANG) != 0; });
    // An argument vector, never a shell line: the address cannot become a command.
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(uri), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
    {
        std::fprintf(stderr, "nav_invoke: xdg-open could not be started\n");
        return;
    }
    launchers.push_back(child);
}

// A desktop without a sound device plays into the pacing sink.
PcmDevice* DesktopBackend::openPcm()
{
    const char* reason = "";
    if (PcmDevice* device = newSdlPcm(&reason))
        return device;
    std::fprintf(stderr, "pcm: no sound device (%s); output goes to the pacing sink\n", reason);
    return newPacingSink();
}

} // namespace nl::platform::detail
