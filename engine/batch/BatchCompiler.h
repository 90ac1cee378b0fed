#pragma once

#include "engine/batch/CBatchMesh.h"
#include "engine/batch/CBatchSceneNode.h"
#include "engine/core/math/vector3d.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/CBatchDriver.h"
#include "engine/video/SRenderState.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::scene
{

// Opens a batch of the mesh when none is open and makes every appended
// chunk one segment of it, with the rendering layer of the node being drawn;
// then tells the caller's own callback, when there is one.
struct SDefaultSegmentCompileCallback : ISegmentCompileCallback
{
    void onSegment(CBatchMesh* mesh, void* data, const SCompileInfo& info) override;

    CBatchMesh* Mesh = nullptr;
    ISceneManager* Manager = nullptr;
    ISegmentCompileCallback* User = nullptr;
    bool BatchOpen = false;
};

// Copies each finished append buffer into buffers of the real driver and
// keeps it, with a copy of the batch material and its first pass's render
// state, for the open batch, which it closes. finalize gives every kept
// batch a renderer of its own and hands buffer and material to the mesh.
struct SDefaultEndOfBatchCallback : IEndOfBatchCallback
{
    struct SStoredBatch
    {
        boost::intrusive_ptr<CMeshBuffer> MeshBuffer;
        boost::intrusive_ptr<video::CMaterial> Material;
        video::detail::renderpass::SRenderState RenderState;
    };

    void onEndOfBatch(video::IAppendBuffer& buffer,
                      const boost::intrusive_ptr<video::CMaterial>& material) override;
    void finalize();

    CBatchMesh* Mesh = nullptr;
    video::IVideoDriver* Driver = nullptr;
    SDefaultSegmentCompileCallback* Segments = nullptr;
    std::vector<SStoredBatch> Batches;
};

// Draws the subtree under root (its nodes registered without culling)
// through the scene manager's batch driver and makes the batches of node's
// mesh out of what it draws: one segment per chunk, a batch per run of
// compatible materials that fits the append buffer. A new batch node (id -1)
// is made when node is null. The node is then set up for the real driver
// (postCompile skipped when skipPostCompile). Returns the node; null when the
// manager has no batch driver.
boost::intrusive_ptr<CBatchSceneNode>
compileBatch(CSceneManager& manager, ISceneNode* root, const boost::intrusive_ptr<CBatchSceneNode>& node,
             bool skipPostCompile, ISegmentCompileCallback* segmentCallback,
             ISplitSegmentChoiceCallback* splitCallback, const SBatchCompileOptions& options);
// The same over several subtrees.
boost::intrusive_ptr<CBatchSceneNode>
compileBatch(CSceneManager& manager, const CSceneManager::NodeList& roots,
             const boost::intrusive_ptr<CBatchSceneNode>& node, bool skipPostCompile,
             ISegmentCompileCallback* segmentCallback, ISplitSegmentChoiceCallback* splitCallback,
             const SBatchCompileOptions& options);

// Makes CSceneManager::compile draw through compileBatch. The device calls it
// at start-up; calling it again changes nothing.
void installBatchCompiler();

} // namespace travik::scene
