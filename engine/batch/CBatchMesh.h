#pragma once

#include "engine/core/math/aabbox3d.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace travik::io
{
class IReadFile;
class IWriteFile;
} // namespace travik::io

namespace travik::video
{
class CVertexAttributeMap;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{

class CBatchMesh;

// What a source object whose geometry may change after compilation carries:
// the mesh and segment that hold its geometry, filled by sort and reset by
// clear.
struct SBatchSegmentLink
{
    CBatchMesh* Mesh = nullptr;
    std::uint32_t SegmentIndex = 0;
};

// Told when a dynamic segment's geometry was rewritten.
class ISegmentContentListener
{
public:
    virtual ~ISegmentContentListener() = default;
    virtual void onSegmentContentChanged(CBatchMesh& mesh, std::uint32_t segment, bool baked, bool notify) = 0;
};

// Static scene geometry merged into a few batches (one mesh buffer and one
// material each), every batch cut into segments: the stretch of vertices and
// indices that came from one source draw, with its own box. The mesh draws
// nothing itself; the batch scene nodes cull its segments and draw, per
// batch, the indices of the visible ones with one call.
class CBatchMesh : public IMesh
{
public:
    struct SSegmentInfo
    {
        std::uint32_t Batch;
        std::uint32_t LocalIndex;
    };
    using SegmentInfoArray = std::vector<SSegmentInfo>;

    // The base segment record. Records lie back to back in one array, each
    // followed by the extra bytes a derived mesh asked for.
    struct SSegment
    {
        const SegmentInfoArray* SegmentInfos;
        std::uint32_t Index;
        // Null for static geometry.
        SBatchSegmentLink* DynamicSource;
        // Not owned unless OwnsBoundingBox: an entry of the static boxes or
        // the source node's own box.
        const core::aabbox3d<float>* BoundingBox;
        std::uint32_t IndexStart;
        std::uint32_t IndexEnd;
        std::uint32_t IndexCapacityEnd;
        std::uint32_t LastVisibleTick;
        std::uint8_t Visible;
        std::uint8_t OwnsBoundingBox;
        std::int16_t RenderingLayer;
        std::uint16_t VertexStart;
        std::uint16_t VertexEnd;
        std::uint16_t VertexCapacityEnd;

        std::uint32_t getBatch() const { return (*SegmentInfos)[Index].Batch; }
        std::uint32_t getLocalIndex() const { return (*SegmentInfos)[Index].LocalIndex; }
        // Gives an owned box back to the engine's pool.
        void releaseBoundingBox();
        // Copies every field; an owned box is copied into a new pool box.
        void clone(const SSegment& other);
        // The stored 49-byte record, every value byte-swapped when swap.
        void save(io::IWriteFile* file, bool swap) const;
        // Reads the stored record into a box of its own from the pool;
        // false, with the box still owned, when the record is short.
        bool load(io::IReadFile* file, bool swap);
    };

    struct SBatch
    {
        SBatch() = default;
        explicit SBatch(std::uint16_t first) : FirstSegment(first), EndSegment(first) {}

        std::uint32_t getSegmentCount() const { return EndSegment - FirstSegment; }

        boost::intrusive_ptr<CMeshBuffer> MeshBuffer;
        boost::intrusive_ptr<video::CMaterial> Material;
        boost::intrusive_ptr<video::CMaterialVertexAttributeMap> AttributeMap;
        std::uint16_t FirstSegment = 0;
        std::uint16_t EndSegment = 0;
        std::uint16_t StaticSegmentCount = 0;
    };

    // Bytes of the base record as stored; the record in memory is wider on
    // a 64-bit host, and the extra bytes follow it.
    static constexpr std::uint32_t BaseSegmentSize = 44;

    // segmentSize: the record size, the base 44 bytes plus extra data.
    explicit CBatchMesh(std::uint32_t segmentSize = BaseSegmentSize);
    ~CBatchMesh() override;
    CBatchMesh(const CBatchMesh&) = delete;
    CBatchMesh& operator=(const CBatchMesh&) = delete;

