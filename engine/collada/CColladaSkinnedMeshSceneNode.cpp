/*
 * Scene node for a skinned mesh that reports the transform its vertices are really drawn with and
 * passes the skinning switch on to the mesh.
 */
#include "engine/collada/CColladaSkinnedMeshSceneNode.h"

#include "engine/collada/CColladaSkinnedMesh.h"

namespace travik::collada
{

CSkinnedMeshSceneNode::CSkinnedMeshSceneNode(const boost::intrusive_ptr<IMesh>& mesh, const SNode* sourceNode,
                                             std::int32_t id, const core::vector3df& position,
                                             const core::quaternion& rotation, const core::vector3df& scale)
    : CMeshSceneNode(mesh, sourceNode, id, position, rotation, scale)
{
    setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
}

CSkinnedMeshSceneNode::~CSkinnedMeshSceneNode() = default;

const core::matrix4& CSkinnedMeshSceneNode::getAbsoluteTransformation() const
{
    // Identity is returned for a mesh that is not skinned at all, as well as for one whose
    // vertices are already blended.
    const auto* skinned = dynamic_cast<const ISkinnedMesh*>(m_mesh.get());
    if (!skinned || skinned->isSkinningEnabled() || skinned->isBufferPrepared(0))
    {
        static const core::matrix4 Identity;
        return Identity;
    }
    // Kept in a member because a reference is returned; the next call overwrites it.
    m_transform = skinned->getTransform(scene::ISceneNode::getAbsoluteTransformation());
    return m_transform;
}

void CSkinnedMeshSceneNode::setIsSkinningEnabled(bool enabled)
{
    if (auto* skinned = dynamic_cast<ISkinnedMesh*>(m_mesh.get()))
    {
        skinned->setIsSkinningEnabled(enabled);
    }
}

} // namespace travik::collada
