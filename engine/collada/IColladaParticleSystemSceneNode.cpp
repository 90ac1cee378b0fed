/*
 * Sets up the state common to particle-system nodes: an identity transform, registration with the
 * root and frustum-box culling. Materials arrive later, so lookups may find none.
 */
#include "engine/collada/IColladaParticleSystemSceneNode.h"

#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/material/CMaterial.h"

namespace travik::collada
{

IParticleSystemSceneNode::IParticleSystemSceneNode(const CColladaDatabase& database,
                                                   const Vector<String>* forceNames, CRootSceneNode* root)
    : scene::ISceneNode(-1, core::vector3df(0, 0, 0), core::quaternion(0, 0, 0, 1), core::vector3df(1, 1, 1)),
      collada::IObject(database), m_forceNames(forceNames), m_root(root)
{
    // Without a root the node is simply not listed anywhere.
    if (root)
    {
        root->addParticleSystem(this);
    }
    setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
}

// Defined here, where the mesh buffer and material types its members release are complete.
IParticleSystemSceneNode::~IParticleSystemSceneNode() = default;

boost::intrusive_ptr<video::CMaterial> IParticleSystemSceneNode::getMaterial(std::uint32_t index) const
{
    return index < m_materials.size() ? m_materials[index] : nullptr;
}

} // namespace travik::collada
