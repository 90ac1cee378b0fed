// Raw touches from the platform become tracked fingers with small, stable
// touch indices (0 to 15), handed to the game once per frame.
#pragma once

#include <deque>
#include <vector>

enum eTouchEvents
{
    TOUCH_IGNORED = -1,
    TOUCH_PRESS = 0,
    TOUCH_MOVE = 1,
    TOUCH_RELEASE = 2,
};

class TouchScreen
{
public:
    static constexpr int MAX_TOUCHES = 16;

    struct TouchEvent
    {
        int type;
        int x;
        int y;
        long id;
    };

    struct Touch
    {
        int x;
        int y;
        long id;
        int controllerID;
        bool active;
    };

    TouchScreen();
    virtual ~TouchScreen();
    TouchScreen(const TouchScreen&) = delete;
    TouchScreen& operator=(const TouchScreen&) = delete;

    // Queues one event; nothing is handled before the next frame.
    void AddMouseEvent(int type, int x, int y, long id);
    // Handles the releases carried over from the last frame, then every
    // queued event, in arrival order.
    void ProcessMouseEvents();

    Touch* GetTouch(long id);
    Touch* GetTouchByControllerID(int controllerID);
    // Takes the lowest free index; -1 when all 16 are taken.
    int GetAvailableControllerID();
    Touch* AddTouch(const TouchEvent* event);
    // Retires a touch whose release was handled once; an active touch stays.
    void RemoveTouch(Touch* touch);
    void HandleEvent(TouchEvent* event);
    void ClearAllTouch();

    virtual int OnTouch(int type, int x, int y, int controllerID) = 0;

    int m_lastX = 0;
    int m_lastY = 0;
    int m_prevX = 0;
    int m_prevY = 0;

private:
    std::deque<TouchEvent> m_mouseEvents;
    std::deque<TouchEvent> m_releasedEvents;
    std::vector<Touch*> m_touches;
    bool m_freeControllerIDs[MAX_TOUCHES];
    Touch* m_touchPool = nullptr;
};
