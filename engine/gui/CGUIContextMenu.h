#pragma once

#include "engine/gui/IGUIContextMenu.h"

#include <vector>

namespace travik::gui
{

class IGUIFont;

// The context menu and, below, the menu bar built on it. A menu tree is open
// while its top menu is visible: each level has at most one visible
// sub-menu, the one of its highlighted item. Sub-menus never take the focus;
// the top menu gets the pointer and hands it down the open branch.
class CGUIContextMenu : public IGUIContextMenu
{
public:
    CGUIContextMenu(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                    const core::rect<std::int32_t>& rectangle, bool getFocus = true, bool allowFocus = true);
    ~CGUIContextMenu() override;

    std::uint32_t getItemCount() const override;
    std::uint32_t addItem(const wchar_t* text, std::int32_t commandId = -1, bool enabled = true,
                          bool hasSubMenu = false, bool checked = false) override;
    void addSeparator() override;
    const wchar_t* getItemText(std::uint32_t idx) const override;
    void setItemText(std::uint32_t idx, const wchar_t* text) override;
    bool isItemEnabled(std::uint32_t idx) const override;
    void setItemEnabled(std::uint32_t idx, bool enabled) override;
    void setItemChecked(std::uint32_t idx, bool checked) override;
    bool isItemChecked(std::uint32_t idx) const override;
    void removeItem(std::uint32_t idx) override;
    void removeAllItems() override;
    std::int32_t getSelectedItem() const override;
    std::int32_t getItemCommandId(std::uint32_t idx) const override;
    void setItemCommandId(std::uint32_t idx, std::int32_t id) override;
    IGUIContextMenu* getSubMenu(std::uint32_t idx) const override;

    // The menu should be a child of this one: it is placed in this menu's
    // coordinates. Null clears the item's sub-menu.
    virtual void setSubMenu(std::uint32_t idx, CGUIContextMenu* menu);
    virtual void recalculateSize();
    // Highlights the item under the pointer (true when there is one) and
    // opens its sub-menu when mayOpen.
    virtual bool highlight(const core::position2d<std::int32_t>& p, bool mayOpen);
    // 0: nothing happened, 1: an item was chosen, 2: the click hit something
    // that cannot be chosen.
    virtual std::uint32_t sendClick(const core::position2d<std::int32_t>& p);
    // The item's highlight and text rectangles within the absolute rectangle.
    virtual core::rect<std::int32_t> getHRect(std::uint32_t idx, const core::rect<std::int32_t>& absolute) const;
    virtual core::rect<std::int32_t> getRect(std::uint32_t idx, const core::rect<std::int32_t>& absolute) const;

    bool OnEvent(const SEvent& event) override;
    void draw() override;
    void setVisible(bool visible) override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // Receiver of the item-selected event while the menu has no parent; set
    // for the whole tree. Not held.
    void setEventParent(IGUIElement* parent);
    bool hasOpenSubMenu() const;
    void closeAllSubMenus();

protected:
    struct SItem
    {
        core::stringw text;
        bool separator = false;
        bool enabled = true;
        bool checked = false;
        core::dimension2d<std::int32_t> size{0, 0};
        std::int32_t offset = 0;
        CGUIContextMenu* subMenu = nullptr; // one reference held
        std::int32_t commandId = -1;
    };

    // The first item whose sub-menu is visible, -1 for none.
    std::int32_t openSubMenuItem() const;
    // A new menu font: keep it and lay out again.
    void takeMenuFont(IGUIFont* font);
    bool isInsideThis(const IGUIElement* element) const;
    void layOutContextMenu();

    std::int32_t m_highlightedItem = -1;
    std::vector<SItem> m_items;
    core::position2d<std::int32_t> m_position;
    std::uint32_t m_changeTime = 0;
    IGUIElement* m_eventParent = nullptr;
    bool m_allowFocus;
    IGUIFont* m_lastFont = nullptr;
};

// A context menu laid out as one row along its parent's top edge, as wide
// as the parent; its sub-menus drop down below it. It keeps the focus while
// the user moves between its sub-menus.
class CGUIMenu : public CGUIContextMenu
{
public:
    CGUIMenu(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
             const core::rect<std::int32_t>& rectangle);

    bool OnEvent(const SEvent& event) override;
    void updateAbsolutePosition() override;
    void draw() override;
    void recalculateSize() override;
    core::rect<std::int32_t> getHRect(std::uint32_t idx, const core::rect<std::int32_t>& absolute) const override;
    core::rect<std::int32_t> getRect(std::uint32_t idx, const core::rect<std::int32_t>& absolute) const override;

private:
    void layOutMenuBar();
};

} // namespace travik::gui
