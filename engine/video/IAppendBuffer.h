#pragma once

#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector3d.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/EVertexAttribute.h"
#include "engine/video/IBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace travik
{
class IBatchBaker;
} // namespace travik

namespace travik::video
{

class IShader;
class IVideoDriver;

// What the driver's batching path sees of a mesh of fixed byte capacity into
// which the vertices and 16-bit triangle indices of many small draws are
// appended, then drawn with one call. A batch baker lays out its interleaved
// vertex format; the driver maps it once per batch, advances the used sizes
// and empties it after drawing. The geometry batching module implements it.
class IAppendBuffer
{
public:
    virtual ~IAppendBuffer() = default;

    // The mesh that bakes write through and that is drawn.
    virtual CVertexStreams& getVertexStreams() = 0;
    virtual CPrimitiveStream& getPrimitiveStream() = 0;

    // Lays the stream of a slot into the vertex buffer at a byte offset of
    // the vertex and records the slot.
    virtual void configureStream(std::uint8_t slot, std::int32_t offset, E_VERTEX_ATTRIBUTE_VALUE_TYPE type,
                                 std::uint16_t count) = 0;
    // Gives every configured stream the stride.
    virtual void adjustStride(std::uint16_t stride) = 0;
    // Ends the mapping, empties the buffer and forgets the layout.
    virtual void reset() = 0;

    // The reference count of the object that carries this interface.
    virtual void grabAppendBuffer() const = 0;
    virtual void dropAppendBuffer() const = 0;

    // Both used sizes to 0; the layout and the mapping stay.
    void clear()
    {
        VertexSize = 0;
        IndexSize = 0;
    }
    bool isMapped() const { return MappedVertices != nullptr; }
    // Maps both buffers for writing to their client copies; false, leaving
    // both unmapped, when either has no client copy to write to.
    bool map();
    // Unmaps both buffers when mapped and clears both pointers.
    void unmap();

    // Byte sizes: capacity and used part of each buffer.
    std::uint32_t VertexCapacity = 0;
    std::uint32_t VertexSize = 0;
    std::uint32_t IndexCapacity = 0;
    std::uint32_t IndexSize = 0;
    // Bytes per vertex of the configured layout (1 until one is set) and per
    // index.
    std::uint32_t VertexStride = 1;
    std::uint32_t IndexStride = 2;
    std::uint8_t* MappedVertices = nullptr;
    std::uint8_t* MappedIndices = nullptr;
    boost::intrusive_ptr<IBuffer> VertexBuffer;
    boost::intrusive_ptr<IBuffer> IndexBuffer;
    // The slots configureStream set, in call order.
    std::vector<std::uint8_t> ConfiguredStreams;
};

inline void intrusive_ptr_add_ref(const IAppendBuffer* buffer)
{
    buffer->grabAppendBuffer();
}

inline void intrusive_ptr_release(const IAppendBuffer* buffer)
{
    buffer->dropAppendBuffer();
}

// What spatial clustering works on: elements of an identifier (a triangle
// number) and a box, and clusters of identifiers by key, walked in
// ascending key order.
using SClusterElement = std::pair<std::uint32_t, core::aabbox3d<float>>;
using ClusterElementList = std::vector<SClusterElement>;
using ClusterMap = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// Makes the objects of the geometry batching module that the driver and the
// shader manager use without depending on that module. Whoever creates a
// driver installs one before initImplementationDependentData.
class IBatchingFactory
{
public:
    virtual ~IBatchingFactory() = default;

    // An append buffer whose two buffers the driver creates with the usage.
    virtual boost::intrusive_ptr<IAppendBuffer> createAppendBuffer(std::uint32_t vertexCapacity,
                                                                   std::uint32_t indexCapacity,
                                                                   IVideoDriver* driver, E_BUFFER_USAGE usage,
                                                                   std::uint32_t attributeMask) const = 0;
    // The baker that batches draws of the shader.
    virtual boost::intrusive_ptr<IBatchBaker> createBatchBaker(const IShader* shader) const = 0;
    // Cuts the elements into clusters of the grid cells of their centres.
    // Without an implementation nothing is cut.
    virtual void clusterByGrid(ClusterMap& clusters, const ClusterElementList& elements,
                               const core::vector3d<float>& cellSize) const
    {
    }
    // Cuts the elements into clusters of about perCluster vertices of
    // nearest neighbours; bounds holds every element.
    virtual void clusterByNeighbours(ClusterMap& clusters, const ClusterElementList& elements,
                                     std::uint32_t perCluster, const core::aabbox3d<float>& bounds) const
    {
    }
};

} // namespace travik::video
