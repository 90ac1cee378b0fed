/*
 * Steps in around the engine's building of scenes from asset files: each override adjusts what
 * goes into the engine's own version or what comes out of it, and leaves the real work to that
 * version. Materials get extra effects and a changed effect name, shaders an extra define, and
 * mesh nodes a turn of the loading screen. The one state read here is m_animatedTexture, which
 * must be set before the shaders concerned are compiled.
 */
#include "game/base/CustomColladaFactory.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"
#include "game/base/LoadingRefresh.h"

#include <cstring>

void CustomColladaFactory::getShaderCompilerOptions(const travik::collada::CColladaDatabase& database,
                                                    const travik::collada::SEffect& effect,
                                                    const travik::collada::STechnique& technique,
                                                    const travik::collada::SPassGLES2& pass,
                                                    travik::core::stringc& vertexOptions,
                                                    travik::core::stringc& fragmentOptions)
{
    // Copied first because the engine's call writes to the same string. With the flag up, the
    // result is this text, then the define, then what the engine left in vertexOptions; the
    // fragment options get no define.
    const travik::core::stringc held = vertexOptions;
    travik::collada::CColladaFactory::getShaderCompilerOptions(database, effect, technique, pass, vertexOptions,
                                                               fragmentOptions);
    if (m_animatedTexture)
    {
        travik::core::stringc options = held;
        options += "#define USETEXTUREMATRIX0\n";
        options += vertexOptions;
        vertexOptions = options;
    }
}

void CustomColladaFactory::getAdditionalEffects(const travik::collada::CColladaDatabase& /*database*/,
                                                const travik::collada::SEffect* /*effect*/,
                                                travik::collada::SEffectList& list)
{
    // Each entry names a file and, after the '#', an effect in it. The list goes to every
    // material, whatever its own effect is.
    static const char* const added[] = {
        "CustomSphereMap.bdae#ProfileCOMMON_Body_Refl",
        "CustomSphereMap.bdae#ProfileCOMMON_Window_Refl",
        "CustomSphereMap.bdae#ProfileCOMMON_Body_Refl_Menu",
        "CustomSphereMap.bdae#ProfileCOMMON_Window_Refl_Menu",
        "CustomEffects.bdae#Road Specular Map",
        "CustomEffects.bdae#Road Specular Light",
        "SphereMap.bdae#SphereMap-fx",
        "SphereMapVC.bdae#SphereMapVC-fx",
        "SphereMapLightMap.bdae#SphereMapLightMap-fx",
        "SphereMapVCLightMap.bdae#SphereMapVCLightMap-fx",
        "Minimap.bdae#Minimap-fx",
        "RoadLM.bdae#RoadLM-fx",
    };
    for (const char* text : added)
    {
        list.add(text);
    }
}

travik::scene::ISceneNode* CustomColladaFactory::createMeshNode(const travik::collada::CColladaDatabase& database,
                                                              const boost::intrusive_ptr<travik::collada::IMesh>& mesh,
                                                              const void* extra)
{
    // Refreshing once per node spreads the updates over the build of a long scene.
    LoadingRefresh::Refresh();
    return travik::collada::CColladaFactory::createMeshNode(database, mesh, extra);
}

boost::intrusive_ptr<travik::video::CMaterial>
CustomColladaFactory::createMaterial(const travik::collada::CColladaDatabase& database,
                                     travik::video::IVideoDriver* driver, const travik::collada::SMaterial* record,
                                     travik::collada::CRootSceneNode* root)
{
    const travik::collada::CResFile* file = database.getResFile();
    // The text lives in the database's own image, which it reads from memory.
    char* name = record && file ? const_cast<char*>(file->getString(record->effectUrl)) : nullptr;
    // A missing record, file or text counts as length 0, so it takes the same way out as a lone
    // "#" and goes to the engine unchanged.
    const std::size_t length = name ? std::strlen(name) : 0;
    // "#" alone names no effect.
    if (length < 2)
        return travik::collada::CColladaFactory::createMaterial(database, driver, record, root);
    const char last = name[length - 1];
    // Writes into the database's own text, so that memory must be writable. An effect "#paint0",
    // for example, reads "#paint1" while the engine builds the material.
    name[length - 1] = '1';
    boost::intrusive_ptr<travik::video::CMaterial> material =
        travik::collada::CColladaFactory::createMaterial(database, driver, record, root);
    // Must follow the engine's call and come before the return: the text is shared by everything
    // that reads this database, and later lookups would otherwise find the changed name.
    name[length - 1] = last;
    return material;
}

// The caller's force value is ignored and true is always passed on.
boost::intrusive_ptr<travik::video::CMaterialVertexAttributeMap> CustomColladaFactory::createMaterialVertexAttributeMap(
    const travik::collada::CColladaDatabase& database, const travik::collada::SInstanceMaterial* binding,
    const boost::intrusive_ptr<travik::scene::IMesh>& mesh, const boost::intrusive_ptr<travik::video::CMaterial>& material,
    std::uint32_t buffer, bool /*force*/)
{
    // The engine's forced build: a new map, kept only when none was kept.
    return travik::collada::CColladaFactory::createMaterialVertexAttributeMap(database, binding, mesh, material, buffer,
                                                                            true);
}
