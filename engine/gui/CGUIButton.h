/*
 * Keeps what a button has to remember between events and frames. The event handler writes the
 * pressed state and its time stamp, the setters supply pictures and sprites, and drawing reads
 * them. Plain flag accessors are inline, while anything that counts references or stamps the time
 * lives in the source file.
 */
#pragma once

#include "engine/gui/IGUIButton.h"

namespace travik::gui
{

// An ordinary button goes down with the key or mouse button and up on its release; a push button
// keeps its new state until it is activated again. Either way the parent hears of a click as an
// event.
class CGUIButton : public IGUIButton
{
public:
    CGUIButton(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
               const core::rect<std::int32_t>& rectangle, bool noClip = false);
    ~CGUIButton() override;

    void setOverrideFont(IGUIFont* font) override;
    void setImage(const boost::intrusive_ptr<video::ITexture>& image) override;
    void setImage(const boost::intrusive_ptr<video::ITexture>& image,
                  const core::rect<std::int32_t>& source) override;
    void setPressedImage(const boost::intrusive_ptr<video::ITexture>& image) override;
    void setPressedImage(const boost::intrusive_ptr<video::ITexture>& image,
                         const core::rect<std::int32_t>& source) override;
    void setSpriteBank(IGUISpriteBank* bank) override;
    void setSprite(EGUI_BUTTON_STATE state, std::int32_t index, video::SColor color, bool loop) override;
    // Changing the kind leaves the current pressed state untouched.
    void setIsPushButton(bool isPushButton) override { m_isPushButton = isPushButton; }
    void setPressed(bool pressed) override;
    bool isPressed() const override { return m_pressed; }
    void setUseAlphaChannel(bool use) override { m_useAlphaChannel = use; }
    bool isAlphaChannelUsed() const override { return m_useAlphaChannel; }
    bool isPushButton() const override { return m_isPushButton; }
    void setDrawBorder(bool border) override { m_drawBorder = border; }
    bool isDrawingBorder() const override { return m_drawBorder; }

    // This and the getters below return references to members, so a later setter call shows
    // through them and they end with the button.
    const boost::intrusive_ptr<video::ITexture>& getImage() const { return m_image; }
    const boost::intrusive_ptr<video::ITexture>& getPressedImage() const { return m_pressedImage; }
    const core::rect<std::int32_t>& getImageRect() const { return m_imageRect; }
    const core::rect<std::int32_t>& getPressedImageRect() const { return m_pressedImageRect; }
    // Gives -1 both for a state outside the table and for a state without a sprite.
    std::int32_t getSpriteIndex(EGUI_BUTTON_STATE state) const
    {
        return state >= 0 && state < EGBS_COUNT ? m_sprites[state].index : -1;
    }
    // The time of the last change of the pressed state in either direction; 0 until the first
    // change.
    std::uint32_t getClickTime() const { return m_clickTime; }

    bool OnEvent(const SEvent& event) override;
    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

private:
    struct SButtonSprite
    {
        // -1 stands for no sprite.
        std::int32_t index = -1;
        video::SColor color;
        bool loop = false;
    };

    // One state's picture and sprite.
    void drawState(const boost::intrusive_ptr<video::ITexture>& image, const core::rect<std::int32_t>& source,
                   core::position2d<std::int32_t> offset, const SButtonSprite& sprite,
                   core::position2d<std::int32_t> centre);

    bool m_pressed = false;
    bool m_isPushButton = false;
    bool m_useAlphaChannel = false;
    bool m_drawBorder = true;
    std::uint32_t m_clickTime = 0;
    // This pointer and the font below each own one reference, so change them only through
    // replaceHeld; a plain assignment would upset the count.
    IGUISpriteBank* m_spriteBank = nullptr;
    IGUIFont* m_overrideFont = nullptr;
    // Indexed by EGUI_BUTTON_STATE, so check the range before use.
    SButtonSprite m_sprites[EGBS_COUNT];
    boost::intrusive_ptr<video::ITexture> m_image;
    boost::intrusive_ptr<video::ITexture> m_pressedImage;
    core::rect<std::int32_t> m_imageRect;
    core::rect<std::int32_t> m_pressedImageRect;
};

} // namespace travik::gui
