#pragma once

#include "engine/scene/ICameraSceneNode.h"

#include <numbers>

namespace travik::scene
{

// The engine's camera. Projection parameter setters rebuild the projection
// at once; target and up vector changes and the frustum wait for the next
// recalculateMatrices, which the scene manager triggers every frame.
class CCameraSceneNode : public ICameraSceneNode
{
public:
    CCameraSceneNode(std::int32_t id, const core::vector3df& position, const core::vector3df& lookAt,
                     bool farToInfinity);

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // Recomputes the matrices; the active camera also takes the camera pass.
    bool onRegisterSceneNode() override;
    // Hands the projection and view matrices to the driver.
    void render(void* renderData) override;
    // The frustum's box, in world space.
    const core::aabbox3d<float>& getBoundingBox() const override { return m_viewArea.boundingBox; }
    // Stops being the manager's active camera first.
    void remove() override;
    E_SCENE_NODE_TYPE getType() const override { return ESNT_CAMERA; }
    // Takes the aspect ratio from the driver's current render target.
    void onChangedSceneManager() override;

    void setProjectionMatrix(const core::matrix4& projection, bool orthogonal) override;
    const core::matrix4& getProjectionMatrix() const override;
    const core::matrix4& getViewMatrix() const override;
    bool onEvent(const SEvent& event) override;
    void setTarget(const core::vector3df& target) override { m_target = target; }
    const core::vector3df& getTarget() const override { return m_target; }
    void setUpVector(const core::vector3df& up) override { m_upVector = up; }
    const core::vector3df& getUpVector() const override { return m_upVector; }
    float getNearValue() const override { return m_zNear; }
    float getFarValue() const override { return m_zFar; }
    float getAspectRatio() const override { return m_aspect; }
    float getFOV() const override { return m_fovy; }
    bool getFarToInifinity() override { return m_farToInfinity; }
    void setNearValue(float zNear) override { setProjectionParameter(m_zNear, zNear); }
    void setFarValue(float zFar) override { setProjectionParameter(m_zFar, zFar); }
    void setAspectRatio(float aspect) override { setProjectionParameter(m_aspect, aspect); }
    void setFOV(float fovy) override { setProjectionParameter(m_fovy, fovy); }
    void setFarToInifinity(bool farToInfinity) override
    {
        setProjectionParameter(m_farToInfinity, farToInfinity);
    }
    const SViewFrustum* getViewFrustum() const override { return &m_viewArea; }
    void setInputReceiverEnabled(bool enabled) override { m_inputReceiverEnabled = enabled; }
    bool isInputReceiverEnabled() const override { return m_inputReceiverEnabled; }

    // Half the height of the orthographic view volume.
    virtual void setMAG(float mag) { setProjectionParameter(m_mag, mag); }
    virtual void recalculateProjectionMatrix();

    float getMAG() const { return m_mag; }
    void recalculateMatrices() override;
    void recalculateViewArea();

private:
    void aspectFromRenderTarget();
    // Stores the value and rebuilds the projection from the parameters.
    template <class T> void setProjectionParameter(T& field, T value)
    {
        field = value;
        recalculateProjectionMatrix();
    }

    core::vector3df m_target;
    core::vector3df m_upVector = core::vector3df(0.0f, 1.0f, 0.0f);
    float m_mag = 0.0f;
    float m_fovy = std::numbers::pi_v<float> / 2.5f;
    float m_aspect = 4.0f / 3.0f;
    float m_zNear = 1.0f;
    float m_zFar = 3000.0f;
    bool m_farToInfinity;
    bool m_inputReceiverEnabled = true;
    SViewFrustum m_viewArea;
};

} // namespace travik::scene
