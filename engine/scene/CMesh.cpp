/*
 * Keeps a list of buffers, each paired with its material and attribute map, and one box around
 * them. The box is not updated as buffers are added, so recalculateBoundingBox has to follow the
 * last addition unless a box is set by hand.
 */
#include "engine/scene/CMesh.h"

namespace travik::scene
{

boost::intrusive_ptr<IMesh> CMesh::clone() const
{
    boost::intrusive_ptr<CMesh> copy(new CMesh);
    // This copies the entries, not what they point to: setMaterial on the copy leaves this mesh
    // alone, while edited vertices show in both.
    copy->m_buffers = m_buffers;
    copy->m_box = m_box;
    return copy;
}

boost::intrusive_ptr<CMeshBuffer> CMesh::getMeshBuffer(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].MeshBuffer : nullptr;
}

boost::intrusive_ptr<video::CMaterial> CMesh::getMaterial(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].Material : nullptr;
}

boost::intrusive_ptr<video::CMaterialVertexAttributeMap> CMesh::getMaterialVertexAttributeMap(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].AttributeMap : nullptr;
}

void CMesh::setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                        const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map)
{
    if (index >= m_buffers.size())
    {
        return;
    }
    m_buffers[index].Material = material;
    m_buffers[index].AttributeMap = map;
}

void CMesh::addMeshBuffer(const boost::intrusive_ptr<CMeshBuffer>& buffer,
                          const boost::intrusive_ptr<video::CMaterial>& material,
                          const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map)
{
    if (buffer != nullptr)
    {
        m_buffers.push_back({buffer, material, map});
    }
}

void CMesh::recalculateBoundingBox()
{
    if (m_buffers.empty())
    {
        m_box = core::aabbox3d<float>(0, 0, 0, 0, 0, 0);
        return;
    }
    for (std::size_t i = 0; i < m_buffers.size(); ++i)
    {
        // The dereference relies on addMeshBuffer having refused null buffers.
        const CMeshBuffer& buffer = *m_buffers[i].MeshBuffer;
        // A buffer without vertex streams counts as a point at the origin and can stretch the
        // result: next to a box from 2 to 3 it gives 0 to 3.
        core::aabbox3d<float> box(0, 0, 0, 0, 0, 0);
        if (buffer.vertexStreams != nullptr)
        {
            buffer.vertexStreams->computeBoundingBox(buffer.primitiveStream.VertexStart,
                                                     buffer.primitiveStream.VertexEnd, box);
        }
        // The first box replaces the stored one, as merging would keep the old extent.
        if (i == 0)
        {
            m_box = box;
        }
        else
        {
            m_box.addInternalBox(box);
        }
    }
}

} // namespace travik::scene
