#pragma once

#include "engine/core/SIDedCollection.h"
#include "engine/core/thread/CMutex.h"
#include "engine/video/EMaterialTypes.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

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

    // Marks a registered renderer as the built-in renderer of a type.
    void setBuiltInRenderer(E_MATERIAL_TYPE type, std::uint16_t id);
    std::uint16_t getBuiltInRenderer(E_MATERIAL_TYPE type) const
    {
        return type < EMT_COUNT ? m_builtIn[type] : InvalidId;
    }
    // A new material, not shared, on the built-in renderer of the type.
    boost::intrusive_ptr<CMaterial> createMaterialInstance(E_MATERIAL_TYPE type);
    // The renderer's shared material, made on first request; reset returns
    // it to the renderer's defaults.
    boost::intrusive_ptr<CMaterial> getMaterialInstance(std::uint16_t id, bool reset);
    // Frees the shared material when only the registry holds it and it.
    void clearUnusedInstance(std::uint16_t id);
    void clearUnusedInstances();
    // Drops every batch baker the material side holds.
    void removeAllBatchBaker();

    IVideoDriver* getDriver() const { return m_driver; }
    thread::CMutex& getMutex() { return m_mutex; }

private:
    friend struct detail::materialrenderermanager::SProperties;

    IVideoDriver* m_driver;
    std::uint16_t m_builtIn[EMT_COUNT];
    thread::CMutex m_mutex;
};

template <class Collection>
void detail::materialrenderermanager::SProperties::onRemove(Collection& owner, std::uint16_t)
{
    if (MaterialType < EMT_COUNT)
    {
        static_cast<CMaterialRendererManager&>(owner).m_builtIn[MaterialType] = Collection::InvalidId;
    }
}

} // namespace travik::video
