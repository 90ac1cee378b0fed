#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

class IGUIFont;

// Text entry: one line, or several with word wrap and line breaks; a
// selection, the clipboard, a maximum length and a password mode.
class IGUIEditBox : public IGUIElement
{
public:
    IGUIEditBox(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_EDIT_BOX, environment, parent, id, rectangle)
    {
    }

    // Null goes back to the skin's font.
    virtual void setOverrideFont(IGUIFont* font = nullptr) = 0;
    virtual void setOverrideColor(video::SColor color) = 0;
    virtual void enableOverrideColor(bool enable) = 0;
    virtual void setDrawBorder(bool border) = 0;
    virtual void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) = 0;
    virtual void setWordWrap(bool enable) = 0;
    virtual bool isWordWrapEnabled() const = 0;
    virtual void setMultiLine(bool enable) = 0;
    virtual bool isMultiLineEnabled() const = 0;
    virtual void setAutoScroll(bool enable) = 0;
    virtual bool isAutoScrollEnabled() const = 0;
    // A password box shows every character as passwordChar, is one line,
    // never copies its text out and never writes it to a GUI file.
    virtual void setPasswordBox(bool passwordBox, wchar_t passwordChar = L'*') = 0;
    virtual bool isPasswordBox() const = 0;
    virtual core::dimension2d<std::int32_t> getTextDimension() = 0;
    // 0: no limit. A longer text is cut, the cursor and selection with it.
    virtual void setMax(std::uint32_t max) = 0;
    virtual std::uint32_t getMax() const = 0;
};

} // namespace travik::gui
