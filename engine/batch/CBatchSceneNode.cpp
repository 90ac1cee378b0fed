/*
 * Finds the mesh segments in view each frame, gathers their 16-bit indices batch by batch and
 * draws each gathered list with one call. setup and postCompile split solid from transparent
 * batches and lay out the per-batch records; until those exist, nothing is registered or drawn.
 * onRegisterSceneNode then fills the visible lists and registers entries, and render decodes each
 * entry back into a batch or segment. Solid lists last from registration to drawing, with ticks,
 * counts and a flag telling whether cached indices still fit; transparent lists are emptied at
 * registration and refilled in draw order.
 */
#include "engine/batch/CBatchSceneNode.h"

#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/io/IAttributes.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <algorithm>
#include <cstring>

namespace travik::scene
{
namespace batch_culling
{

// Searches Values, since the mode values have gaps while the names are consecutive: mode 4 is at
// position 3 and mode 8 at position 4.
std::int32_t toLiteralIndex(std::int32_t value)
{
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(std::size(Values)); ++k)
    {
        if (Values[k] == value)
        {
            return k;
        }
    }
    return -1;
}

std::int32_t fromLiteralIndex(std::int32_t index)
{
    // The bound is the size of Values, not of Names, so the position of the closing nullptr in
    // Names (5) also gives -1.
    return index >= 0 && index < static_cast<std::int32_t>(std::size(Values)) ? Values[index] : -1;
}

} // namespace batch_culling

namespace
{

// Splits a transparent entry's number into batch (low 16 bits) and local segment position plus one
// (above them). Batch 3 with local position 2 packs to 3 + 3 * 65536 = 196611. The plus one keeps
// these numbers at 65536 or more, apart from the solid entries, so batch indices have to stay
// below 65536.
constexpr std::uint32_t TransparentStep = 65536;
constexpr std::uint32_t RebuildFlag = 1;

// The pointer is a plain number in disguise; render casts it back and it must not be dereferenced.
void* packRenderData(std::uint32_t value)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

// The culling switch lives on the engine's manager; other managers have none
// and count as switched on.
CSceneManager* switchable(ISceneManager* manager)
{
    return dynamic_cast<CSceneManager*>(manager);
}

} // namespace

bool isOutsideFrustumPlane(const core::plane3d<float>& plane, const core::aabbox3d<float>& box)
{
    // Picks the box corner with the smallest signed distance along the normal. Normals point out
    // of the frustum, so when even this corner is in front of the plane, the whole box is.
    const core::vector3df nearest(plane.normal.x >= 0.0f ? box.minEdge.x : box.maxEdge.x,
                                  plane.normal.y >= 0.0f ? box.minEdge.y : box.maxEdge.y,
                                  plane.normal.z >= 0.0f ? box.minEdge.z : box.maxEdge.z);
    // Strictly greater, so a box that touches the plane still counts as inside. With normal (1, 0,
    // 0) and d = -10, a box from x = 12 gives 2 and is outside; one from x = 8 gives -2 and is
    // not.
    return plane.normal.dotProduct(nearest) + plane.d > 0.0f;
}

// The test errs towards visible: a box beyond a frustum corner may lie outside no single plane and
// then passes. One plane that has the box wholly outside is enough to reject it.
bool SFrustumBoxIntersector::operator()(const core::aabbox3d<float>& box) const
{
    for (const core::plane3d<float>& plane : Frustum->planes)
    {
        if (isOutsideFrustumPlane(plane, box))
        {
            return false;
        }
    }
    return true;
}

bool SFrustumBoxIntersector3::operator()(const core::aabbox3d<float>& box) const
{
    return !isOutsideFrustumPlane(Frustum->planes[SViewFrustum::VF_LEFT_PLANE], box) &&
           !isOutsideFrustumPlane(Frustum->planes[SViewFrustum::VF_RIGHT_PLANE], box) &&
           !isOutsideFrustumPlane(Frustum->planes[SViewFrustum::VF_FAR_PLANE], box);
}

CBatchSceneNode::CBatchSceneNode(std::int32_t id) : CBatchSceneNode(id, new CBatchMesh) {}

