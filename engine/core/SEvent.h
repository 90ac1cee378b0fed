#pragma once

#include "engine/core/ILogger.h"

#include <cstdint>

namespace travik
{

namespace gui
{
class IGUIElement;
} // namespace gui

enum EEVENT_TYPE : std::int32_t
{
    EET_GUI_EVENT = 0,
    EET_MOUSE_INPUT_EVENT = 1,
    EET_KEY_INPUT_EVENT = 2,
    EET_LOG_TEXT_EVENT = 3
};

// The engine's event record: the kind first, then the member group of that
// kind. The device copies it whole into its queue.
struct SEvent
{
    struct SGUIEvent
    {
        gui::IGUIElement* Caller;
        gui::IGUIElement* Element;
        std::int32_t EventType;
    };

    struct SMouseInput
    {
        std::int32_t X;
        std::int32_t Y;
        float Wheel;
        std::int32_t Event;
    };

    struct SKeyInput
    {
        wchar_t Char;
        std::int32_t Key;
        bool PressedDown;
        bool Shift;
        bool Control;
    };

    // The text is only valid while the event is being delivered.
    struct SLogEvent
    {
        const char* Text;
        ELOG_LEVEL Level;
    };

    EEVENT_TYPE EventType;
    union
    {
        SGUIEvent GUIEvent;
        SMouseInput MouseInput;
        SKeyInput KeyInput;
        SLogEvent LogEvent;
    };
};

} // namespace travik
