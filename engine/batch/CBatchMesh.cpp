/*
 * Keeps merged scene geometry as batches cut into segments, whose records sit in one flat array of
 * 8-byte words. A segment index never changes, while its record may move, so the table in
 * SegmentInfos translates the index to a batch and a place within it. Building goes addBatch,
 * addSegment, setBuffer and, for changeable geometry, setDynamicSource. Then sort reorders
 * batches, records and buffer contents and rewrites the table, and initStaticSegmentBoundingBoxes
 * measures the static segments. Later, updateSegmentContent rewrites one segment within its
 * reserved space, and getBoundingBox recomputes the whole box lazily.
 */
#include "engine/batch/CBatchMesh.h"

#include "engine/core/Printer.h"
#include "engine/core/Timer.h"
#include "engine/core/coreUtil.h"
#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/core/memory/memoryPools.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/IBatchBaker.h"
#include "engine/video/material/IShader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace travik::scene
{
namespace
{

// Placeholder for boxes that have not been computed yet.
constexpr core::aabbox3d<float> InitialBox(-1, -1, -1, 1, 1, 1);

// Rounds the in-memory record plus the extra bytes up to whole words, so records stay 8-byte
// aligned. With a 64-byte SSegment, a segmentSize of 44 gives 8 words, and 50 gives (64 + 6 + 7) /
// 8 = 9.
std::uint32_t recordWords(std::uint32_t segmentSize)
{
    // The comparison comes first because the unsigned subtraction would wrap for sizes below the
    // base.
    const std::size_t extra = segmentSize > CBatchMesh::BaseSegmentSize ? segmentSize - CBatchMesh::BaseSegmentSize : 0;
    return static_cast<std::uint32_t>((sizeof(CBatchMesh::SSegment) + extra + 7) / 8);
}

// The interleaved vertex bytes of a buffer's streams: the buffer, the byte
// offset of vertex 0 and the stride.
struct SVertexBytes
{
    video::IBuffer* Buffer = nullptr;
    std::uint32_t Base = 0;
    std::uint32_t Stride = 0;
};

// Expects the streams to interleave in one buffer with one stride: buffer and stride come from the
// last stream that has a buffer, the base from the lowest offset. Offsets 12, 0 and 24 give base
// 0. Without such a stream Buffer stays null, which repackGeometry tests.
SVertexBytes vertexBytes(const video::CVertexStreams& streams)
{
    SVertexBytes bytes;
    for (const video::SVertexStream* s = streams.getStreams(); s != streams.getStreamsEnd(); ++s)
    {
        if (s->Buffer == nullptr)
        {
            continue;
        }
        // The first usable stream sets the base unconditionally; compared with the initial 0, no
        // offset would ever be lower.
        if (bytes.Buffer == nullptr || s->Offset < bytes.Base)
        {
            bytes.Base = s->Offset;
        }
        bytes.Buffer = s->Buffer.get();
        bytes.Stride = s->Stride;
    }
    return bytes;
}

} // namespace

// A borrowed box is merely forgotten, an owned one is destroyed. Both fields are reset, so a
// second call does nothing.
void CBatchMesh::SSegment::releaseBoundingBox()
{
    if (OwnsBoundingBox != 0 && BoundingBox != nullptr)
    {
        memory::Aabbox3dfPool.destroy(const_cast<core::aabbox3d<float>*>(BoundingBox));
    }
    OwnsBoundingBox = 0;
    BoundingBox = nullptr;
}

// The assignment overwrites the box pointer, so a target that owns a box must release it
// beforehand.
void CBatchMesh::SSegment::clone(const SSegment& other)
{
    *this = other;
    // After the plain copy both records point to the same owned box; without a new one, it would
    // be given back to the pool twice.
    if (other.OwnsBoundingBox != 0 && other.BoundingBox != nullptr)
    {
        BoundingBox = memory::Aabbox3dfPool.construct(*other.BoundingBox);
    }
}

CBatchMesh::CBatchMesh(std::uint32_t segmentSize)
    : SegmentSize(std::max(segmentSize, BaseSegmentSize)), RecordWords(recordWords(segmentSize))
{
}

CBatchMesh::~CBatchMesh()
{
    // Records are raw words without destructors, so owned boxes and source links must be dealt
    // with explicitly.
    clear();
}

boost::intrusive_ptr<CMeshBuffer> CBatchMesh::getMeshBuffer(std::uint32_t index) const
{
    return index < Batches.size() ? Batches[index].MeshBuffer : nullptr;
}

boost::intrusive_ptr<video::CMaterial> CBatchMesh::getMaterial(std::uint32_t index) const
{
    return index < Batches.size() ? Batches[index].Material : nullptr;
}

boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
CBatchMesh::getMaterialVertexAttributeMap(std::uint32_t index) const
{
    return index < Batches.size() ? Batches[index].AttributeMap : nullptr;
}

// Stores the given material itself, unlike setBuffer, which clones it. The map must suit the
// material and the buffer's streams, as it is not rebuilt here. An index out of range is ignored.
void CBatchMesh::setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                             const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map)
{
    if (index >= Batches.size())
    {
        return;
    }
    Batches[index].Material = material;
    Batches[index].AttributeMap = map;
}

