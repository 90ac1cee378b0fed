#pragma once

#include "engine/batch/CBatchMesh.h"
#include "engine/core/Timer.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SViewFrustum.h"
#include "engine/video/IBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace travik::video
{
class IVideoDriver;
}

namespace travik::scene
{

// Segment culling modes of the batch nodes, as values of E_CULLING_TYPE.
// The attribute form names them by position: "false", "box",
// "frustum_box", "frustum_sphere", "frustum_box_3".
namespace batch_culling
{
inline constexpr std::int32_t Off = 0;
inline constexpr std::int32_t Box = 1;
inline constexpr std::int32_t FrustumBox = 2;
// Nothing tests spheres per segment: every segment passes.
inline constexpr std::int32_t FrustumSphere = 4;
// The left, right and far planes only.
inline constexpr std::int32_t FrustumBox3 = 8;

inline constexpr const char* const Names[] = {"false", "box", "frustum_box", "frustum_sphere", "frustum_box_3",
                                              nullptr};
inline constexpr std::int32_t Values[] = {Off, Box, FrustumBox, FrustumSphere, FrustumBox3};

// The position of a value among the names, or -1 for a value without one.
std::int32_t toLiteralIndex(std::int32_t value);
// The value named at a position; -1 (nothing visible) for -1 or a position
// past the names.
std::int32_t fromLiteralIndex(std::int32_t index);
} // namespace batch_culling

// Accepts every segment.
struct SUniverseIntersector
{
    bool operator()(const core::aabbox3d<float>&) const { return true; }
};

// Segments whose box overlaps the given box on all three axes (closed).
struct SBoxIntersector
{
    bool operator()(const core::aabbox3d<float>& box) const { return Box.intersectsWithBox(box); }
    core::aabbox3d<float> Box;
};

// Rejects a box whose corner nearest the inside lies outside a plane.
bool isOutsideFrustumPlane(const core::plane3d<float>& plane, const core::aabbox3d<float>& box);

// All six frustum planes, far first.
struct SFrustumBoxIntersector
{
    bool operator()(const core::aabbox3d<float>& box) const;
    const SViewFrustum* Frustum;
};

// The left, right and far planes, in that order.
struct SFrustumBoxIntersector3
{
    bool operator()(const core::aabbox3d<float>& box) const;
    const SViewFrustum* Frustum;
};

// Draws a batch mesh: every frame it finds the visible segments, keeps per
// batch the list of them, and draws each batch with one call over the
// indices of its visible segments. Solid batches register whole (one entry
// for all, or one per batch); transparent batches register segment by
// segment at their own places, so that the distance sort interleaves them
// with other transparent geometry, and a run of one batch's segments is
// drawn together again.
class CBatchSceneNode : public IMeshSceneNode
{
public:
    // Per batch: its visible list of this frame and the rebuild state.
    struct SBatchVisibility
    {
        std::uint32_t VisibleCount = 0;
        std::uint32_t PreviousCount = 0;
        std::uint32_t Tick = 0;
        // Bit 0: the visible index list must be rebuilt.
        std::uint32_t Flags = 1;
        // First slot of the batch's list in the visible-segment slots.
        std::uint32_t ListOffset = 0;
    };

    struct SCacheEntry
    {
        std::uint32_t IndexCount = 0;
        std::uint32_t Capacity = 0;
        // First index of the batch's area in the cache.
        std::uint32_t Offset = 0;
    };

    static constexpr std::uint32_t AllBatches = 0xFFFFFFFFu;

    // With its own empty mesh.
    explicit CBatchSceneNode(std::int32_t id);
    CBatchSceneNode(std::int32_t id, const boost::intrusive_ptr<CBatchMesh>& mesh);
    CBatchSceneNode(std::int32_t id, const boost::intrusive_ptr<CBatchMesh>& mesh, ISceneManager* manager);
    CBatchSceneNode(std::int32_t id, const boost::intrusive_ptr<CBatchMesh>& mesh, bool registerSolidBatchesOnce);
    ~CBatchSceneNode() override;

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    bool onRegisterSceneNode() override;
    // renderData: 0 all solid batches, i + 1 solid batch i, i + (p + 1) x
    // 65536 the transparent segment at local position p of batch i.
    void render(void* renderData) override;
    const core::aabbox3d<float>& getBoundingBox() const override;
    // The node's transformation is not applied.
    const core::aabbox3d<float>& getTransformedBoundingBox() const override { return getBoundingBox(); }
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    std::uint32_t getMaterialCount() const override;
    E_SCENE_NODE_TYPE getType() const override { return ESNT_BATCH; }
    // The mesh is fixed at construction.
    void setMesh(const boost::intrusive_ptr<IMesh>&) override {}
    boost::intrusive_ptr<IMesh> getMesh() const override { return Mesh; }
    const boost::intrusive_ptr<CBatchMesh>& getBatchMesh() const { return Mesh; }

