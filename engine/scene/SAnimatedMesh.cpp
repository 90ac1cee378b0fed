/*
 * Presents a list of meshes as one animated mesh. Buffer, material and attribute-map calls go to
 * the first frame, while getMesh picks a frame by number. The box is cached: adding a frame leaves
 * it as it was, so recalculateBoundingBox must follow for the box to cover the new frame.
 */
#include "engine/scene/SAnimatedMesh.h"

#include "engine/scene/CMeshBuffer.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

namespace travik::scene
{

SAnimatedMesh::SAnimatedMesh(const boost::intrusive_ptr<IMesh>& mesh, E_ANIMATED_MESH_TYPE type) : m_type(type)
{
    // A null mesh is kept out of the list because recalculateBoundingBox dereferences its frames
    // unchecked.
    if (mesh != nullptr)
    {
        m_frames.push_back(mesh);
    }
    recalculateBoundingBox();
}

boost::intrusive_ptr<IMesh> SAnimatedMesh::clone() const
{
    // Starts with an empty list, then takes the box as it stands instead of recalculating it, so a
    // box set by hand survives cloning.
    boost::intrusive_ptr<SAnimatedMesh> copy(new SAnimatedMesh(nullptr, getMeshType()));
    copy->m_box = m_box;
    copy->m_frames = m_frames;
    return copy;
}

std::uint32_t SAnimatedMesh::getMeshBufferCount() const
{
    const IMesh* frame = firstFrame();
    return frame != nullptr ? frame->getMeshBufferCount() : 0;
}

boost::intrusive_ptr<CMeshBuffer> SAnimatedMesh::getMeshBuffer(std::uint32_t index) const
{
    const IMesh* frame = firstFrame();
    return frame != nullptr ? frame->getMeshBuffer(index) : nullptr;
}

boost::intrusive_ptr<video::CMaterial> SAnimatedMesh::getMaterial(std::uint32_t index) const
{
    const IMesh* frame = firstFrame();
    return frame != nullptr ? frame->getMaterial(index) : nullptr;
}

boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
SAnimatedMesh::getMaterialVertexAttributeMap(std::uint32_t index) const
{
    const IMesh* frame = firstFrame();
    return frame != nullptr ? frame->getMaterialVertexAttributeMap(index) : nullptr;
}

void SAnimatedMesh::setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                                const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map)
{
    // The call reaches the frame object itself, which clones share; without frames it does
    // nothing.
    if (!m_frames.empty())
    {
        m_frames.front()->setMaterial(index, material, map);
    }
}

boost::intrusive_ptr<IMesh> SAnimatedMesh::getMesh(std::int32_t frame, std::int32_t, std::int32_t, std::int32_t)
{
    // Callers may pass any frame number; one outside the list has no mesh.
    if (frame < 0 || static_cast<std::uint32_t>(frame) >= m_frames.size())
    {
        return nullptr;
    }
    return m_frames[static_cast<std::size_t>(frame)];
}

void SAnimatedMesh::recalculateBoundingBox()
{
    m_box = core::aabbox3d<float>(0, 0, 0, 0, 0, 0);
    if (m_frames.empty())
    {
        return;
    }
    // Starting from a real box keeps the origin out of the union: frames spanning 5 to 6 and 7 to
    // 8 on an axis give 5 to 8, not 0 to 8.
    m_box = m_frames.front()->getBoundingBox();
    for (std::size_t i = 1; i < m_frames.size(); ++i)
    {
        m_box.addInternalBox(m_frames[i]->getBoundingBox());
    }
}

} // namespace travik::scene
