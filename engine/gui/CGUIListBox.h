/*
 * Declares a list box that keeps its lines by value in one vector, so a line's index is its place
 * there and shifts when an earlier line is added or removed. Each line carries its text, an icon
 * number and its own set of colour overrides. Selection is a single index beside the vector, with
 * -1 as its starting value. The font, icon bank and scroll bar are held as plain pointers that
 * start null, next to cached sizes that start at 0.
 */
#pragma once

#include "engine/gui/IGUIListBox.h"

#include <vector>

namespace travik::gui
{

class IGUIFont;
class IGUIScrollBar;

class CGUIListBox : public IGUIListBox
{
public:
    // Two clicks on one line closer than this choose it again.
    static constexpr std::uint32_t DoubleClickMs = 500;
    // Typed characters further apart than this start a new search.
    static constexpr std::uint32_t TypeAheadMs = 500;

    struct ListItem
    {
        core::stringw text;
        std::int32_t icon = -1;
        // One slot for each colour kind, indexed by EGUI_LISTBOX_COLOR. The colour counts only
        // while use is true, so one kind can be overridden and the others left at their defaults.
        struct
        {
            bool use = false;
            video::SColor color;
        } overrideColors[EGUI_LBC_COUNT];
    };

    // clip false lets the box (and its scroll bar) draw outside its parent;
    // moveOverSelect selects lines under the moving pointer.
    CGUIListBox(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                const core::rect<std::int32_t>& rectangle, bool clip = true, bool drawBack = false,
                bool moveOverSelect = false);
    ~CGUIListBox() override;

    std::uint32_t getItemCount() const override { return static_cast<std::uint32_t>(m_items.size()); }
    const wchar_t* getListItem(std::uint32_t index) const override;
    // Forwards with icon -1, the same value a new ListItem starts with, so both ways of adding a
    // line share one implementation.
    std::uint32_t addItem(const wchar_t* text) override { return addItem(text, -1); }
    std::uint32_t addItem(const wchar_t* text, std::int32_t icon) override;
    void removeItem(std::uint32_t index) override;
    std::int32_t getIcon(std::uint32_t index) const override;
    void setSpriteBank(IGUISpriteBank* bank) override;
    void clear() override;
    std::int32_t getSelected() const override { return m_selected; }
    void setSelected(std::int32_t index) override;
    void setAutoScrollEnabled(bool scroll) override { m_autoScroll = scroll; }
    bool isAutoScrollEnabled() const override { return m_autoScroll; }
    void setItemOverrideColor(std::uint32_t index, video::SColor color) override;
    void setItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind, video::SColor color) override;
    void clearItemOverrideColor(std::uint32_t index) override;
    void clearItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind) override;
    bool hasItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind) const override;
    video::SColor getItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind) const override;
    video::SColor getItemDefaultColor(EGUI_LISTBOX_COLOR kind) const override;
    void setItem(std::uint32_t index, const wchar_t* text, std::int32_t icon) override;
    std::int32_t insertItem(std::uint32_t index, const wchar_t* text, std::int32_t icon) override;
    void swapItems(std::uint32_t index1, std::uint32_t index2) override;

    bool OnEvent(const SEvent& event) override;
    void updateAbsolutePosition() override;
    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // Null as long as no scroll bar has been set, so callers should test the result.
    IGUIScrollBar* getScrollBar() const { return m_scrollBar; }
    std::int32_t getItemHeight() const { return m_itemHeight; }

private:
    void recalculateItemHeight();
    void recalculateItemWidth(std::int32_t icon);
    void recalculateScrollPos();
    void selectNew(std::int32_t y, bool silent);
    bool typeAhead(wchar_t c);
    video::SColor colorOf(const ListItem& item, EGUI_LISTBOX_COLOR kind) const;

    // Adding or removing lines can move the elements; a reference to a ListItem must not be kept
    // across such a change.
    std::vector<ListItem> m_items;
    // Signed, while the line count is unsigned: compared directly, -1 would turn into 4294967295.
    // Rule out negative values before using it as an index.
    std::int32_t m_selected = -1;
    // Starts at 0, so a division by it needs a check first.
    std::int32_t m_itemHeight = 0;
    std::int32_t m_totalItemHeight = 0;
    std::int32_t m_itemsIconWidth = 0;
    IGUIFont* m_font = nullptr;
    IGUISpriteBank* m_iconBank = nullptr;
    IGUIScrollBar* m_scrollBar = nullptr;
    bool m_selecting = false;
    // This flag and m_moveOverSelect have no default here; the constructor has to set both.
    bool m_drawBack;
    bool m_moveOverSelect;
    std::uint32_t m_selectTime = 0;
    bool m_autoScroll = true;
    core::stringw m_keyBuffer;
    std::uint32_t m_lastKeyTime = 0;
    bool m_highlightWhenNotFocused = true;
};

} // namespace travik::gui
