#pragma once

#include "engine/core/ISharedMemoryBlockHeader.h"
#include "engine/video/SRenderPass.h"
#include "engine/video/material/IMaterialParameters.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::io
{
class IAttributes;
struct SAttributeReadWriteOptions;
} // namespace travik::io

namespace travik::video
{

class IVideoDriver;
class CMaterialRenderer;

namespace detail::material_renderer_manager
{

// What the builder hands a renderer: techniques of built passes.
struct SBuiltPass
{
    renderpass::SRenderState RenderState;
    boost::intrusive_ptr<IShader> Shader;
    // Set exactly when the shader has bindable parameters.
    bool HasBindings = false;
};

struct STechniqueDesc
{
    core::SSharedString Name;
    std::vector<SBuiltPass> Passes;
};

struct STechniqueList
{
    std::vector<STechniqueDesc> Techniques;
};

} // namespace detail::material_renderer_manager

// A binding source: a renderer parameter index, or with the top bit set a
// global parameter id. Unbound marks a shader parameter nothing feeds.
inline constexpr std::uint16_t GlobalSourceFlag = 0x8000;
inline constexpr std::uint16_t UnboundSource = 0xFFFF;
inline constexpr std::uint8_t InvalidTechnique = 0xFF;
// A material's change and hash masks have one bit per technique.
inline constexpr std::uint8_t MaxTechniqueCount = 16;
// A technique's pass count is 8-bit.
inline constexpr std::uint32_t MaxPassCount = 255;

// One effect: its parameters with their defaults and its techniques of
// render passes, each pass a shader, a render state and the bindings of the
// shader's parameters. One block of memory holds all of it.
class CMaterialRenderer
    : public detail::IMaterialParameters<CMaterialRenderer, ISharedMemoryBlockHeader<CMaterialRenderer>>
{
public:
    struct STechnique
    {
        core::SSharedString Name;
        std::uint8_t PassCount = 0;
        SRenderPass* Passes = nullptr;
    };

    static constexpr bool DetectsChanges = false;

    // definitions: parameterCount pointers with offsets assigned; sources:
    // bindingCount sources, pass after pass over all techniques. Null when
    // the block cannot be allocated, or for more than MaxTechniqueCount
    // techniques or a technique of more than MaxPassCount passes.
    static boost::intrusive_ptr<CMaterialRenderer>
    allocate(IVideoDriver* driver, std::uint16_t id, const char* name,
             const detail::material_renderer_manager::STechniqueList& techniques, std::uint16_t parameterCount,
             const SShaderParameterDef* const* definitions, std::uint32_t valueBlockSize, std::uint32_t bindingCount,
             const std::uint16_t* sources);

    ~CMaterialRenderer();

    const char* getName() const { return m_name; }
    std::uint16_t getId() const { return m_id; }
    IVideoDriver* getDriver() const { return m_driver; }
    // The renderer manager detaches its renderers when it dies.
    void setDriver(IVideoDriver* driver) { m_driver = driver; }
    std::uint16_t getParameterCount() const { return m_parameterCount; }
    std::uint32_t getValueBlockSize() const { return m_valueBlockSize; }
    std::uint8_t getTechniqueCount() const { return m_techniqueCount; }
    const STechnique& getTechnique(std::uint8_t technique) const { return m_techniques[technique]; }
    SRenderPass& getPass(std::uint8_t technique, std::uint8_t pass) const
    {
        return m_techniques[technique].Passes[pass];
    }
    // Position of the technique's first pass among all passes.
    std::uint32_t getFirstPassIndex(std::uint8_t technique) const
    {
        return static_cast<std::uint32_t>(m_techniques[technique].Passes - m_passes);
    }
    std::uint32_t getTotalPassCount() const;

    std::uint16_t getParameterID(E_SHADER_PARAMETER_TYPE type, std::uint16_t start = 0) const;
    std::uint16_t getParameterID(const char* name, std::uint16_t start = 0) const;
    std::uint8_t getTechniqueID(const char* name) const;

    // High half the first pass's shader id, low half its render-state hash.
    std::uint32_t getHashCode(std::uint8_t technique) const
    {
        const STechnique& entry = m_techniques[technique];
        if (entry.PassCount == 1 && !entry.Passes[0].HashCodeDirty)
        {
            return m_hashes[technique];
        }
        return computeHashCode(technique);
    }
    void updateRenderStateHashCode(std::uint8_t technique) const;
    void setRenderState(std::uint8_t technique, std::uint8_t pass, const detail::renderpass::SRenderState& state);
    // Distinct light parameters the pass binds.
    std::uint16_t getBindedLightCount(std::uint8_t technique, std::uint8_t pass) const;
    // Sources a pass holds: one per bindable parameter of its shader.
    static std::uint32_t getSourceCount(const SRenderPass& pass);

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options);

    // Owner hooks of the value access.
    const SShaderParameterDef* getParameterDef(std::uint16_t id) const
    {
        return id < m_parameterCount ? &m_definitions[id] : nullptr;
    }
    std::uint8_t* getParameterBlock() { return m_values; }
    const std::uint8_t* getParameterBlock() const { return m_values; }
    void setDirty() {}
    template <class F> void forEachParameterId(F visit) const
    {
        for (std::uint16_t id = 0; id < m_parameterCount; ++id)
        {
            visit(id);
        }
    }

private:
    using Base = detail::IMaterialParameters<CMaterialRenderer, ISharedMemoryBlockHeader<CMaterialRenderer>>;

    CMaterialRenderer() = default;
    std::uint32_t computeHashCode(std::uint8_t technique) const;
    // Enters the group "Techniques/<technique>/Pass <n>" of every pass.
    template <class Visit> void visitPassGroups(io::IAttributes* list, Visit visit) const;
    void buildPass(SRenderPass& pass, const detail::material_renderer_manager::SBuiltPass& built,
                   const std::uint16_t*& sources, std::uint8_t*& storage);

    IVideoDriver* m_driver = nullptr;
    const char* m_name = nullptr;
    std::uint16_t m_id = 0;
    std::uint16_t m_parameterCount = 0;
    std::uint8_t m_techniqueCount = 0;
    std::uint32_t m_valueBlockSize = 0;
    STechnique* m_techniques = nullptr;
    SRenderPass* m_passes = nullptr;
    SShaderParameterDef* m_definitions = nullptr;
    std::uint8_t* m_values = nullptr;
    std::uint32_t* m_hashes = nullptr;
};

} // namespace travik::video
