/*
 * Declares a cache that holds named meshes through reference-counted pointers and finds them by
 * name, by index or by the mesh object. Several methods come in two forms, one for an animated
 * mesh and one for a plain mesh, which is matched against frame 0 of the entries. A mesh handed
 * out is shared with the caller and survives its removal here, while a name handed out is only
 * borrowed from its entry.
 */
#pragma once

#include "engine/core/memory/SAllocator.h"
#include "engine/scene/IMeshCache.h"

#include <string>
#include <vector>

namespace travik::video
{
class IVideoDriver;
}

namespace travik::scene
{

class CMesh;

// Entries sorted by name, bytes compared as signed values, shorter prefix
// first. addMesh stores the lower-cased name; setMeshFilename stores the name
// as given, so a name set with capitals is no longer found by name.
class CMeshCache : public IMeshCache
{
public:
    // The driver builds the added shapes; no reference is held.
    explicit CMeshCache(video::IVideoDriver* driver) : m_driver(driver) {}
    // Drops the cache's references only; a mesh still held elsewhere lives on.
    ~CMeshCache() override { clear(); }

    void addMesh(const char* name, const boost::intrusive_ptr<IAnimatedMesh>& mesh) override;
    void removeMesh(const IAnimatedMesh* mesh) override;
    void removeMesh(const IMesh* mesh) override;
    std::uint32_t getMeshCount() const override { return static_cast<std::uint32_t>(m_entries.size()); }
    std::int32_t getMeshIndex(const IAnimatedMesh* mesh) const override;
    std::int32_t getMeshIndex(const IMesh* mesh) const override;
    // Null for an index past the end. An index is a place in the sorted order, so a loop that
    // adds, renames or removes entries must not count on it.
    boost::intrusive_ptr<IAnimatedMesh> getMeshByIndex(std::uint32_t index) override;
    boost::intrusive_ptr<IAnimatedMesh> getMeshByFilename(const char* name) override;
    // Points to the entry's own text, so copy it before the cache changes; null when there is no
    // such entry.
    const char* getMeshFilename(std::uint32_t index) const override;
    const char* getMeshFilename(const IAnimatedMesh* mesh) const override;
    const char* getMeshFilename(const IMesh* mesh) const override;
    // Returns false when the index or the mesh is not in the cache, and true once the name is
    // stored. Whether another entry has that name is not checked.
    bool setMeshFilename(std::uint32_t index, const char* name) override;
    bool setMeshFilename(const IAnimatedMesh* mesh, const char* name) override;
    bool setMeshFilename(const IMesh* mesh, const char* name) override;
    // An entry that has the name but holds no mesh counts as not loaded.
    bool isMeshLoaded(const char* name) override { return getMeshByFilename(name) != nullptr; }
    void clear() override { m_entries.clear(); }
    // Entries that hold no mesh go as well.
    void clearUnusedMeshes() override;

    // As with the other shape methods below, a null name or a failed build gives null, and a name
    // that already has a mesh returns that mesh.
    boost::intrusive_ptr<IAnimatedMesh>
    addHillPlaneMesh(std::uint32_t format, const char* name, const core::dimension2d<float>& tileSize,
                     const core::dimension2d<std::uint32_t>& tileCount,
                     const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map, float hillHeight,
                     const core::dimension2d<float>& hillCount,
                     const core::dimension2d<float>& textureRepeatCount) override;
    boost::intrusive_ptr<IAnimatedMesh>
    addTerrainMesh(const char* name, const boost::intrusive_ptr<video::CImage>& texture,
                   const boost::intrusive_ptr<video::CImage>& heightmap, const core::dimension2d<float>& stretchSize,
                   float maxHeight, const core::dimension2d<std::int32_t>& defaultVertexBlockSize) override;
    boost::intrusive_ptr<IAnimatedMesh> addArrowMesh(std::uint32_t format, const char* name, video::SColor shaftColor,
                                                     video::SColor headColor, std::uint32_t shaftSegments,
                                                     std::uint32_t headSegments, float totalHeight,
                                                     float shaftHeight, float shaftRadius,
                                                     float headRadius) override;
    boost::intrusive_ptr<IAnimatedMesh> addSphereMesh(std::uint32_t format, const char* name, float radius,
                                                      std::uint32_t segmentsAround,
                                                      std::uint32_t segmentsPoleToPole) override;

private:
    using Name = std::basic_string<char, std::char_traits<char>, core::SAllocator<char>>;

    struct MeshEntry
    {
        Name Key;
        boost::intrusive_ptr<IAnimatedMesh> Mesh;

        // Orders by Key alone; the mesh plays no part.
        bool operator<(const MeshEntry& other) const;
    };

    // Defined in the source file, so it can be used only there; Build is a callable that returns
    // the new mesh, or null on failure.
    template <class Build> boost::intrusive_ptr<IAnimatedMesh> addBuilt(const char* name, Build build);
    // First entry whose mesh is that very object, or whose frame 0 is.
    std::int32_t findAnimated(const IAnimatedMesh* mesh) const;
    std::int32_t findFrame(const IMesh* mesh) const;
    bool rename(std::int32_t index, const char* name);
    // Has to follow each change that adds an entry or alters a Key.
    void sortEntries();

    // Sorted by Key between calls; an unsorted vector would make getMeshByFilename miss entries
    // that are there.
    std::vector<MeshEntry, core::SAllocator<MeshEntry>> m_entries;
    // Must still be alive whenever a shape is added.
    video::IVideoDriver* m_driver;
};

} // namespace travik::scene