CBatchSceneNode::CBatchSceneNode(std::int32_t id, const boost::intrusive_ptr<CBatchMesh>& mesh)
    : IMeshSceneNode(id, {0, 0, 0}, {}, {1, 1, 1}), Mesh(mesh)
{
    // Applies to the node as a whole, which isCulled checks before any segment is looked at. The
    // test of single segments has its own mode in SegmentAutomaticCulling.
    setAutomaticCulling(EAC_FRUSTUM_BOX);
}

CBatchSceneNode::CBatchSceneNode(std::int32_t id, const boost::intrusive_ptr<CBatchMesh>& mesh,
                                 ISceneManager* manager)
    : CBatchSceneNode(id, mesh)
{
    setSceneManager(manager);
}

CBatchSceneNode::CBatchSceneNode(std::int32_t id, const boost::intrusive_ptr<CBatchMesh>& mesh,
                                 bool registerSolidBatchesOnce)
    : CBatchSceneNode(id, mesh)
{
    RegisterSolidBatchesOnce = registerSolidBatchesOnce;
}

CBatchSceneNode::~CBatchSceneNode()
{
    setVisibleIndexCache(false);
}

void CBatchSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    ISceneNode::serializeAttributes(out, options);
    out->addEnum("SegmentAutomaticCulling", batch_culling::toLiteralIndex(SegmentAutomaticCulling),
                 batch_culling::Names, false);
    out->addBool("RegisterSolidBatchesOnce", RegisterSolidBatchesOnce, false);
    out->addBool("HasVisibleIndexCache", HasVisibleIndexCache, false);
    // These three counts are derived from the mesh by setup and postCompile; deserializeAttributes
    // does not read them back.
    out->addInt("Max index count (solid)", static_cast<std::int32_t>(MaxSolidIndexCount), true);
    out->addInt("Max index count (transparent)", static_cast<std::int32_t>(MaxTransparentIndexCount), true);
    out->addInt("Solid batch count", static_cast<std::int32_t>(SolidBatchCount), true);
}

void CBatchSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    ISceneNode::deserializeAttributes(in, options);
    SegmentAutomaticCulling =
        batch_culling::fromLiteralIndex(in->getEnum("SegmentAutomaticCulling", batch_culling::Names));
    RegisterSolidBatchesOnce = in->getBool("RegisterSolidBatchesOnce");
    const bool cache = in->getBool("HasVisibleIndexCache");
    // Applied on a change only, because switching the cache on again would lay it out anew and
    // force every solid batch to be gathered again.
    if (cache != HasVisibleIndexCache)
    {
        setVisibleIndexCache(cache);
    }
}

const core::aabbox3d<float>& CBatchSceneNode::getBoundingBox() const
{
    return Mesh->getBoundingBox();
}

boost::intrusive_ptr<video::CMaterial> CBatchSceneNode::getMaterial(std::uint32_t index) const
{
    return Mesh->getMaterial(index);
}

std::uint32_t CBatchSceneNode::getMaterialCount() const
{
    return Mesh->getBatchCount();
}

// Sorting comes first because it settles the batch order and the solid count that postCompile
// builds on. With skipPostCompile the caller has to run postCompile itself before the node can
// draw the new layout.
void CBatchSceneNode::setup(bool skipPostCompile, video::IVideoDriver* driver)
{
    SolidBatchCount = PendingTransparentBatch = Mesh->sort(driver);
    Mesh->updateBoundingBox();
    Mesh->initStaticSegmentBoundingBoxes();
    Mesh->init();
    if (!skipPostCompile)
    {
        postCompile();
    }
}

