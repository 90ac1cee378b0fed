// The factory's default material hooks: materials, their renderers and the
// vertex attribute maps of material bindings.
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaMaterial.h"
#include "engine/collada/CColladaMaterialRenderer.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/SColladaMaterialRecords.h"
#include "engine/collada/SEffectList.h"
#include "engine/core/Printer.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

namespace travik::collada
{

using namespace video;

// The name is the key under which createMaterialRenderer looks for an existing renderer. This
// default takes the id alone, so effects with the same id share one renderer whatever their
// database or effect file. A null id gives the empty name.
core::stringc CColladaFactory::getEffectName(const CColladaDatabase&, const char* effectId, const char*)
{
    return effectId ? effectId : "";
}

// A missing driver or manager gives null, but a missing effect gives the pink wireframe renderer,
// so the object still gets drawn and the fault shows on screen. That case is settled before the
// lookup by name, so a renderer already known under the id does not hide it.
boost::intrusive_ptr<CMaterialRenderer>
CColladaFactory::createMaterialRenderer(const CColladaDatabase& database, IVideoDriver* driver, const SEffect* effect,
                                        const char* effectId, const char* effectFile, CRootSceneNode* root)
{
    CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
    if (!manager)
    {
        return nullptr;
    }
    if (!effect)
    {
        os::Printer::log("Effect could not be loaded, using pink wireframe.", ELL_ERROR);
        return manager->createPinkWireFrameMaterialRenderer("Material PinkWireFrame");
    }
    const core::stringc name = getEffectName(database, effectId, effectFile);
    if (const boost::intrusive_ptr<CMaterialRenderer>& known = manager->get(manager->getId(name.c_str())))
    {
        return known;
    }
    // The list already holds the effect when getAdditionalEffects receives it. The renderer is
    // built from the whole list, and this factory is passed along with it.
    SEffectList list;
    list.add(database, effect);
    getAdditionalEffects(database, effect, list);
    return collada::createMaterialRenderer(database, driver, name.c_str(), list, root, *this);
}

boost::intrusive_ptr<CMaterialRenderer> CColladaDatabase::constructEffect(IVideoDriver* driver, const char* name,
                                                                         CRootSceneNode* root) const
{
    if (!isValid() || !m_factory || !name)
    {
        return nullptr;
    }
    // A null result of getEffect is not caught here: the factory turns it into the pink wireframe
    // renderer. The name doubles as the effect id, and no effect file is given.
    return m_factory->createMaterialRenderer(*this, driver, getEffect(name), name, nullptr, root);
}

boost::intrusive_ptr<CMaterial> CColladaFactory::createMaterial(const CColladaDatabase& database,
                                                               IVideoDriver* driver, const SMaterial* record,
                                                               CRootSceneNode* root)
{
    const CResFile* file = database.getResFile();
    if (!record || !file)
    {
        return nullptr;
    }
    // The root is where an existing material is found by its id. Without a root there is nowhere
    // to look, so each call builds a new material.
    if (root)
    {
        if (boost::intrusive_ptr<CMaterial> known = root->hasMaterial(file->getString(record->id)))
        {
            return known;
        }
    }
    // An effect of another database is built with that database, whose
    // records its parameters' images and the renderer's list refer to.
    const SEffectLink& link = file->getEffect(record);
    const CColladaDatabase effectDatabase =
        link.file ? CColladaDatabase(link.file.get(), database.getFactory()) : database;
    // The effect id is the URL without its first character: "#metal" gives "metal". A null or
    // empty URL gives an empty id, because stepping past the terminator would read beyond the
    // string.
    const char* url = file->getString(record->effectUrl);
    const boost::intrusive_ptr<CMaterialRenderer> renderer =
        createMaterialRenderer(effectDatabase, driver, link.effect, url && url[0] ? url + 1 : "",
                               file->getString(record->effectFile), root);
    // The renderer is null only when it could not be made at all. A material whose effect is
    // missing still gets built, with the pink wireframe renderer.
    return renderer ? createMaterial(database, driver, renderer, record, root) : nullptr;
}

boost::intrusive_ptr<CMaterial> CColladaFactory::createMaterial(const CColladaDatabase& database,
                                                               IVideoDriver* driver,
                                                               const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                                               const SMaterial* record, CRootSceneNode* root)
{
    return collada::createMaterial(database, driver, renderer, record, root);
}

boost::intrusive_ptr<CMaterialVertexAttributeMap>
CColladaFactory::createMaterialVertexAttributeMap(const CColladaDatabase& database, const SInstanceMaterial* binding,
                                                  const boost::intrusive_ptr<scene::IMesh>& mesh,
                                                  const boost::intrusive_ptr<CMaterial>& material,
                                                  std::uint32_t buffer, bool force)
{
    CResFile* file = database.getResFile();
    if (!file || !binding || !material)
    {
        return nullptr;
    }
    // The stored map is returned without a look at the mesh, material or buffer of this call, so a
    // caller that pairs the binding with other streams has to pass force.
    boost::intrusive_ptr<CMaterialVertexAttributeMap> stored = file->getAttributeMap(binding);
    if (stored && !force)
    {
        return stored;
    }
    const boost::intrusive_ptr<CMaterialRenderer>& renderer = material->getMaterialRenderer();
    IVideoDriver* driver = renderer ? renderer->getDriver() : nullptr;
    if (!driver)
    {
        return nullptr;
    }
    // One binding list per driver family.
    const auto type = static_cast<std::uint32_t>(driver->getDriverType());
    // The masks are tried in order and the first match wins: a type of 0x010 misses 0x007, meets
    // 0x018 and takes list 2. A type outside all four masks leaves -1 and gives no map.
    int list = -1;
    if (type & 0x007)
    {
        list = 1;
    }
    else if (type & 0x018)
    {
        list = 2;
    }
    else if (type & 0x060)
    {
        list = 0;
    }
    else if (type & 0x300)
    {
        list = 3;
    }
    if (list < 0)
    {
        return nullptr;
    }
    // Every step that can return null comes before the map is stored, so a failed call leaves no
    // half-built map with the binding and a later call can try again.
    const boost::intrusive_ptr<scene::CMeshBuffer> meshBuffer = mesh ? mesh->getMeshBuffer(buffer) : nullptr;
    const boost::intrusive_ptr<CVertexStreams> streams = meshBuffer ? meshBuffer->vertexStreams : nullptr;
    if (!streams)
    {
        return nullptr;
    }
    boost::intrusive_ptr<CMaterialVertexAttributeMap> map = CMaterialVertexAttributeMap::allocate(renderer);
    if (!map)
    {
        return nullptr;
    }
    // Only the first map built for a binding is stored. A forced rebuild goes to the caller alone
    // and leaves the stored one in place. The map is filled after this point, through the same
    // pointer.
    if (!stored)
    {
        file->setAttributeMap(binding, map);
        database.linkInstanceMaterial(binding);
    }
    // One flag for each pass of all techniques, at the technique's first pass index plus the pass
    // number. With a first index of 2, pass 1 is flag 3.
    std::vector<bool> filled(map->getMapCount(), false);
    for (const STechniqueAttributeBinding& technique : file->get(attributeBindings(*binding, list)))
    {
        const char* name = file->getString(technique.technique);
        const std::uint8_t t = name ? renderer->getTechniqueID(name) : InvalidTechnique;
        if (t == InvalidTechnique)
        {
            continue;
        }
        const std::span<const SPassAttributeBinding> passes = file->get(technique.passes);
        // The file and the renderer may disagree on the number of passes. Three listed passes for
        // a technique of two drop the third; one listed pass leaves the second to the shared map
        // below.
        const std::size_t count = std::min<std::size_t>(passes.size(), renderer->getTechnique(t).PassCount);
        for (std::size_t j = 0; j < count; ++j)
        {
            const SPassAttributeBinding& pass = passes[j];
            const auto* pairs = pass.count > 0 ? file->get(pass.table, static_cast<std::uint32_t>(pass.count))
                                               : nullptr;
            // The cast below reads the file's records directly as attribute pairs. This catches a
            // change of size in either type, but not a change in the order of fields, which must
            // be kept equal by hand.
            static_assert(sizeof(SAttributePairRecord) == sizeof(CVertexAttributeMap::SAttributePair));
            boost::intrusive_ptr<CVertexAttributeMap> passMap(new CVertexAttributeMap(
                streams, pairs ? static_cast<std::uint32_t>(pass.count) : 0,
                reinterpret_cast<const CVertexAttributeMap::SAttributePair*>(pairs), false));
            map->set(t, static_cast<std::uint8_t>(j), passMap);
            filled[renderer->getFirstPassIndex(t) + j] = true;
        }
    }
    // Passes the file gave no binding for all get one map made from the streams alone. It is
    // created at the first such pass, so a fully bound material makes none.
    boost::intrusive_ptr<CVertexAttributeMap> shared;
    for (std::uint8_t t = 0; t < renderer->getTechniqueCount(); ++t)
    {
        for (std::uint8_t k = 0; k < renderer->getTechnique(t).PassCount; ++k)
        {
            if (!filled[renderer->getFirstPassIndex(t) + k])
            {
                if (!shared)
                {
                    shared = new CVertexAttributeMap(streams);
                }
                map->set(t, k, shared);
            }
        }
    }
    return map;
}

void CColladaFactory::getShaderCompilerOptions(const CColladaDatabase& database, const SEffect&, const STechnique&,
                                               const SPassGLES2& pass, core::stringc& vertexOptions,
                                               core::stringc& fragmentOptions)
{
    const CResFile* file = database.getResFile();
    const char* vertex = file ? file->getString(pass.vertexOptions) : nullptr;
    const char* fragment = file ? file->getString(pass.fragmentOptions) : nullptr;
    // Both outputs are assigned in every case, so whatever the caller's strings held before is
    // replaced, by empty text if there is no file or no string.
    vertexOptions = vertex ? vertex : "";
    fragmentOptions = fragment ? fragment : "";
}

} // namespace travik::collada
