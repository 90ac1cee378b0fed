/*
 * Creates, hashes, orders and saves materials, each one a stored technique plus its own parameter
 * values in a single block of memory. Construction sizes the block, places the object at its start
 * and lets init copy the values and take references, which the destructor gives back. Ordering has
 * two stages: a 64-bit code built partly from cached hash words decides first, and on a tie the
 * passes are compared in detail. The cached words are refreshed lazily from const calls, guided by
 * mask bits in the mutable state, so a direct write to the values must be followed by setDirty for
 * the hash to notice it.
 */
#include "engine/video/material/CMaterial.h"

#include "engine/core/Printer.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/io/IAttributes.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace travik::video
{

// Looked up again on each call and not cached, so a change of the technique map takes effect at
// once. Without a driver or a manager the stored technique stands.
std::uint8_t CMaterial::getTechnique() const
{
    const IVideoDriver* driver = m_renderer->getDriver();
    const CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
    return manager ? manager->getEffectiveTechnique(*m_renderer, m_state.TechniqueMapIndex, m_state.Technique)
                   : m_state.Technique;
}

namespace
{

using Matrix = core::CMatrix4<float>;

// A matrix as the hash and the order see it: 16 floats and the identity
// flag as a 32-bit word; a missing matrix is the identity.
constexpr std::size_t MatrixRecordSize = 68;

// A matrix slot holds a pointer, not the floats themselves. Copying it out with memcpy asks no
// alignment of the slot, and null comes back as null.
const Matrix* loadMatrix(const std::uint8_t* slot)
{
    const Matrix* matrix;
    std::memcpy(&matrix, slot, sizeof(matrix));
    return matrix;
}

void matrixRecord(const std::uint8_t* slot, std::uint8_t (&record)[MatrixRecordSize])
{
    const Matrix* held = loadMatrix(slot);
    const Matrix& matrix = held ? *held : core::IdentityMatrix;
    std::memcpy(record, matrix.pointer(), 64);
    const std::uint32_t flag = matrix.getIdentityFlag() ? 1 : 0;
    std::memcpy(record + 64, &flag, 4);
}

// Compares as floats, not bytes: 0.0 equals -0.0, and a NaN equals nothing, itself included. The
// byte records used for the hash and the order do tell 0.0 from -0.0.
bool sameFloats(const Matrix& a, const Matrix& b)
{
    for (int i = 0; i < 16; ++i)
    {
        if (a[i] != b[i])
        {
            return false;
        }
    }
    return true;
}

// Null counts as the identity here too. Two flagged matrices are equal without a look at their
// floats; a flag on only one of two present matrices falls back to the floats.
bool equalMatrices(const Matrix* a, const Matrix* b)
{
    if (!a && !b)
    {
        return true;
    }
    if (a && b)
    {
        return (a->getIdentityFlag() && b->getIdentityFlag()) || sameFloats(*a, *b);
    }
    const Matrix& present = a ? *a : *b;
    return present.getIdentityFlag() || sameFloats(present, core::IdentityMatrix);
}

// Each step is hash * 13 + byte, cut to 16 bits. From 0 the bytes 1, 2 give 1 and then 15, while
// 2, 1 give 27, so order counts. Passing a result back in continues one hash over several ranges.
std::uint16_t hashBytes(std::uint16_t hash, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        hash = static_cast<std::uint16_t>(hash * 13 + bytes[i]);
    }
    return hash;
}

// A texture's place in the material order and hash: the texture manager's
// id, which textures take in the order they are made, so that the draw order
// (and with it which of two surfaces at one depth shows) is the same in every
// run; a texture without an id (a render target) comes after, by address.
std::uint64_t textureKey(const std::uint8_t* handle)
{
    const ITexture* texture = nullptr;
    std::memcpy(&texture, handle, sizeof(texture));
    if (texture == nullptr)
    {
        return 0;
    }
    if (texture->getId() != ITexture::InvalidId)
    {
        // The added 1 keeps a texture with id 0 (key 1) apart from an empty slot (key 0).
        return 1u + texture->getId();
    }
    return (std::uint64_t{1} << 63) | reinterpret_cast<std::uintptr_t>(texture);
}

// The range test keeps getParameterDef and the offsets read from it within the renderer's
// definitions. Sources that fail here are skipped by hash and comparison alike.
bool isMaterialSource(std::uint16_t source, std::uint16_t parameterCount)
{
    return (source & GlobalSourceFlag) == 0 && source < parameterCount;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Calls visit(defA, valueA, defB, valueB) for every position of pass i where
// both materials bind a material parameter.
template <class Visit>
bool walkSources(const CMaterial& a, const SRenderPass& passA, const CMaterial& b, const SRenderPass& passB,
                 Visit visit)
{
    const CMaterialRenderer& ra = *a.getMaterialRenderer();
    const CMaterialRenderer& rb = *b.getMaterialRenderer();
    // Positions are matched by their place in the two maps, not by parameter id or name, so the
    // materials may have different renderers. Without a shared position the walk returns true and
    // visit is not called.
    const std::uint32_t count =
        std::min(CMaterialRenderer::getSourceCount(passA), CMaterialRenderer::getSourceCount(passB));
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const std::uint16_t sa = passA.ParameterMap[k];
        const std::uint16_t sb = passB.ParameterMap[k];
        if (!isMaterialSource(sa, ra.getParameterCount()) || !isMaterialSource(sb, rb.getParameterCount()))
        {
            continue;
        }
        const SShaderParameterDef& da = *ra.getParameterDef(sa);
        const SShaderParameterDef& db = *rb.getParameterDef(sb);
        if (!visit(da, a.getParameterBlock() + da.Offset, db, b.getParameterBlock() + db.Offset))
        {
            return false;
        }
    }
    return true;
}

} // namespace

