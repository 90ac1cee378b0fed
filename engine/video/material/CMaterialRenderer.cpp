/*
 * Packs a renderer's techniques, definitions, values, hash words, passes, bindings and name into
 * one block and answers lookups on them. Creation computes the layout, copies the definitions,
 * then builds the passes in technique order while two cursors advance through the source list and
 * the binding storage. Each pass gets a source map in shader order and a list of records regrouped
 * into runs; reference counting, light counting and the materials' hashing read the map. Render
 * states live in the passes, and changing one raises the flags that mark it and its hash as stale.
 */
#include "engine/video/material/CMaterialRenderer.h"

#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/io/IAttributes.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/IShader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace travik::video
{

namespace
{

using detail::material_renderer_manager::SBuiltPass;
using detail::material_renderer_manager::STechniqueList;

// Works only for power-of-two alignments, as the mask depends on it: alignUp(13, 8) is 20 & ~7 =
// 16. An aligned offset stays as it is.
std::size_t alignUp(std::size_t offset, std::size_t alignment)
{
    return (offset + alignment - 1) & ~(alignment - 1);
}

// Where each region of a renderer's block starts.
struct SLayout
{
    std::size_t techniques;
    std::size_t definitions;
    std::size_t values;
    std::size_t hashes;
    std::size_t passes;
    // Source maps and binding records of the passes, packed one pass after another.
    std::size_t storage;
    std::size_t name;
    std::size_t total;
};

SLayout layOut(std::size_t techniqueCount, std::size_t parameterCount, std::size_t valueBlockSize,
               std::size_t passCount, std::size_t bindingCount, std::size_t nameLength)
{
    SLayout layout{};
    std::size_t offset = alignUp(sizeof(CMaterialRenderer), alignof(std::max_align_t));
    layout.techniques = offset;
    offset = alignUp(offset + techniqueCount * sizeof(CMaterialRenderer::STechnique), alignof(SShaderParameterDef));
    layout.definitions = offset;
    offset += parameterCount * sizeof(SShaderParameterDef);
    layout.values = offset;
    offset = alignUp(offset + valueBlockSize, alignof(std::uint32_t));
    layout.hashes = offset;
    offset = alignUp(offset + techniqueCount * sizeof(std::uint32_t), alignof(SRenderPass));
    layout.passes = offset;
    offset += passCount * sizeof(SRenderPass);
    layout.storage = offset;
    // Per binding one 16-bit source and one 4-byte record.
    offset += bindingCount * (sizeof(std::uint16_t) + sizeof(SShaderParameterBinding));
    layout.name = offset;
    layout.total = offset + nameLength + 1;
    return layout;
}

// The unbound marker is ruled out before the flag is tested, so it is never counted as a reference
// to a global.
bool isGlobalSource(std::uint16_t source)
{
    return source != UnboundSource && (source & GlobalSourceFlag) != 0;
}

CGlobalMaterialParameterManager* globalsOf(IVideoDriver* driver)
{
    return driver ? driver->getGlobalMaterialParameterManager() : nullptr;
}

std::uint32_t bindableCount(const IShader& shader)
{
    return std::uint32_t{shader.getBindableParameterCount(ESS_STAGE0)} + shader.getBindableParameterCount(ESS_STAGE1);
}

} // namespace

// Returns null for too many techniques or passes, tested before anything is allocated, and when
// the block cannot be had. bindingCount sizes the storage, so it must cover the bindable
// parameters of the passes that have bindings, and sources must list one entry for each of them in
// pass order.
boost::intrusive_ptr<CMaterialRenderer>
CMaterialRenderer::allocate(IVideoDriver* driver, std::uint16_t id, const char* name, const STechniqueList& techniques,
                            std::uint16_t parameterCount, const SShaderParameterDef* const* definitions,
                            std::uint32_t valueBlockSize, std::uint32_t bindingCount, const std::uint16_t* sources)
{
    const std::size_t techniqueCount = techniques.Techniques.size();
    if (techniqueCount > MaxTechniqueCount)
    {
        return nullptr;
    }
    std::size_t passCount = 0;
    for (const auto& technique : techniques.Techniques)
    {
        if (technique.Passes.size() > MaxPassCount)
        {
            return nullptr;
        }
        passCount += technique.Passes.size();
    }
    const char* text = name ? name : "";
    const SLayout layout =
        layOut(techniqueCount, parameterCount, valueBlockSize, passCount, bindingCount, std::strlen(text));
    auto* bytes = static_cast<std::uint8_t*>(allocateBlock(layout.total));
    if (!bytes)
    {
        return nullptr;
    }
    std::memset(bytes, 0, layout.total);
    auto* renderer = new (bytes) CMaterialRenderer();
    renderer->m_driver = driver;
    renderer->m_id = id;
    renderer->m_parameterCount = parameterCount;
    renderer->m_techniqueCount = static_cast<std::uint8_t>(techniqueCount);
    renderer->m_valueBlockSize = valueBlockSize;
    renderer->m_techniques = reinterpret_cast<STechnique*>(bytes + layout.techniques);
    renderer->m_definitions = reinterpret_cast<SShaderParameterDef*>(bytes + layout.definitions);
    renderer->m_values = bytes + layout.values;
    renderer->m_hashes = reinterpret_cast<std::uint32_t*>(bytes + layout.hashes);
    renderer->m_passes = reinterpret_cast<SRenderPass*>(bytes + layout.passes);
    std::memcpy(bytes + layout.name, text, std::strlen(text) + 1);
    renderer->m_name = reinterpret_cast<const char*>(bytes + layout.name);

    // The definitions first: sorting bindings into runs reads their types.
    for (std::uint16_t i = 0; i < parameterCount; ++i)
    {
        new (&renderer->m_definitions[i]) SShaderParameterDef(*definitions[i]);
    }
    SRenderPass* nextPass = renderer->m_passes;
    std::uint8_t* storage = bytes + layout.storage;
    for (std::size_t t = 0; t < techniqueCount; ++t)
    {
        const auto& desc = techniques.Techniques[t];
        // The passes of a technique lie side by side in the shared array, so a first pointer and a
        // count describe them. With a count of 0 the pointer must not be read.
        SRenderPass* first = nextPass;
        for (const SBuiltPass& built : desc.Passes)
        {
            renderer->buildPass(*new (nextPass++) SRenderPass(), built, sources, storage);
        }
        new (&renderer->m_techniques[t]) STechnique{desc.Name, static_cast<std::uint8_t>(desc.Passes.size()), first};
    }
    return boost::intrusive_ptr<CMaterialRenderer>(renderer);
}

// Both cursors are references and come back moved past what this pass used, so passes have to be
// built in the order of the source list.
void CMaterialRenderer::buildPass(SRenderPass& pass, const SBuiltPass& built, const std::uint16_t*& sources,
                                  std::uint8_t*& storage)
{
    pass.RenderState = built.RenderState;
    pass.Shader = built.Shader;
    pass.RenderStateDirty = 1;
    pass.HashCodeDirty = 1;
    // A pass without a shader or bindings uses up no sources and no storage, so the source list
    // must hold no entries for it.
    const std::uint32_t count = built.HasBindings && built.Shader ? bindableCount(*built.Shader) : 0;
    if (count == 0)
    {
        return;
    }
    auto* copied = reinterpret_cast<std::uint16_t*>(storage);
    std::memcpy(copied, sources, count * sizeof(std::uint16_t));
    sources += count;
    // Sources and records share one stretch of storage: 3 bindings take 6 bytes of sources and 12
    // of records, so the next pass starts 18 bytes on.
    auto* records = reinterpret_cast<SShaderParameterBinding*>(storage + count * sizeof(std::uint16_t));
    storage += count * (sizeof(std::uint16_t) + sizeof(SShaderParameterBinding));

    // Records in source order: stage 0's bindable parameters, then stage 1's.
    std::uint32_t k = 0;
    for (std::uint8_t stage = 0; stage < ESS_COUNT; ++stage)
    {
        const IShader& shader = *built.Shader;
        const auto first = shader.getAutomaticParameterCount(static_cast<E_SHADER_STAGE>(stage));
        const auto end = shader.getParameterCount(static_cast<E_SHADER_STAGE>(stage));
        for (std::uint16_t index = first; index < end; ++index, ++k)
        {
            // In Parameter the flag bit marks stage 1, whereas in a source it marks a global:
            // index 3 of stage 1 is stored as GlobalSourceFlag | 3.
            records[k].Parameter = static_cast<std::uint16_t>(index | (stage ? GlobalSourceFlag : 0));
            records[k].Source = copied[k];
            if (isGlobalSource(copied[k]) && globalsOf(m_driver))
            {
                // One reference is taken for each bound position, so a global bound twice is
                // grabbed twice. The destructor walks the same map and drops as many.
                globalsOf(m_driver)->grabInternal(copied[k] & ~GlobalSourceFlag);
            }
        }
    }

    // Three stable runs: plain material values, then textures, lights and
    // texture biases, then globals (their ids without the flag).
    const auto runOf = [this](std::uint16_t source) {
        if (isGlobalSource(source))
        {
            return 2;
        }
        if (source >= m_parameterCount)
        {
            return 0;
        }
        const std::uint16_t type = m_definitions[source].Type;
        return type == ESPT_TEXTURE || type == ESPT_LIGHT || type == ESPT_TEXTURE_BIAS ? 1 : 0;
    };
    // Runs 1 and 2 are copied out first because run 0 is then packed in place over their records.
    // If records A, B, C, D belong to runs 2, 0, 1, 0, scratch becomes C, A and the final order is
    // B, D, C, A, with a direct count of 2 and an indirect count of 1.
    core::SScopedProcessArray<SShaderParameterBinding> scratch(count);
    std::uint32_t kept = 0;
    std::uint32_t moved = 0;
    for (int run = 1; run <= 2; ++run)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (runOf(records[i].Source) == run)
            {
                scratch[moved] = records[i];
                if (run == 2)
                {
                    // Only the scratch copy loses the flag, as runOf must still recognise the
                    // global in records during the packing loop.
                    scratch[moved].Source &= ~GlobalSourceFlag;
                }
                ++moved;
            }
        }
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (runOf(records[i].Source) == 0)
        {
            // kept never runs ahead of i, so no record is overwritten before it is read.
            records[kept++] = records[i];
        }
    }
    pass.DirectBindingCount = static_cast<std::uint16_t>(kept);
    // Counted from the copied sources, since packing may already have overwritten records. The
    // globals need no count of their own: they are what remains of the pass's sources.
    pass.IndirectBindingCount = static_cast<std::uint16_t>(
        std::count_if(copied, copied + count, [&](std::uint16_t source) { return runOf(source) == 1; }));
    std::memcpy(records + kept, scratch.get(), moved * sizeof(SShaderParameterBinding));
    pass.ParameterMap = copied;
    pass.Bindings = records;
}