    // A batch mesh cannot be cloned.
    boost::intrusive_ptr<IMesh> clone() const override { return nullptr; }
    std::uint32_t getMeshBufferCount() const override { return static_cast<std::uint32_t>(Batches.size()); }
    boost::intrusive_ptr<CMeshBuffer> getMeshBuffer(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
    getMaterialVertexAttributeMap(std::uint32_t index) const override;
    void setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map) override;
    // Brought up to date at most once per tick while dynamic segments exist.
    const core::aabbox3d<float>& getBoundingBox() const override;
    void setBoundingBox(const core::aabbox3d<float>& box) override;

    void getIndexRange(std::uint32_t& start, std::uint32_t& end, const SSegment& segment) const;
    // Called by the node's setup after sorting; for derived meshes.
    virtual void init() {}

    // Builds the material of a batch from the index its batch record names.
    using MaterialSource = std::function<boost::intrusive_ptr<video::CMaterial>(std::uint16_t index)>;
    // Byte orders of the file: the writer's own (0 and 2) or swapped (1).
    static constexpr std::uint32_t NativeByteOrder = 0;
    static constexpr std::uint32_t SwappedByteOrder = 1;
    // Writes the mesh as a zip archive of fixed entries; the material index
    // of each batch record is the batch's own index. False when the file
    // could not take it all.
    virtual bool save(io::IWriteFile* file, video::IVideoDriver* driver, std::uint32_t byteOrder,
                      bool writeStreamingInfo) const;
    // Reads a mesh written by save into this empty mesh. Batches get their
    // material (and their attribute maps from the file) from materials, when
    // given; otherwise none. A damaged or inconsistent file is refused with
    // a log line and leaves the mesh empty.
    virtual bool load(io::IReadFile* file, video::IVideoDriver* driver, const MaterialSource* materials = nullptr);
    // Extra data of a derived mesh's segment record, right after the stored
    // record; the base mesh stores none.
    virtual void saveSegmentExtraData(const std::uint8_t* extra, io::IWriteFile* file, bool swap) const {}
    virtual bool loadSegmentExtraData(std::uint8_t* extra, io::IReadFile* file, bool swap) { return true; }
    // Replaces the geometry of every batch whose segments are all static by
    // a quantised copy (createQuantizedBuffer).
    void quantizeComponents(bool shortNormals, bool quantizePositions, video::IVideoDriver* driver);

    // Opens a batch at the current end of the segments; later segments go
    // into it.
    std::uint32_t addBatch();
    // Appends a segment to the last batch, right behind its last segment's
    // geometry; returns the segment index.
    std::uint32_t addSegment(std::uint16_t vertexCount, std::uint32_t indexCount, std::int16_t renderingLayer);
    // Ties a segment to a source whose geometry may change: its box becomes
    // the source's (an owned box goes back to the pool).
    void setDynamicSource(std::uint32_t segment, SBatchSegmentLink* source, const core::aabbox3d<float>* box);
    // The batch gets the buffer, a private copy of the material and an
    // attribute map for the buffer's streams.
    void setBuffer(std::uint32_t batch, const boost::intrusive_ptr<CMeshBuffer>& meshBuffer,
                   const boost::intrusive_ptr<video::CMaterial>& material);

    // Solid batches first, transparent ones last (not stable); order[k] tells
    // which batch now stands at k. Returns the solid batch count.
    std::uint32_t sortBatches(video::IVideoDriver* driver, std::uint32_t* order);
    // sortBatches, then per batch the static segments first, in the records
    // and in the geometry; static boxes move into one array. Returns the
    // solid batch count.
    std::uint32_t sort(video::IVideoDriver* driver);
    // Computes the boxes of the static segments from their vertices.
    void initStaticSegmentBoundingBoxes();
    void updateBoundingBox() const;
    // Rewrites a dynamic segment's geometry in place from a new source with
    // the baker of the source material's shader (when bakeFlags, the
    // attribute mask to bake, is not 0), then tells the listener. A source
    // larger than the space reserved for the segment is refused: it would
    // overwrite the next segment's geometry.
    bool updateSegmentContent(std::uint32_t segment, const CMeshBuffer& source, std::uint32_t bakeFlags,
                              bool notify, const video::CMaterial& material,
                              const video::CVertexAttributeMap* sourceMap, video::IVideoDriver* driver);
    void setSegmentContentListener(ISegmentContentListener* listener) { SegmentContentListener = listener; }
    // Shrinks the storage to its contents.
    void strip();
    // Unlinks the dynamic sources and drops every batch and segment.
    void clear();

