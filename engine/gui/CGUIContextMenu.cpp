/*
 * Implements pop-up menus with nested sub-menus, and a horizontal menu bar built on the same item
 * list. Layout gives each item an offset and a size, from which the rectangles for drawing and hit
 * testing are derived, so changes to texts, items or the font have to lay the menu out again. The
 * menu with the focus handles the mouse for its whole tree: highlight and sendClick first ask the
 * open sub-menu and then look at their own items. A chosen item is announced by an event that
 * climbs the parents. Losing the focus removes a pop-up but merely folds up a bar.
 */
#include "engine/gui/CGUIContextMenu.h"

#include "engine/core/SEvent.h"
#include "engine/core/Timer.h"
#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/io/IAttributes.h"

#include <algorithm>

namespace travik::gui
{

namespace
{

// Gives null when the environment, the skin or the font is absent; both layout methods test for
// that.
IGUIFont* menuFont(IGUIEnvironment* environment)
{
    IGUISkin* skin = environment != nullptr ? environment->getSkin() : nullptr;
    return skin != nullptr ? skin->getFont(EGDF_MENU) : nullptr;
}

// Guards the casts of m_parent to CGUIContextMenu during saving and loading. Both type values are
// needed, since a bar can own sub-menus too.
bool isMenu(const IGUIElement* element)
{
    return element != nullptr && (element->getType() == EGUIET_CONTEXT_MENU || element->getType() == EGUIET_MENU);
}

} // namespace

// Lays out with the vertical method directly, because a derived class is not yet constructed here;
// CGUIMenu runs its own layout afterwards.
CGUIContextMenu::CGUIContextMenu(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                                 const core::rect<std::int32_t>& rectangle, bool getFocus, bool allowFocus)
    : IGUIContextMenu(environment, parent, id, rectangle),
      m_position(rectangle.x0, rectangle.y0),
      m_allowFocus(allowFocus)
{
    layOutContextMenu();
    if (getFocus && m_environment != nullptr)
        m_environment->setFocus(this);
    setNotClipped(true);
}

CGUIContextMenu::~CGUIContextMenu()
{
    // Each item owns one reference to its sub-menu, besides the one held by the element tree, and
    // it has to be given back here.
    for (SItem& item : m_items)
    {
        if (item.subMenu != nullptr)
            item.subMenu->drop();
    }
    if (m_lastFont != nullptr)
        m_lastFont->drop();
}

std::uint32_t CGUIContextMenu::getItemCount() const
{
    return static_cast<std::uint32_t>(m_items.size());
}

// Appends an item and returns its index. A null text makes a separator, whereas an empty text
// makes an ordinary item without a label. A requested sub-menu is created empty, hidden and barred
// from the focus, so that the menu at the root keeps the focus while the user moves through the
// tree.
std::uint32_t CGUIContextMenu::addItem(const wchar_t* text, std::int32_t commandId, bool enabled, bool hasSubMenu,
                                       bool checked)
{
    SItem item;
    item.text = text != nullptr ? text : L"";
    item.separator = text == nullptr;
    item.enabled = enabled;
    item.checked = checked;
    item.commandId = commandId;
    if (hasSubMenu)
    {
        // The parent holds the element; the item keeps the constructor's
        // reference.
        item.subMenu = new CGUIContextMenu(m_environment, this, commandId, {0, 0, 100, 100}, false, false);
        item.subMenu->setVisible(false);
    }
    m_items.push_back(item);
    recalculateSize();
    return static_cast<std::uint32_t>(m_items.size() - 1);
}

void CGUIContextMenu::addSeparator()
{
    addItem(nullptr, -1, true, false, false);
}

const wchar_t* CGUIContextMenu::getItemText(std::uint32_t idx) const
{
    return idx < m_items.size() ? m_items[idx].text.c_str() : nullptr;
}

// Stores an empty string for null and leaves the separator flag alone, unlike addItem, where null
// decides it.
void CGUIContextMenu::setItemText(std::uint32_t idx, const wchar_t* text)
{
    if (idx >= m_items.size())
        return;
    m_items[idx].text = text != nullptr ? text : L"";
    recalculateSize();
}

bool CGUIContextMenu::isItemEnabled(std::uint32_t idx) const
{
    return idx < m_items.size() && m_items[idx].enabled;
}

void CGUIContextMenu::setItemEnabled(std::uint32_t idx, bool enabled)
{
    if (idx < m_items.size())
        m_items[idx].enabled = enabled;
}

void CGUIContextMenu::setItemChecked(std::uint32_t idx, bool checked)
{
    if (idx < m_items.size())
        m_items[idx].checked = checked;
}

bool CGUIContextMenu::isItemChecked(std::uint32_t idx) const
{
    return idx < m_items.size() && m_items[idx].checked;
}

void CGUIContextMenu::removeItem(std::uint32_t idx)
{
    if (idx >= m_items.size())
        return;
    // The sub-menu element stays a child of this menu, invisible.
    if (m_items[idx].subMenu != nullptr)
        m_items[idx].subMenu->drop();
    m_items.erase(m_items.begin() + idx);
    recalculateSize();
}

void CGUIContextMenu::removeAllItems()
{
    for (SItem& item : m_items)
    {
        if (item.subMenu != nullptr)
            item.subMenu->drop();
    }
    m_items.clear();
    recalculateSize();
}

// The selection event carries no index, so its receiver can ask the calling menu here which item
// was clicked.
std::int32_t CGUIContextMenu::getSelectedItem() const
{
    return m_highlightedItem;
}

std::int32_t CGUIContextMenu::getItemCommandId(std::uint32_t idx) const
{
    return idx < m_items.size() ? m_items[idx].commandId : -1;
}

void CGUIContextMenu::setItemCommandId(std::uint32_t idx, std::int32_t id)
{
    if (idx < m_items.size())
        m_items[idx].commandId = id;
}

IGUIContextMenu* CGUIContextMenu::getSubMenu(std::uint32_t idx) const
{
    return idx < m_items.size() ? m_items[idx].subMenu : nullptr;
}

// Makes the item hold a reference to the given menu and releases the former one; null just
// detaches. An index past the end is ignored, which deserializeAttributes relies on for a
// ParentItem that matches no item.
void CGUIContextMenu::setSubMenu(std::uint32_t idx, CGUIContextMenu* menu)
{
    if (idx >= m_items.size())
        return;
    // Grab before dropping: the menu may be the item's present one.
    if (menu != nullptr)
        menu->grab();
    if (m_items[idx].subMenu != nullptr)
        m_items[idx].subMenu->drop();
    m_items[idx].subMenu = menu;
    if (menu != nullptr)
    {
        menu->setVisible(false);
        // A sub-menu must not close itself when the focus goes elsewhere, so it loses the right to
        // focus, and a focus it already has moves to this menu.
        menu->m_allowFocus = false;
        if (m_environment != nullptr && m_environment->getFocus() == menu)
            m_environment->setFocus(this);
    }
    recalculateSize();
}

void CGUIContextMenu::recalculateSize()
{
    layOutContextMenu();
}

// Stacks the items from y = 3 and sizes the menu around them. With a font 12 high, texts 50 and 90
// wide and a separator between them, the offsets are 3, 15 and 25, the width is 90 + 40 = 130 and
// the height is 37 + 5 = 42. The top left corner stays where it was. Without a font nothing
// changes.
void CGUIContextMenu::layOutContextMenu()
{
    IGUIFont* font = menuFont(m_environment);
    if (font == nullptr)
        return;
    std::int32_t width = 100;
    std::int32_t y = 3;
    for (SItem& item : m_items)
    {
        if (item.separator)
        {
            item.size = {100, 10};
        }
        else
        {
            item.size = font->getDimension(item.text.c_str());
            // The extra 40 leaves room for the check mark on the left, where getRect reserves 20,
            // and for the sub-menu arrow on the right.
            item.size.width += 40;
            width = std::max(width, item.size.width);
        }
        item.offset = y;
        y += item.size.height;
    }
    const std::int32_t height = std::max(y + 5, 10);
    const std::int32_t left = m_relativeRect.x0;
    const std::int32_t top = m_relativeRect.y0;
    setRelativePosition({left, top, left + width, top + height});
    // Sub-menus open to the right, overlapping by 5 pixels.
    for (SItem& item : m_items)
    {
        if (item.subMenu == nullptr)
            continue;
        const core::rect<std::int32_t>& r = item.subMenu->getAbsolutePosition();
        // Moves the sub-menu without resizing it. In a menu 130 wide it starts at x = 125, level
        // with its item.
        item.subMenu->setRelativePosition(
            {width - 5, item.offset, width - 5 + r.getWidth(), item.offset + r.getHeight()});
    }
}

// Finds the first item whose sub-menu is visible, or -1. highlight hides the sub-menus of all
// other items on a hit, so one at most is expected to be open.
std::int32_t CGUIContextMenu::openSubMenuItem() const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        if (m_items[i].subMenu != nullptr && m_items[i].subMenu->isVisible())
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Moves the highlight to the item under p and returns whether some menu in the open chain was hit.
// mayOpen lets the hit item show its sub-menu; without it the others are still hidden.
bool CGUIContextMenu::highlight(const core::position2d<std::int32_t>& p, bool mayOpen)
{
    const std::int32_t open = openSubMenuItem();
    // The open sub-menu goes first because it overlaps this menu by a few pixels and lies on top.
    // If it is hit, the item leading to it stays highlighted here, so the whole path remains
    // marked.
    if (open != -1 && m_items[static_cast<std::size_t>(open)].subMenu->highlight(p, mayOpen))
    {
        m_highlightedItem = open;
        m_changeTime = os::Timer::getTime();
        return true;
    }
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        if (!getHRect(static_cast<std::uint32_t>(i), m_absoluteRect).isPointInside(p))
            continue;
        m_highlightedItem = static_cast<std::int32_t>(i);
        // Marks the start of the highlight, from which draw() times the sprite animation.
        m_changeTime = os::Timer::getTime();
        for (std::size_t j = 0; j < m_items.size(); ++j)
        {
            CGUIContextMenu* sub = m_items[j].subMenu;
            if (sub == nullptr)
                continue;
            if (j != i)
                sub->setVisible(false);
            else if (mayOpen)
                sub->setVisible(true);
        }
        return true;
    }
    // With the pointer outside, the highlight falls back to the item of the open sub-menu, or to
    // -1 if there is none.
    m_highlightedItem = open;
    return false;
}

