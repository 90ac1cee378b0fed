// The game's asset-database factory for track, car and level-object scenes:
// the engine's hooks, with the game's own effects added to every material,
// one variant of every effect (the last character of the effect's name made
// '1'), a vertex-attribute map of its own for every mesh buffer built, and
// texture-matrix animation switched on in shaders while a scene whose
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
    // The engine's material, built while the name of the record's effect
    // (the text its renderer is registered under) ends in '1'; the name is
    // put back afterwards.
    using travik::collada::CColladaFactory::createMaterial;
    boost::intrusive_ptr<travik::video::CMaterial> createMaterial(const travik::collada::CColladaDatabase& database,
                                                                  travik::video::IVideoDriver* driver,
                                                                  const travik::collada::SMaterial* record,
                                                                  travik::collada::CRootSceneNode* root) override;
    // A new map on every call, as the engine builds one, instead of the one
    // kept for the binding: scenes built from one file more than once do not
    // share their buffers' maps. The first map is still kept.
    boost::intrusive_ptr<travik::video::CMaterialVertexAttributeMap>
    createMaterialVertexAttributeMap(const travik::collada::CColladaDatabase& database,
                                     const travik::collada::SInstanceMaterial* binding,
                                     const boost::intrusive_ptr<travik::scene::IMesh>& mesh,
                                     const boost::intrusive_ptr<travik::video::CMaterial>& material,
                                     std::uint32_t buffer, bool force) override;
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
