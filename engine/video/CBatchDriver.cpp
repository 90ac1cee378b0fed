/*
 * Collects draws into large append buffers instead of rendering them, and hands each finished
 * batch to a callback. A draw enters through thisAppendBatch, which may cut its triangles into
 * clusters with vertex and index buffers of their own, and each resulting chunk goes to
 * appendChunk. There it is checked, given room and baked behind what the current append buffer
 * already holds. flush ends a batch: it calls EndOfBatchCallback if there are vertices and empties
 * the buffer for the next. An append buffer, a baker and a batch material must be current before a
 * draw, or its chunks are dropped with a warning.
 */
#include "engine/video/CBatchDriver.h"

#include "engine/core/Printer.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/IAppendBuffer.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/IBatchBaker.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace travik::video
{

namespace
{

// Caps a batch at 65535 vertices, so the highest vertex number is 65534 and fits a 16-bit index.
constexpr std::uint32_t MaxBatchVertexCount = 0xFFFF;
// Marks a source vertex that the cluster has not taken yet. Real cluster numbers stay below 65536,
// so they cannot collide with it.
constexpr std::uint32_t NotCopied = 0xFFFFFFFFu;

// The draw's index values, when its index buffer holds them all.
const std::uint16_t* mapIndices(const CPrimitiveStream& primitives, std::uint32_t count)
{
    // A result other than null leaves the index buffer mapped, and the caller must unmap it. Each
    // null return needs no unmap.
    if (primitives.IndexBuffer == nullptr || primitives.IndexType != EIT_16BIT)
    {
        return nullptr;
    }
    // Two bytes per index, summed in 64 bits so that a large offset or count cannot wrap round and
    // pass the test. Offset 6 with 3 indices ends at byte 12.
    const std::uint64_t end = std::uint64_t{primitives.Offset} + 2 * std::uint64_t{count};
    if (end > primitives.IndexBuffer->getSize())
    {
        return nullptr;
    }
    const void* data = primitives.IndexBuffer->map(EBRMA_READ);
    if (data == nullptr)
    {
        return nullptr;
    }
    return reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(data) + primitives.Offset);
}

// The number of indices the primitives read.
std::uint32_t getIndicesRead(const CPrimitiveStream& primitives)
{
    const std::uint32_t p = primitives.getPrimitiveCount();
    switch (primitives.PrimitiveType)
    {
    case EPT_TRIANGLE_STRIP:
    case EPT_TRIANGLE_FAN:
        // Each triangle after the first adds one index: 4 triangles read 6 indices as a strip or
        // fan and 12 as a list. The case without primitives is separate because 0 + 2 would read
        // two indices.
        return p == 0 ? 0 : p + 2;
    default:
        return 3 * p;
    }
}

bool isTriangleType(E_PRIMITIVE_TYPE type)
{
    return type == EPT_TRIANGLE_STRIP || type == EPT_TRIANGLE_FAN || type == EPT_TRIANGLES;
}

void logDropped(const char* reason)
{
    os::Printer::log("Batch compile left a draw out", reason, ELL_WARNING);
}

} // namespace

// Tells whether the streams are the fields of one vertex structure, so that a vertex can be copied
// in one piece, and finds where that structure starts. Streams without a buffer are ignored,
// except that the first must have one. On false minOffset is 0.
bool isVertexStreamHomolaced(const CVertexStreams& streams, std::int32_t& minOffset)
{
    minOffset = 0;
    const SVertexStream* first = streams.getStreams();
    if (first == streams.getStreamsEnd() || first->Buffer == nullptr)
    {
        return false;
    }
    const std::uint32_t stride = first->Stride;
    std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
    std::int64_t largest = std::numeric_limits<std::int64_t>::min();
    std::uint32_t largestSize = 0;
    for (const SVertexStream* stream = first; stream != streams.getStreamsEnd(); ++stream)
    {
        if (stream->Buffer == nullptr)
        {
            continue;
        }
        // Streams of equal stride in other buffers are not interleaved with
        // the first.
        if (stream->Stride != stride || stream->Buffer != first->Buffer)
        {
            return false;
        }
        // Offsets are taken as signed and widened to 64 bits, so the difference below cannot
        // overflow.
        const std::int64_t offset = static_cast<std::int32_t>(stream->Offset);
        smallest = std::min(smallest, offset);
        if (offset > largest)
        {
            largest = offset;
            largestSize = stream->getValueSize();
        }
    }
    // The fields from the lowest offset to the end of the highest must fit in one stride. Offsets
    // 0, 12 and 24 with a last value of 8 bytes span 32 and pass with stride 32. Arrays stored one
    // after another, say at 0 and 12000, fail.
    if (largest - smallest + largestSize > stride)
    {
        return false;
    }
    minOffset = static_cast<std::int32_t>(smallest);
    return true;
}