const core::aabbox3d<float>& CBatchMesh::getBoundingBox() const
{
    // Static geometry needs a recomputation only after sort set the dirty flag; dynamic boxes may
    // move at any time, so they are read again once the tick has changed.
    if (BoundingBoxDirty || (DynamicBatchCount != 0 && BoundingBoxTick != os::Timer::getTickCount()))
    {
        updateBoundingBox();
    }
    return BoundingBox;
}

void CBatchMesh::setBoundingBox(const core::aabbox3d<float>& box)
{
    BoundingBox = box;
    // With the dirty flag clear, the stamp makes the given box hold until the next tick even if
    // there are dynamic batches.
    BoundingBoxTick = os::Timer::getTickCount();
}

void CBatchMesh::getIndexRange(std::uint32_t& start, std::uint32_t& end, const SSegment& segment) const
{
    // This is the range in use, which may end before the reserved capacity.
    start = segment.IndexStart;
    end = segment.IndexEnd;
}

std::uint32_t CBatchMesh::addBatch()
{
    // The table and the record array grow together, so the table's size is also the storage
    // position of the next record. Positions within batches are 16 bits wide, which limits the
    // mesh's segment count.
    Batches.emplace_back(static_cast<std::uint16_t>(SegmentInfos.size()));
    return static_cast<std::uint32_t>(Batches.size() - 1);
}

void CBatchMesh::appendRecord()
{
    // Growing may move the whole array, so references from getSegmentAt do not survive this call.
    // The extra bytes start as zero.
    Segments.resize(Segments.size() + RecordWords, 0);
}

// Needs an open batch. Geometry is laid end to end: after a first segment of 4 vertices and 6
// indices, a second of 3 and 3 gets vertices 4 to 7 and indices 6 to 9, the ends being exclusive.
std::uint32_t CBatchMesh::addSegment(std::uint16_t vertexCount, std::uint32_t indexCount,
                                     std::int16_t renderingLayer)
{
    SBatch& batch = Batches.back();
    std::uint32_t vertexStart = 0;
    std::uint32_t indexStart = 0;
    if (batch.EndSegment != batch.FirstSegment)
    {
        const SSegment& last = getSegmentAt(batch.EndSegment - 1u);
        vertexStart = last.VertexEnd;
        indexStart = last.IndexEnd;
    }
    // The local index is the batch's count before this segment, so the entry is made before
    // EndSegment advances.
    SegmentInfos.push_back({static_cast<std::uint32_t>(Batches.size() - 1),
                            static_cast<std::uint32_t>(batch.EndSegment - batch.FirstSegment)});
    ++batch.EndSegment;
    const auto index = static_cast<std::uint32_t>(Segments.size() / RecordWords);
    appendRecord();
    SSegment& segment = getSegmentAt(index);
    // Points to the vector object, not its elements, so it stays valid when the table grows.
    segment.SegmentInfos = &SegmentInfos;
    segment.Index = index;
    segment.DynamicSource = nullptr;
    segment.BoundingBox = nullptr;
    segment.IndexStart = indexStart;
    // Capacity starts equal to the used size; updateSegmentContent may later move the used end but
    // not the capacity.
    segment.IndexEnd = segment.IndexCapacityEnd = indexStart + indexCount;
    segment.LastVisibleTick = 0;
    segment.Visible = 1;
    segment.OwnsBoundingBox = 0;
    segment.RenderingLayer = renderingLayer;
    // Vertex positions are 16 bits wide, so the vertices of one batch must fit that range.
    segment.VertexStart = static_cast<std::uint16_t>(vertexStart);
    segment.VertexEnd = segment.VertexCapacityEnd = static_cast<std::uint16_t>(vertexStart + vertexCount);
    return index;
}

