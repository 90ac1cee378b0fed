// The built-in material types: renderers of the effects file named by the
// types, loaded on first request.
#include "engine/core/Printer.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <cstring>

namespace travik::video
{

// Resolves a built-in type to a renderer id through one cached slot per type. The first request
// that finds its slot empty gathers the other empty slots too and hands their names to the
// installed loader in one call. That loader must be set beforehand: without it, or when it returns
// false, the request yields InvalidId and the slots stay empty, so a later request tries again.
CMaterialRendererManager::EffectFileLoader CMaterialRendererManager::BuiltInEffectLoader = nullptr;

namespace
{

constexpr const char* PlaceholderName = "**** TODO ****";

} // namespace

std::uint16_t CMaterialRendererManager::createMaterialRenderer(E_MATERIAL_TYPE type)
{
    if (type >= EMT_COUNT)
    {
        return InvalidId;
    }
    if (m_builtIn[type] != InvalidId)
    {
        return m_builtIn[type];
    }
    const char* const* names = getStringsInternal(static_cast<E_MATERIAL_TYPE*>(nullptr));
    const char* wanted[EMT_COUNT];
    E_MATERIAL_TYPE types[EMT_COUNT];
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < EMT_COUNT; ++i)
    {
        // Packing keeps name and type at the same index: with only types 0 and 2 missing, types[1]
        // is 2, so renderers[1] later fills slot 2.
        if (m_builtIn[i] == InvalidId && std::strcmp(names[i], PlaceholderName) != 0)
        {
            wanted[count] = names[i];
            types[count] = static_cast<E_MATERIAL_TYPE>(i);
            ++count;
        }
    }
    if (count == 0)
    {
        return InvalidId;
    }
    boost::intrusive_ptr<CMaterialRenderer> renderers[EMT_COUNT];
    if (!BuiltInEffectLoader || !BuiltInEffectLoader(m_driver, BuiltInEffectFile, wanted, count, renderers))
    {
        os::Printer::logf(ELL_ERROR, "%s: could not be opened; no built-in materials", BuiltInEffectFile);
        return InvalidId;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (renderers[i])
        {
            setBuiltInRenderer(types[i], renderers[i]->getId());
        }
    }
    return m_builtIn[type];
}

} // namespace travik::video
