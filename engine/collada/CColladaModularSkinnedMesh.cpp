/*
 * Builds one drawable mesh from the skinned meshes chosen for its slots. After slots change,
 * updateBuffer() groups compatible modules, and merge() lays out each group's indices and
 * unskinned attributes once. Positions and normals follow per draw: onPrepareBufferForRendering()
 * asks the driver for process memory, then skin() points each module's streams into the merged
 * ones. merge() and skin() both place a module by adding up vertex ranges in slot order, so the
 * two must stay in step. Changes made with update set to false reach the buffers only at the next
 * updateBuffer().
 */
#include "engine/collada/CColladaModularSkinnedMesh.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/ColladaControllerSource.h"
#include "engine/core/Printer.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IBuffer.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/SRenderPass.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <cstdio>
#include <cstring>

namespace travik::collada
{
namespace
{

// The attributes that skinning rewrites. merge() never copies them from a module, and they are the
// only ones process memory is requested for.
constexpr std::uint32_t ModularPositionNormal = (1u << video::EVA_POSITION) | (1u << video::EVA_NORMAL);
// A merged buffer draws with 16-bit indices: vertices 0 to 65535.
constexpr std::uint64_t MaxMergedVertices = 0x10000;
// Keeps the byte size of 16-bit indices within 32 bits: 2 * 0x7FFFFFFF is 4294967294.
constexpr std::uint64_t MaxMergedIndices = 0x7FFFFFFF;

// VertexEnd is exclusive, so a range of 20 to 50 holds 30 vertices. An empty or inverted range
// counts as 0 instead of wrapping around.
std::uint32_t vertexRange(const scene::CMeshBuffer& buffer)
{
    const video::CPrimitiveStream& primitives = buffer.primitiveStream;
    return primitives.VertexEnd > primitives.VertexStart ? primitives.VertexEnd - primitives.VertexStart : 0;
}

// Points a module's output stream at the same vertices' place in the merged
// stream: its vertex `first` lands on merged vertex `base`.
void redirect(video::SVertexStream& stream, const video::SVertexStream& merged, std::uint32_t base,
              std::uint32_t first)
{
    stream.Buffer = merged.Buffer;
    stream.ValueType = merged.ValueType;
    stream.ComponentCount = merged.ComponentCount;
    stream.Stride = merged.Stride;
    // Worked in 64 bits because base may be smaller than first. With offset 0, stride 32, base 100
    // and first 20 the result is 2560, so vertex 20 lies at 2560 + 640 = 3200, which is merged
    // vertex 100. With base 0 and first 10 it is -320, stored wrapped in the unsigned field; that
    // is also why merged.Offset is read back as signed.
    const std::int64_t offset = static_cast<std::int64_t>(static_cast<std::int32_t>(merged.Offset)) +
                                (static_cast<std::int64_t>(base) - first) * merged.Stride;
    stream.Offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(offset));
}

} // namespace

// Goes from cheap to costly: hash codes reject most differing pairs early, and since equal hashes
// do not prove equality, passes and parameters are then compared in full. Only the current
// technique of each material counts.
bool areMaterialsEquivalent(const video::CMaterial& a, const video::CMaterial& b)
{
    if (&a == &b)
    {
        return true;
    }
    const video::CMaterialRenderer* ra = a.getMaterialRenderer().get();
    const video::CMaterialRenderer* rb = b.getMaterialRenderer().get();
    const std::uint8_t ta = a.getTechnique();
    const std::uint8_t tb = b.getTechnique();
    // A missing renderer or a technique index outside the renderer's range cannot be compared, so
    // the pair counts as different and the modules are not merged.
    if (!ra || !rb || ta >= ra->getTechniqueCount() || tb >= rb->getTechniqueCount())
    {
        return false;
    }
    // Both render state hashes are refreshed before they are read; a stale one could reject an
    // equal pair.
    ra->updateRenderStateHashCode(ta);
    rb->updateRenderStateHashCode(tb);
    if (ra->getHashCode(ta) != rb->getHashCode(tb))
    {
        return false;
    }
    // Bit t of the dirty mask marks technique t's parameter hash as outdated. It is recomputed
    // only then, and before the comparison below reads it.
    if ((a.getHashDirtyMask() >> ta) & 1u)
    {
        a.updateHashCode(ta);
    }
    if ((b.getHashDirtyMask() >> tb) & 1u)
    {
        b.updateHashCode(tb);
    }
    if (a.getParametersHashCode(ta) != b.getParametersHashCode(tb))
    {
        return false;
    }
    const video::CMaterialRenderer::STechnique& techniqueA = ra->getTechnique(ta);
    const video::CMaterialRenderer::STechnique& techniqueB = rb->getTechnique(tb);
    if (techniqueA.PassCount != techniqueB.PassCount)
    {
        return false;
    }
    // The pass counts are equal here, so one index serves both techniques.
    for (std::uint8_t p = 0; p < techniqueA.PassCount; ++p)
    {
        const video::SRenderPass& passA = techniqueA.Passes[p];
        const video::SRenderPass& passB = techniqueB.Passes[p];
        // The render state is compared byte by byte, so any padding counts too. A difference there
        // costs at most a merge, never a wrong one.
        if (passA.Shader != passB.Shader ||
            std::memcmp(&passA.RenderState, &passB.RenderState, sizeof(passA.RenderState)) != 0)
        {
            return false;
        }
    }
    return a.areParametersEqual(ta, techniqueA.PassCount, b, tb);
}

