#pragma once

#include "engine/scene/CMeshBuffer.h"
#include "engine/video/IAppendBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{

// A mesh buffer of fixed byte capacity into which batched geometry is
// appended: one vertex and one index buffer, filled from the start and
// emptied as a whole. Its vertex streams are those the bakes write through;
// its primitive stream always reads the index buffer from offset 0 as 16-bit
// triangles. Starts without a reference, like every mesh buffer.
class CAppendMeshBuffer : public CMeshBuffer, public video::IAppendBuffer
{
public:
    // The driver makes both buffers with the usage; stream slot s of the
    // mesh is the stream of attribute s when the mask holds every attribute.
    CAppendMeshBuffer(std::uint32_t vertexCapacity, std::uint32_t indexCapacity, video::IVideoDriver* driver,
                      video::E_BUFFER_USAGE usage, std::uint32_t attributeMask);
    ~CAppendMeshBuffer() override;

    video::CVertexStreams& getVertexStreams() override { return *vertexStreams; }
    video::CPrimitiveStream& getPrimitiveStream() override { return primitiveStream; }
    void configureStream(std::uint8_t slot, std::int32_t offset, video::E_VERTEX_ATTRIBUTE_VALUE_TYPE type,
                         std::uint16_t count) override;
    void adjustStride(std::uint16_t stride) override;
    void reset() override;
    void grabAppendBuffer() const override { grab(); }
    void dropAppendBuffer() const override { drop(); }

    // Ends the mapping and gives both buffers new sizes without client data;
    // the capacities follow, so nothing is appended past the new ends.
    void resize(std::uint32_t vertexBytes, std::uint32_t indexBytes);
    // New vertex streams with the configured layout over another buffer that
    // holds a copy of the used vertex bytes at its start.
    boost::intrusive_ptr<video::CVertexStreams>
    allocateConfiguredVertexStreams(const boost::intrusive_ptr<video::IBuffer>& buffer) const;
};

// Both bases know how to count references; the mesh buffer's count is the one.
inline void intrusive_ptr_add_ref(const CAppendMeshBuffer* buffer)
{
    buffer->grab();
}

inline void intrusive_ptr_release(const CAppendMeshBuffer* buffer)
{
    buffer->drop();
}

} // namespace travik::scene
