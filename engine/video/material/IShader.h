#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/coreUtil.h"
#include "engine/video/EVertexAttribute.h"
#include "engine/video/material/EShaderParameterTypes.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik
{
class IBatchBaker;
} // namespace travik

namespace travik::io
{
class IAttributes;
} // namespace travik::io

namespace travik::video
{

class IVideoDriver;

// One vertex input of a shader; Index is the program's attribute location.
struct SVertexAttributeDef
{
    core::SSharedString Name;
    std::uint16_t Attribute = EVA_COUNT;
    std::uint16_t Index = 0;
};

// The compiled program a render pass draws with: its name and id in the
// shader manager, and the description of its inputs, which the renderer
// builder binds and the driver commits. Driver-specific programs derive from
// it, own the definition tables and fill them; shaders start without a
// reference until the first intrusive_ptr takes one.
class IShader : public IReferenceCounted
{
public:
    explicit IShader(std::uint16_t id = 0, const char* name = "", IVideoDriver* driver = nullptr);
    ~IShader() override;
    IShader(const IShader&) = delete;
    IShader& operator=(const IShader&) = delete;

    // The attribute form, also the content of ".shd" files.
    virtual void serializeAttributes(io::IAttributes* out) const;
    // Relabels the existing definitions; a list that names an unknown
    // attribute, type or value type changes nothing (see isValidAttributes).
    virtual void deserializeAttributes(io::IAttributes* in);
    // Gives back the driver's program object.
    virtual void releaseDriverSpecificResources() = 0;
    // The driver is going away: gives back its program while the driver is
    // still there and forgets it, so that a shader kept longer (by a
    // material, say) never calls the destroyed driver.
    void detachFromDriver();
    // The graphics API's name of that program object; 0 for shaders that
    // have none. Asked on every program switch, so a plain virtual.
    virtual std::uint32_t getDriverProgram() const { return 0; }

    // Whether every enumeration and number the attribute form would apply is
    // in range for this shader's tables.
    bool isValidAttributes(io::IAttributes* in) const;

    // First definition of the stage at or after start with that type; 0xFFFF.
    std::uint16_t getParameterID(E_SHADER_PARAMETER_TYPE type, E_SHADER_STAGE stage, std::uint16_t start = 0) const;
    // By interned name identity; a never-interned name matches nothing.
    std::uint16_t getParameterID(const char* name, E_SHADER_STAGE stage, std::uint16_t start = 0) const;
    std::uint8_t getVertexAttributeDefIndex(E_VERTEX_ATTRIBUTE attribute) const;

    // The shader manager's baker for this shader, made on first request.
    boost::intrusive_ptr<IBatchBaker> getBatchBaker() const;
    void removeBatchBaker() const;

    const char* getName() const { return m_name.c_str(); }
    std::uint16_t getId() const { return m_id; }
    void setId(std::uint16_t id) { m_id = id; }
    IVideoDriver* getDriver() const { return m_driver; }
    const SVertexAttributeDef* getVertexAttributeDefs() const { return m_vertexAttributes; }
    std::uint8_t getVertexAttributeCount() const { return m_vertexAttributeCount; }
    std::uint32_t getVertexAttributeMask() const { return m_vertexAttributeMask; }
    const SShaderParameterDef* getParameterDefs(E_SHADER_STAGE stage) const { return m_stages[stage].Definitions; }
    std::uint16_t getParameterCount(E_SHADER_STAGE stage) const { return m_stages[stage].Count; }
    std::uint16_t getAutomaticParameterCount(E_SHADER_STAGE stage) const { return m_stages[stage].AutomaticCount; }
    // Definitions after the automatic ones: those a render pass binds.
    std::uint16_t getBindableParameterCount(E_SHADER_STAGE stage) const
    {
        return static_cast<std::uint16_t>(m_stages[stage].Count - m_stages[stage].AutomaticCount);
    }
    std::uint8_t getFirstLight() const { return m_firstLight; }
    bool isValid() const { return m_valid != 0; }

    // The driver's mark of the inputs its computed uniforms last had in this
    // program (0: none sent), so that unchanged ones are not sent again.
    std::uint64_t getAutomaticStamp() const { return m_automaticStamp; }
    void setAutomaticStamp(std::uint64_t stamp) const { m_automaticStamp = stamp; }
    // The driver's note of which changing inputs (viewport, point size,
    // clock) those computed uniforms read, taken when they were last sent.
    std::uint8_t getAutomaticInputs() const { return m_automaticInputs; }
    void setAutomaticInputs(std::uint8_t inputs) const { m_automaticInputs = inputs; }

    // The driver's note of the computed uniforms that read the world matrix:
    // the definition's offset and the driver's matrix slot. A draw that
    // moved only the world then sends these alone. Count NoWorldList when
    // one of them is not a plain matrix or there are more than fit.
    struct SWorldParameter
    {
        std::uint32_t Offset = 0;
        std::uint8_t Slot = 0;
    };
    static constexpr std::uint8_t MaxWorldParameters = 4;
    static constexpr std::uint8_t NoWorldList = 0xFF;
    std::uint8_t getWorldParameterCount() const { return m_worldParameterCount; }
    const SWorldParameter* getWorldParameters() const { return m_worldParameters; }
    void setWorldParameters(const SWorldParameter* parameters, std::uint8_t count) const
    {
        m_worldParameterCount = count;
        for (std::uint8_t i = 0; i < count && i < MaxWorldParameters; ++i)
            m_worldParameters[i] = parameters[i];
    }

protected:
    struct SStage
    {
        SShaderParameterDef* Definitions = nullptr;
        std::uint16_t AutomaticCount = 0;
        std::uint16_t Count = 0;
    };

    // For driver-specific shaders: the tables they own and fill.
    void setVertexAttributeDefs(SVertexAttributeDef* defs, std::uint8_t count, std::uint32_t mask);
    void setParameterDefs(E_SHADER_STAGE stage, SShaderParameterDef* defs, std::uint16_t count,
                          std::uint16_t automaticCount);
    // The smallest sub id among the light attribute parameters (18-28).
    void updateFirstLight();
    void setValid(bool valid) { m_valid = valid; }

private:
    // Enters the group of every definition the attribute form names and
    // calls the visitor there.
    template <class Self, class OnAttribute, class OnParameter>
    static void visitDefinitionGroups(Self& self, io::IAttributes* in, OnAttribute onAttribute,
                                      OnParameter onParameter);

    IVideoDriver* m_driver;
    core::stringc m_name;
    SVertexAttributeDef* m_vertexAttributes = nullptr;
    SStage m_stages[ESS_COUNT];
    std::uint32_t m_vertexAttributeMask = 0;
    std::uint8_t m_vertexAttributeCount = 0;
    std::uint8_t m_firstLight = 0xFF;
    std::uint8_t m_valid = 1;
    std::uint16_t m_id;
    mutable std::uint64_t m_automaticStamp = 0;
    mutable std::uint8_t m_automaticInputs = 0;
    mutable std::uint8_t m_worldParameterCount = NoWorldList;
    mutable SWorldParameter m_worldParameters[MaxWorldParameters];
};

} // namespace travik::video