// --- SModularBuffer ------------------------------------------------------------------

std::uint32_t CModularSkinnedMesh::SModularBuffer::reallocate(std::uint32_t vertexBytes,
                                                              std::uint32_t indexBytes, bool exact)
{
    // Old contents are not carried over: a replaced block starts zeroed. Having 400 bytes and
    // needing 300, the growing mode keeps the block while the exact mode replaces it with one of
    // 300.
    if (vertexBuffer)
    {
        const std::uint32_t size = vertexBuffer->getSize();
        if ((!vertexBuffer->getData() && vertexBytes != 0) ||
            (vertexBytes != size && (exact || size < vertexBytes)))
        {
            vertexBuffer->reset(vertexBytes, vertexBytes != 0 ? new std::uint8_t[vertexBytes]() : nullptr,
                                true);
        }
    }
    // The index memory belongs to the mesh buffer's primitive stream, so meshBuffer must be set
    // before this call for indices to get any.
    video::IBuffer* indices = meshBuffer ? meshBuffer->primitiveStream.IndexBuffer.get() : nullptr;
    if (indices)
    {
        const std::uint32_t size = indices->getSize();
        // An index buffer without data is given memory whenever bytes are needed, whatever size it
        // reports.
        const bool grow =
            indices->getData() ? size < indexBytes || (indexBytes != size && exact) : indexBytes != 0;
        if (grow)
        {
            indices->reset(indexBytes, indexBytes != 0 ? new std::uint8_t[indexBytes]() : nullptr, true);
        }
    }
    return 0;
}

// --- CModularSkinnedMesh -------------------------------------------------------------

CModularSkinnedMesh::CModularSkinnedMesh(const CColladaDatabase& database,
                                         const SInstanceModularSkin* instance, CRootSceneNode* root,
                                         std::int32_t policy, bool useTemporaryBuffers,
                                         video::IVideoDriver* driver)
    : ISkinnedMesh(database), m_instance(instance), m_rootNode(root), m_driver(driver),
      m_allocationPolicy(policy == 0 ? EAP_EXACT : EAP_GROW), m_box(-1, -1, -1, 1, 1, 1)
{
    // The category fields stay at null and zero unless the whole record proves usable. Later code
    // relies on this: a non-zero entry count implies that both the file and the category array
    // exist.
    const CResFile* file = database.getResFile();
    if (file && instance && instance->categoryCount >= 0 && instance->extraSlotCount >= 0)
    {
        // Added in 64 bits, since two large 32-bit counts would overflow. The limit of 0x7FFFFFFF
        // below then lets entryCount() add them as signed 32-bit values. The extra slots' records
        // follow the categories in the same array.
        const std::uint64_t entries = static_cast<std::uint64_t>(instance->categoryCount) +
                                      static_cast<std::uint64_t>(instance->extraSlotCount);
        const SModularSkinCategory* categories =
            entries > 0 && entries <= 0x7FFFFFFF
                ? file->get(instance->categories, static_cast<std::uint32_t>(entries))
                : nullptr;
        if (categories)
        {
            m_categories = categories;
            m_categoryCount = instance->categoryCount;
            m_extraSlotCount = instance->extraSlotCount;
        }
    }
    // The slots must exist before they are filled, because setCategoryModule() refuses a slot
    // beyond m_modules. Updates are held back so that the buffers are built once, after the loop.
    setModuleCount(static_cast<std::uint32_t>(entryCount()), false);
    for (std::int32_t i = 0; i < entryCount(); ++i)
    {
        const char* name = file ? file->getString(m_categories[i].defaultModule) : nullptr;
        // An entry without a default module name passes -1, which a new slot already holds, so it
        // stays empty.
        setCategoryModule(i, name ? getModuleId(name) : -1, false);
    }
    updateBuffer(useTemporaryBuffers);
}

// Buffers go first, then the modules they were built from.
CModularSkinnedMesh::~CModularSkinnedMesh()
{
    m_buffers.clear();
    m_modules.clear();
}

