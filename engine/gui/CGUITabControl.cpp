/*
 * Implements tab pages and the control that shows one of them at a time beside a row of captions.
 * The control files its tabs in slots by tab number, where a slot may be empty, and holds a
 * reference to each tab. Drawing and hit testing walk the slots from the first visible one, adding
 * up caption widths, so both must use the same steps. Two scroll buttons move that first slot.
 * Changes of height, extra width, alignment or position end in recalculateScrollBar, which decides
 * whether the buttons show. A change of the active tab is reported to the parent as an event.
 */
#include "engine/gui/CGUITabControl.h"

#include "engine/core/SEvent.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IAttributes.h"
#include "engine/video/C2DDriver.h"

#include <algorithm>

namespace travik::gui
{

CGUITab::CGUITab(std::int32_t number, IGUIEnvironment* environment, IGUIElement* parent,
                 const core::rect<std::int32_t>& rectangle, std::int32_t id)
    : IGUITab(environment, parent, id, rectangle), m_number(number)
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    // The colour is copied from the skin once; without a skin the captions are opaque black.
    m_textColor = skin != nullptr ? skin->getColor(EGDC_BUTTON_TEXT) : video::SColor(0xFF000000);
}

void CGUITab::draw()
{
    if (!isVisible())
        return;
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    // The background goes down before the base class draws, so that the page's contents land on
    // top of it.
    if (skin != nullptr && m_drawBackground)
        skin->draw2DRectangle(this, m_backgroundColor, m_absoluteRect, &m_absoluteClippingRect);
    IGUIElement::draw();
}

void CGUITab::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUITab::serializeAttributes(out, options);
    // The names written here have to match those read in deserializeAttributes.
    out->addInt("TabNumber", m_number, false);
    out->addBool("DrawBackground", m_drawBackground, false);
    out->addColor("BackColor", m_backgroundColor, false);
    out->addColor("TextColor", m_textColor, false);
}

void CGUITab::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUITab::deserializeAttributes(in, options);
    // The number has to be set before the tab joins the control below, because addTab files it by
    // that number.
    setNumber(in->getInt("TabNumber"));
    setDrawBackground(in->getBool("DrawBackground"));
    setBackgroundColor(in->getColor("BackColor"));
    setTextColor(in->getColor("TextColor"));
    if (m_parent != nullptr && m_parent->getType() == EGUIET_TAB_CONTROL)
    {
        // The type test above is what makes this cast valid.
        auto* control = static_cast<CGUITabControl*>(m_parent);
        // A tab read from a file enters its control here. One the control already holds is ignored
        // by addTab.
        control->addTab(this);
        // A visible tab was the active one when it was saved, so it is made the active one again.
        if (isVisible())
            control->setActiveTab(this);
    }
}

// ---------------------------------------------------------------------------

CGUITabControl::CGUITabControl(IGUIEnvironment* environment, IGUIElement* parent,
                               const core::rect<std::int32_t>& rectangle, bool fillBackground, bool border,
                               std::int32_t id)
    : IGUITabControl(environment, parent, id, rectangle), m_border(border), m_fillBackground(fillBackground)
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    // The height has to be known before setTabVerticalAlignment runs below, since it sizes and
    // places the scroll buttons from it.
    if (skin != nullptr)
        m_tabHeight = skin->getSize(EGDS_BUTTON_HEIGHT) + 2;
    // The buttons are made with a placeholder rectangle and get their real place from
    // setTabVerticalAlignment, which must therefore come after them.
    m_upButton = makeScrollButton(EGDI_CURSOR_LEFT);
    m_downButton = makeScrollButton(EGDI_CURSOR_RIGHT);
    setTabVerticalAlignment(EGUIA_UPPERLEFT);
}

