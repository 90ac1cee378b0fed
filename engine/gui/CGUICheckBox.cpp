/*
 * Runs a check box in two steps: a press arms m_pressed, and the matching release disarms it and
 * goes through postChange, which flips the value and tells the parent. Escape, loss of focus or a
 * mouse release outside the visible area disarms the box without a change. Drawing picks the
 * background from the armed state and the tick from the value. Loading sets the value directly, so
 * it sends no event.
 */
#include "engine/gui/CGUICheckBox.h"

#include "engine/core/Timer.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/io/IAttributes.h"

namespace travik::gui
{

CGUICheckBox::CGUICheckBox(bool checked, IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                           const core::rect<std::int32_t>& rectangle)
    : IGUICheckBox(environment, parent, id, rectangle), m_checked(checked)
{
    setTabStop(true);
    setTabOrder(-1);
}

void CGUICheckBox::postChange()
{
    if (m_parent == nullptr)
    {
        return;
    }
    // The value flips before the event goes out, so a handler that asks isChecked gets the new
    // value.
    m_checked = !m_checked;
    postToParent(EGUIE_CHECK_BOX_CHANGED);
}

bool CGUICheckBox::OnEvent(const SEvent& event)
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
        const bool activates = key == KEY_RETURN || key == KEY_SPACE;
        if (event.KeyInput.PressedDown && activates)
        {
            m_pressed = true;
            return true;
        }
        if (event.KeyInput.PressedDown && key == KEY_ESCAPE && m_pressed)
        {
            // The key release that follows finds the box disarmed and leaves the value alone.
            m_pressed = false;
            return true;
        }
        if (!event.KeyInput.PressedDown && activates && m_pressed)
        {
            // Cleared before postChange, since no member may be touched once that call returns.
            m_pressed = false;
            postChange();
            return true;
        }
        break;
    }
    case EET_GUI_EVENT:
        // Without this, a key release arriving after focus had moved away and come back could
        // still flip the value.
        if (event.GUIEvent.EventType == EGUIE_FOCUS_LOST && event.GUIEvent.Caller == this)
        {
            m_pressed = false;
        }
        break;
    case EET_MOUSE_INPUT_EVENT:
        if (event.MouseInput.Event == EMIE_LMOUSE_PRESSED_DOWN)
        {
            m_pressed = true;
            // The tick icon is timed from this moment when it is drawn.
            m_checkTime = os::Timer::getTime();
            if (m_environment != nullptr)
            {
                m_environment->setFocus(this);
            }
            return true;
        }
        if (event.MouseInput.Event == EMIE_LMOUSE_LEFT_UP)
        {
            // Read before removeFocus, because a focus-lost event for this box clears m_pressed
            // and the click would be missed.
            const bool was = m_pressed;
            if (m_environment != nullptr)
            {
                m_environment->removeFocus(this);
            }
            m_pressed = false;
            // A change needs a press that began on this box and a release inside its visible area.
            if (was && m_parent != nullptr &&
                m_absoluteClippingRect.isPointInside({event.MouseInput.X, event.MouseInput.Y}))
            {
                postChange();
            }
            return true;
        }
        break;
    default:
        break;
    }
    return sendToParent(event);
}

void CGUICheckBox::draw()
{
    if (!isVisible())
    {
        return;
    }
    // Without a skin there is neither a size nor colours to draw with.
    if (IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr)
    {
        const std::int32_t size = skin->getSize(EGDS_CHECK_BOX_WIDTH);
        core::rect<std::int32_t> square;
        square.x0 = m_absoluteRect.x0;
        // Centres the square vertically: a box with its top at 100, a height of 30 and a size of
        // 20 gets a square from 105 to 125. A size above the height makes it stick out evenly at
        // both ends.
        square.y0 = m_absoluteRect.y0 + (m_absoluteRect.getHeight() - size) / 2;
        square.x1 = square.x0 + size;
        square.y1 = square.y0 + size;
        // The condition covers both tests, so a pressed box and a disabled one share the face
        // colour.
        const EGUI_DEFAULT_COLOR background = m_pressed || !isEnabled() ? EGDC_3D_FACE : EGDC_ACTIVE_CAPTION;
        skin->draw3DSunkenPane(this, skin->getColor(background), false, true, square,
                               &m_absoluteClippingRect);
        if (m_checked)
        {
            skin->drawIcon(this, EGDI_CHECK_BOX_CHECKED,
                           {(square.x0 + square.x1) / 2, (square.y0 + square.y1) / 2}, m_checkTime,
                           os::Timer::getTime(), false, &m_absoluteClippingRect);
        }
        if (!m_text.empty())
        {
            core::rect<std::int32_t> caption = m_absoluteRect;
            // Leaves five pixels between square and text: with a left edge of 10 and a size of 20
            // the caption starts at 35.
            caption.x0 = m_absoluteRect.x0 + size + 5;
            if (IGUIFont* font = skin->getFont(EGDF_DEFAULT))
            {
                font->draw(getText(), caption, skin->getColor(EGDC_BUTTON_TEXT), false, true,
                           &m_absoluteClippingRect);
            }
        }
    }
    // Runs even without a skin, so the base class still gets its turn to draw.
    IGUIElement::draw();
}

void CGUICheckBox::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addBool("Checked", m_checked, false);
}

void CGUICheckBox::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    m_checked = in->getBool("Checked");
    IGUIElement::deserializeAttributes(in, options);
}

} // namespace travik::gui