ISkinnedMesh* CModularSkinnedMesh::slotMesh(std::int32_t slot) const
{
    return slot >= 0 && static_cast<std::size_t>(slot) < m_modules.size() ? m_modules[slot].mesh.get()
                                                                          : nullptr;
}

// Accepts extra slots as well as categories: with 5 categories and 2 extra slots, indices 0 to 6
// are valid.
const SModularSkinCategory* CModularSkinnedMesh::entry(std::int32_t index) const
{
    return index >= 0 && index < entryCount() ? &m_categories[index] : nullptr;
}

const SModularSkinModule* CModularSkinnedMesh::moduleEntry(std::int32_t category, std::int32_t module) const
{
    const SModularSkinCategory* owner = entry(category);
    if (!owner || module < 0)
    {
        return nullptr;
    }
    // The file needs no null check: an entry exists only if the constructor read it through the
    // file.
    const auto modules = getDatabase().getResFile()->get(owner->modules);
    return static_cast<std::size_t>(module) < modules.size() ? &modules[static_cast<std::size_t>(module)]
                                                             : nullptr;
}

// Names are given for real categories only; an extra slot's index yields null.
const char* CModularSkinnedMesh::getCategoryName(std::int32_t category) const
{
    return category >= 0 && category < m_categoryCount
               ? getDatabase().getResFile()->getString(m_categories[category].name)
               : nullptr;
}

// Unlike getCategoryName(), this also answers for extra slots, because entry() covers them. An
// index that names nothing has 0 modules.
std::int32_t CModularSkinnedMesh::getCategoryModuleCount(std::int32_t category) const
{
    const SModularSkinCategory* owner = entry(category);
    return owner ? static_cast<std::int32_t>(getDatabase().getResFile()->get(owner->modules).size()) : 0;
}

const char* CModularSkinnedMesh::getModuleName(std::int32_t category, std::int32_t module) const
{
    // Only the upper bound is tested here; moduleEntry() turns down negative indices.
    const SModularSkinModule* found = category < m_categoryCount ? moduleEntry(category, module) : nullptr;
    const CResFile* file = getDatabase().getResFile();
    const SInstance* instance = found ? file->get(found->instance) : nullptr;
    // A module has no name of its own: the url of its instance record serves as one.
    return instance ? file->getString(instance->url) : nullptr;
}

std::int32_t CModularSkinnedMesh::getCategoryId(const char* name) const
{
    for (std::int32_t i = 0; name && i < m_categoryCount; ++i)
    {
        const char* own = getCategoryName(i);
        if (own && std::strcmp(own, name) == 0)
        {
            return i;
        }
    }
    return -1;
}

// Searches the categories in order and returns the position inside the first category that holds
// the name, not a number unique across categories. Extra slots are not searched. A null or unknown
// name gives -1.
std::int32_t CModularSkinnedMesh::getModuleId(const char* name) const
{
    for (std::int32_t i = 0; name && i < m_categoryCount; ++i)
    {
        const std::int32_t count = getCategoryModuleCount(i);
        for (std::int32_t j = 0; j < count; ++j)
        {
            const char* own = getModuleName(i, j);
            if (own && std::strcmp(own, name) == 0)
            {
                return j;
            }
        }
    }
    return -1;
}

std::int32_t CModularSkinnedMesh::getCurrentModuleId(std::int32_t slot) const
{
    return slot >= 0 && static_cast<std::size_t>(slot) < m_modules.size() ? m_modules[slot].id : -1;
}

// Takes slots rather than categories, so unlike getModuleName() it also names the module in an
// extra slot.
const char* CModularSkinnedMesh::getCurrentModuleName(std::int32_t slot) const
{
    const std::int32_t id = getCurrentModuleId(slot);
    const SModularSkinModule* found = id != -1 ? moduleEntry(slot, id) : nullptr;
    const CResFile* file = getDatabase().getResFile();
    const SInstance* instance = found ? file->get(found->instance) : nullptr;
    return instance ? file->getString(instance->url) : nullptr;
}

// Module -1 empties the slot. True means the request was accepted, not that a mesh was built: a
// module whose controller cannot be constructed leaves the slot empty with id -1.
bool CModularSkinnedMesh::setCategoryModule(std::int32_t slot, std::int32_t module, bool update)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_modules.size())
    {
        return false;
    }
    SModule& chosen = m_modules[slot];
    // Choosing the module already in place returns early and rebuilds nothing, even when update is
    // true.
    if (module == chosen.id)
    {
        return true;
    }
    const SModularSkinModule* found = module != -1 ? moduleEntry(slot, module) : nullptr;
    // Checked before the slot is touched, so a refused module leaves the current one in place.
    if (module != -1 && !found)
    {
        return false;
    }
    // The slot gives up its old mesh before the new one is constructed, and stays empty if
    // construction fails.
    chosen.mesh = nullptr;
    chosen.id = -1;
    if (found)
    {
        const SInstance* instance = getDatabase().getResFile()->get(found->instance);
        const boost::intrusive_ptr<IMesh> mesh =
            instance ? getDatabase().constructController(m_driver, instance, m_rootNode, true) : nullptr;
        // The controller comes back as a general mesh; only a skinned one can fill a slot, and any
        // other result is dropped.
        if (auto* skinned = dynamic_cast<ISkinnedMesh*>(mesh.get()))
        {
            chosen.mesh = skinned;
            chosen.id = module;
        }
    }
    if (update)
    {
        updateBuffer(temporaryBuffersWanted());
    }
    return true;
}

