#pragma once

#include "engine/collada/CColladaMeshSceneNode.h"

namespace travik::collada
{

// Shows a skinned mesh. Skinned vertices are already in world space, so the
// node's box and transform are the mesh's world ones while skinning is on.
class CSkinnedMeshSceneNode : public CMeshSceneNode
{
public:
    CSkinnedMeshSceneNode(const boost::intrusive_ptr<IMesh>& mesh, const SNode* sourceNode, std::int32_t id,
                          const core::vector3df& position, const core::quaternion& rotation,
                          const core::vector3df& scale);
    ~CSkinnedMeshSceneNode() override;

    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_DAE_SKINNED_MESH; }
    const core::aabbox3d<float>& getTransformedBoundingBox() const override { return getBoundingBox(); }
    const core::matrix4& getAbsoluteTransformation() const override;
    void setIsSkinningEnabled(bool enabled);

private:
    mutable core::matrix4 m_transform;
};

} // namespace travik::collada
