// The event service and the small services that report through it.
#include "platform/Backend.h"
#include "platform/Feed.h"
#include "platform/PlatformState.h"
#include "platform/bps.h"

#include <cstdlib>
#include <cstring>

using nl::platform::detail::push;
using nl::platform::detail::services;
using nl::platform::detail::state;

namespace
{

// The copy is made with malloc because callers release it through bps_free, which uses free. Null
// when memory runs out.
char* copyText(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The value carries the new window state for a state event and 0 for an exit.
bps_event_t navigatorEvent(unsigned int code, int value)
{
    bps_event_t event;
    event.domain = NAVIGATOR_DOMAIN;
    event.code = code;
    event.value = value;
    return event;
}

} // namespace

int bps_initialize()
{
    state().serviceRunning = true;
    return BPS_SUCCESS;
}

// Events still queued are dropped, so a later bps_initialize starts with an empty queue.
void bps_shutdown()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.serviceRunning = false;
    s.queue.clear();
}

// Polls only: a non-zero timeout is refused, as is a read while the service is stopped. Success
// with a null event means the queue was empty. Otherwise the caller owns the event and hands it to
// bps_event_destroy.
int bps_get_event(bps_event_t** event, int timeoutMs)
{
    *event = nullptr;
    if (timeoutMs != 0 || !state().serviceRunning)
        return BPS_FAILURE;
    // Pumped before the queue is looked at, so input that has just reached the window can be
    // returned by this same call.
    services().pumpEvents();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    ++s.trace.eventReads;
    if (s.queue.empty())
        return BPS_SUCCESS;
    *event = new bps_event_t(s.queue.front());
    s.queue.pop_front();
    return BPS_SUCCESS;
}

int bps_event_get_domain(bps_event_t* event)
{
    return event ? event->domain : -1;
}

unsigned int bps_event_get_code(bps_event_t* event)
{
    return event ? event->code : 0;
}

// The domain is checked because navigator events use the value too: a window state of 2 must not
// read as a pressed key.
int key_event_is_pressed(bps_event_t* event)
{
    return event && event->domain == KEY_DOMAIN && event->value != 0 ? 1 : 0;
}

void bps_event_destroy(bps_event_t* event)
{
    delete event;
}

void bps_free(void* memory)
{
    std::free(memory);
}

int nav_request_events(int)
{
    return BPS_SUCCESS;
}

// The event's code has to be checked first: an exit event's value is 0, which is also the
// full-screen state.
int nav_event_get_window_state(bps_event_t* event)
{
    return event ? event->value : -1;
}

// Success means only that the backend accepted the address; a launcher that fails later is
// reported by nav_invoke_failed. On failure the error, if asked for, is a text to release with
// bps_free.
int nav_invoke(const char* uri, char** error)
{
    if (error)
        *error = nullptr;
    if (!uri || (std::strncmp(uri, "http://", 7) != 0 && std::strncmp(uri, "https://", 8) != 0))
    {
        if (error)
            *error = copyText("only http and https addresses can be opened");
        return BPS_FAILURE;
    }
    // Recorded before the launch, so the trace also holds addresses for which no browser started.
    state().trace.invokedUris.emplace_back(uri);
    if (!services().openUri(uri))
    {
        if (error)
            *error = copyText("no web browser could be started");
        return BPS_FAILURE;
    }
    return BPS_SUCCESS;
}

// Each 1 uses up one failure: on the desktop, two failed launchers give 1 twice, then 0.
int nav_invoke_failed()
{
    return services().takeOpenFailure() ? 1 : 0;
}

// Only queues the exit event; the program sees it in a later bps_get_event and ends itself.
int nav_request_exit()
{
    nl::platform::feed::exitRequest();
    return BPS_SUCCESS;
}

int nav_set_orientation(int, int* id)
{
    if (id)
        *id = 0;
    return BPS_SUCCESS;
}

int orientation_event_get_angle(bps_event_t* event)
{
    return event ? event->value : 0;
}

int vkb_request_events(int)
{
    return BPS_SUCCESS;
}

int locale_request_events(int)
{
    return BPS_SUCCESS;
}

int locale_get(char** language, char** country)
{
    auto& s = state();
    *language = copyText(s.language);
    *country = copyText(s.country);
    return (*language && *country) ? BPS_SUCCESS : BPS_FAILURE;
}

int accelerometer_set_update_frequency(int hertz)
{
    state().trace.accelerometerFrequency = hertz;
    return BPS_SUCCESS;
}

// The headless backend leaves the forces as the feed set them, while the desktop works them out
// from keys and sticks at each read.
int accelerometer_read_forces(double* x, double* y, double* z)
{
    auto& s = state();
    services().updateForces(s.forces);
    ++s.trace.accelerometerReads;
    *x = s.forces[0];
    *y = s.forces[1];
    *z = s.forces[2];
    return BPS_SUCCESS;
}

int netstatus_get_availability(bool* available)
{
    *available = services().networkAvailable();
    return BPS_SUCCESS;
}

namespace nl::platform::feed
{

void touch(TouchKind kind, int touchId, int x, int y)
{
    bps_event_t event;
    event.domain = SCREEN_DOMAIN;
    event.screen.type = kind;
    event.screen.touchId = touchId;
    event.screen.position[0] = x;
    event.screen.position[1] = y;
    push(event);
}

void windowState(int windowState)
{
    push(navigatorEvent(NAVIGATOR_WINDOW_STATE, windowState));
}

void exitRequest()
{
    push(navigatorEvent(NAVIGATOR_EXIT, 0));
}

void keyboard(bool visible)
{
    bps_event_t event;
    event.domain = VIRTUALKEYBOARD_DOMAIN;
    event.code = visible ? VIRTUALKEYBOARD_EVENT_VISIBLE : VIRTUALKEYBOARD_EVENT_HIDDEN;
    push(event);
}

void key(int keyCode, bool pressed)
{
    bps_event_t event;
    event.domain = KEY_DOMAIN;
    event.code = static_cast<unsigned int>(keyCode);
    event.value = pressed ? 1 : 0;
    push(event);
}

void character(unsigned int codePoint)
{
    bps_event_t event;
    event.domain = TEXT_DOMAIN;
    event.code = codePoint;
    push(event);
}

// The event carries no locale, so its reader calls locale_get. Call setLocale first, as that
// queues no event itself.
void localeChanged()
{
    bps_event_t event;
    event.domain = LOCALE_DOMAIN;
    event.code = 1;
    push(event);
}

void setAccelerometerForces(double x, double y, double z)
{
    auto& s = state();
    s.forces[0] = x;
    s.forces[1] = y;
    s.forces[2] = z;
}

void setNetworkAvailable(bool available)
{
    state().networkAvailable = available;
}

void setLocale(const std::string& language, const std::string& country)
{
    state().language = language;
    state().country = country;
}

void scriptVideo(const std::string& pathSuffix, int playingReads)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.videoScripts[pathSuffix] = {pathSuffix, playingReads};
}

} // namespace nl::platform::feed
