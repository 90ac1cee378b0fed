// The game's connection to the platform's event service: reads the
// accelerometer and drains every pending event, without waiting, into calls
// on one listener.
#pragma once

#include "platform/screen.h"

class IEventsListener;
struct bps_event_t;

class EventHandler
{
public:
    static EventHandler& instance();
    virtual ~EventHandler() = default;

    void init(screen_context_t screenContext);
    void handleEvents();
    void destroy();

    screen_context_t m_screenContext = nullptr;
    IEventsListener* m_listener = nullptr;
    bool m_isRunning = false;
    bool m_isWindowActive = true;
    int m_touchPosition[2] = {0, 0};
    double m_accelForces[3] = {0.0, 0.0, 0.0};

private:
    void handleScreenEvent(bps_event_t* event);
    void handleNavigatorEvent(bps_event_t* event);
    void handleVkbEvent(bps_event_t* event);
};
