/*
 * Builds a static mesh from a geometry record, turning each part of its mesh record into an entry
 * with a mesh buffer. Materials and attribute maps start out null and are filled in later through
 * setMaterial. The constructor fixes the number and order of entries, and the getters read them by
 * that same part index.
 */
#include "engine/collada/CColladaMesh.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

namespace travik::collada
{

void IMesh::setTransform(video::IVideoDriver* driver, const core::matrix4& matrix)
{
    driver->setTransform(video::ETS_WORLD, matrix);
}

// A missing file, geometry or mesh record ends construction early, leaving no entries and the box
// from -1 to 1.
CMesh::CMesh(const CColladaDatabase& database, video::IVideoDriver* driver, const SGeometry* geometry,
             const SBufferConfig& vertexConfig, const SBufferConfig& indexConfig, bool sharing)
    : IMesh(database), m_box(-1, -1, -1, 1, 1, 1)
{
    CResFile* file = database.getResFile();
    if (!file || !geometry)
    {
        return;
    }
    setObjectUID(file->getString(geometry->id));
    const SMesh* mesh = file->get(geometry->mesh.as<SMesh>());
    if (!mesh)
    {
        return;
    }
    const std::span<const SMeshBuffer> parts = file->get(mesh->buffers);
    m_buffers.reserve(parts.size());
    for (std::uint32_t i = 0; i < parts.size(); ++i)
    {
        // The part record's address is the key, so two sharing meshes of one geometry find the
        // same buffer.
        boost::intrusive_ptr<scene::CMeshBuffer> buffer = sharing ? file->getMeshBuffer(&parts[i]) : nullptr;
        if (!buffer)
        {
            buffer = createMeshBuffer(driver, *file, *mesh, i, vertexConfig, indexConfig);
            // A failed build is not stored, so the next sharing mesh tries again.
            if (sharing && buffer)
            {
                file->setMeshBuffer(&parts[i], buffer);
            }
        }
        // If the second of three parts fails, the count is still 3 and index 2 still means the
        // third part.
        m_buffers.push_back({buffer, nullptr, nullptr});
    }
    const float* b = mesh->boundingBox;
    m_box = core::aabbox3d<float>(b[0], b[1], b[2], b[3], b[4], b[5]);
}

CMesh::CMesh(const CMesh& other) : IMesh(other.m_database), m_buffers(other.m_buffers), m_box(other.m_box) {}

CMesh::~CMesh() = default;

boost::intrusive_ptr<scene::IMesh> CMesh::clone() const
{
    // The entries themselves are copied, so setMaterial on the clone leaves this mesh's materials
    // alone.
    return new CMesh(*this);
}

boost::intrusive_ptr<scene::CMeshBuffer> CMesh::getMeshBuffer(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].meshBuffer : nullptr;
}

boost::intrusive_ptr<video::CMaterial> CMesh::getMaterial(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].material : nullptr;
}

boost::intrusive_ptr<video::CMaterialVertexAttributeMap> CMesh::getMaterialVertexAttributeMap(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].attributeMap : nullptr;
}

void CMesh::setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                        const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map)
{
    if (index < m_buffers.size())
    {
        m_buffers[index].material = material;
        m_buffers[index].attributeMap = map;
    }
}

} // namespace travik::collada
