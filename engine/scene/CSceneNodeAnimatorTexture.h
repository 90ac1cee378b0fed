#pragma once

#include "engine/scene/ISceneNodeAnimator.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::video
{
class ITexture;
}

namespace travik::scene
{

// A flip-book: shows the textures of its list one after the other, a fixed
// time each, on the first texture parameter of the node's first material,
// once (then the last one stays) or looping. The frame depends only on the
// time. Entries may be null; a null entry clears the parameter.
class CSceneNodeAnimatorTexture : public ISceneNodeAnimator
{
public:
    using TextureList = std::vector<boost::intrusive_ptr<video::ITexture>>;

    CSceneNodeAnimatorTexture(const TextureList& textures, std::int32_t timePerFrame, bool loop,
                              std::uint32_t startTime);
    ~CSceneNodeAnimatorTexture() override;

    void animateNode(ISceneNode* node, std::uint32_t timeMs) override;
    ISceneNodeAnimator* createClone() override;
    E_SCENE_NODE_ANIMATOR_TYPE getType() const override { return ESNAT_TEXTURE; }
    // Textures are named "Texture" plus one character whose code is the
    // entry's number from 1, so only the first 255 have names of their own.
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    // Replaces the list by the named textures that exist (null ones are
    // skipped); the start time stays and the finish time follows the new
    // list.
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // Lets go of every texture; the entries stay, null.
    void clearTextures();

    const TextureList& getTextures() const { return m_textures; }
    std::int32_t getTimePerFrame() const { return m_timePerFrame; }
    bool getLoop() const { return m_loop; }
    std::uint32_t getStartTime() const { return m_startTime; }
    std::uint32_t getFinishTime() const { return m_finishTime; }

private:
    void computeFinishTime();
    // The entry shown at that time; the list must not be empty.
    std::size_t frameAt(std::uint32_t timeMs) const;

    TextureList m_textures;
    std::int32_t m_timePerFrame;
    std::uint32_t m_startTime;
    std::uint32_t m_finishTime = 0;
    bool m_loop;
};

} // namespace travik::scene
