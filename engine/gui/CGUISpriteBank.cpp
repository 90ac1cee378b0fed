/*
 * Draws sprites by following indices through three lists: a sprite holds frames, and a frame names
 * a texture and a source rectangle by number. The elapsed time picks the frame. The indices are
 * checked at draw time and a bad one draws nothing, so the lists may be filled in any order.
 */
#include "engine/gui/CGUISpriteBank.h"

#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>

namespace travik::gui
{

CGUISpriteBank::CGUISpriteBank(IGUIEnvironment* environment) : m_environment(environment)
{
    if (m_environment != nullptr)
    {
        m_driver = m_environment->getVideoDriver();
        if (m_driver != nullptr)
        {
            // Keeps the driver alive as long as the bank; the destructor drops it.
            m_driver->grab();
        }
    }
}

CGUISpriteBank::~CGUISpriteBank()
{
    // Members are destroyed only after this body, so the textures are released by hand while the
    // driver is still held.
    m_textures.clear();
    if (m_driver != nullptr)
    {
        m_driver->drop();
    }
}

boost::intrusive_ptr<video::ITexture> CGUISpriteBank::getTexture(std::uint32_t index) const
{
    return index < m_textures.size() ? m_textures[index] : nullptr;
}

void CGUISpriteBank::addTexture(const boost::intrusive_ptr<video::ITexture>& texture)
{
    m_textures.push_back(texture);
}

void CGUISpriteBank::setTexture(std::uint32_t index, const boost::intrusive_ptr<video::ITexture>& texture)
{
    if (index >= m_textures.size())
    {
        // Slots skipped over are null: setting index 3 in an empty bank gives four slots. The cast
        // comes before the addition so that the largest index does not wrap to 0.
        m_textures.resize(static_cast<std::size_t>(index) + 1);
    }
    m_textures[index] = texture;
}

std::int32_t CGUISpriteBank::getFrameNumber(std::uint32_t index, std::uint32_t startTime,
                                            std::uint32_t currentTime, bool loop) const
{
    if (index >= m_sprites.size() || m_sprites[index].Frames.empty())
    {
        return -1;
    }
    const SGUISprite& sprite = m_sprites[index];
    // A frame time of 0 means a still picture and must not reach the division.
    if (sprite.frameTime == 0)
    {
        return 0;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(sprite.Frames.size());
    // Unsigned subtraction stays right when the clock wraps. With four frames of 100 and 550
    // elapsed, k is 5: looping shows frame 1, otherwise the last frame, 3, stays.
    const std::uint32_t k = (currentTime - startTime) / sprite.frameTime;
    return static_cast<std::int32_t>(loop ? k % count : std::min(k, count - 1));
}

void CGUISpriteBank::draw2DSprite(std::uint32_t index, const core::position2d<std::int32_t>& pos,
                                  const core::rect<std::int32_t>* clip, video::SColor color,
                                  std::uint32_t startTime, std::uint32_t currentTime, bool loop, bool center)
{
    const std::int32_t frameNumber = getFrameNumber(index, startTime, currentTime, loop);
    if (frameNumber < 0)
    {
        return;
    }
    // getFrameNumber has already checked both the sprite index and the frame.
    const SGUISpriteFrame& frame = m_sprites[index].Frames[static_cast<std::size_t>(frameNumber)];
    if (frame.textureNumber >= m_textures.size() || m_textures[frame.textureNumber] == nullptr ||
        frame.rectNumber >= m_rectangles.size())
    {
        return;
    }
    const core::rect<std::int32_t>& source = m_rectangles[frame.rectNumber];
    core::position2d<std::int32_t> at = pos;
    if (center)
    {
        at.x -= source.getWidth() / 2;
        at.y -= source.getHeight() / 2;
    }
    video::C2DDriver::draw2DImage(m_driver, m_textures[frame.textureNumber], at, source, clip, color, true);
}

} // namespace travik::gui
