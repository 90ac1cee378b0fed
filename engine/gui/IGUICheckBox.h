#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

// One on/off value: a sunken square with the check icon while on, and the
// element's text as caption.
class IGUICheckBox : public IGUIElement
{
public:
    IGUICheckBox(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                 const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_CHECK_BOX, environment, parent, id, rectangle)
    {
    }

    // Posts nothing.
    virtual void setChecked(bool checked) = 0;
    virtual bool isChecked() const = 0;
};

} // namespace travik::gui
