#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CDriverBinding;
}

namespace travik::scene
{

// One drawable unit of geometry: a vertex-stream set, one primitive stream,
// and the driver's binding for it, made by the driver on the first draw.
class CMeshBuffer : public IReferenceCounted
{
public:
    // Starts without a reference; the creator's intrusive pointer takes the first.
    CMeshBuffer(boost::intrusive_ptr<video::CVertexStreams> vertexStreams,
                const video::CPrimitiveStream& primitiveStream, std::uint8_t flag = 0);
    ~CMeshBuffer() override;
    CMeshBuffer(const CMeshBuffer&) = delete;
    CMeshBuffer& operator=(const CMeshBuffer&) = delete;

    // A new buffer over a clone of the stream set (sharing its stream buffers)
    // and a copy of the primitive stream (sharing its index buffer), without
    // a binding.
    boost::intrusive_ptr<CMeshBuffer> clone() const;

    boost::intrusive_ptr<video::CVertexStreams> vertexStreams;
    video::CPrimitiveStream primitiveStream;
    // Owned; deleted with the buffer.
    video::CDriverBinding* binding = nullptr;
    // Set on the proxy buffers of skinned meshes; stored and restored by the
    // geometry files as it is.
    std::uint8_t flag = 0;
};

} // namespace travik::scene
