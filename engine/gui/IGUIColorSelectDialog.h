#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

// A dialog with a colour ring and rows of numbers for alpha, red, green,
// blue, hue, saturation and lightness, each set by a scroll bar. It tells
// its parent EGUIE_FILE_SELECTED (confirmed) or EGUIE_FILE_DIALOG_CANCELLED
// once and then removes itself.
class IGUIColorSelectDialog : public IGUIElement
{
public:
    IGUIColorSelectDialog(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                          const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_COLOR_SELECT_DIALOG, environment, parent, id, rectangle)
    {
    }
};

} // namespace travik::gui
