/*
 * Manages the lifetime of a mesh buffer: it takes over the stream set, copies the primitive stream
 * and deletes the driver binding at the end.
 */
#include "engine/scene/CMeshBuffer.h"

#include "engine/video/CDriverBinding.h"

namespace travik::scene
{

CMeshBuffer::CMeshBuffer(boost::intrusive_ptr<video::CVertexStreams> streams,
                         const video::CPrimitiveStream& primitives, std::uint8_t tag)
    : IReferenceCounted(0), vertexStreams(std::move(streams)), primitiveStream(primitives), flag(tag)
{
}

CMeshBuffer::~CMeshBuffer()
{
    // Needs the full type from CDriverBinding.h, as the header only forward-declares it.
    delete binding;
}

boost::intrusive_ptr<CMeshBuffer> CMeshBuffer::clone() const
{
    // A buffer without a stream set gives a clone without one.
    auto streams = vertexStreams ? vertexStreams->clone() : nullptr;
    return boost::intrusive_ptr<CMeshBuffer>(new CMeshBuffer(std::move(streams), primitiveStream, flag));
}

} // namespace travik::scene
