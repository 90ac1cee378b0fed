/*
 * Acts as the root of the GUI element tree: it routes input, draws the tree and opens tooltips.
 * Input enters through postEventFromUser, which for the mouse updates the hovered element first,
 * then the focus, and then delivers the event. Hover, focus and tooltip are shared between input
 * and drawing and are backed by reference counts, which handlers can disturb by removing elements
 * in the middle of an event. The add functions build elements under a given parent, or under the
 * root when it is null.
 */
#include "engine/gui/CGUIEnvironment.h"

#include "engine/core/IOSOperator.h"
#include "engine/core/Timer.h"
#include "engine/gui/CDefaultGUIElementFactory.h"
#include "engine/gui/CGUIButton.h"
#include "engine/gui/CGUICheckBox.h"
#include "engine/gui/CGUIColorSelectDialog.h"
#include "engine/gui/CGUIComboBox.h"
#include "engine/gui/CGUIEditBox.h"
#include "engine/gui/CGUIFileOpenDialog.h"
#include "engine/gui/CGUIImage.h"
#include "engine/gui/CGUIInOutFader.h"
#include "engine/gui/CGUIListBox.h"
#include "engine/gui/CGUIMeshViewer.h"
#include "engine/gui/CGUIContextMenu.h"
#include "engine/gui/CGUITabControl.h"
#include "engine/gui/CGUITable.h"
#include "engine/gui/CGUIToolBar.h"
#include "engine/gui/CGUIMessageBox.h"
#include "engine/gui/CGUIModalScreen.h"
#include "engine/gui/CGUIScrollBar.h"
#include "engine/gui/CGUISkin.h"
#include "engine/gui/CGUISpinBox.h"
#include "engine/gui/CGUIStaticText.h"
#include "engine/gui/CGUITTFont.h"
#include "engine/gui/CGUIWindow.h"
#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIElementFactory.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"

#include <cstring>
#include <vector>

