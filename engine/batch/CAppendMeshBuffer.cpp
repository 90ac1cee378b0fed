/*
 * Creates the vertex and index storage for appended geometry and keeps the vertex layout that
 * describes it. The constructor provides storage for both buffers at once; configureStream then
 * points single streams at the vertex buffer. adjustStride completes the configured streams, so it
 * has to come after them. The list of configured slots ties the steps together: the stride change,
 * reset and the layout copy for another buffer walk just those slots.
 */
#include "engine/batch/CAppendMeshBuffer.h"

#include "engine/video/IVideoDriver.h"

#include <bit>

namespace travik::scene
{

namespace
{

// Bits 0 to EVA_COUNT - 1; a count of 5 would give (1 << 5) - 1 = 31. The constructor masks with
// it so that no bit past the last attribute reaches the allocation.
constexpr std::uint32_t ValidAttributes = (1u << video::EVA_COUNT) - 1;

// Binds the buffer unless it is client-only, when the driver does not hold
// its storage yet or has not been handed its changes.
void bindUnlessClientOnly(video::IBuffer& buffer)
{
    if (buffer.getUsage() == video::EBU_CLIENT_ONLY)
    {
        return;
    }
    if (!buffer.hasFlags(video::EBF_DRIVER_OBJECT) || buffer.hasFlags(video::EBF_DIRTY))
    {
        buffer.bindImpl(false);
    }
}

// Makes sure somebody holds capacity bytes of storage: the driver, or else
// an owned client block.
void provideStorage(video::IBuffer& buffer, std::uint32_t capacity)
{
    bindUnlessClientOnly(buffer);
    if (buffer.hasFlags(video::EBF_DRIVER_OBJECT))
    {
        return;
    }
    // The trailing parentheses zero the block. The second bind then offers it to the driver,
    // unless the buffer is client-only.
    buffer.reset(capacity, new std::uint8_t[capacity](), true);
    bindUnlessClientOnly(buffer);
}

} // namespace

CAppendMeshBuffer::CAppendMeshBuffer(std::uint32_t vertexCapacity, std::uint32_t indexCapacity,
                                     video::IVideoDriver* driver, video::E_BUFFER_USAGE usage,
                                     std::uint32_t attributeMask)
    : CMeshBuffer(video::CVertexStreams::allocate(attributeMask & ValidAttributes), video::CPrimitiveStream{})
{
    VertexCapacity = vertexCapacity;
    IndexCapacity = indexCapacity;
    VertexBuffer = driver->createBuffer(video::EBT_VERTEX, usage, vertexCapacity, nullptr, true);
    IndexBuffer = driver->createBuffer(video::EBT_INDEX, usage, indexCapacity, nullptr, true);
    provideStorage(*VertexBuffer, vertexCapacity);
    provideStorage(*IndexBuffer, indexCapacity);
    primitiveStream.IndexBuffer = IndexBuffer;
    primitiveStream.IndexType = video::EIT_16BIT;
    primitiveStream.PrimitiveType = video::EPT_TRIANGLES;
}

CAppendMeshBuffer::~CAppendMeshBuffer()
{
    // Runs before members and bases are destroyed, while the buffers are still held.
    unmap();
}

void CAppendMeshBuffer::configureStream(std::uint8_t slot, std::int32_t offset,
                                        video::E_VERTEX_ATTRIBUTE_VALUE_TYPE type, std::uint16_t count)
{
    video::CVertexStreams& streams = *vertexStreams;
    if (slot >= streams.StreamCount)
    {
        return;
    }
    video::SVertexStream& stream = streams.getStreams()[slot];
    stream.Buffer = VertexBuffer;
    stream.Offset = static_cast<std::uint32_t>(offset);
    stream.ValueType = type;
    stream.ComponentCount = count;
    // The stride is known only when the whole vertex is laid out, so it stays 0 until
    // adjustStride.
    stream.Stride = 0;
    streams.updateHomogeneityInternal(false);
    ConfiguredStreams.push_back(slot);
}

void CAppendMeshBuffer::adjustStride(std::uint16_t stride)
{
    video::SVertexStream* streams = vertexStreams->getStreams();
    for (const std::uint8_t slot : ConfiguredStreams)
    {
        streams[slot].Stride = stride;
    }
    VertexStride = stride;
}

void CAppendMeshBuffer::reset()
{
    unmap();
    clear();
    video::SVertexStream* streams = vertexStreams->getStreams();
    // Has to run before the list is cleared, since the list tells which streams refer to the
    // vertex buffer.
    for (const std::uint8_t slot : ConfiguredStreams)
    {
        streams[slot].Buffer = nullptr;
    }
    vertexStreams->updateHomogeneityInternal(false);
    ConfiguredStreams.clear();
    ConfiguredStreams.shrink_to_fit();
}

void CAppendMeshBuffer::resize(std::uint32_t vertexBytes, std::uint32_t indexBytes)
{
    unmap();
    VertexBuffer->reset(vertexBytes, nullptr, true);
    IndexBuffer->reset(indexBytes, nullptr, true);
    VertexCapacity = vertexBytes;
    IndexCapacity = indexBytes;
}

boost::intrusive_ptr<video::CVertexStreams>
CAppendMeshBuffer::allocateConfiguredVertexStreams(const boost::intrusive_ptr<video::IBuffer>& buffer) const
{
    std::uint32_t mask = 0;
    for (const std::uint8_t slot : ConfiguredStreams)
    {
        // Slots serve as attribute numbers here. A slot configured twice sets the same bit again,
        // so the popcounts below count it once.
        mask |= video::getAttributeBit(slot);
    }
    boost::intrusive_ptr<video::CVertexStreams> streams = video::CVertexStreams::allocate(
        0, mask, static_cast<std::uint8_t>(std::popcount(mask & video::EVA_TEXCOORD_MASK)),
        static_cast<std::uint8_t>(std::popcount(mask)), nullptr, nullptr);
    const video::SVertexStream* own = vertexStreams->getStreams();
    for (const std::uint8_t slot : ConfiguredStreams)
    {
        const video::SVertexStream& source = own[slot];
        video::SVertexStream* target = streams->getStream(source.Attribute);
        if (target == streams->getStreamsEnd())
        {
            continue;
        }
        target->Buffer = buffer;
        target->Offset = source.Offset;
        target->ValueType = source.ValueType;
        target->ComponentCount = source.ComponentCount;
        target->Stride = source.Stride;
    }
    streams->updateHomogeneityInternal(false);
    // Counts the whole vertices in the used bytes: 640 bytes at stride 32 give 20. Without a
    // stride the count is 0 instead of a division by zero.
    streams->VertexCount = VertexStride != 0 ? VertexSize / VertexStride : 0;
    return streams;
}

} // namespace travik::scene