// Answers 0 if the click hit nothing, 1 if an item was chosen and its event sent, and 2 if it
// landed on something that cannot be chosen: a disabled item, a separator or an item with a
// sub-menu. Callers drop the focus on 0 and 1 and keep the menu open on 2. The deepest open menu
// is asked first, and its answer counts unless it is 0.
std::uint32_t CGUIContextMenu::sendClick(const core::position2d<std::int32_t>& p)
{
    const std::int32_t open = openSubMenuItem();
    if (open != -1)
    {
        const std::uint32_t answer = m_items[static_cast<std::size_t>(open)].subMenu->sendClick(p);
        if (answer != 0)
            return answer;
    }
    if (!isPointInside(p))
        return 0;
    // The item comes from the last highlight, not from p. The upper bound matters because items
    // can be removed while the index stays.
    if (m_highlightedItem < 0 || static_cast<std::size_t>(m_highlightedItem) >= m_items.size())
        return 0;
    const SItem& item = m_items[static_cast<std::size_t>(m_highlightedItem)];
    if (!item.enabled || item.separator || item.subMenu != nullptr)
        return 2;
    SEvent event{};
    event.EventType = EET_GUI_EVENT;
    event.GUIEvent.Caller = this;
    event.GUIEvent.Element = nullptr;
    event.GUIEvent.EventType = EGUIE_MENU_ITEM_SELECTED;
    // The receiver may remove this menu.
    CElementHold hold(this);
    // For a sub-menu m_parent is the menu above, whose OnEvent passes the event further up.
    // m_eventParent serves a menu that has already been taken out of the tree.
    if (m_parent != nullptr)
        m_parent->OnEvent(event);
    else if (m_eventParent != nullptr)
        m_eventParent->OnEvent(event);
    return 1;
}

