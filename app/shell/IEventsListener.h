// What the event pump reports: window states, the exit request and touches
// (touch id, x and y in window pixels).
#pragma once

class IEventsListener
{
public:
    virtual void onFullScreen() {}
    virtual void onMinimizedOrInvisible() {}
    virtual void onScreenRotationChanged(int angle) {}
    virtual void onExit() {}
    virtual void onTouchPress(int touchId, int x, int y) {}
    virtual void onTouchRelease(int touchId, int x, int y) {}
    virtual void onTouchMove(int touchId, int x, int y) {}
    virtual ~IEventsListener() = default;
};
