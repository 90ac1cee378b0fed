/*
 * Implements a drop-down selector: a static text shows the current item, a button beside it opens
 * a list box, and choosing a line there copies its index back and closes the list. The items and
 * the selected index live in the combo, and the list is filled from them at each opening, so a
 * null m_listBox doubles as the closed state. Input and list events enter through OnEvent, which
 * changes the selection through setSelected and toggles the list through openCloseMenu.
 * setSelected posts nothing itself; the parent hears of changes from clampAndPost or from the list
 * branch of OnEvent.
 */
#include "engine/gui/CGUIComboBox.h"

#include "engine/gui/CGUIListBox.h"
#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/io/IAttributes.h"

namespace travik::gui
{

CGUIComboBox::CGUIComboBox(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                           const core::rect<std::int32_t>& rectangle)
    : IGUIComboBox(environment, parent, id, rectangle)
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    // Without a skin the button is 15 wide. In a 100 by 20 combo that puts it at x 83 to 98 and y
    // 2 to 18, leaving a border of 2 pixels.
    const std::int32_t b = skin != nullptr ? skin->getSize(EGDS_WINDOW_BUTTON_WIDTH) : 15;
    const std::int32_t w = rectangle.getWidth();
    const std::int32_t h = rectangle.getHeight();
    // With no environment the child elements stay null, which is why setSelected and
    // setTextAlignment test m_selectedText first.
    if (m_environment == nullptr)
    {
        return;
    }
    m_listButton = m_environment->addButton({w - 2 - b, 2, w - 2, h - 2}, this, -1, L"", nullptr);
    if (skin != nullptr && skin->getSpriteBank() != nullptr)
    {
        m_listButton->setSpriteBank(skin->getSpriteBank());
        const auto icon = static_cast<std::int32_t>(skin->getIcon(EGDI_CURSOR_DOWN));
        m_listButton->setSprite(EGBS_BUTTON_UP, icon, skin->getColor(EGDC_WINDOW_SYMBOL), false);
        m_listButton->setSprite(EGBS_BUTTON_DOWN, icon, skin->getColor(EGDC_WINDOW_SYMBOL), false);
    }
    // Both horizontal edges follow the combo's right side, so the button keeps its width on a
    // resize while its height stretches.
    m_listButton->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
    m_listButton->setSubElement(true);
    m_listButton->setTabStop(false);

    // The text ends where the button begins: 100 - 15 - 2 = 83 in the example above. The button
    // has to exist first because its real width is read here.
    m_selectedText = m_environment->addStaticText(
        L"", {2, 2, w - m_listButton->getAbsolutePosition().getWidth() - 2, h - 2}, false, false, this, -1, false);
    m_selectedText->setSubElement(true);
    m_selectedText->setAlignment(EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
    m_selectedText->setTextAlignment(EGUIA_UPPERLEFT, EGUIA_CENTER);
    // draw() changes the override colour with the focus, which needs the override switched on.
    m_selectedText->enableOverrideColor(true);

    // The open list is a child placed below the combo and may reach past the parent's edge, so the
    // combo opts out of clipping.
    setNotClipped(true);
    setTabStop(true);
    setTabOrder(-1);
}

const wchar_t* CGUIComboBox::getItem(std::uint32_t index) const
{
    // The pointer leads into m_items, so adding or removing items can leave it dangling.
    return index < m_items.size() ? m_items[index].c_str() : nullptr;
}

const wchar_t* CGUIComboBox::getText() const
{
    return m_selected >= 0 ? getItem(static_cast<std::uint32_t>(m_selected)) : nullptr;
}

std::int32_t CGUIComboBox::addItem(const wchar_t* text)
{
    m_items.emplace_back(text != nullptr ? text : L"");
    // With nothing selected, item 0 becomes current without an event. After setSelected(-1) on a
    // filled combo the next addItem therefore selects item 0, not the new one.
    if (m_selected == -1)
    {
        setSelected(0);
    }
    return static_cast<std::int32_t>(m_items.size() - 1);
}

void CGUIComboBox::removeItem(std::uint32_t index)
{
    if (index >= m_items.size())
    {
        return;
    }
    if (static_cast<std::int32_t>(index) == m_selected)
    {
        setSelected(-1);
    }
    m_items.erase(m_items.begin() + index);
}

void CGUIComboBox::clear()
{
    m_items.clear();
    // -1 passes the range check even with no items left, so this resets both the index and the
    // shown text.
    setSelected(-1);
}

void CGUIComboBox::setSelected(std::int32_t index)
{
    // Indexes out of range are ignored, not clamped, and leave the old selection: with 3 items, -1
    // to 2 are accepted and 3 is dropped.
    if (index < -1 || index >= static_cast<std::int32_t>(m_items.size()))
    {
        return;
    }
    m_selected = index;
    if (m_selectedText != nullptr)
    {
        m_selectedText->setText(index == -1 ? L"" : m_items[static_cast<std::size_t>(index)].c_str());
    }
}

void CGUIComboBox::setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical)
{
    m_horizontalAlignment = horizontal;
    m_verticalAlignment = vertical;
    if (m_selectedText != nullptr)
    {
        m_selectedText->setTextAlignment(horizontal, vertical);
    }
}

