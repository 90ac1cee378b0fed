#pragma once

#include "engine/core/SColor.h"
#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

class IGUIFont;

// A text label: the environment's tool tip is one.
class IGUIStaticText : public IGUIElement
{
public:
    using IGUIElement::IGUIElement;

    // Null takes the skin's default font again.
    virtual void setOverrideFont(IGUIFont* font) = 0;
    virtual IGUIFont* getOverrideFont() const = 0;
    virtual void setOverrideColor(video::SColor color) = 0;
    virtual void setBackgroundColor(video::SColor color) = 0;
    virtual void setDrawBackground(bool draw) = 0;
    virtual void setDrawBorder(bool draw) = 0;
    virtual void setWordWrap(bool enable) = 0;
    // The height of the text's lines in pixels.
    virtual std::int32_t getTextHeight() const = 0;
};

} // namespace travik::gui