namespace travik::gui
{

namespace
{

// Element names the other party: for a lost focus the element about to gain it, for a gained focus
// the one that held it, and null for hover events.
SEvent guiEvent(IGUIElement* caller, IGUIElement* element, EGUI_EVENT_TYPE type)
{
    SEvent event{};
    event.EventType = EET_GUI_EVENT;
    event.GUIEvent.Caller = caller;
    event.GUIEvent.Element = element;
    event.GUIEvent.EventType = type;
    return event;
}

} // namespace

IGUIEnvironment* createGUIEnvironment(io::IFileSystem* fileSystem, video::IVideoDriver* driver, IOSOperator* op)
{
    return new CGUIEnvironment(fileSystem, driver, op);
}

// The root has no parent, and the base class is given no environment at first; setEnvironment
// supplies this object once the rest is set up.
CGUIEnvironment::CGUIEnvironment(io::IFileSystem* fileSystem, video::IVideoDriver* driver, IOSOperator* op)
    : IGUIElement(EGUIET_ELEMENT, nullptr, nullptr, 0, core::rect<std::int32_t>()), m_driver(driver),
      m_fileSystem(fileSystem), m_operator(op)
{
    m_relativeRect = m_absoluteRect = m_absoluteClippingRect = m_desiredRect = renderTargetRect();
    if (m_driver != nullptr)
    {
        m_driver->grab();
    }
    if (m_operator != nullptr)
    {
        m_operator->grab();
    }

    // Registering takes its own reference, so the drop leaves the factory list as the owner. The
    // skin below is handed over in the same way.
    IGUIElementFactory* factory = new CDefaultGUIElementFactory(this);
    registerGUIElementFactory(factory);
    factory->drop();

    // Has to come before createSkin, which takes its font, and possibly its sprite bank, from the
    // built-in font.
    loadBuiltInFont();

    IGUISkin* skin = createSkin(EGST_WINDOWS_METALLIC);
    setSkin(skin);
    skin->drop();

    setEnvironment(this);
    setTabGroup(true);
}

CGUIEnvironment::~CGUIEnvironment()
{
    // The root takes no reference on itself when it is hovered, so it must not drop one. This test
    // has to match the one in updateHoveredElement, or the count goes wrong.
    if (m_hovered != nullptr && m_hovered != this)
    {
        m_hovered->drop();
    }
    m_hovered = nullptr;
    if (m_driver != nullptr)
    {
        m_driver->drop();
    }
    if (m_focus != nullptr)
    {
        m_focus->drop();
        m_focus = nullptr;
    }
    if (m_toolTip != nullptr)
    {
        m_toolTip->drop();
        m_toolTip = nullptr;
    }
    if (m_operator != nullptr)
    {
        m_operator->drop();
    }
    if (m_currentSkin != nullptr)
    {
        m_currentSkin->drop();
        m_currentSkin = nullptr;
    }
    for (SSpriteBank& bank : m_banks)
    {
        bank.Bank->drop();
    }
    for (SFont& font : m_fonts)
    {
        font.Font->drop();
    }
    for (STTFont& font : m_ttFonts)
    {
        font.Font->drop();
    }
    for (SFace& face : m_faces)
    {
        face.Face->drop();
    }
    for (IGUIElementFactory* factory : m_factories)
    {
        factory->drop();
    }
    m_banks.clear();
    m_fonts.clear();
    m_ttFonts.clear();
    m_faces.clear();
    m_factories.clear();
    m_fileSystem.reset();
}

// Without a driver or a current target the result is a default rectangle; a target of 800 by 600
// gives 0, 0, 800, 600.
core::rect<std::int32_t> CGUIEnvironment::renderTargetRect() const
{
    const video::IRenderTarget* target = m_driver != nullptr ? m_driver->getCurrentRenderTarget() : nullptr;
    if (target == nullptr)
    {
        return {};
    }
    return {0, 0, target->getSize().width, target->getSize().height};
}

// The post-render step comes after drawing, so a tooltip it opens first shows in the next frame.
void CGUIEnvironment::drawAll()
{
    const core::rect<std::int32_t> screen = renderTargetRect();
    // The root starts at the origin, so comparing the right and bottom edges is enough. When a
    // target goes from 800 by 600 to 1024 by 768, both edges are set before updateAbsolutePosition
    // runs.
    if (m_driver != nullptr && (m_absoluteRect.x1 != screen.x1 || m_absoluteRect.y1 != screen.y1))
    {
        m_desiredRect.x1 = screen.x1;
        m_desiredRect.y1 = screen.y1;
        m_absoluteClippingRect = m_desiredRect;
        m_absoluteRect = m_desiredRect;
        updateAbsolutePosition();
    }
    if (m_toolTip != nullptr)
    {
        bringToFront(m_toolTip);
    }
    draw();
    OnPostRender(os::Timer::getTime());
}

void CGUIEnvironment::OnPostRender(std::uint32_t time)
{
    IGUISkin* skin = m_currentSkin;
    IGUIFont* font = skin != nullptr ? skin->getFont(EGDF_TOOLTIP) : nullptr;
    // Unsigned subtraction gives the right elapsed time even after the clock wraps: a start of
    // 4294967290 and a time of 10 differ by 16. The font is null when there is no skin, so testing
    // it also covers the uses of skin below.
    if (time - m_toolTipLastTime >= m_toolTipLaunchTime && m_hovered != nullptr && m_hovered != this &&
        m_toolTip == nullptr && !m_hovered->getToolTipText().empty() && font != nullptr)
    {
        const core::dimension2d<std::int32_t> size = font->getDimension(m_hovered->getToolTipText().c_str());
        const std::int32_t dx = skin->getSize(EGDS_TEXT_DISTANCE_X);
        const std::int32_t dy = skin->getSize(EGDS_TEXT_DISTANCE_Y);
        const std::int32_t x = m_lastHoveredMousePos.x;
        const std::int32_t y = m_lastHoveredMousePos.y;
        // The box sits above the pointer. With text of 60 by 10, distances of 2 and 1 and the
        // pointer at 100, 50, it is 100, 37, 164, 48.
        core::rect<std::int32_t> pos(x, y - size.height - 2 * dy - 1, x + size.width + 2 * dx, y - 2);
        const core::rect<std::int32_t>& screen = m_absoluteRect;
        // Only a box that fits is moved, so pulling in one edge cannot push the opposite one out.
        // On a screen 150 wide, a box from 100 to 164 moves left by 14 to 86 and 150.
        if (screen.getWidth() >= pos.getWidth() && screen.getHeight() >= pos.getHeight())
        {
            if (pos.x1 > screen.x1)
            {
                pos = pos - core::position2d<std::int32_t>(pos.x1 - screen.x1, 0);
            }
            if (pos.y1 > screen.y1)
            {
                pos = pos - core::position2d<std::int32_t>(0, pos.y1 - screen.y1);
            }
            if (pos.x0 < screen.x0)
            {
                pos = pos + core::position2d<std::int32_t>(screen.x0 - pos.x0, 0);
            }
            if (pos.y0 < screen.y0)
            {
                pos = pos + core::position2d<std::int32_t>(0, screen.y0 - pos.y0);
            }
        }
        // One line beside the pointer: the box is as wide as the text, and
        // wrapping it there would push its last word down over the pointer.
        m_toolTip = addStaticText(m_hovered->getToolTipText().c_str(), pos, true, false, this, -1, true);
        // The tree's reference can go away, for example through clear. This one keeps m_toolTip
        // valid until updateHoveredElement or the destructor drops it.
        m_toolTip->grab();
        m_toolTip->setOverrideColor(skin->getColor(EGDC_TOOLTIP));
        m_toolTip->setBackgroundColor(skin->getColor(EGDC_TOOLTIP_BACKGROUND));
        // Set before the height is read below, because the text height depends on the font.
        m_toolTip->setOverrideFont(font);
        m_toolTip->setSubElement(true);
        const core::rect<std::int32_t>& placed = m_toolTip->getRelativePosition();
        m_toolTip->setRelativePosition(
            {placed.x0, placed.y0, placed.x1, placed.y0 + m_toolTip->getTextHeight()});
    }
    IGUIElement::OnPostRender(time);
}

// The new element is grabbed before the old one is dropped at the end. If both are the same, the
// count rises and falls by one and the element stays alive throughout.
void CGUIEnvironment::updateHoveredElement(core::position2d<std::int32_t> mousePos)
{
    IGUIElement* lastHovered = m_hovered;
    m_lastHoveredMousePos = mousePos;
    m_hovered = getElementFromPoint(mousePos);
    if (m_hovered != nullptr)
    {
        const std::uint32_t now = os::Timer::getTime();
        if (m_hovered != this)
        {
            m_hovered->grab();
        }
        if (m_hovered != lastHovered)
        {
            if (lastHovered != nullptr)
            {
                // Spans the call because the handler may remove its own element. The root is
                // passed as null, since it holds no reference on itself.
                CElementHold hold(lastHovered != this ? lastHovered : nullptr);
                lastHovered->OnEvent(guiEvent(lastHovered, nullptr, EGUIE_LEFT));
            }
            if (m_toolTip != nullptr)
            {
                // Detaches the tooltip and then gives back the reference from OnPostRender. The
                // timer advances by 500 instead of restarting, so the next tooltip can come
                // sooner: with the timer at 1000 and the clock at 3000 it becomes 1500, and 1500
                // already count as elapsed.
                m_toolTip->remove();
                m_toolTip->drop();
                m_toolTip = nullptr;
                m_toolTipLastTime += 500;
            }
            else if (now - m_toolTipLastTime < m_toolTipLastTime)
            {
                m_toolTipLastTime += 500;
            }
            else
            {
                m_toolTipLastTime = now;
            }
            // The element left may have cleared the environment, and with
            // it the hovered element, while it handled its event.
            if (IGUIElement* hovered = m_hovered)
            {
                CElementHold hold(hovered != this ? hovered : nullptr);
                hovered->OnEvent(guiEvent(hovered, nullptr, EGUIE_HOVERED));
            }
        }
    }
    if (lastHovered != nullptr && lastHovered != this)
    {
        lastHovered->drop();
    }
}

// Returns whether the focus moved. Either element can refuse by returning true from its event, and
// asking for the element that already has the focus returns false. Passing the root means clearing
// the focus.
bool CGUIEnvironment::setFocus(IGUIElement* element)
{
    if (m_focus == element)
    {
        return false;
    }
    if (element == this)
    {
        element = nullptr;
        if (m_focus == nullptr)
        {
            return false;
        }
    }
    // Taken before the events go out, since a handler may remove this element. On success it
    // becomes the reference m_focus holds; both refusal paths have to give it back.
    if (element != nullptr)
    {
        element->grab();
    }
    if (m_focus != nullptr)
    {
        IGUIElement* old = m_focus;
        CElementHold hold(old);
        if (old->OnEvent(guiEvent(old, element, EGUIE_FOCUS_LOST)))
        {
            if (element != nullptr)
            {
                element->drop();
            }
            return false;
        }
    }
    if (element != nullptr)
    {
        // m_focus still names the old element here, which tells the new one where the focus came
        // from.
        if (element->OnEvent(guiEvent(element, m_focus, EGUIE_FOCUSED)))
        {
            element->drop();
            return false;
        }
    }
    if (m_focus != nullptr)
    {
        m_focus->drop();
    }
    m_focus = element;
    return true;
}

// Returns true once nothing has the focus. A focused element that answers its event with true
// keeps it, and the result is false.
bool CGUIEnvironment::removeFocus(IGUIElement* element)
{
    if (m_focus == nullptr)
    {
        return true;
    }
    if (element == m_focus)
    {
        IGUIElement* old = m_focus;
        CElementHold hold(old);
        if (old->OnEvent(guiEvent(old, nullptr, EGUIE_FOCUS_LOST)))
        {
            return false;
        }
    }
    // Tested again because the handler may already have released the focus, for instance through
    // clear.
    if (m_focus != nullptr)
    {
        m_focus->drop();
        m_focus = nullptr;
    }
    return true;
}

// Sends no focus or hover events. Both references are given up first, so neither pointer is left
// naming an element that is removed below.
void CGUIEnvironment::clear()
{
    if (m_focus != nullptr)
    {
        m_focus->drop();
        m_focus = nullptr;
    }
    if (m_hovered != nullptr && m_hovered != this)
    {
        m_hovered->drop();
    }
    m_hovered = nullptr;
    // Relies on remove taking the child out of m_children. The list is read afresh each round, so
    // a removal that takes other children along does no harm.
    while (!m_children.empty())
    {
        m_children.back()->remove();
    }
}

bool CGUIEnvironment::postEventFromUser(const SEvent& event)
{
    switch (event.EventType)
    {
    case EET_MOUSE_INPUT_EVENT:
    {
        // Hover must be current before the click test, as a press gives the focus to what lies
        // under the pointer. A press on bare background hits the root, which setFocus turns into
        // no focus.
        updateHoveredElement({event.MouseInput.X, event.MouseInput.Y});
        if (event.MouseInput.Event == EMIE_LMOUSE_PRESSED_DOWN && m_hovered != nullptr && m_hovered != m_focus)
        {
            setFocus(m_hovered);
        }
        // The focused element gets mouse events even when the pointer is elsewhere, so a drag that
        // leaves its area still reaches it.
        if (m_focus != nullptr)
        {
            IGUIElement* focus = m_focus;
            CElementHold hold(focus);
            return focus->OnEvent(event);
        }
        if (m_hovered == nullptr)
        {
            return false;
        }
        IGUIElement* hovered = m_hovered;
        CElementHold hold(hovered != this ? hovered : nullptr);
        return hovered->OnEvent(event);
    }
    case EET_KEY_INPUT_EVENT:
    {
        // Shift reverses the direction and Control steps between groups. If the focus does not
        // move, the key goes on to the focused element like other keys.
        if (event.KeyInput.PressedDown && event.KeyInput.Key == KEY_TAB)
        {
            IGUIElement* next = getNextElement(event.KeyInput.Shift, event.KeyInput.Control);
            if (next != nullptr && next != m_focus && setFocus(next))
            {
                return true;
            }
        }
        if (m_focus == nullptr)
        {
            return false;
        }
        IGUIElement* focus = m_focus;
        CElementHold hold(focus);
        return focus->OnEvent(event);
    }
    default:
        return false;
    }
}

// Raw mouse and key input and GUI events sent by the root itself stop here with false; the rest go
// to the user's receiver if one is set.
bool CGUIEnvironment::OnEvent(const SEvent& event)
{
    if (m_userReceiver == nullptr || event.EventType == EET_MOUSE_INPUT_EVENT ||
        event.EventType == EET_KEY_INPUT_EVENT ||
        (event.EventType == EET_GUI_EVENT && event.GUIEvent.Caller == this))
    {
        return false;
    }
    return m_userReceiver->OnEvent(event);
}

// Chooses a target without moving the focus. The base class search yields a closest candidate
// beyond the start order and a first one, which serves to wrap around when there is no closest.
IGUIElement* CGUIEnvironment::getNextElement(bool reverse, bool group)
{
    IGUIElement* startPos = m_focus != nullptr ? m_focus->getTabGroup() : nullptr;
    std::int32_t startOrder = -1;
    IGUIElement* searchStart = this;
    if (group)
    {
        startOrder = startPos != nullptr ? startPos->getTabOrder() : -1;
    }
    else
    {
        if (m_focus != nullptr && !m_focus->isTabGroup())
        {
            startOrder = m_focus->getTabOrder();
        }
        // An order of -1 counts as unset, so the walk climbs through the parents until one has an
        // order or there is no parent left. A start order of 5 skips the loop.
        for (IGUIElement* element = m_focus; startOrder == -1 && element != nullptr;)
        {
            element = element->getParent();
            if (element != nullptr)
            {
                startOrder = element->getTabOrder();
            }
        }
        if (startPos != nullptr)
        {
            searchStart = startPos;
        }
    }
    IGUIElement* first = nullptr;
    IGUIElement* closest = nullptr;
    searchStart->IGUIElement::getNextElement(startOrder, reverse, group, first, closest);
    if (closest != nullptr)
    {
        return closest;
    }
    if (first != nullptr)
    {
        return first;
    }
    // For a group step the root is returned, which setFocus takes as a request to clear the focus;
    // null leaves the focus alone.
    return group ? this : nullptr;
}

// Null is allowed and leaves the environment without a skin. Grabbing the new skin first protects
// it in case the old one was keeping it alive.
void CGUIEnvironment::setSkin(IGUISkin* skin)
{
    if (m_currentSkin == skin)
    {
        return;
    }
    if (skin != nullptr)
    {
        skin->grab();
    }
    if (m_currentSkin != nullptr)
    {
        m_currentSkin->drop();
    }
    m_currentSkin = skin;
}

// The caller owns the returned reference and must drop it, even after passing the skin to setSkin.
IGUISkin* CGUIEnvironment::createSkin(EGUI_SKIN_TYPE type)
{
    IGUISkin* skin = new CGUISkin(type, m_driver);
    IGUIFont* builtIn = getBuiltInFont();
    skin->setFont(builtIn);
    // The type check guards the cast; with another kind of font no sprite bank is set here.
    if (builtIn != nullptr && builtIn->getType() == EGFT_BITMAP)
    {
        skin->setSpriteBank(static_cast<IGUIFontBitmap*>(builtIn)->getSpriteBank());
    }
    return skin;
}

IGUIElement* CGUIEnvironment::getElementById(std::int32_t id, IGUIElement* start)
{
    if (start == nullptr)
    {
        start = this;
    }
    if (start->getID() == id)
    {
        return start;
    }
    return start->getElementFromId(id, true);
}

// Walks the tree with its own stack instead of recursion. A null name is treated as empty, because
// strcmp needs a valid string.
IGUIElement* CGUIEnvironment::getElementByName(const char* name, IGUIElement* start)
{
    if (start == nullptr)
    {
        start = this;
    }
    const char* wanted = name != nullptr ? name : "";
    std::vector<IGUIElement*> stack{start};
    while (!stack.empty())
    {
        IGUIElement* element = stack.back();
        stack.pop_back();
        if (std::strcmp(element->getName(), wanted) == 0)
        {
            return element;
        }
        const ElementList& children = element->getChildren();
        // Pushing in reverse puts the first child on top, so the order is the start, its first
        // child, everything below that child, then the second child. Among duplicate names the
        // first in this order wins.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

// As in the other add functions, the creator's reference is dropped before returning, so the
// pointer is borrowed and lives as long as the parent keeps the element. A caller that needs it
// longer must grab it, as OnPostRender does with the tooltip.
IGUIButton* CGUIEnvironment::addButton(const core::rect<std::int32_t>& rectangle, IGUIElement* parent,
                                       std::int32_t id, const wchar_t* text, const wchar_t* toolTipText)
{
    auto* button = new CGUIButton(this, parent != nullptr ? parent : this, id, rectangle, false);
    if (text != nullptr)
    {
        button->setText(text);
    }
    if (toolTipText != nullptr)
    {
        button->setToolTipText(toolTipText);
    }
    button->drop();
    return button;
}

// The modal variants below place this screen between the requested parent and the new element.
IGUIElement* CGUIEnvironment::addModalScreen(IGUIElement* parent)
{
    auto* screen = new CGUIModalScreen(this, parent != nullptr ? parent : this, -1);
    screen->drop();
    return screen;
}

IGUIScrollBar* CGUIEnvironment::addScrollBar(bool horizontal, const core::rect<std::int32_t>& rectangle,
                                             IGUIElement* parent, std::int32_t id)
{
    auto* bar = new CGUIScrollBar(horizontal, this, parent != nullptr ? parent : this, id, rectangle, false);
    bar->drop();
    return bar;
}

IGUIImage* CGUIEnvironment::addImage(const boost::intrusive_ptr<video::ITexture>& texture,
                                     core::position2d<std::int32_t> position, bool useAlphaChannel,
                                     IGUIElement* parent, std::int32_t id, const wchar_t* text)
{
    // A null texture gives an image with no area. A texture of 64 by 32 at 10, 20 gives the
    // rectangle 10, 20, 74, 52.
    const core::dimension2d<int> size = texture != nullptr ? texture->getSize() : core::dimension2d<int>(0, 0);
    auto* image = new CGUIImage(this, parent != nullptr ? parent : this, id,
                                {position.x, position.y, position.x + size.width, position.y + size.height});
    if (text != nullptr)
    {
        image->setText(text);
    }
    if (useAlphaChannel)
    {
        image->setUseAlphaChannel(true);
    }
    if (texture != nullptr)
    {
        image->setImage(texture);
    }
    image->drop();
    return image;
}

IGUIImage* CGUIEnvironment::addImage(const core::rect<std::int32_t>& rectangle, IGUIElement* parent,
                                     std::int32_t id, const wchar_t* text)
{
    auto* image = new CGUIImage(this, parent != nullptr ? parent : this, id, rectangle);
    if (text != nullptr)
    {
        image->setText(text);
    }
    image->drop();
    return image;
}

IGUICheckBox* CGUIEnvironment::addCheckBox(bool checked, const core::rect<std::int32_t>& rectangle,
                                           IGUIElement* parent, std::int32_t id, const wchar_t* text)
{
    auto* box = new CGUICheckBox(checked, this, parent != nullptr ? parent : this, id, rectangle);
    if (text != nullptr)
    {
        box->setText(text);
    }
    box->drop();
    return box;
}

IGUIEditBox* CGUIEnvironment::addEditBox(const wchar_t* text, const core::rect<std::int32_t>& rectangle, bool border,
                                         IGUIElement* parent, std::int32_t id)
{
    auto* box = new CGUIEditBox(text, border, this, parent != nullptr ? parent : this, id, rectangle);
    box->drop();
    return box;
}

IGUISpinBox* CGUIEnvironment::addSpinBox(const wchar_t* text, const core::rect<std::int32_t>& rectangle,
                                         IGUIElement* parent, std::int32_t id)
{
    auto* box = new CGUISpinBox(text, this, parent != nullptr ? parent : this, id, rectangle);
    box->drop();
    return box;
}

IGUIWindow* CGUIEnvironment::addWindow(const core::rect<std::int32_t>& rectangle, bool modal, const wchar_t* text,
                                       IGUIElement* parent, std::int32_t id)
{
    if (parent == nullptr)
    {
        parent = this;
    }
    if (modal)
    {
        parent = addModalScreen(parent);
    }
    auto* window = new CGUIWindow(this, parent, id, rectangle);
    if (text != nullptr)
    {
        window->setText(text);
    }
    window->drop();
    return window;
}

IGUIWindow* CGUIEnvironment::addMessageBox(const wchar_t* caption, const wchar_t* text, bool modal,
                                           std::int32_t flags, IGUIElement* parent, std::int32_t id)
{
    // The size of the box comes from the skin, so without one no box is made.
    if (m_currentSkin == nullptr)
    {
        return nullptr;
    }
    if (parent == nullptr)
    {
        parent = this;
    }
    const std::int32_t w = m_currentSkin->getSize(EGDS_MESSAGE_BOX_WIDTH);
    const std::int32_t h = m_currentSkin->getSize(EGDS_MESSAGE_BOX_HEIGHT);
    const core::rect<std::int32_t>& area = parent->getAbsolutePosition();
    core::rect<std::int32_t> rectangle;
    // Centres relative to the parent, so the parent's own position is left out. A box of 300 by
    // 100 in a parent of 800 by 600 gives 250, 250, 550, 350; a smaller parent can give negative
    // starts.
    rectangle.x0 = (area.getWidth() - w) / 2;
    rectangle.y0 = (area.getHeight() - h) / 2;
    rectangle.x1 = rectangle.x0 + w;
    rectangle.y1 = rectangle.y0 + h;
    if (modal)
    {
        // Done after measuring, so the box is centred by the size of the parent that was asked
        // for.
        parent = addModalScreen(parent);
    }
    auto* box = new CGUIMessageBox(this, caption, text, flags, parent, id, rectangle);
    box->drop();
    return box;
}

IGUIComboBox* CGUIEnvironment::addComboBox(const core::rect<std::int32_t>& rectangle, IGUIElement* parent,
                                           std::int32_t id)
{
    auto* box = new CGUIComboBox(this, parent != nullptr ? parent : this, id, rectangle);
    box->drop();
    return box;
}

IGUIListBox* CGUIEnvironment::addListBox(const core::rect<std::int32_t>& rectangle, IGUIElement* parent,
                                         std::int32_t id, bool drawBackground)
{
    auto* box = new CGUIListBox(this, parent != nullptr ? parent : this, id, rectangle, true, drawBackground, false);
    IGUIFont* builtIn = getBuiltInFont();
    // The skin's sprite bank is preferred and the built-in font's is the fallback. With neither,
    // the list box keeps whatever it was built with.
    if (m_currentSkin != nullptr && m_currentSkin->getSpriteBank() != nullptr)
    {
        box->setSpriteBank(m_currentSkin->getSpriteBank());
    }
    else if (builtIn != nullptr && builtIn->getType() == EGFT_BITMAP)
    {
        box->setSpriteBank(static_cast<IGUIFontBitmap*>(builtIn)->getSpriteBank());
    }
    box->drop();
    return box;
}

IGUIMeshViewer* CGUIEnvironment::addMeshViewer(const core::rect<std::int32_t>& rectangle, IGUIElement* parent,
                                               std::int32_t id, const wchar_t* text)
{
    auto* viewer = new CGUIMeshViewer(this, parent != nullptr ? parent : this, id, rectangle);
    if (text != nullptr)
    {
        viewer->setText(text);
    }
    viewer->drop();
    return viewer;
}

IGUIToolBar* CGUIEnvironment::addToolBar(IGUIElement* parent, std::int32_t id)
{
    auto* bar = new CGUIToolBar(this, parent != nullptr ? parent : this, id, {0, 0, 10, 10});
    bar->drop();
    return bar;
}

IGUIContextMenu* CGUIEnvironment::addContextMenu(const core::rect<std::int32_t>& rectangle, IGUIElement* parent,
                                                 std::int32_t id)
{
    auto* menu = new CGUIContextMenu(this, parent != nullptr ? parent : this, id, rectangle, true, true);
    menu->drop();
    return menu;
}

IGUIContextMenu* CGUIEnvironment::addMenu(IGUIElement* parent, std::int32_t id)
{
    IGUIElement* owner = parent != nullptr ? parent : this;
    const core::rect<std::int32_t>& r = owner->getAbsolutePosition();
    // Starts at the owner's corner, so only the owner's width and height matter, not its position.
    auto* menu = new CGUIMenu(this, owner, id, {0, 0, r.getWidth(), r.getHeight()});
    menu->drop();
    return menu;
}

IGUITabControl* CGUIEnvironment::addTabControl(const core::rect<std::int32_t>& rectangle, IGUIElement* parent,
                                               bool fillBackground, bool border, std::int32_t id)
{
    auto* control = new CGUITabControl(this, parent != nullptr ? parent : this, rectangle, fillBackground, border, id);
    control->drop();
    return control;
}

IGUITab* CGUIEnvironment::addTab(const core::rect<std::int32_t>& rectangle, IGUIElement* parent, std::int32_t id)
{
    auto* tab = new CGUITab(-1, this, parent != nullptr ? parent : this, rectangle, id);
    tab->drop();
    return tab;
}

IGUITable* CGUIEnvironment::addTable(const core::rect<std::int32_t>& rectangle, IGUIElement* parent,
                                     std::int32_t id, bool drawBackground)
{
    auto* table = new CGUITable(this, parent != nullptr ? parent : this, id, rectangle, true, drawBackground, false);
    table->drop();
    return table;
}

// A null rectangle covers the render target at its current size; later size changes are not
// followed here.
IGUIInOutFader* CGUIEnvironment::addInOutFader(const core::rect<std::int32_t>* rectangle, IGUIElement* parent,
                                               std::int32_t id)
{
    auto* fader = new CGUIInOutFader(this, parent != nullptr ? parent : this, id,
                                     rectangle != nullptr ? *rectangle : renderTargetRect());
    fader->drop();
    return fader;
}

IGUIStaticText* CGUIEnvironment::addStaticText(const wchar_t* text, const core::rect<std::int32_t>& rectangle,
                                               bool border, bool wordWrap, IGUIElement* parent, std::int32_t id,
                                               bool fillBackground)
{
    auto* label =
        new CGUIStaticText(text, border, this, parent != nullptr ? parent : this, id, rectangle, fillBackground);
    label->setWordWrap(wordWrap);
    label->drop();
    return label;
}

IGUIFileOpenDialog* CGUIEnvironment::addFileOpenDialog(const wchar_t* title, bool modal, IGUIElement* parent,
                                                       std::int32_t id)
{
    parent = parent != nullptr ? parent : this;
    auto* dialog = new CGUIFileOpenDialog(title, this, modal ? addModalScreen(parent) : parent, id);
    dialog->drop();
    return dialog;
}

IGUIColorSelectDialog* CGUIEnvironment::addColorSelectDialog(const wchar_t* title, bool modal,
                                                             IGUIElement* parent, std::int32_t id)
{
    parent = parent != nullptr ? parent : this;
    auto* dialog = new CGUIColorSelectDialog(title, this, modal ? addModalScreen(parent) : parent, id);
    dialog->drop();
    return dialog;
}

// The constructor registers its own factory before others can be added, so the front entry is that
// one.
IGUIElementFactory* CGUIEnvironment::getDefaultGUIElementFactory() const
{
    return m_factories.empty() ? nullptr : m_factories.front();
}

// Null is ignored. Duplicates are kept, and are then grabbed and later dropped once per entry.
void CGUIEnvironment::registerGUIElementFactory(IGUIElementFactory* factory)
{
    if (factory == nullptr)
    {
        return;
    }
    factory->grab();
    m_factories.push_back(factory);
}

IGUIElementFactory* CGUIEnvironment::getGUIElementFactory(std::uint32_t index) const
{
    return index < m_factories.size() ? m_factories[index] : nullptr;
}

// Asks the factories in order of registration and stops at the first that returns an element. A
// later factory is therefore reached just for names the earlier ones turn down.
IGUIElement* CGUIEnvironment::addGUIElement(const char* elementName, IGUIElement* parent)
{
    for (IGUIElementFactory* factory : m_factories)
    {
        if (IGUIElement* element = factory->addGUIElement(elementName, parent != nullptr ? parent : this))
        {
            return element;
        }
    }
    return nullptr;
}

// Without a skin nothing is written, so reading the result back leaves the skin type as it is.
void CGUIEnvironment::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    if (m_currentSkin == nullptr)
    {
        return;
    }
    out->addEnum("Skin", m_currentSkin->getType(), GUISkinTypeNames, false);
    m_currentSkin->serializeAttributes(out, options);
}

// The skin type is settled before the settings are read, because settings read earlier would go
// into a skin about to be replaced.
void CGUIEnvironment::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    if (in->existsAttribute("Skin"))
    {
        const std::int32_t type = in->getEnum("Skin", GUISkinTypeNames);
        // A name the table does not know keeps the skin as it is.
        if (type >= 0 && (m_currentSkin == nullptr || m_currentSkin->getType() != type))
        {
            // Reached for a different type or when there is no skin; one of the same type is
            // updated in place.
            IGUISkin* skin = createSkin(static_cast<EGUI_SKIN_TYPE>(type));
            setSkin(skin);
            skin->drop();
        }
    }
    if (m_currentSkin != nullptr)
    {
        m_currentSkin->deserializeAttributes(in, options);
    }
    // The root's size comes from the render target, not from the stored attributes.
    m_relativeRect = m_absoluteRect = renderTargetRect();
}

} // namespace travik::gui
