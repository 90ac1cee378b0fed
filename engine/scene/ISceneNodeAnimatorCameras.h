#pragma once

#include "engine/scene/ISceneNodeAnimator.h"

#include <cstdint>

namespace travik
{

// One entry of a first-person key map: an action (0 forward, 1 backward,
// 2 strafe left, 3 strafe right, 4 jump) and the key code that drives it.
struct SKeyMap
{
    std::int32_t Action;
    std::int32_t KeyCode;
};

} // namespace travik

namespace travik::scene
{

// A first-person camera: turns with the pointer, walks with keys.
class ISceneNodeAnimatorCameraFPS : public ISceneNodeAnimator
{
public:
    // World units per millisecond.
    virtual float getMoveSpeed() const = 0;
    virtual void setMoveSpeed(float speed) = 0;
    // Degrees per unit of pointer offset from the centre of the screen.
    virtual float getRotateSpeed() const = 0;
    virtual void setRotateSpeed(float speed) = 0;
    virtual void setKeyMap(const SKeyMap* map, std::uint32_t count) = 0;
    virtual void setVerticalMovement(bool allow) = 0;
};

// An orbiting camera: rotates around, zooms toward and pans its target
// while pointer buttons are held.
class ISceneNodeAnimatorCameraMaya : public ISceneNodeAnimator
{
public:
    // The translate speed.
    virtual float getMoveSpeed() const = 0;
    virtual void setMoveSpeed(float speed) = 0;
    virtual float getRotateSpeed() const = 0;
    virtual void setRotateSpeed(float speed) = 0;
    virtual float getZoomSpeed() const = 0;
    virtual void setZoomSpeed(float speed) = 0;
};

} // namespace travik::scene
