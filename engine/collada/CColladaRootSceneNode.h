#pragma once

#include "engine/collada/CColladaSceneNode.h"
#include "engine/collada/IColladaMesh.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace travik::video
{
class CMaterial;
class CMaterialRenderer;
class ITexture;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{
class CLightSceneNode;
class ICameraSceneNode;
} // namespace travik::scene

namespace travik::collada
{

class CImage;
struct SAnimation;

// The top of every scene built from a database and the registry of what was
// built for it: materials shared by the bindings of one record, lights,
// cameras, particle systems and light references still to resolve. The
// registries hold a reference to every node in them, so a look-up never
// returns a node that has been destroyed; the nodes leave with the root.
class CRootSceneNode : public CSceneNode
{
public:
    explicit CRootSceneNode(const CColladaDatabase& database);
    ~CRootSceneNode() override;

    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_DAE_ROOT; }
    // The database file's path, null without a database.
    const char* getUID() const override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // Materials, in registration order.
    boost::intrusive_ptr<video::CMaterial> addMaterial(const SMaterial* record, video::IVideoDriver* driver);
    boost::intrusive_ptr<video::CMaterial> addMaterial(const char* id, video::IVideoDriver* driver);
    boost::intrusive_ptr<video::CMaterial> hasMaterial(const char* id) const;
    boost::intrusive_ptr<video::CMaterial> getMaterial(const char* id, video::IVideoDriver* driver);
    boost::intrusive_ptr<video::CMaterial> getMaterial(const SMaterial* record, video::IVideoDriver* driver);
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    std::uint32_t getMaterialCount() const override { return static_cast<std::uint32_t>(m_materials.size()); }
    void removeMaterial(video::CMaterial*) {}

    void addLight(scene::CLightSceneNode* light);
    // The first light whose UID equals the text exactly.
    scene::CLightSceneNode* getLight(const char* uid) const;
    void addCamera(scene::ICameraSceneNode* camera, const SCamera* record);
    // The node a registered camera looks at, set by attachCameras.
    scene::ISceneNode* getCameraTarget(const scene::ICameraSceneNode* camera) const;
    void addParticleSystem(scene::ISceneNode* system);
    // The first particle system whose UID equals the text ignoring case.
    scene::ISceneNode* getParticleSystem(const char* uid) const;
    // Nodes leave the registries when they are removed for good.
    void removeLight(scene::CLightSceneNode* light);
    void removeCamera(scene::ICameraSceneNode* camera);
    void removeParticleSystem(scene::ISceneNode* system);
    // Lets every particle system find the forces it names under this root.
    void attachParticleSystems();

    // Skins wait here to be bound to their joints once the tree is complete.
    // The registry keeps them; each is bound now when the tree is complete.
    void attachSkin(const boost::intrusive_ptr<IMesh>& skin);
    // Binds every registered skin to the joints below this root.
    void attachSkin();
    std::size_t getSkinCount() const { return m_skins.size(); }
    void addMorphingMesh(const boost::intrusive_ptr<IMesh>& mesh);
    // Lets go of the first registration of the mesh, if any.
    void removeMorphingMesh(const IMesh* mesh);
    std::size_t getMorphingMeshCount() const { return m_morphingMeshes.size(); }
    // The first morphing mesh whose id equals the text exactly.
    IMesh* getMorphingMesh(const char* uid) const;

    // The image object of that id, made and registered on first use; null
    // when the database has no such image.
    boost::intrusive_ptr<CImage> getImage(const char* id);
    std::size_t getImageCount() const { return m_images.size(); }

    // Image-list animations: each sets a texture parameter of the materials
    // registered for it. The root holds those materials.
    void addIFLAnimation(const SAnimation* animation, video::CMaterial* material, std::uint16_t parameter);
    // Sets, in registration order, every parameter registered for the
    // animation (its element 0) to the texture.
    void setIFLAnimationValue(const SAnimation* animation, video::ITexture* texture);

    void addURLToResolve(video::CMaterial* material, std::uint16_t parameter, std::uint32_t index,
                         const char* url);
    void addURLToResolve(video::CMaterialRenderer* renderer, std::uint16_t parameter, std::uint32_t index,
                         const char* url);
    std::size_t getPendingURLCount() const { return m_pendingLights.size(); }

    // After the whole tree exists: cameras get their targets, transforms and
    // boxes are computed, and the root counts as post-loaded.
    void onPostLoad();
    void attachCameras();
    // Gives every pending light parameter its light: one of the root's own
    // lights for "#uid", else whatever the factory's hook finds.
    void resolveURLs();
    bool isPostLoaded() const { return m_postLoaded; }

private:
    struct SMaterialEntry
    {
        const SMaterial* record;
        boost::intrusive_ptr<video::CMaterial> material;
    };
    struct SCameraEntry
    {
        boost::intrusive_ptr<scene::ICameraSceneNode> camera;
        const SCamera* record;
        boost::intrusive_ptr<scene::ISceneNode> target;
    };
    struct SIFLTarget
    {
        boost::intrusive_ptr<video::CMaterial> material;
        std::uint16_t parameter;
    };
    struct SPendingLight
    {
        video::CMaterial* material;
        video::CMaterialRenderer* renderer;
        std::uint16_t parameter;
        std::uint32_t index;
        const char* url;
    };

    std::vector<boost::intrusive_ptr<scene::ISceneNode>> m_particleSystems;
    std::vector<SCameraEntry> m_cameras;
    std::vector<SMaterialEntry> m_materials;
    std::vector<boost::intrusive_ptr<CImage>> m_images;
    std::vector<boost::intrusive_ptr<scene::CLightSceneNode>> m_lights;
    std::map<const SAnimation*, std::vector<SIFLTarget>> m_iflAnimations;
    bool m_postLoaded = false;
    std::vector<SPendingLight> m_pendingLights;
    std::vector<boost::intrusive_ptr<IMesh>> m_skins;
    std::vector<boost::intrusive_ptr<IMesh>> m_morphingMeshes;
};

} // namespace travik::collada