// One piece of a draw, ready for appendChunk: either the whole draw or a single cluster. The
// counted reference keeps a cluster's cloned streams alive until the chunk has been appended.
struct CBatchDriver::SChunk
{
    boost::intrusive_ptr<const CVertexStreams> Streams;
    CPrimitiveStream Primitives;
};

CBatchDriver::CBatchDriver(std::uint32_t vertexCapacity, std::uint32_t indexCapacity, IVideoDriver* driver)
    : CNullDriver(driver), VertexCapacity(vertexCapacity), IndexCapacity(indexCapacity)
{
    setOption(EVDO_BATCHING, true);
    // Takes over the target driver's features, so a query here answers as the driver that will
    // render the batches would. The driver must not be null.
    for (std::uint32_t feature = 0; feature < EVDF_COUNT; ++feature)
    {
        const auto f = static_cast<E_VIDEO_DRIVER_FEATURE>(feature);
        setFeature(f, driver->queryFeature(f));
    }
    setBatchingFactory(driver->getBatchingFactory());
}

CBatchDriver::~CBatchDriver()
{
    CompileInfo = scene::SCompileInfo();
}

// The binding is ignored, because nothing is drawn now; the geometry just joins the current batch.
void CBatchDriver::draw(const CVertexStreams& streams, const CPrimitiveStream& primitives, CDriverBinding**,
                        const scene::CMeshBuffer* meshBuffer)
{
    thisAppendBatch(streams, primitives, meshBuffer);
}

