/*
 * Declares the sprite bank, which owns its lists of sprites, rectangles and textures and leaves
 * the first two open for direct editing.
 */
#pragma once

#include "engine/gui/IGUISpriteBank.h"

namespace travik::video
{
class IVideoDriver;
}

namespace travik::gui
{

class IGUIEnvironment;

class CGUISpriteBank : public IGUISpriteBank
{
public:
    // Draws with the environment's driver (none without an environment).
    explicit CGUISpriteBank(IGUIEnvironment* environment);
    ~CGUISpriteBank() override;

    // Callers get the list itself and can change it without a check. Frames refer to entries by
    // position, so removing or reordering rectangles changes what existing sprites show.
    std::vector<core::rect<std::int32_t>>& getPositions() override { return m_rectangles; }
    std::vector<SGUISprite>& getSprites() override { return m_sprites; }
    std::uint32_t getTextureCount() const override { return static_cast<std::uint32_t>(m_textures.size()); }
    // Gives null for an index past the end, and also for a slot that setTexture skipped.
    boost::intrusive_ptr<video::ITexture> getTexture(std::uint32_t index) const override;
    void addTexture(const boost::intrusive_ptr<video::ITexture>& texture) override;
    void setTexture(std::uint32_t index, const boost::intrusive_ptr<video::ITexture>& texture) override;
    void draw2DSprite(std::uint32_t index, const core::position2d<std::int32_t>& pos,
                      const core::rect<std::int32_t>* clip, video::SColor color, std::uint32_t startTime,
                      std::uint32_t currentTime, bool loop, bool center) override;

    // The frame that draw2DSprite shows; -1 when the sprite has none.
    std::int32_t getFrameNumber(std::uint32_t index, std::uint32_t startTime, std::uint32_t currentTime,
                                bool loop) const;

private:
    std::vector<SGUISprite> m_sprites;
    std::vector<core::rect<std::int32_t>> m_rectangles;
    std::vector<boost::intrusive_ptr<video::ITexture>> m_textures;
    // Not grabbed, unlike the driver below; only the constructor uses it to find that driver.
    IGUIEnvironment* m_environment;
    video::IVideoDriver* m_driver = nullptr;
};

} // namespace travik::gui
