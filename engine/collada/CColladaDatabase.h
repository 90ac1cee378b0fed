#pragma once

#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/SColladaRecords.h"

#include <cstdint>

namespace travik::collada
{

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

    boost::intrusive_ptr<video::CMaterial> constructMaterial(const SMaterial* record,
                                                             video::IVideoDriver* driver) const;

private:
    void hold(CResFile* file);
    void swap(CColladaDatabase& other);

    CResFile* m_file = nullptr;
    CColladaFactory* m_factory = &DefaultFactory;
};

} // namespace travik::collada
