#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

// One chosen text with a button that opens the list of all of them.
class IGUIComboBox : public IGUIElement
{
public:
    IGUIComboBox(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                 const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_COMBO_BOX, environment, parent, id, rectangle)
    {
    }

    virtual std::uint32_t getItemCount() const = 0;
    // Null for an index out of range.
    virtual const wchar_t* getItem(std::uint32_t index) const = 0;
    // The first item added is selected.
    virtual std::int32_t addItem(const wchar_t* text) = 0;
    virtual void removeItem(std::uint32_t index) = 0;
    virtual void clear() = 0;
    // -1 when nothing is selected.
    virtual std::int32_t getSelected() const = 0;
    // -1 selects nothing; other indices out of range are ignored. Posts
    // nothing.
    virtual void setSelected(std::int32_t index) = 0;
    virtual void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) = 0;
};

} // namespace travik::gui
