/*
 * Holds what was built for one scene from its database and ties up the references between those
 * objects. Objects are registered while the tree is being built. onPostLoad then binds skins,
 * cameras and particle systems to the finished tree and computes its transforms and boxes, while
 * resolveURLs empties the separate queue of light references. The getMaterial and getImage
 * look-ups search their registry before constructing, so callers asking for one id share one
 * object. The destructor first undoes the links from cameras and skins into the tree.
 */
#include "engine/collada/CColladaRootSceneNode.h"

#include "engine/collada/CColladaCameraSceneNode.h"
#include "engine/collada/CColladaImage.h"
#include "engine/collada/CColladaSkinnedMesh.h"
#include "engine/collada/ColladaNodeSearch.h"
#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/core/Printer.h"
#include "engine/io/IAttributes.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/ITexture.h"

#include <strings.h>

#include <algorithm>
#include <typeinfo>

namespace travik::collada
{

// The null record makes the base constructor return before it reads a name or a transform, so the
// root takes neither from the database.
CRootSceneNode::CRootSceneNode(const CColladaDatabase& database) : CSceneNode(database, nullptr)
{
    declareBaseTransform(typeid(CRootSceneNode));
    setAutomaticCulling(scene::EAC_OFF);
}

// Children go first, then the registries, and the handle last.
CRootSceneNode::~CRootSceneNode()
{
    // A camera's target is often its ancestor: the reference goes first.
    for (SCameraEntry& entry : m_cameras)
    {
        // attachCameras uses the same cast, so a camera that fails it was never given a target by
        // this class. The reference in the entry itself lasts until m_cameras is cleared.
        if (auto* camera = dynamic_cast<CCameraSceneNode*>(entry.camera.get()))
        {
            camera->setTargetNode(nullptr);
        }
    }
    // Skins let go of their joints, which may hold the skins' own nodes.
    for (const boost::intrusive_ptr<IMesh>& skin : m_skins)
    {
        if (auto* skinned = dynamic_cast<ISkinnedMesh*>(skin.get()))
        {
            skinned->attach(nullptr);
        }
    }
    // Registered nodes survive this call because the registries still hold them; they can be
    // destroyed only by the clears that follow.
    removeAll();
    m_skins.clear();
    m_morphingMeshes.clear();
    m_pendingLights.clear();
    m_iflAnimations.clear();
    m_lights.clear();
    m_images.clear();
    m_materials.clear();
    m_cameras.clear();
    m_particleSystems.clear();
}

// Unlike the base version, which falls back to an empty string, this can return null, so callers
// must check before comparing.
const char* CRootSceneNode::getUID() const
{
    const CResFile* file = m_database.getResFile();
    return file ? file->getPath().c_str() : nullptr;
}

void CRootSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    CSceneNode::serializeAttributes(out, options);
    out->addString("Source", getUID(), false);
}

void CRootSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    CSceneNode::deserializeAttributes(in, options);
}

// Constructs without looking for an existing entry: two calls with the same record register two
// materials, and hasMaterial then finds the first. Use getMaterial to share. A failed construction
// leaves no entry, so the next request tries again.
boost::intrusive_ptr<video::CMaterial> CRootSceneNode::addMaterial(const SMaterial* record,
                                                                   video::IVideoDriver* driver)
{
    boost::intrusive_ptr<video::CMaterial> material = m_database.constructMaterial(record, driver, this);
    if (material)
    {
        m_materials.push_back({record, material});
    }
    return material;
}

boost::intrusive_ptr<video::CMaterial> CRootSceneNode::addMaterial(const char* id,
                                                                   video::IVideoDriver* driver)
{
    // The cast below relies on this mask limiting the search to material records.
    std::uint32_t kinds = CColladaDatabase::EK_MATERIAL;
    const auto* record = static_cast<const SMaterial*>(m_database.find(id, kinds));
    return record ? addMaterial(record, driver) : nullptr;
}

boost::intrusive_ptr<video::CMaterial> CRootSceneNode::hasMaterial(const char* id) const
{
    const CResFile* file = m_database.getResFile();
    for (const SMaterialEntry& entry : m_materials)
    {
        // Entries carry no id text of their own; it is read from the resource file through the
        // record. Without a file nothing matches.
        if (file && sameText(file->getString(entry.record->id), id))
        {
            return entry.material;
        }
    }
    return nullptr;
}

boost::intrusive_ptr<video::CMaterial> CRootSceneNode::getMaterial(const char* id,
                                                                   video::IVideoDriver* driver)
{
    boost::intrusive_ptr<video::CMaterial> material = hasMaterial(id);
    // A null driver turns this into a pure look-up: an unknown id then gives null instead of a new
    // material.
    return material || !driver ? material : addMaterial(id, driver);
}

boost::intrusive_ptr<video::CMaterial> CRootSceneNode::getMaterial(const SMaterial* record,
                                                                   video::IVideoDriver* driver)
{
    const CResFile* file = m_database.getResFile();
    if (!record || !file)
    {
        return nullptr;
    }
    // The search goes by id text and not by record address, so two records with equal ids end up
    // sharing the material registered first.
    boost::intrusive_ptr<video::CMaterial> material = hasMaterial(file->getString(record->id));
    return material || !driver ? material : addMaterial(record, driver);
}

