#pragma once

#include "engine/scene/IMeshSceneNode.h"

namespace travik::scene
{

// Shows one mesh. Its materials are the mesh's, one per buffer, shared with
// every node showing the same mesh. It registers in the solid and the
// transparent pass as its materials need, and draws in each pass only the
// buffers that belong there.
class CMeshSceneNode : public IMeshSceneNode
{
public:
    CMeshSceneNode(const boost::intrusive_ptr<IMesh>& mesh, std::int32_t id, const core::vector3df& position,
                   const core::quaternion& rotation, const core::vector3df& scale);

    // "Mesh": the name under which the manager's mesh cache holds the mesh.
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    // A "Mesh" name other than the current one replaces the mesh when the
    // mesh cache holds it; the transformation is read afterwards.
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    bool onRegisterSceneNode() override;
    void render(void* renderData) override;
    // Without a mesh: an empty box at the origin.
    const core::aabbox3d<float>& getBoundingBox() const override;
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    std::uint32_t getMaterialCount() const override;
    E_SCENE_NODE_TYPE getType() const override { return ESNT_MESH; }
    // Shares the mesh's buffers and materials.
    ISceneNode* clone() override;

    void setMesh(const boost::intrusive_ptr<IMesh>& mesh) override { m_mesh = mesh; }
    boost::intrusive_ptr<IMesh> getMesh() const override { return m_mesh; }

private:
    // The name of the mesh in the manager's cache, or "".
    const char* meshFilename() const;

    boost::intrusive_ptr<IMesh> m_mesh;
};

} // namespace travik::scene
