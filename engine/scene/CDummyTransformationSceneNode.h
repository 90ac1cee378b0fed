#pragma once

#include "engine/scene/IDummyTransformationSceneNode.h"

namespace travik::scene
{

// Draws and culls nothing. Only position, rotation and scale go into the
// attribute form; the stored matrix agrees with them right after it is set
// and is left alone when they change later.
class CDummyTransformationSceneNode : public IDummyTransformationSceneNode
{
public:
    explicit CDummyTransformationSceneNode(std::int32_t id);

    core::matrix4& getRelativeTransformationMatrix() override { return m_matrix; }
    void setRelativeTransformationMatrix(const core::matrix4& matrix) override;

    void render(void* renderData) override {}
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    E_SCENE_NODE_TYPE getType() const override { return ESNT_DUMMY_TRANSFORMATION; }
    // Same id, common members, matrix and box; no parent.
    ISceneNode* clone() override;

private:
    core::matrix4 m_matrix;
    core::aabbox3d<float> m_box;
};

} // namespace travik::scene