CMaterial::CMaterial(const boost::intrusive_ptr<CMaterialRenderer>& renderer, const char* name,
                     const SStateWithoutRenderState& state, std::uint8_t* values, std::uint32_t* hashes)
    : m_renderer(renderer), m_state(state), m_hashes(hashes), m_name(name), m_values(values)
{
}

// The values start at the next multiple of 8 after the object, the hash words at the next multiple
// of 4 after the values. With values at 64 and 10 bytes of them, the hashes start at (74 + 3) & ~3
// = 76, and two techniques end the block at 84.
std::size_t CMaterial::getBlockSize(const CMaterialRenderer& renderer)
{
    const std::size_t values = (sizeof(CMaterial) + 7) & ~std::size_t{7};
    const std::size_t hashes = (values + renderer.getValueBlockSize() + 3) & ~std::size_t{3};
    return hashes + renderer.getTechniqueCount() * sizeof(std::uint32_t);
}

// Needs a non-null renderer and a block of getBlockSize bytes. The offsets below repeat that
// function's arithmetic, so the two must change together.
CMaterial* CMaterial::construct(void* block, const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                const char* name, const SStateWithoutRenderState& state,
                                const std::uint8_t* values)
{
    const std::size_t size = getBlockSize(*renderer);
    // Has to come before the object is placed, or it would wipe it. It sets the hash words to 0,
    // and also any values that init leaves alone when it returns early.
    std::memset(block, 0, size);
    auto* bytes = static_cast<std::uint8_t*>(block);
    std::uint8_t* valueBlock = bytes + ((sizeof(CMaterial) + 7) & ~std::size_t{7});
    auto* hashes = reinterpret_cast<std::uint32_t*>(
        bytes + ((valueBlock - bytes + renderer->getValueBlockSize() + 3) & ~std::size_t{3}));
    auto* material = new (block) CMaterial(renderer, name, state, valueBlock, hashes);
    // dropOld is false because a fresh block holds no references to give back.
    material->init(values, nullptr, false);
    return material;
}

boost::intrusive_ptr<CMaterial> CMaterial::allocate(const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                                    const char* name, const SStateWithoutRenderState& state,
                                                    const std::uint8_t* values,
                                                    const detail::material::SRenderState*)
{
    if (!renderer)
    {
        return nullptr;
    }
    void* block = allocateBlock(getBlockSize(*renderer));
    return block ? boost::intrusive_ptr<CMaterial>(construct(block, renderer, name, state, values)) : nullptr;
}