boost::intrusive_ptr<video::CMaterial> CRootSceneNode::getMaterial(std::uint32_t index) const
{
    // With three materials, 0 to 2 are valid and 3 gives null. Entries are only appended until the
    // destructor runs, so an index keeps meaning the same material.
    return index < m_materials.size() ? m_materials[index].material : nullptr;
}

void CRootSceneNode::addLight(scene::CLightSceneNode* light)
{
    if (light)
    {
        // Duplicates are not filtered; removeLight erases every entry for the node at once.
        m_lights.emplace_back(light);
    }
}

scene::CLightSceneNode* CRootSceneNode::getLight(const char* uid) const
{
    for (const auto& light : m_lights)
    {
        if (sameText(light->getUID(), uid))
        {
            return light.get();
        }
    }
    return nullptr;
}

void CRootSceneNode::addCamera(scene::ICameraSceneNode* camera, const SCamera* record)
{
    if (camera)
    {
        // The target stays null until attachCameras looks it up from the record.
        m_cameras.push_back({camera, record, nullptr});
    }
}

scene::ISceneNode* CRootSceneNode::getCameraTarget(const scene::ICameraSceneNode* camera) const
{
    for (const SCameraEntry& entry : m_cameras)
    {
        if (entry.camera.get() == camera)
        {
            return entry.target.get();
        }
    }
    // Null is also the answer for a registered camera whose target was not set, so it does not
    // prove the camera is unknown.
    return nullptr;
}

void CRootSceneNode::addParticleSystem(scene::ISceneNode* system)
{
    if (system)
    {
        m_particleSystems.emplace_back(system);
    }
}

scene::ISceneNode* CRootSceneNode::getParticleSystem(const char* uid) const
{
    for (const auto& system : m_particleSystems)
    {
        // The null test comes first because strcasecmp must not be given a null pointer. "Smoke"
        // matches "smoke" here, whereas light UIDs must match in case.
        if (uid && strcasecmp(system->getUID(), uid) == 0)
        {
            return system.get();
        }
    }
    return nullptr;
}

void CRootSceneNode::removeLight(scene::CLightSceneNode* light)
{
    // Erasing drops the registry's reference, which may be the last one, so the caller needs its
    // own reference to go on using the node.
    std::erase_if(m_lights, [&](const auto& entry) { return entry.get() == light; });
}

void CRootSceneNode::removeCamera(scene::ICameraSceneNode* camera)
{
    std::erase_if(m_cameras, [&](const SCameraEntry& entry) { return entry.camera.get() == camera; });
}

void CRootSceneNode::removeParticleSystem(scene::ISceneNode* system)
{
    std::erase_if(m_particleSystems, [&](const auto& entry) { return entry.get() == system; });
}

void CRootSceneNode::attachParticleSystems()
{
    // Registered nodes that do not implement the particle interface stay registered and are passed
    // over.
    for (const auto& system : m_particleSystems)
    {
        if (auto* particles = dynamic_cast<IParticleSystemSceneNode*>(system.get()))
        {
            particles->attach(this);
        }
    }
}

void CRootSceneNode::attachSkin(const boost::intrusive_ptr<IMesh>& skin)
{
    if (!skin)
    {
        return;
    }
    // Registered whatever its type: a mesh that is not an ISkinnedMesh is kept alive here but
    // ignored by each binding step.
    m_skins.push_back(skin);
    // Once the tree is complete a skin finds its joints at once.
    auto* skinned = dynamic_cast<ISkinnedMesh*>(skin.get());
    // Before post-loading, binding is left to the pass in onPostLoad. That pass is not repeated
    // for later arrivals, so they must be bound here.
    if (m_postLoaded && skinned)
    {
        skinned->attach(this);
    }
}

void CRootSceneNode::attachSkin()
{
    // Binding must not register another skin on this root, since growing m_skins would invalidate
    // the running loop.
    for (const boost::intrusive_ptr<IMesh>& skin : m_skins)
    {
        if (auto* skinned = dynamic_cast<ISkinnedMesh*>(skin.get()))
        {
            skinned->attach(this);
        }
    }
}

void CRootSceneNode::addMorphingMesh(const boost::intrusive_ptr<IMesh>& mesh)
{
    if (mesh)
    {
        m_morphingMeshes.push_back(mesh);
    }
}

void CRootSceneNode::removeMorphingMesh(const IMesh* mesh)
{
    // Only one entry goes per call, so a mesh added twice needs two removals, unlike lights and
    // cameras.
    const auto found = std::find_if(m_morphingMeshes.begin(), m_morphingMeshes.end(),
                                    [&](const boost::intrusive_ptr<IMesh>& entry) { return entry.get() == mesh; });
    if (found != m_morphingMeshes.end())
    {
        m_morphingMeshes.erase(found);
    }
}

