/*
 * Shows a list of textures one after another on a node's first material, like a flip book.
 * animateNode asks frameAt for the index that belongs to the scene time and sets that texture as a
 * material parameter. The finish time is derived from the start time, the time per frame and the
 * number of textures, so it is recomputed after these are read in.
 */
#include "engine/scene/CSceneNodeAnimatorTexture.h"

#include "engine/io/IAttributes.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/NumberedAttributeNames.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/ITexture.h"

namespace travik::scene
{

CSceneNodeAnimatorTexture::CSceneNodeAnimatorTexture(const TextureList& textures, std::int32_t timePerFrame,
                                                     bool loop, std::uint32_t startTime)
    : m_textures(textures), m_timePerFrame(timePerFrame), m_startTime(startTime), m_loop(loop)
{
    computeFinishTime();
}

CSceneNodeAnimatorTexture::~CSceneNodeAnimatorTexture() = default;

// A time on the scene's 32-bit millisecond clock, which wraps.
void CSceneNodeAnimatorTexture::computeFinishTime()
{
    // Multiplied in 64 bits and then cut to the clock's 32. Eight textures of 100 ms from a start
    // of 500 finish at 1300.
    const std::uint64_t length =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(m_timePerFrame)) * m_textures.size();
    m_finishTime = m_startTime + static_cast<std::uint32_t>(length);
}

// Empties the slots but keeps their number, so the timing stays the same and animateNode sets a
// null texture.
void CSceneNodeAnimatorTexture::clearTextures()
{
    for (auto& texture : m_textures)
    {
        texture = nullptr;
    }
}

// The list must not be empty, or the last index would wrap and the modulo divide by zero;
// animateNode checks this first.
std::size_t CSceneNodeAnimatorTexture::frameAt(std::uint32_t timeMs) const
{
    const std::size_t last = m_textures.size() - 1;
    const auto perFrame = static_cast<std::uint32_t>(m_timePerFrame);
    // No time per frame: the book is over at once; a looping one starts over
    // at every moment.
    if (perFrame == 0)
    {
        return m_loop ? 0 : last;
    }
    if (!m_loop && timeMs >= m_finishTime)
    {
        return last;
    }
    // With the start at 500, 100 ms per frame and 8 textures, a looping book at 1350 gives 850 /
    // 100 = 8, which wraps to texture 0.
    return ((timeMs - m_startTime) / perFrame) % m_textures.size();
}

void CSceneNodeAnimatorTexture::animateNode(ISceneNode* node, std::uint32_t timeMs)
{
    if (node == nullptr || m_textures.empty())
    {
        return;
    }
    const boost::intrusive_ptr<video::ITexture>& texture = m_textures[frameAt(timeMs)];
    const boost::intrusive_ptr<video::CMaterial> material = node->getMaterial(0);
    if (!material || !material->getMaterialRenderer())
    {
        return;
    }
    const std::uint16_t parameter = material->getMaterialRenderer()->getParameterID(video::ESPT_TEXTURE, 0);
    // 0xFFFF is taken to mean that the renderer has no such texture parameter, and the material is
    // left as it is.
    if (parameter != 0xFFFF)
    {
        material->setParameter(parameter, 0u, texture);
    }
}

ISceneNodeAnimator* CSceneNodeAnimatorTexture::createClone()
{
    return new CSceneNodeAnimatorTexture(m_textures, m_timePerFrame, m_loop, m_startTime);
}

void CSceneNodeAnimatorTexture::serializeAttributes(io::IAttributes* out,
                                                    io::SAttributeReadWriteOptions* options) const
{
    if (out == nullptr)
    {
        return;
    }
    out->addInt("TimePerFrame", m_timePerFrame, false);
    out->addBool("Loop", m_loop, false);
    writeNumberedAttributes("Texture", m_textures.size(), options,
                            [&](const char* name, std::size_t i) {
                                // An index past the end is written as a null texture.
                                out->addTexture(name, i < m_textures.size() ? m_textures[i] : nullptr, false);
                            });
}

void CSceneNodeAnimatorTexture::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in == nullptr)
    {
        return;
    }
    m_timePerFrame = in->getInt("TimePerFrame");
    m_loop = in->getBool("Loop");
    m_textures.clear();
    readNumberedAttributes(in, "Texture",
                           [&](const char* name)
                           {
                               // Names that yield no texture are skipped, which leaves no gap in
                               // the sequence but makes it shorter.
                               if (boost::intrusive_ptr<video::ITexture> texture = in->getTexture(name))
                               {
                                   m_textures.push_back(std::move(texture));
                               }
                           });
    // Needs both the new time per frame and the final number of textures, so it comes last.
    computeFinishTime();
}

} // namespace travik::scene