boost::intrusive_ptr<CMaterial> CMaterial::allocate(const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                                    const char* name, std::uint8_t)
{
    return allocate(renderer, name, SStateWithoutRenderState(), nullptr);
}

CMaterial* CMaterial::allocateProcessBufferHeap(const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                                const char* name, const SStateWithoutRenderState& state,
                                                const std::uint8_t* values, const detail::material::SRenderState*)
{
    if (!renderer)
    {
        return nullptr;
    }
    void* block = core::allocProcessBuffer(getBlockSize(*renderer));
    return block ? construct(block, renderer, name, state, values) : nullptr;
}

// The object was placed in raw memory, so its destructor is run by hand before the buffer is
// released. Null is accepted and ignored.
void CMaterial::destroyProcessBufferHeap(CMaterial* material)
{
    if (material)
    {
        material->~CMaterial();
        core::releaseProcessBuffer(material);
    }
}

// The references in the value block are dropped while m_renderer is still alive, because the
// parameter definitions are reached through it.
CMaterial::~CMaterial()
{
    dropParameters();
    if (IVideoDriver* driver = m_renderer->getDriver())
    {
        driver->onMaterialDestroyed(this);
    }
}

boost::intrusive_ptr<CMaterial> CMaterial::clone(const char* name) const
{
    // The copy takes references of its own, since init grabs the handles it copies from m_values.
    // The state goes over whole, masks and technique map index included.
    boost::intrusive_ptr<CMaterial> copy = allocate(m_renderer, name ? name : m_name.get(), m_state, m_values);
    if (copy)
    {
        std::memcpy(copy->m_hashes, m_hashes, m_renderer->getTechniqueCount() * sizeof(std::uint32_t));
    }
    return copy;
}

CMaterial* CMaterial::cloneHeap(const char* name) const
{
    CMaterial* copy = allocateProcessBufferHeap(m_renderer, name ? name : m_name.get(), m_state, m_values);
    if (copy)
    {
        std::memcpy(copy->m_hashes, m_hashes, m_renderer->getTechniqueCount() * sizeof(std::uint32_t));
    }
    return copy;
}

// Old references must go before the copy overwrites their handles, and new ones are taken after
// it, from what the block then holds. The change masks are not touched here; construct and reset
// bring them in with the state.
void CMaterial::init(const std::uint8_t* values, const detail::material::SRenderState*, bool dropOld)
{
    if (m_renderer->getParameterCount() == 0)
    {
        return;
    }
    if (dropOld)
    {
        dropParameters();
    }
    std::memcpy(m_values, values ? values : m_renderer->getParameterBlock(), m_renderer->getValueBlockSize());
    grabParameters();
}

void CMaterial::reset(const detail::material::SRenderState* renderState)
{
    // A fresh state also returns the technique map index to 0, and its full masks mark the new
    // values as changed for each technique.
    m_state = SStateWithoutRenderState();
    init(nullptr, renderState, true);
}

// Builds one word with the textures in the upper 16 bits and the other values in the lower: 0x0012
// and 0x00A0 give 0x001200A0. Only the first pass is read, as updateHashCode gives a technique
// with more passes a fixed word. Without a pass or bindings the word is 0.
void CMaterial::updateParametersHashCode(std::uint8_t technique) const
{
    const CMaterialRenderer::STechnique& entry = m_renderer->getTechnique(technique);
    std::uint16_t textureHash = 0;
    std::uint16_t valueHash = 0;
    const SRenderPass* pass = entry.PassCount ? &entry.Passes[0] : nullptr;
    const std::uint32_t count = pass ? CMaterialRenderer::getSourceCount(*pass) : 0;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const std::uint16_t source = pass->ParameterMap[k];
        if (!isMaterialSource(source, m_renderer->getParameterCount()))
        {
            continue;
        }
        const SShaderParameterDef& def = *m_renderer->getParameterDef(source);
        const std::uint8_t* value = m_values + def.Offset;
        if (def.Type == ESPT_TEXTURE)
        {
            for (std::uint32_t e = 0; e < def.ArraySize; ++e)
            {
                const std::uint64_t key = textureKey(value + std::size_t{e} * HandleSize);
                std::uint8_t bytes[sizeof(key)];
                std::memcpy(bytes, &key, sizeof(key));
                textureHash = hashBytes(textureHash, bytes, sizeof(bytes));
            }
        }
        else if (def.Type == ESPT_BONE_MATRICES || def.Type == ESPT_WEIGHT_MASK)
        {
            // These parameters add nothing, so materials that differ only in them get the same
            // hash word.
            continue;
        }
        else if (def.ValueType == ESPVT_FLOAT4X4)
        {
            for (std::uint32_t e = 0; e < def.ArraySize; ++e)
            {
                std::uint8_t record[MatrixRecordSize];
                // Hashing the record instead of the slot lets matrices with the same contents at
                // different addresses hash alike.
                matrixRecord(value + std::size_t{e} * HandleSize, record);
                valueHash = hashBytes(valueHash, record, sizeof(record));
            }
        }
        else
        {
            valueHash = hashBytes(valueHash, value, def.getByteSize());
        }
    }
    m_hashes[technique] = (std::uint32_t{textureHash} << 16) | valueHash;
}

