#pragma once

#include "engine/core/IEventReceiver.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/SViewFrustum.h"

namespace travik::scene
{

// The scene graph's eye: a node with a target, an up vector and a
// projection, from which it computes its view matrix and view frustum.
class ICameraSceneNode : public ISceneNode, public IEventReceiver
{
public:
    // Replaces the projection until the next parameter change rebuilds it.
    virtual void setProjectionMatrix(const core::matrix4& projection, bool orthogonal) = 0;
    virtual const core::matrix4& getProjectionMatrix() const = 0;
    virtual const core::matrix4& getViewMatrix() const = 0;
    // True when the event was used by one of the camera's animators.
    virtual bool onEvent(const SEvent& event) = 0;
    virtual void setTarget(const core::vector3df& target) = 0;
    virtual const core::vector3df& getTarget() const = 0;
    virtual const ISceneNode* getTargetNode() const { return nullptr; }
    virtual ISceneNode* getTargetNode() { return nullptr; }
    virtual void setUpVector(const core::vector3df& up) = 0;
    virtual const core::vector3df& getUpVector() const = 0;
    virtual float getNearValue() const = 0;
    virtual float getFarValue() const = 0;
    virtual float getAspectRatio() const = 0;
    virtual float getFOV() const = 0;
    virtual bool getFarToInifinity() = 0;
    virtual void setNearValue(float zNear) = 0;
    virtual void setFarValue(float zFar) = 0;
    virtual void setAspectRatio(float aspect) = 0;
    virtual void setFOV(float fovy) = 0;
    virtual void setFarToInifinity(bool farToInfinity) = 0;
    virtual const SViewFrustum* getViewFrustum() const = 0;
    virtual void setInputReceiverEnabled(bool enabled) = 0;
    virtual bool isInputReceiverEnabled() const = 0;
    virtual bool isOrthogonal() const { return m_isOrthogonal; }
    // View, combined and inverse view matrices and the frustum from the
    // current position, target, up vector and projection.
    virtual void recalculateMatrices() = 0;

    bool OnEvent(const SEvent& event) final { return onEvent(event); }

protected:
    ICameraSceneNode(std::int32_t id, const core::vector3df& position)
        : ISceneNode(id, position, core::quaternion(0.0f, 0.0f, 0.0f, 1.0f),
                     core::vector3df(1.0f, 1.0f, 1.0f))
    {
    }

    bool m_isOrthogonal = false;
};

} // namespace travik::scene
