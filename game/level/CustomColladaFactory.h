// The game's asset-database factory for track, car and level-object scenes:
// the engine's hooks, with the game's own effects added to every material
// and texture-matrix animation switched on in shaders while a scene whose
// textures scroll is built.
#pragma once

#include "engine/collada/CColladaFactory.h"
#include "engine/collada/IColladaMesh.h"
#include "engine/collada/SEffectList.h"

class CustomColladaFactory : public travik::collada::CColladaFactory
{
public:
    // The game's reflection, road, sphere-map, minimap and lightmap effects,
    // appended in that order after the material's own.
    void getAdditionalEffects(const travik::collada::CColladaDatabase& database,
                              const travik::collada::SEffect* effect, travik::collada::SEffectList& list) override;
    // While raised, shaders are compiled with "#define USETEXTUREMATRIX0\n"
    // in front of the pass's first option text.
    void getShaderCompilerOptions(const travik::collada::CColladaDatabase& database,
                                  const travik::collada::SEffect& effect, const travik::collada::STechnique& technique,
                                  const travik::collada::SPassGLES2& pass, travik::core::stringc& vertexOptions,
                                  travik::core::stringc& fragmentOptions) override;
    bool isSharingMorphingBuffer() const { return false; }
    // The engine's mesh node, after a refresh of the loading screen: long
    // scenes keep the loading animation running.
    travik::scene::ISceneNode* createMeshNode(const travik::collada::CColladaDatabase& database,
                                              const boost::intrusive_ptr<travik::collada::IMesh>& mesh,
                                              const void* extra) override;

    // 0 or 1, set by the race car around building a car.
    int m_detailMode = 0;
    // Raised by the level-object and extra-scene builders.
    bool m_animatedTexture = false;
};
