#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

class IGUIButton;

// A frame with a title bar that the pointer drags and the close button
// closes, once the parent agrees.
class IGUIWindow : public IGUIElement
{
public:
    // Kinds built on the window (the message box) give their own type.
    IGUIWindow(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
               const core::rect<std::int32_t>& rectangle, EGUI_ELEMENT_TYPE type = EGUIET_WINDOW)
        : IGUIElement(type, environment, parent, id, rectangle)
    {
    }

    virtual IGUIButton* getCloseButton() const = 0;
    // Hidden; the window gives them no behaviour.
    virtual IGUIButton* getMinimizeButton() const = 0;
    virtual IGUIButton* getMaximizeButton() const = 0;
};

} // namespace travik::gui