// Gives the full row of an item, used for hit testing. An offset of 15 and a height of 12 in a
// menu whose top is at 100 give y 115 to 127. The index is not checked, so callers must pass a
// valid one.
core::rect<std::int32_t> CGUIContextMenu::getHRect(std::uint32_t idx, const core::rect<std::int32_t>& absolute) const
{
    const SItem& item = m_items[idx];
    return {absolute.x0, absolute.y0 + item.offset, absolute.x1, absolute.y0 + item.offset + item.size.height};
}

// The row without its left 20 pixels, which are kept for the check mark; draw() places the text
// here.
core::rect<std::int32_t> CGUIContextMenu::getRect(std::uint32_t idx, const core::rect<std::int32_t>& absolute) const
{
    core::rect<std::int32_t> r = getHRect(idx, absolute);
    r.x0 += 20;
    return r;
}

bool CGUIContextMenu::isInsideThis(const IGUIElement* element) const
{
    for (const IGUIElement* e = element; e != nullptr; e = e->getParent())
    {
        if (e == this)
            return true;
    }
    return false;
}

bool CGUIContextMenu::OnEvent(const SEvent& event)
{
    if (!isEnabled())
        return sendToParent(event);
    if (event.EventType == EET_GUI_EVENT)
    {
        // Sub-menus have m_allowFocus off, so just a menu that may hold the focus removes itself.
        // A move to one of its own descendants does not count as leaving.
        if (event.GUIEvent.EventType == EGUIE_FOCUS_LOST && event.GUIEvent.Caller == this && m_allowFocus &&
            !isInsideThis(event.GUIEvent.Element))
        {
            // Closes itself; the environment holds this menu for the call.
            CElementHold hold(this);
            // The parent is recorded before remove() takes the menu out of the tree, so that
            // sendClick still has somewhere to send its event.
            setEventParent(m_parent);
            remove();
            return false;
        }
        // A menu that may not hold the focus consumes its own focus event instead of passing it
        // on.
        if (event.GUIEvent.EventType == EGUIE_FOCUSED && event.GUIEvent.Caller == this && !m_allowFocus)
            return true;
    }
    else if (event.EventType == EET_MOUSE_INPUT_EVENT)
    {
        const core::position2d<std::int32_t> p(event.MouseInput.X, event.MouseInput.Y);
        switch (event.MouseInput.Event)
        {
        case EMIE_LMOUSE_LEFT_UP: {
            // The receiver of the selection event may remove this menu, and members are still used
            // after sendClick, so the menu is held until the case ends.
            CElementHold hold(this);
            const std::uint32_t answer = sendClick(p);
            // Giving up the focus is what closes the menu: the resulting EGUIE_FOCUS_LOST comes
            // back to the branch above. An answer of 2 keeps the focus, and with it the open menu.
            if (answer <= 1 && m_environment != nullptr && m_environment->hasFocus(this))
                m_environment->removeFocus(this);
            return true;
        }
        case EMIE_MOUSE_MOVED:
            if (m_environment != nullptr && m_environment->hasFocus(this))
                highlight(p, true);
            return true;
        case EMIE_LMOUSE_PRESSED_DOWN:
            return true;
        default:
            break;
        }
    }
    return sendToParent(event);
}

