// What the event pump reports: window states, the exit request, touches
// (touch id, x and y in window pixels) and the desktop's keys.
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
    // A key or game-pad button of the desktop, as the engine's key code.
    virtual void onKey(int keyCode, bool pressed) {}
    // A character the desktop's keyboard typed (a Unicode code point).
    virtual void onCharacter(unsigned int codePoint) {}
    virtual ~IEventsListener() = default;
};
