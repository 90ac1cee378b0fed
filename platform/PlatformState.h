// State shared by the platform's services; internal to nl_platform.
#pragma once

#include "platform/Platform.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

struct ScreenEvent
{
    int type = 0;
    int touchId = 0;
    int position[2] = {0, 0};
};

struct bps_event_t
{
    int domain = 0;
    unsigned int code = 0;
    int value = 0; // window state or orientation angle
    // Held by value: screen_event_get_event returns a pointer into this event, which is valid only
    // while the event lives.
    ScreenEvent screen;
};

struct ScreenContext
{
    bool eventsRequested = false;
};

struct ScreenWindow
{
    ScreenContext* context = nullptr;
    std::string group;
    int size[2] = {1024, 600};
    int buffers = 0;
    void* native = nullptr; // the desktop backend's window
};

namespace nl::platform::detail
{

struct VideoScript
{
    std::string suffix;
    int playingReads = 0;
};

class IBackend;

struct State
{
    // push and reset hold this while they change the queue.
    std::mutex mutex;
    Backend backend = Backend::Headless;
    // Null until setBackend runs; services() then falls back to the headless backend.
    IBackend* services = nullptr;
    bool serviceRunning = false;
    std::deque<bps_event_t> queue;
    // The defaults from here to frameLimit are repeated in reset, so a change to one must be made
    // in both places.
    double forces[3] = {0.0, 0.0, -1.0};
    bool networkAvailable = true;
    std::string language = "en";
    std::string country = "US";
    int frameLimit = 0;
    std::map<std::string, VideoScript> videoScripts;
    Trace trace;
};

State& state();
void push(const bps_event_t& event);

} // namespace nl::platform::detail
