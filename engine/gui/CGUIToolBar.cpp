/*
 * Places a strip across the top of its parent and puts buttons on it. The constructor works out
 * the vertical place and the height once, while updateAbsolutePosition fits the width to the
 * parent again on each call. addButton keeps its running position in m_buttonX, so where a button
 * lands depends on the calls before it.
 */
#include "engine/gui/CGUIToolBar.h"

#include "engine/core/SEvent.h"
#include "engine/gui/CGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/textures/ITexture.h"

namespace travik::gui
{

CGUIToolBar::CGUIToolBar(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                         const core::rect<std::int32_t>& rectangle)
    : IGUIToolBar(environment, parent, id, rectangle)
{
    // Below the full-width bars already at the parent's top, in list order.
    std::int32_t y = 0;
    std::int32_t parentWidth = 100;
    if (m_parent != nullptr)
    {
        parentWidth = m_parent->getAbsolutePosition().getWidth();
        // One pass, with y moving down at each match. In a parent 800 wide, a bar at 0..18 moves y
        // to 18 and a later one at 18..40 moves it to 40. Listed the other way round, the lower
        // bar would start below y and be skipped.
        for (IGUIElement* child : m_parent->getChildren())
        {
            const core::rect<std::int32_t>& r = child->getAbsolutePosition();
            if (r.x0 == 0 && r.y0 <= y && r.x1 == parentWidth)
                y = r.y1;
        }
    }
    // Without a skin the bar takes the classic menu height.
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    const std::int32_t height = skin != nullptr ? skin->getSize(EGDS_MENU_HEIGHT) : 18;
    setRelativePosition({0, y, parentWidth, y + height});
}

IGUIButton* CGUIToolBar::addButton(std::int32_t id, const wchar_t* text, const wchar_t* tooltiptext,
                                   const boost::intrusive_ptr<video::ITexture>& img,
                                   const boost::intrusive_ptr<video::ITexture>& pressedimg, bool isPushButton,
                                   bool useAlphaChannel)
{
    m_buttonX += 3;
    core::rect<std::int32_t> rectangle(m_buttonX, 2, 0, 0);
    if (img != nullptr)
    {
        // On a fresh bar m_buttonX is now 5 + 3 = 8, so a 16x16 image gives the rectangle 8, 2,
        // 32, 24, and the next image button starts at 32 + 3 = 35.
        const core::dimension2d<int> size = img->getSize();
        rectangle.x1 = m_buttonX + size.width + 8;
        rectangle.y1 = size.height + 8;
    }
    m_buttonX = rectangle.x1;
    // Without an image the corners are the wrong way round: put them right.
    rectangle.repair();
    auto* button = new CGUIButton(m_environment, this, id, rectangle);
    // Gives up the reference from new; the parent's own reference keeps the button alive for the
    // calls below. The caller gets a pointer it must not drop.
    button->drop();
    if (text != nullptr)
        button->setText(text);
    if (tooltiptext != nullptr)
        button->setToolTipText(tooltiptext);
    if (img != nullptr)
        button->setImage(img);
    if (pressedimg != nullptr)
        button->setPressedImage(pressedimg);
    if (isPushButton)
        button->setIsPushButton(true);
    if (useAlphaChannel)
        button->setUseAlphaChannel(true);
    return button;
}

bool CGUIToolBar::OnEvent(const SEvent& event)
{
    // A left press on the visible part of the bar stops here, so the parent doesn't take it as a
    // click on itself. Everything else travels on, including presses on a disabled bar.
    if (isEnabled() && event.EventType == EET_MOUSE_INPUT_EVENT && event.MouseInput.Event == EMIE_LMOUSE_PRESSED_DOWN &&
        m_absoluteClippingRect.isPointInside({event.MouseInput.X, event.MouseInput.Y}))
    {
        return true;
    }
    return sendToParent(event);
}

void CGUIToolBar::updateAbsolutePosition()
{
    if (m_parent != nullptr)
    {
        // Set before the base call, so that the new width counts in this same update.
        m_desiredRect.x0 = 0;
        m_desiredRect.x1 = m_parent->getAbsolutePosition().getWidth();
    }
    IGUIElement::updateAbsolutePosition();
}

void CGUIToolBar::draw()
{
    if (!isVisible())
        return;
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    // Leaving here also skips IGUIElement::draw(), so without a skin the buttons aren't drawn
    // either.
    if (skin == nullptr)
        return;
    skin->draw3DToolBar(this, m_absoluteRect, &m_absoluteClippingRect);
    IGUIElement::draw();
}

} // namespace travik::gui
