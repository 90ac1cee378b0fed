#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

class IGUISpriteBank;

// The colours of a list line that an override can replace.
enum EGUI_LISTBOX_COLOR : std::int32_t
{
    EGUI_LBC_TEXT = 0,
    EGUI_LBC_TEXT_HIGHLIGHT,
    EGUI_LBC_ICON,
    EGUI_LBC_ICON_HIGHLIGHT,
    EGUI_LBC_COUNT
};

// Lines of text with optional icons, one of them selected; chosen by the
// mouse, the navigation keys and by typing a line's first letters.
class IGUIListBox : public IGUIElement
{
public:
    IGUIListBox(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_LIST_BOX, environment, parent, id, rectangle)
    {
    }

    virtual std::uint32_t getItemCount() const = 0;
    // Null for an index out of range.
    virtual const wchar_t* getListItem(std::uint32_t index) const = 0;
    virtual std::uint32_t addItem(const wchar_t* text) = 0;
    // The new line's index; icon -1 for none.
    virtual std::uint32_t addItem(const wchar_t* text, std::int32_t icon) = 0;
    virtual void removeItem(std::uint32_t index) = 0;
    // -1 for none or an index out of range.
    virtual std::int32_t getIcon(std::uint32_t index) const = 0;
    virtual void setSpriteBank(IGUISpriteBank* bank) = 0;
    virtual void clear() = 0;
    // -1 when no line is selected.
    virtual std::int32_t getSelected() const = 0;
    // An index out of range selects nothing; posts nothing.
    virtual void setSelected(std::int32_t index) = 0;
    // Keeps the selected line in view.
    virtual void setAutoScrollEnabled(bool scroll) = 0;
    virtual bool isAutoScrollEnabled() const = 0;
    virtual void setItemOverrideColor(std::uint32_t index, video::SColor color) = 0;
    virtual void setItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind, video::SColor color) = 0;
    virtual void clearItemOverrideColor(std::uint32_t index) = 0;
    virtual void clearItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind) = 0;
    virtual bool hasItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind) const = 0;
    // Colour 0 for an index or kind out of range.
    virtual video::SColor getItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind) const = 0;
    // The skin's colour for the kind; colour 0 without a skin.
    virtual video::SColor getItemDefaultColor(EGUI_LISTBOX_COLOR kind) const = 0;
    virtual void setItem(std::uint32_t index, const wchar_t* text, std::int32_t icon) = 0;
    // Before the index (at most the line count); the selection is not moved.
    virtual std::int32_t insertItem(std::uint32_t index, const wchar_t* text, std::int32_t icon) = 0;
    virtual void swapItems(std::uint32_t index1, std::uint32_t index2) = 0;
};

} // namespace travik::gui