// Called on each draw, but lays the menu out again only when the font differs from the last one.
// The reference held on m_lastFont also keeps its address from being reused by another font, which
// would defeat the comparison.
void CGUIContextMenu::takeMenuFont(IGUIFont* font)
{
    if (font == m_lastFont)
        return;
    if (m_lastFont != nullptr)
        m_lastFont->drop();
    m_lastFont = font;
    if (m_lastFont != nullptr)
        m_lastFont->grab();
    recalculateSize();
}

void CGUIContextMenu::draw()
{
    if (!isVisible())
        return;
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr)
        return;
    IGUIFont* font = skin->getFont(EGDF_MENU);
    // Comes before any rectangle is used, since a new font changes offsets and sizes.
    takeMenuFont(font);
    IGUISpriteBank* sprites = skin->getSpriteBank();
    const std::uint32_t now = os::Timer::getTime();

    skin->draw3DMenuPane(this, m_absoluteRect, nullptr);
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        const SItem& item = m_items[i];
        const auto index = static_cast<std::uint32_t>(i);
        if (item.separator)
        {
            // Draws two lines, each one pixel high, a dark one above a light one, for an engraved
            // look. An item offset of 15 puts them 18 and 19 pixels below the menu's top.
            core::rect<std::int32_t> line(m_absoluteRect.x0 + 5, m_absoluteRect.y0 + item.offset + 3,
                                          m_absoluteRect.x1 - 5, m_absoluteRect.y0 + item.offset + 4);
            skin->draw2DRectangle(this, skin->getColor(EGDC_3D_SHADOW), line, nullptr);
            line.y0 += 1;
            line.y1 += 1;
            skin->draw2DRectangle(this, skin->getColor(EGDC_3D_HIGH_LIGHT), line, nullptr);
            continue;
        }
        const core::rect<std::int32_t> r = getRect(index, m_absoluteRect);
        const bool highlighted = static_cast<std::int32_t>(i) == m_highlightedItem;
        if (highlighted && item.enabled)
            skin->draw2DRectangle(this, skin->getColor(EGDC_HIGH_LIGHT),
                                  {m_absoluteRect.x0 + 5, r.y0, m_absoluteRect.x1 - 5, r.y1}, nullptr);
        const video::SColor color = skin->getColor(!item.enabled ? EGDC_GRAY_TEXT
                                                   : highlighted ? EGDC_HIGH_LIGHT_TEXT
                                                                 : EGDC_BUTTON_TEXT);
        if (font != nullptr)
            font->draw(item.text.c_str(), r, color, false, true, nullptr);
        if (sprites == nullptr)
            continue;
        // A highlighted item animates its sprites from the moment it was highlighted; for the
        // others both times are 0, which holds them at the start.
        const std::uint32_t start = highlighted ? m_changeTime : 0;
        const std::uint32_t current = highlighted ? now : 0;
        const std::int32_t middle = (r.y0 + r.y1) / 2;
        // The arrow is centred about 7 pixels inside the right edge: for r.x1 = 230 the x is (460
        // - 15) / 2 = 222. The check mark uses the same formula on r.x0, which places it in the
        // margin left of the text.
        if (item.subMenu != nullptr)
            sprites->draw2DSprite(skin->getIcon(EGDI_CURSOR_RIGHT), {(2 * r.x1 - 15) / 2, middle}, nullptr, color,
                                  start, current, highlighted, true);
        if (item.checked)
            sprites->draw2DSprite(skin->getIcon(EGDI_CHECK_BOX_CHECKED), {(2 * r.x0 - 15) / 2, middle}, nullptr,
                                  color, start, current, highlighted, true);
    }
    // Children are drawn last, so open sub-menus cover the items of this menu.
    IGUIElement::draw();
}