// Call it before sort, which separates dynamic from static segments by this pointer and fills the
// link. Source and box are borrowed and must outlive their use here.
void CBatchMesh::setDynamicSource(std::uint32_t index, SBatchSegmentLink* source, const core::aabbox3d<float>* box)
{
    SSegment& segment = getSegment(index);
    segment.releaseBoundingBox();
    segment.DynamicSource = source;
    segment.BoundingBox = box;
}

void CBatchMesh::setBuffer(std::uint32_t index, const boost::intrusive_ptr<CMeshBuffer>& meshBuffer,
                           const boost::intrusive_ptr<video::CMaterial>& material)
{
    SBatch& batch = Batches[index];
    batch.MeshBuffer = meshBuffer;
    // The clone lets the batch's material change without affecting the caller's.
    batch.Material = material != nullptr ? material->clone(core::randomString(14).c_str()) : nullptr;
    // The map ties the renderer's attributes to this buffer's streams, so it needs both; otherwise
    // it stays null.
    batch.AttributeMap = batch.Material != nullptr && meshBuffer != nullptr
                             ? video::CMaterialVertexAttributeMap::allocate(batch.Material->getMaterialRenderer(),
                                                                            meshBuffer->vertexStreams)
                             : nullptr;
}

bool CBatchMesh::isTransparent(std::uint32_t index) const
{
    const video::CMaterial* material = Batches[index].Material.get();
    if (material == nullptr)
    {
        return false;
    }
    const video::CMaterialRenderer& renderer = *material->getMaterialRenderer();
    const std::uint8_t technique = material->getTechnique();
    // A technique out of range or without passes has no blend state to read and counts as solid.
    if (technique >= renderer.getTechniqueCount() || renderer.getTechnique(technique).PassCount == 0)
    {
        return false;
    }
    return renderer.getPass(technique, 0).RenderState.BlendEnable != 0;
}

// The order array needs room for one entry per batch. With batches A to D, where A and C are
// transparent, A swaps with D, then C with itself: the result is D, B, C, A, order is 3, 1, 2, 0
// and the return value 2.
std::uint32_t CBatchMesh::sortBatches(video::IVideoDriver*, std::uint32_t* order)
{
    if (Batches.empty())
    {
        return 0;
    }
    auto n = static_cast<std::uint32_t>(Batches.size());
    for (std::uint32_t k = 0; k < n; ++k)
    {
        order[k] = k;
    }
    std::uint32_t j = 0;
    while (j < n)
    {
        if (isTransparent(j))
        {
            // Only batch entries move; records stay where FirstSegment points. The segment table
            // still names the old batch positions until sort rewrites it.
            std::swap(Batches[j], Batches[n - 1]);
            --n;
            std::swap(order[n], order[j]);
            // The batch just swapped in has not been tested yet, so j stays.
            continue;
        }
        ++j;
    }
    return n;
}

void CBatchMesh::partitionRecords(const SBatch& batch)
{
    // Whole records move, extra data included: a stable partition by
    // repeated rotation would be quadratic, so copy through a scratch block.
    const std::uint32_t count = batch.getSegmentCount();
    const std::size_t words = std::size_t{count} * RecordWords;
    const core::SScopedProcessArray<Word> scratch(words);
    Word* out = scratch.get();
    Word* const base = Segments.data() + std::size_t{batch.FirstSegment} * RecordWords;
    // The first pass collects static records, the second dynamic ones, so S1 D1 S2 D2 becomes S1
    // S2 D1 D2. Each record carries its Index along, from which sort rebuilds the table.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            Word* record = base + std::size_t{i} * RecordWords;
            const bool dynamic = reinterpret_cast<SSegment*>(record)->DynamicSource != nullptr;
            if (dynamic == (pass == 1))
            {
                std::memcpy(out, record, RecordWords * sizeof(Word));
                out += RecordWords;
            }
        }
    }
    std::memcpy(base, scratch.get(), words * sizeof(Word));
}