void CBatchSceneNode::postCompile()
{
    const std::uint32_t batches = Mesh->getBatchCount();
    // AllBatches means the sort gave no solid count, so it is worked out here.
    if (SolidBatchCount == AllBatches)
    {
        SolidBatchCount = batches;
        std::uint32_t i = 0;
        while (i < SolidBatchCount)
        {
            if (Mesh->isTransparent(i))
            {
                // i stays put while the count drops, so the loop ends with the count at the index
                // of the first transparent batch. With five batches of which 3 and 4 are
                // transparent, i stops at 3 and the count goes 5, 4, 3. Everything from that index
                // on is handled as transparent, so solid batches have to come first.
                --SolidBatchCount;
                continue;
            }
            ++i;
        }
        PendingTransparentBatch = SolidBatchCount;
    }
    BatchStates.assign(batches, SBatchVisibility{});
    VisibleSegments.assign(Mesh->getSegmentCount(), nullptr);
    std::uint32_t offset = 0;
    MaxSolidIndexCount = 0;
    MaxTransparentIndexCount = 0;
    for (std::uint32_t i = 0; i < batches; ++i)
    {
        // Each batch owns a slice of VisibleSegments as long as its segment count, so a list can
        // hold the whole batch. Batches of 3, 2 and 4 segments start at 0, 3 and 5.
        BatchStates[i].ListOffset = offset;
        offset += Mesh->getBatch(i).getSegmentCount();
        const CMeshBuffer* buffer = Mesh->getBatch(i).MeshBuffer.get();
        const std::uint32_t indices = buffer != nullptr ? buffer->primitiveStream.IndexCount : 0;
        // The maximum rather than the sum, because a scratch block holds one batch at a time. A
        // batch without a mesh buffer counts as 0.
        std::uint32_t& largest = i < SolidBatchCount ? MaxSolidIndexCount : MaxTransparentIndexCount;
        largest = std::max(largest, indices);
    }
    // Has to come last: the cache is sized from SolidBatchCount and sets flags in the new
    // BatchStates.
    invalidateVisibleIndexCache(AllBatches);
}

void CBatchSceneNode::addVisibleSegment(CBatchMesh::SSegment& segment, std::uint32_t tick)
{
    if (segment.LastVisibleTick == tick || !isSegmentVisible(segment))
    {
        return;
    }
    SBatchVisibility& state = BatchStates[segment.getBatch()];
    // A segment whose last tick differs from the batch's was not in the previous list, so cached
    // indices no longer fit. This catches swaps that leave the count alone: after A and B at tick
    // 100, a list of A and C still has two entries, but C carries an older tick. The check must
    // read LastVisibleTick before it is overwritten below.
    if (state.Tick != segment.LastVisibleTick)
    {
        state.Flags |= RebuildFlag;
    }
    segment.LastVisibleTick = tick;
    VisibleSegments[state.ListOffset + state.VisibleCount++] = &segment;
}

// Adds up the index ranges of the segments now in the list; IndexEnd is exclusive. It serves as
// the buffer size when the stored maximum is 0.
std::uint32_t CBatchSceneNode::computeMaxIndices(std::uint32_t batch) const
{
    std::uint32_t total = 0;
    const SBatchVisibility& state = BatchStates[batch];
    for (std::uint32_t k = 0; k < state.VisibleCount; ++k)
    {
        const CBatchMesh::SSegment& segment = *VisibleSegments[state.ListOffset + k];
        total += segment.IndexEnd - segment.IndexStart;
    }
    return total;
}

// Resets the counts alone. Tick, PreviousCount and Flags survive, since the next registration
// compares against them to see whether a list changed.
std::uint32_t CBatchSceneNode::clearVisibleSegments()
{
    for (SBatchVisibility& state : BatchStates)
    {
        state.VisibleCount = 0;
    }
    return static_cast<std::uint32_t>(BatchStates.size());
}

// Stamps the batches in [first, end) that have visible segments and returns the number of those
// segments, so that 0 tells registerBatches there is nothing to register.
std::uint32_t CBatchSceneNode::updateInfo(std::uint32_t first, std::uint32_t end)
{
    const std::uint32_t tick = os::Timer::getTickCount();
    std::uint32_t total = 0;
    for (std::uint32_t i = first; i < end; ++i)
    {
        SBatchVisibility& state = BatchStates[i];
        if (state.VisibleCount == 0)
        {
            continue;
        }
        state.Tick = tick;
        // PreviousCount dates from the last renderSolidBatch. A different count reveals segments
        // that left the list, which the tick check in addVisibleSegment cannot see.
        if (state.VisibleCount != state.PreviousCount)
        {
            state.Flags |= RebuildFlag;
        }
        total += state.VisibleCount;
    }
    return total;
}

