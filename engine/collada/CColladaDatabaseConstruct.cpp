// The construction operations of the database handle: records become scene
// nodes, meshes and materials through the factory's hooks.
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/SColladaSkinRecords.h"
#include "engine/collada/CColladaCoronasSceneNode.h"

#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaImage.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/ColladaNodeSearch.h"
#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/collada/animation/CColladaSceneNodeAnimator.h"
#include "engine/core/Printer.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace travik::collada
{
namespace
{

// Holds a node's one reference until it has been handed to a parent.
struct SNodeReference
{
    explicit SNodeReference(scene::ISceneNode* n) : node(n) {}
    ~SNodeReference()
    {
        if (node)
        {
            node->drop();
        }
    }
    SNodeReference(const SNodeReference&) = delete;
    SNodeReference& operator=(const SNodeReference&) = delete;

    scene::ISceneNode* node;
};

void adoptChild(scene::ISceneNode* parent, scene::ISceneNode* child)
{
    if (child)
    {
        parent->addChild(child);
        child->drop();
    }
}

// Automatic unloading stays off while a temporary handle is used.
class CAutoUnloadOff
{
public:
    CAutoUnloadOff() : m_manager(CResFileManager::Inst), m_saved(m_manager && m_manager->getAutoUnload())
    {
        if (m_manager)
        {
            m_manager->setAutoUnload(false);
        }
    }
    ~CAutoUnloadOff()
    {
        if (m_manager)
        {
            m_manager->setAutoUnload(m_saved);
        }
    }
    CAutoUnloadOff(const CAutoUnloadOff&) = delete;
    CAutoUnloadOff& operator=(const CAutoUnloadOff&) = delete;

private:
    CResFileManager* m_manager;
    bool m_saved;
};

template <class T> const T* recordOf(const CResFile& file, const SInstanceEntry& entry)
{
    return file.get(entry.record.as<T>());
}

// Every binding of an emitter gets a material of its own.
void addEmitterMaterials(const CColladaDatabase& database, const SInstanceWithForces& instance,
                         IParticleSystemSceneNode* node, video::IVideoDriver* driver, CRootSceneNode* root)
{
    const CResFile& file = *database.getResFile();
    for (const SInstanceMaterial& binding :
         file.get(Vector<SInstanceMaterial>{instance.head.materialCount, instance.head.materials}))
    {
        const SMaterial* material = database.getMaterial(binding.index);
        if (boost::intrusive_ptr<video::CMaterial> made =
                material && root ? root->addMaterial(material, driver) : nullptr)
        {
            node->addMaterial(made);
        }
    }
}

} // namespace

boost::intrusive_ptr<CImage> CColladaDatabase::constructImage(const SImage* record) const
{
    if (!record || !isValid())
    {
        return nullptr;
    }
    return boost::intrusive_ptr<CImage>(new CImage(*this, record, m_file->getTexture(record)));
}

boost::intrusive_ptr<CImage> CColladaDatabase::constructImage(const char* id) const
{
    return constructImage(getImage(id));
}

boost::intrusive_ptr<CImage> CColladaDatabase::constructImage(std::int32_t index) const
{
    return constructImage(getImage(index));
}

CRootSceneNode* CColladaDatabase::constructScene(video::IVideoDriver* driver) const
{
    if (!isValid() || !m_factory)
    {
        return nullptr;
    }
    CRootSceneNode* root = m_factory->createScene(*this);
    if (!root)
    {
        return nullptr;
    }
    for (const SInstanceEntry& entry : m_file->get(getRoot()->scene))
    {
        if (entry.type != SInstanceEntry::VisualScene)
        {
            continue;
        }
        if (const SInstanceHead* head = recordOf<SInstanceHead>(*m_file, entry))
        {
            constructVisualScene(driver, urlId(m_file->getString(head->url)), root);
        }
    }
    root->onPostLoad();
    root->resolveURLs();
    if (ISceneNodeAnimator* animator = constructAnimator())
    {
        root->addAnimator(animator);
        animator->drop();
    }
    return root;
}

CRootSceneNode* CColladaDatabase::constructScene(video::IVideoDriver* driver, const char* fileName,
                                                 CColladaFactory* factory)
{
    CResFile* loaded = CResFileManager::Inst ? CResFileManager::Inst->load(fileName, false, nullptr) : nullptr;
    if (!loaded)
    {
        return nullptr;
    }
    const CAutoUnloadOff off;
    const CColladaDatabase database(loaded, factory ? factory : &DefaultFactory);
    return database.constructScene(driver);
}

CRootSceneNode* CColladaDatabase::constructScene(video::IVideoDriver* driver, io::IReadFile* file, bool inMemory,
                                                 CColladaFactory* factory)
{
    CResFile* loaded = CResFileManager::Inst && file ? CResFileManager::Inst->load(file, false, nullptr, inMemory)
                                                     : nullptr;
    if (!loaded)
    {
        return nullptr;
    }
    const CAutoUnloadOff off;
    const CColladaDatabase database(loaded, factory ? factory : &DefaultFactory);
    return database.constructScene(driver);
}

scene::ISceneNode* CColladaDatabase::constructNode(video::IVideoDriver* driver, const char* fileName,
                                                   const char* id, CColladaFactory* factory)
{
    CResFile* loaded = CResFileManager::Inst && factory ? CResFileManager::Inst->load(fileName, false, nullptr)
                                                        : nullptr;
    if (!loaded)
    {
        return nullptr;
    }
    const CAutoUnloadOff off;
    const CColladaDatabase database(loaded, factory);
    return database.constructNode(driver, id);
}

CRootSceneNode* CColladaDatabase::constructVisualScene(video::IVideoDriver* driver, const char* id,
                                                       CRootSceneNode* root) const
{
    return constructVisualScene(driver, getVisualScene(id), root);
}

CRootSceneNode* CColladaDatabase::constructVisualScene(video::IVideoDriver* driver, const SVisualScene* record,
                                                       CRootSceneNode* root) const
{
    if (!record || !isValid() || !m_factory)
    {
        return nullptr;
    }
    if (!root)
    {
        root = m_factory->createScene(*this);
        if (!root)
        {
            return nullptr;
        }
    }
    root->setName(m_file->getString(record->name));
    for (const SNode& node : m_file->get(Vector<SNode>{record->nodeCount, record->nodes}))
    {
        adoptChild(root, constructNode(driver, &node, root));
    }
    return root;
}

// Depth first with a stack of its own, a node before its children and
// children in stored order, each built under its parent's node.
scene::ISceneNode* CColladaDatabase::constructNode(video::IVideoDriver* driver, const SNode* record,
                                                   CRootSceneNode* root) const
{
    if (!record || !isValid() || !m_factory)
    {
        return nullptr;
    }
    scene::ISceneNode* top = buildNode(driver, *record, root);
    if (!top)
    {
        return nullptr;
    }
    struct SPending
    {
        const SNode* record;
        scene::ISceneNode* parent;
    };
    std::vector<SPending> pending;
    const auto pushChildren = [&](const SNode& node, scene::ISceneNode* parent) {
        const std::span<const SNode> children = childrenOf(*m_file, node);
        for (auto child = children.rbegin(); child != children.rend(); ++child)
        {
            pending.push_back({&*child, parent});
        }
    };
    pushChildren(*record, top);
    while (!pending.empty())
    {
        const SPending next = pending.back();
        pending.pop_back();
        scene::ISceneNode* node = buildNode(driver, *next.record, root);
        if (!node)
        {
            continue;
        }
        next.parent->addChild(node);
        pushChildren(*next.record, node);
        node->drop();
    }
    return top;
}

scene::ISceneNode* CColladaDatabase::constructNode(video::IVideoDriver* driver, const SNode* record) const
{
    if (!record || !isValid() || !m_factory)
    {
        return nullptr;
    }
    CRootSceneNode* root = m_factory->createScene(*this);
    if (!root)
    {
        return nullptr;
    }
    adoptChild(root, constructNode(driver, record, root));
    root->onPostLoad();
    return root;
}

scene::ISceneNode* CColladaDatabase::constructNode(video::IVideoDriver* driver, const char* id) const
{
    return constructNode(driver, getNode(id));
}

// The node of one record with its instances and transform, without children.
scene::ISceneNode* CColladaDatabase::buildNode(video::IVideoDriver* driver, const SNode& record,
                                               CRootSceneNode* root) const
{
    scene::ISceneNode* node = record.billboard.isNull() ? m_factory->createNode(*this, &record)
                                                        : m_factory->createBillboard(*this, &record);
    if (!node)
    {
        return nullptr;
    }
    buildInstances(driver, record, node, root);
    node->setName(m_file->getString(record.name));
    node->setPosition(core::vector3df(record.position[0], record.position[1], record.position[2]));
    node->setRotation(core::quaternion(record.rotation[0], record.rotation[1], record.rotation[2],
                                       record.rotation[3]));
    node->setScale(core::vector3df(record.scale[0], record.scale[1], record.scale[2]));
    node->setVisible(record.visible != 0);
    return node;
}

void CColladaDatabase::buildInstances(video::IVideoDriver* driver, const SNode& record, scene::ISceneNode* node,
                                      CRootSceneNode* root) const
{
    const void* user = m_file->get(record.userProperty);
    const auto meshNode = [&](scene::ISceneNode* child, std::int32_t layer, bool cull) {
        if (child)
        {
            child->setRenderingLayer(layer);
            if (cull)
            {
                child->setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
            }
        }
        adoptChild(node, child);
    };
    for (const SInstanceEntry& entry : m_file->get(Vector<SInstanceEntry>{record.instanceCount, record.instances}))
    {
        switch (entry.type)
        {
        case SInstanceEntry::Camera:
            if (const SInstanceHead* head = recordOf<SInstanceHead>(*m_file, entry))
            {
                adoptChild(node, constructCamera(urlId(m_file->getString(head->url)), root));
            }
            break;
        case SInstanceEntry::Light:
            if (const SInstanceHead* head = recordOf<SInstanceHead>(*m_file, entry))
            {
                adoptChild(node, constructLight(urlId(m_file->getString(head->url)), root));
            }
            break;
        case SInstanceEntry::Controller:
            if (const SInstance* instance = recordOf<SInstance>(*m_file, entry))
            {
                const boost::intrusive_ptr<IMesh> mesh = constructController(driver, instance, root, true);
                if (!mesh)
                {
                    break;
                }
                const bool skinned = mesh->getType() == IMesh::ET_SKINNED ||
                                     mesh->getType() == IMesh::ET_MODULAR_SKINNED;
                meshNode(skinned ? m_factory->createSkinNode(*this, mesh, user)
                                 : m_factory->createMeshNode(*this, mesh, user),
                         instance->renderingLayer, true);
            }
            break;
        case SInstanceEntry::Geometry:
            if (const SInstance* instance = recordOf<SInstance>(*m_file, entry))
            {
                if (const boost::intrusive_ptr<IMesh> mesh = constructGeometry(driver, instance, root))
                {
                    meshNode(m_factory->createMeshNode(*this, mesh, user), instance->renderingLayer, false);
                }
            }
            break;
        case SInstanceEntry::Emitter:
        case SInstanceEntry::TNPSEmitter:
            if (const SInstanceWithForces* instance = recordOf<SInstanceWithForces>(*m_file, entry))
            {
                IParticleSystemSceneNode* system = entry.type == SInstanceEntry::Emitter
                                                       ? constructEmitter(instance, driver, root)
                                                       : constructTNPSEmitter(instance, driver, root);
                if (system)
                {
                    system->setRenderingLayer(instance->head.renderingLayer);
                    system->init();
                }
                adoptChild(node, system);
            }
            break;
        case SInstanceEntry::Coronas:
            adoptChild(node, constructCoronas(recordOf<SInstance>(*m_file, entry), driver, root));
            break;
        case SInstanceEntry::Force:
            if (const SInstanceHead* head = recordOf<SInstanceHead>(*m_file, entry))
            {
                adoptChild(node, constructForce(getForce(urlId(m_file->getString(head->url)))));
            }
            break;
        case SInstanceEntry::ModularSkin:
            if (const SInstanceModularSkin* instance = recordOf<SInstanceModularSkin>(*m_file, entry))
            {
                const boost::intrusive_ptr<IMesh> mesh = m_factory->createModularSkin(*this, driver, instance, root);
                meshNode(m_factory->createModularSkinNode(*this, mesh, user), instance->renderingLayer, true);
            }
            break;
        default:
            break;
        }
    }
}

boost::intrusive_ptr<video::CMaterial> CColladaDatabase::bindingMaterial(const SInstanceMaterial& binding,
                                                                         video::IVideoDriver* driver,
                                                                         CRootSceneNode* root) const
{
    const char* file = m_file->getString(binding.file);
    const SMaterial* record = file ? getMaterial(file, urlId(m_file->getString(binding.target)))
                                   : getMaterial(binding.index);
    return record && root ? root->getMaterial(record, driver) : nullptr;
}

void CColladaDatabase::bindMaterial(IMesh& mesh, std::uint32_t buffer, const SInstanceMaterial& binding,
                                     video::IVideoDriver* driver, CRootSceneNode* root) const
{
    const boost::intrusive_ptr<video::CMaterial> material = bindingMaterial(binding, driver, root);
    const boost::intrusive_ptr<video::CMaterialVertexAttributeMap> map =
        material && m_factory ? m_factory->createMaterialVertexAttributeMap(*this, &binding, &mesh, material, buffer,
                                                                            false)
                              : nullptr;
    mesh.setMaterial(buffer, material, map);
}

boost::intrusive_ptr<IMesh> CColladaDatabase::constructGeometry(video::IVideoDriver* driver,
                                                                const SGeometry* record) const
{
    if (!record || record->nonMesh != 0 || !m_factory)
    {
        return nullptr;
    }
    return m_factory->createGeometry(*this, driver, record);
}

boost::intrusive_ptr<IMesh> CColladaDatabase::constructGeometry(video::IVideoDriver* driver, const char* id) const
{
    return constructGeometry(driver, getGeometry(id));
}

boost::intrusive_ptr<IMesh> CColladaDatabase::constructGeometry(video::IVideoDriver* driver, const char* file,
                                                                const char* id) const
{
    CResFile* other = CResFileManager::Inst ? CResFileManager::Inst->get(m_file, file, true) : nullptr;
    if (!other)
    {
        os::Printer::log("File not found", ELL_ERROR);
        os::Printer::log(file, ELL_ERROR);
        return nullptr;
    }
    const CAutoUnloadOff off;
    const CColladaDatabase database(other, m_factory);
    boost::intrusive_ptr<IMesh> mesh = database.constructGeometry(driver, id);
    if (!mesh)
    {
        os::Printer::log("Geometry not found", ELL_ERROR);
        os::Printer::log(file, ELL_ERROR);
        os::Printer::log(id, ELL_ERROR);
    }
    return mesh;
}

boost::intrusive_ptr<IMesh> CColladaDatabase::constructGeometry(video::IVideoDriver* driver,
                                                                const SInstance* instance,
                                                                CRootSceneNode* root) const
{
    if (!instance || !isValid())
    {
        return nullptr;
    }
    const char* file = m_file->getString(instance->file);
    const char* id = urlId(m_file->getString(instance->url));
    boost::intrusive_ptr<IMesh> mesh = file ? constructGeometry(driver, file, id) : constructGeometry(driver, id);
    if (!mesh)
    {
        return nullptr;
    }
    const std::span<const SInstanceMaterial> bindings =
        m_file->get(Vector<SInstanceMaterial>{instance->materialCount, instance->materials});
    for (std::uint32_t i = 0; i < bindings.size(); ++i)
    {
        bindMaterial(*mesh, i, bindings[i], driver, root);
    }
    return mesh;
}

boost::intrusive_ptr<IMesh> CColladaDatabase::constructController(video::IVideoDriver* driver,
                                                                  const SController* record,
                                                                  CRootSceneNode* root) const
{
    if (!record)
    {
        return nullptr;
    }
    switch (record->type)
    {
    case SController::Skin:
        return constructSkin(driver, record, root);
    case SController::Morph:
        return constructMorph(driver, record, root);
    default:
        return nullptr;
    }
}

boost::intrusive_ptr<IMesh> CColladaDatabase::constructController(video::IVideoDriver* driver,
                                                                  const SInstance* instance, CRootSceneNode* root,
                                                                  bool initialise) const
{
    if (!instance || !isValid())
    {
        return nullptr;
    }
    boost::intrusive_ptr<IMesh> mesh =
        constructController(driver, getController(urlId(m_file->getString(instance->url))), root);
    if (!mesh)
    {
        return nullptr;
    }
    const std::span<const SInstanceMaterial> bindings =
        m_file->get(Vector<SInstanceMaterial>{instance->materialCount, instance->materials});
    for (std::uint32_t i = 0; i < bindings.size(); ++i)
    {
        bindMaterial(*mesh, i, bindings[i], driver, root);
    }
    mesh->init(driver, initialise);
    // Deforming meshes have their drawn buffers only now: the attribute maps
    // are made for those.
    for (std::uint32_t i = 0; i < bindings.size(); ++i)
    {
        bindMaterial(*mesh, i, bindings[i], driver, root);
    }
    return mesh;
}

boost::intrusive_ptr<IMesh> CColladaDatabase::constructSkin(video::IVideoDriver* driver, const SController* record,
                                                            CRootSceneNode* root) const
{
    boost::intrusive_ptr<IMesh> mesh = m_factory ? m_factory->createSkin(*this, driver, record, root) : nullptr;
    // Only a skin that exists waits for its joints.
    if (mesh && root)
    {
        root->attachSkin(mesh);
    }
    return mesh;
}

boost::intrusive_ptr<IMesh> CColladaDatabase::constructMorph(video::IVideoDriver* driver, const SController* record,
                                                             CRootSceneNode* root) const
{
    boost::intrusive_ptr<IMesh> mesh = m_factory ? m_factory->createMorph(*this, driver, record, root) : nullptr;
    if (mesh && root)
    {
        root->addMorphingMesh(mesh);
    }
    return mesh;
}

scene::CLightSceneNode* CColladaDatabase::constructLight(const SLight* record, CRootSceneNode* root) const
{
    if (!record || !m_factory)
    {
        return nullptr;
    }
    scene::CLightSceneNode* light = m_factory->createLight(*this, record);
    if (light && root)
    {
        root->addLight(light);
    }
    return light;
}

scene::CLightSceneNode* CColladaDatabase::constructLight(const char* id, CRootSceneNode* root) const
{
    return constructLight(getLight(id), root);
}

scene::ICameraSceneNode* CColladaDatabase::constructCamera(const SCamera* record, CRootSceneNode* root) const
{
    if (!record || !m_factory)
    {
        return nullptr;
    }
    scene::ICameraSceneNode* camera = m_factory->createCameraNode(*this, record);
    if (camera && root)
    {
        root->addCamera(camera, record);
    }
    return camera;
}

scene::ICameraSceneNode* CColladaDatabase::constructCamera(const char* id, CRootSceneNode* root) const
{
    return constructCamera(getCamera(id), root);
}

IParticleSystemSceneNode* CColladaDatabase::constructEmitter(const SInstanceWithForces* instance,
                                                             video::IVideoDriver* driver,
                                                             CRootSceneNode* root) const
{
    const SEmitter* record = instance && isValid() ? getEmitter(urlId(m_file->getString(instance->head.url)))
                                                   : nullptr;
    IParticleSystemSceneNode* node =
        record && m_factory ? m_factory->createParticleSystem(*this, driver, record, &instance->forceNames, root)
                            : nullptr;
    if (!node)
    {
        return nullptr;
    }
    addEmitterMaterials(*this, *instance, node, driver, root);
    return node;
}

IParticleSystemSceneNode* CColladaDatabase::constructTNPSEmitter(const SInstanceWithForces* instance,
                                                                 video::IVideoDriver* driver,
                                                                 CRootSceneNode* root) const
{
    const STNPSEmitter* record =
        instance && isValid() ? getTNPSEmitter(urlId(m_file->getString(instance->head.url))) : nullptr;
    IParticleSystemSceneNode* node =
        record && m_factory
            ? m_factory->createTravikNewParticleSystem(*this, driver, record, &instance->forceNames, root)
            : nullptr;
    if (!node)
    {
        return nullptr;
    }
    addEmitterMaterials(*this, *instance, node, driver, root);
    return node;
}

scene::ISceneNode* CColladaDatabase::constructCoronas(const SInstance* instance, video::IVideoDriver* driver,
                                                      CRootSceneNode* root) const
{
    const SCoronas* record = instance && isValid() ? getCoronas(urlId(m_file->getString(instance->url))) : nullptr;
    scene::ISceneNode* node = record && m_factory ? m_factory->createCoronas(*this, driver, record, root) : nullptr;
    // Each bound material replaces the one before: the last binding wins.
    auto* coronas = dynamic_cast<CCoronasSceneNode*>(node);
    CRootSceneNode* owner = coronas ? coronas->getRoot() : nullptr;
    if (owner)
    {
        for (const SInstanceMaterial& binding :
             m_file->get(Vector<SInstanceMaterial>{instance->materialCount, instance->materials}))
        {
            const SMaterial* material = getMaterial(binding.index);
            if (boost::intrusive_ptr<video::CMaterial> made = material ? owner->getMaterial(material, driver) : nullptr)
            {
                coronas->setCoronaMaterial(made);
            }
        }
    }
    return node;
}

scene::ISceneNode* CColladaDatabase::constructForce(const SForce* record) const
{
    if (!record || !m_factory)
    {
        return nullptr;
    }
    switch (record->kind)
    {
    case 0:
        return m_factory->createParticleSystemGravityForce(*this, record);
    case 1:
        return m_factory->createParticleSystemWindForce(*this, record);
    case 2:
        return m_factory->createParticleSystemDeflectorForce(*this, record);
    default:
        return nullptr;
    }
}

ISceneNodeAnimator* CColladaDatabase::constructAnimator() const
{
    const SCollada* root = getRoot();
    if (!root || !m_factory)
    {
        return nullptr;
    }
    SEventTable events;
    const bool hasEvents = readAnimationEvents(*this, events);
    // Image lists (images whose texture the load skips) are played by the
    // animator too.
    const auto images = m_file->get(root->images);
    const bool hasImageLists =
        std::any_of(images.begin(), images.end(), [](const SImage& image) { return image.skipTexture == 1; });
    if (root->animations.count <= 0 && !hasEvents && !hasImageLists)
    {
        return nullptr;
    }
    ISceneNodeAnimator* animator = m_factory->createAnimator(*this, &root->animationClips);
    auto* database = dynamic_cast<CSceneNodeAnimator*>(animator);
    if (database)
    {
        for (const SAnimation& animation : m_file->get(root->animations))
        {
            database->addAnimationTrack(&animation);
        }
    }
    if (animator && hasEvents)
    {
        auto* manager = new CEventsManager(animator->getEventsCallback(), animator->getEventsUserData(), events);
        animator->setEventsManager(manager);
        manager->drop();
    }
    return animator;
}

} // namespace travik::collada
