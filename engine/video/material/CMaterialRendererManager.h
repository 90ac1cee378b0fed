#pragma once

#include "engine/core/SIDedCollection.h"
#include "engine/core/thread/CMutex.h"
#include "engine/video/EMaterialTypes.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace travik::io
{
class IReadFile;
}

namespace travik::video
{

class IVideoDriver;
class CMaterialRendererManager;

namespace detail::materialrenderermanager
{

// Beside each renderer: its shared material, its place in the technique
// maps and the built-in type it stands for (EMT_COUNT for none).
struct SProperties
{
    boost::intrusive_ptr<CMaterial> Instance;
    std::uint32_t TechniqueMapOffset = 0xFFFFFFFFu;
    std::uint16_t MaterialType = EMT_COUNT;

    template <class Collection> void onRemove(Collection& owner, std::uint16_t id);
};

using Collection =
    core::detail::SIDedCollection<boost::intrusive_ptr<CMaterialRenderer>, std::uint16_t, SProperties>;

} // namespace detail::materialrenderermanager

// Every material renderer of one video driver by name and 16-bit id, with
// each renderer's shared material instance and built-in type.
class CMaterialRendererManager : public detail::materialrenderermanager::Collection
{
public:
    explicit CMaterialRendererManager(IVideoDriver* driver);
    ~CMaterialRendererManager();
    CMaterialRendererManager(const CMaterialRendererManager&) = delete;
    CMaterialRendererManager& operator=(const CMaterialRendererManager&) = delete;

    // Builds a renderer on the next free id and registers it under its own
    // name, all under the manager's mutex: renderers are built on worker
    // threads too. Null when the name is taken or the block cannot be made.
    boost::intrusive_ptr<CMaterialRenderer>
    addMaterialRenderer(const char* name, const detail::material_renderer_manager::STechniqueList& techniques,
                        std::uint16_t parameterCount, const SShaderParameterDef* const* definitions,
                        std::uint32_t valueBlockSize, std::uint32_t bindingCount, const std::uint16_t* sources);

    // Builds the named effects of an effects file, one renderer (or null) per
    // name into renderers; false when the file cannot be opened. The engine
    // installs the asset database's loader; this layer does not know files
    // of effects.
    using EffectFileLoader = bool (*)(IVideoDriver* driver, const char* fileName, const char* const* names,
                                      std::uint32_t count, boost::intrusive_ptr<CMaterialRenderer>* renderers);
    static EffectFileLoader BuiltInEffectLoader;
    static constexpr const char* BuiltInEffectFile = "./DefaultEffects.bdae";

    // The id of the built-in renderer of the type. A missing one loads every
    // built-in type not loaded yet, from one opening of the effects file;
    // 0xFFFF for the placeholder type, for a type out of range and when the
    // file cannot be opened.
    std::uint16_t createMaterialRenderer(E_MATERIAL_TYPE type);
    // Marks a registered renderer as the built-in renderer of a type.
    void setBuiltInRenderer(E_MATERIAL_TYPE type, std::uint16_t id);
    std::uint16_t getBuiltInRenderer(E_MATERIAL_TYPE type) const
    {
        return type < EMT_COUNT ? m_builtIn[type] : InvalidId;
    }
    // A new material, not shared, on the built-in renderer of the type,
    // loaded when missing.
    boost::intrusive_ptr<CMaterial> createMaterialInstance(E_MATERIAL_TYPE type);
    // The renderer's shared material, made on first request; reset returns
    // it to the renderer's defaults.
    boost::intrusive_ptr<CMaterial> getMaterialInstance(std::uint16_t id, bool reset);
    // Frees the shared material when only the registry holds it and it.
    void clearUnusedInstance(std::uint16_t id);
    void clearUnusedInstances();
    // Drops every batch baker the material side holds.
    void removeAllBatchBaker();

    // Technique maps: a file of rules that, per map and material group,
    // draws each renderer's techniques as others. A load replaces every map
    // and leaves none active; false when the file is missing or not one.
    class CMaterialTechniqueMapLoadState;
    bool loadMaterialTechniqueMaps(io::IReadFile* file);
    bool loadMaterialTechniqueMaps(const char* fileName);
    // The id of a map (kind 0) or group (kind 1) name; -1 when unknown.
    std::int32_t getNameID(const char* name, std::uint8_t kind) const;
    // Makes a loaded map active by id; -1 or an unknown id leaves none.
    bool setActiveTechniqueMap(std::int32_t map);
    // The technique a material of that group on that renderer draws with
    // under the active map. Anything out of the table keeps the technique:
    // a renderer no longer registered under its id (its id now names
    // another) or a mapped technique the renderer does not have.
    std::uint8_t getEffectiveTechnique(const CMaterialRenderer& renderer, std::uint8_t group,
                                       std::uint8_t technique) const;
    std::uint32_t getTechniqueTotal() const { return m_techniqueTotal; }

    IVideoDriver* getDriver() const { return m_driver; }
    thread::CMutex& getMutex() { return m_mutex; }

    // The builder. Each thread builds at most one renderer at a time, its
    // state its own; handles stay valid until endMaterialRenderer.
    struct SCreationState;
    struct SPendingBinding;
    struct SBuilderPass;
    struct STemporaryID
    {
        void* Pointer = nullptr;
        explicit operator bool() const { return Pointer != nullptr; }
        bool operator==(const STemporaryID&) const = default;
    };

