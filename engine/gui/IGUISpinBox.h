#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

class IGUIEditBox;

// A number in an edit box with up and down buttons, kept in a range.
class IGUISpinBox : public IGUIElement
{
public:
    IGUISpinBox(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_SPIN_BOX, environment, parent, id, rectangle)
    {
    }

    virtual IGUIEditBox* getEditBox() const = 0;
    // Shown in the format, held in the range; posts nothing.
    virtual void setValue(float value) = 0;
    // The edit box's text read as a number; 0 for none.
    virtual float getValue() const = 0;
    // A minimum above the maximum is taken as both bounds the other way round.
    virtual void setRange(float min, float max) = 0;
    virtual float getMin() const = 0;
    virtual float getMax() const = 0;
    virtual void setStepSize(float step) = 0;
    // -1 (or any negative count) shows printf's "%f"; larger counts are capped.
    virtual void setDecimalPlaces(std::int32_t places) = 0;
    virtual float getStepSize() const = 0;
};

} // namespace travik::gui
