#include "engine/video/IVideoDriver.h"

#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IAppendBuffer.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/IBatchBaker.h"
#include "engine/video/material/IShader.h"

#include <algorithm>

namespace travik::video
{

namespace
{

constexpr std::uint32_t AppendBufferCount = 2;
// A batch is drawn with 16-bit indices, so it holds fewer vertices than this.
constexpr std::uint32_t MaxBatchIndexedVertices = 0x10000;
constexpr std::uint32_t AllAttributes = 0xFFFFFFFFu;

// Triangle lists, strips and fans with 16-bit indices or none bake into
// triangles. Bakers write nothing for quads, whose triangles would then be
// whatever the index buffer held before, so quads are drawn as they are,
// like points and lines.
bool bakesIntoTriangles(const CPrimitiveStream& primitives)
{
    const bool triangles = primitives.PrimitiveType == EPT_TRIANGLE_STRIP ||
                           primitives.PrimitiveType == EPT_TRIANGLE_FAN ||
                           primitives.PrimitiveType == EPT_TRIANGLES;
    return triangles && (primitives.IndexBuffer == nullptr || primitives.IndexType == EIT_16BIT);
}

bool isSourceDirty(const CMaterial& material)
{
    const std::uint8_t technique = material.getTechnique();
    return technique < 16 && (material.getParametersChangedMask() >> technique & 1u) != 0;
}

} // namespace

void IVideoDriver::flush()
{
    drawPendingBatch();
}

void IVideoDriver::clearBatchingState()
{
    drawPendingBatch();
    BatchBaker = nullptr;
    BatchMaterial = nullptr;
    // The copy of the last batched source holds that material's renderer
    // and textures: without the batch it has no use, and keeping it would
    // keep them alive after everything else let them go.
    releaseBatchSourceCopy();
}

void IVideoDriver::createAppendBuffers()
{
    AppendBuffers.clear();
    CurrentAppendBufferIndex = 0;
    CurrentAppendBuffer = nullptr;
    if (BatchingFactory == nullptr)
    {
        return;
    }
    for (std::uint32_t i = 0; i < AppendBufferCount; ++i)
    {
        boost::intrusive_ptr<IAppendBuffer> buffer = BatchingFactory->createAppendBuffer(
            Parameters.AppendVertexBufferSize, Parameters.AppendIndexBufferSize, this, EBU_CLIENT_ONLY,
            AllAttributes);
        if (buffer == nullptr)
        {
            AppendBuffers.clear();
            return;
        }
        AppendBuffers.push_back(std::move(buffer));
    }
    CurrentAppendBuffer = AppendBuffers.front().get();
    // New buffers have no layout yet; a baker kept from before lays it out
    // at its next use.
    setStateFlags(EVDSF_APPEND_BUFFER_UNCONFIGURED);
}

void IVideoDriver::releaseAppendBuffers()
{
    CurrentAppendBuffer = nullptr;
    CurrentAppendBufferIndex = 0;
    AppendBuffers.clear();
    BatchMaterial = nullptr;
    releaseBatchSourceCopy();
}

void IVideoDriver::releaseBatchSourceCopy()
{
    // Destroying the copy makes the driver forget it as current or
    // committed material, so a later copy at the same address commits anew.
    CMaterial::destroyProcessBufferHeap(BatchSourceCopy);
    BatchSourceCopy = nullptr;
    BatchSource = nullptr;
    BatchSourceTechnique = 255;
}

IVideoDriver::CBatchColourScope::CBatchColourScope(const IVideoDriver& driver)
{
    CMaterial* material = driver.BatchMaterial.get();
    if (!driver.BatchTakesMaterialColour || material == nullptr)
    {
        return;
    }
    const std::uint16_t id = material->getMaterialRenderer()->getParameterID(ESPT_DIFFUSE_COLOR);
    const SShaderParameterDef* def = id != InvalidParameterId ? material->getParameterDef(id) : nullptr;
    if (def == nullptr)
    {
        return;
    }
    const auto type = static_cast<E_SHADER_PARAMETER_VALUE_TYPE>(def->ValueType);
    const bool small = type == ESPVT_FLOAT3 || type == ESPVT_FLOAT4 || type == ESPVT_COLOR || type == ESPVT_COLORF;
    if (!small || !material->getParameter(id, 0u, type, Saved) ||
        !material->setParameterCvt(id, 0u, SColor(255, 255, 255, 255)))
    {
        return;
    }
    Material = material;
    Id = id;
    Type = type;
}

IVideoDriver::CBatchColourScope::~CBatchColourScope()
{
    if (Material != nullptr)
    {
        Material->setParameter(Id, 0u, static_cast<E_SHADER_PARAMETER_VALUE_TYPE>(Type), Saved);
    }
}

bool IVideoDriver::closesBatchOfOtherColourKind(const CVertexStreams& streams, const std::uint8_t* sourceMap,
                                                bool& takesColour) const
{
    takesColour = BatchBaker->bakesMaterialColour(streams, sourceMap, BatchSourceCopy, BatchSourceTechnique);
    return takesColour != BatchTakesMaterialColour && CurrentAppendBuffer->VertexSize != 0;
}

void IVideoDriver::takeBatchSource(CMaterial* material, std::uint8_t technique)
{
    releaseBatchSourceCopy();
    if (material == nullptr)
    {
        return;
    }
    BatchSourceCopy = material->cloneHeap();
    BatchSource = material;
    BatchSourceTechnique = technique;
    clearTechniqueDirty(material, technique);
}

void IVideoDriver::resetBatchMaterial(CMaterial* material, std::uint8_t technique)
{
    BatchBaker = nullptr;
    BatchMaterial = nullptr;
    if (material == nullptr || CurrentAppendBuffer == nullptr)
    {
        return;
    }
    const CMaterialRenderer& renderer = *material->getMaterialRenderer();
    if (technique >= renderer.getTechniqueCount() || renderer.getTechnique(technique).PassCount == 0)
    {
        return;
    }
    const boost::intrusive_ptr<IShader>& shader = renderer.getPass(technique, 0).Shader;
    boost::intrusive_ptr<IBatchBaker> baker = shader != nullptr ? shader->getBatchBaker() : nullptr;
    if (baker == nullptr || baker->getVertexAttributeMap() == nullptr)
    {
        return;
    }
    // A baker without a batch material cannot batch this material: its
    // draws go to the driver one by one.
    BatchMaterial = baker->getBatchMaterial(material, technique);
    if (BatchMaterial == nullptr)
    {
        return;
    }
    BatchBaker = std::move(baker);
    BatchBaker->configureAppendBuffer(*CurrentAppendBuffer);
}

void IVideoDriver::configureAppendBufferIfNeeded()
{
    if ((StateFlags & EVDSF_APPEND_BUFFER_UNCONFIGURED) == 0 || BatchBaker == nullptr ||
        CurrentAppendBuffer == nullptr)
    {
        return;
    }
    clearStateFlags(EVDSF_APPEND_BUFFER_UNCONFIGURED);
    BatchBaker->configureAppendBuffer(*CurrentAppendBuffer);
}

void IVideoDriver::setBatchMaterial(CMaterial* material, std::uint8_t technique,
                                    const boost::intrusive_ptr<CVertexAttributeMap>* attributeMap)
{
    const bool unchanged = material != nullptr && material == BatchSource && !isSourceDirty(*material) &&
                           technique == BatchSourceTechnique;
    // Giving back the graphics data drops the batch material but keeps the
    // baker: both are taken anew then.
    if (BatchBaker == nullptr || BatchMaterial == nullptr)
    {
        resetBatchMaterial(material, technique);
    }
    else if (!unchanged && !BatchBaker->isCompatible(material, technique))
    {
        flush();
        resetBatchMaterial(material, technique);
    }
    else
    {
        configureAppendBufferIfNeeded();
    }
    clearStateFlags(EVDSF_APPEND_BUFFER_UNCONFIGURED);
    if (BatchBaker == nullptr)
    {
        // Nothing bakes this material's draws: it is drawn as it is, and
        // the next material looks for a baker again.
        releaseBatchSourceCopy();
        makeMaterialCurrent(material, technique, attributeMap);
        return;
    }
    if (!unchanged)
    {
        takeBatchSource(material, technique);
    }
    makeMaterialCurrent(BatchMaterial.get(), 0, attributeMap);
}

bool IVideoDriver::fitsAppendBuffer(std::uint32_t vertices, std::uint32_t triangles, bool empty) const
{
    const IAppendBuffer& buffer = *CurrentAppendBuffer;
    // A layout without streams (a shader reading only skinning attributes)
    // has no room for any vertex.
    if (buffer.VertexStride == 0 || buffer.IndexStride == 0)
    {
        return false;
    }
    const std::uint32_t usedVertices = empty ? 0 : buffer.VertexSize;
    const std::uint32_t usedIndices = empty ? 0 : buffer.IndexSize;
    const std::uint64_t indices = std::uint64_t{3} * triangles;
    return (buffer.VertexCapacity - usedVertices) / buffer.VertexStride >= vertices &&
           (buffer.IndexCapacity - usedIndices) / buffer.IndexStride >= indices &&
           vertices + usedVertices / buffer.VertexStride < MaxBatchIndexedVertices;
}

const std::uint8_t* IVideoDriver::getBatchAttributeTable(const CVertexStreams& streams)
{
    if (CurrentAttributeMap != nullptr && *CurrentAttributeMap != nullptr)
    {
        return (*CurrentAttributeMap)->getStreamIndices();
    }
    std::fill(std::begin(BatchAttributeTable), std::end(BatchAttributeTable), CVertexAttributeMap::NoStream);
    std::uint8_t index = 0;
    for (const SVertexStream* stream = streams.getStreams(); stream != streams.getStreamsEnd();
         ++stream, ++index)
    {
        if (stream->Attribute < EVA_COUNT)
        {
            BatchAttributeTable[stream->Attribute] = index;
        }
    }
    return BatchAttributeTable;
}

void IVideoDriver::drawDirectly(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                                CDriverBinding** binding)
{
    const bool keepBatch = hasOption(EVDO_KEEP_BATCH_ON_DIRECT_DRAW);
    if (!keepBatch)
    {
        drawPendingBatch();
        configureAppendBufferIfNeeded();
    }
    makeMaterialCurrent(BatchSourceCopy, BatchSourceTechnique, CurrentAttributeMap);
    if (CurrentMaterial != nullptr)
    {
        drawImpl(streams, primitives, binding);
    }
    if (keepBatch)
    {
        makeMaterialCurrent(BatchMaterial.get(), 0, CurrentAttributeMap);
    }
}

bool IVideoDriver::appendBatch(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                               CDriverBinding** binding)
{
    if (BatchBaker == nullptr || BatchMaterial == nullptr || CurrentAppendBuffer == nullptr)
    {
        // Nothing bakes the current material (or there is none): it was
        // made current as it is and draws as without batching.
        drawImpl(streams, primitives, binding);
        return true;
    }
    configureAppendBufferIfNeeded();
    const std::uint32_t vertices =
        primitives.VertexEnd > primitives.VertexStart ? primitives.VertexEnd - primitives.VertexStart : 0;
    const std::uint32_t triangles = primitives.getPrimitiveCount();
    if (vertices == 0 || vertices > MaxBatchVertices || !bakesIntoTriangles(primitives) ||
        !fitsAppendBuffer(vertices, triangles, true))
    {
        drawDirectly(streams, primitives, binding);
        return true;
    }
    bool takesColour = false;
    if (closesBatchOfOtherColourKind(streams, getBatchAttributeTable(streams), takesColour))
    {
        drawPendingBatch();
        configureAppendBufferIfNeeded();
    }
    BatchTakesMaterialColour = takesColour;
    if (!fitsAppendBuffer(vertices, triangles, false))
    {
        drawPendingBatch();
        configureAppendBufferIfNeeded();
    }
    IAppendBuffer& buffer = *CurrentAppendBuffer;
    if (!buffer.isMapped() && !buffer.map())
    {
        drawDirectly(streams, primitives, binding);
        return true;
    }
    const std::uint32_t usedVertices = buffer.VertexSize / buffer.VertexStride;
    const std::uint32_t usedTriangles = buffer.IndexSize / buffer.IndexStride / 3;
    BatchBaker->bake(streams, primitives, BatchSourceCopy, BatchSourceTechnique,
                     getBatchAttributeTable(streams), buffer.getVertexStreams(), buffer.getPrimitiveStream(),
                     BatchMaterial.get(), BatchBaker->getVertexAttributeMap()->getStreamIndices(), this,
                     primitives.VertexStart, primitives.VertexEnd, 0, triangles, usedVertices, usedTriangles,
                     AllAttributes);
    buffer.VertexSize += vertices * buffer.VertexStride;
    buffer.IndexSize = buffer.IndexStride * 3 * (usedTriangles + triangles);
    return true;
}

bool IVideoDriver::drawPendingBatch()
{
    IAppendBuffer* buffer = CurrentAppendBuffer;
    if (buffer == nullptr)
    {
        return true;
    }
    buffer->unmap();
    if (buffer->VertexStride == 0 || buffer->IndexStride == 0)
    {
        return true;
    }
    const std::uint32_t vertices = buffer->VertexSize / buffer->VertexStride;
    const std::uint32_t indices = buffer->IndexSize / buffer->IndexStride;
    if (vertices == 0 || indices == 0)
    {
        return true;
    }
    CPrimitiveStream& primitives = buffer->getPrimitiveStream();
    primitives.IndexType = EIT_16BIT;
    primitives.IndexCount = indices;
    primitives.VertexStart = 0;
    primitives.VertexEnd = vertices;
    buffer->getVertexStreams().VertexCount = vertices;

    // Baking moved the vertices into world space already.
    const core::CMatrix4<float> world = getTransform(ETS_WORLD);
    const bool replaceWorld = !world.getIdentityFlag();
    if (replaceWorld)
    {
        setTransform(ETS_WORLD, core::CMatrix4<float>());
    }
    // Emptied before drawing: state setters of the draw flush, and must
    // find nothing pending.
    buffer->clear();
    const boost::intrusive_ptr<CVertexAttributeMap>* previousMap = CurrentAttributeMap;
    const boost::intrusive_ptr<CVertexAttributeMap>* batchMap =
        BatchBaker != nullptr ? &BatchBaker->getVertexAttributeMap() : nullptr;
    bool recoloured = false;
    {
        const CBatchColourScope colour(*this);
        // The changed colour has to reach the shader, and so has the value
        // put back after the draw.
        recoloured = colour.active() && CurrentMaterial != nullptr && CurrentMaterial == BatchMaterial.get();
        if (recoloured)
        {
            makeMaterialCurrent(CurrentMaterial, CurrentTechnique, batchMap);
        }
        CurrentAttributeMap = batchMap;
        moveDrawStamp();
        drawImpl(buffer->getVertexStreams(), primitives, nullptr);
    }
    if (recoloured)
    {
        makeMaterialCurrent(CurrentMaterial, CurrentTechnique, previousMap);
    }
    CurrentAttributeMap = previousMap;
    moveDrawStamp();
    if (replaceWorld)
    {
        setTransform(ETS_WORLD, world);
    }

    CurrentAppendBufferIndex = (CurrentAppendBufferIndex + 1) % AppendBuffers.size();
    CurrentAppendBuffer = AppendBuffers[CurrentAppendBufferIndex].get();
    if (CurrentAppendBuffer->ConfiguredStreams != buffer->ConfiguredStreams)
    {
        setStateFlags(EVDSF_APPEND_BUFFER_UNCONFIGURED);
    }
    return true;
}

} // namespace travik::video
