/*
 * Copies source meshes into shared batch buffers and supplies the material those batches are drawn
 * with. configureAppendBuffer lays out the destination and fills the attribute map, so it has to
 * run before that map is of use to a bake. getBatchMaterial builds the private renderer on first
 * use and afterwards only updates it, and isCompatible compares candidates with the material it
 * left behind. The map, the renderer id and the batch material are changed from const methods, so
 * calls on one baker depend on what ran before.
 */
#include "engine/batch/CGenericBaker.h"

#include "engine/batch/BatchUtilities.h"
#include "engine/core/coreUtil.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IAppendBuffer.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/VertexStreamOverride.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace travik::video
{

namespace
{

// 0xFF marks an attribute without a stream. The list must grow with EVA_COUNT, because entries
// left out would be zero and read as stream 0.
const std::uint8_t NoStreams[EVA_COUNT] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool hasTechnique(const CMaterial& material, std::uint8_t technique)
{
    // The material must have a renderer; only the technique number is checked here, the range
    // first so that getTechnique is not asked for a missing one.
    const CMaterialRenderer& renderer = *material.getMaterialRenderer();
    return technique < renderer.getTechniqueCount() && renderer.getTechnique(technique).PassCount > 0;
}

bool sameRenderState(const SRenderPass& a, const SRenderPass& b)
{
    // This compares raw bytes, any padding included, so two states may count as different although
    // their fields agree.
    return std::memcmp(&a.RenderState, &b.RenderState, sizeof(a.RenderState)) == 0;
}

std::uint32_t getParameterHash(const CMaterial& material, std::uint8_t technique)
{
    // The dirty mask is read for techniques 0 to 15, one bit each: technique 3 tests bit 3. Higher
    // techniques go straight to the stored hash.
    if (technique < 16 && (material.getHashDirtyMask() >> technique & 1u) != 0)
    {
        material.updateHashCode(technique);
    }
    return material.getParametersHashCode(technique);
}

// The colour of vertices whose source has no first colour: the material's
// diffuse colour, white without one.
SColor getFillColor(const CMaterial* material)
{
    SColor color(255, 255, 255, 255);
    if (material == nullptr)
    {
        return color;
    }
    const std::uint16_t id = material->getMaterialRenderer()->getParameterID(ESPT_DIFFUSE_COLOR);
    if (id != InvalidParameterId)
    {
        material->getParameterCvt(id, 0u, color);
    }
    return color;
}

} // namespace

const IShader* CGenericBaker::getSourceShader(const CMaterial* material, std::uint8_t technique) const
{
    if (material != nullptr && hasTechnique(*material, technique))
    {
        const boost::intrusive_ptr<IShader>& own = material->getMaterialRenderer()->getPass(technique, 0).Shader;
        return own != nullptr ? own.get() : Shader;
    }
    return Shader;
}

bool CGenericBaker::bakesMaterialColour(const CVertexStreams& sourceStreams, const std::uint8_t* sourceMap,
                                        const CMaterial* sourceMaterial, std::uint8_t technique) const
{
    const IShader* shader = getSourceShader(sourceMaterial, technique);
    if ((shader->getVertexAttributeMask() & getAttributeBit(EVA_COLOR0)) == 0)
    {
        return false;
    }
    // The same test as the vertex copy's: a stream without a buffer is no
    // colour either.
    const std::uint8_t index = sourceMap[EVA_COLOR0];
    // The range test has to come first, since an unmapped attribute would otherwise index the
    // stream array with 0xFF.
    return index >= sourceStreams.StreamCount || sourceStreams.getStreams()[index].Buffer == nullptr;
}

CGenericBaker::CGenericBaker(const IShader* shader)
    : Shader(shader), VertexAttributeMap(new CVertexAttributeMap(NoStreams))
{
}

CGenericBaker::~CGenericBaker()
{
    BatchMaterial = nullptr;
    VertexAttributeMap = nullptr;
}

void CGenericBaker::configureAppendBuffer(IAppendBuffer& buffer) const
{
    buffer.reset();
    std::uint8_t table[EVA_COUNT];
    // Works on a copy of the current map and assigns it back into the same object, so holders of
    // the pointer from getVertexAttributeMap see the new layout. Entries for attributes the shader
    // lacks keep their earlier value.
    std::copy_n(VertexAttributeMap->getStreamIndices(), EVA_COUNT, table);
    // Running byte offset in the interleaved vertex. A shader with position, normal, first colour
    // and one texture coordinate, in that order, gets offsets 0, 12, 24 and 28 and a stride of 36.
    std::int32_t offset = 0;
    const SVertexAttributeDef* defs = Shader->getVertexAttributeDefs();
    for (std::uint8_t i = 0; i < Shader->getVertexAttributeCount(); ++i)
    {
        const std::uint16_t attribute = defs[i].Attribute;
        if (attribute >= EVA_COUNT)
        {
            continue;
        }
        const auto slot = static_cast<std::uint8_t>(attribute);
        // The batch map is an identity: attribute n is found in stream n.
        table[slot] = slot;
        if (attribute >= EVA_TEXCOORD0 && attribute <= EVA_TEXCOORD15)
        {
            buffer.configureStream(slot, offset, EVAVT_FLOAT, 2);
            offset += 8;
        }
        else if (attribute == EVA_COLOR0 || attribute == EVA_COLOR1)
        {
            buffer.configureStream(slot, offset, EVAVT_UBYTE, 4);
            offset += 4;
        }
        else if (attribute < EVA_SKIN_WEIGHTS)
        {
            // Attributes from EVA_SKIN_WEIGHTS up that are neither texture coordinates nor colours
            // match no branch and take no bytes.
            buffer.configureStream(slot, offset, EVAVT_FLOAT, 3);
            offset += 12;
        }
    }
    *VertexAttributeMap = CVertexAttributeMap(table);
    buffer.adjustStride(static_cast<std::uint16_t>(offset));
}

bool CGenericBaker::isCompatible(const CMaterial* material, std::uint8_t technique) const
{
    // Until getBatchMaterial has succeeded once there is nothing to compare with, and the answer
    // is no.
    if (material == nullptr || BatchMaterial == nullptr || !hasTechnique(*material, technique))
    {
        return false;
    }
    const CMaterialRenderer& batch = *BatchMaterial->getMaterialRenderer();
    const CMaterialRenderer& other = *material->getMaterialRenderer();
    // Unequal hashes settle the matter cheaply. Equal ones prove nothing, so the passes and then
    // the parameter values are still compared below. The batch side uses technique 0, the only one
    // its renderer has.
    if (batch.getHashCode(0) != other.getHashCode(technique) ||
        getParameterHash(*BatchMaterial, 0) != getParameterHash(*material, technique))
    {
        return false;
    }
    const std::uint8_t passCount = batch.getTechnique(0).PassCount;
    if (passCount != other.getTechnique(technique).PassCount)
    {
        return false;
    }
    for (std::uint8_t pass = 0; pass < passCount; ++pass)
    {
        const SRenderPass& mine = batch.getPass(0, pass);
        const SRenderPass& theirs = other.getPass(technique, pass);
        if (mine.Shader != theirs.Shader || !sameRenderState(mine, theirs))
        {
            return false;
        }
    }
    return BatchMaterial->areParametersEqual(0, passCount, *material, technique);
}

bool CGenericBaker::createBatchRenderer(const CMaterial& material, std::uint8_t technique) const
{
    const CMaterialRenderer& source = *material.getMaterialRenderer();
    IVideoDriver* driver = source.getDriver();
    CMaterialRendererManager* manager = driver != nullptr ? driver->getMaterialRendererManager() : nullptr;
    if (manager == nullptr)
    {
        return false;
    }
    // The caller must have checked the technique with hasTechnique, as getBatchMaterial does; pass
    // 0 is read without a test.
    const detail::renderpass::SRenderState& state = source.getPass(technique, 0).RenderState;
    const core::stringc name = core::randomString(20);
    if (!manager->beginMaterialRenderer(name.c_str(), true))
    {
        return false;
    }
    manager->beginTechnique("ZeTechnique", true);
    // The state comes from the source pass, but the shader is this baker's own, even where the
    // source pass names another.
    manager->addRenderPass(boost::intrusive_ptr<const IShader>(Shader), state, &state);
    manager->endTechnique(true, source.getBindedLightCount(technique, 0));
    const std::uint16_t id = manager->endMaterialRenderer();
    if (id == CMaterialRendererManager::InvalidId)
    {
        return false;
    }
    manager->get(id)->initParametersToIdentity();
    BatchMaterial = manager->getMaterialInstance(id, false);
    if (BatchMaterial == nullptr)
    {
        return false;
    }
    // Stored last, once the material exists. After a failure the id stays 0xFFFF, so the next
    // getBatchMaterial tries again, and a set id implies a usable BatchMaterial.
    BatchRendererId = id;
    return true;
}

boost::intrusive_ptr<CMaterial> CGenericBaker::getBatchMaterial(const CMaterial* material,
                                                                std::uint8_t technique) const
{
    if (material == nullptr || !hasTechnique(*material, technique))
    {
        return nullptr;
    }
    if (BatchRendererId == 0xFFFF)
    {
        if (!createBatchRenderer(*material, technique))
        {
            return nullptr;
        }
    }
    else
    {
        // The one renderer is reused, so its state is rewritten when the wanted pass differs.
        const SRenderPass& wanted = material->getMaterialRenderer()->getPass(technique, 0);
        CMaterialRenderer& batch = *BatchMaterial->getMaterialRenderer();
        if (!sameRenderState(batch.getPass(0, 0), wanted))
        {
            batch.setRenderState(0, 0, wanted.RenderState);
        }
    }
    initParameters(*material, technique);
    // Each successful call returns the same object. Its state and parameters are those of the
    // latest call, which also changes what earlier callers hold.
    return BatchMaterial;
}

void CGenericBaker::initParameters(const CMaterial& material, std::uint8_t technique) const
{
    const CMaterialRenderer& batch = *BatchMaterial->getMaterialRenderer();
    const CMaterialRenderer& source = *material.getMaterialRenderer();
    const SRenderPass& mine = batch.getPass(0, 0);
    const SRenderPass& theirs = source.getPass(technique, 0);
    // Without both maps and both shaders the entries cannot be paired, and the batch material
    // keeps the values it has.
    if (mine.ParameterMap == nullptr || theirs.ParameterMap == nullptr || mine.Shader == nullptr ||
        theirs.Shader == nullptr)
    {
        return;
    }
    // Each parameter map is one flat array, the entries of stage 0 followed by those of stage 1.
    // The two offsets advance separately because the shaders may bind different numbers: with 3
    // entries here and 5 there in stage 0, stage 1 starts at 3 and 5.
    std::uint32_t mineOffset = 0;
    std::uint32_t theirOffset = 0;
    for (const E_SHADER_STAGE stage : {ESS_STAGE0, ESS_STAGE1})
    {
        const std::uint16_t count = mine.Shader->getBindableParameterCount(stage);
        const std::uint16_t available = theirs.Shader->getBindableParameterCount(stage);
        // Parameters are paired by position within the stage, and the longer list's surplus is
        // left alone.
        for (std::uint16_t j = 0; j < std::min(count, available); ++j)
        {
            const std::uint16_t b = mine.ParameterMap[mineOffset + j];
            const std::uint16_t d = theirs.ParameterMap[theirOffset + j];
            // Map entries outside either renderer's parameter range are skipped rather than
            // copied.
            if (b < batch.getParameterCount() && d < source.getParameterCount())
            {
                core::copyParameter(*BatchMaterial, b, material, d);
            }
        }
        mineOffset += count;
        theirOffset += available;
    }
}

void CGenericBaker::bake(const CVertexStreams& sourceStreams, const CPrimitiveStream& sourcePrimitives,
                         const CMaterial* sourceMaterial, std::uint8_t technique,
                         const std::uint8_t* sourceMap, CVertexStreams& destinationStreams,
                         CPrimitiveStream& destinationPrimitives, const CMaterial*,
                         const std::uint8_t* destinationMap, const IVideoDriver* driver,
                         std::uint32_t vertexStart, std::uint32_t vertexEnd, std::uint32_t firstPrimitive,
                         std::uint32_t endPrimitive, std::uint32_t destinationVertex,
                         std::uint32_t destinationPrimitive, std::uint32_t attributeMask)
{
    // The last argument is the shift from source to destination vertex numbers. With vertexStart
    // 40 and destinationVertex 100 it is 60, so index 45 becomes 105; it is signed because a batch
    // may place vertices lower than the source did.
    core::overridePrimitiveStream(
        sourcePrimitives, firstPrimitive, endPrimitive, destinationPrimitives, destinationPrimitive,
        static_cast<std::int32_t>(destinationVertex) - static_cast<std::int32_t>(vertexStart));

    // The attributes to write follow the source material's shader, which may differ from this
    // baker's.
    const IShader* shader = getSourceShader(sourceMaterial, technique);
    E_VERTEX_ATTRIBUTE attributes[EVA_COUNT];
    std::uint32_t attributeCount = 0;
    const SVertexAttributeDef* defs = shader->getVertexAttributeDefs();
    for (std::uint8_t i = 0; i < shader->getVertexAttributeCount() && attributeCount < EVA_COUNT; ++i)
    {
        attributes[attributeCount++] = static_cast<E_VERTEX_ATTRIBUTE>(defs[i].Attribute);
    }
    core::SVertexStreamOverrideSetup setup;
    setup.ShaderAttributes = attributes;
    setup.ShaderAttributeCount = attributeCount;
    setup.ShaderAttributeMask = shader->getVertexAttributeMask();
    // Vertices are baked with the driver's current world transform, so the caller must set it
    // before each bake.
    setup.World = driver->getTransform(ETS_WORLD);
    setup.FillColor = getFillColor(sourceMaterial);
    // Vertex positions are narrowed to 16 bits here, so the range and the destination must not
    // exceed 65535.
    core::overrideVertexStreams(sourceMap, sourceStreams, static_cast<std::uint16_t>(vertexStart),
                                static_cast<std::uint16_t>(vertexEnd), destinationMap, destinationStreams,
                                setup, static_cast<std::uint16_t>(destinationVertex), attributeMask);
}

} // namespace travik::video
