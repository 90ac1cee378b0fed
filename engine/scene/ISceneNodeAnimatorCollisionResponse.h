#pragma once

#include "engine/core/math/vector3d.h"
#include "engine/scene/ISceneNodeAnimator.h"

namespace travik::scene
{

class ITriangleSelector;

// An animator that keeps its node out of the triangles of a world selector:
// the node's movement since the last frame slides along what it touches,
// and gravity pulls it down until it stands on something.
class ISceneNodeAnimatorCollisionResponse : public ISceneNodeAnimator
{
public:
    // The last frame's gravity pass touched nothing.
    virtual bool isFalling() const = 0;
    virtual void setEllipsoidRadius(const core::vector3df& radius) = 0;
    virtual core::vector3df getEllipsoidRadius() const = 0;
    // The pull applied per frame (growing with the time spent falling).
    virtual void setGravity(const core::vector3df& gravity) = 0;
    virtual core::vector3df getGravity() const = 0;
    // The node's position minus the ellipsoid's centre.
    virtual void setEllipsoidTranslation(const core::vector3df& translation) = 0;
    virtual core::vector3df getEllipsoidTranslation() const = 0;
    // Held by the animator; null lets the node move freely.
    virtual void setWorld(ITriangleSelector* world) = 0;
    virtual ITriangleSelector* getWorld() const = 0;
    virtual void setSlidingSpeed(float speed) = 0;
    virtual float getSlidingSpeed() const = 0;
};

} // namespace travik::scene
