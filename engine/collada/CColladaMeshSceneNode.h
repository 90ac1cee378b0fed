#pragma once

#include "engine/collada/IColladaMesh.h"
#include "engine/collada/SColladaRecords.h"
#include "engine/scene/IMeshSceneNode.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::collada
{

// Shows a database mesh. Each mesh buffer is registered on its own, in the
// solid or transparent pass its material asks for, with the buffer index
// plus one as the registration value; drawing gives deforming meshes their
// preparation and release around the draw. The mesh is fixed at construction.
class CMeshSceneNode : public scene::IMeshSceneNode
{
public:
    CMeshSceneNode(const boost::intrusive_ptr<IMesh>& mesh, const SNode* sourceNode, std::int32_t id,
                   const core::vector3df& position, const core::quaternion& rotation,
                   const core::vector3df& scale);
    ~CMeshSceneNode() override;

    bool onRegisterSceneNode() override;
    void onAnimate(std::uint32_t timeMs) override;
    void render(void* renderData) override;
    std::uint32_t getRenderVertexCount(void* renderData) const override;
    const core::aabbox3d<float>& getBoundingBox() const override;
    const char* getUID() const override;
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    std::uint32_t getMaterialCount() const override;
    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_DAE_MESH; }
    void setMesh(const boost::intrusive_ptr<scene::IMesh>& mesh) override {}
    boost::intrusive_ptr<scene::IMesh> getMesh() const override { return m_mesh; }

    const boost::intrusive_ptr<IMesh>& getColladaMesh() const { return m_mesh; }

protected:
    const SNode* m_sourceNode;
    boost::intrusive_ptr<IMesh> m_mesh;
};

} // namespace travik::collada
