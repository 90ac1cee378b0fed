/*
 * Keeps a column of text lines with optional icons, draws the part that the scroll bar shows and
 * turns keys and mouse input into a selected index, with -1 for none. Adding or removing lines
 * ends in recalculateItemHeight(), which derives the row height, the total height and the bar's
 * range from the current skin font; draw() runs it again and so picks up a changed font. A row's
 * place is its index times the row height less the scroll position, and selectNew() inverts that
 * sum to find the row under the mouse. Clicks and keys can post to the parent, while setSelected()
 * posts nothing.
 */
#include "engine/gui/CGUIListBox.h"

#include "engine/core/Timer.h"
#include "engine/core/coreUtil.h"
#include "engine/gui/CGUIScrollBar.h"
#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/io/IAttributes.h"

#include <algorithm>

namespace travik::gui
{

namespace
{

// An entry's position in this table and in the two below is its EGUI_LISTBOX_COLOR value, so the
// three must keep the same order as that enum.
constexpr EGUI_DEFAULT_COLOR DefaultColors[EGUI_LBC_COUNT] = {EGDC_BUTTON_TEXT, EGDC_HIGH_LIGHT_TEXT, EGDC_ICON,
                                                              EGDC_ICON_HIGH_LIGHT};
// These prefixes get the line number added and end up in saved data; renaming one makes loading
// miss what was stored under the old name.
const char* const SwitchKeys[EGUI_LBC_COUNT] = {"UseColText", "UseColTextHl", "UseColIcon", "UseColIconHl"};
const char* const ColorKeys[EGUI_LBC_COUNT] = {"ColText", "ColTextHl", "ColIcon", "ColIconHl"};

} // namespace

CGUIListBox::CGUIListBox(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                         const core::rect<std::int32_t>& rectangle, bool clip, bool drawBack, bool moveOverSelect)
    : IGUIListBox(environment, parent, id, rectangle), m_drawBack(drawBack), m_moveOverSelect(moveOverSelect)
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    // Without a skin the bar takes the classic width.
    const std::int32_t size = skin != nullptr ? skin->getSize(EGDS_SCROLLBAR_SIZE) : 14;
    const std::int32_t w = m_relativeRect.getWidth();
    const std::int32_t h = m_relativeRect.getHeight();
    // The bar fills the right edge at full height: in a box 200 wide, a bar of 14 runs from x 186
    // to 200. It starts hidden, and recalculateItemHeight() shows it once the lines no longer fit.
    m_scrollBar = new CGUIScrollBar(false, m_environment, this, 0, {w - size, 0, w, h}, !clip);
    m_scrollBar->setSubElement(true);
    m_scrollBar->setTabStop(false);
    m_scrollBar->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
    m_scrollBar->setVisible(false);
    m_scrollBar->setPos(0);
    setNotClipped(!clip);
    setTabStop(true);
    setTabOrder(-1);
    // Runs this class's own override, which uses m_scrollBar, so it has to come after the bar is
    // created.
    updateAbsolutePosition();
}

CGUIListBox::~CGUIListBox()
{
    // Gives back the reference held since the bar was created with new; the font and the bank were
    // grabbed when they were stored.
    if (m_scrollBar != nullptr)
    {
        m_scrollBar->drop();
    }
    if (m_font != nullptr)
    {
        m_font->drop();
    }
    if (m_iconBank != nullptr)
    {
        m_iconBank->drop();
    }
}

const wchar_t* CGUIListBox::getListItem(std::uint32_t index) const
{
    // The pointer reaches into the item's own string, so it holds only until that line or the list
    // changes.
    return index < m_items.size() ? m_items[index].text.c_str() : nullptr;
}

std::int32_t CGUIListBox::getIcon(std::uint32_t index) const
{
    return index < m_items.size() ? m_items[index].icon : -1;
}

std::uint32_t CGUIListBox::addItem(const wchar_t* text, std::int32_t icon)
{
    ListItem item;
    item.text = text != nullptr ? text : L"";
    item.icon = icon;
    m_items.push_back(item);
    recalculateItemHeight();
    // Widens the shared icon column if this icon is the widest so far. It needs the sprite bank to
    // be set beforehand, otherwise the width stays as it is.
    recalculateItemWidth(icon);
    return static_cast<std::uint32_t>(m_items.size() - 1);
}

