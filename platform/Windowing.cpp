// The windowing calls and the EGL surface that stands for a window; the
// chosen backend supplies the window itself.
#include "platform/Backend.h"
#include "platform/PlatformState.h"
#include "platform/screen.h"

using nl::platform::detail::services;
using nl::platform::detail::state;

int screen_create_context(screen_context_t* context, int)
{
    *context = new ScreenContext;
    return 0;
}

int screen_destroy_context(screen_context_t context)
{
    delete context;
    return 0;
}

// The result is null unless the backend opens the window; the caller's pointer is set only after
// that succeeds.
int screen_create_window(screen_window_t* window, screen_context_t context)
{
    *window = nullptr;
    if (!context)
        return -1;
    auto* created = new ScreenWindow;
    // The window keeps this pointer without owning it; destroying the window leaves the context
    // alone.
    created->context = context;
    if (!services().openWindow(*created))
    {
        delete created;
        return -1;
    }
    *window = created;
    return 0;
}

int screen_destroy_window(screen_window_t window)
{
    if (!window)
        return -1;
    // The backend gets the window while it still exists, so it must be closed before the delete.
    services().closeWindow(*window);
    delete window;
    return 0;
}

int screen_create_window_group(screen_window_t window, const char* name)
{
    if (!window || !name)
        return -1;
    window->group = name;
    return 0;
}

// The number of values read depends on the property: two for the size, one for others. Each
// accepted call is recorded in the trace, but only the size changes the window.
int screen_set_window_property_iv(screen_window_t window, int property, const int* values)
{
    if (!window || !values)
        return -1;
    const int count = property == SCREEN_PROPERTY_SIZE ? 2 : 1;
    state().trace.windowProperties[property].assign(values, values + count);
    if (property == SCREEN_PROPERTY_SIZE)
    {
        // The new size is stored first because resizeWindow receives just the window and has to
        // find the size there.
        window->size[0] = values[0];
        window->size[1] = values[1];
        services().resizeWindow(*window);
    }
    return 0;
}

// This is the step that asks the backend to show the window; creating the window only opens it.
int screen_create_window_buffers(screen_window_t window, int count)
{
    if (!window || count < 1)
        return -1;
    window->buffers = count;
    services().showWindow(*window);
    return 0;
}

int screen_create_event(screen_event_t* event)
{
    *event = new ScreenEvent;
    return 0;
}

int screen_destroy_event(screen_event_t event)
{
    delete event;
    return 0;
}

int screen_request_events(screen_context_t context)
{
    if (!context)
        return -1;
    context->eventsRequested = true;
    return 0;
}

int screen_stop_events(screen_context_t context)
{
    if (!context)
        return -1;
    context->eventsRequested = false;
    return 0;
}

// The result points inside the given event and is not a separate allocation, so it must not go to
// screen_destroy_event.
screen_event_t screen_event_get_event(bps_event_t* event)
{
    return event ? &event->screen : nullptr;
}

// The position fills two values, so the caller needs room for both; the type and touch id fill
// one. An unknown property fails and leaves the values untouched.
int screen_get_event_property_iv(screen_event_t event, int property, int* values)
{
    if (!event || !values)
        return -1;
    switch (property)
    {
    case SCREEN_PROPERTY_TYPE:
        values[0] = event->type;
        return 0;
    case SCREEN_PROPERTY_TOUCH_ID:
        values[0] = event->touchId;
        return 0;
    case SCREEN_PROPERTY_POSITION:
        values[0] = event->position[0];
        values[1] = event->position[1];
        return 0;
    default:
        return -1;
    }
}

EGLDisplay nl_egl_get_display()
{
    return services().eglDisplay();
}

EGLint nl_egl_window_surface_bit()
{
    return services().surfaceBit();
}

EGLSurface nl_egl_create_window_surface(EGLDisplay display, EGLConfig config, screen_window_t window,
                                        const EGLint* attributes)
{
    // Refused here because the backend takes the window by reference.
    if (!window)
        return EGL_NO_SURFACE;
    return services().createSurface(display, config, *window, attributes);
}