    // Whether the first pass of the batch material's technique blends.
    bool isTransparent(std::uint32_t batch) const;

    std::uint32_t getBatchCount() const { return static_cast<std::uint32_t>(Batches.size()); }
    std::uint32_t getSegmentCount() const { return static_cast<std::uint32_t>(SegmentInfos.size()); }
    const SBatch& getBatch(std::uint32_t batch) const { return Batches[batch]; }
    SBatch& getBatch(std::uint32_t batch) { return Batches[batch]; }
    // The record at a storage position.
    SSegment& getSegmentAt(std::uint32_t position)
    {
        return *reinterpret_cast<SSegment*>(Segments.data() + std::size_t{position} * RecordWords);
    }
    const SSegment& getSegmentAt(std::uint32_t position) const
    {
        return *reinterpret_cast<const SSegment*>(Segments.data() + std::size_t{position} * RecordWords);
    }
    // The record of a segment index, found through the segment table.
    SSegment& getSegment(std::uint32_t index)
    {
        return getSegmentAt(Batches[SegmentInfos[index].Batch].FirstSegment + SegmentInfos[index].LocalIndex);
    }
    const SSegment& getSegment(std::uint32_t index) const
    {
        return getSegmentAt(Batches[SegmentInfos[index].Batch].FirstSegment + SegmentInfos[index].LocalIndex);
    }
    // The extra bytes of a record, after the base.
    std::uint8_t* getSegmentExtraData(SSegment& segment) { return reinterpret_cast<std::uint8_t*>(&segment + 1); }
    const SegmentInfoArray& getSegmentInfos() const { return SegmentInfos; }
    std::uint32_t getSegmentSize() const { return SegmentSize; }
    std::uint32_t getDynamicBatchCount() const { return DynamicBatchCount; }
    const core::aabbox3d<float>& getStaticBoundingBox() const { return StaticBoundingBox; }
    std::uint32_t getBoundingBoxTick() const { return BoundingBoxTick; }
    // How many times the whole box was computed; for the tests of the once
    // per tick rule.
    std::uint32_t getBoundingBoxUpdateCount() const { return BoundingBoxUpdates; }

private:
    using Word = std::uint64_t;

    void appendRecord();
    // Static records first within the batch, each group in its order.
    void partitionRecords(const SBatch& batch);
    // Moves the batch's static geometry to the front and the dynamic behind.
    void repackGeometry(const SBatch& batch);
    void computeSegmentBox(const SBatch& batch, const SSegment& segment, core::aabbox3d<float>& box) const;

    std::vector<Word> Segments;
    SegmentInfoArray SegmentInfos;
    std::vector<SBatch> Batches;
    std::vector<core::aabbox3d<float>> StaticBoundingBoxes;
    mutable core::aabbox3d<float> StaticBoundingBox{-1, -1, -1, 1, 1, 1};
    mutable core::aabbox3d<float> BoundingBox{-1, -1, -1, 1, 1, 1};
    std::uint32_t DynamicBatchCount = 0;
    mutable std::uint32_t BoundingBoxTick = 0xFFFFFFFFu;
    std::uint32_t SegmentSize;
    // Record stride in 8-byte words.
    std::uint32_t RecordWords;
    mutable bool BoundingBoxDirty = true;
    ISegmentContentListener* SegmentContentListener = nullptr;
    mutable std::uint32_t BoundingBoxUpdates = 0;
};

} // namespace travik::scene