std::int32_t CGUIListBox::insertItem(std::uint32_t index, const wchar_t* text, std::int32_t icon)
{
    // An index past the end appends: 9 in a list of 3 lines becomes 3, which is also the value
    // returned.
    index = std::min<std::uint32_t>(index, getItemCount());
    ListItem item;
    item.text = text != nullptr ? text : L"";
    item.icon = icon;
    m_items.insert(m_items.begin() + index, item);
    recalculateItemHeight();
    recalculateItemWidth(icon);
    return static_cast<std::int32_t>(index);
}

void CGUIListBox::setItem(std::uint32_t index, const wchar_t* text, std::int32_t icon)
{
    if (index >= m_items.size())
    {
        return;
    }
    m_items[index].text = text != nullptr ? text : L"";
    m_items[index].icon = icon;
    recalculateItemHeight();
    recalculateItemWidth(icon);
}

void CGUIListBox::removeItem(std::uint32_t index)
{
    if (index >= m_items.size())
    {
        return;
    }
    const auto at = static_cast<std::int32_t>(index);
    if (at == m_selected)
    {
        m_selected = -1;
    }
    else if (m_selected > at)
    {
        --m_selected;
        m_selectTime = os::Timer::getTime();
    }
    m_items.erase(m_items.begin() + index);
    recalculateItemHeight();
}

void CGUIListBox::swapItems(std::uint32_t index1, std::uint32_t index2)
{
    if (index1 < m_items.size() && index2 < m_items.size())
    {
        std::swap(m_items[index1], m_items[index2]);
    }
}

void CGUIListBox::clear()
{
    m_items.clear();
    // The icon column only grows elsewhere, so emptying the list is where it shrinks back.
    m_itemsIconWidth = 0;
    m_selected = -1;
    m_scrollBar->setPos(0);
    // Runs after the items are gone, so the total comes out as 0 and the bar is hidden.
    recalculateItemHeight();
}

void CGUIListBox::setSelected(std::int32_t index)
{
    // An index outside the list means no selection, so such a value can be used to deselect.
    m_selected = index >= 0 && index < static_cast<std::int32_t>(m_items.size()) ? index : -1;
    m_selectTime = os::Timer::getTime();
    recalculateScrollPos();
}

void CGUIListBox::setSpriteBank(IGUISpriteBank* bank)
{
    if (bank == m_iconBank)
    {
        return;
    }
    if (bank != nullptr)
    {
        // Grabbing comes before dropping so that releasing the old bank cannot take the new one
        // with it.
        bank->grab();
    }
    if (m_iconBank != nullptr)
    {
        m_iconBank->drop();
    }
    m_iconBank = bank;
}

void CGUIListBox::setItemOverrideColor(std::uint32_t index, video::SColor color)
{
    if (index >= m_items.size())
    {
        return;
    }
    for (auto& c : m_items[index].overrideColors)
    {
        c.use = true;
        c.color = color;
    }
}

void CGUIListBox::setItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind, video::SColor color)
{
    if (index >= m_items.size() || kind < 0 || kind >= EGUI_LBC_COUNT)
    {
        return;
    }
    m_items[index].overrideColors[kind].use = true;
    m_items[index].overrideColors[kind].color = color;
}

void CGUIListBox::clearItemOverrideColor(std::uint32_t index)
{
    if (index >= m_items.size())
    {
        return;
    }
    for (auto& c : m_items[index].overrideColors)
    {
        // Only the switch goes off; the colour stays stored and takes effect again if the switch
        // is turned on.
        c.use = false;
    }
}

void CGUIListBox::clearItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind)
{
    if (index < m_items.size() && kind >= 0 && kind < EGUI_LBC_COUNT)
    {
        m_items[index].overrideColors[kind].use = false;
    }
}

bool CGUIListBox::hasItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind) const
{
    return index < m_items.size() && kind >= 0 && kind < EGUI_LBC_COUNT && m_items[index].overrideColors[kind].use;
}

video::SColor CGUIListBox::getItemOverrideColor(std::uint32_t index, EGUI_LISTBOX_COLOR kind) const
{
    if (index >= m_items.size() || kind < 0 || kind >= EGUI_LBC_COUNT)
    {
        return video::SColor(0);
    }
    // Does not look at the switch, so a caller needs hasItemOverrideColor() to know whether this
    // colour is in use.
    return m_items[index].overrideColors[kind].color;
}

