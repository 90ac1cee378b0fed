#pragma once

#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector3d.h"
#include "engine/scene/ISceneNodeAnimator.h"

#include <cstdint>
#include <vector>

namespace travik::scene
{

// Runs the node's position around a circle about an axis. The speed is in
// radians per millisecond; the position depends only on the time.
class CSceneNodeAnimatorFlyCircle : public ISceneNodeAnimator
{
public:
    CSceneNodeAnimatorFlyCircle(std::uint32_t startTime, const core::vector3df& center, float radius,
                                float speed, const core::vector3df& direction);

    void animateNode(ISceneNode* node, std::uint32_t timeMs) override;
    ISceneNodeAnimator* createClone() override;
    E_SCENE_NODE_ANIMATOR_TYPE getType() const override { return ESNAT_FLY_CIRCLE; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    // Restarts the circle at time 0.
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

private:
    void init();

    core::vector3df m_center;
    core::vector3df m_direction;
    core::vector3df m_vecU;
    core::vector3df m_vecV;
    float m_radius;
    float m_speed;
    std::uint32_t m_startTime;
};

// Runs the node's position along a segment in a given time, once (then it
// stays at the end) or over and over.
class CSceneNodeAnimatorFlyStraight : public ISceneNodeAnimator
{
public:
    CSceneNodeAnimatorFlyStraight(const core::vector3df& startPoint, const core::vector3df& endPoint,
                                  std::uint32_t timeForWay, bool loop, std::uint32_t startTime);

    void animateNode(ISceneNode* node, std::uint32_t timeMs) override;
    ISceneNodeAnimator* createClone() override;
    E_SCENE_NODE_ANIMATOR_TYPE getType() const override { return ESNAT_FLY_STRAIGHT; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

private:
    void recalculateImidiateValues();

    core::vector3df m_start;
    core::vector3df m_end;
    core::vector3df m_vector;
    float m_wayLength = 0;
    float m_timeFactor = 0;
    std::uint32_t m_startTime;
    std::uint32_t m_timeForWay;
    bool m_loop;
};

// Runs the node's position along a closed cubic Hermite curve through the
// points, `speed` points per second; after the last point it runs back to
// the first.
class CSceneNodeAnimatorFollowSpline : public ISceneNodeAnimator
{
public:
    CSceneNodeAnimatorFollowSpline(std::uint32_t startTime, const std::vector<core::vector3df>& points,
                                   float speed, float tightness);

    void animateNode(ISceneNode* node, std::uint32_t timeMs) override;
    ISceneNodeAnimator* createClone() override;
    E_SCENE_NODE_ANIMATOR_TYPE getType() const override { return ESNAT_FOLLOW_SPLINE; }
    // Points are named "Point" plus one character whose code is the point's
    // number from 1, so only the first 255 have names of their own.
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    const std::vector<core::vector3df>& getPoints() const { return m_points; }

private:
    std::vector<core::vector3df> m_points;
    float m_speed;
    float m_tightness;
    std::uint32_t m_startTime;
};

// Adds the rotation quaternion, scaled by the time since the last
// application in tens of milliseconds, to the node's rotation (component by
// component, not normalised). The effect builds up in the node, so it
// depends on how often the animator runs.
class CSceneNodeAnimatorRotation : public ISceneNodeAnimator
{
public:
    CSceneNodeAnimatorRotation(std::uint32_t startTime, const core::quaternion& rotation);

    void animateNode(ISceneNode* node, std::uint32_t timeMs) override;
    ISceneNodeAnimator* createClone() override;
    E_SCENE_NODE_ANIMATOR_TYPE getType() const override { return ESNAT_ROTATION; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    const core::quaternion& getRotation() const { return m_rotation; }

private:
    core::quaternion m_rotation;
    std::uint32_t m_startTime;
};

} // namespace travik::scene