void CGUIComboBox::sendSelectionChangedEvent()
{
    postToParent(EGUIE_COMBO_BOX_CHANGED);
}

// Runs after setSelected, with the index held before the input. Stepping up from item 0 has set
// -1, which becomes 0 again and equals before, so no event goes out; stepping down from the last
// item was already refused by setSelected. With no items, setSelected(0) is refused as well and
// the selection stays -1.
void CGUIComboBox::clampAndPost(std::int32_t before)
{
    const auto count = static_cast<std::int32_t>(m_items.size());
    if (m_selected < 0)
    {
        setSelected(0);
    }
    if (m_selected >= count)
    {
        setSelected(count - 1);
    }
    if (m_selected != before)
    {
        sendSelectionChangedEvent();
    }
}

// Climbs the parent chain, so children of the list count as inside it. While the list is closed,
// m_listBox is null and matches no element in the loop, which gives false.
bool CGUIComboBox::isInsideList(const IGUIElement* element) const
{
    for (const IGUIElement* e = element; e != nullptr; e = e->getParent())
    {
        if (e == m_listBox)
        {
            return true;
        }
    }
    return false;
}

// Toggles the list. This is the one place that sets m_listBox, and it needs an environment to do
// so, so a non-null m_listBox implies a non-null m_environment.
void CGUIComboBox::openCloseMenu()
{
    if (m_environment == nullptr)
    {
        return;
    }
    if (m_listBox != nullptr)
    {
        // The list goes with the tree; whoever is inside its handler holds it.
        m_environment->setFocus(this);
        // m_listBox is cleared before remove(), so an event raised during the removal finds the
        // combo already closed and cannot close it twice.
        IGUIListBox* list = m_listBox;
        m_listBox = nullptr;
        list->remove();
        return;
    }
    if (m_parent != nullptr)
    {
        m_parent->bringToFront(this);
    }
    // Three items and a font 12 high give 3 * (12 + 4) = 48 pixels; seven items are cut to 5 rows,
    // or 80 pixels. An empty combo still gets one row.
    std::int32_t rows = static_cast<std::int32_t>(std::min<std::size_t>(m_items.size(), MaxListRows));
    if (rows == 0)
    {
        rows = 1;
    }
    IGUISkin* skin = m_environment->getSkin();
    IGUIFont* font = skin != nullptr ? skin->getFont(EGDF_DEFAULT) : nullptr;
    const std::int32_t height = font != nullptr ? rows * (font->getDimension(L"A").height + 4) : rows;
    const std::int32_t w = m_absoluteRect.getWidth();
    const std::int32_t h = m_absoluteRect.getHeight();
    // The rectangle is relative to the combo, so a top of h puts the list directly under it at the
    // same width.
    auto* list = new CGUIListBox(m_environment, this, -1, {0, h, w, h + height}, false, true, true);
    list->setSubElement(true);
    // Gives up the constructor's reference: the element tree keeps the list alive, and m_listBox
    // is a plain pointer that holds no reference.
    list->drop();
    m_listBox = list;
    for (const core::stringw& item : m_items)
    {
        list->addItem(item.c_str());
    }
    list->setSelected(m_selected);
    m_environment->setFocus(list);
}