bool CModularSkinnedMesh::setCategoryModule(const char* category, const char* module, bool update)
{
    // An unknown category becomes slot -1 and is refused. An unknown module name becomes -1, the
    // value that empties a slot.
    return setCategoryModule(getCategoryId(category), getModuleId(module), update);
}

std::uint32_t CModularSkinnedMesh::setModuleCount(std::uint32_t count, bool update)
{
    const std::size_t old = m_modules.size();
    m_modules.resize(count);
    // Only shrinking calls for a rebuild: added slots are empty and contribute nothing to the
    // buffers. The result is that of updateBuffer(), or 0 if it did not run.
    if (update && count < old)
    {
        return updateBuffer(temporaryBuffersWanted());
    }
    return 0;
}

std::uint32_t CModularSkinnedMesh::setModule(std::uint32_t slot,
                                             const boost::intrusive_ptr<ISkinnedMesh>& mesh)
{
    // A slot out of range and a mesh already in place both return 0 without a rebuild.
    if (slot >= m_modules.size() || m_modules[slot].mesh == mesh)
    {
        return 0;
    }
    m_modules[slot].mesh = mesh;
    return updateBuffer(temporaryBuffersWanted());
}

std::uint32_t CModularSkinnedMesh::setModules(const boost::intrusive_ptr<ISkinnedMesh>* meshes,
                                              std::uint32_t count)
{
    // With a count of 0 the array must hold a mesh pointer for each existing slot. A null array
    // only resizes the slots and rebuilds.
    if (count == 0)
    {
        count = static_cast<std::uint32_t>(m_modules.size());
    }
    setModuleCount(count, false);
    for (std::uint32_t i = 0; meshes && i < count; ++i)
    {
        m_modules[i].mesh = meshes[i];
    }
    return updateBuffer(temporaryBuffersWanted());
}

bool CModularSkinnedMesh::mergeable(const scene::CMeshBuffer* buffer)
{
    if (!buffer || !buffer->vertexStreams || !buffer->primitiveStream.IndexBuffer)
    {
        return false;
    }
    const video::CPrimitiveStream& primitives = buffer->primitiveStream;
    // The index format and primitive type must match what merge() writes. A range of exactly 65536
    // vertices still fits, its last index being 65535.
    return primitives.IndexType == video::EIT_16BIT && primitives.PrimitiveType == video::EPT_TRIANGLES &&
           vertexRange(*buffer) > 0 && vertexRange(*buffer) <= MaxMergedVertices;
}

// Regroups everything from scratch, so buffer indices, and materials given through setMaterial(),
// do not survive it. Empty slots are skipped and only mesh buffer 0 of each module is used. A
// non-zero result is the failure code of merge(); the groups after the failing one are then left
// without a merged buffer.
std::uint32_t CModularSkinnedMesh::updateBuffer(bool useTemporaryBuffers)
{
    m_buffers.clear();
    // Running totals, with one element for each element of m_buffers at the same index. Each push
    // to m_buffers needs a push to both.
    std::vector<std::uint64_t> vertices;
    std::vector<std::uint64_t> indices;
    for (std::uint32_t i = 0; i < m_modules.size(); ++i)
    {
        const boost::intrusive_ptr<ISkinnedMesh>& mesh = m_modules[i].mesh;
        if (!mesh)
        {
            continue;
        }
        const boost::intrusive_ptr<video::CMaterial> material = mesh->getMaterial(0);
        const boost::intrusive_ptr<scene::CMeshBuffer> output = mesh->getMeshBuffer(0);
        // A module too large for 16-bit merged indices, or not drawn as
        // indexed triangles, keeps its own buffer.
        const bool merges = mesh->needOutputBuffer() && material && mergeable(output.get());
        if (merges)
        {
            const std::uint64_t n = vertexRange(*output);
            const std::uint64_t c = output->primitiveStream.IndexCount;
            std::size_t b = 0;
            // First fit: the module joins the earliest group with an equivalent material and
            // enough room. With equal materials and 40000, 30000 and 20000 vertices, the second
            // would make 70000 and opens a new group, while the third joins the first group at
            // 60000.
            for (; b < m_buffers.size(); ++b)
            {
                if (m_buffers[b].needsOutputBuffer && vertices[b] + n <= MaxMergedVertices &&
                    indices[b] + c <= MaxMergedIndices &&
                    areMaterialsEquivalent(*m_buffers[b].material, *material))
                {
                    break;
                }
            }
            if (b < m_buffers.size())
            {
                m_buffers[b].slots.push_back(static_cast<std::int32_t>(i));
                vertices[b] += n;
                indices[b] += c;
                continue;
            }
            vertices.push_back(n);
            indices.push_back(c);
        }
        else
        {
            // A total already above the limit, so that no later module fits here. The entry also
            // keeps the totals aligned with m_buffers.
            vertices.push_back(MaxMergedVertices + 1);
            indices.push_back(0);
        }
        SModularBuffer buffer;
        buffer.material = material;
        buffer.slots = {static_cast<std::int32_t>(i)};
        buffer.needsOutputBuffer = merges;
        m_buffers.push_back(std::move(buffer));
    }

    m_hasOutputBuffer = false;
    // Merging waits until grouping is complete, because merge() sizes its memory from the full
    // list of slots.
    for (SModularBuffer& buffer : m_buffers)
    {
        if (!buffer.needsOutputBuffer)
        {
            continue;
        }
        m_hasOutputBuffer = true;
        if (const std::uint32_t result = merge(buffer, useTemporaryBuffers))
        {
            return result;
        }
    }
    return 0;
}