// A dirty bit asks for a check, not necessarily a new hash: where the parameters-changed bit is
// clear, the stored word is kept. The dirty bit is cleared either way; for technique 3 that is the
// bit of value 8.
void CMaterial::updateHashCode(std::uint8_t technique) const
{
    if (m_renderer->getTechnique(getTechnique()).PassCount > 1)
    {
        // The fixed word makes multi-pass materials with the same shader and render-state hashes
        // tie, which hands the decision to orderEqualHashes and its walk over the passes.
        m_hashes[technique] = 0xFFFFFFFFu;
    }
    else if (m_state.ParametersChanged & (1u << technique))
    {
        updateParametersHashCode(technique);
    }
    m_state.HashDirty &= static_cast<std::uint16_t>(~(1u << technique));
}

// Fewer passes sort first. Past that test the one count holds for both techniques, as compare
// needs to index their passes.
bool CMaterial::orderEqualHashes(const CMaterial& other) const
{
    const std::uint8_t ta = getTechnique();
    const std::uint8_t tb = other.getTechnique();
    const std::uint8_t pa = m_renderer->getTechnique(ta).PassCount;
    const std::uint8_t pb = other.m_renderer->getTechnique(tb).PassCount;
    if (pa != pb)
    {
        return pa < pb;
    }
    return compare(ta, pa, other, tb);
}

// True if this material sorts before the other. Within a pass the shader id decides first, then
// textures, then the first byte of the render state, then the other values; a pass that ties in
// all of them leaves it to the next. A missing shader counts as id 0.
bool CMaterial::compare(std::uint8_t technique, std::uint8_t passCount, const CMaterial& other,
                        std::uint8_t otherTechnique) const
{
    for (std::uint8_t i = 0; i < passCount; ++i)
    {
        const SRenderPass& a = m_renderer->getPass(technique, i);
        const SRenderPass& b = other.m_renderer->getPass(otherTechnique, i);
        const std::uint32_t ida = a.Shader ? a.Shader->getId() : 0;
        const std::uint32_t idb = b.Shader ? b.Shader->getId() : 0;
        if (ida != idb)
        {
            return ida < idb;
        }
        int difference = 0;
        int textureOrder = 0;
        walkSources(*this, a, other, b,
                    [&](const SShaderParameterDef& da, const std::uint8_t* va, const SShaderParameterDef& db,
                        const std::uint8_t* vb) {
                        const std::uint32_t elements = std::min(da.ArraySize, db.ArraySize);
                        if (da.Type == ESPT_TEXTURE)
                        {
                            for (std::uint32_t e = 0; e < elements; ++e)
                            {
                                const std::uint64_t ta = textureKey(va + std::size_t{e} * HandleSize);
                                const std::uint64_t tb = textureKey(vb + std::size_t{e} * HandleSize);
                                if (ta != tb)
                                {
                                    textureOrder = ta < tb ? -1 : 1;
                                    return false;
                                }
                            }
                            return true;
                        }
                        // The first value difference is kept, but the walk goes on, because a
                        // texture at a later position can still overrule it.
                        if (difference != 0)
                        {
                            return true;
                        }
                        if (da.ValueType == ESPVT_FLOAT4X4)
                        {
                            for (std::uint32_t e = 0; e < elements && difference == 0; ++e)
                            {
                                std::uint8_t ra[MatrixRecordSize];
                                std::uint8_t rb[MatrixRecordSize];
                                matrixRecord(va + std::size_t{e} * HandleSize, ra);
                                matrixRecord(vb + std::size_t{e} * HandleSize, rb);
                                difference = sign(std::memcmp(ra, rb, MatrixRecordSize));
                            }
                            return true;
                        }
                        // This is byte order, not numeric order: on a little-endian machine 2.0f
                        // (00 00 00 40) sorts before 1.0f (00 00 80 3F).
                        difference = sign(std::memcmp(va, vb, std::min(da.getByteSize(), db.getByteSize())));
                        return true;
                    });
        if (textureOrder != 0)
        {
            return textureOrder < 0;
        }
        const auto firstA = *reinterpret_cast<const std::uint8_t*>(&a.RenderState);
        const auto firstB = *reinterpret_cast<const std::uint8_t*>(&b.RenderState);
        if (firstA != firstB)
        {
            return firstA < firstB;
        }
        if (difference != 0)
        {
            return difference < 0;
        }
    }
    // A full tie gives false in both directions, as a less-than must for equal elements.
    return false;
}