// Returns null without an environment or when no button could be made. Every user of the two
// buttons checks for that, so the control also works without them.
IGUIButton* CGUITabControl::makeScrollButton(std::uint32_t icon)
{
    if (m_environment == nullptr)
        return nullptr;
    IGUIButton* button = m_environment->addButton({0, 0, 10, 10}, this, -1, nullptr, nullptr);
    if (button == nullptr)
        return nullptr;
    IGUISkin* skin = m_environment->getSkin();
    IGUISpriteBank* sprites = skin != nullptr ? skin->getSpriteBank() : nullptr;
    const video::SColor symbol = skin != nullptr ? skin->getColor(EGDC_WINDOW_SYMBOL) : video::SColor(0xFFFFFFFF);
    // Without a skin the icon number itself stands in as the index, but then there is no sprite
    // bank either.
    const auto index = static_cast<std::int32_t>(skin != nullptr ? skin->getIcon(static_cast<EGUI_DEFAULT_ICON>(icon))
                                                                 : icon);
    button->setSpriteBank(sprites);
    button->setSprite(EGBS_BUTTON_UP, index, symbol, false);
    button->setSprite(EGBS_BUTTON_DOWN, index, symbol, false);
    // The button starts hidden; recalculateScrollBar shows it once the captions need scrolling.
    button->setVisible(false);
    button->setSubElement(true);
    button->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
    button->setOverrideFont(m_environment->getBuiltInFont());
    // The control keeps a reference of its own besides the one held for it as a child; the
    // destructor drops it.
    button->grab();
    return button;
}

CGUITabControl::~CGUITabControl()
{
    for (CGUITab* tab : m_tabs)
    {
        // Gives back the reference each slot holds, whichever addTab filled it. Empty slots are
        // left by gaps in the tab numbers.
        if (tab != nullptr)
            tab->drop();
    }
    if (m_upButton != nullptr)
        m_upButton->drop();
    if (m_downButton != nullptr)
        m_downButton->drop();
}

// An empty slot measures as an empty caption, so in the row it takes up just the extra width.
// Without a font every caption counts as 0 wide.
std::int32_t CGUITabControl::captionWidth(const CGUITab* tab) const
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    IGUIFont* font = skin != nullptr ? skin->getFont(EGDF_DEFAULT) : nullptr;
    if (font == nullptr)
        return 0;
    return font->getDimension(tab != nullptr ? tab->getText() : L"").width;
}

