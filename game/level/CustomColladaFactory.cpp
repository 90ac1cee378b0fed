/*
 * Adapts the engine's asset factory to the game at three points of a scene's build: shader
 * options, extra effects and mesh nodes. Two of the hooks call the engine's version and add to it,
 * while the effects hook only appends its own list. The shader hook depends on m_animatedTexture,
 * which must be raised before the scene is built and lowered again before one whose textures don't
 * scroll.
 */
#include "game/level/CustomColladaFactory.h"

#include "game/base/LoadingRefresh.h"

void CustomColladaFactory::getShaderCompilerOptions(const travik::collada::CColladaDatabase& database,
                                                    const travik::collada::SEffect& effect,
                                                    const travik::collada::STechnique& technique,
                                                    const travik::collada::SPassGLES2& pass,
                                                    travik::core::stringc& vertexOptions,
                                                    travik::core::stringc& fragmentOptions)
{
    // Copied before the engine's call, which may change vertexOptions. If it held A and the call
    // leaves B, the result is A, then the define, then B. The fragment options never get the
    // define.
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
    // The order is the order in which the effects are added. Each text has a .bdae file name
    // before the # and an effect's name after it.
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
    LoadingRefresh::Refresh();
    return travik::collada::CColladaFactory::createMeshNode(database, mesh, extra);
}
