#pragma once

#include "engine/core/SIDedCollection.h"
#include "engine/video/material/IMaterialParameters.h"

#include <cstdint>

namespace travik::io
{
struct SAttributeReadWriteOptions;
} // namespace travik::io

namespace travik::video
{

class IVideoDriver;
class CGlobalMaterialParameterManager;

namespace detail::globalmaterialparametermanager
{

struct SEmptyBase
{
};

// Beside each global parameter: how many users hold it. The collection's own
// use is the first one.
struct SPropeties
{
    std::uint32_t UseCount = 1;
    CGlobalMaterialParameterManager* Manager = nullptr;

    template <class Collection> void onRemove(Collection&, std::uint16_t id);
};

// A definition is live while it has a name; removal takes it only when
// nothing but the collection uses it.
struct SDefinitionTraits
{
    static bool isInUse(const SShaderParameterDef& def) { return def.Name.get() != nullptr; }
    static bool isLastReference(const SShaderParameterDef&, const SPropeties& properties)
    {
        return properties.UseCount == 1;
    }
};

using Collection = core::detail::SIDedCollection<SShaderParameterDef, std::uint16_t, SPropeties, SDefinitionTraits>;

} // namespace detail::globalmaterialparametermanager

// The shader parameters whose values are the same for every material: the
// driver's lights, the scene's ambient light, fog and the globals effects
// declare. Values live in one buffer that grows by doubling; the bytes of a
// removed parameter are never handed out again.
class CGlobalMaterialParameterManager
    : public detail::IMaterialParameters<CGlobalMaterialParameterManager,
                                         detail::globalmaterialparametermanager::SEmptyBase>
{
public:
    static constexpr bool DetectsChanges = false;
    // Options flag: read and write only the values.
    static constexpr std::int32_t ValuesOnlyOption = 2;
    // The value buffer's largest size: offsets and sizes are 32-bit and the
    // attribute form writes array sizes as signed integers.
    static constexpr std::uint32_t MaxBufferSize = 0x80000000u;

    explicit CGlobalMaterialParameterManager(IVideoDriver* driver = nullptr);
    ~CGlobalMaterialParameterManager();
    CGlobalMaterialParameterManager(const CGlobalMaterialParameterManager&) = delete;
    CGlobalMaterialParameterManager& operator=(const CGlobalMaterialParameterManager&) = delete;

    // The new id, the existing id for a known name, or 0xFFFF.
    std::uint16_t addParameter(const char* name, E_SHADER_PARAMETER_TYPE type, E_SHADER_PARAMETER_VALUE_TYPE valueType,
                               std::uint32_t arraySize, std::uint8_t subId);
    void grabInternal(std::uint16_t id);
    void dropInternal(std::uint16_t id);
    bool remove(std::uint16_t id);
    std::uint16_t removeUnused();
    std::uint16_t removeAll() { return removeUnused(); }
    void pack();
    void setAutoPacking(bool on);
    // Drops the references the values hold; definitions and ids stay.
    void clearParameters() { dropParameters(); }

    std::uint16_t getId(const char* name) const { return m_parameters.getId(name); }
    std::uint16_t getParameterCount() const { return m_parameters.size(); }
    std::uint32_t getUseCount(std::uint16_t id) const;
    std::uint32_t getUsedSize() const { return static_cast<std::uint32_t>(m_used - m_start); }
    std::uint32_t getCapacity() const { return static_cast<std::uint32_t>(m_capacity - m_start); }
    IVideoDriver* getDriver() const { return m_driver; }

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options);

    // Owner hooks of the value access.
    const SShaderParameterDef* getParameterDef(std::uint16_t id) const
    {
        const SShaderParameterDef& def = m_parameters.get(id);
        return def.Name.get() ? &def : nullptr;
    }
    std::uint8_t* getParameterBlock() { return m_start; }
    const std::uint8_t* getParameterBlock() const { return m_start; }
    void setDirty() {}
    // Name order, ascending by bytes.
    template <class F> void forEachParameterId(F visit) const
    {
        for (auto node = m_parameters.idBegin(); node != m_parameters.idEnd(); ++node)
        {
            visit(node->second.id);
        }
    }

private:
    using Base = detail::IMaterialParameters<CGlobalMaterialParameterManager,
                                             detail::globalmaterialparametermanager::SEmptyBase>;

    void reserve(std::uint32_t needed);
    void afterRemoval(std::uint16_t removed);
    bool isLive(std::uint16_t id) const { return getParameterDef(id) != nullptr; }

    detail::globalmaterialparametermanager::Collection m_parameters;
    IVideoDriver* m_driver;
    std::uint8_t* m_start = nullptr;
    std::uint8_t* m_used = nullptr;
    std::uint8_t* m_capacity = nullptr;
    std::uint8_t m_contiguous = 1;
    std::uint8_t m_exact = 1;
    std::uint8_t m_autoPacking = 1;
};

template <class Collection>
void detail::globalmaterialparametermanager::SPropeties::onRemove(Collection&, std::uint16_t id)
{
    Manager->dropParameter(id);
}

} // namespace travik::video
