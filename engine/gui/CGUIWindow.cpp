/*
 * Implements a window with a caption, a close button and dragging by mouse. The constructor makes
 * three title bar buttons and keeps a reference to each until the destructor. OnEvent returns true
 * for what the window uses up itself and hands the rest to the parent. A drag runs from left press
 * to release or loss of focus, with m_dragging and m_dragStart carrying it from one mouse event to
 * the next.
 */
#include "engine/gui/CGUIWindow.h"

#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"

namespace travik::gui
{

CGUIWindow::CGUIWindow(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                       const core::rect<std::int32_t>& rectangle, EGUI_ELEMENT_TYPE type)
    : IGUIWindow(environment, parent, id, rectangle, type)
{
    if (m_environment != nullptr)
    {
        IGUISkin* skin = m_environment->getSkin();
        const std::int32_t bw = skin != nullptr ? skin->getSize(EGDS_WINDOW_BUTTON_WIDTH) : 15;
        IGUISpriteBank* sprites = skin != nullptr ? skin->getSpriteBank() : nullptr;
        const video::SColor symbol = skin != nullptr ? skin->getColor(EGDC_WINDOW_SYMBOL) : video::SColor(0xFFFFFFFFu);
        // Buttons are laid out from right to left, and makeButton moves x by reference, so the
        // order of its calls fixes their places. With a width of 200 and bw of 15, close spans
        // 181..196, restore 164..179 and minimize 147..162. The hidden ones take up their slots
        // too.
        std::int32_t x = m_relativeRect.getWidth() - 4 - bw;
        const auto makeButton = [&](EGUI_DEFAULT_TEXT tip, const wchar_t* fallback, EGUI_DEFAULT_ICON icon,
                                    bool visible) {
            IGUIButton* button = m_environment->addButton({x, 3, x + bw, 3 + bw}, this, -1, L"",
                                                          skin != nullptr ? skin->getDefaultText(tip) : fallback);
            button->setVisible(visible);
            button->setSubElement(true);
            button->setTabStop(false);
            // Ties both side edges to the right of the window and both others to the top, so a
            // resize moves the button without stretching it.
            button->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
            if (sprites != nullptr)
            {
                button->setSpriteBank(sprites);
                const auto index = static_cast<std::int32_t>(skin->getIcon(icon));
                button->setSprite(EGBS_BUTTON_UP, index, symbol, false);
                button->setSprite(EGBS_BUTTON_DOWN, index, symbol, false);
            }
            // This extra reference keeps the stored pointer valid even if the button leaves the
            // window's child list. The destructor gives it back.
            button->grab();
            x -= bw + 2;
            return button;
        };
        m_closeButton = makeButton(EGDT_WINDOW_CLOSE, L"Close", EGDI_WINDOW_CLOSE, true);
        m_restoreButton = makeButton(EGDT_WINDOW_RESTORE, L"Restore", EGDI_WINDOW_RESTORE, false);
        m_minButton = makeButton(EGDT_WINDOW_MINIMIZE, L"Minimize", EGDI_WINDOW_MINIMIZE, false);
    }
    setTabGroup(true);
    setTabStop(true);
    setTabOrder(-1);
}

CGUIWindow::~CGUIWindow()
{
    for (IGUIButton* button : {m_minButton, m_restoreButton, m_closeButton})
    {
        // Without an environment the constructor makes no buttons, so there may be nothing to
        // drop.
        if (button != nullptr)
        {
            button->drop();
        }
    }
}

bool CGUIWindow::OnEvent(const SEvent& event)
{
    if (!isEnabled())
    {
        return sendToParent(event);
    }
    switch (event.EventType)
    {
    case EET_GUI_EVENT:
        switch (event.GUIEvent.EventType)
        {
        case EGUIE_FOCUS_LOST:
            m_dragging = false;
            break;
        case EGUIE_FOCUSED:
            // Walks up from the focused element, so focus on a control deep inside also raises
            // this window. The event still goes on to the parent afterwards, which lets an
            // enclosing window do the same.
            for (const IGUIElement* e = event.GUIEvent.Caller; e != nullptr; e = e->getParent())
            {
                if (e == this)
                {
                    if (m_parent != nullptr)
                    {
                        m_parent->bringToFront(this);
                    }
                    break;
                }
            }
            break;
        case EGUIE_BUTTON_CLICKED:
            if (event.GUIEvent.Caller == m_closeButton)
            {
                // The window leaves the tree from inside its own handler.
                CElementHold hold(this);
                // A true result means a handler took charge of the closing, so the window stays in
                // the tree. Only an unanswered event removes it. The hold lasts to the end of this
                // block, past remove().
                if (!postToParent(EGUIE_CLOSED))
                {
                    remove();
                }
                return true;
            }
            break;
        default:
            break;
        }
        break;
    case EET_MOUSE_INPUT_EVENT:
    {
        const core::position2d<std::int32_t> p(event.MouseInput.X, event.MouseInput.Y);
        switch (event.MouseInput.Event)
        {
        case EMIE_LMOUSE_PRESSED_DOWN:
            m_dragStart = p;
            m_dragging = true;
            if (m_parent != nullptr)
            {
                m_parent->bringToFront(this);
            }
            return true;
        case EMIE_LMOUSE_LEFT_UP:
            m_dragging = false;
            return true;
        case EMIE_MOUSE_MOVED:
            if (!m_dragging)
            {
                break;
            }
            if (m_parent != nullptr)
            {
                const core::rect<std::int32_t>& r = m_parent->getAbsolutePosition();
                // The pointer must stay one pixel inside the parent: for 0..800 that is x from 1
                // to 799. Beyond it the window waits and m_dragStart stays unchanged, so on return
                // the window catches up and the grabbed point is under the pointer again.
                if (p.x < r.x0 + 1 || p.y < r.y0 + 1 || p.x > r.x1 - 1 || p.y > r.y1 - 1)
                {
                    return true;
                }
            }
            // Moves by the step since the last event, not since the press. From 100, 50 to 110, 55
            // the window shifts by 10, 5, and m_dragStart must then follow, or the next event
            // would add that step again.
            move({p.x - m_dragStart.x, p.y - m_dragStart.y});
            m_dragStart = p;
            return true;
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

void CGUIWindow::draw()
{
    if (!isVisible())
    {
        return;
    }
    if (IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr)
    {
        core::rect<std::int32_t> r = skin->draw3DWindowBackground(this, true, skin->getColor(EGDC_ACTIVE_BORDER),
                                                                  m_absoluteRect, &m_absoluteClippingRect);
        if (!m_text.empty())
        {
            r.x0 += skin->getSize(EGDS_TEXT_DISTANCE_X);
            r.y0 += skin->getSize(EGDS_TEXT_DISTANCE_Y);
            // Keeps the caption clear of the close button. If r ends at 210 and the button is 15
            // wide, the text area ends at 200.
            r.x1 = r.x1 + 5 - skin->getSize(EGDS_WINDOW_BUTTON_WIDTH);
            if (IGUIFont* font = skin->getFont(EGDF_WINDOW))
            {
                font->draw(m_text.c_str(), r, skin->getColor(EGDC_ACTIVE_CAPTION), false, true,
                           &m_absoluteClippingRect);
            }
        }
    }
    // Outside the skin check, so child elements are drawn even when there is no skin for the
    // frame, and after the background so that they lie on top.
    IGUIElement::draw();
}

} // namespace travik::gui
