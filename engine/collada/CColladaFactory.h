#pragma once

#include "engine/collada/ColladaMeshBuffer.h"
#include "engine/collada/IColladaMesh.h"
#include "engine/collada/SColladaRecords.h"
#include "engine/collada/SColladaSkinRecords.h"
#include "engine/core/coreUtil.h"
#include "engine/video/material/CMaterial.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterialRenderer;
class CMaterialVertexAttributeMap;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{
class IMesh;
class CLightSceneNode;
class ICameraSceneNode;
class ISceneNode;
} // namespace travik::scene

namespace travik::collada
{

class CColladaDatabase;
class CRootSceneNode;
struct SEffectList;
struct SPassGLES2;
class IParticleSystemSceneNode;
class ISceneNodeAnimator;

// The hooks through which database objects are built; the game overrides
// them, and an override may call the default. A default that needs another
// hook calls it on the same factory, so that overriding one hook changes the
// defaults built on it. Node hooks return a new node holding its one
// reference; mesh and material hooks return handles. Particle systems and
// force nodes live in a layer above this one: their hooks build nothing until
// that layer installs its makers (the device does).
class CColladaFactory
{
public:
    virtual ~CColladaFactory() = default;

    virtual scene::CLightSceneNode* createLight(const CColladaDatabase& database, const SLight* record);
    virtual SBufferConfig getVertexBufferConfig(const CColladaDatabase& database, const SGeometry* geometry)
    {
        return {};
    }
    virtual SBufferConfig getIndexBufferConfig(const CColladaDatabase& database, const SGeometry* geometry)
    {
        return {};
    }
    virtual bool isSharingMeshBuffers(const CColladaDatabase& database, const SGeometry* geometry)
    {
        return true;
    }
    virtual boost::intrusive_ptr<IMesh> createGeometry(const CColladaDatabase& database,
                                                       video::IVideoDriver* driver, const SGeometry* geometry);
    virtual boost::intrusive_ptr<IMesh> createMorph(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                    const SController* controller, CRootSceneNode* root);
    virtual scene::ISceneNode* createNode(const CColladaDatabase& database, const SNode* record);
    virtual scene::ISceneNode* createBillboard(const CColladaDatabase& database, const SNode* record);
    virtual scene::ICameraSceneNode* createCameraNode(const CColladaDatabase& database, const SCamera* record);
    // The extra pointer is the node record's user property; the default
    // ignores it and places the node at the origin.
    virtual scene::ISceneNode* createMeshNode(const CColladaDatabase& database,
                                              const boost::intrusive_ptr<IMesh>& mesh, const void* extra);
    virtual scene::ISceneNode* createSkinNode(const CColladaDatabase& database,
                                              const boost::intrusive_ptr<IMesh>& mesh, const void* extra);
    // No node without a mesh.
    virtual scene::ISceneNode* createModularSkinNode(const CColladaDatabase& database,
                                                     const boost::intrusive_ptr<IMesh>& mesh, const void* extra);
    virtual CRootSceneNode* createScene(const CColladaDatabase& database);
    // The animator that plays the database's animations over its clips.
    virtual ISceneNodeAnimator* createAnimator(const CColladaDatabase& database,
                                               const Vector<SAnimationClip>* clips);
    virtual boost::intrusive_ptr<IMesh> createSkin(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                   const SController* controller, CRootSceneNode* root);
    // The driver builds the modules.
    virtual boost::intrusive_ptr<IMesh> createModularSkin(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                          const SInstanceModularSkin* instance, CRootSceneNode* root);
    virtual scene::ISceneNode* createCoronas(const CColladaDatabase& database, video::IVideoDriver* driver,
                                             const SCoronas* record, CRootSceneNode* root);
    // The node of a newer-kind emitter with its render set-up; null until the
    // particle module has installed its node maker.
    virtual IParticleSystemSceneNode* createTravikNewParticleSystem(const CColladaDatabase& database,
                                                                    video::IVideoDriver* driver,
                                                                    const STNPSEmitter* emitter,
                                                                    const Vector<String>* forceNames,
                                                                    CRootSceneNode* root);
    using NewParticleSystemNodeMaker = IParticleSystemSceneNode* (*)(const CColladaDatabase& database,
                                                                     const STNPSEmitter* emitter,
                                                                     const Vector<String>* forceNames,
                                                                     CRootSceneNode* root);
    static void setNewParticleSystemNodeMaker(NewParticleSystemNodeMaker maker);
    // The node of a first-kind emitter with its render set-up; null until the
    // particle module has installed its node maker.
    virtual IParticleSystemSceneNode* createParticleSystem(const CColladaDatabase& database,
                                                           video::IVideoDriver* driver, const SEmitter* emitter,
                                                           const Vector<String>* forceNames,
                                                           CRootSceneNode* root);
    // The particle nodes live in a module above the databases, which installs
    // the constructor of its first-kind node here.
    using ParticleSystemNodeMaker = IParticleSystemSceneNode* (*)(const CColladaDatabase& database,
                                                                  const SEmitter* emitter,
                                                                  const Vector<String>* forceNames,
                                                                  CRootSceneNode* root);
    static void setParticleSystemNodeMaker(ParticleSystemNodeMaker maker);
    // The force nodes: null until the particle module has installed its
    // maker, which gets the record's kind (0 gravity, 1 wind, 2 deflector).
    virtual scene::ISceneNode* createParticleSystemGravityForce(const CColladaDatabase& database,
                                                                const SForce* record);
    virtual scene::ISceneNode* createParticleSystemWindForce(const CColladaDatabase& database,
                                                             const SForce* record);
    virtual scene::ISceneNode* createParticleSystemDeflectorForce(const CColladaDatabase& database,
                                                                  const SForce* record);
    using ForceNodeMaker = scene::ISceneNode* (*)(const CColladaDatabase& database, const SForce* record,
                                                  int kind);
    static void setForceNodeMaker(ForceNodeMaker maker);
    // --- materials and their renderers ---------------------------------------
    // Effects to build the renderer from after the list's first one; the
    // default adds none.
    virtual void getAdditionalEffects(const CColladaDatabase& database, const SEffect* effect, SEffectList& list)
    {
    }
    // The name the renderer of an effect is registered under: the effect id.
    virtual core::stringc getEffectName(const CColladaDatabase& database, const char* effectId,
                                        const char* effectFile);
    // Not used by the engine; no renderer.
    virtual video::CMaterialRenderer* createMaterialRenderer(const CColladaDatabase& database,
                                                             video::IVideoDriver* driver, const SEffect* effect,
                                                             CRootSceneNode* root)
    {
        return nullptr;
    }
    // The renderer of the effect: the one registered under its name, else one
    // built from the effect and the additional ones; the pink wire-frame
    // renderer without an effect.
    virtual boost::intrusive_ptr<video::CMaterialRenderer>
    createMaterialRenderer(const CColladaDatabase& database, video::IVideoDriver* driver, const SEffect* effect,
                           const char* effectId, const char* effectFile, CRootSceneNode* root);
    // A material for a material record: the root's when it has one of the
    // record's id, else one on the renderer of the record's effect.
    virtual boost::intrusive_ptr<video::CMaterial> createMaterial(const CColladaDatabase& database,
                                                                  video::IVideoDriver* driver,
                                                                  const SMaterial* record, CRootSceneNode* root);
    // A new material of the renderer for the record.
    virtual boost::intrusive_ptr<video::CMaterial>
    createMaterial(const CColladaDatabase& database, video::IVideoDriver* driver,
                   const boost::intrusive_ptr<video::CMaterialRenderer>& renderer, const SMaterial* record,
                   CRootSceneNode* root);
    // Per pass of the material's renderer, which streams of the mesh buffer
    // at the index feed which attributes. The map made first for a binding
    // is kept with the database and returned again unless force is set.
    virtual boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
    createMaterialVertexAttributeMap(const CColladaDatabase& database, const SInstanceMaterial* binding,
                                     const boost::intrusive_ptr<scene::IMesh>& mesh,
                                     const boost::intrusive_ptr<video::CMaterial>& material, std::uint32_t buffer,
                                     bool force);
    // The compiler options (prepended definitions) of a pass's two shaders;
    // the default takes the pass's own.
    virtual void getShaderCompilerOptions(const CColladaDatabase& database, const SEffect& effect,
                                          const STechnique& technique, const SPassGLES2& pass,
                                          core::stringc& vertexOptions, core::stringc& fragmentOptions);

