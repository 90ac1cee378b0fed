#pragma once

#include "engine/core/SColor.h"
#include "engine/gui/IGUIElement.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::video
{
class ITexture;
}

namespace travik::gui
{

// One texture inside the element, at its own size or stretched, tinted and
// optionally alpha-blended; a dark rectangle without a texture.
class IGUIImage : public IGUIElement
{
public:
    IGUIImage(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
              const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_IMAGE, environment, parent, id, rectangle)
    {
    }

    virtual void setImage(const boost::intrusive_ptr<video::ITexture>& texture) = 0;
    virtual void setColor(video::SColor color) = 0;
    virtual void setScaleImage(bool scale) = 0;
    virtual void setUseAlphaChannel(bool use) = 0;
    virtual bool isImageScaled() const = 0;
    virtual bool isAlphaChannelUsed() const = 0;
};

} // namespace travik::gui
