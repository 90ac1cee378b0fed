#pragma once

#include "engine/scene/ISceneNode.h"
#include "engine/video/CLight.h"

namespace travik::scene
{

// A dynamic light placed in the scene graph. The light reads the node's
// absolute transformation in place, and the node's box follows the light's
// reach so that lights that cannot touch the view are culled.
class CLightSceneNode : public ISceneNode
{
public:
    // A default light (unlimited radius); the flag has no effect.
    explicit CLightSceneNode(bool unused);
    // Diffuse colour as given, specular 30 % of the way towards white.
    CLightSceneNode(std::int32_t id, const core::vector3df& position, const video::SColorf& color,
                    float radius);
    // A copy with its own copy of the other node's light.
    explicit CLightSceneNode(const CLightSceneNode& other);
    ~CLightSceneNode() override;

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    // The box follows a changed light type at the next getBoundingBox.
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    bool onRegisterSceneNode() override;
    // Hands the light to the driver.
    void render(void* renderData) override;
    const core::aabbox3d<float>& getBoundingBox() const override;
    E_SCENE_NODE_TYPE getType() const override { return ESNT_LIGHT; }
    ISceneNode* clone() override;

    // Box and culling from the light's type and radius; call it after
    // changing the light.
    void doLightRecalc();

    const boost::intrusive_ptr<video::CLight>& getLightData() const { return m_light; }

private:
    void bindTransformationSource();

    video::STransformationSource* m_source = nullptr;
    boost::intrusive_ptr<video::CLight> m_light;
    std::uint32_t m_cachedType;
    core::aabbox3d<float> m_box;
};

} // namespace travik::scene
