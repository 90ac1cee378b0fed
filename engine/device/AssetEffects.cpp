/*
 * Connects lower engine layers to the asset database through two static function pointers, one for
 * built-in materials and one for the shadow-volume effect. Installing sets both pointers and may
 * create the resource file manager; uninstalling clears them again. Each loader opens its own
 * database for the length of a single call, so no database is kept between calls.
 */
#include "engine/device/AssetEffects.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/scene/IShadowVolumeSceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"

namespace travik
{
namespace
{

// One opening of the file for all the names.
bool loadEffects(video::IVideoDriver* driver, const char* fileName, const char* const* names, std::uint32_t count,
                 boost::intrusive_ptr<video::CMaterialRenderer>* renderers)
{
    const collada::CColladaDatabase database(fileName);
    if (!database.isValid())
    {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Slot i receives the renderer for names[i], so the caller's array needs room for count
        // entries. When the database is invalid, the early return leaves the array untouched.
        renderers[i] = database.constructEffect(driver, names[i]);
    }
    return true;
}

// The shadow effect must be the real one: without it no shadows are drawn,
// rather than a stand-in.
boost::intrusive_ptr<video::CMaterialRenderer> loadShadowEffect(video::IVideoDriver* driver, const char* fileName,
                                                                const char* effect)
{
    const collada::CColladaDatabase database(fileName);
    if (!database.isValid() || !database.getEffect(effect))
    {
        return nullptr;
    }
    return database.constructEffect(driver, effect);
}

} // namespace

boost::intrusive_ptr<collada::CResFileManager> installAssetEffects(video::IVideoDriver* driver)
{
    video::CMaterialRendererManager::BuiltInEffectLoader = &loadEffects;
    scene::IShadowVolumeSceneNode::ShadowEffectLoader = &loadShadowEffect;
    // The loaders are already set here, so a null result means only that no manager was created,
    // not that installation failed.
    if (collada::CResFileManager::Inst || !driver)
    {
        return nullptr;
    }
    return adopt(new collada::CResFileManager(driver->getFileSystem(), driver->getTextureManager()));
}

void uninstallAssetEffects()
{
    // The comparison leaves a loader alone if other code has put its own there since installation.
    if (video::CMaterialRendererManager::BuiltInEffectLoader == &loadEffects)
    {
        video::CMaterialRendererManager::BuiltInEffectLoader = nullptr;
    }
    if (scene::IShadowVolumeSceneNode::ShadowEffectLoader == &loadShadowEffect)
    {
        scene::IShadowVolumeSceneNode::ShadowEffectLoader = nullptr;
    }
}

} // namespace travik