std::uint32_t CBatchDriver::thisAppendBatch(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                                            const scene::CMeshBuffer* meshBuffer)
{
    bool split = true;
    if (SplitSegmentChoiceCallback != nullptr)
    {
        // CompileInfo points at the caller's primitives, so the callback may use them during the
        // call but must not keep the pointer.
        CompileInfo = {boost::intrusive_ptr<const CVertexStreams>(&streams), &primitives, meshBuffer};
        split = SplitSegmentChoiceCallback->canSplit(nullptr, nullptr, CompileInfo);
    }
    // Two ways to cut: by a byte budget per cluster, or by a grid in which one axis other than
    // zero is enough. With neither set the draw stays whole.
    const bool wanted = UseClusterBudget
                            ? ClusterVertexBytes != 0
                            : (GridCellSize.x != 0.0f || GridCellSize.y != 0.0f || GridCellSize.z != 0.0f);
    ClusterMap clusters;
    ClusterElementList elements;
    const SVertexStream* position = streams.getStreams();
    // Only 16-bit triangle lists with float positions are cut; other draws
    // go whole.
    const bool splittable =
        split && wanted && BatchingFactory != nullptr && primitives.PrimitiveType == EPT_TRIANGLES &&
        position != streams.getStreamsEnd() && position->Attribute == EVA_POSITION &&
        position->ValueType == EVAVT_FLOAT && position->ComponentCount >= 3 && position->Buffer != nullptr;
    const std::uint32_t triangleCount = primitives.getPrimitiveCount();
    const std::uint16_t* indices = splittable ? mapIndices(primitives, 3 * triangleCount) : nullptr;
    if (indices != nullptr)
    {
        std::uint32_t highest = 0;
        for (std::uint32_t i = 0; i < 3 * triangleCount; ++i)
        {
            highest = std::max<std::uint32_t>(highest, indices[i]);
        }
        // Every stream must hold every vertex the triangles name, or the
        // clusters would read past a buffer.
        bool readable = triangleCount != 0;
        for (const SVertexStream* stream = streams.getStreams();
             readable && stream != streams.getStreamsEnd(); ++stream)
        {
            // Vertices are numbered from 0, so a highest index of 99 means that 100 must be
            // present.
            readable = stream->Buffer == nullptr || stream->holdsVertices(0, highest + 1);
        }
        const auto* positions =
            readable ? static_cast<const std::uint8_t*>(position->mapBuffer(EBRMA_READ)) : nullptr;
        if (positions != nullptr)
        {
            constexpr float Largest = std::numeric_limits<float>::max();
            // The box starts inside out, with its minimum above its maximum, so the first point
            // added sets both edges.
            core::aabbox3d<float> overall(Largest, Largest, Largest, -Largest, -Largest, -Largest);
            elements.reserve(triangleCount);
            for (std::uint32_t t = 0; t < triangleCount; ++t)
            {
                core::aabbox3d<float> box(Largest, Largest, Largest, -Largest, -Largest, -Largest);
                for (std::uint32_t k = 0; k < 3; ++k)
                {
                    float v[3];
                    // Copied bytewise because the stride need not keep the floats aligned; the
                    // index is widened first so that the product cannot wrap in 32 bits.
                    std::memcpy(v, positions + std::size_t{indices[3 * t + k]} * position->Stride, sizeof v);
                    box.addInternalPoint(core::vector3d<float>(v[0], v[1], v[2]));
                }
                elements.emplace_back(t, box);
                overall.addInternalPoint(box.minEdge);
                overall.addInternalPoint(box.maxEdge);
            }
            // The positions are no longer needed: clustering works on the boxes, and the streams
            // are mapped afresh for copying.
            position->unmapBuffer();
            if (UseClusterBudget)
            {
                const std::uint64_t n = primitives.VertexEnd > primitives.VertexStart
                                            ? primitives.VertexEnd - primitives.VertexStart
                                            : 0;
                // The number of clusters the budget asks for. 1000 vertices of 32 bytes with a
                // budget of 8000 give m = 4 and so 250 vertices per cluster. With m at 0 or 1 the
                // map stays empty and the draw goes whole.
                const std::uint64_t m = n * position->Stride / ClusterVertexBytes;
                if (m > 1)
                {
                    BatchingFactory->clusterByNeighbours(clusters, elements,
                                                         static_cast<std::uint32_t>(n / m), overall);
                }
            }
            else
            {
                BatchingFactory->clusterByGrid(clusters, elements, GridCellSize);
            }
        }
    }

    std::vector<SChunk> chunks;
    // Also reached when the draw could not be cut or its buffers could not be read; the caller's
    // own streams are then used without copying.
    if (clusters.size() <= 1)
    {
        chunks.push_back({boost::intrusive_ptr<const CVertexStreams>(&streams), primitives});
    }
    else
    {
        std::int32_t minOffset = 0;
        const bool interleaved = isVertexStreamHomolaced(streams, minOffset);
        // Source bases per stream, mapped once for all clusters.
        std::vector<const std::uint8_t*> bases;
        for (const SVertexStream* stream = streams.getStreams(); stream != streams.getStreamsEnd(); ++stream)
        {
            bases.push_back(stream->Buffer != nullptr
                                ? static_cast<const std::uint8_t*>(stream->mapBuffer(EBRMA_READ))
                                : nullptr);
        }
        // Maps source vertex numbers to cluster numbers, with one entry for each 16-bit value. It
        // lives outside the loop so that the clusters reuse its memory.
        std::vector<std::uint32_t> remap;
        for (const auto& [key, triangles] : clusters)
        {
            boost::intrusive_ptr<CVertexStreams> clone = streams.clone();
            std::uint32_t stride = 0;
            if (interleaved)
            {
                stride = streams.getStreams()->Stride;
            }
            else
            {
                // Separate streams are packed into one vertex in stream order. Values of 12, 12
                // and 8 bytes get offsets 0, 12 and 24 and a stride of 32. The copy loop below
                // must follow the same order.
                for (SVertexStream* stream = clone->getStreams(); stream != clone->getStreamsEnd(); ++stream)
                {
                    stream->Offset = stride;
                    stride += stream->Buffer != nullptr ? stream->getValueSize() : 0;
                }
            }
            // Sized for the worst case, in which no triangle shares a vertex: 100 triangles with
            // stride 32 take 9600 vertex bytes, and 600 index bytes at three 2-byte indices each.
            // The sums are 64-bit because the buffers take 32-bit sizes.
            const std::uint64_t vertexBytes = std::uint64_t{3} * triangles.size() * stride;
            const std::uint64_t indexBytes = std::uint64_t{6} * triangles.size();
            if (vertexBytes > 0xFFFFFFFFu || indexBytes > 0xFFFFFFFFu)
            {
                logDropped("a cluster is too large");
                continue;
            }
            // Shared vertices leave the end of this buffer unused, and it stays zero. VertexCount
            // and VertexEnd later tell how much is filled.
            boost::intrusive_ptr<IBuffer> vertexBuffer =
                createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, static_cast<std::uint32_t>(vertexBytes),
                             new std::uint8_t[vertexBytes ? vertexBytes : 1](), true);
            boost::intrusive_ptr<IBuffer> indexBuffer =
                createBuffer(EBT_INDEX, EBU_CLIENT_ONLY, static_cast<std::uint32_t>(indexBytes),
                             new std::uint8_t[indexBytes ? indexBytes : 1](), true);
            for (SVertexStream* stream = clone->getStreams(); stream != clone->getStreamsEnd(); ++stream)
            {
                if (stream->Buffer == nullptr)
                {
                    continue;
                }
                stream->Buffer = vertexBuffer;
                if (interleaved)
                {
                    // Moves the structure to the start of the new buffer: with minOffset 100,
                    // offsets 100, 112 and 124 become 0, 12 and 24. The stride stays as it was.
                    stream->Offset =
                        static_cast<std::uint32_t>(static_cast<std::int32_t>(stream->Offset) - minOffset);
                }
                else
                {
                    // Has to wait for this second pass, since the packed stride is known only
                    // after all the values have been added up.
                    stream->Stride = static_cast<std::uint16_t>(stride);
                }
            }
            clone->updateHomogeneityInternal(true);

            auto* out = static_cast<std::uint8_t*>(vertexBuffer->getData());
            auto* outIndices = static_cast<std::uint16_t*>(indexBuffer->getData());
            // Cluster vertices are numbered in order of first use, each
            // copied once.
            remap.assign(std::size_t{0xFFFF} + 1, NotCopied);
            std::uint32_t copied = 0;
            for (const std::uint32_t t : triangles)
            {
                for (std::uint32_t k = 0; k < 3; ++k)
                {
                    const std::uint16_t v = indices[3 * t + k];
                    // Source indices 7, 9, 7 become 0, 1, 0 and copy two vertices. The table is
                    // refilled for each cluster, so a vertex on a border is copied into both.
                    if (remap[v] == NotCopied)
                    {
                        remap[v] = copied++;
                        if (interleaved)
                        {
                            std::memcpy(out, bases[0] + minOffset + std::size_t{v} * stride, stride);
                            out += stride;
                        }
                        else
                        {
                            std::size_t s = 0;
                            for (const SVertexStream* stream = streams.getStreams();
                                 stream != streams.getStreamsEnd(); ++stream, ++s)
                            {
                                if (bases[s] == nullptr)
                                {
                                    continue;
                                }
                                const std::uint32_t size = stream->getValueSize();
                                std::memcpy(out, bases[s] + std::size_t{v} * stream->Stride, size);
                                out += size;
                            }
                        }
                    }
                    *outIndices++ = static_cast<std::uint16_t>(remap[v]);
                }
            }
            clone->VertexCount = copied;
            SChunk chunk;
            chunk.Streams = clone;
            chunk.Primitives.IndexBuffer = indexBuffer;
            chunk.Primitives.Offset = 0;
            chunk.Primitives.IndexCount = static_cast<std::uint32_t>(3 * triangles.size());
            chunk.Primitives.VertexStart = 0;
            // The end is exclusive, and the new numbers run from 0 to copied - 1, so the range
            // check in appendChunk holds for each cluster.
            chunk.Primitives.VertexEnd = copied;
            chunk.Primitives.IndexType = EIT_16BIT;
            chunk.Primitives.PrimitiveType = EPT_TRIANGLES;
            chunks.push_back(std::move(chunk));
        }
        std::size_t s = 0;
        for (const SVertexStream* stream = streams.getStreams(); stream != streams.getStreamsEnd();
             ++stream, ++s)
        {
            if (bases[s] != nullptr)
            {
                stream->unmapBuffer();
            }
        }
    }
    if (indices != nullptr)
    {
        // Must come before the chunks are appended: an uncut draw still uses this index buffer,
        // and appendChunk maps it again.
        primitives.IndexBuffer->unmap();
    }

    for (const SChunk& chunk : chunks)
    {
        appendChunk(chunk, meshBuffer);
    }
    return 0;
}

