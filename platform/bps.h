// The platform event service and its navigator, virtual-keyboard, locale,
// accelerometer and network-status parts, under the names the game calls.
#pragma once

struct bps_event_t;

enum
{
    BPS_SUCCESS = 0,
    BPS_FAILURE = -1,
};

// Event domains, as the game compares them.
enum
{
    SCREEN_DOMAIN = 1,
    VIRTUALKEYBOARD_DOMAIN = 2,
    NAVIGATOR_DOMAIN = 3,
    LOCALE_DOMAIN = 4,
    // Keys and game-pad buttons of the desktop, as the engine's key codes
    // (the Windows virtual-key numbering): the event's code is the key.
    KEY_DOMAIN = 5,
    // A character the desktop's keyboard typed (its layout and Shift
    // applied, as the desktop's text input gives it): the event's code is
    // the character's Unicode code point. The key that typed it also comes
    // as a KEY_DOMAIN event.
    TEXT_DOMAIN = 6,
};

// Navigator event codes and window states.
enum
{
    NAVIGATOR_EXIT = 2,
    NAVIGATOR_WINDOW_STATE = 3,
};
enum
{
    NAVIGATOR_WINDOW_FULLSCREEN = 0,
    NAVIGATOR_WINDOW_THUMBNAIL = 1,
    NAVIGATOR_WINDOW_INVISIBLE = 2,
};

// Virtual-keyboard event codes.
enum
{
    VIRTUALKEYBOARD_EVENT_VISIBLE = 1,
    VIRTUALKEYBOARD_EVENT_HIDDEN = 2,
};

int bps_initialize();
void bps_shutdown();
// Takes the next pending event (the caller destroys it), or sets *event to
// null when none is pending. Only a time-out of 0 (no waiting) is offered.
int bps_get_event(bps_event_t** event, int timeoutMs);
int bps_event_get_domain(bps_event_t* event);
unsigned int bps_event_get_code(bps_event_t* event);
void bps_event_destroy(bps_event_t* event);
void bps_free(void* memory);
// 1 when a key event presses its key, 0 when it releases it.
int key_event_is_pressed(bps_event_t* event);

int nav_request_events(int flags);
int nav_event_get_window_state(bps_event_t* event);
// Opens an http or https address in the desktop's browser; anything else is
// refused, and so is an address when no browser launcher could be started.
int nav_invoke(const char* uri, char** error);
// 1 once for every address nav_invoke handed on whose launcher has since
// failed (it found no browser to open it), else 0. Never waits.
int nav_invoke_failed();
int nav_set_orientation(int angle, int* id);
// Asks the navigator to close the application: the same exit request that
// closing the window makes, delivered as the navigator's exit event.
int nav_request_exit();
int orientation_event_get_angle(bps_event_t* event);

int vkb_request_events(int flags);
int locale_request_events(int flags);
// Allocates both texts; the caller releases them with bps_free.
int locale_get(char** language, char** country);

int accelerometer_set_update_frequency(int hertz);
int accelerometer_read_forces(double* x, double* y, double* z);

int netstatus_get_availability(bool* available);
