/*
 * Loads resource databases, keeps them in a table keyed by normalized absolute path and links
 * their records to textures, effects, geometries and nodes. get() returns a cached file or opens
 * one; enter() unwraps a zip archive, lets CResFile::load() set up the container and check the
 * image, stores the file and then runs postLoadProcess(). The table owns one reference per file,
 * given up by unloading or by the manager's destructor. Files reach the manager through the static
 * Inst, both to load other databases and to release textures, so it must stay set while they are
 * destroyed.
 */
#include "engine/collada/CColladaResFileManager.h"

#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaImageCheck.h"
#include "engine/collada/ColladaNodeSearch.h"
#include "engine/core/Printer.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/io/archive/CZipReader.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/IBuffer.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace travik::collada
{
namespace
{

constexpr const char* kZipEntry = "little_endian_not_quantized.bdae";
// Compared with the file's version as plain text. A mismatch only produces a warning; the file is
// loaded all the same.
constexpr const char* kVersion = "0,0,0,779";

// Automatic unloading stays off for the whole of a load, nested loads
// included, so that the loader's own short-lived handles unload nothing.
class AutoUnloadOff
{
public:
    // Saves the value found, which in a nested load is already false. Only the outermost guard
    // therefore brings the user's setting back.
    explicit AutoUnloadOff(CResFileManager& manager) : m_manager(manager), m_saved(manager.getAutoUnload())
    {
        manager.setAutoUnload(false);
    }
    ~AutoUnloadOff() { m_manager.setAutoUnload(m_saved); }
    AutoUnloadOff(const AutoUnloadOff&) = delete;
    AutoUnloadOff& operator=(const AutoUnloadOff&) = delete;

private:
    CResFileManager& m_manager;
    bool m_saved;
};

// Texture lookups report only errors.
class QuietLog
{
public:
    // The level is global to the printer, so other messages below error level are dropped too
    // while the object lives. Keep its scope small.
    QuietLog() : m_saved(os::Printer::getLogLevel()) { os::Printer::setLogLevel(ELL_ERROR); }
    ~QuietLog() { os::Printer::setLogLevel(m_saved); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    ELOG_LEVEL m_saved;
};

void warnVersion(const CResFile& file, const char* found)
{
    os::Printer::log("- Error - Collada binary version check failed -----", ELL_WARNING);
    os::Printer::log("- Expected versions : 0,0,0,779", ELL_WARNING);
    os::Printer::log(file.getPath().c_str(), ELL_WARNING);
    os::Printer::log(found ? found : "", ELL_WARNING);
    os::Printer::log("- The file will be loaded\t\t\t\t\t\t\t -", ELL_WARNING);
    os::Printer::log("- see CColladaDatabase::setVersionCheckBehavior(...) -", ELL_WARNING);
    os::Printer::log(std::string(54, '-').c_str(), ELL_WARNING);
}

} // namespace

// ---------------------------------------------------------------------------

long CResFileReader::tell()
{
    return m_file->getPos();
}

int CResFileReader::read(void* buffer, unsigned int size)
{
    return m_file->read(buffer, size);
}

// The wrapped file takes 32-bit offsets. Where long is wider, an offset such as 3,000,000,000 is
// reported as failed instead of being cut to a different position.
bool CResFileReader::seek(long offset, bool relative)
{
    return offset >= INT32_MIN && offset <= INT32_MAX &&
           m_file->seek(static_cast<std::int32_t>(offset), relative);
}

long CResFileReader::getSize()
{
    return m_file->getSize();
}

// ---------------------------------------------------------------------------

boost::intrusive_ptr<video::ITexture> CResFactory::getTexture(CResFile* file, const core::stringc& folder,
                                                              io::IReadFile* readFile,
                                                              video::CTextureManager* textures,
                                                              const SImage* image)
{
    const char* name = file->getString(image->file);
    if (!name || !textures)
    {
        return nullptr;
    }
    // When the setting is on, the image's id is passed as the texture's name; otherwise the name
    // is null and the file name alone identifies the texture.
    const bool byId = CResFileManager::Inst && CResFileManager::Inst->getImageIdAsTextureName();
    return getTextureImpl(folder, readFile, textures, name, byId ? file->getString(image->id) : nullptr);
}

// Tries three sources in turn: the file beside the database, the bare file name, and data carried
// by the opened file itself. For folder "maps" and file "wall.tga" that is "maps/wall.tga", then
// "wall.tga", then the embedded bytes.
boost::intrusive_ptr<video::ITexture>
CResFactory::getTextureImpl(const core::stringc& folder, io::IReadFile* readFile,
                            video::CTextureManager* textures, const char* fileName, const char* textureName)
{
    const core::stringc path = folder + "/" + fileName;
    boost::intrusive_ptr<video::ITexture> texture = textures->getTexture(path.c_str(), textureName);
    if (!texture)
    {
        texture = textures->getTexture(fileName, textureName);
    }
    if (!texture && readFile)
    {
        std::uint32_t size = 0;
        if (const void* data = readFile->getExternalBuffer(fileName, &size))
        {
            // The memory file carries the path of the first lookup, so the embedded texture is
            // known by the place where a loose file would have been.
            boost::intrusive_ptr<io::IReadFile> memory =
                adopt(io::createMemoryReadFile(data, static_cast<std::int32_t>(size), path.c_str(), false));
            texture = textures->getTexture(memory.get(), textureName, false);
        }
    }
    return texture;
}

// ---------------------------------------------------------------------------

CResFile::CResFile(const core::stringc& path, io::IReadFile* file, bool inMemory) : m_path(path) {}

CResFile::~CResFile()
{
    // Runs before the members are destroyed, because buffers and id indexes may still point into
    // the image that the container or m_copy holds.
    releaseObjects();
}

// A file held entirely in memory lends its buffer: the container is
// relocated in place there (which marks the buffer's header as relocated) and
// the file is held as long as this object. A buffer that is not word-aligned
// is copied first. Any other file is streamed into memory of the container's.
bool CResFile::load(io::IReadFile* file, bool inMemory)
{
    // Both the caller and the file must agree to in-memory use; otherwise memory stays null and
    // the streaming branch runs.
    const void* memory = inMemory && file->isAllInMemory() ? file->getBuffer() : nullptr;
    bool refused = false;
    if (memory && file->getSize() >= 0)
    {
        const auto size = static_cast<std::uint32_t>(file->getSize());
        void* image = const_cast<void*>(memory);
        if (reinterpret_cast<std::uintptr_t>(memory) % alignof(std::uint32_t) != 0)
        {
            // Not zeroed first: every byte is copied over at once.
            m_copy.reset(new std::uint32_t[(std::size_t{size} + 3) / 4]);
            std::memcpy(m_copy.get(), memory, size);
            image = m_copy.get();
        }
        else
        {
            m_heldFile = file;
        }
        // Init returns true on refusal, the reverse of this method's own result.
        refused = m_container.Init(image, size);
    }
    else
    {
        CResFileReader reader(file);
        refused = m_container.Init(&reader);
    }
    if (refused)
    {
        os::Printer::log("Asset database refused: not a valid resource container", m_path.c_str(), ELL_ERROR);
        return false;
    }
    m_view.reset(m_container);
    // A container with a nonzero base counts as loaded without a root. m_root stays null for it,
    // and enter() skips the post-load step on the same condition.
    if (m_container.getBase() != 0)
    {
        return true;
    }
    // The root is set only from the checker's result, so a failed check leaves no root and makes
    // the load fail.
    m_root = CColladaImageCheck(m_container).run();
    return m_root != nullptr;
}

// Textures are stored by the image's position in the root's list. The vector may be shorter than
// that list, since setTexture() grows it only as far as needed, hence the second bound.
video::ITexture* CResFile::getTexture(const SImage* image) const
{
    const std::int32_t index = m_root ? indexOf(m_root->images, image) : -1;
    return index >= 0 && static_cast<std::size_t>(index) < m_textures.size() ? m_textures[index].get()
                                                                             : nullptr;
}

void CResFile::setTexture(std::uint32_t image, boost::intrusive_ptr<video::ITexture> texture)
{
    if (m_textures.size() <= image)
    {
        // Storing image 4 in an empty vector makes five entries, the first four null.
        m_textures.resize(std::size_t{image} + 1);
    }
    m_textures[image] = std::move(texture);
}

// A reference is returned in each case, so a material with no entry shares one static empty link.
// m_effects runs parallel to the root's materials.
const SEffectLink& CResFile::getEffect(const SMaterial* material) const
{
    static const SEffectLink none;
    const std::int32_t index = m_root ? indexOf(m_root->materials, material) : -1;
    return index >= 0 && static_cast<std::size_t>(index) < m_effects.size() ? m_effects[index] : none;
}

const SImage* CResFile::getSamplerImage(Ref<std::int32_t> cell) const
{
    // The binary search depends on the list being sorted by cell, which resolveEffects() does as
    // its last step. Before that the answers are meaningless.
    const auto found =
        std::lower_bound(m_samplerImages.begin(), m_samplerImages.end(), cell.value,
                         [](const auto& entry, std::uint32_t value) { return entry.first < value; });
    return found != m_samplerImages.end() && found->first == cell.value ? found->second : nullptr;
}

// The index counts the record's targets without the base, so index 0 here is target 1 of a
// morphing mesh. Null also stands for a target that names no geometry.
const SGeometry* CResFile::getMorphTarget(const SController* controller, std::uint32_t index) const
{
    const auto found = m_morphTargets.find(controller);
    return found == m_morphTargets.end() || index >= found->second.size() ? nullptr : found->second[index];
}

// Both kinds of emitter share one map, keyed by the record's address in the image.
const SInstanceEntry* CResFile::getEmitterInstance(const SEmitter* emitter) const
{
    const auto found = m_emitterInstances.find(emitter);
    return found == m_emitterInstances.end() ? nullptr : found->second;
}

const SInstanceEntry* CResFile::getEmitterInstance(const STNPSEmitter* emitter) const
{
    const auto found = m_emitterInstances.find(emitter);
    return found == m_emitterInstances.end() ? nullptr : found->second;
}

// Builds an index from id to position for one record array at the first lookup and reuses it
// afterwards. The array's address is the key, so each array must always be passed with the same
// size and id offset.
const CResFile::IdIndex& CResFile::indexOf(const void* records, std::size_t count, std::size_t size,
                                           std::size_t idOffset) const
{
    IdIndex& index = m_idIndexes[records];
    // An array in which no record has an id gives an empty index, which is then built again at
    // each lookup.
    if (!index.empty())
    {
        return index;
    }
    index.reserve(count);
    const auto* bytes = static_cast<const std::byte*>(records);
    for (std::size_t i = 0; i < count; ++i)
    {
        String id;
        // The id field is reached by byte offset, so one routine serves every record type; copying
        // it out avoids reading the bytes through a foreign type.
        std::memcpy(&id, bytes + i * size + idOffset, sizeof(id));
        if (const char* text = getString(id))
        {
            // The key is a view, not a copy of the text. The indexes must therefore be dropped
            // before the image is, as releaseObjects() does.
            index.emplace(std::string_view(text), static_cast<std::uint32_t>(i));
        }
    }
    return index;
}

void CResFile::linkInstanceMaterial(const SInstanceMaterial* binding)
{
    // Inserted at the front, so the binding linked last is met first.
    m_instanceMaterials.insert(m_instanceMaterials.begin(), binding);
}

boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
CResFile::getAttributeMap(const SInstanceMaterial* binding) const
{
    const auto found = m_attributeMaps.find(binding);
    return found == m_attributeMaps.end() ? nullptr : found->second;
}

void CResFile::setAttributeMap(const SInstanceMaterial* binding,
                               boost::intrusive_ptr<video::CMaterialVertexAttributeMap> map)
{
    m_attributeMaps[binding] = std::move(map);
}

// Sampler cells hold an image index, -1 for none. Any other index outside the
// images would name no record: it resolves to none as well, with a warning.
void CResFile::resolveSampler(Ref<std::uint32_t> value, std::uint32_t elements)
{
    // Two steps lead to an index: the value refers to an array of cell references, and each of
    // these refers to an integer. A sampler array has several such cells, a plain sampler one.
    const std::uint32_t* cells = get(value, elements);
    const std::span<const SImage> images = get(m_root->images);
    for (std::uint32_t i = 0; cells && i < elements; ++i)
    {
        const std::int32_t* cell = get(Ref<std::int32_t>{cells[i]});
        if (!cell || *cell == -1)
        {
            continue;
        }
        if (*cell < 0 || static_cast<std::size_t>(*cell) >= images.size())
        {
            os::Printer::logf(ELL_WARNING, "Sampler names image %d of %zu; it gets none", *cell,
                              images.size());
            continue;
        }
        // Keyed by the cell's reference value, the same number getSamplerImage() searches for.
        // Entries are appended in the order met and sorted later.
        m_samplerImages.emplace_back(cells[i], &images[static_cast<std::size_t>(*cell)]);
    }
}

void CResFile::resolveSamplers(std::span<const SNewParam> params, std::int32_t)
{
    for (const SNewParam& p : params)
    {
        if (isSamplerType(p.type))
        {
            resolveSampler(p.value,
                           CColladaImageCheck::elementCount(m_view, p.dimensionCount > 0, p.dimensions));
        }
    }
}

void CResFile::resolveEffects(const SCollada& root)
{
    const std::span<const SMaterial> materials = get(root.materials);
    const std::span<const SEffect> effects = get(root.effects);
    // One empty link per material first, so that position i belongs to material i even when the
    // loop below skips it.
    m_effects.assign(materials.size(), {});
    m_samplerImages.reserve(materials.size() + effects.size());
    for (std::size_t i = 0; i < materials.size(); ++i)
    {
        const SMaterial& material = materials[i];
        // An effect of -1 is no error: the material names its effect by file and URL, handled
        // further down. Any other index outside the list, such as -2, leaves the link empty and
        // the material's sampler parameters unresolved.
        if (material.effect != -1 &&
            (material.effect < 0 || static_cast<std::size_t>(material.effect) >= effects.size()))
        {
            if (material.effect < 0)
            {
                os::Printer::logf(ELL_WARNING, "Material names effect %d; it gets none", material.effect);
            }
            continue;
        }
        for (const SParam& p : get(material.setParams))
        {
            if (isSamplerType(p.type))
            {
                resolveSampler(
                    p.value, CColladaImageCheck::elementCount(m_view, !p.dimensions.isNull(), p.dimensions));
            }
        }
        if (material.effect >= 0)
        {
            m_effects[i].effect = &effects[static_cast<std::size_t>(material.effect)];
            continue;
        }
        const char* file = getString(material.effectFile);
        if (!file)
        {
            continue;
        }
        // Looked for beside this database as well, as materials of other
        // databases are.
        CResFile* other = CResFileManager::Inst ? CResFileManager::Inst->get(this, file, true) : nullptr;
        // The lookup may have loaded the other database, post-load step included. Should that one
        // refer back here, it finds this file already in the table, so circular references do not
        // load without end.
        if (!other || !other->getRoot())
        {
            os::Printer::logf(ELL_ERROR, "File : [%s] not found", file);
            continue;
        }
        // A file that names itself keeps no reference to itself.
        if (other != this)
        {
            // The reference keeps the other file, and so the effect record inside it, alive after
            // the table has let go of it.
            m_effects[i].file = other;
        }
        m_effects[i].effect =
            other->findById(other->getRoot()->effects, urlId(getString(material.effectUrl)));
    }
    for (const SEffect& effect : effects)
    {
        for (int list = 0; list < SEffect::ParameterListCount; ++list)
        {
            resolveSamplers(get(effect.parameterList(list)), 0);
        }
    }
    // Comes last, once materials and effects have both added their cells, because
    // getSamplerImage() needs the complete list in order.
    std::sort(m_samplerImages.begin(), m_samplerImages.end());
}

void CResFile::resolveMorphTargets(const SCollada& root)
{
    const std::span<const SGeometry> geometries = get(root.geometries);
    for (const SController& controller : get(root.controllers))
    {
        const SMorph* morph =
            controller.type == SController::Morph ? get(controller.content.as<SMorph>()) : nullptr;
        if (!morph)
        {
            continue;
        }
        std::vector<const SGeometry*>& targets = m_morphTargets[&controller];
        for (const std::uint32_t index : get(morph->targets))
        {
            // A bad index becomes a null entry instead of being left out, since targets are
            // matched to weights by position. The index is unsigned, so a stored -1 fails the size
            // test as well.
            targets.push_back(index < geometries.size() ? &geometries[index] : nullptr);
        }
    }
}

void CResFile::resolveEmitters(const SCollada& root)
{
    const std::span<const SVisualScene> scenes = get(root.visualScenes);
    // Node URLs are looked up in the first visual scene only; without a scene every lookup ends in
    // null.
    const std::span<const SNode> top =
        scenes.empty() ? std::span<const SNode>() : get(Vector<SNode>{scenes[0].nodeCount, scenes[0].nodes});
    // Gives the first instance of the node named by the URL. A node that is not found and a node
    // without instances both give null.
    const auto firstInstance = [&](String url) -> const SInstanceEntry*
    {
        const SNode* node = findNode(*this, top, urlId(getString(url)));
        const std::span<const SInstanceEntry> entries =
            node ? get(Vector<SInstanceEntry>{node->instanceCount, node->instances})
                 : std::span<const SInstanceEntry>();
        return entries.empty() ? nullptr : &entries[0];
    };
    for (const SEmitter& emitter : get(root.emitters))
    {
        const SEmitterRender* render = get(emitter.render.as<SEmitterRender>());
        // Emitters of another render type get no entry in the map, so getEmitterInstance() returns
        // null for them.
        if (emitter.renderType == SEmitter::MeshFromNode && render)
        {
            m_emitterInstances[&emitter] = firstInstance(render->nodeUrl);
        }
    }
    for (const STNPSEmitter& emitter : get(root.tnpsEmitters))
    {
        const STNPSEmitterRender* render = get(emitter.render.as<STNPSEmitterRender>());
        if (emitter.renderType == STNPSEmitter::MeshFromNode && render)
        {
            m_emitterInstances[&emitter] = firstInstance(render->nodeUrl);
        }
    }
}

// The pointer is borrowed: the table keeps the reference, so a caller that outlives this file must
// take its own.
video::IBuffer* CResFile::getBuffer(const void* record) const
{
    const auto found = m_buffers.find(record);
    return found == m_buffers.end() ? nullptr : found->second.get();
}

void CResFile::setBuffer(const void* record, boost::intrusive_ptr<video::IBuffer> buffer)
{
    m_buffers[record] = std::move(buffer);
}

scene::CMeshBuffer* CResFile::getMeshBuffer(const void* record) const
{
    const auto found = m_meshBuffers.find(record);
    return found == m_meshBuffers.end() ? nullptr : found->second.get();
}

void CResFile::setMeshBuffer(const void* record, boost::intrusive_ptr<scene::CMeshBuffer> buffer)
{
    m_meshBuffers[record] = std::move(buffer);
}

// Gives up everything made from the image, in an order that leaves no object reading it later.
// With no manager left, textures are merely released and not taken out of the texture manager.
void CResFile::releaseObjects()
{
    CResFileManager* manager = CResFileManager::Inst;
    video::CTextureManager* textures = manager ? manager->getTextureManager() : nullptr;
    for (boost::intrusive_ptr<video::ITexture>& texture : m_textures)
    {
        // Moved, not copied, so the count stays as it was. A copy would add a third reference and
        // the test for two would never hold.
        boost::intrusive_ptr<video::ITexture> taken = std::move(texture);
        // Ours and the texture manager's: nobody else uses it any more.
        if (taken && textures && manager->getAutoUnload() && taken->getReferenceCount() == 2)
        {
            textures->removeTexture(taken.get());
        }
    }
    m_textures.clear();
    // Mesh buffers hold hardware buffers: they go first. A buffer that a mesh
    // still holds keeps no pointer into the image.
    m_meshBuffers.clear();
    for (auto& [record, buffer] : m_buffers)
    {
        releaseBuffer(buffer);
    }
    m_buffers.clear();
    m_instanceMaterials.clear();
    m_attributeMaps.clear();
    m_effects.clear();
    // The keys are views of text in the image and must not outlast it.
    m_idIndexes.clear();
}

void CResFile::releaseBuffer(boost::intrusive_ptr<video::IBuffer>& buffer)
{
    if (!buffer)
    {
        return;
    }
    // Whoever still holds it must not read the image after it is gone.
    if (buffer->getReferenceCount() > 1)
    {
        // Detaches the buffer from the image for its remaining holders. With an up-to-date driver
        // copy it keeps its size and can still be drawn; otherwise its size becomes 0, so nobody
        // expects data that no longer exists.
        buffer->reset(hasCurrentDriverCopy(*buffer) ? buffer->getSize() : 0, nullptr, false);
    }
    buffer = nullptr;
}

// The driver's copy counts only if the object exists, its creation did not fail and no newer
// client data waits to be sent. Other code here relies on this before it drops client data.
bool CResFile::hasCurrentDriverCopy(const video::IBuffer& buffer)
{
    return buffer.hasFlags(video::EBF_DRIVER_OBJECT) && !buffer.hasFlags(video::EBF_DRIVER_FAILED) &&
           !buffer.hasFlags(video::EBF_DIRTY);
}

void CResFile::releaseRemovableBuffer(boost::intrusive_ptr<video::IBuffer>& buffer)
{
    // A buffer that owns its data does not point into a segment, so freeing the segment cannot
    // affect it.
    if (!buffer || buffer->hasFlags(video::EBF_OWNS_DATA))
    {
        return;
    }
    if (hasCurrentDriverCopy(*buffer))
    {
        buffer->reset(buffer->getSize(), nullptr, false);
        return;
    }
    // The driver cannot supply the contents here, so they are copied while the segment is still
    // there. This costs memory, hence the warning.
    if (buffer->getData())
    {
        os::Printer::log("Buffer released is not in VRAM", ELL_WARNING);
        buffer->copy();
    }
}

// Frees the container segments whose kind matches the mask, after detaching the buffers that point
// into them. Segments that share one allocation cannot be freed singly, so then the mask is
// ignored and all of them go.
void CResFile::releaseRemovableBuffer(std::uint8_t kinds)
{
    const std::uint32_t count = m_container.getSegmentCount();
    if (count == 0)
    {
        return;
    }
    // The segments this call frees: every one when they share an allocation.
    std::vector<std::uint32_t> freed;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::byte* data = m_container.getSegmentData(i);
        // The first four bytes of a segment hold its kind bits. Mask 2 matches kinds 2 and 3 but
        // not 1 or 4; a segment shorter than four bytes keeps kind 0 and matches no mask.
        std::uint32_t kind = 0;
        if (data && m_container.getSegmentSize(i) >= sizeof(kind))
        {
            std::memcpy(&kind, data, sizeof(kind));
        }
        if (data && (!m_container.hasSeparateSegments() || (kind & kinds) != 0))
        {
            freed.push_back(i);
        }
    }
    // Buffers made over data of those segments take their data out first:
    // meshes built from the file keep drawing after the segment is gone.
    for (auto& [record, buffer] : m_buffers)
    {
        const std::byte* data = buffer ? static_cast<const std::byte*>(buffer->getData()) : nullptr;
        if (!data)
        {
            continue;
        }
        for (const std::uint32_t i : freed)
        {
            const std::byte* start = m_container.getSegmentData(i);
            // The end is exclusive: data that begins exactly where this segment stops belongs to
            // the next one.
            if (data >= start && data < start + m_container.getSegmentSize(i))
            {
                releaseRemovableBuffer(buffer);
                break;
            }
        }
    }
    if (!m_container.hasSeparateSegments())
    {
        // One call stands for the whole shared allocation; freeing the other segments as well
        // would release the same memory again.
        m_container.freeSegment(0);
        return;
    }
    for (const std::uint32_t i : freed)
    {
        m_container.freeSegment(i);
    }
}

// ---------------------------------------------------------------------------

CResFileManager* CResFileManager::Inst = nullptr;
CResFactory CResFileManager::DefaultResFactory;

CResFileManager::CResFileManager(io::IFileSystem* fileSystem, video::CTextureManager* textures)
    : m_fileSystem(fileSystem), m_textures(textures)
{
    // Files and the loader hook find the manager here, so one manager is expected at a time; a
    // second would take over both settings.
    Inst = this;
    res::File::ExternalFileLoader = &CResFileManager::loadCompanion;
}

CResFileManager::~CResFileManager()
{
    // Effect links may hold other files: each goes with its last holder.
    std::map<core::stringc, CResFile*> files;
    // The table is emptied before the files go, so code run by their destructors cannot find an
    // entry that is about to vanish.
    files.swap(m_files);
    for (auto& [path, file] : files)
    {
        file->drop();
    }
    // Removes the hook only if it is still this class's, so a loader installed later by someone
    // else is left alone.
    if (res::File::ExternalFileLoader == &CResFileManager::loadCompanion)
    {
        res::File::ExternalFileLoader = nullptr;
    }
    // Cleared last, because the files dropped above still use Inst to reach the texture manager.
    Inst = nullptr;
}

// A companion's name comes from the container itself.
void CResFileManager::loadCompanion(const char* name)
{
    // A name that the file system does not accept as a data name is ignored without a message, and
    // the companion is simply not loaded.
    if (Inst && Inst->m_fileSystem && Inst->m_fileSystem->isValidDataName(name))
    {
        Inst->get(name, true);
    }
}

CResFile* CResFileManager::load(const char* name, bool async, LoadCallback)
{
    return async ? nullptr : get(name, true);
}

CResFile* CResFileManager::load(io::IReadFile* file, bool async, LoadCallback, bool inMemory)
{
    return async ? nullptr : get(file, true, inMemory);
}

CResFile* CResFileManager::get(const char* name, bool load)
{
    if (!name || !m_fileSystem)
    {
        return nullptr;
    }
    AutoUnloadOff guard(*this);
    const core::stringc path = absolutePath(name);
    if (const auto found = m_files.find(path); found != m_files.end())
    {
        found->second->getContainer().makeCurrent();
        return found->second;
    }
    if (!load)
    {
        return nullptr;
    }
    // Opened by the name as given. The absolute path serves as the table key and as the file's
    // recorded path.
    io::IReadFile* opened = m_fileSystem->createAndOpenFile(name);
    if (!opened)
    {
        os::Printer::print("- Error - File not found   -");
        os::Printer::print("%s", name);
        os::Printer::print("----------------------------");
        return nullptr;
    }
    CResFile* file = enter(path, opened, false);
    // Gives back the reference from opening. A file loaded from memory holds its own, so its bytes
    // stay available.
    opened->drop();
    return file;
}

// Works like the lookup by name, but the caller supplies the open file and keeps its own reference
// to it. On a cache hit the file is not read at all.
CResFile* CResFileManager::get(io::IReadFile* file, bool load, bool inMemory)
{
    if (!file || !m_fileSystem)
    {
        return nullptr;
    }
    AutoUnloadOff guard(*this);
    const core::stringc path = absolutePath(file->getFileName());
    if (const auto found = m_files.find(path); found != m_files.end())
    {
        found->second->getContainer().makeCurrent();
        return found->second;
    }
    return load ? enter(path, file, inMemory) : nullptr;
}

// Looks for the name beside another database by adding that database's folder to the file system
// for the length of the call. Loads nested inside it see the folder as well.
CResFile* CResFileManager::get(CResFile* relativeTo, const char* name, bool load)
{
    if (!relativeTo || !m_fileSystem)
    {
        return get(name, load);
    }
    core::stringc folder = m_fileSystem->getFileDir(relativeTo->getPath());
    if (folder.empty())
    {
        return get(name, load);
    }
    if (folder.back() != '/' && folder.back() != '\\')
    {
        folder += "/";
    }
    const bool added = m_fileSystem->addFolderFileArchive(folder.c_str(), true, true);
    CResFile* file = get(name, load);
    // Removed only if this call added it, or an outer call or the application would lose a folder
    // it still needs.
    if (added)
    {
        m_fileSystem->removeFileArchive(folder.c_str());
    }
    return file;
}

// A file enters the table only once its container and image have passed.
CResFile* CResFileManager::enter(const core::stringc& path, io::IReadFile* file, bool inMemory)
{
    // The file comes back with a reference of its own in both the zip and the plain case, so each
    // way out from here on must drop it.
    io::IReadFile* readFile = getReadFile(file);
    if (!readFile)
    {
        os::Printer::log("Asset database refused: the archive holds no database entry", path.c_str(),
                         ELL_ERROR);
        return nullptr;
    }
    auto* loaded = new CResFile(path, file, inMemory);
    if (!loaded->load(readFile, inMemory))
    {
        readFile->drop();
        // The new object holds a single reference, so this destroys it. On success that same
        // reference passes to the table.
        loaded->drop();
        return nullptr;
    }
    // Stored before the post-load step, because that step can load other databases that name this
    // one.
    m_files[path] = loaded;
    if (loaded->getContainer().getBase() == 0)
    {
        postLoadProcess(loaded, readFile);
    }
    readFile->drop();
    return loaded;
}

io::IReadFile* CResFileManager::getReadFile(io::IReadFile* file)
{
    if (m_detectZip && io::CZipReader::isValid(file))
    {
        // The signature test has read from the file, so it is rewound before the archive reader
        // starts.
        file->seek(0);
        auto* zip = new io::CZipReader(file, true, true, 0);
        io::IReadFile* entry = zip->openFile(kZipEntry);
        zip->drop();
        return entry;
    }
    // With this option the first file that is not an archive ends zip detection for all later
    // files too.
    if (m_stopZipDetection)
    {
        m_detectZip = false;
    }
    // Matches the extra reference of an opened archive entry, so enter() can drop the result
    // without knowing which case it was.
    file->grab();
    return file;
}

// The cache key: the absolute path with "." and ".." parts folded, so that
// every spelling of one file finds the same entry.
core::stringc CResFileManager::absolutePath(const char* name) const
{
    const core::stringc absolute = m_fileSystem->getAbsolutePath(name ? name : "");
    // "/data/./maps/../a.bdae" becomes "/data/a.bdae". The folding works on the text alone, so a
    // symbolic link and its target remain two keys.
    return core::stringc(std::filesystem::path(absolute.c_str()).lexically_normal().c_str());
}

// The database's folder, relative to the working folder (the data root) when
// it lies below it: texture names are data names, never absolute.
core::stringc CResFileManager::textureFolder(const CResFile& file) const
{
    const core::stringc folder = m_fileSystem->getFileDir(file.getPath());
    core::stringc root = m_fileSystem->getWorkingDirectory();
    if (!root.empty() && root.back() != '/')
    {
        // The closing slash keeps a sibling from matching: "/gamedata" starts with "/game" but not
        // with "/game/".
        root += "/";
    }
    // With root "/game/", the folder "/game" is the root itself and gives "."; "/game/maps" gives
    // "maps", and a folder elsewhere is returned unchanged.
    if (folder.size() + 1 == root.size() && root.starts_with(folder))
    {
        return ".";
    }
    return folder.starts_with(root) ? folder.substr(root.size()) : folder;
}

int CResFileManager::postLoadProcess(CResFile* file, io::IReadFile* readFile)
{
    const SCollada* root = file->getRoot();
    if (!root)
    {
        return 0;
    }
    // The links are made once. A later call only looks the textures up again.
    if (file->m_postLoaded)
    {
        updateExternalResources(file, readFile);
        return 0;
    }
    const char* version = file->getString(root->version);
    if (!version || std::strcmp(version, kVersion) != 0)
    {
        warnVersion(*file, version);
    }
    // The file's full path is recorded only when data follows the container proper; otherwise the
    // name stays empty.
    file->m_fileName = file->getContainer().getTailSize() > 0 && readFile ? readFile->getFullPath() : "";
    const core::stringc folder = textureFolder(*file);
    const std::span<const SImage> images = file->get(root->images);
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        if (images[i].skipTexture != 0)
        {
            continue;
        }
        boost::intrusive_ptr<video::ITexture> texture;
        {
            // The inner block ends the quiet spell right after the lookup, so warnings from the
            // resolve steps below are still printed.
            QuietLog quiet;
            texture = m_factory->getTexture(file, folder, readFile, m_textures, &images[i]);
        }
        if (texture)
        {
            file->setTexture(static_cast<std::uint32_t>(i), std::move(texture));
        }
    }
    // The resolve steps read the root that load() has checked. This one may load further
    // databases, which run through this same method.
    file->resolveEffects(*root);
    file->resolveMorphTargets(*root);
    file->resolveEmitters(*root);
    file->resolveAnimations(*root);
    file->m_postLoaded = true;
    return 0;
}

