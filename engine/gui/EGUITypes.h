#pragma once

#include <cstdint>

namespace travik::gui
{

// The kinds of element; the value indexes GUIElementTypeNames.
enum EGUI_ELEMENT_TYPE : std::int32_t
{
    EGUIET_BUTTON = 0,
    EGUIET_CHECK_BOX,
    EGUIET_COMBO_BOX,
    EGUIET_CONTEXT_MENU,
    EGUIET_MENU,
    EGUIET_EDIT_BOX,
    EGUIET_FILE_OPEN_DIALOG,
    EGUIET_COLOR_SELECT_DIALOG,
    EGUIET_IN_OUT_FADER,
    EGUIET_IMAGE,
    EGUIET_LIST_BOX,
    EGUIET_MESH_VIEWER,
    EGUIET_MESSAGE_BOX,
    EGUIET_MODAL_SCREEN,
    EGUIET_SCROLL_BAR,
    EGUIET_SPIN_BOX,
    EGUIET_STATIC_TEXT,
    EGUIET_TAB,
    EGUIET_TAB_CONTROL,
    EGUIET_TABLE,
    EGUIET_TOOL_BAR,
    EGUIET_WINDOW,
    // The number of named kinds; no element has this type.
    EGUIET_COUNT,
    // The environment's root element, and "no such kind" for the factories.
    EGUIET_ELEMENT = 23
};

// "button" to "window", then a null entry.
extern const char* const GUIElementTypeNames[EGUIET_COUNT + 1];

// How an edge follows a change of its parent's size.
enum EGUI_ALIGNMENT : std::int32_t
{
    EGUIA_UPPERLEFT = 0,
    EGUIA_LOWERRIGHT,
    EGUIA_CENTER,
    EGUIA_SCALE
};

// "upperLeft", "lowerRight", "center", "scale", then a null entry.
extern const char* const GUIAlignmentNames[5];

// What an element reports to its parent in a GUI event.
enum EGUI_EVENT_TYPE : std::int32_t
{
    EGUIE_FOCUS_LOST = 0,
    EGUIE_FOCUSED,
    EGUIE_HOVERED,
    EGUIE_LEFT,
    EGUIE_CLOSED,
    EGUIE_BUTTON_CLICKED,
    EGUIE_SCROLL_BAR_CHANGED,
    EGUIE_CHECK_BOX_CHANGED,
    EGUIE_LIST_BOX_CHANGED,
    EGUIE_LIST_BOX_SELECTED_AGAIN,
    EGUIE_FILE_SELECTED,
    EGUIE_FILE_DIALOG_CANCELLED,
    EGUIE_MESSAGE_BOX_YES,
    EGUIE_MESSAGE_BOX_NO,
    EGUIE_MESSAGE_BOX_OK,
    EGUIE_MESSAGE_BOX_CANCEL,
    EGUIE_EDIT_BOX_ENTER,
    EGUIE_TAB_CHANGED,
    EGUIE_MENU_ITEM_SELECTED,
    EGUIE_COMBO_BOX_CHANGED,
    EGUIE_SPIN_BOX_CHANGED,
    EGUIE_TABLE_CHANGED,
    EGUIE_TABLE_HEADER_CHANGED,
    EGUIE_TABLE_SELECTED_AGAIN
};

// The mouse event kinds the GUI reacts to.
enum EMOUSE_INPUT_EVENT : std::int32_t
{
    EMIE_LMOUSE_PRESSED_DOWN = 0,
    EMIE_LMOUSE_LEFT_UP = 3,
    EMIE_MOUSE_MOVED = 6,
    EMIE_MOUSE_WHEEL = 7
};

// The key codes the widgets name.
enum EKEY_CODE : std::int32_t
{
    KEY_TAB = 0x09,
    KEY_RETURN = 0x0D,
    KEY_ESCAPE = 0x1B,
    KEY_SPACE = 0x20,
    KEY_PRIOR = 0x21,
    KEY_NEXT = 0x22,
    KEY_END = 0x23,
    KEY_HOME = 0x24,
    KEY_LEFT = 0x25,
    KEY_UP = 0x26,
    KEY_RIGHT = 0x27,
    KEY_DOWN = 0x28
};

} // namespace travik::gui
