#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/SColor.h"
#include "engine/video/textures/ITexture.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class IVideoDriver;
}

namespace travik::scene
{

class ICameraSceneNode;

// A user-supplied set of extra views into which the scene manager draws the
// frame's shadow casters before the main passes, each view through the
// target's camera into the target's render texture.
class IShadowReceiverTarget : public IReferenceCounted
{
public:
    virtual std::int32_t getPassCount() const = 0;
    virtual void setPass(std::int32_t index) = 0;
    virtual void bind(video::IVideoDriver* driver) = 0;
    virtual void beginPass(video::IVideoDriver* driver) = 0;
    virtual void endPass(video::IVideoDriver* driver) = 0;

    boost::intrusive_ptr<video::ITexture> RenderTexture;
    ICameraSceneNode* Camera = nullptr;
    video::SColor ClearColor;
};

} // namespace travik::scene