void CResFileManager::updateExternalResources(CResFile* file, io::IReadFile* readFile)
{
    const SCollada* root = file->getRoot();
    if (!root)
    {
        return;
    }
    const core::stringc folder = textureFolder(*file);
    const std::span<const SImage> images = file->get(root->images);
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        QuietLog quiet;
        // Each slot takes the new result, null included, so a texture that can no longer be found
        // is released here.
        file->setTexture(static_cast<std::uint32_t>(i),
                         m_factory->getTexture(file, folder, readFile, m_textures, &images[i]));
    }
}

// Returns 0 when the table held the last reference, 1 when the file was forced out while others
// still hold it, and 2 when it stays because of them. The callers add 3 for a file that is not in
// the table.
int CResFileManager::unloadEntry(std::map<core::stringc, CResFile*>::iterator entry, bool force)
{
    CResFile* file = entry->second;
    // The table's own reference accounts for one.
    const bool held = file->getReferenceCount() > 1;
    if (held && !force)
    {
        return 2;
    }
    // Erased before the drop, so the table never holds a pointer to a destroyed file. The pointer
    // was copied out above because the entry is gone after this.
    m_files.erase(entry);
    file->drop();
    return held ? 1 : 0;
}

int CResFileManager::unload(const char* name, bool force)
{
    if (!name || !m_fileSystem)
    {
        return 3;
    }
    const auto found = m_files.find(absolutePath(name));
    return found == m_files.end() ? 3 : unloadEntry(found, force);
}