boost::intrusive_ptr<CImage> CRootSceneNode::getImage(const char* id)
{
    if (!id)
    {
        return nullptr;
    }
    for (const boost::intrusive_ptr<CImage>& image : m_images)
    {
        if (image->getObjectUID() == id)
        {
            return image;
        }
    }
    // A failure is not remembered: each later request for a missing id asks the database again.
    boost::intrusive_ptr<CImage> image = m_database.constructImage(id);
    if (image)
    {
        m_images.push_back(image);
    }
    return image;
}

void CRootSceneNode::addIFLAnimation(const SAnimation* animation, video::CMaterial* material,
                                     std::uint16_t parameter)
{
    // The first registration for an animation creates its list. The key is the record's address,
    // so setIFLAnimationValue must be given the same record. A null material is accepted here and
    // skipped there.
    m_iflAnimations[animation].push_back({boost::intrusive_ptr<video::CMaterial>(material), parameter});
}

void CRootSceneNode::setIFLAnimationValue(const SAnimation* animation, video::ITexture* texture)
{
    // Uses find because indexing the map would add an empty list for every animation without
    // targets.
    const auto found = m_iflAnimations.find(animation);
    if (found == m_iflAnimations.end())
    {
        return;
    }
    // One reference is held for the whole loop, so replacing the old values cannot destroy the
    // texture midway.
    const boost::intrusive_ptr<video::ITexture> value(texture);
    for (const SIFLTarget& target : found->second)
    {
        if (target.material)
        {
            target.material->setParameter(target.parameter, 0u, value);
        }
    }
}

IMesh* CRootSceneNode::getMorphingMesh(const char* uid) const
{
    for (const boost::intrusive_ptr<IMesh>& mesh : m_morphingMeshes)
    {
        if (uid && mesh->getObjectUID() == uid)
        {
            return mesh.get();
        }
    }
    return nullptr;
}

void CRootSceneNode::addURLToResolve(video::CMaterial* material, std::uint16_t parameter, std::uint32_t index,
                                     const char* url)
{
    // The material and the text are kept as plain pointers, without a reference or a copy, so both
    // must stay valid until resolveURLs has run. The null renderer marks this as a material entry.
    m_pendingLights.push_back({material, nullptr, parameter, index, url});
}

void CRootSceneNode::addURLToResolve(video::CMaterialRenderer* renderer, std::uint16_t parameter,
                                     std::uint32_t index, const char* url)
{
    m_pendingLights.push_back({nullptr, renderer, parameter, index, url});
}

void CRootSceneNode::attachCameras()
{
    const CResFile* file = m_database.getResFile();
    for (SCameraEntry& entry : m_cameras)
    {
        const char* url = entry.record && file ? file->getString(entry.record->target) : nullptr;
        if (!url || !*url)
        {
            continue;
        }
        // The search needs the finished tree. Its result replaces any earlier target, even when it
        // is null, and the entry's reference keeps the target node alive.
        entry.target = getSceneNodeFromUID(urlId(url));
        if (auto* camera = dynamic_cast<CCameraSceneNode*>(entry.camera.get()))
        {
            camera->setTargetNode(entry.target.get());
        }
    }
}

// The tree must be complete before this call. The flag is set last, so attachSkin with a single
// skin starts binding by itself only once these steps are done. Light references are not handled
// here; resolveURLs is a separate call.
void CRootSceneNode::onPostLoad()
{
    attachSkin();
    attachCameras();
    attachParticleSystems();
    updateAbsolutePosition(true);
    computeBoundingBox();
    m_flags |= ESNF_BOX_STALE;
    m_postLoaded = true;
}

void CRootSceneNode::resolveURLs()
{
    for (const SPendingLight& pending : m_pendingLights)
    {
        scene::ISceneNode* node = nullptr;
        // "#sun" looks for a registered light with the UID "sun". Text without the leading # skips
        // the root's own lights and goes straight to the database hook.
        if (pending.url && pending.url[0] == '#')
        {
            node = getLight(pending.url + 1);
        }
        if (!node)
        {
            node = pending.material
                       ? m_database.getExternalLightSceneNode(pending.material, pending.parameter,
                                                              pending.index, pending.url)
                       : m_database.getExternalLightSceneNode(pending.renderer, pending.parameter,
                                                              pending.index, pending.url);
        }
        // The hook returns a general scene node, so one that is not a light counts as unresolved.
        auto* light = dynamic_cast<scene::CLightSceneNode*>(node);
        if (!light)
        {
            os::Printer::log("failed to resolve light parameter", ELL_ERROR);
            // The parameter keeps its previous value, and the other entries are still processed.
            continue;
        }
        const boost::intrusive_ptr<video::CLight> data = light->getLightData();
        if (pending.material)
        {
            pending.material->setParameter(pending.parameter, pending.index, data);
        }
        else if (pending.renderer)
        {
            pending.renderer->setParameter(pending.parameter, pending.index, data);
        }
    }
    // Failed entries are dropped too, so a second call does not retry them; they would have to be
    // queued again.
    m_pendingLights.clear();
}

} // namespace travik::collada