bool CGUIComboBox::OnEvent(const SEvent& event)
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
        if (m_listBox != nullptr && event.KeyInput.PressedDown && key == KEY_ESCAPE)
        {
            openCloseMenu();
            return true;
        }
        // Press and release are both consumed, but the toggle waits for the release, so holding
        // the key down does not open and close the list repeatedly.
        if (key == KEY_SPACE || key == KEY_RETURN)
        {
            if (!event.KeyInput.PressedDown)
            {
                openCloseMenu();
            }
            m_listButton->setPressed(m_listBox == nullptr);
            return true;
        }
        if (!event.KeyInput.PressedDown)
        {
            break;
        }
        const std::int32_t before = m_selected;
        bool handled = true;
        switch (key)
        {
        case KEY_PRIOR:
        case KEY_HOME:
            setSelected(0);
            break;
        case KEY_NEXT:
        case KEY_END:
            setSelected(static_cast<std::int32_t>(m_items.size()) - 1);
            break;
        case KEY_UP:
            setSelected(m_selected - 1);
            break;
        case KEY_DOWN:
            setSelected(m_selected + 1);
            break;
        default:
            handled = false;
            break;
        }
        clampAndPost(before);
        if (handled)
        {
            return true;
        }
        break;
    }
    case EET_MOUSE_INPUT_EVENT:
    {
        const core::position2d<std::int32_t> p(event.MouseInput.X, event.MouseInput.Y);
        switch (event.MouseInput.Event)
        {
        case EMIE_LMOUSE_PRESSED_DOWN:
            if (m_listBox != nullptr && m_listBox->isPointInside(p))
            {
                m_listBox->OnEvent(event);
            }
            return true;
        case EMIE_LMOUSE_LEFT_UP:
        {
            // The list may close from inside its own handler.
            IGUIListBox* list = m_listBox;
            CElementHold hold(list);
            // A release that the list handles must not toggle here too: the list's change event
            // comes back to this method and closes it, and a second toggle would open it again. A
            // release elsewhere, or with no list open, toggles.
            if (!(list != nullptr && list->getAbsolutePosition().isPointInside(p) && list->OnEvent(event)))
            {
                openCloseMenu();
            }
            return true;
        }
        case EMIE_MOUSE_WHEEL:
        {
            const std::int32_t before = m_selected;
            // A negative wheel value steps to the next item, any other to the previous one;
            // clampAndPost then repairs a step before item 0.
            setSelected(event.MouseInput.Wheel < 0.0f ? m_selected + 1 : m_selected - 1);
            clampAndPost(before);
            break;
        }
        default:
            break;
        }
        break;
    }
    case EET_GUI_EVENT:
        switch (event.GUIEvent.EventType)
        {
        case EGUIE_FOCUS_LOST:
            // Closes the list when the focus leaves the combo. Moves to the combo itself are left
            // alone because openCloseMenu focuses it while closing, and moves to the button
            // because its click does the toggling.
            if (m_listBox != nullptr &&
                (m_environment->hasFocus(m_listBox) || isInsideList(event.GUIEvent.Caller)))
            {
                IGUIElement* next = event.GUIEvent.Element;
                if (next != this && next != m_listButton && !isInsideList(next))
                {
                    openCloseMenu();
                }
            }
            break;
        case EGUIE_BUTTON_CLICKED:
            if (event.GUIEvent.Caller == m_listButton)
            {
                openCloseMenu();
                return true;
            }
            break;
        case EGUIE_LIST_BOX_CHANGED:
        case EGUIE_LIST_BOX_SELECTED_AGAIN:
            if (m_listBox != nullptr && event.GUIEvent.Caller == m_listBox)
            {
                // The index has to be read before openCloseMenu, which clears m_listBox.
                setSelected(m_listBox->getSelected());
                if (m_selected < 0 || m_selected >= static_cast<std::int32_t>(m_items.size()))
                {
                    setSelected(-1);
                }
                // Closing comes first, so the receiver of the event sees a combo without a list.
                // The event is also sent when the line already selected is chosen again.
                openCloseMenu();
                sendSelectionChangedEvent();
            }
            return true;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return sendToParent(event);
}

