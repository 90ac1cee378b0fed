#pragma once

#include "engine/core/memory/SAllocator.h"
#include "engine/scene/IAnimatedMesh.h"

#include <vector>

namespace travik::scene
{

// A list of frames that answers the mesh operations from its first frame.
class SAnimatedMesh : public IAnimatedMesh
{
public:
    // The mesh, when not null, becomes the only frame.
    explicit SAnimatedMesh(const boost::intrusive_ptr<IMesh>& mesh = nullptr,
                           E_ANIMATED_MESH_TYPE type = EAMT_UNKNOWN);

    // The clone shares the frames.
    boost::intrusive_ptr<IMesh> clone() const override;
    std::uint32_t getMeshBufferCount() const override;
    boost::intrusive_ptr<CMeshBuffer> getMeshBuffer(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
    getMaterialVertexAttributeMap(std::uint32_t index) const override;
    void setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map) override;
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    void setBoundingBox(const core::aabbox3d<float>& box) override { m_box = box; }

    std::uint32_t getFrameCount() const override { return static_cast<std::uint32_t>(m_frames.size()); }
    boost::intrusive_ptr<IMesh> getMesh(std::int32_t frame, std::int32_t detailLevel, std::int32_t startFrameLoop,
                                        std::int32_t endFrameLoop) override;
    E_ANIMATED_MESH_TYPE getMeshType() const override { return m_type; }

    void addFrame(const boost::intrusive_ptr<IMesh>& mesh) { m_frames.push_back(mesh); }
    // The union of the frames' boxes; the zero box without frames.
    void recalculateBoundingBox();

private:
    const IMesh* firstFrame() const { return m_frames.empty() ? nullptr : m_frames.front().get(); }

    core::aabbox3d<float> m_box;
    std::vector<boost::intrusive_ptr<IMesh>, core::SAllocator<boost::intrusive_ptr<IMesh>>> m_frames;
    E_ANIMATED_MESH_TYPE m_type;
};

} // namespace travik::scene
