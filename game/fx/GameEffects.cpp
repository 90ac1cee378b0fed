/*
 * Finds an effect's renderer, and wraps it in a material, by asking an optional loader first and
 * the named asset database second.
 */
#include "game/fx/GameEffects.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/core/Printer.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

namespace GameEffects
{

Loader EffectLoader = nullptr;

boost::intrusive_ptr<travik::video::CMaterialRenderer> LoadEffect(travik::video::IVideoDriver* driver,
                                                                  const char* file, const char* effect)
{
    if (EffectLoader != nullptr)
    {
        if (auto renderer = EffectLoader(driver, file, effect))
        {
            return renderer;
        }
    }
    const travik::collada::CColladaDatabase database(file);
    // Only an unusable database is logged here; one that opens but lacks the effect gives whatever
    // constructEffect returns, without a message from this function.
    if (!database.isValid())
    {
        travik::os::Printer::logf(travik::ELL_WARNING, "%s: no such asset database; \"%s\" is not drawn", file,
                                  effect);
        return nullptr;
    }
    return database.constructEffect(driver, effect);
}

boost::intrusive_ptr<travik::video::CMaterial> LoadEffectMaterial(travik::video::IVideoDriver* driver,
                                                                  const char* file, const char* effect)
{
    const boost::intrusive_ptr<travik::video::CMaterialRenderer> renderer = LoadEffect(driver, file, effect);
    // Null passes straight through, so callers test the material once and need not ask why the
    // effect is absent.
    return renderer != nullptr ? travik::video::CMaterial::allocate(renderer, nullptr, 0) : nullptr;
}

} // namespace GameEffects
