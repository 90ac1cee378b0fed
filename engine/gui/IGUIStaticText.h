#pragma once

#include "engine/core/SColor.h"
#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

class IGUIFont;

// A label: text in the skin's or an override font, optionally broken into
// lines that fit the element, aligned inside it, over a background and in a
// flat border.
class IGUIStaticText : public IGUIElement
{
public:
    IGUIStaticText(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                   const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_STATIC_TEXT, environment, parent, id, rectangle)
    {
    }

    // Null takes the skin's default font again.
    virtual void setOverrideFont(IGUIFont* font) = 0;
    virtual IGUIFont* getOverrideFont() const = 0;
    // Also enables the override colour.
    virtual void setOverrideColor(video::SColor color) = 0;
    virtual video::SColor getOverrideColor() const = 0;
    virtual void enableOverrideColor(bool enable) = 0;
    virtual bool isOverrideColorEnabled() const = 0;
    // Also turns the background on.
    virtual void setBackgroundColor(video::SColor color) = 0;
    virtual void setDrawBackground(bool draw) = 0;
    virtual void setDrawBorder(bool draw) = 0;
    virtual void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) = 0;
    virtual void setWordWrap(bool enable) = 0;
    virtual bool isWordWrapEnabled() const = 0;
    // One line's height, or all broken lines' without their tracking.
    virtual std::int32_t getTextHeight() const = 0;
    // The text's width, or the widest broken line's.
    virtual std::int32_t getTextWidth() const = 0;
};

} // namespace travik::gui