    // Sorts the mesh and computes its boxes, then postCompile unless asked
    // not to.
    virtual void setup(bool skipPostCompile, video::IVideoDriver* driver);
    // Visibility records, the largest index counts and the index cache.
    virtual void postCompile();
    virtual void preRegisterSceneNode() {}
    virtual bool isSegmentVisible(const CBatchMesh::SSegment& segment) const { return segment.Visible != 0; }
    // Copies the indices of the batch's visible segments into destination;
    // returns their number.
    virtual std::uint32_t updateIndices(std::uint32_t batch, video::IBuffer& destination,
                                        const video::IBuffer& source);

    std::uint32_t computeMaxIndices(std::uint32_t batch) const;
    std::uint32_t clearVisibleSegments();
    std::uint32_t updateInfo(std::uint32_t first, std::uint32_t end);
    template <class Intersector> void addVisibleSegments(std::uint32_t batch, const Intersector& intersector);
    // The pass defaults are the engine's; scene managers with passes of their
    // own (the game's level grids) register the same entries elsewhere.
    void registerSolidBatches(E_SCENE_NODE_RENDER_PASS pass = ESNRP_SOLID);
    void registerTransparentBatches(E_SCENE_NODE_RENDER_PASS pass = ESNRP_TRANSPARENT);
    void renderSolidBatch(video::IVideoDriver* driver, std::uint32_t batch);
    void renderTransparentSegment(video::IVideoDriver* driver, CBatchMesh::SSegment& segment);
    void flushTransparentBatch(video::IVideoDriver* driver);
    void invalidateVisibleIndexCache(std::uint32_t batch);
    void setVisibleIndexCache(bool on);
    void renderBatchBBoxes(video::IVideoDriver* driver, std::uint32_t batch);

    std::int32_t getSegmentAutomaticCulling() const { return SegmentAutomaticCulling; }
    void setSegmentAutomaticCulling(std::int32_t mode) { SegmentAutomaticCulling = mode; }
    bool getRegisterSolidBatchesOnce() const { return RegisterSolidBatchesOnce; }
    void setRegisterSolidBatchesOnce(bool once) { RegisterSolidBatchesOnce = once; }
    bool hasVisibleIndexCache() const { return HasVisibleIndexCache; }
    std::uint32_t getSolidBatchCount() const { return SolidBatchCount; }
    std::uint32_t getMaxSolidIndexCount() const { return MaxSolidIndexCount; }
    std::uint32_t getMaxTransparentIndexCount() const { return MaxTransparentIndexCount; }
    const SBatchVisibility& getBatchState(std::uint32_t batch) const { return BatchStates[batch]; }
    // The batch's visible list of this frame.
    CBatchMesh::SSegment* const* getVisibleSegments(std::uint32_t batch) const
    {
        return VisibleSegments.data() + BatchStates[batch].ListOffset;
    }
    // Indices copied into index lists since construction; the cost the
    // cache saves.
    std::uint64_t getCopiedIndexCount() const { return CopiedIndices; }

protected:
    // Appends a segment to its batch's list unless it is there this tick or
    // may not be drawn.
    void addVisibleSegment(CBatchMesh::SSegment& segment, std::uint32_t tick);
    bool hasBatchStates() const { return !BatchStates.empty(); }
    // Step shared with the grid node: the solid entries, then the
    // transparent ones.
    void registerBatches();

    boost::intrusive_ptr<CBatchMesh> Mesh;
    std::int32_t SegmentAutomaticCulling = batch_culling::FrustumBox;

private:
    void drawBatch(video::IVideoDriver* driver, std::uint32_t batch, const boost::intrusive_ptr<video::IBuffer>& indices,
                   std::uint32_t count);

    std::uint32_t MaxSolidIndexCount = 0;
    std::uint32_t MaxTransparentIndexCount = 0;
    std::uint32_t SolidBatchCount = AllBatches;
    bool RegisterSolidBatchesOnce = true;
    boost::intrusive_ptr<video::IBuffer> TransparentIndexBuffer;
    bool HasVisibleIndexCache = true;
    std::vector<SCacheEntry> CacheEntries;
    std::vector<std::uint16_t> VisibleIndexCache;
    std::vector<SBatchVisibility> BatchStates;
    std::vector<CBatchMesh::SSegment*> VisibleSegments;
    std::uint32_t PendingTransparentBatch = AllBatches;
    std::uint64_t CopiedIndices = 0;
};

template <class Intersector>
void CBatchSceneNode::addVisibleSegments(std::uint32_t batch, const Intersector& intersector)
{
    const std::uint32_t tick = os::Timer::getTickCount();
    const CBatchMesh::SBatch& record = Mesh->getBatch(batch);
    for (std::uint32_t position = record.FirstSegment; position < record.EndSegment; ++position)
    {
        CBatchMesh::SSegment& segment = Mesh->getSegmentAt(position);
        if (segment.LastVisibleTick == tick)
        {
            continue;
        }
        // A segment without a box can only pass the test that looks at none.
        if constexpr (!std::is_same_v<Intersector, SUniverseIntersector>)
        {
            if (segment.BoundingBox == nullptr || !intersector(*segment.BoundingBox))
            {
                continue;
            }
        }
        addVisibleSegment(segment, tick);
    }
}

} // namespace travik::scene
