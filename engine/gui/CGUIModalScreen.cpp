/*
 * Lays an invisible element over its parent's whole area to keep focus and input with the elements
 * inside it. Focus events are judged by whether the element concerned lies below the screen; focus
 * gained outside is pulled back. A left press or a focus loss to the outside stamps a time, and
 * draw uses it to blink a border around the visible children. The screen lives only as long as it
 * has children: removing the last one removes the screen too.
 */
#include "engine/gui/CGUIModalScreen.h"

#include "engine/core/Timer.h"
#include "engine/gui/IGUIEnvironment.h"

namespace travik::gui
{

namespace
{

core::rect<std::int32_t> parentArea(const IGUIElement* parent)
{
    if (parent == nullptr)
    {
        return {};
    }
    const core::rect<std::int32_t>& area = parent->getAbsolutePosition();
    // The result is relative to the parent, so it starts at 0, 0: a parent at {100, 50, 900, 650}
    // gives {0, 0, 800, 600}.
    return {0, 0, area.getWidth(), area.getHeight()};
}

} // namespace

CGUIModalScreen::CGUIModalScreen(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id)
    : IGUIElement(EGUIET_MODAL_SCREEN, environment, parent, id, parentArea(parent))
{
    // Left and top stay with the parent's upper left corner, right and bottom with its lower
    // right, so the screen stretches with the parent.
    setAlignment(EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
    setTabGroup(true);
}

// Climbs from the element to the root. The screen counts as holding itself; null is held by
// nobody.
bool CGUIModalScreen::holds(const IGUIElement* element) const
{
    for (const IGUIElement* walk = element; walk != nullptr; walk = walk->getParent())
    {
        if (walk == this)
        {
            return true;
        }
    }
    return false;
}

bool CGUIModalScreen::OnEvent(const SEvent& event)
{
    if (event.EventType == EET_GUI_EVENT)
    {
        switch (event.GUIEvent.EventType)
        {
        case EGUIE_FOCUSED:
            // Taking the focus here cannot go round in circles, because an event with the screen
            // as caller passes the holds test.
            if (!holds(event.GUIEvent.Caller) && m_environment != nullptr)
            {
                m_environment->setFocus(this);
            }
            return false;
        case EGUIE_FOCUS_LOST:
            // A null Element also fails this test, so losing the focus to nothing starts the blink
            // as well.
            if (holds(event.GUIEvent.Element))
            {
                return IGUIElement::OnEvent(event);
            }
            m_mouseDownTime = os::Timer::getTime();
            return true;
        case EGUIE_CLOSED:
            return IGUIElement::OnEvent(event);
        default:
            break;
        }
    }
    else if (event.EventType == EET_MOUSE_INPUT_EVENT && event.MouseInput.Event == EMIE_LMOUSE_PRESSED_DOWN)
    {
        m_mouseDownTime = os::Timer::getTime();
    }
    if (m_parent != nullptr)
    {
        // The parent gets to see the event, but its answer is dropped: the screen reports the
        // event as handled either way.
        m_parent->OnEvent(event);
    }
    return true;
}

void CGUIModalScreen::updateAbsolutePosition()
{
    // The rectangle is set here rather than through setRelativePosition,
    // which would come straight back to this function and never end. It is
    // the parent's whole area as the parent stands now, so the alignment has
    // no change of the parent's size left to add.
    if (m_parent != nullptr)
    {
        const core::rect<std::int32_t> area = parentArea(m_parent);
        updateScaleFractions(area);
        m_desiredRect = area;
        m_lastParentRect = m_parent->getAbsolutePosition();
    }
    IGUIElement::updateAbsolutePosition();
}

void CGUIModalScreen::addChild(IGUIElement* child)
{
    // The child has to be linked in before it gets the focus. Otherwise holds would not find the
    // screen among its parents, and the screen would take the focus back.
    IGUIElement::addChild(child);
    if (child != nullptr && m_environment != nullptr)
    {
        m_environment->setFocus(child);
    }
}

void CGUIModalScreen::removeChild(IGUIElement* child)
{
    IGUIElement::removeChild(child);
    // A caller without its own reference must not use the screen after removing the last child. A
    // screen that has no parent is already out of the tree and is left alone.
    if (m_children.empty() && m_parent != nullptr)
    {
        // Held until this call is done with the screen.
        grab();
        remove();
        drop();
    }
}

void CGUIModalScreen::draw()
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr)
    {
        return;
    }
    const std::uint32_t now = os::Timer::getTime();
    // Unsigned subtraction keeps the elapsed time right when the timer wraps. The phase comes from
    // the clock, not from the press: with phases of 100 ms, 250 is in phase 2 and dark, 350 in
    // phase 3 and lit.
    if (now - m_mouseDownTime < BlinkMs && (now / BlinkPhaseMs) % 2 == 1)
    {
        for (IGUIElement* child : m_children)
        {
            if (!child->isVisible())
            {
                continue;
            }
            core::rect<std::int32_t> frame = child->getAbsolutePosition();
            frame.x0 -= 1;
            frame.y0 -= 1;
            frame.x1 += 1;
            frame.y1 += 1;
            // This fills the child's area grown by one pixel per side, {100, 100, 200, 150}
            // becoming {99, 99, 201, 151}. It must come before the base draw, so that children
            // painted over it leave only the border showing.
            skin->draw2DRectangle(this, skin->getColor(EGDC_3D_HIGH_LIGHT), frame, &m_absoluteClippingRect);
        }
    }
    IGUIElement::draw();
}

} // namespace travik::gui
