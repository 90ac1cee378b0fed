#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

// A pop-up list of items (text entries with a command id, enabled and checked
// flags and an optional sub-menu, and separators). A chosen item is reported
// to the parent as EGUIE_MENU_ITEM_SELECTED; the receiver reads the choice
// from getSelectedItem and getItemCommandId. Indices past the end are
// ignored by the setters and answered with null, false or -1.
class IGUIContextMenu : public IGUIElement
{
public:
    IGUIContextMenu(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                    const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_CONTEXT_MENU, environment, parent, id, rectangle)
    {
    }

    virtual std::uint32_t getItemCount() const = 0;
    // Returns the new item's index. A null text makes a separator.
    virtual std::uint32_t addItem(const wchar_t* text, std::int32_t commandId = -1, bool enabled = true,
                                  bool hasSubMenu = false, bool checked = false) = 0;
    virtual void addSeparator() = 0;
    virtual const wchar_t* getItemText(std::uint32_t idx) const = 0;
    virtual void setItemText(std::uint32_t idx, const wchar_t* text) = 0;
    virtual bool isItemEnabled(std::uint32_t idx) const = 0;
    virtual void setItemEnabled(std::uint32_t idx, bool enabled) = 0;
    virtual void setItemChecked(std::uint32_t idx, bool checked) = 0;
    virtual bool isItemChecked(std::uint32_t idx) const = 0;
    virtual void removeItem(std::uint32_t idx) = 0;
    virtual void removeAllItems() = 0;
    // The highlighted item, -1 for none.
    virtual std::int32_t getSelectedItem() const = 0;
    virtual std::int32_t getItemCommandId(std::uint32_t idx) const = 0;
    virtual void setItemCommandId(std::uint32_t idx, std::int32_t id) = 0;
    virtual IGUIContextMenu* getSubMenu(std::uint32_t idx) const = 0;
};

} // namespace travik::gui
