// The desktop backend: an SDL2 window on X11 whose input becomes the tablet's
// events (mouse and fingers are touches, minimising and restoring are window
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

#include <algorithm>
#include <cmath>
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

// On a desktop, a window that loses the keyboard focus is still on screen
// and keeps running (two game windows on one desktop race each other); only a
// minimised or hidden window is put aside as the tablet's invisible app is,
// and it comes back when it is shown, restored or given the focus.
void handleWindowEvent(const SDL_WindowEvent& window)
{
    switch (window.event)
    {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        feed::windowState(NAVIGATOR_WINDOW_FULLSCREEN);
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

namespace
{

// The engine's key code (the Windows virtual-key numbering) of a keyboard
// key; 0 for a key the game has no use for.
int engineKeyCode(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return 112 + (key - SDLK_F1);
    switch (key)
    {
    case SDLK_UP:
        return 38;
    case SDLK_DOWN:
        return 40;
    case SDLK_LEFT:
        return 37;
    case SDLK_RIGHT:
        return 39;
    case SDLK_SPACE:
        return 32;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    case SDLK_TAB:
        return 9;
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return 17;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        return 187;
    default:
        return 0;
    }
}

// A game pad's buttons press the keys of the same use: the pad's cross steers
// and drives like the arrows, its face buttons are space, escape, F and M.
int engineKeyCode(SDL_GameControllerButton button)
{
    switch (button)
    {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return 38;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return 40;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return 37;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return 39;
    case SDL_CONTROLLER_BUTTON_A:
        return 32;
    case SDL_CONTROLLER_BUTTON_B:
        return 27;
    case SDL_CONTROLLER_BUTTON_X:
        return 'F';
    case SDL_CONTROLLER_BUTTON_Y:
        return 'M';
    case SDL_CONTROLLER_BUTTON_START:
        return 13;
    case SDL_CONTROLLER_BUTTON_BACK:
        return 9;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return 'Q';
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return 'W';
    default:
        return 0;
    }
}

// The game pads plugged in, opened as they arrive and closed as they go.
std::map<SDL_JoystickID, SDL_GameController*>& gamePads()
{
    static std::map<SDL_JoystickID, SDL_GameController*> pads;
    return pads;
}

void openGamePad(int deviceIndex)
{
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad)
        return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    if (!gamePads().emplace(id, pad).second)
        SDL_GameControllerClose(pad);
}

void closeGamePad(SDL_JoystickID id)
{
    const auto found = gamePads().find(id);
    if (found == gamePads().end())
        return;
    SDL_GameControllerClose(found->second);
    gamePads().erase(found);
}

void sendKey(int keyCode, bool pressed)
{
    if (keyCode != 0)
        feed::key(keyCode, pressed);
}

// The text a key typed (UTF-8, the keyboard's layout and Shift applied):
// each character as its code point. A malformed sequence ends the text.
void sendText(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        unsigned int code = *p;
        int more = 0;
        if (code >= 0xF0 && code < 0xF8)
            code &= 0x07, more = 3;
        else if (code >= 0xE0)
            code &= 0x0F, more = 2;
        else if (code >= 0xC0)
            code &= 0x1F, more = 1;
        else if (code >= 0x80)
            return;
        ++p;
        for (; more > 0; --more, ++p)
        {
            if ((*p & 0xC0) != 0x80)
                return;
            code = (code << 6) | (*p & 0x3F);
        }
        feed::character(code);
    }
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
    bool openUri(const char* uri) override;
    bool takeOpenFailure() override;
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
    // Game pads are a bonus: without them the keyboard still plays. Pads
    // present at start arrive as device-added events, like later ones.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        std::fprintf(stderr, "SDL_InitSubSystem (game pads): %s\n", SDL_GetError());
    window.native = SDL_CreateWindow("Nitrolane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     window.size[0], window.size[1], SDL_WINDOW_HIDDEN);
    if (!window.native)
    {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return false;
    }
    // The characters the keys type (with Shift and the keyboard's layout),
    // for the sign-in's and the name's fields.
    SDL_StartTextInput();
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
    for (const auto& pad : gamePads())
        SDL_GameControllerClose(pad.second);
    gamePads().clear();
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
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
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // A held key presses its button once, however long it is held.
            if (!event.key.repeat)
                sendKey(engineKeyCode(event.key.keysym.sym), event.type == SDL_KEYDOWN);
            break;
        case SDL_TEXTINPUT:
            sendText(event.text.text);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            sendKey(engineKeyCode(static_cast<SDL_GameControllerButton>(event.cbutton.button)),
                    event.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            openGamePad(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            closeGamePad(event.cdevice.which);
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
    // A pad's left stick tilts the same way, by up to half a g, when it is
    // pushed further than a key would.
    for (const auto& pad : gamePads())
    {
        const double x = SDL_GameControllerGetAxis(pad.second, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0;
        const double y = SDL_GameControllerGetAxis(pad.second, SDL_CONTROLLER_AXIS_LEFTY) / 32767.0;
        if (std::abs(0.5 * y) > std::abs(forces[0]))
            forces[0] = 0.5 * std::clamp(y, -1.0, 1.0);
        if (std::abs(0.5 * x) > std::abs(forces[1]))
            forces[1] = -0.5 * std::clamp(x, -1.0, 1.0);
    }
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

namespace
{

// The browser launchers started and not yet reaped, and how many of the
// reaped ones failed. Only the launchers started here are reaped, so that no
// other child's exit status is taken from whoever waits for it.
std::vector<pid_t>& launchers()
{
    static std::vector<pid_t> list;
    return list;
}
int s_failedLaunchers = 0;

void reapLaunchers()
{
    std::erase_if(launchers(), [](pid_t launcher) {
        int status = 0;
        const pid_t done = waitpid(launcher, &status, WNOHANG);
        if (done == 0)
            return false;
        // xdg-open exits with a non-zero status when no browser or opener
        // took the address (or it was killed).
        if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++s_failedLaunchers;
        return true;
    });
}

} // namespace

bool DesktopBackend::openUri(const char* uri)
{
    reapLaunchers();
    // An argument vector, never a shell line: the address cannot become a command.
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(uri), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
    {
        std::fprintf(stderr, "nav_invoke: xdg-open could not be started\n");
        return false;
    }
    launchers().push_back(child);
    return true;
}

bool DesktopBackend::takeOpenFailure()
{
    reapLaunchers();
    if (s_failedLaunchers == 0)
        return false;
    --s_failedLaunchers;
    return true;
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
