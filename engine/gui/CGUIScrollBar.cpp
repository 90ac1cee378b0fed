/*
 * Lets a user pick a whole number from 0 to a maximum by thumb, track, step buttons, keys or
 * wheel. Each route ends in setPos, which clamps the number and has updateThumb place the thumb.
 * OnEvent and onDrag record where a held press points, while draw makes the timed track steps, so
 * those steps need frames to be drawn. draw also writes the thumb rectangle that later presses and
 * moves are tested against. refreshControls has to run before setMax, which uses both step buttons
 * without a null test.
 */
#include "engine/gui/CGUIScrollBar.h"

#include "engine/core/Timer.h"
#include "engine/gui/CGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace travik::gui
{

namespace
{

// Position arithmetic in 64 bits, brought back into the int range that
// setPos clamps from: maxima and steps from files can be as large as an int.
std::int32_t saturated(std::int64_t value)
{
    // A position of 100 plus a step of 2147483647 is 2147483747, which comes back as 2147483647;
    // setPos then lowers it to the maximum.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

CGUIScrollBar::CGUIScrollBar(bool horizontal, IGUIEnvironment* environment, IGUIElement* parent,
                             std::int32_t id, const core::rect<std::int32_t>& rectangle, bool noClip)
    : IGUIScrollBar(environment, parent, id, rectangle), m_horizontal(horizontal)
{
    // Comes first because it creates the two buttons that setMax relies on.
    refreshControls();
    setNotClipped(noClip);
    setTabStop(true);
    setTabOrder(-1);
    setPos(0);
}

CGUIScrollBar::~CGUIScrollBar()
{
    // Gives up the reference held since refreshControls created the button with new.
    if (m_upButton != nullptr)
    {
        m_upButton->drop();
    }
    if (m_downButton != nullptr)
    {
        m_downButton->drop();
    }
}

std::int32_t CGUIScrollBar::thickness() const
{
    // Size across the direction of travel. It is also the side of the square step buttons and the
    // length of the thumb.
    return m_horizontal ? m_relativeRect.getHeight() : m_relativeRect.getWidth();
}

std::int32_t CGUIScrollBar::length() const
{
    return m_horizontal ? m_relativeRect.getWidth() : m_relativeRect.getHeight();
}

void CGUIScrollBar::setMax(std::int32_t max)
{
    // A negative maximum counts as 0, and 0 turns both step buttons off, as there is nowhere to
    // move.
    m_max = max > 0 ? max : 0;
    const bool enable = m_max != 0;
    m_upButton->setEnabled(enable);
    m_downButton->setEnabled(enable);
    // Setting the old position again pulls it under a lowered maximum and recomputes the thumb,
    // whose pixels per unit depend on m_max.
    setPos(m_pos);
}

void CGUIScrollBar::setPos(std::int32_t pos)
{
    // Callers may pass values outside the range and rely on this clamp. No event is posted here;
    // the input paths do that themselves.
    m_pos = pos < 0 ? 0 : (pos > m_max ? m_max : pos);
    updateThumb();
}

void CGUIScrollBar::updateThumb()
{
    const float t = static_cast<float>(thickness());
    // Pixels per unit of position. Two buttons and the thumb itself take three thicknesses off the
    // length: a 200 by 20 bar with maximum 100 leaves 140 pixels, or 1.4 per unit. A maximum of 0
    // must not reach the division.
    const float f = m_max != 0 ? (static_cast<float>(length()) - 3.0f * t) / static_cast<float>(m_max) : 0.0f;
    // Centre of the thumb, counted from the end of the first button. In the 200 by 20 bar,
    // position 50 gives 10 + 70 = 80, and draw adds the button's 20 to reach 100, the middle of
    // the bar.
    m_thumbOffset = static_cast<std::int32_t>(t * 0.5f + static_cast<float>(m_pos) * f);
    m_thumbLength = thickness();
}

std::int32_t CGUIScrollBar::getPosFromMousePos(std::int32_t x, std::int32_t y) const
{
    const float t = static_cast<float>(thickness());
    const float track = static_cast<float>(length()) - 3.0f * t;
    // Keeps a zero track out of the division below, and a negative one from turning the direction
    // round.
    if (!(track > 0.0f))
    {
        return 0;
    }
    const float p = static_cast<float>(m_horizontal ? x - m_absoluteRect.x0 : y - m_absoluteRect.y0);
    // Inverse of updateThumb: the thumb centre at position 0 lies one and a half thicknesses in.
    // With length 200, thickness 20 and maximum 100, pixel 100 gives (100 - 30) / 140 * 100 = 50,
    // and pixel 0 gives about -21, which setPos later clamps.
    const float value = (p - 1.5f * t) / track * static_cast<float>(m_max);
    // Far outside a short track the value can leave the int range.
    if (value >= 2147483520.0f)
    {
        return 2147483520;
    }
    // Both limits are the outermost floats that fit strictly inside the int range; converting a
    // float beyond that range is undefined.
    if (value <= -2147483520.0f)
    {
        return -2147483520;
    }
    return static_cast<std::int32_t>(value);
}

void CGUIScrollBar::refreshControls()
{
    video::SColor color(255, 255, 255, 255);
    IGUISpriteBank* bank = nullptr;
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin != nullptr)
    {
        bank = skin->getSpriteBank();
        color = skin->getColor(EGDC_WINDOW_SYMBOL);
    }
    const std::int32_t w = m_relativeRect.getWidth();
    const std::int32_t h = m_relativeRect.getHeight();
    struct SLayout
    {
        core::rect<std::int32_t> rect;
        EGUI_ALIGNMENT left, right, top, bottom;
        EGUI_DEFAULT_ICON icon;
    };
    // Places a square button at each end: a 200 by 20 horizontal bar gets x 0 to 20 and 180 to
    // 200. The alignments tie each button to its own end and let it stretch with the thickness.
    const SLayout layouts[2] = {
        m_horizontal ? SLayout{{0, 0, h, h},
                               EGUIA_UPPERLEFT,
                               EGUIA_UPPERLEFT,
                               EGUIA_UPPERLEFT,
                               EGUIA_LOWERRIGHT,
                               EGDI_CURSOR_LEFT}
                     : SLayout{{0, 0, w, w},
                               EGUIA_UPPERLEFT,
                               EGUIA_LOWERRIGHT,
                               EGUIA_UPPERLEFT,
                               EGUIA_UPPERLEFT,
                               EGDI_CURSOR_UP},
        m_horizontal ? SLayout{{w - h, 0, w, h},
                               EGUIA_LOWERRIGHT,
                               EGUIA_LOWERRIGHT,
                               EGUIA_UPPERLEFT,
                               EGUIA_LOWERRIGHT,
                               EGDI_CURSOR_RIGHT}
                     : SLayout{{0, h - w, w, h},
                               EGUIA_UPPERLEFT,
                               EGUIA_LOWERRIGHT,
                               EGUIA_LOWERRIGHT,
                               EGUIA_LOWERRIGHT,
                               EGDI_CURSOR_DOWN},
    };
    // Pointers to the members, so that a button created in the loop is stored in the bar itself.
    IGUIButton** buttons[2] = {&m_upButton, &m_downButton};
    for (int i = 0; i < 2; ++i)
    {
        IGUIButton*& button = *buttons[i];
        const SLayout& layout = layouts[i];
        // Only the first call creates the buttons; later calls reuse them and renew sprites, place
        // and alignment.
        if (button == nullptr)
        {
            button = new CGUIButton(m_environment, this, -1, layout.rect, isNotClipped());
            button->setSubElement(true);
            button->setTabStop(false);
        }
        // The bank is set only when there is a skin, so this test also guards the use of skin
        // below.
        if (bank != nullptr)
        {
            button->setSpriteBank(bank);
            const auto icon = static_cast<std::int32_t>(skin->getIcon(layout.icon));
            button->setSprite(EGBS_BUTTON_UP, icon, color, false);
            button->setSprite(EGBS_BUTTON_DOWN, icon, color, false);
        }
        button->setRelativePosition(layout.rect);
        button->setAlignment(layout.left, layout.right, layout.top, layout.bottom);
    }
}

void CGUIScrollBar::updateAbsolutePosition()
{
    // The base class goes first, so that buttons and thumb are worked out from the size it leaves
    // in m_relativeRect.
    IGUIElement::updateAbsolutePosition();
    refreshControls();
    updateThumb();
}

bool CGUIScrollBar::onDrag(const SEvent& event)
{
    const std::int32_t x = event.MouseInput.X, y = event.MouseInput.Y;
    if (event.MouseInput.Event == EMIE_LMOUSE_LEFT_UP)
    {
        // A release ends the hold but still runs on, so that a thumb drag takes its final position
        // from the release point.
        m_dragging = false;
    }
    const std::int32_t next = getPosFromMousePos(x, y);
    const std::int32_t old = m_pos;
    if (!m_draggedBySlider)
    {
        if (m_absoluteClippingRect.isPointInside({x, y}))
        {
            // A hold that began on the track turns into a thumb drag once the pointer is found on
            // the thumb. It then stays one until the next press, even when the pointer leaves the
            // bar.
            m_draggedBySlider = m_thumbRect.isPointInside({x, y});
            m_trayClick = !m_draggedBySlider;
        }
        else
        {
            // Outside the visible part the track steps pause in draw, and m_desiredPos keeps its
            // last value while the pointer moves there.
            m_trayClick = false;
            if (event.MouseInput.Event == EMIE_MOUSE_MOVED)
            {
                return true;
            }
        }
    }
    if (m_draggedBySlider)
    {
        setPos(next);
    }
    else
    {
        // Only the target changes here; draw walks toward it in large steps.
        m_desiredPos = next;
    }
    // Posting comes after all state is settled, because the parent may react by removing the bar.
    if (m_pos != old)
    {
        postToParent(EGUIE_SCROLL_BAR_CHANGED);
    }
    return true;
}

bool CGUIScrollBar::OnEvent(const SEvent& event)
{
    if (!isEnabled())
    {
        return sendToParent(event);
    }
    switch (event.EventType)
    {
    case EET_KEY_INPUT_EVENT:
        if (event.KeyInput.PressedDown)
        {
            const std::int32_t old = m_pos;
            switch (event.KeyInput.Key)
            {
            case KEY_PRIOR:
                setPos(saturated(std::int64_t{m_pos} - m_largeStep));
                break;
            case KEY_NEXT:
                setPos(saturated(std::int64_t{m_pos} + m_largeStep));
                break;
            case KEY_END:
                setPos(m_max);
                break;
            case KEY_HOME:
                setPos(0);
                break;
            case KEY_LEFT:
            case KEY_UP:
                setPos(saturated(std::int64_t{m_pos} - m_smallStep));
                break;
            case KEY_RIGHT:
            case KEY_DOWN:
                setPos(saturated(std::int64_t{m_pos} + m_smallStep));
                break;
            default:
                return sendToParent(event);
            }
            if (m_pos != old)
            {
                postToParent(EGUIE_SCROLL_BAR_CHANGED);
            }
            // A handled key is consumed even at the end of the range, where nothing moved and no
            // event was posted.
            return true;
        }
        break;
    case EET_GUI_EVENT:
        if (event.GUIEvent.EventType == EGUIE_BUTTON_CLICKED)
        {
            if (event.GUIEvent.Caller == m_upButton)
            {
                setPos(saturated(std::int64_t{m_pos} - m_smallStep));
            }
            else if (event.GUIEvent.Caller == m_downButton)
            {
                setPos(saturated(std::int64_t{m_pos} + m_smallStep));
            }
            // Posted for a click even when the bar already stands at its end, unlike the key path,
            // which compares positions first.
            postToParent(EGUIE_SCROLL_BAR_CHANGED);
            return true;
        }
        if (event.GUIEvent.EventType == EGUIE_FOCUS_LOST && event.GUIEvent.Caller == this)
        {
            // Ends a hold whose release may never arrive here. The event still travels on to the
            // parent.
            m_dragging = false;
        }
        break;
    case EET_MOUSE_INPUT_EVENT:
    {
        const std::int32_t kind = event.MouseInput.Event;
        const core::position2d<std::int32_t> point(event.MouseInput.X, event.MouseInput.Y);
        if (kind == EMIE_MOUSE_WHEEL)
        {
            // Without the focus the wheel event goes to the parent instead.
            if (m_environment != nullptr && m_environment->hasFocus(this))
            {
                // Whole turns only; a wheel value no device gives is held in range.
                const float wheel = std::isfinite(event.MouseInput.Wheel) ? event.MouseInput.Wheel : 0.0f;
                const auto turns = static_cast<std::int32_t>(std::clamp(wheel, -1.0e6f, 1.0e6f));
                // Positive turns lower the position: one turn with a small step of 10 takes 50 to
                // 40. The limit on turns keeps the product well inside 64 bits.
                setPos(saturated(std::int64_t{getPos()} + std::int64_t{turns} * -std::int64_t{m_smallStep}));
                postToParent(EGUIE_SCROLL_BAR_CHANGED);
                return true;
            }
        }
        else if (kind == EMIE_LMOUSE_PRESSED_DOWN)
        {
            if (m_absoluteClippingRect.isPointInside(point))
            {
                m_dragging = true;
                // Tests the rectangle left by the last draw. With a maximum of 0 that is the whole
                // bar, so any press counts as one on the thumb.
                m_draggedBySlider = m_thumbRect.isPointInside(point);
                m_trayClick = !m_draggedBySlider;
                m_desiredPos = getPosFromMousePos(point.x, point.y);
                return true;
            }
        }
        else if ((kind == EMIE_LMOUSE_LEFT_UP || kind == EMIE_MOUSE_MOVED) && m_dragging)
        {
            return onDrag(event);
        }
        break;
    }
    default:
        break;
    }
    return sendToParent(event);
}

void CGUIScrollBar::draw()
{
    if (!isVisible())
    {
        return;
    }
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr)
    {
        return;
    }
    // Held through the frame: the parent may remove the bar when told of a
    // repeat step.
    grab();
    const std::uint32_t now = os::Timer::getRealTime();
    // A press steps at the first draw more than RepeatMs after the previous step: after a step at
    // 1000 the next one can come at 1201.
    if (m_dragging && !m_draggedBySlider && m_trayClick && now > m_lastChange + RepeatMs)
    {
        m_lastChange = now;
        const std::int32_t old = m_pos;
        // Full steps are taken while the target is at least one away, then the rest at once: from
        // 10 to a target of 75 with step 50, the bar goes to 60, then 75.
        if (std::int64_t{m_desiredPos} >= std::int64_t{m_pos} + m_largeStep)
        {
            setPos(saturated(std::int64_t{m_pos} + m_largeStep));
        }
        else if (std::int64_t{m_desiredPos} <= std::int64_t{m_pos} - m_largeStep)
        {
            setPos(saturated(std::int64_t{m_pos} - m_largeStep));
        }
        else
        {
            setPos(m_desiredPos);
        }
        if (m_pos != old)
        {
            postToParent(EGUIE_SCROLL_BAR_CHANGED);
        }
    }
    // Serves first as the track rectangle and is then narrowed to the thumb along the direction of
    // travel.
    m_thumbRect = m_absoluteRect;
    skin->draw2DRectangle(this, skin->getColor(EGDC_SCROLLBAR), m_thumbRect, &m_absoluteClippingRect);
    if (m_max != 0)
    {
        if (m_horizontal)
        {
            m_thumbRect.x0 = m_absoluteRect.x0 + m_thumbOffset + thickness() - m_thumbLength / 2;
            m_thumbRect.x1 = m_thumbRect.x0 + m_thumbLength;
        }
        else
        {
            m_thumbRect.y0 = m_absoluteRect.y0 + m_thumbOffset + thickness() - m_thumbLength / 2;
            m_thumbRect.y1 = m_thumbRect.y0 + m_thumbLength;
        }
        skin->draw3DButtonPaneStandard(this, m_thumbRect, &m_absoluteClippingRect);
    }
    IGUIElement::draw();
    // Has to stay last: this may release the final reference, after which no member can be
    // touched. The early returns stand before the matching grab.
    drop();
}

void CGUIScrollBar::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addBool("Horizontal", m_horizontal, false);
    out->addInt("Value", m_pos, false);
    out->addInt("Max", m_max, false);
    out->addInt("SmallStep", m_smallStep, false);
    out->addInt("LargeStep", m_largeStep, false);
}

void CGUIScrollBar::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUIElement::deserializeAttributes(in, options);
    // Set before setMax and setPos, since the thumb arithmetic measures along the orientation.
    m_horizontal = in->getBool("Horizontal");
    // The maximum goes in before the value, or a stored 300 of 500 would be cut to the old
    // maximum, such as the initial 100.
    setMax(in->getInt("Max"));
    setPos(in->getInt("Value"));
    setSmallStep(in->getInt("SmallStep"));
    setLargeStep(in->getInt("LargeStep"));
    // Moves the existing buttons and changes their icons to suit the orientation just read.
    refreshControls();
}

} // namespace travik::gui