// Showing and hiding both reset the highlight and hide the sub-menus, and each sub-menu does the
// same for its own. A menu shown again therefore starts folded up.
void CGUIContextMenu::setVisible(bool visible)
{
    m_highlightedItem = -1;
    m_changeTime = os::Timer::getTime();
    for (SItem& item : m_items)
    {
        if (item.subMenu != nullptr)
            item.subMenu->setVisible(false);
    }
    IGUIElement::setVisible(visible);
}

// Passed down the whole tree, because a click may be answered by a sub-menu at any depth.
void CGUIContextMenu::setEventParent(IGUIElement* parent)
{
    m_eventParent = parent;
    for (SItem& item : m_items)
    {
        if (item.subMenu != nullptr)
            item.subMenu->setEventParent(parent);
    }
}

bool CGUIContextMenu::hasOpenSubMenu() const
{
    return openSubMenuItem() != -1;
}

void CGUIContextMenu::closeAllSubMenus()
{
    for (SItem& item : m_items)
    {
        if (item.subMenu != nullptr)
            item.subMenu->setVisible(false);
    }
}

void CGUIContextMenu::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUIContextMenu::serializeAttributes(out, options);
    out->addPosition2d("Position", m_position, false);
    // A sub-menu records which item of its parent it belongs to. If no item refers to it, the
    // index written equals the item count, which setSubMenu ignores on loading.
    if (isMenu(m_parent))
    {
        const auto* parent = static_cast<const CGUIContextMenu*>(m_parent);
        std::size_t index = 0;
        while (index < parent->m_items.size() && parent->m_items[index].subMenu != this)
            ++index;
        out->addInt("ParentItem", static_cast<std::int32_t>(index), false);
    }
    out->addInt("ItemCount", static_cast<std::int32_t>(m_items.size()), false);
    for (std::uint32_t i = 0; i < m_items.size(); ++i)
    {
        const SItem& item = m_items[i];
        out->addBool(numberedKey("IsSeparator", i).c_str(), item.separator, false);
        // A separator is stored as its flag alone; the loader needs none of the other keys for it.
        if (item.separator)
            continue;
        out->addString(numberedKey("Text", i).c_str(), item.text.c_str(), false);
        out->addInt(numberedKey("CommandID", i).c_str(), item.commandId, false);
        out->addBool(numberedKey("Enabled", i).c_str(), item.enabled, false);
        // Read back below, so written too.
        out->addBool(numberedKey("Checked", i).c_str(), item.checked, false);
    }
}