bool CBatchSceneNode::onRegisterSceneNode()
{
    if ((getFlags() & ESNF_VISIBLE) == 0)
    {
        return true;
    }
    preRegisterSceneNode();
    // Done before the culling test, so that a culled node is left with empty lists instead of last
    // frame's.
    clearVisibleSegments();
    ISceneManager* manager = getSceneManager();
    if (manager == nullptr || !hasBatchStates() || manager->isCulled(this))
    {
        return true;
    }
    CSceneManager* engineManager = switchable(manager);
    const bool switchOn = engineManager == nullptr || engineManager->isCullingEnabled();
    const ICameraSceneNode* camera = manager->getActiveCamera();
    // Off stays in force when culling is switched off or there is no camera, and then every
    // drawable segment is listed.
    std::int32_t mode = batch_culling::Off;
    if (switchOn && camera != nullptr)
    {
        mode = SegmentAutomaticCulling;
        if (engineManager != nullptr)
        {
            // The manager's culling stays off while the entries are registered and is switched on
            // again at the end under the same conditions. A return added in between would leave it
            // off.
            engineManager->setCullingEnabled(false);
        }
    }
    // Null without a camera, which is harmless because the mode is then Off and that case does not
    // read the frustum.
    const SViewFrustum* frustum = camera != nullptr ? camera->getViewFrustum() : nullptr;
    for (std::uint32_t i = 0; i < Mesh->getBatchCount(); ++i)
    {
        switch (mode)
        {
        case batch_culling::Off:
        case batch_culling::FrustumSphere:
            addVisibleSegments(i, SUniverseIntersector{});
            break;
        case batch_culling::Box:
            addVisibleSegments(i, SBoxIntersector{frustum->boundingBox});
            break;
        case batch_culling::FrustumBox:
            addVisibleSegments(i, SFrustumBoxIntersector{frustum});
            break;
        case batch_culling::FrustumBox3:
            addVisibleSegments(i, SFrustumBoxIntersector3{frustum});
            break;
        // A mode without a case, such as the -1 from fromLiteralIndex, lists no segments.
        default:
            break;
        }
    }
    registerBatches();
    if (switchOn && camera != nullptr && engineManager != nullptr)
    {
        engineManager->setCullingEnabled(true);
    }
    return true;
}

void CBatchSceneNode::registerBatches()
{
    if (RegisterSolidBatchesOnce)
    {
        if (SolidBatchCount != 0 && updateInfo(0, SolidBatchCount) != 0)
        {
            // One entry stands for all solid batches, so it carries no material; render number 0
            // makes render walk through them.
            getSceneManager()->registerNodeForRendering(this, nullptr, packRenderData(0), ESNRP_AUTOMATIC, nullptr,
                                                        0x7FFFFFFF);
        }
    }
    else
    {
        registerSolidBatches();
    }
    registerTransparentBatches();
}

void CBatchSceneNode::registerSolidBatches(E_SCENE_NODE_RENDER_PASS pass)
{
    const std::uint32_t tick = os::Timer::getTickCount();
    for (std::uint32_t i = 0; i < SolidBatchCount; ++i)
    {
        SBatchVisibility& state = BatchStates[i];
        if (state.VisibleCount != 0)
        {
            getSceneManager()->registerNodeForRendering(this, Mesh->getMaterial(i), packRenderData(i + 1),
                                                        pass, nullptr, 0x7FFFFFFF);
        }
        // Stamped even when the batch is empty and gets no entry. Render then leaves its
        // PreviousCount alone, so the comparison below flags the batch, and its indices are
        // gathered again when segments return.
        state.Tick = tick;
        if (state.VisibleCount != state.PreviousCount)
        {
            state.Flags |= RebuildFlag;
        }
    }
}

void CBatchSceneNode::registerTransparentBatches(E_SCENE_NODE_RENDER_PASS pass)
{
    const std::uint32_t tick = os::Timer::getTickCount();
    for (std::uint32_t i = SolidBatchCount; i < Mesh->getBatchCount(); ++i)
    {
        SBatchVisibility& state = BatchStates[i];
        const CBatchMesh::SBatch& batch = Mesh->getBatch(i);
        for (std::uint32_t k = 0; k < state.VisibleCount; ++k)
        {
            const CBatchMesh::SSegment& segment = *VisibleSegments[state.ListOffset + k];
            core::aabbox3d<float> box;
            if (segment.BoundingBox != nullptr)
            {
                // Without a stored box, the box is computed from the segment's vertices at each
                // registration, since the sort needs a centre.
                box = *segment.BoundingBox;
            }
            else
            {
                batch.MeshBuffer->vertexStreams->computeBoundingBox(segment.VertexStart, segment.VertexEnd, box);
            }
            const core::vector3df centre = box.getCenter();
            const std::uint32_t local = segment.getLocalIndex();
            getSceneManager()->registerNodeForRendering(this, batch.Material,
                                                        packRenderData(i + (local + 1) * TransparentStep),
                                                        pass, &centre, segment.RenderingLayer);
        }
        state.Tick = tick;
        // The list has served its purpose once the entries are registered.
        // renderTransparentSegment fills it again in sorted order and takes a count of 0 as the
        // start of a new run.
        state.VisibleCount = 0;
    }
}

