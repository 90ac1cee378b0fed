#pragma once

#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/SColladaRecords.h"

#include <cstdint>

namespace travik::io
{
class IReadFile;
} // namespace travik::io

namespace travik::scene
{
class CLightSceneNode;
class ICameraSceneNode;
class ISceneNode;
} // namespace travik::scene

namespace travik::video
{
class CMaterial;
class CMaterialRenderer;
class IVideoDriver;
} // namespace travik::video

namespace travik::collada
{

class CColladaFactory;
class CImage;
class CRootSceneNode;
class IMesh;
class IParticleSystemSceneNode;
class ISceneNodeAnimator;

// A handle on one loaded database: the file (one reference) and the factory
// that builds objects from it. Handles are copied freely; the last one to go
// unloads the file when automatic unloading is on. Every look-up reads the
// image through the file's checked accessor; a record index outside its
// library yields null.
class CColladaDatabase
{
public:
    // Library bits of find().
    enum E_KIND : std::uint32_t
    {
        EK_ANIMATION = 1,
        EK_ANIMATION_CLIP = 2,
        EK_IMAGE = 4,
        EK_EFFECT = 8,
        EK_MATERIAL = 16,
        EK_GEOMETRY = 32,
        EK_CONTROLLER = 64,
        EK_VISUAL_SCENE = 128,
    };

    static CColladaFactory DefaultFactory;

    CColladaDatabase() = default;
    explicit CColladaDatabase(const char* name, CColladaFactory* factory = &DefaultFactory);
    CColladaDatabase(io::IReadFile* file, bool inMemory, CColladaFactory* factory = &DefaultFactory);
    CColladaDatabase(io::IReadFile* file, CColladaFactory* factory = &DefaultFactory);
    // The name is looked for beside the other handle's file as well.
    CColladaDatabase(const CColladaDatabase& other, const char* name,
                     CColladaFactory* factory = &DefaultFactory);
    // A handle on a file already loaded.
    explicit CColladaDatabase(CResFile* file, CColladaFactory* factory = &DefaultFactory);
    CColladaDatabase(const CColladaDatabase& other);
    CColladaDatabase& operator=(const CColladaDatabase& other);
    ~CColladaDatabase();

    bool isValid() const { return m_file && m_file->getRoot(); }
    CResFile* getResFile() const { return m_file; }
    CColladaFactory* getFactory() const { return m_factory; }
    const SCollada* getRoot() const { return m_file ? m_file->getRoot() : nullptr; }

    const char* getVersion() const;
    const Vector<SInstanceEntry>* getScene() const;
    const Vector<SAnimationClip>* getAnimationClipLibrary() const;

    const SAnimation* getAnimation(std::int32_t index) const;
    const SAnimationClip* getAnimationClip(std::int32_t index) const;
    const SCamera* getCamera(std::int32_t index) const;
    const SLight* getLight(std::int32_t index) const;
    const SImage* getImage(std::int32_t index) const;
    const SEffect* getEffect(std::int32_t index) const;
    const SMaterial* getMaterial(std::int32_t index) const;
    const SGeometry* getGeometry(std::int32_t index) const;
    const SController* getController(std::int32_t index) const;
    const SEmitter* getEmitter(std::int32_t index) const;
    const STNPSEmitter* getTNPSEmitter(std::int32_t index) const;
    const SForce* getForce(std::int32_t index) const;
    const SCoronas* getCoronas(std::int32_t index) const;
    const SVisualScene* getVisualScene(std::int32_t index) const;

