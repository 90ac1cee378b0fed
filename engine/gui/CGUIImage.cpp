/*
 * Paints one texture inside a gui element's rectangle, either stretched to fill it or at the
 * texture's own size from the upper left corner, and paints a plain rectangle in a skin colour
 * while no texture is set. Each draw reads the members that the setters store, so a change shows
 * on the next frame without further calls. Saving and loading pass the same four values under
 * matching names.
 */
#include "engine/gui/CGUIImage.h"

#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IAttributes.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"

namespace travik::gui
{

CGUIImage::CGUIImage(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                     const core::rect<std::int32_t>& rectangle)
    : IGUIImage(environment, parent, id, rectangle)
{
}

void CGUIImage::draw()
{
    if (!isVisible())
    {
        return;
    }
    video::IVideoDriver* driver = m_environment != nullptr ? m_environment->getVideoDriver() : nullptr;
    // With a texture but no driver neither branch runs, because the second one tests only the
    // texture: the filler rectangle stands for a missing image, not for a missing driver.
    if (m_texture != nullptr && driver != nullptr)
    {
        const core::dimension2d<int> size = m_texture->getSize();
        const core::rect<std::int32_t> source(0, 0, size.width, size.height);
        if (m_scaleImage)
        {
            // The scaled overload takes four colours; giving the same one four times keeps the
            // tint uniform.
            const video::SColor colors[4] = {m_color, m_color, m_color, m_color};
            video::C2DDriver::draw2DImage(driver, m_texture, m_absoluteRect, source, &m_absoluteClippingRect,
                                          colors, m_useAlphaChannel);
        }
        else
        {
            video::C2DDriver::draw2DImage(driver, m_texture, m_absoluteRect.getUpperLeft(), source,
                                          &m_absoluteClippingRect, m_color, m_useAlphaChannel);
        }
    }
    else if (m_texture == nullptr)
    {
        // Without a skin there is no colour to show the empty image in.
        if (IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr)
        {
            skin->draw2DRectangle(this, skin->getColor(EGDC_3D_DARK_SHADOW), m_absoluteRect,
                                  &m_absoluteClippingRect);
        }
    }
    IGUIElement::draw();
}

void CGUIImage::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addTexture("Texture", m_texture, false);
    out->addBool("UseAlphaChannel", m_useAlphaChannel, false);
    out->addColor("Color", m_color, false);
    out->addBool("ScaleImage", m_scaleImage, false);
}

void CGUIImage::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUIElement::deserializeAttributes(in, options);
    // Loading goes through the setters, and the names must match those written in
    // serializeAttributes().
    setImage(in->getTexture("Texture"));
    setUseAlphaChannel(in->getBool("UseAlphaChannel"));
    setColor(in->getColor("Color"));
    setScaleImage(in->getBool("ScaleImage"));
}

} // namespace travik::gui