// Unlike compare, this requires value type and array size to match before contents are read.
// Shaders and render states are not looked at, and both techniques need at least passCount passes.
bool CMaterial::areParametersEqual(std::uint8_t technique, std::uint8_t passCount, const CMaterial& other,
                                   std::uint8_t otherTechnique) const
{
    for (std::uint8_t i = 0; i < passCount; ++i)
    {
        const bool equal = walkSources(
            *this, m_renderer->getPass(technique, i), other, other.m_renderer->getPass(otherTechnique, i),
            [](const SShaderParameterDef& da, const std::uint8_t* va, const SShaderParameterDef& db,
               const std::uint8_t* vb) {
                if (da.ValueType != db.ValueType || da.ArraySize != db.ArraySize)
                {
                    return false;
                }
                if (da.ValueType != ESPVT_FLOAT4X4)
                {
                    // For textures this compares the stored pointers, so two textures with the
                    // same image but different objects are unequal.
                    return std::memcmp(va, vb, da.getByteSize()) == 0;
                }
                for (std::uint32_t e = 0; e < da.ArraySize; ++e)
                {
                    if (!equalMatrices(loadMatrix(va + std::size_t{e} * HandleSize),
                                       loadMatrix(vb + std::size_t{e} * HandleSize)))
                    {
                        return false;
                    }
                }
                return true;
            });
        if (!equal)
        {
            return false;
        }
    }
    return true;
}

void CMaterial::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addString("Name", m_name.c_str(), true);
    out->addString("Material Renderer", m_renderer->getName(), true);
    // The asset database that holds the effect; none is loaded here.
    out->addString("BDAE File", "", true);
    std::vector<const char*> techniques;
    for (std::uint8_t t = 0; t < m_renderer->getTechniqueCount(); ++t)
    {
        techniques.push_back(m_renderer->getTechnique(t).Name.c_str());
    }
    // addEnum is given no count, so a null ends the list. Its order is the technique index, which
    // lets m_state.Technique pick the name.
    techniques.push_back(nullptr);
    out->addEnum("BaseTechnique", m_state.Technique, techniques.data(), true);
    out->push("Parameters");
    Base::serializeAttributes(out);
    out->pop();
}

void CMaterial::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    const char* text = in->getEnum("BaseTechnique");
    // A null text comes back as InvalidTechnique like an unknown name, hence the empty string put
    // in its place for the log.
    const std::uint8_t technique = m_renderer->getTechniqueID(text);
    if (technique == InvalidTechnique)
    {
        os::Printer::log("Material keeps its technique; unknown BaseTechnique", text ? text : "", ELL_WARNING);
    }
    else
    {
        m_state.Technique = technique;
    }
    in->push("Parameters");
    Base::deserializeAttributes(in);
    in->pop();
}

} // namespace travik::video
