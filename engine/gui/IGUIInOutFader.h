#pragma once

#include "engine/core/SColor.h"
#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

// Covers its rectangle with a colour moving between two colours over a
// time: fading in from the first to the second, out from the second to the
// first.
class IGUIInOutFader : public IGUIElement
{
public:
    IGUIInOutFader(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                   const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_IN_OUT_FADER, environment, parent, id, rectangle)
    {
    }

    // The second colour.
    virtual video::SColor getColor() const = 0;
    // The colour opaque, then the colour transparent.
    virtual void setColor(video::SColor color) = 0;
    virtual void setColor(video::SColor first, video::SColor second) = 0;
    virtual void fadeIn(std::uint32_t timeMs) = 0;
    virtual void fadeOut(std::uint32_t timeMs) = 0;
    // True once the timer is past the end of the fade.
    virtual bool isReady() const = 0;
};

} // namespace travik::gui