IGUITab* CGUITabControl::addTab(const wchar_t* caption, std::int32_t id)
{
    if (m_environment == nullptr || m_environment->getSkin() == nullptr)
        return nullptr;
    const std::int32_t w = m_absoluteRect.getWidth();
    const std::int32_t h = m_absoluteRect.getHeight();
    // The page fills the control less a one pixel edge and the caption row. In a control of 200 by
    // 100 with a row of 30, that is (1, 30, 199, 99) with the row on top and (1, 1, 199, 70) with
    // it below.
    const core::rect<std::int32_t> r = m_verticalAlignment == EGUIA_UPPERLEFT
                                           ? core::rect<std::int32_t>(1, m_tabHeight, w - 1, h - 1)
                                           : core::rect<std::int32_t>(1, 1, w - 1, h - m_tabHeight);
    // The count before the push is the index the tab will get. The reference from new passes to
    // the slot, so there is no grab here, unlike in the other addTab; the caller gets a borrowed
    // pointer.
    auto* tab = new CGUITab(getTabCount(), m_environment, this, r, id);
    tab->setText(caption);
    tab->setAlignment(EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
    tab->setVisible(false);
    m_tabs.push_back(tab);
    // The first tab becomes active directly, without setActiveTab, so the parent receives no
    // change event for it.
    if (m_activeTab == -1)
    {
        m_activeTab = 0;
        tab->setVisible(true);
    }
    recalculateScrollBar();
    return tab;
}

void CGUITabControl::addTab(CGUITab* tab)
{
    // A tab is held once at most; adding it again would take a second reference and a second slot.
    if (tab == nullptr || std::find(m_tabs.begin(), m_tabs.end(), tab) != m_tabs.end())
        return;
    tab->grab();
    // Numbers come from files: one the control cannot hold is taken as
    // unassigned rather than grown to.
    if (tab->getNumber() < 0 || tab->getNumber() > MaxTabNumber)
        tab->setNumber(getTabCount());
    const auto number = static_cast<std::size_t>(tab->getNumber());
    // Slots up to the number are filled with null. With one tab held, a tab numbered 3 leaves
    // slots 1 and 2 empty until tabs with those numbers arrive.
    while (m_tabs.size() <= number)
        m_tabs.push_back(nullptr);
    if (m_tabs[number] != nullptr)
    {
        // The tab that held the number moves to the end and is renumbered. With A and B held,
        // adding C as number 1 gives A, C, B, and B becomes number 2.
        m_tabs.push_back(m_tabs[number]);
        m_tabs.back()->setNumber(getTabCount() - 1);
    }
    m_tabs[number] = tab;
    if (m_activeTab == -1)
        m_activeTab = tab->getNumber();
    // The index is already the active one, so setActiveTab sends no event. It is called to show
    // this tab and hide the others.
    if (tab->getNumber() == m_activeTab)
        setActiveTab(m_activeTab);
}

std::int32_t CGUITabControl::getTabCount() const
{
    return static_cast<std::int32_t>(m_tabs.size());
}

// Null means either an index out of range or an empty slot.
IGUITab* CGUITabControl::getTab(std::int32_t index) const
{
    if (index < 0 || index >= getTabCount())
        return nullptr;
    return m_tabs[static_cast<std::size_t>(index)];
}

bool CGUITabControl::setActiveTab(std::int32_t index)
{
    if (index < 0 || index >= getTabCount())
        return false;
    // Compared before the index is overwritten. Choosing the active tab again still refreshes
    // visibility and returns true, but sends nothing.
    const bool changed = index != m_activeTab;
    m_activeTab = index;
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
    {
        // An empty slot may be active too, and then no page is shown.
        if (m_tabs[i] != nullptr)
            m_tabs[i]->setVisible(static_cast<std::int32_t>(i) == index);
    }
    if (changed && m_parent != nullptr)
    {
        SEvent event{};
        event.EventType = EET_GUI_EVENT;
        event.GUIEvent.Caller = this;
        event.GUIEvent.Element = nullptr;
        event.GUIEvent.EventType = EGUIE_TAB_CHANGED;
        // Sent last, so a handler that asks the control sees the new tab active and visible.
        m_parent->OnEvent(event);
    }
    return true;
}

bool CGUITabControl::setActiveTab(IGUIElement* tab)
{
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
    {
        // The null test matters because empty slots are null: without it, a null argument would
        // select the first gap.
        if (tab != nullptr && m_tabs[i] == tab)
            return setActiveTab(static_cast<std::int32_t>(i));
    }
    return false;
}

void CGUITabControl::setTabHeight(std::int32_t height)
{
    // A negative height counts as 0, which keeps the caption row from turning inside out.
    m_tabHeight = std::max(height, 0);
    m_buttonAreaWidth = 2 * m_tabHeight;
    recalculateScrollBar();
}

void CGUITabControl::setTabExtraWidth(std::int32_t extraWidth)
{
    m_tabExtraWidth = std::max(extraWidth, 0);
    recalculateScrollBar();
}

void CGUITabControl::setTabVerticalAlignment(EGUI_ALIGNMENT alignment)
{
    m_verticalAlignment = alignment;
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    // The buttons are square and never taller than the caption row when a skin gives their size;
    // without one they are 16 pixels.
    const std::int32_t s = skin != nullptr ? std::min(skin->getSize(EGDS_WINDOW_BUTTON_WIDTH), m_tabHeight) : 16;
    // Room for two buttons and some space: a side of 20 reserves 50 pixels. In a control 200 wide
    // x is then 149, the left button spans 149 to 169 and the right one 170 to 190.
    m_buttonAreaWidth = static_cast<std::int32_t>(static_cast<float>(s) * 2.5f);
    const std::int32_t x = (m_relativeRect.getWidth() - 1) - m_buttonAreaWidth;
    std::int32_t y = 0;
    // Only upper left puts the row on top; any other alignment puts it at the bottom.
    const bool top = alignment == EGUIA_UPPERLEFT;
    if (top)
        y = m_tabHeight / 2 - s / 2;
    else
        y = m_relativeRect.getHeight() - m_tabHeight / 2 - s / 2;
    for (IGUIButton* button : {m_upButton, m_downButton})
    {
        if (button == nullptr)
            continue;
        if (top)
            button->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
        else
            button->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT);
    }
    if (m_upButton != nullptr)
        m_upButton->setRelativePosition({x, y, x + s, y + s});
    if (m_downButton != nullptr)
        m_downButton->setRelativePosition({x + s + 1, y, x + 2 * s + 1, y + s});
    recalculateScrollBar();
}