// Expects the grouping just made by updateBuffer(): every listed slot has a mesh with a mergeable
// buffer, so neither is checked again.
std::uint32_t CModularSkinnedMesh::merge(SModularBuffer& buffer, bool useTemporaryBuffers)
{
    // Position is always included, even if the first pass does not ask for it, because skin()
    // gives up on a merged buffer without a position stream.
    const std::uint32_t mask = firstPassAttributeMask(buffer.material.get()) | (1u << video::EVA_POSITION);
    const boost::intrusive_ptr<video::CVertexStreams> streams = video::CVertexStreams::allocate(mask);
    const video::CMaterialRenderer* renderer = buffer.material->getMaterialRenderer().get();
    // The material's own driver comes first and the one given at construction is the fallback.
    // With neither, meshBuffer stays null, which skin() and onPrepareBufferForRendering() both
    // check for.
    video::IVideoDriver* driver = renderer && renderer->getDriver() ? renderer->getDriver() : m_driver;
    if (!streams || !driver)
    {
        return 0;
    }
    // Created with size 0; its memory follows once the stride and vertex count are known.
    buffer.vertexBuffer = driver->createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
    // With temporary buffers, positions and normals stay out of the shared layout, so the stride
    // covers only the attributes that are copied once.
    const std::uint32_t stride = streams->setupStreams(
        buffer.vertexBuffer, useTemporaryBuffers ? mask & ~ModularPositionNormal : mask);
    if (useTemporaryBuffers)
    {
        for (const video::E_VERTEX_ATTRIBUTE attribute : {video::EVA_POSITION, video::EVA_NORMAL})
        {
            // A material that uses no normals has no such stream, and getStream() then returns the
            // end marker, which must not be written to.
            video::SVertexStream* stream = streams->getStream(attribute);
            if (stream != streams->getStreamsEnd())
            {
                // Described as three floats but without memory. skin() does nothing for as long as
                // the position stream has no buffer.
                stream->Buffer = nullptr;
                stream->Offset = 0;
                stream->ValueType = video::EVAVT_FLOAT;
                stream->ComponentCount = 3;
                stream->Stride = 0;
            }
        }
    }

    // These 32-bit sums cannot overflow, as updateBuffer() capped each group at 65536 vertices and
    // 0x7FFFFFFF indices.
    std::uint32_t n = 0;
    std::uint32_t c = 0;
    for (const std::int32_t slot : buffer.slots)
    {
        const boost::intrusive_ptr<scene::CMeshBuffer> b = m_modules[slot].mesh->getMeshBuffer(0);
        n += vertexRange(*b);
        c += b->primitiveStream.IndexCount;
    }
    streams->VertexCount = n;
    video::CPrimitiveStream primitives;
    primitives.IndexBuffer = driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
    primitives.Offset = 0;
    primitives.IndexCount = c;
    primitives.VertexStart = 0;
    primitives.VertexEnd = n;
    primitives.IndexType = video::EIT_16BIT;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    buffer.meshBuffer = new scene::CMeshBuffer(streams, primitives);

    // Both fit: at most 65536 vertices of a 16-bit stride, 2^31 indices.
    const std::uint32_t vertexBytes = n * stride;
    const std::uint32_t indexBytes = 2 * c;
    // setAllocationPolicy() takes any integer. A value outside the enum allocates nothing here,
    // and the size check after the switch then makes the buffer draw no indices.
    switch (m_allocationPolicy)
    {
    case EAP_GROW:
        buffer.reallocate(vertexBytes, indexBytes, false);
        break;
    case EAP_EXACT:
        buffer.reallocate(vertexBytes, indexBytes, true);
        break;
    case EAP_FIXED_CAPACITY:
    {
        const std::uint32_t vertexCapacity = buffer.vertexBuffer->getSize();
        const std::uint32_t indexCapacity = primitives.IndexBuffer->getSize();
        if (vertexCapacity < vertexBytes || indexCapacity < indexBytes)
        {
            const bool vertexShort = vertexCapacity < vertexBytes;
            char message[96];
            // When both memories are too small, the message reports the vertex sizes.
            std::snprintf(message, sizeof(message), "failed to allocate buffer of size %u (max set to %u)",
                          vertexShort ? vertexBytes : indexBytes,
                          vertexShort ? vertexCapacity : indexCapacity);
            os::Printer::log("updateBuffer", message, ELL_ERROR);
            return AllocationFailed;
        }
        break;
    }
    default:
        break;
    }

    video::IBuffer& indexBuffer = *buffer.meshBuffer->primitiveStream.IndexBuffer;
    if (indexBuffer.getSize() < indexBytes || (stride > 0 && buffer.vertexBuffer->getSize() < vertexBytes))
    {
        // Memory smaller than the merge needs, kept by the policy: nothing
        // is written past it.
        buffer.meshBuffer->primitiveStream.IndexCount = 0;
        return 0;
    }
    auto* out = static_cast<std::uint16_t*>(indexBuffer.map(video::EBMA_WRITE_CLIENT));
    std::uint32_t base = 0;
    std::uint32_t written = 0;
    // Positions and normals are left out because skin() writes them; the other attributes do not
    // change between draws and are copied only here.
    const std::uint32_t copied = mask & ~ModularPositionNormal;
    for (const std::int32_t slot : buffer.slots)
    {
        const boost::intrusive_ptr<scene::CMeshBuffer> b = m_modules[slot].mesh->getMeshBuffer(0);
        const video::CPrimitiveStream& own = b->primitiveStream;
        const std::uint32_t first = own.VertexStart;
        const std::uint32_t count = vertexRange(*b);
        // The range's end is excluded: first + count copies the module's
        // last vertex too.
        streams->copyStreams(*b->vertexStreams, first, first + count, base, copied);
        // Indices are rebased by base - first, the place the skinning
        // writes the module's vertex `first` to.
        const std::uint64_t ownBytes = std::uint64_t{own.Offset} + std::uint64_t{own.IndexCount} * 2;
        // The module's index data is read only if all of it lies inside its buffer. Otherwise
        // every index becomes base, giving triangles without area while the index count stays as
        // announced.
        const auto* in =
            ownBytes <= own.IndexBuffer->getSize()
                ? static_cast<const std::uint8_t*>(own.IndexBuffer->map(video::EBRMA_READ_CLIENT))
                : nullptr;
        // With base 100, first 20 and count 30, index 25 becomes 105, while 60 is out of range and
        // becomes 100. The result fits 16 bits because a group has at most 65536 vertices.
        for (std::uint32_t k = 0; out && k < own.IndexCount; ++k)
        {
            std::uint16_t index = 0;
            if (in)
            {
                // Copied bytewise, since the stream's offset need not be a multiple of 2.
                std::memcpy(&index, in + own.Offset + 2 * std::size_t{k}, 2);
            }
            // An index outside the module's range would land in another
            // module: it collapses onto the module's first vertex.
            out[written++] = static_cast<std::uint16_t>(
                in && index >= first && index - first < count ? base + index - first : base);
        }
        if (in)
        {
            own.IndexBuffer->unmap();
        }
        // Advances by the vertex range, not by the vertices actually indexed; skin() takes the
        // same steps.
        base += count;
    }
    if (out)
    {
        indexBuffer.unmap();
    }
    return 0;
}

