#pragma once
// Input records as the device delivers them, for tests that drive the
// camera animators or the GUI with recorded keys and pointer moves.
#include "engine/core/SEvent.h"

#include <cstdint>

namespace travik::testevents
{

// A pointer event of the kind (6: moved) at pixel (x, y).
inline SEvent pointerEvent(std::int32_t kind, std::int32_t x = 0, std::int32_t y = 0)
{
    SEvent event{};
    event.EventType = EET_MOUSE_INPUT_EVENT;
    event.MouseInput.X = x;
    event.MouseInput.Y = y;
    event.MouseInput.Event = kind;
    return event;
}

inline SEvent keyEvent(std::int32_t code, bool down)
{
    SEvent event{};
    event.EventType = EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = code;
    event.KeyInput.PressedDown = down;
    return event;
}

} // namespace travik::testevents