void CGUIContextMenu::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUIContextMenu::deserializeAttributes(in, options);
    m_position = in->getPosition2d("Position");
    // The sub-menu attaches itself to its parent, so the parent's items must already be loaded. A
    // negative value turns into a huge unsigned index, which setSubMenu rejects.
    if (isMenu(m_parent) && in->existsAttribute("ParentItem"))
        static_cast<CGUIContextMenu*>(m_parent)->setSubMenu(static_cast<std::uint32_t>(in->getInt("ParentItem")),
                                                            this);
    removeAllItems();
    // The count comes from the file: an item needs a key of its own, so
    // there are never more items than attributes.
    const std::int32_t count = std::min(in->getInt("ItemCount"), in->getAttributeCount());
    // A negative count runs no rounds. Unlike a loop that ends at the first gap, an item with
    // missing keys is still added, with empty text, command 0, disabled and unchecked, so later
    // items keep their indexes.
    for (std::int32_t n = 0; n < count; ++n)
    {
        const auto i = static_cast<std::uint32_t>(n);
        const core::stringc separatorKey = presentNumberedKey(in, "IsSeparator", i);
        if (!separatorKey.empty() && in->getBool(separatorKey.c_str()))
        {
            addSeparator();
            continue;
        }
        const core::stringc textKey = presentNumberedKey(in, "Text", i);
        const core::stringc commandKey = presentNumberedKey(in, "CommandID", i);
        const core::stringc enabledKey = presentNumberedKey(in, "Enabled", i);
        const core::stringc checkedKey = presentNumberedKey(in, "Checked", i);
        const core::stringw text = textKey.empty() ? core::stringw() : in->getStringW(textKey.c_str());
        // The text passed is empty rather than null, so an item without a text key does not become
        // a separator. No sub-menu is requested, since each one links itself through ParentItem
        // when it is loaded.
        addItem(text.c_str(), commandKey.empty() ? 0 : in->getInt(commandKey.c_str()),
                !enabledKey.empty() && in->getBool(enabledKey.c_str()), false,
                !checkedKey.empty() && in->getBool(checkedKey.c_str()));
    }
    recalculateSize();
}

// ---------------------------------------------------------------------------

CGUIMenu::CGUIMenu(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                   const core::rect<std::int32_t>& rectangle)
    : CGUIContextMenu(environment, parent, id, rectangle, false, true)
{
    m_type = EGUIET_MENU;
    // Reverses the base constructor's setting: the bar stays within its parent and is drawn with
    // its clipping rectangle.
    setNotClipped(false);
    layOutMenuBar();
}

void CGUIMenu::recalculateSize()
{
    layOutMenuBar();
}

// Lays the items side by side along the top of the parent. With a font 12 high the bar is 17 high;
// texts 30 and 40 wide become items 50 and 60 wide at x offsets 0 and 50. Here offset is
// horizontal, while in a pop-up it is vertical, so the two layouts must not be mixed on one menu.
void CGUIMenu::layOutMenuBar()
{
    IGUIFont* font = menuFont(m_environment);
    // Without a font the items cannot be measured, so just the bar itself gets a size, with 18 as
    // its height if there is no skin either.
    if (font == nullptr)
    {
        if (m_parent != nullptr)
        {
            IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
            m_relativeRect = {0, 0, m_parent->getAbsolutePosition().x1,
                              skin != nullptr ? skin->getSize(EGDS_MENU_HEIGHT) : 18};
        }
        return;
    }
    const std::int32_t height = font->getDimension(L"A").height + 5;
    std::int32_t x = 0;
    for (SItem& item : m_items)
    {
        if (item.separator)
        {
            // A separator takes no width in a bar, and draw() skips it.
            item.size = {0, height};
        }
        else
        {
            item.size = font->getDimension(item.text.c_str());
            item.size.width += 20;
        }
        item.offset = x;
        x += item.size.width;
    }
    // The bar spans its parent whatever its items need; their total width serves just when there
    // is no parent.
    const std::int32_t width = m_parent != nullptr ? m_parent->getAbsolutePosition().getWidth() : x;
    setRelativePosition({0, 0, width, height});
    // Sub-menus drop down below their item.
    for (SItem& item : m_items)
    {
        if (item.subMenu == nullptr)
            continue;
        const core::rect<std::int32_t>& r = item.subMenu->getAbsolutePosition();
        item.subMenu->setRelativePosition(
            {item.offset, height, item.offset + r.getWidth() - 5, height + r.getHeight()});
    }
}