    // --- lights ----------------------------------------------------------------
    // The light node that a light parameter's URL names outside the database's
    // own lights.
    virtual scene::ISceneNode* getExternalLightSceneNode(const CColladaDatabase& database,
                                                         video::CMaterial* material, std::uint16_t parameter,
                                                         std::uint32_t index, const char* url)
    {
        return nullptr;
    }
    virtual scene::ISceneNode* getExternalLightSceneNode(const CColladaDatabase& database,
                                                         video::CMaterialRenderer* renderer,
                                                         std::uint16_t parameter, std::uint32_t index,
                                                         const char* url)
    {
        return nullptr;
    }

    // The render set-up of a particle node for its emitter record, for the
    // particle-system hooks: a shape, billboards, or the mesh of the node the
    // emitter names. An emitter whose node is missing gets no mesh.
    static void initParticleRender(const CColladaDatabase& database, video::IVideoDriver* driver,
                                   const SEmitter* emitter, IParticleSystemSceneNode* node);
    static void initParticleRender(const CColladaDatabase& database, video::IVideoDriver* driver,
                                   const STNPSEmitter* emitter, IParticleSystemSceneNode* node);
    // Two crossed quads per axis: 24 vertices and 36 16-bit indices.
    static boost::intrusive_ptr<scene::CMeshBuffer> createCrossedQuads(video::IVideoDriver* driver);
};

} // namespace travik::collada