// Tells whether the captions from start on overrun the row. With buttons, the room reserved for
// them is taken off the right side.
bool CGUITabControl::needScrollControl(std::int32_t start, bool withButtons) const
{
    if (start >= getTabCount())
        --start;
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr || m_tabs.empty() || skin->getFont(EGDF_DEFAULT) == nullptr)
        return false;
    // An empty control has returned by now, and a negative start is raised to 0, so the cast to an
    // unsigned index below is in range.
    start = std::max(start, 0);
    std::int32_t pos = m_absoluteRect.x0 + 2;
    const std::int32_t limit = withButtons ? m_absoluteRect.x1 - m_buttonAreaWidth : m_absoluteRect.x1;
    for (std::size_t i = static_cast<std::size_t>(start); i < m_tabs.size(); ++i)
    {
        // With captions of 40, an extra width of 20 and a row from 0 to 200, three tabs end at
        // 182. That fits without buttons, but not once 50 pixels are reserved for them.
        pos += m_tabExtraWidth + captionWidth(m_tabs[i]);
        if (pos > limit)
            return true;
    }
    return false;
}

void CGUITabControl::recalculateScrollBar()
{
    // Once scrolled, the buttons stay even if everything would fit again, or there would be no way
    // back to the first tabs.
    m_scrollControl = needScrollControl(0, false) || m_firstVisibleTab > 0;
    for (IGUIButton* button : {m_upButton, m_downButton})
    {
        if (button == nullptr)
            continue;
        button->setVisible(m_scrollControl);
        // Tabs added later are children as well, and the buttons are kept in front of them.
        bringToFront(button);
    }
}

void CGUITabControl::scrollLeft()
{
    if (m_firstVisibleTab > 0)
        --m_firstVisibleTab;
    recalculateScrollBar();
}

void CGUITabControl::scrollRight()
{
    // Scrolling stops as soon as the remaining captions fit left of the buttons, so the last tab
    // is not moved further than needed. The last slot can never be scrolled out of the row.
    if (m_firstVisibleTab < getTabCount() - 1 && needScrollControl(m_firstVisibleTab, true))
        ++m_firstVisibleTab;
    recalculateScrollBar();
}

// Takes a position in the same absolute coordinates as the control's rectangle. True means a tab
// was hit, even if it was already active.
bool CGUITabControl::selectTab(const core::position2d<std::int32_t>& p)
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr || skin->getFont(EGDF_DEFAULT) == nullptr)
        return false;
    core::rect<std::int32_t> row = m_absoluteRect;
    if (m_verticalAlignment == EGUIA_UPPERLEFT)
    {
        row.y0 = m_absoluteRect.y0 + 2;
        row.y1 = row.y0 + m_tabHeight;
    }
    else
    {
        row.y0 = m_absoluteRect.y1 - m_tabHeight;
        row.y1 = m_absoluteRect.y1;
    }
    if (!row.isPointInside(p))
        return false;
    // Start, first slot and step width are those of draw. If one of the two changes, the other
    // must follow, or clicks select the wrong caption.
    std::int32_t pos = m_absoluteRect.x0 + 2;
    for (std::int32_t i = m_firstVisibleTab; i < getTabCount(); ++i)
    {
        // Captions that begin beyond the right edge are not visible and cannot be hit.
        if (m_scrollControl && pos > m_absoluteRect.x1)
            return false;
        const std::int32_t right = pos + m_tabExtraWidth + captionWidth(m_tabs[static_cast<std::size_t>(i)]);
        if (core::rect<std::int32_t>(pos, row.y0, right, row.y1).isPointInside(p))
        {
            setActiveTab(i);
            return true;
        }
        pos = right;
    }
    return false;
}

