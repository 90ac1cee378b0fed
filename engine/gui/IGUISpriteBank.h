#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/SColor.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/rect.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::video
{
class ITexture;
}

namespace travik::gui
{

// One picture of a sprite: a texture slot and a rectangle of the bank.
struct SGUISpriteFrame
{
    std::uint32_t textureNumber = 0;
    std::uint32_t rectNumber = 0;
};

// Frames shown one after another, frameTime milliseconds each; 0 shows the
// first frame only.
struct SGUISprite
{
    std::vector<SGUISpriteFrame> Frames;
    std::uint32_t frameTime = 0;
};

// Textures, rectangles inside them and timed sprites made of those; fonts,
// the skin and widgets draw their pictures through banks. Users fill the
// rectangle and sprite lists directly.
class IGUISpriteBank : public virtual IReferenceCounted
{
public:
    virtual std::vector<core::rect<std::int32_t>>& getPositions() = 0;
    virtual std::vector<SGUISprite>& getSprites() = 0;
    virtual std::uint32_t getTextureCount() const = 0;
    // Empty for an index past the slots.
    virtual boost::intrusive_ptr<video::ITexture> getTexture(std::uint32_t index) const = 0;
    virtual void addTexture(const boost::intrusive_ptr<video::ITexture>& texture) = 0;
    // Adds empty slots up to the index when needed.
    virtual void setTexture(std::uint32_t index, const boost::intrusive_ptr<video::ITexture>& texture) = 0;
    // The sprite's frame for the time elapsed since startTime, unscaled,
    // tinted and clipped (clip may be null).
    virtual void draw2DSprite(std::uint32_t index, const core::position2d<std::int32_t>& pos,
                              const core::rect<std::int32_t>* clip, video::SColor color,
                              std::uint32_t startTime = 0, std::uint32_t currentTime = 0, bool loop = true,
                              bool center = false) = 0;
};

} // namespace travik::gui
