#pragma once

#include "engine/core/ISharedMemoryBlockHeader.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/IMaterialParameters.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::io
{
class IAttributes;
struct SAttributeReadWriteOptions;
} // namespace travik::io

namespace travik::video
{

namespace detail::material
{
// Materials keep no render state of their own: the passes' states live in
// the renderer and are shared by all of its materials.
struct SRenderState
{
};
} // namespace detail::material

// One instance of a material renderer: a technique and the material's own
// values of the renderer's parameters, with per-technique masks that tell the
// driver what to commit again and which hash words are stale. One block of
// memory holds the header, the values and the hash words.
class CMaterial : public detail::IMaterialParameters<CMaterial, ISharedMemoryBlockHeader<CMaterial>>
{
public:
    struct SStateWithoutRenderState
    {
        std::uint8_t Technique = 0;
        std::uint16_t ParametersChanged = 0xFFFF;
        std::uint16_t HashDirty = 0xFFFF;
        std::uint8_t TechniqueMapIndex = 0;
    };

    static constexpr bool DetectsChanges = true;

    // Values null: the renderer's defaults. Null when the block cannot be
    // allocated.
    static boost::intrusive_ptr<CMaterial> allocate(const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                                    const char* name, const SStateWithoutRenderState& state,
                                                    const std::uint8_t* values,
                                                    const detail::material::SRenderState* renderState = nullptr);
    // A fresh material on technique 0 with both masks set; the technique
    // argument is not used.
    static boost::intrusive_ptr<CMaterial> allocate(const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                                    const char* name = nullptr, std::uint8_t technique = 0);
    // Built in the calling thread's process-buffer heap without a count; end
    // it with destroyProcessBufferHeap.
    static CMaterial* allocateProcessBufferHeap(const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                                const char* name, const SStateWithoutRenderState& state,
                                                const std::uint8_t* values,
                                                const detail::material::SRenderState* renderState = nullptr);
    static void destroyProcessBufferHeap(CMaterial* material);

    ~CMaterial();

    // A copy on the same renderer, named name or like this one. The copy
    // keeps this material's hash words, so its clear hash-dirty bits stay
    // true.
    boost::intrusive_ptr<CMaterial> clone(const char* name = nullptr) const;
    CMaterial* cloneHeap(const char* name = nullptr) const;
    // Replaces the values (dropping the old references first with dropOld).
    void init(const std::uint8_t* values, const detail::material::SRenderState* renderState, bool dropOld);
    // Technique 0, both masks set, the renderer's defaults.
    void reset(const detail::material::SRenderState* renderState = nullptr);

    const boost::intrusive_ptr<CMaterialRenderer>& getMaterialRenderer() const { return m_renderer; }
    const core::SSharedString& getName() const { return m_name; }
    std::uint8_t getStoredTechnique() const { return m_state.Technique; }
    void setTechnique(std::uint8_t technique) { m_state.Technique = technique; }
    // The technique to render with: the stored one, or what the driver's
    // active technique map draws it as for this material's group.
    std::uint8_t getTechnique() const;
    std::uint8_t getTechniqueMapIndex() const { return m_state.TechniqueMapIndex; }
    void setTechniqueMapIndex(std::uint8_t index) { m_state.TechniqueMapIndex = index; }
    std::uint16_t getParametersChangedMask() const { return m_state.ParametersChanged; }
    std::uint16_t getHashDirtyMask() const { return m_state.HashDirty; }
    // The driver clears a technique's bit right after committing it.
    void clearParametersChanged(std::uint8_t technique)
    {
        m_state.ParametersChanged &= static_cast<std::uint16_t>(~(1u << technique));
    }
    std::uint32_t getParametersHashCode(std::uint8_t technique) const { return m_hashes[technique]; }
    static std::uint32_t getRenderStateBlockSize() { return 0; }

    void updateParametersHashCode(std::uint8_t technique) const;
    void updateHashCode(std::uint8_t technique) const;
    // Shader id, texture hash, render-state hash, value hash, from the most
    // significant 16 bits down.
    std::uint64_t getHashCode() const
    {
        const std::uint8_t technique = getTechnique();
        if (m_state.HashDirty & (1u << technique))
        {
            updateHashCode(technique);
        }
        const std::uint64_t parameters = m_hashes[technique];
        const std::uint64_t renderer = m_renderer->getHashCode(technique);
        return (renderer >> 16) << 48 | (parameters >> 16) << 32 | (renderer & 0xFFFF) << 16 | (parameters & 0xFFFF);
    }
    bool compare(std::uint8_t technique, std::uint8_t passCount, const CMaterial& other,
                 std::uint8_t otherTechnique) const;
    bool operator<(const CMaterial& other) const
    {
        if (this == &other)
        {
            return false;
        }
        const std::uint64_t mine = getHashCode();
        const std::uint64_t theirs = other.getHashCode();
        return mine != theirs ? mine < theirs : orderEqualHashes(other);
    }
    bool areParametersEqual(std::uint8_t technique, std::uint8_t passCount, const CMaterial& other,
                            std::uint8_t otherTechnique) const;

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const;
    // An unknown "BaseTechnique" keeps the current technique.
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options);

    // Owner hooks of the value access.
    const SShaderParameterDef* getParameterDef(std::uint16_t id) const { return m_renderer->getParameterDef(id); }
    std::uint8_t* getParameterBlock() { return m_values; }
    const std::uint8_t* getParameterBlock() const { return m_values; }
    void setDirty()
    {
        m_state.ParametersChanged = 0xFFFF;
        m_state.HashDirty = 0xFFFF;
    }
    template <class F> void forEachParameterId(F visit) const { m_renderer->forEachParameterId(visit); }

private:
    using Base = detail::IMaterialParameters<CMaterial, ISharedMemoryBlockHeader<CMaterial>>;

    CMaterial(const boost::intrusive_ptr<CMaterialRenderer>& renderer, const char* name,
              const SStateWithoutRenderState& state, std::uint8_t* values, std::uint32_t* hashes);
    static std::size_t getBlockSize(const CMaterialRenderer& renderer);
    // The order of two materials whose hash codes are equal.
    bool orderEqualHashes(const CMaterial& other) const;
    static CMaterial* construct(void* block, const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                const char* name, const SStateWithoutRenderState& state,
                                const std::uint8_t* values);

    boost::intrusive_ptr<CMaterialRenderer> m_renderer;
    mutable SStateWithoutRenderState m_state;
    std::uint32_t* m_hashes;
    core::SSharedString m_name;
    std::uint8_t* m_values;
};

} // namespace travik::video