video::SColor CGUIListBox::getItemDefaultColor(EGUI_LISTBOX_COLOR kind) const
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr || kind < 0 || kind >= EGUI_LBC_COUNT)
    {
        return video::SColor(0);
    }
    return skin->getColor(DefaultColors[kind]);
}

video::SColor CGUIListBox::colorOf(const ListItem& item, EGUI_LISTBOX_COLOR kind) const
{
    // Indexes without a range check, so kind must be a valid one here, unlike in the methods
    // above.
    return item.overrideColors[kind].use ? item.overrideColors[kind].color : getItemDefaultColor(kind);
}

void CGUIListBox::recalculateItemHeight()
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    IGUIFont* font = skin != nullptr ? skin->getFont(EGDF_DEFAULT) : nullptr;
    // The row height is measured only when the font pointer changes; a font 16 high gives rows of
    // 20. Without a font the height is 0, which selectNew() and the paging keys test before they
    // divide by it.
    if (font != m_font)
    {
        if (font != nullptr)
        {
            font->grab();
        }
        if (m_font != nullptr)
        {
            m_font->drop();
        }
        m_font = font;
        m_itemHeight = m_font != nullptr ? m_font->getDimension(L"A").height + 4 : 0;
    }
    // Multiplied in 64 bits and capped, since many rows could overflow 32. Ten rows of 20 in a box
    // 120 high make a total of 200 and a scroll range up to 80.
    const std::int64_t total = static_cast<std::int64_t>(m_itemHeight) * static_cast<std::int64_t>(m_items.size());
    m_totalItemHeight = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
    const std::int32_t height = m_absoluteRect.getHeight();
    m_scrollBar->setMax(m_totalItemHeight - height);
    m_scrollBar->setVisible(m_totalItemHeight > height);
}

void CGUIListBox::recalculateItemWidth(std::int32_t icon)
{
    // The icon number comes from the caller and the sprite's first frame names its rectangle by
    // index, so both are checked before use; an icon that fails leaves the column width alone.
    if (m_iconBank == nullptr || icon < 0 || static_cast<std::size_t>(icon) >= m_iconBank->getSprites().size())
    {
        return;
    }
    const SGUISprite& sprite = m_iconBank->getSprites()[static_cast<std::size_t>(icon)];
    if (sprite.Frames.empty() || sprite.Frames[0].rectNumber >= m_iconBank->getPositions().size())
    {
        return;
    }
    m_itemsIconWidth =
        std::max(m_itemsIconWidth, m_iconBank->getPositions()[sprite.Frames[0].rectNumber].getWidth());
}

void CGUIListBox::recalculateScrollPos()
{
    if (!m_autoScroll)
    {
        return;
    }
    // The bar moves just far enough to show the whole selected row. With rows of 20, a box of 100
    // and the bar at 0, row 7 has its top at 140; that is past the room of 80, so the bar goes to
    // 60 and the row ends at the bottom edge. Without a selection the end of the list is the
    // target.
    const std::int64_t top = m_selected == -1 ? m_totalItemHeight
                                              : static_cast<std::int64_t>(m_selected) * m_itemHeight;
    const std::int64_t p = top - m_scrollBar->getPos();
    const std::int64_t room = m_absoluteRect.getHeight() - m_itemHeight;
    if (p < 0)
    {
        // A row above the view gives a negative p, and adding it puts the row's top at the upper
        // edge.
        m_scrollBar->setPos(static_cast<std::int32_t>(std::max<std::int64_t>(m_scrollBar->getPos() + p, INT32_MIN)));
    }
    else if (p > room)
    {
        m_scrollBar->setPos(
            static_cast<std::int32_t>(std::min<std::int64_t>(m_scrollBar->getPos() + p - room, INT32_MAX)));
    }
}

void CGUIListBox::selectNew(std::int32_t y, bool silent)
{
    const std::int32_t old = m_selected;
    const std::uint32_t now = os::Timer::getTime();
    if (m_itemHeight != 0)
    {
        // Undoes the layout that draw() uses: with the box top at 50, the bar at 30 and rows of
        // 20, y 95 gives (95 - 50 - 1 + 30) / 20, which is row 3.
        m_selected = (y - m_absoluteRect.y0 - 1 + m_scrollBar->getPos()) / m_itemHeight;
    }
    const auto count = static_cast<std::int32_t>(m_items.size());
    if (m_selected < 0)
    {
        m_selected = 0;
    }
    else if (m_selected >= count)
    {
        m_selected = count - 1;
    }
    recalculateScrollPos();
    // The parent may close a list it opened from here (a combo box does):
    // the box stays whole until it has noted the time.
    CElementHold hold(this);
    if (m_parent != nullptr && !silent)
    {
        // The same row picked again within DoubleClickMs counts as a second click. m_selectTime
        // must still hold the previous time here, so it is updated only after the post.
        postToParent(m_selected == old && now < m_selectTime + DoubleClickMs ? EGUIE_LIST_BOX_SELECTED_AGAIN
                                                                              : EGUIE_LIST_BOX_CHANGED);
    }
    m_selectTime = now;
}

