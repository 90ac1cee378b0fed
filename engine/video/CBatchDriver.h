#pragma once

#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector3d.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class IAppendBuffer;
class CMaterial;
} // namespace travik::video

namespace travik::scene
{

class CBatchMesh;
class CMeshBuffer;

// What the compile callbacks are told about the chunk at hand: its vertex
// streams, its primitives and the mesh buffer the draw came from (null when
// the draw named none). Valid only during the callback.
struct SCompileInfo
{
    boost::intrusive_ptr<const video::CVertexStreams> VertexStreams;
    const video::CPrimitiveStream* PrimitiveStream = nullptr;
    const CMeshBuffer* MeshBuffer = nullptr;
};

// Receives each finished append buffer with its batch material.
class IEndOfBatchCallback
{
public:
    virtual ~IEndOfBatchCallback() = default;
    virtual void onEndOfBatch(video::IAppendBuffer& buffer,
                              const boost::intrusive_ptr<video::CMaterial>& material) = 0;
};

// Told of each chunk appended to the current batch.
class ISegmentCompileCallback
{
public:
    virtual ~ISegmentCompileCallback() = default;
    virtual void onSegment(CBatchMesh* mesh, void* data, const SCompileInfo& info) = 0;
};

// Asked per draw whether it may be cut into spatial clusters.
class ISplitSegmentChoiceCallback
{
public:
    virtual ~ISplitSegmentChoiceCallback() = default;
    virtual bool canSplit(CBatchMesh* mesh, void* data, const SCompileInfo& info) = 0;
};

} // namespace travik::scene

namespace travik::video
{

// Whether the streams lie interleaved in one buffer with one stride: every
// stream in the first stream's buffer with its stride, all values within one
// stride of the smallest offset, which minOffset receives (0 when not).
bool isVertexStreamHomolaced(const CVertexStreams& streams, std::int32_t& minOffset);

// The driver a compile pass draws into: it shows nothing and merges the
// draws it receives into batches. Each draw is optionally cut into spatial
// clusters of triangles; each cluster, or the whole draw, is one chunk,
// baked with the current model transform into the current append buffer by
// the batch baker of the current material. When a chunk does not fit, or a
// material cannot join the batch, the filled buffer goes to the end-of-batch
// callback; each appended chunk is reported to the segment callback. The
// scene manager owns one beside its real driver; only a compile draws
// through it.
class CBatchDriver : public CNullDriver
{
public:
    // Switches batching on and answers feature queries as the real driver.
    CBatchDriver(std::uint32_t vertexCapacity, std::uint32_t indexCapacity, IVideoDriver* driver);
    ~CBatchDriver() override;

    void draw(const CVertexStreams& streams, const CPrimitiveStream& primitives, CDriverBinding** binding,
              const scene::CMeshBuffer* meshBuffer) override;
    // Hands the current append buffer, when it holds anything, to the
    // end-of-batch callback, then empties it.
    void flush() override;
    // The pending batch is flushed, not drawn.
    void clearBatchingState() override;

    // Appends the draw as one or more chunks; always 0.
    std::uint32_t thisAppendBatch(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                                  const scene::CMeshBuffer* meshBuffer);

    // The compile pass's append buffer becomes the current one.
    void addAppendBuffer(const boost::intrusive_ptr<IAppendBuffer>& buffer);
    // Forgets the append buffers, the batch baker and the batch material.
    void releaseCompileState();
    // How many chunks were left out because even an empty append buffer
    // could not hold them.
    std::uint32_t getDroppedChunkCount() const { return DroppedChunks; }

    std::uint32_t VertexCapacity;
    std::uint32_t IndexCapacity;
    scene::IEndOfBatchCallback* EndOfBatchCallback = nullptr;
    scene::ISegmentCompileCallback* SegmentCompileCallback = nullptr;
    scene::ISplitSegmentChoiceCallback* SplitSegmentChoiceCallback = nullptr;
    scene::SCompileInfo CompileInfo;
    core::vector3d<float> GridCellSize = core::vector3d<float>(0.0f, 0.0f, 0.0f);
    std::uint32_t ClusterVertexBytes = 0;
    bool UseClusterBudget = false;

private:
    struct SChunk;

    bool fits(const IAppendBuffer& buffer, std::uint32_t vertices, std::uint32_t triangles) const;
    void appendChunk(const SChunk& chunk, const scene::CMeshBuffer* meshBuffer);

    std::uint32_t DroppedChunks = 0;
};

} // namespace travik::video
