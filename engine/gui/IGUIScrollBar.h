#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

// An integer position from 0 to a maximum, changed with two step buttons,
// the thumb, the track, the wheel and the navigation keys.
class IGUIScrollBar : public IGUIElement
{
public:
    IGUIScrollBar(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                  const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_SCROLL_BAR, environment, parent, id, rectangle)
    {
    }

    virtual std::int32_t getMax() const = 0;
    // Not above 0 is 0, which disables the step buttons.
    virtual void setMax(std::int32_t max) = 0;
    virtual std::int32_t getSmallStep() const = 0;
    // Not above 0 is 10.
    virtual void setSmallStep(std::int32_t step) = 0;
    virtual std::int32_t getLargeStep() const = 0;
    // Not above 0 is 50.
    virtual void setLargeStep(std::int32_t step) = 0;
    virtual std::int32_t getPos() const = 0;
    // Clamped to 0 to the maximum; posts nothing.
    virtual void setPos(std::int32_t pos) = 0;
};

} // namespace travik::gui
