#pragma once

#include "engine/core/SColor.h"
#include "engine/gui/IGUIElement.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::video
{
class ITexture;
}

namespace travik::gui
{

class IGUIFont;
class IGUISpriteBank;

// The button's sprite slots: up is drawn while the button is up, down while
// it is pressed; the others are kept but never drawn.
enum EGUI_BUTTON_STATE : std::int32_t
{
    EGBS_BUTTON_UP = 0,
    EGBS_BUTTON_DOWN,
    EGBS_BUTTON_MOUSE_OVER,
    EGBS_BUTTON_MOUSE_OFF,
    EGBS_BUTTON_FOCUSED,
    EGBS_BUTTON_NOT_FOCUSED,
    EGBS_COUNT
};

// A captioned button pressed with the mouse or space and return, with
// optional pictures and sprites for its two states; in push-button mode a
// click toggles it.
class IGUIButton : public IGUIElement
{
public:
    IGUIButton(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
               const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_BUTTON, environment, parent, id, rectangle)
    {
    }

    // Null takes the skin's button font again.
    virtual void setOverrideFont(IGUIFont* font) = 0;
    // Also the pressed picture while there is none.
    virtual void setImage(const boost::intrusive_ptr<video::ITexture>& image) = 0;
    virtual void setImage(const boost::intrusive_ptr<video::ITexture>& image,
                          const core::rect<std::int32_t>& source) = 0;
    virtual void setPressedImage(const boost::intrusive_ptr<video::ITexture>& image) = 0;
    virtual void setPressedImage(const boost::intrusive_ptr<video::ITexture>& image,
                                 const core::rect<std::int32_t>& source) = 0;
    virtual void setSpriteBank(IGUISpriteBank* bank) = 0;
    // Without a sprite bank the slot is left without a sprite.
    virtual void setSprite(EGUI_BUTTON_STATE state, std::int32_t index, video::SColor color, bool loop) = 0;
    virtual void setIsPushButton(bool isPushButton) = 0;
    // Posts nothing.
    virtual void setPressed(bool pressed) = 0;
    virtual bool isPressed() const = 0;
    virtual void setUseAlphaChannel(bool use) = 0;
    virtual bool isAlphaChannelUsed() const = 0;
    virtual bool isPushButton() const = 0;
    virtual void setDrawBorder(bool border) = 0;
    virtual bool isDrawingBorder() const = 0;
};

} // namespace travik::gui
