/*
 * Keeps animated meshes under names in one vector that stays sorted, so a lookup by name is a
 * binary search while a lookup by mesh pointer scans from the front. Adding and renaming sort
 * again, and removal closes the gap, so an index is good only until the next change. The shape
 * builders share one path: look the name up, build on a miss, wrap the result as a one-frame
 * animated mesh and add it. Names returned as C strings point into the entries and do not outlive
 * a change to them.
 */
#include "engine/scene/CMeshCache.h"

#include "engine/core/heapsort.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/SAnimatedMesh.h"

#include <algorithm>
#include <cstring>

namespace travik::scene
{
namespace
{

// Bytes compared as signed values up to the shorter length; a prefix first.
bool nameLess(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    const std::size_t common = std::min(aLength, bLength);
    for (std::size_t i = 0; i < common; ++i)
    {
        // The cast fixes the order whatever the sign of plain char is: byte 0xE9 reads as -23 and
        // sorts before 'a' (97).
        const auto x = static_cast<signed char>(a[i]);
        const auto y = static_cast<signed char>(b[i]);
        if (x != y)
        {
            return x < y;
        }
    }
    // With no difference in the common part the length decides: "tree" sorts before "tree2". Equal
    // names give false both ways, which getMeshByFilename uses as its test for a match.
    return aLength < bLength;
}

// Changes only A to Z, whatever the locale, so "Rock.B3D" becomes "rock.b3d" and bytes outside
// ASCII stay as they are. The name must not be null, because the string constructor reads it.
template <class String> String lowerCased(const char* name)
{
    String key(name);
    for (char& c : key)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

} // namespace

bool CMeshCache::MeshEntry::operator<(const MeshEntry& other) const
{
    return nameLess(Key.data(), Key.size(), other.Key.data(), other.Key.size());
}

void CMeshCache::sortEntries()
{
    if (m_entries.size() >= 2)
    {
        // Heapsort is not stable, so entries with equal names may come out in either order.
        core::heapsort(m_entries.data(), static_cast<int>(m_entries.size()));
    }
}

void CMeshCache::addMesh(const char* name, const boost::intrusive_ptr<IAnimatedMesh>& mesh)
{
    // A name that is already present is not replaced: the new mesh becomes a second entry, and a
    // lookup returns whichever of the two the sort puts first.
    m_entries.push_back({lowerCased<Name>(name), mesh});
    sortEntries();
}

boost::intrusive_ptr<IAnimatedMesh> CMeshCache::getMeshByFilename(const char* name)
{
    const Name key = lowerCased<Name>(name);
    const auto less = [](const MeshEntry& entry, const Name& wanted) {
        return nameLess(entry.Key.data(), entry.Key.size(), wanted.data(), wanted.size());
    };
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), key, less);
    // lower_bound stops at the first key that is not less than the wanted one, so the reverse test
    // is needed to tell a match. With the keys "box" and "tree", a search for "car" stops at
    // "tree"; "car" is less than "tree", so nothing is found.
    if (found == m_entries.end() || nameLess(key.data(), key.size(), found->Key.data(), found->Key.size()))
    {
        return nullptr;
    }
    return found->Mesh;
}

boost::intrusive_ptr<IAnimatedMesh> CMeshCache::getMeshByIndex(std::uint32_t index)
{
    return index < m_entries.size() ? m_entries[index].Mesh : nullptr;
}

const char* CMeshCache::getMeshFilename(std::uint32_t index) const
{
    return index < m_entries.size() ? m_entries[index].Key.c_str() : nullptr;
}

std::int32_t CMeshCache::findAnimated(const IAnimatedMesh* mesh) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        if (m_entries[i].Mesh.get() == mesh)
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t CMeshCache::findFrame(const IMesh* mesh) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        // Asks for frame 0 with the same arguments as CMeshSceneNode does when it takes its mesh
        // from a loaded one, so the node's mesh can be traced back to its name. Entries without a
        // mesh are skipped.
        if (m_entries[i].Mesh != nullptr && m_entries[i].Mesh->getMesh(0, 255, -1, -1).get() == mesh)
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t CMeshCache::getMeshIndex(const IAnimatedMesh* mesh) const
{
    return findAnimated(mesh);
}

std::int32_t CMeshCache::getMeshIndex(const IMesh* mesh) const
{
    return findFrame(mesh);
}

const char* CMeshCache::getMeshFilename(const IAnimatedMesh* mesh) const
{
    const std::int32_t index = findAnimated(mesh);
    return index >= 0 ? m_entries[static_cast<std::size_t>(index)].Key.c_str() : nullptr;
}

const char* CMeshCache::getMeshFilename(const IMesh* mesh) const
{
    const std::int32_t index = findFrame(mesh);
    return index >= 0 ? m_entries[static_cast<std::size_t>(index)].Key.c_str() : nullptr;
}

bool CMeshCache::rename(std::int32_t index, const char* name)
{
    // The find methods pass their -1 straight in here, so the sign is tested before the cast to an
    // unsigned type.
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
    {
        return false;
    }
    m_entries[static_cast<std::size_t>(index)].Key = name;
    // The binary search relies on the key order, so a changed key needs a new sort; the entry may
    // have another index afterwards.
    sortEntries();
    return true;
}

