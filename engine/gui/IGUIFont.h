#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/SColor.h"
#include "engine/core/math/dimension2d.h"
#include "engine/core/math/rect.h"

#include <cstdint>

namespace travik::gui
{

class IGUISpriteBank;

enum EGUI_FONT_TYPE : std::int32_t
{
    EGFT_BITMAP = 0,
    EGFT_VECTOR,
    EGFT_OS,
    EGFT_CUSTOM
};

// What every text-drawing widget draws with.
class IGUIFont : public virtual IReferenceCounted
{
public:
    // One line of text in the rectangle, from its upper-left corner or
    // centred; clip may be null.
    virtual void draw(const wchar_t* text, const core::rect<std::int32_t>& position, video::SColor color,
                      bool hcenter = false, bool vcenter = false, const core::rect<std::int32_t>* clip = nullptr) = 0;
    virtual void draw(const char* text, const core::rect<std::int32_t>& position, video::SColor color,
                      bool hcenter = false, bool vcenter = false, const core::rect<std::int32_t>* clip = nullptr) = 0;
    virtual void drawInTexture(const wchar_t* text, const core::rect<std::int32_t>& position,
                               video::SColor color, bool hcenter = false, bool vcenter = false,
                               const core::rect<std::int32_t>* clip = nullptr) = 0;
    virtual void drawInTexture(const char* text, const core::rect<std::int32_t>& position,
                               video::SColor color, bool hcenter = false, bool vcenter = false,
                               const core::rect<std::int32_t>* clip = nullptr) = 0;
    virtual core::dimension2d<std::int32_t> getDimension(const wchar_t* text) const = 0;
    virtual core::dimension2d<std::int32_t> getDimension(const char* text) const = 0;
    // The index of the character under the pixel offset, or -1.
    virtual std::int32_t getCharacterFromPos(const wchar_t* text, std::int32_t pixelX) const = 0;
    virtual EGUI_FONT_TYPE getType() const { return EGFT_CUSTOM; }
    virtual void setKerningWidth(std::int32_t kerning) = 0;
    virtual void setKerningHeight(std::int32_t kerning) = 0;
    virtual void setBorder(bool border) = 0;
    // The extra pixels after thisLetter, which follows previousLetter; both
    // may be null.
    virtual std::int32_t getKerningWidth(const wchar_t* thisLetter = nullptr,
                                         const wchar_t* previousLetter = nullptr) const = 0;
    virtual std::int32_t getKerningHeight() const = 0;
    virtual void setTracking(std::int32_t tracking) = 0;
    virtual std::int32_t getTracking() const = 0;
};

// A font whose glyphs are sprites of a sprite bank.
class IGUIFontBitmap : public IGUIFont
{
public:
    EGUI_FONT_TYPE getType() const override { return EGFT_BITMAP; }
    virtual IGUISpriteBank* getSpriteBank() const = 0;
    virtual std::uint32_t getSpriteNoFromChar(const wchar_t* c) const = 0;
};

} // namespace travik::gui