bool CGUITabControl::OnEvent(const SEvent& event)
{
    if (isEnabled())
    {
        if (event.EventType == EET_MOUSE_INPUT_EVENT)
        {
            // The press is swallowed without effect; the tab is chosen on release. A release that
            // hits no caption goes on to the parent.
            if (event.MouseInput.Event == EMIE_LMOUSE_PRESSED_DOWN)
                return true;
            if (event.MouseInput.Event == EMIE_LMOUSE_LEFT_UP && selectTab({event.MouseInput.X, event.MouseInput.Y}))
                return true;
        }
        else if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == EGUIE_BUTTON_CLICKED)
        {
            // The null test keeps an event without a caller from matching a button that was never
            // made.
            if (event.GUIEvent.Caller == m_upButton && m_upButton != nullptr)
            {
                scrollLeft();
                return true;
            }
            if (event.GUIEvent.Caller == m_downButton && m_downButton != nullptr)
            {
                scrollRight();
                return true;
            }
        }
    }
    // A disabled control handles nothing itself and passes every event on.
    return sendToParent(event);
}

void CGUITabControl::updateAbsolutePosition()
{
    IGUIElement::updateAbsolutePosition();
    // The overflow test uses the absolute rectangle, so it has to run after the base class has
    // updated it.
    recalculateScrollBar();
}

// A child that is no tab leaves the slots alone. For a tab, the slot is erased and later ones move
// down by one.
void CGUITabControl::removeChild(IGUIElement* child)
{
    bool removed = false;
    for (auto it = m_tabs.begin(); it != m_tabs.end();)
    {
        if (*it != nullptr && *it == child)
        {
            (*it)->drop();
            it = m_tabs.erase(it);
            removed = true;
        }
        else
        {
            ++it;
        }
    }
    if (removed)
    {
        for (std::size_t i = 0; i < m_tabs.size(); ++i)
        {
            // Numbers must equal slot indices again after the shift: removing A from A, B, C makes
            // B number 0 and C number 1. Empty slots move along and stay empty.
            if (m_tabs[i] != nullptr)
                m_tabs[i]->setNumber(static_cast<std::int32_t>(i));
        }
    }
    IGUIElement::removeChild(child);
    recalculateScrollBar();
}

