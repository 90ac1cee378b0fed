#include "engine/gui/CGUIStaticText.h"

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"

namespace travik::gui
{

CGUIStaticText::CGUIStaticText(const wchar_t* text, bool border, IGUIEnvironment* environment,
                               IGUIElement* parent, std::int32_t id, const core::rect<std::int32_t>& rectangle,
                               bool background)
    : IGUIStaticText(EGUIET_STATIC_TEXT, environment, parent, id, rectangle), m_border(border),
      m_background(background)
{
    setText(text);
    if (IGUISkin* skin = environment != nullptr ? environment->getSkin() : nullptr)
    {
        m_backgroundColor = skin->getColor(EGDC_3D_FACE);
    }
}

CGUIStaticText::~CGUIStaticText()
{
    if (m_overrideFont != nullptr)
    {
        m_overrideFont->drop();
    }
}

void CGUIStaticText::setOverrideFont(IGUIFont* font)
{
    if (font != nullptr)
    {
        font->grab();
    }
    if (m_overrideFont != nullptr)
    {
        m_overrideFont->drop();
    }
    m_overrideFont = font;
}

IGUIFont* CGUIStaticText::activeFont() const
{
    if (m_overrideFont != nullptr)
    {
        return m_overrideFont;
    }
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    return skin != nullptr ? skin->getFont() : nullptr;
}

std::int32_t CGUIStaticText::getTextHeight() const
{
    IGUIFont* font = activeFont();
    return font != nullptr ? font->getDimension(getText()).height : 0;
}

void CGUIStaticText::draw()
{
    if (!isVisible())
    {
        return;
    }
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr)
    {
        IGUIElement::draw();
        return;
    }
    core::rect<std::int32_t> frame = m_absoluteRect;
    if (m_background)
    {
        skin->draw2DRectangle(this, m_backgroundColor, frame, &m_absoluteClippingRect);
    }
    if (m_border)
    {
        skin->draw3DSunkenPane(this, video::SColor(), true, false, frame, &m_absoluteClippingRect);
        frame.x0 += skin->getSize(EGDS_TEXT_DISTANCE_X);
    }
    if (IGUIFont* font = activeFont(); font != nullptr && !m_text.empty())
    {
        const video::SColor color = m_overrideColorEnabled
                                        ? m_overrideColor
                                        : skin->getColor(isEnabled() ? EGDC_BUTTON_TEXT : EGDC_GRAY_TEXT);
        font->draw(getText(), frame, color, false, false, &m_absoluteClippingRect);
    }
    IGUIElement::draw();
}

} // namespace travik::gui