// The elements were placed inside the block, so their destructors are called by hand. Values go
// first, while the definitions exist; a pass's globals are dropped before the pass, whose shader
// gives the count; and the pass total is read before the techniques it comes from are destroyed.
CMaterialRenderer::~CMaterialRenderer()
{
    dropParameters();
    CGlobalMaterialParameterManager* globals = globalsOf(m_driver);
    for (std::uint32_t p = 0, total = getTotalPassCount(); p < total; ++p)
    {
        SRenderPass& pass = m_passes[p];
        for (std::uint32_t k = 0, count = getSourceCount(pass); globals && k < count; ++k)
        {
            if (isGlobalSource(pass.ParameterMap[k]))
            {
                globals->dropInternal(pass.ParameterMap[k] & ~GlobalSourceFlag);
            }
        }
        pass.~SRenderPass();
    }
    for (std::uint8_t t = 0; t < m_techniqueCount; ++t)
    {
        m_techniques[t].~STechnique();
    }
    for (std::uint16_t i = 0; i < m_parameterCount; ++i)
    {
        m_definitions[i].~SShaderParameterDef();
    }
}

// Passes are stored in technique order, so the last technique gives the total: with 2, 1 and 3
// passes its first index is 3, and 3 + 3 = 6.
std::uint32_t CMaterialRenderer::getTotalPassCount() const
{
    if (m_techniqueCount == 0)
    {
        return 0;
    }
    const STechnique& last = m_techniques[m_techniqueCount - 1];
    return getFirstPassIndex(static_cast<std::uint8_t>(m_techniqueCount - 1)) + last.PassCount;
}