// Expects the records already partitioned and StaticSegmentCount set, since the new layout follows
// record order.
void CBatchMesh::repackGeometry(const SBatch& batch)
{
    CMeshBuffer& buffer = *batch.MeshBuffer;
    const SVertexBytes layout = vertexBytes(*buffer.vertexStreams);
    video::CPrimitiveStream& primitives = buffer.primitiveStream;
    if (layout.Buffer == nullptr || primitives.IndexBuffer == nullptr)
    {
        return;
    }
    auto* vertices = static_cast<std::uint8_t*>(layout.Buffer->map(video::EBMA_READ_WRITE)) + layout.Base;
    auto* indices = reinterpret_cast<std::uint16_t*>(
        static_cast<std::uint8_t*>(primitives.IndexBuffer->map(video::EBMA_READ_WRITE)) + primitives.Offset);
    const std::uint32_t count = batch.getSegmentCount();

    // The dynamic geometry waits in scratch blocks while the static moves down.
    std::size_t dynamicVertices = 0;
    std::size_t dynamicIndices = 0;
    for (std::uint32_t i = batch.StaticSegmentCount; i < count; ++i)
    {
        const SSegment& segment = getSegmentAt(batch.FirstSegment + i);
        // Sizes go by capacity, not by the used end, so reserved room travels with its segment.
        dynamicVertices += segment.VertexCapacityEnd - segment.VertexStart;
        dynamicIndices += segment.IndexCapacityEnd - segment.IndexStart;
    }
    // The extra element keeps the allocation from being empty when the dynamic segments hold no
    // geometry.
    const core::SScopedProcessArray<std::uint8_t> vertexScratch(dynamicVertices * layout.Stride + 1);
    const core::SScopedProcessArray<std::uint16_t> indexScratch(dynamicIndices + 1);
    std::size_t vertexCursor = 0;
    std::size_t indexCursor = 0;
    for (std::uint32_t i = batch.StaticSegmentCount; i < count; ++i)
    {
        const SSegment& segment = getSegmentAt(batch.FirstSegment + i);
        const std::size_t vertexCount = segment.VertexCapacityEnd - segment.VertexStart;
        const std::size_t indexCount = segment.IndexCapacityEnd - segment.IndexStart;
        std::memcpy(vertexScratch.get() + vertexCursor * layout.Stride,
                    vertices + std::size_t{segment.VertexStart} * layout.Stride, vertexCount * layout.Stride);
        std::memcpy(indexScratch.get() + indexCursor, indices + segment.IndexStart, indexCount * 2);
        vertexCursor += vertexCount;
        indexCursor += indexCount;
    }

    // Moves one segment's geometry to new starts, rebasing its index values.
    std::uint32_t vertexStart = 0;
    std::uint32_t indexStart = 0;
    const auto place = [&](SSegment& segment, const std::uint8_t* sourceVertices,
                           const std::uint16_t* sourceIndices) {
        const std::uint32_t vertexCount = segment.VertexCapacityEnd - segment.VertexStart;
        const std::uint32_t indexCount = segment.IndexCapacityEnd - segment.IndexStart;
        // Index values count from the batch's vertex 0, so they shift by as much as the vertices:
        // moving from vertex 10 to 4 gives -6, and index 12 becomes 6.
        const auto delta = static_cast<std::int32_t>(vertexStart) - segment.VertexStart;
        // Source and target may overlap when a static segment moves down by less than its own
        // length, hence memmove.
        std::memmove(vertices + std::size_t{vertexStart} * layout.Stride, sourceVertices,
                     std::size_t{vertexCount} * layout.Stride);
        std::memmove(indices + indexStart, sourceIndices, std::size_t{indexCount} * 2);
        for (std::uint32_t k = 0; k < indexCount; ++k)
        {
            indices[indexStart + k] = static_cast<std::uint16_t>(indices[indexStart + k] + delta);
        }
        // The ends are derived from the old start, so the start must be overwritten last. A
        // segment with start 10, end 14 and capacity end 16 placed at 4 gets 4, 8 and 10.
        segment.VertexEnd = static_cast<std::uint16_t>(segment.VertexEnd - segment.VertexStart + vertexStart);
        segment.VertexCapacityEnd = static_cast<std::uint16_t>(vertexStart + vertexCount);
        segment.VertexStart = static_cast<std::uint16_t>(vertexStart);
        segment.IndexEnd = segment.IndexEnd - segment.IndexStart + indexStart;
        segment.IndexCapacityEnd = indexStart + indexCount;
        segment.IndexStart = indexStart;
        vertexStart += vertexCount;
        indexStart += indexCount;
    };
    // Static segments keep their relative order and move down or stay, so placing one does not
    // overwrite a later one that is still to be read. Dynamic geometry in between may be
    // overwritten, as it is already saved.
    for (std::uint32_t i = 0; i < batch.StaticSegmentCount; ++i)
    {
        SSegment& segment = getSegmentAt(batch.FirstSegment + i);
        place(segment, vertices + std::size_t{segment.VertexStart} * layout.Stride, indices + segment.IndexStart);
    }
    // The scratch blocks are read back in the order they were filled, so the cursors restart at
    // zero.
    vertexCursor = 0;
    indexCursor = 0;
    for (std::uint32_t i = batch.StaticSegmentCount; i < count; ++i)
    {
        SSegment& segment = getSegmentAt(batch.FirstSegment + i);
        const std::size_t vertexCount = segment.VertexCapacityEnd - segment.VertexStart;
        const std::size_t indexCount = segment.IndexCapacityEnd - segment.IndexStart;
        place(segment, vertexScratch.get() + vertexCursor * layout.Stride, indexScratch.get() + indexCursor);
        vertexCursor += vertexCount;
        indexCursor += indexCount;
    }
    primitives.IndexBuffer->unmap();
    layout.Buffer->unmap();
}

