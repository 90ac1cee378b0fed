#pragma once

#include "engine/gui/IGUIFont.h"

#include <cstdint>

namespace travik::gui
{

// A font drawn from a scalable font file: glyphs are rendered on first use.
// Its 8-bit operations read their text as UTF-8.
class IGUITTFont : public IGUIFont
{
public:
    // The tallest glyph bitmap among the characters.
    virtual std::int32_t getHeight(const char* text) const = 0;
    virtual std::int32_t getHeight(const wchar_t* text) const = 0;
    // Off: text is drawn opaque, whatever the colour's alpha.
    virtual void setTransparency(bool transparency) = 0;
    virtual bool getTransparency() const = 0;
    virtual void setAntiAlias(bool antiAlias) = 0;
    virtual bool getAntiAlias() const = 0;
    virtual void clearGlyphs() {}
    // The advance of blanks; below 1, half the pixel size.
    virtual void setSpaceWidth(std::int32_t width) = 0;
    virtual std::int32_t getSpaceWidth() const = 0;
};

} // namespace travik::gui