// Zero without a map or a shader, so loops bounded by this count can index ParameterMap without a
// null test.
std::uint32_t CMaterialRenderer::getSourceCount(const SRenderPass& pass)
{
    return pass.ParameterMap && pass.Shader ? bindableCount(*pass.Shader) : 0;
}

// The search includes start, so passing the last hit plus one finds the next parameter of the same
// type.
std::uint16_t CMaterialRenderer::getParameterID(E_SHADER_PARAMETER_TYPE type, std::uint16_t start) const
{
    for (std::uint16_t i = start; i < m_parameterCount; ++i)
    {
        if (m_definitions[i].Type == type)
        {
            return i;
        }
    }
    return InvalidParameterId;
}

// Names match by interned pointer, not by characters. A null name, or a lookup that yields null,
// skips the loop.
std::uint16_t CMaterialRenderer::getParameterID(const char* name, std::uint16_t start) const
{
    const core::SSharedString::SData* interned = name ? core::SSharedString::SData::get(name, false) : nullptr;
    for (std::uint16_t i = start; interned && i < m_parameterCount; ++i)
    {
        if (m_definitions[i].Name.getData() == interned)
        {
            return i;
        }
    }
    return InvalidParameterId;
}

std::uint8_t CMaterialRenderer::getTechniqueID(const char* name) const
{
    const core::SSharedString::SData* interned = name ? core::SSharedString::SData::get(name, false) : nullptr;
    for (std::uint8_t t = 0; interned && t < m_techniqueCount; ++t)
    {
        if (m_techniques[t].Name.getData() == interned)
        {
            return t;
        }
    }
    return InvalidTechnique;
}