bool CMeshCache::setMeshFilename(std::uint32_t index, const char* name)
{
    // The bound is tested while the index is still unsigned, before the cast could turn a huge
    // value negative.
    return index < m_entries.size() && rename(static_cast<std::int32_t>(index), name);
}

bool CMeshCache::setMeshFilename(const IAnimatedMesh* mesh, const char* name)
{
    return rename(findAnimated(mesh), name);
}

bool CMeshCache::setMeshFilename(const IMesh* mesh, const char* name)
{
    return rename(findFrame(mesh), name);
}

void CMeshCache::removeMesh(const IAnimatedMesh* mesh)
{
    // Without the null test a null argument would match the first entry that holds no mesh, and
    // that entry would be erased.
    const std::int32_t index = mesh != nullptr ? findAnimated(mesh) : -1;
    if (index >= 0)
    {
        // Erasing leaves the rest in order, so no sort follows.
        m_entries.erase(m_entries.begin() + index);
    }
}

void CMeshCache::removeMesh(const IMesh* mesh)
{
    const std::int32_t index = mesh != nullptr ? findFrame(mesh) : -1;
    if (index >= 0)
    {
        m_entries.erase(m_entries.begin() + index);
    }
}

void CMeshCache::clearUnusedMeshes()
{
    // A count of 1 means that the cache's own pointer is the last one. A mesh entered under two
    // names counts at least 2, so both of its entries stay.
    std::erase_if(m_entries,
                  [](const MeshEntry& entry) { return entry.Mesh == nullptr || entry.Mesh->getReferenceCount() == 1; });
}

template <class Build> boost::intrusive_ptr<IAnimatedMesh> CMeshCache::addBuilt(const char* name, Build build)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    // An entry under this name wins: the build is not run, and the shape arguments of the call
    // have no effect even if they differ from those used before.
    if (boost::intrusive_ptr<IAnimatedMesh> cached = getMeshByFilename(name))
    {
        return cached;
    }
    boost::intrusive_ptr<CMesh> built = build();
    if (built == nullptr)
    {
        return nullptr;
    }
    // The cache holds animated meshes only, so the static shape becomes the single frame of one.
    // The box is recalculated after the frame is in and before the mesh is stored.
    boost::intrusive_ptr<SAnimatedMesh> animated(new SAnimatedMesh);
    animated->addFrame(built);
    animated->recalculateBoundingBox();
    addMesh(name, animated);
    return animated;
}

boost::intrusive_ptr<IAnimatedMesh>
CMeshCache::addHillPlaneMesh(std::uint32_t format, const char* name, const core::dimension2d<float>& tileSize,
                             const core::dimension2d<std::uint32_t>& tileCount,
                             const boost::intrusive_ptr<video::CMaterial>& material,
                             const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map, float hillHeight,
                             const core::dimension2d<float>& hillCount,
                             const core::dimension2d<float>& textureRepeatCount)
{
    // Capturing by reference is enough, because addBuilt runs the lambda, if at all, before it
    // returns.
    return addBuilt(name, [&] {
        return createHillPlaneMesh(format, m_driver, tileSize, tileCount, material, map, hillHeight, hillCount,
                                   textureRepeatCount);
    });
}

boost::intrusive_ptr<IAnimatedMesh>
CMeshCache::addTerrainMesh(const char* name, const boost::intrusive_ptr<video::CImage>& texture,
                           const boost::intrusive_ptr<video::CImage>& heightmap,
                           const core::dimension2d<float>& stretchSize, float maxHeight,
                           const core::dimension2d<std::int32_t>& defaultVertexBlockSize)
{
    return addBuilt(name, [&] {
        return createTerrainMesh(texture, heightmap, stretchSize, maxHeight, m_driver, defaultVertexBlockSize,
                                 false);
    });
}

boost::intrusive_ptr<IAnimatedMesh> CMeshCache::addArrowMesh(std::uint32_t format, const char* name,
                                                             video::SColor shaftColor, video::SColor headColor,
                                                             std::uint32_t shaftSegments, std::uint32_t headSegments,
                                                             float totalHeight, float shaftHeight, float shaftRadius,
                                                             float headRadius)
{
    return addBuilt(name, [&] {
        // The creator takes the segment counts first and the colours last, unlike this method, so
        // the arguments must not be passed on in their own order.
        return createArrowMesh(format, m_driver, shaftSegments, headSegments, totalHeight, shaftHeight, shaftRadius,
                               headRadius, shaftColor, headColor);
    });
}

boost::intrusive_ptr<IAnimatedMesh> CMeshCache::addSphereMesh(std::uint32_t format, const char* name, float radius,
                                                              std::uint32_t segmentsAround,
                                                              std::uint32_t segmentsPoleToPole)
{
    return addBuilt(name,
                    [&] { return createSphereMesh(format, m_driver, radius, segmentsAround, segmentsPoleToPole); });
}

} // namespace travik::scene