void CGUITabControl::draw()
{
    if (!isVisible())
        return;
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr)
        return;
    IGUIFont* font = skin->getFont(EGDF_DEFAULT);
    video::IVideoDriver* driver = m_environment->getVideoDriver();
    const core::rect<std::int32_t>* clip = &m_absoluteClippingRect;
    const video::SColor highlight = skin->getColor(EGDC_3D_HIGH_LIGHT);
    const video::SColor darkShadow = skin->getColor(EGDC_3D_DARK_SHADOW);
    // With no tabs the whole area is filled, as no page will cover it.
    if (m_tabs.empty() && driver != nullptr)
        video::C2DDriver::draw2DRectangle(driver, highlight, m_absoluteRect, clip);
    if (font == nullptr)
        return;

    const bool top = m_verticalAlignment == EGUIA_UPPERLEFT;
    core::rect<std::int32_t> r = m_absoluteRect;
    if (top)
    {
        r.y0 = m_absoluteRect.y0 + 2;
        r.y1 = r.y0 + m_tabHeight;
    }
    else
    {
        r.y0 = m_absoluteRect.y1 - 1 - m_tabHeight;
        r.y1 = m_absoluteRect.y1 - 2;
    }
    std::int32_t pos = m_absoluteRect.x0 + 2;
    CGUITab* active = nullptr;
    std::int32_t left = 0;
    std::int32_t right = 0;
    for (std::int32_t i = m_firstVisibleTab; i < getTabCount(); ++i)
    {
        CGUITab* tab = m_tabs[static_cast<std::size_t>(i)];
        r.x0 = pos;
        r.x1 = pos + captionWidth(tab) + m_tabExtraWidth;
        // The active tab is only noted here and drawn after the loop, because its wider button has
        // to lie over both neighbours. If its slot is empty or scrolled out to the left, active
        // stays null.
        if (i == m_activeTab)
        {
            active = tab;
            left = r.x0;
            right = r.x1;
        }
        else
        {
            skin->draw3DTabButton(this, false, r, clip, m_verticalAlignment);
            if (tab != nullptr)
                font->draw(tab->getText(), r, tab->getTextColor(), true, true, clip);
        }
        pos = r.x1;
    }

    if (active != nullptr && left != 0 && right != 0)
    {
        // The active button is 2 pixels wider on each side and 2 higher away from the page: a
        // caption from 62 to 122 gets a button from 60 to 124.
        const core::rect<std::int32_t> button = top ? core::rect<std::int32_t>(left - 2, r.y0 - 2, right + 2, r.y1)
                                                    : core::rect<std::int32_t>(left - 2, r.y0, right + 2, r.y1 + 2);
        skin->draw3DTabButton(this, true, button, clip, m_verticalAlignment);
        font->draw(active->getText(), button, active->getTextColor(), true, true, clip);
        if (driver != nullptr)
        {
            // A line along the row's edge with a gap under the active tab.
            const std::int32_t y = top ? button.y1 : button.y0;
            const video::SColor color = top ? highlight : darkShadow;
            video::C2DDriver::draw2DRectangle(driver, color, {m_absoluteRect.x0, y - 1, left - 1, y}, clip);
            video::C2DDriver::draw2DRectangle(driver, color, {right, y - 1, m_absoluteRect.x1, y}, clip);
        }
    }
    else if (driver != nullptr)
    {
        // The line runs to the control's own right edge.
        const std::int32_t y = top ? r.y1 : r.y0;
        video::C2DDriver::draw2DRectangle(driver, top ? highlight : darkShadow, {m_absoluteRect.x0, y - 1, m_absoluteRect.x1, y},
                                          clip);
    }
    // The body comes after the captions and the line, and the child elements after the body, so
    // the page and the scroll buttons end up on top.
    skin->draw3DTabBody(this, m_border, m_fillBackground, m_absoluteRect, clip, m_tabHeight, m_verticalAlignment);
    IGUIElement::draw();
}

void CGUITabControl::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUITabControl::serializeAttributes(out, options);
    // The active tab is stored by index, so it depends on the tabs getting the same numbers when
    // they are read back.
    out->addInt("ActiveTab", m_activeTab, false);
    out->addBool("Border", m_border, false);
    out->addBool("FillBackground", m_fillBackground, false);
    out->addInt("TabHeight", m_tabHeight, false);
    out->addEnum("TabVerticalAlignment", m_verticalAlignment, GUIAlignmentNames, false);
}

void CGUITabControl::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    m_border = in->getBool("Border");
    m_fillBackground = in->getBool("FillBackground");
    // Forgetting the old index makes the setActiveTab below count as a change. If no tab exists
    // yet, that call fails and the index stays -1, so the first tab to join becomes active.
    m_activeTab = -1;
    setTabHeight(in->getInt("TabHeight"));
    IGUITabControl::deserializeAttributes(in, options);
    setActiveTab(in->getInt("ActiveTab"));
    const std::int32_t alignment = in->getEnum("TabVerticalAlignment", GUIAlignmentNames);
    // Any result not above 0 becomes upper left, so no negative value is cast to the enumeration.
    // This comes after setTabHeight because the buttons are placed by the row's height.
    setTabVerticalAlignment(alignment > 0 ? static_cast<EGUI_ALIGNMENT>(alignment) : EGUIA_UPPERLEFT);
}

} // namespace travik::gui