// Replaces only the low 16 bits and keeps the shader id above them. The steps are the materials'
// own, hash * 13 + byte cut to 16 bits. Without passes the word stays untouched.
void CMaterialRenderer::updateRenderStateHashCode(std::uint8_t technique) const
{
    const STechnique& entry = m_techniques[technique];
    if (entry.PassCount == 0)
    {
        return;
    }
    SRenderPass& first = entry.Passes[0];
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&first.RenderState);
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i < sizeof(first.RenderState); ++i)
    {
        hash = (hash * 13 + bytes[i]) & 0xFFFF;
    }
    m_hashes[technique] = (m_hashes[technique] & 0xFFFF0000u) | hash;
    first.HashCodeDirty = 0;
}

std::uint32_t CMaterialRenderer::computeHashCode(std::uint8_t technique) const
{
    const STechnique& entry = m_techniques[technique];
    // A technique without passes has nothing to order by.
    if (entry.PassCount == 0)
    {
        return 0;
    }
    const SRenderPass& first = entry.Passes[0];
    // A single pass reuses its word until the dirty flag is raised; with more passes the word is
    // rebuilt on each call. Shader id 5 and state hash 0x00A0 give 0x000500A0, and an id above
    // 0xFFFF loses its upper bits in the shift.
    if (entry.PassCount > 1 || first.HashCodeDirty)
    {
        const std::uint32_t shaderId = first.Shader ? first.Shader->getId() : 0;
        m_hashes[technique] = shaderId << 16;
        updateRenderStateHashCode(technique);
    }
    return m_hashes[technique];
}

// Setting the same bytes again raises neither flag. The pass belongs to the renderer, so a change
// reaches all materials built on it.
void CMaterialRenderer::setRenderState(std::uint8_t technique, std::uint8_t pass,
                                       const detail::renderpass::SRenderState& state)
{
    SRenderPass& target = getPass(technique, pass);
    if (std::memcmp(&target.RenderState, &state, sizeof(state)) == 0)
    {
        return;
    }
    target.RenderState = state;
    target.RenderStateDirty = 1;
    target.HashCodeDirty = 1;
}

// Counts distinct light parameters, not bindings: if sources 4, 7, 4 are all lights, the result is
// 2.
std::uint16_t CMaterialRenderer::getBindedLightCount(std::uint8_t technique, std::uint8_t pass) const
{
    const SRenderPass& target = getPass(technique, pass);
    const std::uint32_t count = getSourceCount(target);
    core::SScopedProcessArray<std::uint16_t> seen(count);
    std::uint16_t distinct = 0;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const std::uint16_t source = target.ParameterMap[k];
        // The range test has to precede the type test, which indexes m_definitions.
        if (isGlobalSource(source) || source >= m_parameterCount || m_definitions[source].Type != ESPT_LIGHT)
        {
            continue;
        }
        if (std::find(seen.get(), seen.get() + distinct, source) == seen.get() + distinct)
        {
            seen[distinct++] = source;
        }
    }
    return distinct;
}

// Writer and reader share this walk, so both meet the same groups: Techniques, the technique's
// name, then Pass 0, Pass 1 and so on. Each push has its pop, which leaves the list at the group
// it started from. The pass is handed over non-const even from this const function, so the reader
// can change it.
template <class Visit> void CMaterialRenderer::visitPassGroups(io::IAttributes* list, Visit visit) const
{
    list->push("Techniques");
    for (std::uint8_t t = 0; t < m_techniqueCount; ++t)
    {
        list->push(m_techniques[t].Name.c_str());
        for (std::uint8_t p = 0; p < m_techniques[t].PassCount; ++p)
        {
            char group[16];
            std::snprintf(group, sizeof(group), "Pass %u", p);
            list->push(group);
            visit(m_techniques[t].Passes[p]);
            list->pop();
        }
        list->pop();
    }
    list->pop();
}

void CMaterialRenderer::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    out->addString("Name", m_name, true);
    out->push("Parameter Defaults");
    Base::serializeAttributes(out);
    out->pop();
    visitPassGroups(out, [&](const SRenderPass& pass) { pass.serializeAttributes(out, options); });
}

// Reads into the techniques and passes that already exist and adds or removes none. The name that
// serializeAttributes writes is not read back.
void CMaterialRenderer::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    in->push("Parameter Defaults");
    Base::deserializeAttributes(in);
    in->pop();
    visitPassGroups(in, [&](SRenderPass& pass) { pass.deserializeAttributes(in, options); });
}

} // namespace travik::video
