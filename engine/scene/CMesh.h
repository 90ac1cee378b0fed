#pragma once

#include "engine/core/memory/SAllocator.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <vector>

namespace travik::scene
{

// The plain mesh: buffers in the order they were added, the box stored as
// given or as recalculateBoundingBox leaves it.
class CMesh : public IMesh
{
public:
    struct SBuffer
    {
        boost::intrusive_ptr<CMeshBuffer> MeshBuffer;
        boost::intrusive_ptr<video::CMaterial> Material;
        boost::intrusive_ptr<video::CMaterialVertexAttributeMap> AttributeMap;
    };

    // The clone shares the buffers, materials and maps of this mesh.
    boost::intrusive_ptr<IMesh> clone() const override;
    std::uint32_t getMeshBufferCount() const override { return static_cast<std::uint32_t>(m_buffers.size()); }
    boost::intrusive_ptr<CMeshBuffer> getMeshBuffer(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
    getMaterialVertexAttributeMap(std::uint32_t index) const override;
    void setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map) override;
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    void setBoundingBox(const core::aabbox3d<float>& box) override { m_box = box; }

    // A null buffer adds nothing; the box stays as it is.
    void addMeshBuffer(const boost::intrusive_ptr<CMeshBuffer>& buffer,
                       const boost::intrusive_ptr<video::CMaterial>& material,
                       const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map);
    // The box of the vertex ranges of all buffers; the zero box without any.
    void recalculateBoundingBox();
    void clear() { m_buffers.clear(); }

private:
    std::vector<SBuffer, core::SAllocator<SBuffer>> m_buffers;
    core::aabbox3d<float> m_box;
};

} // namespace travik::scene