void CGUIComboBox::draw()
{
    if (!isVisible())
    {
        return;
    }
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin != nullptr)
    {
        IGUIElement* focus = m_environment->getFocus();
        // The colours are reworked only when another element has taken the focus. m_lastFocus is
        // compared and not dereferenced, so it needs no reference.
        if (focus != m_lastFocus)
        {
            m_hasFocus = false;
            // The combo counts as focused when any of its descendants is, such as the open list.
            for (IGUIElement* e = focus; e != nullptr; e = e->getParent())
            {
                m_hasFocus = m_hasFocus || e == this;
            }
            m_lastFocus = focus;
            m_selectedText->setBackgroundColor(skin->getColor(EGDC_HIGH_LIGHT));
            m_selectedText->setDrawBackground(m_hasFocus);
            m_selectedText->setOverrideColor(skin->getColor(m_hasFocus ? EGDC_HIGH_LIGHT_TEXT : EGDC_BUTTON_TEXT));
        }
        skin->draw3DSunkenPane(this, skin->getColor(EGDC_3D_HIGH_LIGHT), true, true, m_absoluteRect,
                               &m_absoluteClippingRect);
    }
    IGUIElement::draw();
}

void CGUIComboBox::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addEnum("HTextAlign", m_horizontalAlignment, GUIAlignmentNames, false);
    out->addEnum("VTextAlign", m_verticalAlignment, GUIAlignmentNames, false);
    out->addInt("Selected", m_selected, false);
    out->addInt("ItemCount", static_cast<std::int32_t>(m_items.size()), false);
    for (std::uint32_t i = 0; i < m_items.size(); ++i)
    {
        out->addString(numberedKey("Item", i, "Text").c_str(), m_items[i].c_str(), false);
    }
}

// Items are read while their keys last: a count larger than the items
// present adds nothing.
void CGUIComboBox::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUIElement::deserializeAttributes(in, options);
    setTextAlignment(static_cast<EGUI_ALIGNMENT>(in->getEnum("HTextAlign", GUIAlignmentNames)),
                     static_cast<EGUI_ALIGNMENT>(in->getEnum("VTextAlign", GUIAlignmentNames)));
    clear();
    const std::int32_t count = in->getInt("ItemCount");
    // With an ItemCount of 1000 but keys for 3 items, the loop adds 3 and stops at the first
    // missing key.
    for (std::int32_t i = 0; i < count && i < in->getAttributeCount(); ++i)
    {
        const core::stringc key = presentNumberedKey(in, "Item", static_cast<std::uint32_t>(i), "Text");
        if (key.empty())
        {
            break;
        }
        addItem(in->getStringW(key.c_str()).c_str());
    }
    // Has to follow the items: addItem has made item 0 current, and setSelected refuses indexes
    // that have no item yet. A saved -1 clears the selection again, while a 7 with 3 items leaves
    // item 0 selected.
    setSelected(in->getInt("Selected"));
}

} // namespace travik::gui