// A merged group returns its own buffer, which is null if merge() found no streams or driver. A
// module kept apart returns whatever its slot holds now, so the result can change without an
// update.
boost::intrusive_ptr<scene::CMeshBuffer> CModularSkinnedMesh::getMeshBuffer(std::uint32_t index) const
{
    if (index >= m_buffers.size())
    {
        return nullptr;
    }
    const SModularBuffer& buffer = m_buffers[index];
    if (buffer.needsOutputBuffer)
    {
        return buffer.meshBuffer;
    }
    ISkinnedMesh* mesh = slotMesh(buffer.slots.front());
    return mesh ? mesh->getMeshBuffer(0) : nullptr;
}

boost::intrusive_ptr<video::CMaterial> CModularSkinnedMesh::getMaterial(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].material : nullptr;
}

// Null until setMaterial() supplies a map, because updateBuffer() does not fill it in.
boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
CModularSkinnedMesh::getMaterialVertexAttributeMap(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].attributeMap : nullptr;
}

// Changes only what this buffer reports and draws with. The modules keep their own materials and
// the grouping is not redone, so the next updateBuffer() replaces both values.
void CModularSkinnedMesh::setMaterial(std::uint32_t index,
                                      const boost::intrusive_ptr<video::CMaterial>& material,
                                      const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map)
{
    if (index < m_buffers.size())
    {
        m_buffers[index].material = material;
        m_buffers[index].attributeMap = map;
    }
}

