#pragma once

#include "engine/core/math/triangle3d.h"
#include "engine/scene/ISceneNodeAnimatorCollisionResponse.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::scene
{

class CSceneManager;

// Every frame takes the movement other code gave the node since the last
// frame and runs it through the scene collision manager's ellipsoid query
// (sliding, then gravity), puts the node where the ellipsoid ends up, and
// for a camera moves the target by the same correction. The node and the
// scene manager are not held: the node holds the animator.
class CSceneNodeAnimatorCollisionResponse : public ISceneNodeAnimatorCollisionResponse
{
public:
    // The gravity given here is in thousandths of a unit per frame (it is
    // stored multiplied by 0.001); setGravity takes the stored unit.
    CSceneNodeAnimatorCollisionResponse(CSceneManager* sceneManager, ITriangleSelector* world,
                                        ISceneNode* node, const core::vector3df& ellipsoidRadius,
                                        const core::vector3df& gravity,
                                        const core::vector3df& ellipsoidTranslation, float slidingSpeed);
    ~CSceneNodeAnimatorCollisionResponse() override;

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    void animateNode(ISceneNode* node, std::uint32_t timeMs) override;
    ISceneNodeAnimator* createClone() override;
    E_SCENE_NODE_ANIMATOR_TYPE getType() const override { return ESNAT_COLLISION_RESPONSE; }
    // The animated node lets go of the animator (also when it is destroyed):
    // an animator held elsewhere forgets it rather than keep a dangling
    // pointer.
    void onUnbind(ISceneNode* node) override;

    bool isFalling() const override { return m_falling; }
    void setEllipsoidRadius(const core::vector3df& radius) override { m_radius = radius; }
    core::vector3df getEllipsoidRadius() const override { return m_radius; }
    void setGravity(const core::vector3df& gravity) override { m_gravity = gravity; }
    core::vector3df getGravity() const override { return m_gravity; }
    void setEllipsoidTranslation(const core::vector3df& translation) override { m_translation = translation; }
    core::vector3df getEllipsoidTranslation() const override { return m_translation; }
    void setWorld(ITriangleSelector* world) override;
    ITriangleSelector* getWorld() const override { return m_world.get(); }
    void setSlidingSpeed(float speed) override { m_slidingSpeed = speed; }
    float getSlidingSpeed() const override { return m_slidingSpeed; }

    // Attaches to the node: its position becomes the last position and the
    // clocks restart.
    void setNode(ISceneNode* node);
    bool getAnimateCameraTarget() const { return m_animateCameraTarget; }

private:
    std::uint32_t currentTime() const;
    core::vector3df m_lastPosition;
    core::vector3df m_radius;
    core::vector3df m_gravity;
    core::vector3df m_translation;
    boost::intrusive_ptr<ITriangleSelector> m_world;
    ISceneNode* m_node = nullptr;
    CSceneManager* m_sceneManager;
    std::uint32_t m_lastTime = 0;
    std::uint32_t m_fallStartTime = 0;
    float m_slidingSpeed;
    bool m_falling = false;
    bool m_isCamera = false;
    bool m_animateCameraTarget = true;
    core::triangle3df m_refTriangle;
};

} // namespace travik::scene
