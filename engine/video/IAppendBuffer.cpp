/*
 * Opens and closes the client-memory mappings of the vertex and index buffers as a pair, rolling
 * back a half-open result so that isMapped, which tests the vertex pointer alone, also answers for
 * the index buffer.
 */
#include "engine/video/IAppendBuffer.h"

namespace travik::video
{

bool IAppendBuffer::map()
{
    void* vertices = VertexBuffer->map(EBMA_WRITE_CLIENT);
    void* indices = IndexBuffer->map(EBMA_WRITE_CLIENT);
    if (vertices != nullptr && indices != nullptr)
    {
        MappedVertices = static_cast<std::uint8_t*>(vertices);
        MappedIndices = static_cast<std::uint8_t*>(indices);
        return true;
    }
    if (vertices != nullptr)
    {
        VertexBuffer->unmap();
    }
    if (indices != nullptr)
    {
        IndexBuffer->unmap();
    }
    return false;
}

void IAppendBuffer::unmap()
{
    if (!isMapped())
    {
        return;
    }
    VertexBuffer->unmap();
    IndexBuffer->unmap();
    MappedVertices = nullptr;
    MappedIndices = nullptr;
}

} // namespace travik::video
