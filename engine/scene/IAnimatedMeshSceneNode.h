#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/ISceneNode.h"

namespace travik::scene
{

class IAnimatedMeshSceneNode;
class IShadowVolumeSceneNode;

// Told when a one-shot run of an animated mesh node has passed its end.
class IAnimationEndCallBack : public virtual IReferenceCounted
{
public:
    virtual void onAnimationEnd(IAnimatedMeshSceneNode* node) = 0;
};

// A node that shows one frame of a frame-based animated mesh and advances
// the frame with the engine clock.
class IAnimatedMeshSceneNode : public ISceneNode
{
public:
    virtual void setCurrentFrame(float frame) = 0;
    virtual bool setFrameLoop(std::int32_t begin, std::int32_t end) = 0;
    virtual void setAnimationSpeed(float framesPerSecond) = 0;
    virtual IShadowVolumeSceneNode* addShadowVolumeSceneNode(const boost::intrusive_ptr<const IMesh>& shadowMesh,
                                                             std::int32_t id, bool zFailMethod,
                                                             float extrusion) = 0;
    virtual float getFrameNr() const = 0;
    virtual std::int32_t getStartFrame() const = 0;
    virtual std::int32_t getEndFrame() const = 0;
    virtual void setLoopMode(bool looping) = 0;
    virtual void setAnimationEndCallback(IAnimationEndCallBack* callback) = 0;
    virtual void setMesh(const boost::intrusive_ptr<IAnimatedMesh>& mesh) = 0;
    virtual boost::intrusive_ptr<IAnimatedMesh> getMesh() = 0;
    virtual void setRenderFromIdentity(bool identity) = 0;

protected:
    using ISceneNode::ISceneNode;
};

} // namespace travik::scene
