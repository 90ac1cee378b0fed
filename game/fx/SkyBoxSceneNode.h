// A track's artist-made sky mesh drawn as a sky: centred on the camera at
// every draw, never culled, in the engine's sky pass and without depth
// testing, so everything drawn after it covers it.
#pragma once

#include "engine/scene/CMeshSceneNode.h"

class SkyBoxSceneNode : public travik::scene::CMeshSceneNode
{
public:
    SkyBoxSceneNode(const boost::intrusive_ptr<travik::scene::IMesh>& mesh, std::int32_t id,
                    const travik::core::vector3df& position, const travik::core::quaternion& rotation,
                    const travik::core::vector3df& scale);

    bool onRegisterSceneNode() override;
    void render(void* renderData) override;
    const travik::core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    travik::scene::E_SCENE_NODE_TYPE getType() const override { return travik::scene::ESNT_SKY_BOX; }

private:
    travik::core::aabbox3d<float> m_box{0, 0, 0, 0, 0, 0};
};