void CBatchSceneNode::render(void* renderData)
{
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    if (driver == nullptr || !hasBatchStates())
    {
        return;
    }
    driver->setTransform(video::ETS_WORLD, getAbsoluteTransformation());
    // The option is turned off for the node's own draws and turned on again only if it was on
    // before.
    const bool batching = (driver->getOptions() & video::EVDO_BATCHING) != 0;
    if (batching)
    {
        driver->setOption(video::EVDO_BATCHING, false);
    }
    const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(renderData));
    if (value == 0)
    {
        for (std::uint32_t i = 0; i < SolidBatchCount; ++i)
        {
            renderSolidBatch(driver, i);
        }
    }
    else if (value < TransparentStep)
    {
        // Solid batch i travels as i + 1, because 0 means all of them. A number past the solid
        // count is ignored.
        if (value - 1 < SolidBatchCount)
        {
            renderSolidBatch(driver, value - 1);
        }
    }
    else
    {
        // Undoes the packing of registerTransparentBatches: 196611 gives batch 3 and local
        // position 2. Both are checked against the mesh before use.
        const std::uint32_t batch = value % TransparentStep;
        const std::uint32_t local = value / TransparentStep - 1;
        if (batch < Mesh->getBatchCount() && local < Mesh->getBatch(batch).getSegmentCount())
        {
            renderTransparentSegment(driver, Mesh->getSegmentAt(Mesh->getBatch(batch).FirstSegment + local));
        }
    }
    if (batching)
    {
        driver->setOption(video::EVDO_BATCHING, true);
    }
}

// Joins the visible segments' index ranges without gaps: ranges [0, 6) and [12, 18) land at 0 to 5
// and 6 to 11, and 12 is returned. Index values are copied unchanged, as the draw still uses the
// batch's own vertex streams. The destination must have room for the whole visible list.
std::uint32_t CBatchSceneNode::updateIndices(std::uint32_t batch, video::IBuffer& destination,
                                             const video::IBuffer& source)
{
    SBatchVisibility& state = BatchStates[batch];
    auto* out = static_cast<std::uint16_t*>(destination.map(video::EBMA_WRITE));
    // The stream's Offset is in bytes, so it is added before the cast; IndexStart counts indices
    // from there.
    const auto* in = reinterpret_cast<const std::uint16_t*>(
        static_cast<const std::uint8_t*>(source.map(video::EBRMA_READ_CLIENT)) +
        Mesh->getBatch(batch).MeshBuffer->primitiveStream.Offset);
    std::uint32_t count = 0;
    for (std::uint32_t k = 0; k < state.VisibleCount; ++k)
    {
        const CBatchMesh::SSegment& segment = *VisibleSegments[state.ListOffset + k];
        const std::uint32_t length = segment.IndexEnd - segment.IndexStart;
        std::memcpy(out + count, in + segment.IndexStart, std::size_t{length} * 2);
        count += length;
    }
    source.unmap();
    destination.unmap();
    // Marks the gathered list as current. An override that leaves the flag set makes
    // renderSolidBatch gather again at every draw, cache or not.
    state.Flags = 0;
    CopiedIndices += count;
    return count;
}

void CBatchSceneNode::drawBatch(video::IVideoDriver* driver, std::uint32_t batch,
                                const boost::intrusive_ptr<video::IBuffer>& indices, std::uint32_t count)
{
    const CBatchMesh::SBatch& record = Mesh->getBatch(batch);
    // A count of 0 also covers the cached batch of capacity 0, for which renderSolidBatch passes a
    // null index buffer.
    if (count == 0 || record.Material == nullptr)
    {
        return;
    }
    // A copy, so the mesh's own stream keeps its full index buffer. The gathered indices begin at
    // the start of their buffer, hence the offset of 0.
    video::CPrimitiveStream primitives = record.MeshBuffer->primitiveStream;
    primitives.IndexBuffer = indices;
    primitives.Offset = 0;
    primitives.IndexCount = count;
    const std::uint8_t technique = record.Material->getTechnique();
    // The attribute map may belong to a renderer with fewer techniques than the material's; for an
    // index it lacks, no maps are passed.
    const bool mapHasTechnique = record.AttributeMap != nullptr &&
                                 technique < record.AttributeMap->getMaterialRenderer()->getTechniqueCount();
    driver->setMaterial(record.Material, technique, mapHasTechnique ? record.AttributeMap->getMaps(technique) : nullptr);
    driver->draw(*record.MeshBuffer->vertexStreams, primitives, nullptr, nullptr);
}