std::uint32_t CBatchMesh::sort(video::IVideoDriver* driver)
{
    DynamicBatchCount = 0;
    BoundingBoxDirty = true;
    // One extra entry avoids an empty allocation for a mesh without batches.
    const core::SScopedProcessArray<std::uint32_t> order(Batches.size() + 1);
    const std::uint32_t solid = sortBatches(driver, order.get());
    std::uint32_t staticTotal = 0;
    for (std::uint32_t j = 0; j < Batches.size(); ++j)
    {
        SBatch& batch = Batches[j];
        const std::uint32_t count = batch.getSegmentCount();
        batch.StaticSegmentCount = 0;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (getSegmentAt(batch.FirstSegment + i).DynamicSource == nullptr)
            {
                ++batch.StaticSegmentCount;
            }
        }
        staticTotal += batch.StaticSegmentCount;
        // An empty batch is counted as dynamic too.
        if (batch.StaticSegmentCount != count || count == 0)
        {
            // A batch with dynamic segments alone is already in order and needs no move.
            if (batch.StaticSegmentCount != 0)
            {
                partitionRecords(batch);
                repackGeometry(batch);
            }
            ++DynamicBatchCount;
            if (batch.MeshBuffer != nullptr)
            {
                batch.MeshBuffer->flag = 1;
            }
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            SSegment& segment = getSegmentAt(batch.FirstSegment + i);
            // Batches and records have moved, so the table entry is rewritten under the unchanged
            // segment index; getSegment works again from here on.
            SegmentInfos[segment.Index] = {j, i};
            if (segment.DynamicSource != nullptr)
            {
                *segment.DynamicSource = {this, segment.Index};
            }
        }
    }
    // Sized in full before any pointer into it is taken, as later growth would leave those
    // pointers dangling. The boxes are placeholders until initStaticSegmentBoundingBoxes fills
    // them.
    StaticBoundingBoxes.assign(staticTotal, InitialBox);
    std::uint32_t k = 0;
    const auto records = static_cast<std::uint32_t>(Segments.size() / RecordWords);
    for (std::uint32_t position = 0; position < records; ++position)
    {
        SSegment& segment = getSegmentAt(position);
        if (segment.DynamicSource != nullptr)
        {
            continue;
        }
        // An owned box goes back to the pool before its pointer is replaced by the shared array's
        // entry.
        segment.releaseBoundingBox();
        segment.BoundingBox = &StaticBoundingBoxes[k++];
    }
    return solid;
}