    bool beginMaterialRenderer(const char* name, bool named);
    bool beginTechnique(const char* name, bool named);
    // A null shader adds the pink wire-frame pass instead and answers false.
    // The material state is accepted for callers' sake and not used.
    bool addRenderPass(const boost::intrusive_ptr<const IShader>& shader,
                       const detail::renderpass::SRenderState& passState,
                       const detail::renderpass::SRenderState* materialState = nullptr);
    bool addRenderPass(std::uint16_t shaderId, const detail::renderpass::SRenderState& passState);
    bool addRenderPass(const char* shaderName, const detail::renderpass::SRenderState& passState);
    STemporaryID endTechnique(bool autoBind, std::uint16_t materialLightCount);
    // ESPT_NONE, ESPVT_NONE and 0xFFFFFFFF leave type, value type and array
    // size to be deduced from the first binding.
    STemporaryID addParameterInternal(const core::SSharedString& name, E_SHADER_PARAMETER_TYPE type,
                                      E_SHADER_PARAMETER_VALUE_TYPE valueType, std::uint32_t arraySize,
                                      bool reportDuplicate);
    STemporaryID getParameterIDInternal(const core::SSharedString& name) const;
    const SShaderParameterDef* getParameterDef(STemporaryID parameter) const;
    const CMaterialRenderer::STechnique* getTechnique(STemporaryID technique) const;
    STemporaryID getTechniqueID(const char* name) const;
    bool isCreatingTechnique(const char* message) const;
    bool bindParameter(STemporaryID parameter, E_SHADER_PARAMETER_TYPE type, STemporaryID technique,
                       std::uint8_t pass, std::uint16_t shaderParameter, E_SHADER_STAGE stage);
    bool bindGlobalParameter(std::uint16_t global, E_SHADER_PARAMETER_TYPE type, STemporaryID technique,
                             std::uint8_t pass, std::uint16_t shaderParameter, E_SHADER_STAGE stage);
    bool bindGlobalParameter(std::uint16_t global, STemporaryID technique, std::uint8_t pass,
                             std::uint16_t shaderParameter, E_SHADER_STAGE stage);
    // Registers the renderer and answers its id; 0xFFFF when nothing was
    // registered.
    std::uint16_t endMaterialRenderer();
    boost::intrusive_ptr<CMaterialRenderer> createPinkWireFrameMaterialRenderer(const char* name);

private:
    friend struct detail::materialrenderermanager::SProperties;
    boost::intrusive_ptr<CMaterialRenderer>
    addMaterialRendererLocked(const char* name, const detail::material_renderer_manager::STechniqueList& techniques,
                              std::uint16_t parameterCount, const SShaderParameterDef* const* definitions,
                              std::uint32_t valueBlockSize, std::uint32_t bindingCount, const std::uint16_t* sources);
    SCreationState* getCreationState() const;
    void clearCreationState();
    bool bindParameter(const SShaderParameterDef* definition, std::uint16_t global, E_SHADER_PARAMETER_TYPE type,
                       SBuilderPass& pass, std::uint16_t index, E_SHADER_STAGE stage);
    std::uint16_t autoAddAndBindParameter(SBuilderPass& pass, std::uint16_t index, E_SHADER_STAGE stage,
                                          std::uint16_t lightsSoFar, std::uint16_t materialLightCount);
    bool bindNamedGlobal(const char* name, std::uint16_t offset, SBuilderPass& pass, std::uint16_t index,
                         E_SHADER_STAGE stage, E_SHADER_PARAMETER_TYPE type);
    std::uint16_t getMaxDynamicLights() const;
    void deduceAndLateBind(SCreationState& state);
    boost::intrusive_ptr<IShader> createPinkWireFrameShader();
    bool createPinkWireFrameRenderPass();
    STemporaryID createPinkWireFrameTechnique(const char* name);

    IVideoDriver* m_driver;
    std::uint16_t m_builtIn[EMT_COUNT];
    thread::CMutex m_mutex;
    std::map<std::string, std::uint32_t, std::less<>> m_techniqueMapIds[2];
    // One record per map and group the file gave rules for, in (map, group)
    // order: memory follows the file, not maps times groups.
    struct STechniqueMapEntry
    {
        std::uint32_t Map;
        std::uint32_t Group;
        std::size_t Row; // start of its row in the rows
    };
    std::vector<STechniqueMapEntry> m_techniqueMapEntries;
    std::vector<std::uint8_t> m_techniqueMapRows;
    // The active map's rows by group (a material's group is 8-bit), or -1.
    std::vector<std::int64_t> m_activeTechniqueRows;
    std::uint32_t m_techniqueMapCount = 0;
    std::uint32_t m_techniqueTotal = 0;
    std::int32_t m_activeTechniqueMap = -1;
};

template <class Collection>
void detail::materialrenderermanager::SProperties::onRemove(Collection& owner, std::uint16_t id)
{
    // A fallback renderer may stand for several types: every slot that names
    // it goes, or a later renderer on the same id would be taken for them.
    if (MaterialType < EMT_COUNT)
    {
        for (std::uint16_t& slot : static_cast<CMaterialRendererManager&>(owner).m_builtIn)
        {
            if (slot == id)
            {
                slot = Collection::InvalidId;
            }
        }
    }
}

} // namespace travik::video