    const SAnimation* getAnimation(const char* id) const;
    const SAnimationClip* getAnimationClip(const char* id) const;
    const SCamera* getCamera(const char* id) const;
    const SLight* getLight(const char* id) const;
    const SImage* getImage(const char* id) const;
    const SEffect* getEffect(const char* id) const;
    const SMaterial* getMaterial(const char* id) const;
    const SGeometry* getGeometry(const char* id) const;
    const SController* getController(const char* id) const;
    const SEmitter* getEmitter(const char* id) const;
    const STNPSEmitter* getTNPSEmitter(const char* id) const;
    const SForce* getForce(const char* id) const;
    const SCoronas* getCoronas(const char* id) const;
    const SVisualScene* getVisualScene(const char* id) const;

    // A material of another database, looked for beside this one.
    const SMaterial* getMaterial(const char* file, const char* id) const;
    // The first record of the libraries whose bits are set; the bits become
    // the one of the library it was found in.
    const void* find(const char* id, std::uint32_t& kinds) const;

    const SNode* getNode(const char* id) const;
    const SNode* getNode(const char* id, const SNode* from) const;

    const SAnimation* getAnimation(const char* target, std::uint32_t type, std::uint8_t component) const;
    const SAnimation* getAnimation(const char* target, std::uint32_t type, const char* parameter) const;
    const SAnimation* getBlendableAnimation(const SChannel* channel) const;
    const SAnimation* getBlendableAnimation(const SAnimation* animation) const;
    const SChannel* getFirstChannel(const SAnimation* animation) const;

    const SAnimationSegment* getAnimationSegment(std::int32_t timeMs) const;

    // Where in the image the rest value of an animated property lies. `extra`
    // points at the channel's component word.
    bool getDefaultValue(const char* target, std::uint32_t type, const void*& out, const void* extra) const;
    bool getDefaultValue(const SChannel* channel, const void*& out) const;
    bool getDefaultValue(const SAnimation* animation, const void*& out) const;

    void linkInstanceMaterial(const SInstanceMaterial* binding) const;

    scene::ISceneNode* getExternalLightSceneNode(video::CMaterial* material, std::uint16_t parameter,
                                                 std::uint32_t index, const char* url) const;
    scene::ISceneNode* getExternalLightSceneNode(video::CMaterialRenderer* renderer, std::uint16_t parameter,
                                                 std::uint32_t index, const char* url) const;

    boost::intrusive_ptr<video::CMaterial> constructMaterial(const SMaterial* record, video::IVideoDriver* driver,
                                                             CRootSceneNode* root = nullptr) const;
    // The image record as an object holding the record's current texture;
    // null for a missing record.
    boost::intrusive_ptr<CImage> constructImage(const SImage* record) const;
    boost::intrusive_ptr<CImage> constructImage(const char* id) const;
    boost::intrusive_ptr<CImage> constructImage(std::int32_t index) const;

    // The renderer of the named effect, built through the factory, or the
    // one registered under the factory's name for it; the factory's fallback
    // for an effect the database lacks. Null on an empty handle.
    boost::intrusive_ptr<video::CMaterialRenderer> constructEffect(video::IVideoDriver* driver, const char* name,
                                                                   CRootSceneNode* root = nullptr) const;

