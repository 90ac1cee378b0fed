#pragma once

#include "engine/collada/SColladaRecords.h"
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
class ISceneNode;
} // namespace travik::scene

namespace travik::collada
{

class CColladaDatabase;
class CRootSceneNode;
struct SEffectList;
struct SPassGLES2;

// The hooks through which database objects are built; the game overrides them
// and may call the defaults from its overrides.
class CColladaFactory
{
public:
    virtual ~CColladaFactory() = default;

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
};

} // namespace travik::collada