void CGUIMenu::updateAbsolutePosition()
{
    // The right edge is refreshed before the base class computes the final rectangle, so the bar
    // follows a parent that changes its width.
    if (m_parent != nullptr)
        m_desiredRect.x1 = m_parent->getAbsolutePosition().getWidth();
    IGUIElement::updateAbsolutePosition();
}

// The bar's form of the item rectangle: a column over the full height. An offset of 50 and a width
// of 60 in a bar starting at x = 0 give x 50 to 110.
core::rect<std::int32_t> CGUIMenu::getHRect(std::uint32_t idx, const core::rect<std::int32_t>& absolute) const
{
    const SItem& item = m_items[idx];
    return {absolute.x0 + item.offset, absolute.y0, absolute.x0 + item.offset + item.size.width, absolute.y1};
}

core::rect<std::int32_t> CGUIMenu::getRect(std::uint32_t idx, const core::rect<std::int32_t>& absolute) const
{
    return getHRect(idx, absolute);
}

bool CGUIMenu::OnEvent(const SEvent& event)
{
    if (!isEnabled())
        return sendToParent(event);
    if (event.EventType == EET_GUI_EVENT)
    {
        // Unlike a pop-up, the bar stays in place when it loses the focus; its sub-menus close and
        // the highlight goes.
        if (event.GUIEvent.EventType == EGUIE_FOCUS_LOST && event.GUIEvent.Caller == this &&
            !isInsideThis(event.GUIEvent.Element))
        {
            closeAllSubMenus();
            m_highlightedItem = -1;
        }
        else if (event.GUIEvent.EventType == EGUIE_FOCUSED && event.GUIEvent.Caller == this && m_parent != nullptr)
        {
            // Raises the bar above its siblings, so that its sub-menus are not covered by them.
            m_parent->bringToFront(this);
        }
    }
    else if (event.EventType == EET_MOUSE_INPUT_EVENT)
    {
        const core::position2d<std::int32_t> p(event.MouseInput.X, event.MouseInput.Y);
        if (event.MouseInput.Event == EMIE_LMOUSE_LEFT_UP)
        {
            CElementHold hold(this);
            if (m_environment != nullptr && !m_environment->hasFocus(this))
                m_environment->setFocus(this);
            if (m_parent != nullptr)
                m_parent->bringToFront(this);
            // Has to be read before highlight(), which may open a sub-menu itself. It tells a
            // click that opens a menu from a second click on the bar that closes it.
            bool closeAfter = hasOpenSubMenu();
            // A click outside the bar can still fall on an open sub-menu, so it is tried as a
            // selection. Whether the sub-menus close then depends on the focus, not on closeAfter.
            if (!m_absoluteClippingRect.isPointInside(p))
            {
                const std::uint32_t answer = sendClick(p);
                if (answer <= 1 && m_environment != nullptr && m_environment->hasFocus(this))
                    m_environment->removeFocus(this);
                closeAfter = false;
            }
            highlight(p, true);
            if (closeAfter)
                closeAllSubMenus();
            return true;
        }
        if (event.MouseInput.Event == EMIE_MOUSE_MOVED)
        {
            if (m_environment != nullptr && m_environment->hasFocus(this))
                highlight(p, hasOpenSubMenu());
            return true;
        }
    }
    return sendToParent(event);
}

void CGUIMenu::draw()
{
    if (!isVisible())
        return;
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr)
        return;
    IGUIFont* font = skin->getFont(EGDF_MENU);
    // As in a pop-up, this must precede getRect, because a changed font moves the items.
    takeMenuFont(font);
    skin->draw3DToolBar(this, m_absoluteRect, &m_absoluteClippingRect);
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        const SItem& item = m_items[i];
        if (item.separator)
            continue;
        const core::rect<std::int32_t> r = getRect(static_cast<std::uint32_t>(i), m_absoluteRect);
        const bool highlighted = static_cast<std::int32_t>(i) == m_highlightedItem;
        if (highlighted && item.enabled)
            skin->draw3DSunkenPane(this, skin->getColor(EGDC_3D_DARK_SHADOW), true, true, r, &m_absoluteClippingRect);
        const video::SColor color = skin->getColor(!item.enabled ? EGDC_GRAY_TEXT
                                                   : highlighted ? EGDC_HIGH_LIGHT_TEXT
                                                                 : EGDC_BUTTON_TEXT);
        if (font != nullptr)
            font->draw(item.text.c_str(), r, color, true, true, &m_absoluteClippingRect);
    }
    IGUIElement::draw();
}

} // namespace travik::gui
