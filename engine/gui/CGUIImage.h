/*
 * Declares an image element whose setters only store state; draw() turns the stored texture,
 * colour and flags into pixels.
 */
#pragma once

#include "engine/gui/IGUIImage.h"

namespace travik::gui
{

class CGUIImage : public IGUIImage
{
public:
    CGUIImage(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
              const core::rect<std::int32_t>& rectangle);

    void setImage(const boost::intrusive_ptr<video::ITexture>& texture) override { m_texture = texture; }
    // The reference is to the member itself, so it reflects a later setImage() and must not
    // outlive the element.
    const boost::intrusive_ptr<video::ITexture>& getImage() const { return m_texture; }
    void setColor(video::SColor color) override { m_color = color; }
    video::SColor getColor() const { return m_color; }
    void setScaleImage(bool scale) override { m_scaleImage = scale; }
    void setUseAlphaChannel(bool use) override { m_useAlphaChannel = use; }
    bool isImageScaled() const override { return m_scaleImage; }
    bool isAlphaChannelUsed() const override { return m_useAlphaChannel; }

    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

private:
    video::SColor m_color{255, 255, 255, 255};
    // The counted pointer keeps the texture alive while it is set here; replacing or clearing it
    // releases this element's share.
    boost::intrusive_ptr<video::ITexture> m_texture;
    bool m_useAlphaChannel = false;
    bool m_scaleImage = false;
};

} // namespace travik::gui