void CBatchMesh::computeSegmentBox(const SBatch& batch, const SSegment& segment, core::aabbox3d<float>& box) const
{
    // Measures up to the used end, leaving out reserved but unused vertices.
    batch.MeshBuffer->vertexStreams->computeBoundingBox(segment.VertexStart, segment.VertexEnd, box);
}

void CBatchMesh::initStaticSegmentBoundingBoxes()
{
    for (const SBatch& batch : Batches)
    {
        if (batch.MeshBuffer == nullptr)
        {
            continue;
        }
        // Relies on static records standing first in the batch, as sort leaves them.
        for (std::uint32_t i = 0; i < batch.StaticSegmentCount; ++i)
        {
            SSegment& segment = getSegmentAt(batch.FirstSegment + i);
            if (segment.BoundingBox == nullptr)
            {
                segment.BoundingBox = memory::Aabbox3dfPool.construct(InitialBox);
                segment.OwnsBoundingBox = 1;
            }
            // The cast is sound because a static segment's box is an entry of the mesh's own array
            // or a box from the pool, both writable.
            computeSegmentBox(batch, segment, *const_cast<core::aabbox3d<float>*>(segment.BoundingBox));
        }
    }
}

void CBatchMesh::updateBoundingBox() const
{
    ++BoundingBoxUpdates;
    // The costly pass over vertices runs only when dirty; its result is kept in StaticBoundingBox
    // for the dynamic part to start from on later ticks.
    if (BoundingBoxDirty)
    {
        bool first = true;
        for (const SBatch& batch : Batches)
        {
            core::aabbox3d<float> batchBox = InitialBox;
            for (std::uint32_t i = 0; i < batch.StaticSegmentCount && batch.MeshBuffer != nullptr; ++i)
            {
                core::aabbox3d<float> box;
                computeSegmentBox(batch, getSegmentAt(batch.FirstSegment + i), box);
                // The first box replaces the placeholder instead of joining it: merging 10 to 12
                // with -1 to 1 would give -1 to 12.
                if (i == 0)
                {
                    batchBox = box;
                }
                else
                {
                    batchBox.addInternalBox(box);
                }
            }
            if (first)
            {
                StaticBoundingBox = batchBox;
                first = false;
            }
            else
            {
                StaticBoundingBox.addInternalBox(batchBox);
            }
        }
        BoundingBox = StaticBoundingBox;
        BoundingBoxTick = os::Timer::getTickCount();
        BoundingBoxDirty = false;
    }
    if (DynamicBatchCount != 0)
    {
        // Every batch that holds dynamic segments is scanned, wherever sort
        // left it. The static part stays in unless there is none.
        const bool anyStatic = !StaticBoundingBoxes.empty();
        // Without static segments StaticBoundingBox holds nothing but placeholders, so the first
        // dynamic box must replace it.
        bool replace = !anyStatic;
        BoundingBox = StaticBoundingBox;
        constexpr float Largest = std::numeric_limits<float>::max();
        // An inverted box, whose minimum lies above its maximum, takes on exactly the first box
        // added to it.
        core::aabbox3d<float> accumulator(Largest, Largest, Largest, -Largest, -Largest, -Largest);
        bool accumulated = false;
        for (const SBatch& batch : Batches)
        {
            for (std::uint32_t i = batch.StaticSegmentCount; i < batch.getSegmentCount(); ++i)
            {
                const SSegment& segment = getSegmentAt(batch.FirstSegment + i);
                if (segment.BoundingBox != nullptr)
                {
                    accumulator.addInternalBox(*segment.BoundingBox);
                    accumulated = true;
                }
            }
            // Keeps the still inverted accumulator out of the result.
            if (!accumulated)
            {
                continue;
            }
            if (replace)
            {
                BoundingBox = accumulator;
                replace = false;
            }
            else
            {
                // The accumulator still includes earlier batches; adding them again changes
                // nothing.
                BoundingBox.addInternalBox(accumulator);
            }
        }
    }
    BoundingBoxTick = os::Timer::getTickCount();
}