bool CGUIListBox::typeAhead(wchar_t c)
{
    const std::uint32_t now = os::Timer::getTime();
    // A pause of TypeAheadMs starts a new search word. The unsigned difference stays right when
    // the millisecond counter wraps.
    if (now - m_lastKeyTime >= TypeAheadMs)
    {
        m_keyBuffer = core::stringw(1, c);
    }
    else if (!(m_keyBuffer.size() == 1 && m_keyBuffer[0] == c))
    {
        // Skipped when a lone first letter is repeated, so that each press steps to the next
        // match: with Apple, Avocado and Beet, the letter goes from Apple to Avocado and then back
        // to Apple.
        m_keyBuffer += c;
    }
    m_lastKeyTime = now;

    const auto startsWithBuffer = [&](std::size_t line) {
        const core::stringw& text = m_items[line].text;
        return text.size() >= m_keyBuffer.size() &&
               core::wcsicmp(m_keyBuffer.c_str(), text.substr(0, m_keyBuffer.size()).c_str()) == 0;
    };
    // A longer word that the current line still matches keeps the selection, so typing "Av" on
    // Avocado does not jump to another line that starts the same way.
    if (m_selected > -1 && m_keyBuffer.size() > 1 && startsWithBuffer(static_cast<std::size_t>(m_selected)))
    {
        return true;
    }
    std::int32_t found = -1;
    for (std::size_t line = static_cast<std::size_t>(m_selected + 1); found < 0 && line < m_items.size(); ++line)
    {
        if (startsWithBuffer(line))
        {
            found = static_cast<std::int32_t>(line);
        }
    }
    // Wraps round to the top and includes the selected line itself, so a sole match is found
    // again.
    for (std::int32_t line = 0; found < 0 && m_selected >= 0 && line <= m_selected; ++line)
    {
        if (startsWithBuffer(static_cast<std::size_t>(line)))
        {
            found = line;
        }
    }
    if (found >= 0)
    {
        CElementHold hold(this);
        if (m_parent != nullptr && found != m_selected && !m_selecting && !m_moveOverSelect)
        {
            // Set before posting so that the parent reads the new index; setSelected() below then
            // adds the time and the scrolling.
            m_selected = found;
            postToParent(EGUIE_LIST_BOX_CHANGED);
        }
        setSelected(found);
    }
    // The key counts as handled even when no line matches.
    return true;
}

