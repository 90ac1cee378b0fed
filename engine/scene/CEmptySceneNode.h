#pragma once

#include "engine/scene/ISceneNode.h"

namespace travik::scene
{

// A node that draws nothing: it groups and places other nodes. Its box is
// the unit cube around its origin whatever its children, and it is never culled.
class CEmptySceneNode : public ISceneNode
{
public:
    explicit CEmptySceneNode(std::int32_t id);

    void render(void* renderData) override {}
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    E_SCENE_NODE_TYPE getType() const override { return ESNT_EMPTY; }
    ISceneNode* clone() override;

private:
    core::aabbox3d<float> m_box;
};

// The root of a scene manager's tree. Its attribute form is the manager's own.
class CSceneManagerRootNode : public CEmptySceneNode
{
public:
    CSceneManagerRootNode() : CEmptySceneNode(-1) { declareBaseTransform(typeid(CSceneManagerRootNode)); }

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;
    E_SCENE_NODE_TYPE getType() const override { return ESNT_SCENE_MANAGER; }
    // A root of the same name, id, transformation and animators, with a
    // copy of the tree below it; it belongs to no manager yet.
    ISceneNode* clone() override;
};

} // namespace travik::scene