void CBatchSceneNode::renderSolidBatch(video::IVideoDriver* driver, std::uint32_t batch)
{
    SBatchVisibility& state = BatchStates[batch];
    const CBatchMesh::SBatch& record = Mesh->getBatch(batch);
    if (state.VisibleCount != 0 && record.MeshBuffer != nullptr && record.MeshBuffer->primitiveStream.IndexBuffer)
    {
        const video::IBuffer& source = *record.MeshBuffer->primitiveStream.IndexBuffer;
        if (HasVisibleIndexCache && !CacheEntries.empty())
        {
            SCacheEntry& entry = CacheEntries[batch];
            boost::intrusive_ptr<video::IBuffer> indices;
            if (entry.Capacity != 0)
            {
                // The buffer is a new wrapper around the batch's area in VisibleIndexCache at each
                // draw. The indices in that area outlast it, so an unchanged list is drawn without
                // copying.
                indices = driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, entry.Capacity * 2,
                                               VisibleIndexCache.data() + entry.Offset, false);
                if ((state.Flags & RebuildFlag) != 0)
                {
                    entry.IndexCount = updateIndices(batch, *indices, source);
                }
            }
            drawBatch(driver, batch, indices, entry.IndexCount);
        }
        else
        {
            const std::uint32_t size = MaxSolidIndexCount != 0 ? MaxSolidIndexCount : computeMaxIndices(batch);
            if (size != 0)
            {
                // Declared before the buffer that points into it, so it is released after that
                // buffer and stays valid during the draw.
                const core::SScopedProcessArray<std::uint16_t> scratch(size);
                const boost::intrusive_ptr<video::IBuffer> indices =
                    driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, size * 2, scratch.get(), false);
                const std::uint32_t count = updateIndices(batch, *indices, source);
                drawBatch(driver, batch, indices, count);
            }
        }
    }
    // Also recorded for an empty batch, so that its return with any segments shows up as a changed
    // count.
    state.PreviousCount = state.VisibleCount;
}

// Collects consecutive segments of one batch and draws them together. At most one transparent
// batch has an open list at a time: entries A0, A1, B0, A2 give three draws, A0 with A1, then B0,
// then A2.
void CBatchSceneNode::renderTransparentSegment(video::IVideoDriver* driver, CBatchMesh::SSegment& segment)
{
    const std::uint32_t batch = segment.getBatch();
    SBatchVisibility& state = BatchStates[batch];
    // An empty list means the run changes to this batch. The pending batch is drawn first, which
    // keeps the sorted order.
    if (state.VisibleCount == 0)
    {
        flushTransparentBatch(driver);
        PendingTransparentBatch = batch;
    }
    const std::uint32_t tick = os::Timer::getTickCount();
    if (state.Tick != segment.LastVisibleTick)
    {
        state.Flags |= RebuildFlag;
    }
    segment.LastVisibleTick = tick;
    VisibleSegments[state.ListOffset + state.VisibleCount++] = &segment;
    // When another node comes next, or none does, the run has to be drawn now; otherwise its
    // segments would come after geometry they were sorted before.
    if (getSceneManager()->getNextRenderedNode(nullptr, nullptr) != this)
    {
        flushTransparentBatch(driver);
    }
}

