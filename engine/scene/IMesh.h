#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/aabbox3d.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterial;
class CMaterialVertexAttributeMap;
} // namespace travik::video

namespace travik::scene
{

class CMeshBuffer;

// Geometry a node draws: an ordered list of mesh buffers, each with its own
// material and vertex-attribute map, and one bounding box.
class IMesh : public IReferenceCounted
{
public:
    IMesh() : IReferenceCounted(0) {}

    virtual boost::intrusive_ptr<IMesh> clone() const = 0;
    virtual std::uint32_t getMeshBufferCount() const = 0;
    // Null for an index not below the count.
    virtual boost::intrusive_ptr<CMeshBuffer> getMeshBuffer(std::uint32_t index) const = 0;
    virtual boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const = 0;
    virtual boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
    getMaterialVertexAttributeMap(std::uint32_t index) const = 0;
    // Replaces both, null included; nothing for an index not below the count.
    virtual void setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                             const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map) = 0;
    virtual const core::aabbox3d<float>& getBoundingBox() const = 0;
    virtual void setBoundingBox(const core::aabbox3d<float>& box) = 0;
    virtual const void* getUserProperty() const { return nullptr; }
};

} // namespace travik::scene