bool CBatchDriver::fits(const IAppendBuffer& buffer, std::uint32_t vertices, std::uint32_t triangles) const
{
    // The tests guard the arithmetic below: a zero stride would divide by zero, and a size above
    // its capacity would wrap to a huge free space.
    if (buffer.VertexStride == 0 || buffer.IndexStride == 0 || buffer.VertexSize > buffer.VertexCapacity ||
        buffer.IndexSize > buffer.IndexCapacity)
    {
        return false;
    }
    // Sizes and capacities are in bytes. With capacity 3200, size 3000 and stride 32, 200 bytes
    // are free, enough for 6 vertices. The last test keeps the batch within 16-bit indices even
    // when there is more room.
    return (buffer.VertexCapacity - buffer.VertexSize) / buffer.VertexStride >= vertices &&
           (buffer.IndexCapacity - buffer.IndexSize) / buffer.IndexStride >= std::uint64_t{3} * triangles &&
           std::uint64_t{buffer.VertexSize / buffer.VertexStride} + vertices <= MaxBatchVertexCount;
}

void CBatchDriver::appendChunk(const SChunk& chunk, const scene::CMeshBuffer* meshBuffer)
{
    const CPrimitiveStream& primitives = chunk.Primitives;
    // Quads would reserve an index range that the baker never writes.
    if (!isTriangleType(primitives.PrimitiveType) || primitives.IndexType != EIT_16BIT)
    {
        return;
    }
    IAppendBuffer* buffer = CurrentAppendBuffer;
    if (buffer == nullptr || BatchBaker == nullptr || BatchMaterial == nullptr)
    {
        logDropped("no batch material is current");
        return;
    }
    // VertexEnd is exclusive; an empty or reversed range counts as 0 and the chunk is passed over.
    const std::uint32_t n =
        primitives.VertexEnd > primitives.VertexStart ? primitives.VertexEnd - primitives.VertexStart : 0;
    const std::uint32_t p = primitives.getPrimitiveCount();
    if (n == 0 || p == 0)
    {
        return;
    }
    // Every index must name a vertex of the chunk's range: the batch holds
    // only that range.
    const std::uint32_t read = getIndicesRead(primitives);
    const std::uint16_t* indices = mapIndices(primitives, read);
    if (indices == nullptr)
    {
        logDropped("its indices lie outside their buffer");
        return;
    }
    const bool inRange =
        std::all_of(indices, indices + read,
                    [&primitives](std::uint16_t index)
                    { return index >= primitives.VertexStart && index < primitives.VertexEnd; });
    primitives.IndexBuffer->unmap();
    if (!inRange)
    {
        logDropped("an index lies outside its vertex range");
        return;
    }
    bool takesColour = false;
    if (closesBatchOfOtherColourKind(*chunk.Streams, getBatchAttributeTable(*chunk.Streams), takesColour))
    {
        // A batch holds draws of one colour kind, so the other kind closes it first.
        flush();
    }
    // Stored only after that flush, so the closing batch is handed on with its own value still in
    // place.
    BatchTakesMaterialColour = takesColour;
    if (!fits(*buffer, n, p))
    {
        // Ending the batch makes room, and a second test then shows whether the chunk fits at all.
        flush();
        // The flush may have given the buffer to a new layout; a chunk that
        // an empty buffer cannot hold either is left out.
        if (!fits(*buffer, n, p))
        {
            ++DroppedChunks;
            logDropped("it does not fit an empty batch");
            return;
        }
    }
    // Mapped only when something is to be written. flush unmaps the buffer, so the first chunk of
    // a new batch maps it again.
    if (!buffer->isMapped() && !buffer->map())
    {
        logDropped("the batch buffer cannot be written");
        return;
    }
    // The counts come back from the byte sizes: 960 bytes with stride 32 are 30 vertices, and 180
    // bytes of 2-byte indices are 30 triangles.
    const std::uint32_t usedVertices = buffer->VertexSize / buffer->VertexStride;
    const std::uint32_t usedTriangles = buffer->IndexSize / buffer->IndexStride / 3;
    BatchBaker->bake(*chunk.Streams, primitives, BatchSourceCopy, BatchSourceTechnique,
                     getBatchAttributeTable(*chunk.Streams), buffer->getVertexStreams(),
                     buffer->getPrimitiveStream(), BatchMaterial.get(),
                     BatchBaker->getVertexAttributeMap()->getStreamIndices(), this, primitives.VertexStart,
                     primitives.VertexEnd, 0, p, usedVertices, usedTriangles, 0xFFFFFFFFu);
    // The sizes move on only after baking. Adding 4 vertices and 2 triangles to the example gives
    // 1088 and 192 bytes.
    buffer->VertexSize = buffer->VertexStride * (usedVertices + n);
    // Three indices per triangle whatever the source type: a strip of 4 triangles reads 6 indices
    // but takes up 12 here, as fits has reckoned.
    buffer->IndexSize = buffer->IndexStride * 3 * (usedTriangles + p);
    // Reported once per chunk that went in, after the sizes were updated; dropped chunks are not
    // reported. The primitives pointer is good only during the call.
    if (SegmentCompileCallback != nullptr)
    {
        CompileInfo = {chunk.Streams, &primitives, meshBuffer};
        SegmentCompileCallback->onSegment(nullptr, nullptr, CompileInfo);
    }
}

