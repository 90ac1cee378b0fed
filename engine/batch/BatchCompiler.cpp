/*
 * Bakes scene subtrees into the mesh of a batch node by drawing them once through the batch
 * driver. compileBatch hangs two callbacks on that driver for the length of the draw: one records
 * each appended chunk as a segment, the other sets aside a copy of each finished append buffer and
 * its material. They share BatchOpen, through which the end of one batch makes the next chunk
 * start another. finalize then joins stored batches and mesh batches by index, so it has to follow
 * the flush and precede the node's setup.
 */
#include "engine/batch/BatchCompiler.h"

#include "engine/batch/BatchUtilities.h"
#include "engine/batch/CAppendMeshBuffer.h"
#include "engine/batch/CBatchingFactory.h"
#include "engine/core/Printer.h"
#include "engine/core/coreUtil.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/IAppendBuffer.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"

#include <cstring>

namespace travik::scene
{

// Works on the Mesh field and ignores the mesh and data arguments; without a mesh or a primitive
// stream the chunk leaves no segment and the user callback is not told.
void SDefaultSegmentCompileCallback::onSegment(CBatchMesh*, void*, const SCompileInfo& info)
{
    if (Mesh == nullptr || info.PrimitiveStream == nullptr)
    {
        return;
    }
    // A batch is added only when a chunk arrives for it, so no empty batch enters the mesh and
    // shifts the indices that finalize pairs up.
    if (!BatchOpen)
    {
        Mesh->addBatch();
        BatchOpen = true;
    }
    std::int32_t layer = 0;
    if (Manager != nullptr)
    {
        Manager->getCurrentRenderedNode(nullptr, &layer);
    }
    const video::CPrimitiveStream& primitives = *info.PrimitiveStream;
    const std::uint32_t vertices =
        primitives.VertexEnd > primitives.VertexStart ? primitives.VertexEnd - primitives.VertexStart : 0;
    // Three indices per primitive, because the batch is stored as a triangle list: a strip of 10
    // triangles counts as 30 indices here, not 12.
    const std::uint32_t segment =
        Mesh->addSegment(static_cast<std::uint16_t>(vertices), 3 * primitives.getPrimitiveCount(),
                         static_cast<std::int16_t>(layer));
    if (User != nullptr)
    {
        // The user callback gets the segment's index through its data pointer. That points to a
        // local, so it must be read during the call and not kept.
        SCompileInfo copy = info;
        std::uint32_t index = segment;
        User->onSegment(Mesh, &index, copy);
    }
}

void SDefaultEndOfBatchCallback::onEndOfBatch(video::IAppendBuffer& buffer,
                                              const boost::intrusive_ptr<video::CMaterial>& material)
{
    // The vertex streams are later built by CAppendMeshBuffer itself, so another kind of append
    // buffer cannot be stored. The stride test also guards the division that yields VertexEnd.
    auto* append = dynamic_cast<CAppendMeshBuffer*>(&buffer);
    if (append == nullptr || Driver == nullptr || material == nullptr || buffer.VertexStride == 0 ||
        buffer.VertexBuffer == nullptr || buffer.IndexBuffer == nullptr)
    {
        return;
    }
    const std::uint32_t vertexBytes = buffer.VertexSize;
    const std::uint32_t indexBytes = buffer.IndexSize;
    // At least one byte is allocated even for an empty buffer. Nothing here deletes the two
    // arrays; they are handed to createBuffer together with their sizes.
    auto* vertices = new std::uint8_t[vertexBytes ? vertexBytes : 1];
    auto* indices = new std::uint8_t[indexBytes ? indexBytes : 1];
    std::memcpy(vertices, buffer.VertexBuffer->getData(), vertexBytes);
    std::memcpy(indices, buffer.IndexBuffer->getData(), indexBytes);
    boost::intrusive_ptr<video::IBuffer> vertexBuffer =
        Driver->createBuffer(video::EBT_VERTEX, video::EBU_STATIC, vertexBytes, vertices, true);
    boost::intrusive_ptr<video::IBuffer> indexBuffer =
        Driver->createBuffer(video::EBT_INDEX, video::EBU_STATIC, indexBytes, indices, true);

    video::CPrimitiveStream primitives;
    primitives.IndexBuffer = indexBuffer;
    primitives.Offset = 0;
    // Sizes are in bytes and an index takes two: 1200 index bytes give 600 indices, or 200
    // triangles. With a stride of 24, 2400 vertex bytes give a VertexEnd of 100.
    primitives.IndexCount = indexBytes / 2;
    primitives.VertexStart = 0;
    primitives.VertexEnd = vertexBytes / buffer.VertexStride;
    primitives.IndexType = video::EIT_16BIT;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    SStoredBatch stored;
    stored.MeshBuffer = new CMeshBuffer(append->allocateConfiguredVertexStreams(vertexBuffer), primitives);
    stored.Material = material->clone(core::randomString(14).c_str());
    const video::CMaterialRenderer& renderer = *material->getMaterialRenderer();
    // The state is copied now, because the renderer it comes from may hold another batch's state
    // by the time finalize runs.
    stored.RenderState = renderer.getPass(material->getTechnique(), 0).RenderState;
    Batches.push_back(std::move(stored));
    if (Segments != nullptr)
    {
        Segments->BatchOpen = false;
    }
}

// Pairs stored batch i with mesh batch i, stopping at the shorter of the two lists. Without a mesh
// it returns and leaves the stored batches in place.
void SDefaultEndOfBatchCallback::finalize()
{
    if (Mesh == nullptr)
    {
        return;
    }
    for (std::size_t i = 0; i < Batches.size() && i < Mesh->getBatchCount(); ++i)
    {
        SStoredBatch& stored = Batches[i];
        const video::CMaterialRenderer& source = *stored.Material->getMaterialRenderer();
        video::CMaterialRendererManager* manager =
            source.getDriver() != nullptr ? source.getDriver()->getMaterialRendererManager() : nullptr;
        // The cloned material is the fallback: it is used as it is when there is no manager or
        // when making the renderer or its instance fails.
        boost::intrusive_ptr<video::CMaterial> material = stored.Material;
        // Each batch needs a renderer of its own: the baker's is changed in
        // place from batch to batch.
        const core::stringc name = core::randomString(20);
        if (manager != nullptr && manager->beginMaterialRenderer(name.c_str(), true))
        {
            const video::SRenderPass& pass = source.getPass(stored.Material->getTechnique(), 0);
            manager->beginTechnique("ZeTechnique", true);
            manager->addRenderPass(pass.Shader, stored.RenderState, &stored.RenderState);
            manager->endTechnique(true, source.getBindedLightCount(stored.Material->getTechnique(), 0));
            const std::uint16_t id = manager->endMaterialRenderer();
            if (id != video::CMaterialRendererManager::InvalidId)
            {
                manager->get(id)->initParametersToIdentity();
                boost::intrusive_ptr<video::CMaterial> instance = manager->getMaterialInstance(id, false);
                if (instance != nullptr)
                {
                    // The new renderer was given the same shader, so the binding lists that
                    // copyMaterialParameters walks in step have equal lengths on both sides.
                    core::copyMaterialParameters(*instance, *stored.Material);
                    material = instance;
                }
            }
        }
        Mesh->setBuffer(static_cast<std::uint32_t>(i), stored.MeshBuffer, material);
    }
    Batches.clear();
}

boost::intrusive_ptr<CBatchSceneNode>
compileBatch(CSceneManager& manager, ISceneNode* root, const boost::intrusive_ptr<CBatchSceneNode>& node,
             bool skipPostCompile, ISegmentCompileCallback* segmentCallback,
             ISplitSegmentChoiceCallback* splitCallback, const SBatchCompileOptions& options)
{
    return compileBatch(manager, CSceneManager::NodeList{root}, node, skipPostCompile, segmentCallback,
                        splitCallback, options);
}

// Borrows the manager's batch driver for one compile. The callbacks are taken off again before
// returning, while the budget settings written here stay on the driver.
boost::intrusive_ptr<CBatchSceneNode>
compileBatch(CSceneManager& manager, const CSceneManager::NodeList& roots,
             const boost::intrusive_ptr<CBatchSceneNode>& node, bool skipPostCompile,
             ISegmentCompileCallback* segmentCallback, ISplitSegmentChoiceCallback* splitCallback,
             const SBatchCompileOptions& options)
{
    video::CBatchDriver* driver = manager.getBatchDriver();
    video::IVideoDriver* realDriver = manager.getVideoDriver();
    if (driver == nullptr || realDriver == nullptr)
    {
        return nullptr;
    }
    boost::intrusive_ptr<CBatchSceneNode> result = node;
    if (result == nullptr)
    {
        result = adopt(new CBatchSceneNode(-1));
    }
    // Only the size for the chosen mode is written; the other one keeps its earlier value, which
    // UseClusterBudget tells the driver to disregard.
    if (options.UseClusterBudget)
    {
        driver->ClusterVertexBytes = options.ClusterVertexBytes;
    }
    else
    {
        driver->GridCellSize = options.CellSize;
    }
    driver->UseClusterBudget = options.UseClusterBudget;
    if (driver->getBatchingFactory() == nullptr)
    {
        driver->setBatchingFactory(video::getGenericBatchingFactory());
    }

    SDefaultSegmentCompileCallback segments;
    segments.Mesh = result->getBatchMesh().get();
    segments.Manager = &manager;
    segments.User = segmentCallback;
    SDefaultEndOfBatchCallback batches;
    batches.Mesh = result->getBatchMesh().get();
    batches.Driver = realDriver;
    batches.Segments = &segments;
    driver->EndOfBatchCallback = &batches;
    driver->SegmentCompileCallback = &segments;
    driver->SplitSegmentChoiceCallback = splitCallback;
    if (driver->getCurrentAppendBuffer() == nullptr)
    {
        driver->addAppendBuffer(new CAppendMeshBuffer(driver->VertexCapacity, driver->IndexCapacity, driver,
                                                      video::EBU_DYNAMIC, 0xFFFFFFFFu));
    }

    // The driver's count runs on across compiles, so only the difference belongs to this one: 5
    // before and 7 after reports 2 chunks.
    const std::uint32_t droppedBefore = driver->getDroppedChunkCount();
    manager.drawInit(driver);
    manager.registerSceneNodesCompile(roots);
    manager.renderLists(driver);
    driver->flush();
    // Draws after the compile go to the real driver again.
    manager.drawInit(realDriver);
    // Runs after the flush, so that the last batch is stored too, and before setup, which needs
    // the buffers and materials in the mesh.
    batches.finalize();
    // The callbacks are locals of this function; a pointer left on the driver would dangle after
    // the return.
    driver->EndOfBatchCallback = nullptr;
    driver->SegmentCompileCallback = nullptr;
    driver->SplitSegmentChoiceCallback = nullptr;
    driver->releaseCompileState();
    if (driver->getDroppedChunkCount() != droppedBefore)
    {
        os::Printer::logf(ELL_WARNING, "Batch compile left %u chunks out",
                          driver->getDroppedChunkCount() - droppedBefore);
    }
    result->setup(skipPostCompile, realDriver);
    return result;
}

namespace
{

// Adapts the scene manager's hook to compileBatch. A null batchNode is passed on as null and gets
// a new node, whereas a node of another type is refused with a warning and null.
boost::intrusive_ptr<ISceneNode> compileForManager(CSceneManager& manager, const CSceneManager::NodeList& starts,
                                                   ISceneNode* batchNode, bool skipPostCompile,
                                                   ISegmentCompileCallback* segmentCallback,
                                                   ISplitSegmentChoiceCallback* splitCallback,
                                                   const SBatchCompileOptions& options)
{
    boost::intrusive_ptr<CBatchSceneNode> node(dynamic_cast<CBatchSceneNode*>(batchNode));
    if (batchNode != nullptr && node == nullptr)
    {
        os::Printer::log("Compile into a node that is no batch node refused", ELL_WARNING);
        return nullptr;
    }
    return compileBatch(manager, starts, node, skipPostCompile, segmentCallback, splitCallback, options);
}

} // namespace

// The hook is a static member, so one call serves every scene manager.
void installBatchCompiler()
{
    CSceneManager::BatchCompiler = &compileForManager;
}

} // namespace travik::scene
