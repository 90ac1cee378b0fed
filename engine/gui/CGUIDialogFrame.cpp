/*
 * Gives a dialog its buttons, its dragging by mouse and its painted window frame. The object keeps
 * the drag state and one reference to each of three buttons; the dialog itself is handed in by the
 * caller when it is needed. Until addButtons has run the button pointers are null, so isOk and
 * isCloseOrCancel match nothing. onMouse reports its answer apart from whether it dealt with the
 * event, which lets the caller pass the rest to the parent.
 */
#include "engine/gui/CGUIDialogFrame.h"

#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"

namespace travik::gui
{

// Gives back the references taken in addButtons. The pointers are still null in a dialog made
// without an environment.
CGUIDialogFrame::~CGUIDialogFrame()
{
    for (IGUIButton* button : {m_closeButton, m_okButton, m_cancelButton})
    {
        if (button != nullptr)
        {
            button->drop();
        }
    }
}

// The result is relative to the parent's corner, so just the parent's size counts, not its place
// on the screen. A 300 by 200 dialog in an 800 by 600 parent gets x = 250 and y = 200; one larger
// than its parent gets negative coordinates.
core::rect<std::int32_t> CGUIDialogFrame::centredIn(const IGUIElement* parent, std::int32_t width,
                                                    std::int32_t height)
{
    const core::rect<std::int32_t> area =
        parent != nullptr ? parent->getAbsolutePosition() : core::rect<std::int32_t>();
    const std::int32_t x = (area.getWidth() - width) / 2;
    const std::int32_t y = (area.getHeight() - height) / 2;
    return {x, y, x + width, y + height};
}

// The environment must not be null. With w = 300 and bw = 15 the close button spans x 281 to 296
// and y 3 to 18, and the other two span x 220 to 290.
void CGUIDialogFrame::addButtons(IGUIEnvironment* environment, IGUIElement* dialog)
{
    // Without a skin the buttons take the window's own sizes and words.
    IGUISkin* skin = environment->getSkin();
    const std::int32_t bw = skin != nullptr ? skin->getSize(EGDS_WINDOW_BUTTON_WIDTH) : 15;
    const std::int32_t w = dialog->getRelativePosition().getWidth();
    const auto text = [skin](EGUI_DEFAULT_TEXT which, const wchar_t* fallback)
    { return skin != nullptr ? skin->getDefaultText(which) : fallback; };

    m_closeButton = environment->addButton({w - 4 - bw, 3, w - 4, 3 + bw}, dialog, -1, L"",
                                           text(EGDT_WINDOW_CLOSE, L"Close"));
    m_closeButton->setTabStop(false);
    if (IGUISpriteBank* sprites = skin != nullptr ? skin->getSpriteBank() : nullptr)
    {
        m_closeButton->setSpriteBank(sprites);
        const auto icon = static_cast<std::int32_t>(skin->getIcon(EGDI_WINDOW_CLOSE));
        const video::SColor symbol = skin->getColor(EGDC_WINDOW_SYMBOL);
        m_closeButton->setSprite(EGBS_BUTTON_UP, icon, symbol, false);
        m_closeButton->setSprite(EGBS_BUTTON_DOWN, icon, symbol, false);
    }
    m_okButton = environment->addButton({w - 80, 30, w - 10, 50}, dialog, -1, text(EGDT_MSG_BOX_OK, L"OK"));
    m_cancelButton =
        environment->addButton({w - 80, 55, w - 10, 75}, dialog, -1, text(EGDT_MSG_BOX_CANCEL, L"Cancel"));
    for (IGUIButton* button : {m_closeButton, m_okButton, m_cancelButton})
    {
        button->setSubElement(true);
        // Both side edges follow the dialog's right edge and both upright ones its top, so the
        // buttons keep their corner when the dialog changes size.
        button->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
        // Keeps the pointer valid for later comparisons even if the button leaves the dialog.
        button->grab();
    }
}

bool CGUIDialogFrame::isCloseOrCancel(const IGUIElement* caller) const
{
    // A button that was not made is null as well, so without the first test a null caller would
    // match it.
    return caller != nullptr && (caller == m_closeButton || caller == m_cancelButton);
}

bool CGUIDialogFrame::isOk(const IGUIElement* caller) const
{
    return caller != nullptr && caller == m_okButton;
}

bool CGUIDialogFrame::onMouse(IGUIElement* dialog, const SEvent& event, bool releaseFocus, bool& handled)
{
    // Cases that return leave this true; cases that break reach the end of the method, where it is
    // cleared.
    handled = true;
    const core::position2d<std::int32_t> p(event.MouseInput.X, event.MouseInput.Y);
    switch (event.MouseInput.Event)
    {
    case EMIE_LMOUSE_PRESSED_DOWN:
        m_dragStart = p;
        m_dragging = true;
        dialog->getEnvironment()->setFocus(dialog);
        return true;
    case EMIE_LMOUSE_LEFT_UP:
        m_dragging = false;
        if (releaseFocus)
        {
            dialog->getEnvironment()->removeFocus(dialog);
        }
        return true;
    case EMIE_MOUSE_MOVED:
        if (!m_dragging)
        {
            break;
        }
        // The dialog stays where it is while the pointer is on or outside
        // the parent's border.
        if (const IGUIElement* parent = dialog->getParent())
        {
            const core::rect<std::int32_t>& r = parent->getAbsolutePosition();
            if (p.x <= r.x0 || p.y <= r.y0 || p.x >= r.x1 || p.y >= r.y1)
            {
                return true;
            }
        }
        // The step is counted from the last accepted position: a press at (100, 100) and a move to
        // (104, 98) shift the dialog by (4, -2). While the pointer is outside the parent
        // m_dragStart stays, so on its return the dialog catches up and the grabbed point is under
        // the pointer again.
        dialog->move({p.x - m_dragStart.x, p.y - m_dragStart.y});
        m_dragStart = p;
        return true;
    default:
        break;
    }
    handled = false;
    return false;
}

void CGUIDialogFrame::draw(IGUIElement* dialog)
{
    IGUISkin* skin = dialog->getEnvironment() != nullptr ? dialog->getEnvironment()->getSkin() : nullptr;
    if (skin == nullptr)
    {
        return;
    }
    const core::rect<std::int32_t>& clip = dialog->getAbsoluteClippingRect();
    core::rect<std::int32_t> bar = skin->draw3DWindowBackground(
        dialog, true, skin->getColor(EGDC_ACTIVE_BORDER), dialog->getAbsolutePosition(), &clip);
    const wchar_t* title = dialog->getText();
    if (title[0] == L'\0')
    {
        return;
    }
    bar.x0 += 2;
    // Keeps the title clear of the close button: a button width of 15 takes 20 off the right end.
    bar.x1 -= skin->getSize(EGDS_WINDOW_BUTTON_WIDTH) + 5;
    if (IGUIFont* font = skin->getFont(EGDF_WINDOW))
    {
        font->draw(title, bar, skin->getColor(EGDC_ACTIVE_CAPTION), false, true, &clip);
    }
}

} // namespace travik::gui