void CBatchDriver::flush()
{
    IAppendBuffer* buffer = CurrentAppendBuffer;
    if (buffer == nullptr)
    {
        return;
    }
    // Unmapped before the callback gets the buffer, so writing has ended by then.
    buffer->unmap();
    if (EndOfBatchCallback != nullptr && buffer->VertexSize != 0)
    {
        // The callback keeps a copy of the material as it is now.
        const CBatchColourScope colour(*this);
        EndOfBatchCallback->onEndOfBatch(*buffer, BatchMaterial);
    }
    // Empties the buffer even when no callback is set. A callback must take what it needs before
    // it returns, because the same buffer then serves the next batch.
    buffer->clear();
}

void CBatchDriver::clearBatchingState()
{
    // Comes first because the flush passes BatchMaterial to the callback, which would otherwise
    // get null.
    flush();
    BatchBaker = nullptr;
    BatchMaterial = nullptr;
}

void CBatchDriver::addAppendBuffer(const boost::intrusive_ptr<IAppendBuffer>& buffer)
{
    AppendBuffers.push_back(buffer);
    CurrentAppendBufferIndex = static_cast<std::uint32_t>(AppendBuffers.size() - 1);
    // The newest buffer becomes the current one. This is a plain pointer; the list above holds the
    // reference that keeps it alive.
    CurrentAppendBuffer = buffer.get();
}

void CBatchDriver::releaseCompileState()
{
    if (CurrentAppendBuffer != nullptr)
    {
        // Unmaps without a flush, so vertices still pending do not reach EndOfBatchCallback from
        // here; call flush first to keep them. It has to precede the release, after which the
        // plain pointer may no longer be valid.
        CurrentAppendBuffer->unmap();
    }
    releaseAppendBuffers();
    BatchBaker = nullptr;
    // Lets go of the last streams reported and of the pointer to primitives that belonged to an
    // earlier draw.
    CompileInfo = scene::SCompileInfo();
}

} // namespace travik::video