bool CGUIListBox::OnEvent(const SEvent& event)
{
    if (!isEnabled())
    {
        return sendToParent(event);
    }
    switch (event.EventType)
    {
    case EET_KEY_INPUT_EVENT:
    {
        const std::int32_t key = event.KeyInput.Key;
        if (event.KeyInput.PressedDown)
        {
            const auto count = static_cast<std::int32_t>(m_items.size());
            const std::int32_t old = m_selected;
            bool navigated = true;
            switch (key)
            {
            case KEY_PRIOR:
            case KEY_NEXT:
                // Without a font there is no line height to page by.
                if (m_itemHeight == 0)
                {
                    return true;
                }
                // One page is the number of whole rows that fit: 100 / 20 moves by 5. From index 6
                // in a list of 8, page down gives 11 and is cut back to 7 below.
                m_selected += (key == KEY_NEXT ? 1 : -1) * (m_absoluteRect.getHeight() / m_itemHeight);
                break;
            case KEY_HOME:
                m_selected = 0;
                break;
            case KEY_END:
                m_selected = count - 1;
                break;
            case KEY_UP:
                --m_selected;
                break;
            case KEY_DOWN:
                ++m_selected;
                break;
            default:
                navigated = false;
                break;
            }
            if (navigated)
            {
                if (m_selected >= count)
                {
                    m_selected = count - 1;
                }
                else if (m_selected < 0)
                {
                    m_selected = 0;
                }
                recalculateScrollPos();
                if (m_selected != old && m_parent != nullptr && !m_selecting && !m_moveOverSelect)
                {
                    postToParent(EGUIE_LIST_BOX_CHANGED);
                }
                return true;
            }
            if (event.KeyInput.Char != 0)
            {
                return typeAhead(event.KeyInput.Char);
            }
        }
        else if (key == KEY_SPACE || key == KEY_RETURN)
        {
            // Confirming is tied to the release of the key; its press has already gone through the
            // branch above.
            postToParent(EGUIE_LIST_BOX_SELECTED_AGAIN);
            return true;
        }
        break;
    }
    case EET_GUI_EVENT:
        if (event.GUIEvent.EventType == EGUIE_FOCUS_LOST && event.GUIEvent.Caller == this)
        {
            // Losing the focus ends a drag, since the release of the button may not arrive here
            // any more.
            m_selecting = false;
        }
        else if (event.GUIEvent.EventType == EGUIE_SCROLL_BAR_CHANGED && event.GUIEvent.Caller == m_scrollBar)
        {
            // There is nothing to update, as draw() reads the bar's position each time, so the
            // event ends here.
            return true;
        }
        break;
    case EET_MOUSE_INPUT_EVENT:
    {
        const core::position2d<std::int32_t> p(event.MouseInput.X, event.MouseInput.Y);
        switch (event.MouseInput.Event)
        {
        case EMIE_MOUSE_WHEEL:
            // A wheel value of +1 moves the position back by 10 pixels, towards the first line.
            m_scrollBar->setPos(m_scrollBar->getPos() + static_cast<std::int32_t>(event.MouseInput.Wheel) * -10);
            return true;
        case EMIE_LMOUSE_PRESSED_DOWN:
            // A press only arms the drag; moves in between select silently, and the choice is
            // posted on release inside the box.
            m_selecting = true;
            return true;
        case EMIE_LMOUSE_LEFT_UP:
            m_selecting = false;
            if (isPointInside(p))
            {
                selectNew(event.MouseInput.Y, false);
            }
            return true;
        case EMIE_MOUSE_MOVED:
            if ((m_selecting || m_moveOverSelect) && isPointInside(p))
            {
                selectNew(event.MouseInput.Y, true);
                return true;
            }
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return sendToParent(event);
}

void CGUIListBox::updateAbsolutePosition()
{
    IGUIElement::updateAbsolutePosition();
    // The new rectangle changes how many rows fit, so the scroll range has to follow.
    recalculateItemHeight();
}

void CGUIListBox::draw()
{
    if (!isVisible())
    {
        return;
    }
    recalculateItemHeight();
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin != nullptr)
    {
        const std::int32_t barSize = skin->getSize(EGDS_SCROLLBAR_SIZE);
        // Insets the top, left and bottom by one pixel and stops before a visible bar, so that
        // rows partly scrolled out cannot paint over it.
        core::rect<std::int32_t> clip = m_absoluteRect;
        clip.x0 += 1;
        clip.y0 += 1;
        if (m_scrollBar->isVisible())
        {
            clip.x1 = m_absoluteRect.x1 - barSize;
        }
        clip.y1 -= 1;
        clip.clipAgainst(m_absoluteClippingRect);

        skin->draw3DSunkenPane(this, skin->getColor(EGDC_3D_HIGH_LIGHT), true, m_drawBack, m_absoluteRect, &clip);

        // Focus on the scroll bar counts as focus on the list, so using the bar does not take the
        // highlight away.
        const bool highlight = m_highlightWhenNotFocused ||
                               (m_environment->hasFocus(this) || m_environment->hasFocus(m_scrollBar));
        core::rect<std::int32_t> line;
        line.x0 = m_absoluteRect.x0 + 1;
        line.x1 = m_absoluteRect.x1 - (m_scrollBar->isVisible() ? barSize : 0);
        line.y0 = m_absoluteRect.y0 - m_scrollBar->getPos();
        line.y1 = line.y0 + m_itemHeight;
        const std::uint32_t now = os::Timer::getTime();
        // The row rectangle advances in the loop header, so a row skipped by continue still moves
        // the next one down.
        for (std::size_t i = 0; i < m_items.size(); ++i, line.y0 += m_itemHeight, line.y1 += m_itemHeight)
        {
            if (line.y1 < m_absoluteRect.y0 || line.y0 > m_absoluteRect.y1)
            {
                continue;
            }
            const ListItem& item = m_items[i];
            const bool selected = static_cast<std::int32_t>(i) == m_selected;
            if (selected && highlight)
            {
                skin->draw2DRectangle(this, skin->getColor(EGDC_HIGH_LIGHT), line, &clip);
            }
            if (m_font == nullptr)
            {
                continue;
            }
            core::rect<std::int32_t> text = line;
            text.x0 += 3;
            if (m_iconBank != nullptr && item.icon >= 0)
            {
                const core::position2d<std::int32_t> at(text.x0 + m_itemsIconWidth / 2,
                                                        line.y0 + line.getHeight() / 2);
                if (selected && highlight)
                {
                    m_iconBank->draw2DSprite(static_cast<std::uint32_t>(item.icon), at, &clip,
                                             colorOf(item, EGUI_LBC_ICON_HIGHLIGHT), m_selectTime, now, false,
                                             true);
                }
                else
                {
                    m_iconBank->draw2DSprite(static_cast<std::uint32_t>(item.icon), at, &clip,
                                             colorOf(item, EGUI_LBC_ICON), 0, selected ? now : 0, false, true);
                }
            }
            // Each text starts after the shared icon column, even on lines without an icon: with a
            // column of 16 it begins 3 + 16 + 3 = 22 pixels in.
            text.x0 += m_itemsIconWidth + 3;
            m_font->draw(item.text.c_str(), text,
                         colorOf(item, selected && highlight ? EGUI_LBC_TEXT_HIGHLIGHT : EGUI_LBC_TEXT), false,
                         true, &clip);
        }
    }
    IGUIElement::draw();
}

void CGUIListBox::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addBool("DrawBack", m_drawBack, false);
    out->addBool("MoveOverSelect", m_moveOverSelect, false);
    out->addBool("AutoScroll", m_autoScroll, false);
    out->addInt("ItemCount", static_cast<std::int32_t>(m_items.size()), false);
    for (std::uint32_t i = 0; i < m_items.size(); ++i)
    {
        const ListItem& item = m_items[i];
        out->addString(numberedKey("text", i).c_str(), item.text.c_str(), false);
        for (std::int32_t k = 0; k < EGUI_LBC_COUNT; ++k)
        {
            out->addBool(numberedKey(SwitchKeys[k], i).c_str(), item.overrideColors[k].use, false);
            // The switch is written for every kind but the colour only where the switch is on,
            // which is also the only case where loading asks for it. Neither the icon number nor
            // the selection is written here.
            if (item.overrideColors[k].use)
            {
                out->addColor(numberedKey(ColorKeys[k], i).c_str(), item.overrideColors[k].color, false);
            }
        }
    }
}

// The lines are read while their text keys last: a count larger than the
// lines present adds nothing.
void CGUIListBox::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    // Starts from an empty list so that line i of the data becomes item i; the colour overrides
    // below rely on that index.
    clear();
    m_drawBack = in->getBool("DrawBack");
    m_moveOverSelect = in->getBool("MoveOverSelect");
    m_autoScroll = in->getBool("AutoScroll");
    IGUIElement::deserializeAttributes(in, options);
    const std::int32_t count = in->getInt("ItemCount");
    for (std::int32_t i = 0; i < count && i < in->getAttributeCount(); ++i)
    {
        const auto index = static_cast<std::uint32_t>(i);
        const core::stringc textKey = presentNumberedKey(in, "text", index);
        if (textKey.empty())
        {
            break;
        }
        // Lines come back with -1 for no icon, as the data holds none.
        addItem(in->getStringW(textKey.c_str()).c_str(), -1);
        for (std::int32_t k = 0; k < EGUI_LBC_COUNT; ++k)
        {
            const core::stringc switchKey = presentNumberedKey(in, SwitchKeys[k], index);
            if (!switchKey.empty() && in->getBool(switchKey.c_str()))
            {
                const core::stringc colorKey = presentNumberedKey(in, ColorKeys[k], index);
                // A switch that is on without its colour key still turns the override on, with
                // colour value 0.
                setItemOverrideColor(index, static_cast<EGUI_LISTBOX_COLOR>(k),
                                     colorKey.empty() ? video::SColor(0) : in->getColor(colorKey.c_str()));
            }
        }
    }
}

} // namespace travik::gui
