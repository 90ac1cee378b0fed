/*
 * Turns platform events into calls on m_listener. Each handleEvents call first sends one
 * accelerometer reading to AppTablet, then drains the queue, sorting events by domain into the
 * handlers below. The handlers use m_listener unchecked, relying on the loop condition that tested
 * it. init must come before handleEvents, and destroy stops the draining.
 */
#include "app/shell/EventHandler.h"

#include "app/shell/AppTablet.h"
#include "app/shell/IEventsListener.h"
#include "platform/bps.h"

#include <cstdio>

namespace
{

constexpr double kGravity = 9.81;

} // namespace

EventHandler& EventHandler::instance()
{
    static EventHandler handler;
    return handler;
}

void EventHandler::init(screen_context_t screenContext)
{
    m_screenContext = screenContext;
    // The event service has to be up before any source is asked for events.
    bps_initialize();
    screen_request_events(m_screenContext);
    vkb_request_events(0);
    locale_request_events(0);
    nav_request_events(0);
    accelerometer_set_update_frequency(25);
    m_isRunning = true;
}

void EventHandler::destroy()
{
    // Cleared first, so a drain loop that is still on the stack ends after the current event.
    m_isRunning = false;
    screen_stop_events(m_screenContext);
    bps_shutdown();
}

void EventHandler::handleEvents()
{
    if (m_isRunning)
    {
        accelerometer_read_forces(&m_accelForces[0], &m_accelForces[1], &m_accelForces[2]);
        // Scales the forces by 9.81 and swaps the first two axes: forces (0.5, 0, 1) arrive as x
        // 0, y 4.905, z 9.81.
        AppTablet::instance().onAccelerometer(-kGravity * m_accelForces[1], kGravity * m_accelForces[0],
                                              kGravity * m_accelForces[2]);
    }
    // Without a listener the events stay queued for the next one.
    while (m_isRunning && m_listener)
    {
        bps_event_t* event = nullptr;
        // A timeout of 0 returns at once, with a null event when the queue is empty.
        bps_get_event(&event, 0);
        if (!event)
            return;
        switch (bps_event_get_domain(event))
        {
        case SCREEN_DOMAIN:
            handleScreenEvent(event);
            break;
        case VIRTUALKEYBOARD_DOMAIN:
            handleVkbEvent(event);
            break;
        case NAVIGATOR_DOMAIN:
            handleNavigatorEvent(event);
            break;
        case KEY_DOMAIN:
            m_listener->onKey(static_cast<int>(bps_event_get_code(event)), key_event_is_pressed(event) != 0);
            break;
        case TEXT_DOMAIN:
            m_listener->onCharacter(bps_event_get_code(event));
            break;
        default:
            break;
        }
        bps_event_destroy(event);
    }
}

void EventHandler::handleScreenEvent(bps_event_t* event)
{
    screen_event_t screenEvent = screen_event_get_event(event);
    int type = 0;
    screen_get_event_property_iv(screenEvent, SCREEN_PROPERTY_TYPE, &type);
    // Lets through just the touch types from TOUCH to RELEASE, which is why the last branch below
    // can take what remains as a release.
    if (type < SCREEN_EVENT_MTOUCH_TOUCH || type > SCREEN_EVENT_MTOUCH_RELEASE)
        return;
    int touchId = 0;
    screen_get_event_property_iv(screenEvent, SCREEN_PROPERTY_TOUCH_ID, &touchId);
    screen_get_event_property_iv(screenEvent, SCREEN_PROPERTY_POSITION, m_touchPosition);
    const int x = m_touchPosition[0];
    const int y = m_touchPosition[1];
    if (type == SCREEN_EVENT_MTOUCH_TOUCH)
        m_listener->onTouchPress(touchId, x, y);
    else if (type == SCREEN_EVENT_MTOUCH_MOVE)
        m_listener->onTouchMove(touchId, x, y);
    else
        m_listener->onTouchRelease(touchId, x, y);
}

void EventHandler::handleNavigatorEvent(bps_event_t* event)
{
    const unsigned int code = bps_event_get_code(event);
    if (code == NAVIGATOR_EXIT)
    {
        m_listener->onExit();
        return;
    }
    if (code != NAVIGATOR_WINDOW_STATE)
        return;
    const int state = nav_event_get_window_state(event);
    if (state == NAVIGATOR_WINDOW_FULLSCREEN)
    {
        // Set before the listener is told, and read by handleVkbEvent to decide whether keyboard
        // events count.
        m_isWindowActive = true;
        m_listener->onFullScreen();
    }
    else if (state == NAVIGATOR_WINDOW_THUMBNAIL || state == NAVIGATOR_WINDOW_INVISIBLE)
    {
        m_isWindowActive = false;
        m_listener->onMinimizedOrInvisible();
    }
}

// A visible on-screen keyboard pauses the listener as a minimised window would, and hiding it
// resumes. With the window inactive these events are ignored; otherwise a keyboard closing then
// would resume a game nobody can see.
void EventHandler::handleVkbEvent(bps_event_t* event)
{
    if (!m_isWindowActive)
        return;
    const unsigned int code = bps_event_get_code(event);
    std::printf("handleVkbEvent: %d\n", static_cast<int>(code));
    if (code == VIRTUALKEYBOARD_EVENT_VISIBLE)
        m_listener->onMinimizedOrInvisible();
    else if (code == VIRTUALKEYBOARD_EVENT_HIDDEN)
        m_listener->onFullScreen();
}
