/*
 * Registers material renderers under a name and an id, and keeps one lazily made shared material
 * beside each. Registration checks the limits and the name, builds the renderer on the next id and
 * inserts it, with the mutex held throughout. Built-in slots then point at registered ids, so
 * creating a material by type first resolves the type to an id. Cleanup walks the same registry to
 * free idle shared materials or detach batch bakers.
 */
#include "engine/video/material/CMaterialRendererManager.h"

#include "engine/core/Printer.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/IBatchBaker.h"
#include "engine/video/material/IShader.h"

#include <algorithm>

namespace travik::video
{

CMaterialRendererManager::CMaterialRendererManager(IVideoDriver* driver) : m_driver(driver)
{
    std::fill(std::begin(m_builtIn), std::end(m_builtIn), InvalidId);
}

CMaterialRendererManager::~CMaterialRendererManager()
{
    if (getCreationState())
    {
        clearCreationState();
    }
    // Renderers that outlive the manager no longer refer to the driver.
    for (auto node = idBegin(); node != idEnd(); ++node)
    {
        get(node->second.id)->setDriver(nullptr);
    }
}

boost::intrusive_ptr<CMaterialRenderer> CMaterialRendererManager::addMaterialRenderer(
    const char* name, const detail::material_renderer_manager::STechniqueList& techniques,
    std::uint16_t parameterCount, const SShaderParameterDef* const* definitions, std::uint32_t valueBlockSize,
    std::uint32_t bindingCount, const std::uint16_t* sources)
{
    const thread::LockScope lock(m_mutex);
    return addMaterialRendererLocked(name, techniques, parameterCount, definitions, valueBlockSize, bindingCount,
                                     sources);
}

// The caller must hold m_mutex. The id is read once for the check and again for the build, and it
// is taken only by the insert, so another thread in between could end up with the same id.
boost::intrusive_ptr<CMaterialRenderer> CMaterialRendererManager::addMaterialRendererLocked(
    const char* name, const detail::material_renderer_manager::STechniqueList& techniques,
    std::uint16_t parameterCount, const SShaderParameterDef* const* definitions, std::uint32_t valueBlockSize,
    std::uint32_t bindingCount, const std::uint16_t* sources)
{
    if (!name || getId(name) != InvalidId || getNextId() == InvalidId)
    {
        return nullptr;
    }
    // Techniques and passes are indexed with 8-bit counters, as in removeAllBatchBaker, so both
    // counts are bounded before anything is built.
    if (techniques.Techniques.size() > MaxTechniqueCount)
    {
        os::Printer::logf(ELL_ERROR, "material renderer %s: %d techniques, at most %d allowed", name,
                          static_cast<int>(techniques.Techniques.size()),
                          static_cast<int>(MaxTechniqueCount));
        return nullptr;
    }
    for (const auto& technique : techniques.Techniques)
    {
        if (technique.Passes.size() > MaxPassCount)
        {
            os::Printer::logf(ELL_ERROR,
                              "material renderer %s: technique %s has %d passes, at most %d allowed", name,
                              technique.Name.c_str(), static_cast<int>(technique.Passes.size()),
                              static_cast<int>(MaxPassCount));
            return nullptr;
        }
    }
    boost::intrusive_ptr<CMaterialRenderer> renderer =
        CMaterialRenderer::allocate(m_driver, getNextId(), name, techniques, parameterCount, definitions,
                                    valueBlockSize, bindingCount, sources);
    if (!renderer || insert(renderer->getName(), renderer) == InvalidId)
    {
        return nullptr;
    }
    return renderer;
}

void CMaterialRendererManager::setBuiltInRenderer(E_MATERIAL_TYPE type, std::uint16_t id)
{
    if (type >= EMT_COUNT || !get(id))
    {
        return;
    }
    // MaterialType remembers just the latest type, while earlier slots keep the id. After id 7 is
    // set for types 2 and then 5, both slots hold 7 and MaterialType is 5; onRemove therefore
    // searches the whole slot array.
    getProperties(id).MaterialType = type;
    m_builtIn[type] = id;
}

boost::intrusive_ptr<CMaterial> CMaterialRendererManager::createMaterialInstance(E_MATERIAL_TYPE type)
{
    const std::uint16_t id = createMaterialRenderer(type);
    return id == InvalidId ? nullptr : CMaterial::allocate(get(id), nullptr, 0);
}

boost::intrusive_ptr<CMaterial> CMaterialRendererManager::getMaterialInstance(std::uint16_t id, bool reset)
{
    if (id == InvalidId || !get(id))
    {
        return nullptr;
    }
    // Taken by reference, so the assignment below stores the new material in the registry and
    // later calls return that same one.
    auto& instance = getProperties(id).Instance;
    if (instance)
    {
        if (reset)
        {
            instance->reset();
        }
        return instance;
    }
    instance = CMaterial::allocate(get(id), nullptr, 0);
    return instance;
}

void CMaterialRendererManager::clearUnusedInstance(std::uint16_t id)
{
    const boost::intrusive_ptr<CMaterialRenderer>& renderer = get(id);
    if (!renderer)
    {
        return;
    }
    auto& instance = getProperties(id).Instance;
    // The two renderer references are the registry's and the shared material's own; the material's
    // single one is the registry's. Any outside holder raises a count and keeps the material. The
    // renderer is bound by reference above because a copied pointer would itself add a count.
    if (instance && renderer->getReferenceCount() == 2 && instance->getReferenceCount() == 1)
    {
        instance = nullptr;
    }
}

void CMaterialRendererManager::clearUnusedInstances()
{
    for (auto node = idBegin(); node != idEnd(); ++node)
    {
        clearUnusedInstance(node->second.id);
    }
}

void CMaterialRendererManager::removeAllBatchBaker()
{
    for (auto& [key, baker] : BakerMap)
    {
        // Emptying the map does not release the bakers, so each is dropped while its pointer is
        // still at hand.
        baker->drop();
    }
    BakerMap.clear();
    for (auto node = idBegin(); node != idEnd(); ++node)
    {
        const CMaterialRenderer& renderer = *get(node->second.id);
        for (std::uint8_t t = 0; t < renderer.getTechniqueCount(); ++t)
        {
            for (std::uint8_t p = 0; p < renderer.getTechnique(t).PassCount; ++p)
            {
                // A pass may have no shader, and a shader used by several passes gets the call
                // once for each of them.
                if (const auto& shader = renderer.getPass(t, p).Shader)
                {
                    shader->removeBatchBaker();
                }
            }
        }
    }
    if (m_driver)
    {
        m_driver->clearBatchingState();
    }
}

} // namespace travik::video