    // Scene construction through the factory's hooks. A missing record, an
    // empty handle or a hook that builds nothing leaves that place empty; the
    // rest is built. Node trees are walked without recursion.
    CRootSceneNode* constructScene(video::IVideoDriver* driver) const;
    CRootSceneNode* constructVisualScene(video::IVideoDriver* driver, const SVisualScene* record,
                                         CRootSceneNode* root) const;
    CRootSceneNode* constructVisualScene(video::IVideoDriver* driver, const char* id, CRootSceneNode* root) const;
    // Under the root, the node; without one, a root of its own holding it.
    scene::ISceneNode* constructNode(video::IVideoDriver* driver, const SNode* record, CRootSceneNode* root) const;
    scene::ISceneNode* constructNode(video::IVideoDriver* driver, const SNode* record) const;
    scene::ISceneNode* constructNode(video::IVideoDriver* driver, const char* id) const;
    boost::intrusive_ptr<IMesh> constructGeometry(video::IVideoDriver* driver, const SGeometry* record) const;
    boost::intrusive_ptr<IMesh> constructGeometry(video::IVideoDriver* driver, const char* id) const;
    boost::intrusive_ptr<IMesh> constructGeometry(video::IVideoDriver* driver, const char* file,
                                                  const char* id) const;
    boost::intrusive_ptr<IMesh> constructGeometry(video::IVideoDriver* driver, const SInstance* instance,
                                                  CRootSceneNode* root) const;
    boost::intrusive_ptr<IMesh> constructController(video::IVideoDriver* driver, const SController* record,
                                                    CRootSceneNode* root) const;
    boost::intrusive_ptr<IMesh> constructController(video::IVideoDriver* driver, const SInstance* instance,
                                                    CRootSceneNode* root, bool initialise) const;
    boost::intrusive_ptr<IMesh> constructSkin(video::IVideoDriver* driver, const SController* record,
                                              CRootSceneNode* root) const;
    boost::intrusive_ptr<IMesh> constructMorph(video::IVideoDriver* driver, const SController* record,
                                               CRootSceneNode* root) const;
    scene::CLightSceneNode* constructLight(const SLight* record, CRootSceneNode* root) const;
    scene::CLightSceneNode* constructLight(const char* id, CRootSceneNode* root) const;
    scene::ICameraSceneNode* constructCamera(const SCamera* record, CRootSceneNode* root) const;
    scene::ICameraSceneNode* constructCamera(const char* id, CRootSceneNode* root) const;
    IParticleSystemSceneNode* constructEmitter(const SInstanceWithForces* instance, video::IVideoDriver* driver,
                                               CRootSceneNode* root) const;
    IParticleSystemSceneNode* constructTNPSEmitter(const SInstanceWithForces* instance,
                                                   video::IVideoDriver* driver, CRootSceneNode* root) const;
    scene::ISceneNode* constructCoronas(const SInstance* instance, video::IVideoDriver* driver,
                                        CRootSceneNode* root) const;
    scene::ISceneNode* constructForce(const SForce* record) const;
    // The animator of the database's animations, with a track per animated
    // channel and its events; null when there is nothing to play.
    ISceneNodeAnimator* constructAnimator() const;

    // Loads the file and builds its scene with the factory (the default one
    // for null); automatic unloading stays off meanwhile, so the loader's
    // own handle never unloads the file. Null without the file.
    static CRootSceneNode* constructScene(video::IVideoDriver* driver, const char* fileName,
                                          CColladaFactory* factory = nullptr);
    static CRootSceneNode* constructScene(video::IVideoDriver* driver, io::IReadFile* file, bool inMemory,
                                          CColladaFactory* factory = nullptr);
    // The node of that id under a root of its own, built with the factory.
    static scene::ISceneNode* constructNode(video::IVideoDriver* driver, const char* fileName, const char* id,
                                            CColladaFactory* factory);

private:
    void hold(CResFile* file);
    // The material a binding names, as the root shares it.
    boost::intrusive_ptr<video::CMaterial> bindingMaterial(const SInstanceMaterial& binding,
                                                           video::IVideoDriver* driver, CRootSceneNode* root) const;
    // Gives a buffer of the mesh the material a binding names and the vertex
    // attribute map the factory makes for that binding.
    void bindMaterial(IMesh& mesh, std::uint32_t buffer, const SInstanceMaterial& binding,
                      video::IVideoDriver* driver, CRootSceneNode* root) const;
    void buildInstances(video::IVideoDriver* driver, const SNode& record, scene::ISceneNode* node,
                        CRootSceneNode* root) const;
    scene::ISceneNode* buildNode(video::IVideoDriver* driver, const SNode& record, CRootSceneNode* root) const;
    void swap(CColladaDatabase& other);

    CResFile* m_file = nullptr;
    CColladaFactory* m_factory = &DefaultFactory;
};

} // namespace travik::collada