int CResFileManager::unload(const SCollada* root, bool force)
{
    for (auto entry = m_files.begin(); entry != m_files.end(); ++entry)
    {
        // Files without a root are in the table as well; without the null test a null argument
        // would unload the first of them.
        if (root && entry->second->getRoot() == root)
        {
            return unloadEntry(entry, force);
        }
    }
    return 3;
}

int CResFileManager::unload(const CResFile* file, bool force)
{
    for (auto entry = m_files.begin(); entry != m_files.end(); ++entry)
    {
        if (entry->second == file)
        {
            return unloadEntry(entry, force);
        }
    }
    return 3;
}

int CResFileManager::unloadAll()
{
    int unloaded = 0;
    for (auto entry = m_files.begin(); entry != m_files.end();)
    {
        // The loop moves on before the entry may be erased, since erasing from a map invalidates
        // only the iterator to that entry.
        const auto current = entry++;
        // One pass in path order, without force. If "b" links to an effect in "a", "a" is refused
        // first and "b" then goes; "a" is now free, but leaves only with the next call.
        if (unloadEntry(current, false) == 0)
        {
            ++unloaded;
        }
    }
    return unloaded;
}

int CResFileManager::checkVersion(const char* name)
{
    if (m_fileSystem && name)
    {
        if (io::IReadFile* file = m_fileSystem->createAndOpenFile(name))
        {
            file->drop();
        }
    }
    return 0;
}

} // namespace travik::collada