const core::aabbox3d<float>& CModularSkinnedMesh::getBoundingBox() const
{
    if (m_boundingBoxDirty)
    {
        // The box is computed on first request after a change, which is why a const getter has to
        // modify the object.
        const_cast<CModularSkinnedMesh*>(this)->computeBoundingBox();
    }
    return m_box;
}

// The first mesh's box replaces the old one, so the box can shrink again; the others extend it by
// their two corners. With no mesh at all the previous box stays, at first the one from -1 to 1.
void CModularSkinnedMesh::computeBoundingBox()
{
    bool first = true;
    for (const SModule& module : m_modules)
    {
        if (!module.mesh)
        {
            continue;
        }
        const core::aabbox3d<float>& box = module.mesh->getBoundingBox();
        if (first)
        {
            m_box = box;
            first = false;
        }
        else
        {
            m_box.addInternalPoint(box.maxEdge);
            m_box.addInternalPoint(box.minEdge);
        }
    }
    m_boundingBoxDirty = false;
}

void CModularSkinnedMesh::onAnimate(std::uint32_t timeMs)
{
    for (const SModule& module : m_modules)
    {
        if (module.mesh)
        {
            module.mesh->onAnimate(timeMs);
        }
    }
    // Animation can move the modules' boxes, so the combined one is recomputed when next asked
    // for.
    m_boundingBoxDirty = true;
}

void CModularSkinnedMesh::updateTechnique(std::uint32_t index)
{
    if (index >= m_buffers.size())
    {
        return;
    }
    for (const std::int32_t slot : m_buffers[index].slots)
    {
        if (ISkinnedMesh* mesh = slotMesh(slot))
        {
            mesh->updateTechnique(0);
        }
    }
}

// For a merged group, each module skins its buffer 0 directly into its part of the merged streams,
// with no intermediate copy. For a module kept apart, the call is simply passed on.
void CModularSkinnedMesh::skin(std::uint32_t index)
{
    if (index >= m_buffers.size())
    {
        return;
    }
    SModularBuffer& buffer = m_buffers[index];
    if (!buffer.needsOutputBuffer)
    {
        for (const std::int32_t slot : buffer.slots)
        {
            if (ISkinnedMesh* mesh = slotMesh(slot))
            {
                mesh->skin(0);
            }
        }
        return;
    }
    if (!buffer.meshBuffer)
    {
        // Left unmerged by a failed allocation.
        return;
    }
    video::CVertexStreams& merged = *buffer.meshBuffer->vertexStreams;
    const video::SVertexStream* position = merged.getStream(video::EVA_POSITION);
    if (position == merged.getStreamsEnd() || !position->Buffer)
    {
        return;
    }
    const video::SVertexStream* normal = merged.getStream(video::EVA_NORMAL);
    // A normal stream without memory is treated as absent, so that no module is pointed at a null
    // buffer.
    if (normal != merged.getStreamsEnd() && !normal->Buffer)
    {
        normal = merged.getStreamsEnd();
    }
    // One mapping for the whole call: every module writes into it.
    position->Buffer->map(video::EBMA_WRITE_CLIENT);
    // Must follow the layout of merge(): modules of 100 and 50 vertices take merged vertices 0 to
    // 99 and 100 to 149. A different step here would pair positions with another module's indices
    // and texture coordinates.
    std::uint32_t base = 0;
    for (const std::int32_t slot : buffer.slots)
    {
        if (!slotMesh(slot))
        {
            continue;
        }
        ISkinnedMesh& mesh = *slotMesh(slot);
        // Comes before needOutputBuffer() is asked and before any stream is redirected.
        mesh.updateTechnique(0);
        const boost::intrusive_ptr<scene::CMeshBuffer> own =
            mesh.needOutputBuffer() ? mesh.getMeshBuffer(0) : nullptr;
        if (!own)
        {
            mesh.skin(0);
            continue;
        }
        video::CVertexStreams& streams = *own->vertexStreams;
        const std::uint32_t first = own->primitiveStream.VertexStart;
        video::SVertexStream* ownPosition = streams.getStream(video::EVA_POSITION);
        video::SVertexStream* ownNormal = streams.getStream(video::EVA_NORMAL);
        // Without a position stream there is nothing to redirect, but the module's range still
        // takes up room in the merged buffer, so base moves on.
        if (ownPosition == streams.getStreamsEnd())
        {
            mesh.skin(0);
            base += vertexRange(*own);
            continue;
        }
        // The module's streams are changed in place and put back after skinning, so that between
        // calls they again describe the module's own memory.
        const video::SVertexStream savedPosition = *ownPosition;
        redirect(*ownPosition, *position, base, first);
        // Normals are redirected only if both sides have them.
        const bool normals = ownNormal != streams.getStreamsEnd() && normal != merged.getStreamsEnd();
        video::SVertexStream savedNormal;
        if (normals)
        {
            savedNormal = *ownNormal;
            redirect(*ownNormal, *normal, base, first);
        }
        mesh.skin(0);
        base += vertexRange(*own);
        *ownPosition = savedPosition;
        if (normals)
        {
            *ownNormal = savedNormal;
        }
    }
    position->Buffer->unmap();
}