bool CBatchMesh::updateSegmentContent(std::uint32_t index, const CMeshBuffer& source, std::uint32_t bakeFlags,
                                      bool notify, const video::CMaterial& material,
                                      const video::CVertexAttributeMap* sourceMap, video::IVideoDriver* driver)
{
    // Failures return false without telling the listener.
    if (index >= SegmentInfos.size())
    {
        return false;
    }
    SSegment& segment = getSegment(index);
    const SBatch& batch = Batches[segment.getBatch()];
    const video::CPrimitiveStream& primitives = source.primitiveStream;
    const std::uint32_t vertexCount = primitives.VertexEnd - primitives.VertexStart;
    const std::uint32_t primitiveCount = primitives.getPrimitiveCount();
    // With no flags the geometry stays as it is and only the listener is called.
    if (bakeFlags != 0)
    {
        // Reversed ranges are refused because vertexCount would have wrapped. The sums are 64-bit
        // so they cannot wrap either. A segment starting at vertex 100 with capacity end 124
        // refuses 30 vertices, as 130 exceeds 124.
        if (primitives.VertexEnd < primitives.VertexStart ||
            std::uint64_t{segment.VertexStart} + vertexCount > segment.VertexCapacityEnd ||
            std::uint64_t{segment.IndexStart} + 3ull * primitiveCount > segment.IndexCapacityEnd)
        {
            os::Printer::log("CBatchMesh::updateSegmentContent", "new geometry larger than the segment's space",
                             ELL_ERROR);
            return false;
        }
        const std::uint8_t technique = material.getTechnique();
        const std::uint8_t batchTechnique = batch.Material->getTechnique();
        const video::CMaterialRenderer& renderer = *material.getMaterialRenderer();
        const boost::intrusive_ptr<IBatchBaker> baker = renderer.getPass(technique, 0).Shader->getBatchBaker();
        const video::CMaterialVertexAttributeMap::MapPointer* batchMaps = batch.AttributeMap->getMaps(batchTechnique);
        if (baker == nullptr || batchMaps == nullptr || *batchMaps == nullptr || sourceMap == nullptr)
        {
            return false;
        }
        // The target is given as a first vertex and a first triangle, so IndexStart 36 becomes 12.
        // This needs segments that start on whole triangles.
        baker->bake(*source.vertexStreams, primitives, &material, technique, sourceMap->getStreamIndices(),
                    *batch.MeshBuffer->vertexStreams, batch.MeshBuffer->primitiveStream, batch.Material.get(),
                    (*batchMaps)->getStreamIndices(), driver, primitives.VertexStart, primitives.VertexEnd, 0,
                    primitiveCount, segment.VertexStart, segment.IndexStart / 3, bakeFlags);
        // The used ends follow the new size while the capacity stays, so a smaller source can
        // later be followed by a larger one.
        segment.VertexEnd = static_cast<std::uint16_t>(segment.VertexStart + vertexCount);
        segment.IndexEnd = segment.IndexStart + 3 * primitiveCount;
    }
    if (SegmentContentListener != nullptr)
    {
        SegmentContentListener->onSegmentContentChanged(*this, index, bakeFlags != 0, notify);
    }
    return true;
}

void CBatchMesh::strip()
{
    // Shrinking may move batches and records, so references to them must not be kept across this
    // call. StaticBoundingBoxes is left alone, since segments point into it.
    Batches.shrink_to_fit();
    SegmentInfos.shrink_to_fit();
    Segments.shrink_to_fit();
}

void CBatchMesh::clear()
{
    // Last first: boxes come from an ordered pool in the order of the
    // records, and each one given back before those below it goes straight
    // to the head of the pool's free list instead of walking past the ones
    // given back already.
    const auto records = static_cast<std::uint32_t>(Segments.size() / RecordWords);
    // The decrement after the test makes the loop visit records - 1 down to 0, and nothing when
    // there are no records.
    for (std::uint32_t position = records; position-- > 0;)
    {
        SSegment& segment = getSegmentAt(position);
        // Sources can outlive the mesh, so their links are reset while the records that know them
        // still exist.
        if (segment.DynamicSource != nullptr)
        {
            *segment.DynamicSource = {};
        }
        segment.releaseBoundingBox();
    }
    Batches.clear();
    Segments.clear();
    SegmentInfos.clear();
}

} // namespace travik::scene
