// The windowing calls of the tablet, the screen events, and the two EGL
// entry points whose Linux form depends on the backend.
#pragma once

#include <EGL/egl.h>

struct bps_event_t;
struct ScreenContext;
struct ScreenWindow;
struct ScreenEvent;
using screen_context_t = ScreenContext*;
using screen_window_t = ScreenWindow*;
using screen_event_t = ScreenEvent*;

// Property names, as the game passes them.
enum
{
    SCREEN_PROPERTY_FORMAT = 14,
    SCREEN_PROPERTY_POSITION = 41,
    SCREEN_PROPERTY_ROTATION = 38,
    SCREEN_PROPERTY_SIZE = 40,
    SCREEN_PROPERTY_TYPE = 47,
    SCREEN_PROPERTY_USAGE = 48,
    SCREEN_PROPERTY_TOUCH_ID = 73,
};

// Screen event types of a touch, as the game compares them.
enum
{
    SCREEN_EVENT_MTOUCH_TOUCH = 100,
    SCREEN_EVENT_MTOUCH_MOVE = 101,
    SCREEN_EVENT_MTOUCH_RELEASE = 102,
};

int screen_create_context(screen_context_t* context, int flags);
int screen_destroy_context(screen_context_t context);
int screen_create_window(screen_window_t* window, screen_context_t context);
int screen_destroy_window(screen_window_t window);
int screen_create_window_group(screen_window_t window, const char* name);
int screen_set_window_property_iv(screen_window_t window, int property, const int* values);
int screen_create_window_buffers(screen_window_t window, int count);
int screen_create_event(screen_event_t* event);
int screen_destroy_event(screen_event_t event);

int screen_request_events(screen_context_t context);
int screen_stop_events(screen_context_t context);
screen_event_t screen_event_get_event(bps_event_t* event);
int screen_get_event_property_iv(screen_event_t event, int property, int* values);

// The display the backend draws on (X11, or Mesa's surfaceless platform).
EGLDisplay nl_egl_get_display();
// The surface kind the backend's window offers (window, or pbuffer headless).
EGLint nl_egl_window_surface_bit();
// The window's drawing surface: an X11 window surface, or a pbuffer of the
// window's size headless.
EGLSurface nl_egl_create_window_surface(EGLDisplay display, EGLConfig config, screen_window_t window,
                                        const EGLint* attributes);