// Has three cases: a merged group gets process memory and is skinned into it, a CPU module kept
// apart does all of this itself, and any other module needs only skin() at the render step.
std::uint32_t CModularSkinnedMesh::onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step,
                                                               video::IVideoDriver* driver,
                                                               std::uint32_t index)
{
    // With skinning off nothing is requested or written, and the buffer is drawn as it stands.
    if (!m_skinningEnabled)
    {
        return EPR_READY;
    }
    if (index >= m_buffers.size())
    {
        return video::EDAR_NO_BUFFER;
    }
    SModularBuffer& buffer = m_buffers[index];
    if (!buffer.needsOutputBuffer)
    {
        ISkinnedMesh* mesh = slotMesh(buffer.slots.front());
        if (!mesh)
        {
            return video::EDAR_NO_BUFFER;
        }
        if (mesh->needOutputBuffer())
        {
            // A CPU module kept apart prepares and skins its own buffer.
            return mesh->onPrepareBufferForRendering(step, driver, 0);
        }
        if (step == EPBS_RENDER)
        {
            skin(index);
        }
        return EPR_READY;
    }
    if (!buffer.meshBuffer)
    {
        return video::EDAR_NO_BUFFER;
    }
    scene::CMeshBuffer& merged = *buffer.meshBuffer;
    const std::uint32_t mask = firstPassAttributeMask(buffer.material.get()) & ModularPositionNormal;
    // The register step asks for binding memory and any other step for scratch memory. Only the
    // positions and normals that the first pass uses are requested.
    const std::uint32_t r = driver->getProcessBuffer(
        step == EPBS_REGISTER ? video::EPBT_BINDING : video::EPBT_SCRATCH, merged.primitiveStream.VertexStart,
        merged.primitiveStream.VertexEnd, mask, *merged.vertexStreams, &merged.binding, false);
    // Skinning has to follow the request, since skin() writes through the merged streams handed to
    // it. Without the in-use bit, nothing is skinned.
    if ((r & EPR_IN_USE) != 0)
    {
        // The flags cover only the first PreparedFlagCount buffers; a later one is still skinned
        // but not recorded as prepared.
        if (index < PreparedFlagCount)
        {
            m_preparedBuffers.set(index);
        }
        skin(index);
    }
    return r;
}

// Mirrors the cases of onPrepareBufferForRendering(): a CPU module kept apart releases the memory
// it prepared itself, and everything else goes to the base class.
void CModularSkinnedMesh::releaseProcessBuffer(video::IVideoDriver* driver, std::uint32_t index)
{
    if (index < m_buffers.size() && !m_buffers[index].needsOutputBuffer)
    {
        ISkinnedMesh* mesh = slotMesh(m_buffers[index].slots.front());
        if (!mesh)
        {
            return;
        }
        if (mesh->needOutputBuffer())
        {
            mesh->releaseProcessBuffer(driver, 0);
            return;
        }
    }
    ISkinnedMesh::releaseProcessBuffer(driver, index);
}

void CModularSkinnedMesh::setIsSkinningEnabled(bool enabled)
{
    for (const SModule& module : m_modules)
    {
        if (module.mesh)
        {
            module.mesh->setIsSkinningEnabled(enabled);
        }
    }
    // The modules always take the new setting, but this mesh's own flag follows only while buffer
    // 0 is prepared. Otherwise it keeps its value, and onPrepareBufferForRendering() goes on as
    // before.
    if (isBufferPrepared(0))
    {
        m_skinningEnabled = enabled;
    }
}

} // namespace travik::collada
