#pragma once

#include "engine/collada/ColladaMeshBuffer.h"
#include "engine/collada/IColladaMesh.h"

#include <boost/intrusive_ptr.hpp>

#include <vector>

namespace travik::video
{
class CMaterial;
class CMaterialVertexAttributeMap;
} // namespace travik::video

namespace travik::collada
{

// A static mesh of a geometry record: one entry per part of the mesh record,
// each with the material and attribute map the scene gives it. A part that
// cannot be drawn keeps its place with no mesh buffer, so materials stay
// bound by part index.
class CMesh : public IMesh
{
public:
    struct SBuffer
    {
        boost::intrusive_ptr<scene::CMeshBuffer> meshBuffer;
        boost::intrusive_ptr<video::CMaterial> material;
        boost::intrusive_ptr<video::CMaterialVertexAttributeMap> attributeMap;
    };

    // With sharing, the parts' mesh buffers are kept in the file and reused
    // by every mesh of the geometry built with sharing.
    CMesh(const CColladaDatabase& database, video::IVideoDriver* driver, const SGeometry* geometry,
          const SBufferConfig& vertexConfig, const SBufferConfig& indexConfig, bool sharing);
    // The copy shares buffers, materials and maps but not the id.
    CMesh(const CMesh& other);
    ~CMesh() override;

    boost::intrusive_ptr<scene::IMesh> clone() const override;
    std::uint32_t getMeshBufferCount() const override { return static_cast<std::uint32_t>(m_buffers.size()); }
    boost::intrusive_ptr<scene::CMeshBuffer> getMeshBuffer(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
    getMaterialVertexAttributeMap(std::uint32_t index) const override;
    void setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map) override;
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    void setBoundingBox(const core::aabbox3d<float>& box) override { m_box = box; }
    E_TYPE getType() const override { return ET_STATIC; }

private:
    std::vector<SBuffer> m_buffers;
    core::aabbox3d<float> m_box;
};

} // namespace travik::collada