void CBatchSceneNode::flushTransparentBatch(video::IVideoDriver* driver)
{
    // Covers both the AllBatches start value and a mesh without transparent batches, where the
    // pending index equals the batch count.
    if (PendingTransparentBatch >= BatchStates.size())
    {
        return;
    }
    SBatchVisibility& state = BatchStates[PendingTransparentBatch];
    if (state.VisibleCount == 0)
    {
        return;
    }
    const CBatchMesh::SBatch& record = Mesh->getBatch(PendingTransparentBatch);
    const std::uint32_t size =
        MaxTransparentIndexCount != 0 ? MaxTransparentIndexCount : computeMaxIndices(PendingTransparentBatch);
    if (size != 0 && record.MeshBuffer != nullptr && record.MeshBuffer->primitiveStream.IndexBuffer != nullptr)
    {
        const core::SScopedProcessArray<std::uint16_t> scratch(size);
        if (TransparentIndexBuffer != nullptr)
        {
            // The wrapper is kept between flushes and pointed at each new scratch block; sizes are
            // in bytes, two per index.
            TransparentIndexBuffer->reset(size * 2, scratch.get(), false);
        }
        else
        {
            TransparentIndexBuffer =
                driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, size * 2, scratch.get(), false);
        }
        const std::uint32_t count = updateIndices(PendingTransparentBatch, *TransparentIndexBuffer,
                                                  *record.MeshBuffer->primitiveStream.IndexBuffer);
        drawBatch(driver, PendingTransparentBatch, TransparentIndexBuffer, count);
        // The scratch block goes back at the end of this scope.
        TransparentIndexBuffer->reset(0, nullptr, false);
    }
    // Cleared even when nothing could be drawn, so that the next segment of this batch starts a
    // new run.
    state.VisibleCount = 0;
}

void CBatchSceneNode::invalidateVisibleIndexCache(std::uint32_t batch)
{
    if (!HasVisibleIndexCache)
    {
        return;
    }
    // For a single batch the cache layout stays as it is and its indices are gathered again at the
    // next draw.
    if (batch != AllBatches)
    {
        BatchStates[batch].Flags |= RebuildFlag;
        return;
    }
    // Without a known solid count and batch records there is nothing to lay out yet; postCompile
    // calls again once they exist.
    if (SolidBatchCount == 0 || SolidBatchCount == AllBatches || BatchStates.empty())
    {
        return;
    }
    CacheEntries.assign(SolidBatchCount, SCacheEntry{});
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < SolidBatchCount; ++i)
    {
        const CMeshBuffer* buffer = Mesh->getBatch(i).MeshBuffer.get();
        // Room for the batch's full index count, so any visible subset fits. Capacities of 300, 0
        // and 120 give offsets 0, 300 and 300 and a cache of 420 indices.
        CacheEntries[i].Capacity = buffer != nullptr ? buffer->primitiveStream.IndexCount : 0;
        CacheEntries[i].Offset = static_cast<std::uint32_t>(total);
        total += CacheEntries[i].Capacity;
        // The new cache holds zeros, so each solid batch has to be gathered before its first draw
        // from it.
        BatchStates[i].Flags |= RebuildFlag;
    }
    VisibleIndexCache.assign(total, 0);
}

void CBatchSceneNode::setVisibleIndexCache(bool on)
{
    // Set before the call below, which does nothing while the cache is off.
    HasVisibleIndexCache = on;
    if (on)
    {
        if (Mesh != nullptr && Mesh->getBatchCount() != 0)
        {
            invalidateVisibleIndexCache(AllBatches);
        }
        return;
    }
    // With the entries gone, renderSolidBatch falls back to gathering into a scratch block at
    // every draw.
    CacheEntries.clear();
    CacheEntries.shrink_to_fit();
    VisibleIndexCache.clear();
    VisibleIndexCache.shrink_to_fit();
}

void CBatchSceneNode::renderBatchBBoxes(video::IVideoDriver* driver, std::uint32_t batch)
{
    // The plain unlit renderer, when the driver has built it.
    video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
    const std::uint16_t id = renderers.getBuiltInRenderer(video::EMT_UNLIT_NON_TEXTURED);
    const boost::intrusive_ptr<video::CMaterial> material =
        id != video::CMaterialRendererManager::InvalidId ? renderers.getMaterialInstance(id, false) : nullptr;
    driver->setMaterial(material, material != nullptr ? material->getTechnique() : 0xFF, nullptr);
    // Shows the list as it stands at the time of the call. Transparent lists are emptied at
    // registration and after each flush, so their boxes appear only while a run is open.
    const SBatchVisibility& state = BatchStates[batch];
    for (std::uint32_t k = 0; k < state.VisibleCount; ++k)
    {
        const CBatchMesh::SSegment& segment = *VisibleSegments[state.ListOffset + k];
        if (segment.BoundingBox != nullptr)
        {
            driver->draw3DBox(*segment.BoundingBox, video::SColor(0xFF00FF00));
        }
    }
}

} // namespace travik::scene
