/*
 * Queues touch events and, when ProcessMouseEvents runs, matches each to a tracked touch by its id
 * and reports it through OnTouch. A touch's controller index is also its slot in one preallocated
 * pool, and m_touches points into that pool. A release is handled in two passes: the first marks
 * the touch inactive and queues a copy, and the copy, handled at the next ProcessMouseEvents,
 * retires the touch and frees its index. OnTouch therefore normally receives a release twice.
 */
#include "game/base/TouchScreen.h"

#include "platform/hooks/AllocHooks.h"

#include <algorithm>
#include <cstring>

TouchScreen::TouchScreen()
{
    std::fill(std::begin(m_freeControllerIDs), std::end(m_freeControllerIDs), true);
    // If this allocation fails, the object still works but AddTouch refuses every press.
    m_touchPool = static_cast<Touch*>(CustomAlloc(sizeof(Touch) * MAX_TOUCHES));
    if (m_touchPool)
        std::memset(static_cast<void*>(m_touchPool), 0, sizeof(Touch) * MAX_TOUCHES);
}

TouchScreen::~TouchScreen()
{
    ClearAllTouch();
}

void TouchScreen::AddMouseEvent(int type, int x, int y, long id)
{
    m_mouseEvents.push_back({type, x, y, id});
}

void TouchScreen::ProcessMouseEvents()
{
    // A release handled now may queue its copy again; that copy finds no
    // touch and is dropped, so the loop ends.
    while (!m_releasedEvents.empty())
    {
        // Copied and popped first, because HandleEvent may change the event's type and append to
        // this same queue.
        TouchEvent event = m_releasedEvents.front();
        m_releasedEvents.pop_front();
        HandleEvent(&event);
    }
    // Comes after the carried-over releases, so the indices they free are available to the presses
    // queued here.
    while (!m_mouseEvents.empty())
    {
        TouchEvent event = m_mouseEvents.front();
        m_mouseEvents.pop_front();
        HandleEvent(&event);
    }
}

TouchScreen::Touch* TouchScreen::GetTouch(long id)
{
    for (Touch* touch : m_touches)
        if (touch->id == id)
            return touch;
    return nullptr;
}

TouchScreen::Touch* TouchScreen::GetTouchByControllerID(int controllerID)
{
    for (Touch* touch : m_touches)
        if (touch->controllerID == controllerID)
            return touch;
    return nullptr;
}

int TouchScreen::GetAvailableControllerID()
{
    for (int index = 0; index < MAX_TOUCHES; ++index)
    {
        if (m_freeControllerIDs[index])
        {
            m_freeControllerIDs[index] = false;
            return index;
        }
    }
    return -1;
}

TouchScreen::Touch* TouchScreen::AddTouch(const TouchEvent* event)
{
    // Tested before an index is taken, since an index without a touch would stay taken until
    // ClearAllTouch.
    if (!m_touchPool)
        return nullptr;
    const int index = GetAvailableControllerID();
    // With all 16 indices in use the press is dropped, and later moves and the release of that id
    // find no touch and are ignored.
    if (index < 0)
        return nullptr;
    Touch* touch = &m_touchPool[index];
    touch->x = event->x;
    touch->y = event->y;
    touch->id = event->id;
    touch->controllerID = index;
    touch->active = true;
    m_touches.push_back(touch);
    return touch;
}

void TouchScreen::RemoveTouch(Touch* touch)
{
    if (!touch || touch->active)
        return;
    const auto found = std::find(m_touches.begin(), m_touches.end(), touch);
    if (found == m_touches.end())
        return;
    // Only the pointer goes: the slot stays in the pool, so HandleEvent may still write to the
    // touch afterwards.
    m_touches.erase(found);
    if (touch->controllerID >= 0 && touch->controllerID < MAX_TOUCHES)
        m_freeControllerIDs[touch->controllerID] = true;
}

void TouchScreen::HandleEvent(TouchEvent* event)
{
    if (event->type == TOUCH_IGNORED)
        return;
    Touch* touch = GetTouch(event->id);
    int controllerID = touch ? touch->controllerID : -1;
    switch (event->type)
    {
    case TOUCH_PRESS:
        // A press for an id that is still tracked is reported as a move, so one id never holds two
        // touches.
        if (touch)
        {
            event->type = TOUCH_MOVE;
            touch->x = event->x;
            touch->y = event->y;
            break;
        }
        touch = AddTouch(event);
        if (!touch)
            return;
        controllerID = touch->controllerID;
        break;
    case TOUCH_MOVE:
        if (!touch)
            return;
        touch->x = event->x;
        touch->y = event->y;
        break;
    case TOUCH_RELEASE:
        if (!touch)
            return;
        // Must run before active is cleared. On the first release the touch is still active, so
        // this call does nothing and the index stays reserved; on the carried-over copy it is
        // inactive and is retired.
        RemoveTouch(touch);
        touch->active = false;
        m_releasedEvents.push_back(*event);
        break;
    default:
        return;
    }
    // One pair of positions is shared by all fingers, so the previous point may belong to another
    // touch.
    m_prevX = m_lastX;
    m_prevY = m_lastY;
    m_lastX = event->x;
    m_lastY = event->y;
    OnTouch(event->type, event->x, event->y, controllerID);
}

// Drops the pointers before freeing the pool they point into. Only the constructor allocates the
// pool, so presses after this call are refused.
void TouchScreen::ClearAllTouch()
{
    m_mouseEvents.clear();
    m_touches.clear();
    std::fill(std::begin(m_freeControllerIDs), std::end(m_freeControllerIDs), true);
    CustomFree(m_touchPool);
    m_touchPool = nullptr;
}
