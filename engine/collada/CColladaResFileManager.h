#pragma once

#include "engine/collada/CImageView.h"
#include "engine/collada/SColladaRecords.h"
#include "engine/collada/animation/SColladaAnimationAccessor.h"
#include "engine/core/IReferenceCounted.h"
#include "engine/core/coreUtil.h"
#include "engine/io/archive/ResFile.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace travik::io
{
class IFileSystem;
class IReadFile;
} // namespace travik::io

namespace travik::video
{
class CTextureManager;
class IBuffer;
class ITexture;
} // namespace travik::video

namespace travik::scene
{
class CMeshBuffer;
} // namespace travik::scene

namespace travik::collada
{

class CResFile;

// Streams a resource container out of an engine read file.
class CResFileReader : public res::FileReader
{
public:
    explicit CResFileReader(io::IReadFile* file) : m_file(file) {}
    long tell() override;
    int read(void* buffer, unsigned int size) override;
    bool seek(long offset, bool relative) override;
    long getSize() override;

private:
    io::IReadFile* m_file;
};

// Finds the texture of an image record; the game installs its own.
class CResFactory
{
public:
    virtual ~CResFactory() = default;
    virtual boost::intrusive_ptr<video::ITexture> getTexture(CResFile* file, const core::stringc& folder,
                                                             io::IReadFile* readFile,
                                                             video::CTextureManager* textures,
                                                             const SImage* image);
    boost::intrusive_ptr<video::ITexture> getTextureImpl(const core::stringc& folder, io::IReadFile* readFile,
                                                         video::CTextureManager* textures,
                                                         const char* fileName, const char* textureName);
};

// An effect that a material record uses: in this database or in another one,
// whose file the link keeps loaded.
struct SEffectLink
{
    boost::intrusive_ptr<CResFile> file;
    const SEffect* effect = nullptr;
};

// One loaded database image. The image is read only; whatever the system
// derives from it at run time (textures, resolved references, the post-load
// state) lives in the tables of this object.
class CResFile : public IReferenceCounted
{
public:
    CResFile(const core::stringc& path, io::IReadFile* file, bool inMemory);
    ~CResFile() override;

    const core::stringc& getPath() const { return m_path; }
    res::File& getContainer() { return m_container; }
    const res::File& getContainer() const { return m_container; }
    // The root record; null when the image was refused.
    const SCollada* getRoot() const { return m_root; }

    // The typed accessor through which every stored reference is read: null
    // (or empty) for a null reference or one whose records do not fit.
    template <class T> const T* get(Ref<T> ref, std::uint32_t count = 1) const
    {
        return m_view.get(ref, count);
    }
    template <class T> std::span<const T> get(const Vector<T>& v) const { return m_view.get(v); }
    const char* getString(String ref) const { return m_view.getString(ref); }
    const CImageView& getView() const { return m_view; }
    // The index of a record of one of the root's vectors, -1 when it is none.
    template <class T> std::int32_t indexOf(const Vector<T>& v, const T* record) const
    {
        const std::span<const T> all = get(v);
        if (all.empty() || record < all.data() || record >= all.data() + all.size())
        {
            return -1;
        }
        return static_cast<std::int32_t>(record - all.data());
    }

    // The first record of a library whose id equals the text. Large
    // libraries are searched through an index built on first use, which keeps
    // the first of several records with one id.
    template <class T> const T* findById(const Vector<T>& library, const char* id) const
    {
        const std::span<const T> records = get(library);
        if (!id || records.empty())
        {
            return nullptr;
        }
        if (records.size() < kIndexedLibrary)
        {
            for (const T& record : records)
            {
                const char* text = getString(record.id);
                if (text && std::strcmp(text, id) == 0)
                {
                    return &record;
                }
            }
            return nullptr;
        }
        const IdIndex& index = indexOf(records.data(), records.size(), sizeof(T), offsetof(T, id));
        const auto found = index.find(std::string_view(id));
        return found == index.end() ? nullptr : &records[found->second];
    }

    bool isPostLoaded() const { return m_postLoaded; }
    // The full path of the file when data stays on disk for streaming, else null.
    const char* getFileName() const { return m_fileName.empty() ? nullptr : m_fileName.c_str(); }

    // Run-time values.
    video::ITexture* getTexture(const SImage* image) const;
    const SEffectLink& getEffect(const SMaterial* material) const;
    // The image a sampler cell names, null for none.
    const SImage* getSamplerImage(Ref<std::int32_t> cell) const;
    // The geometry that target `index` of a morph controller names, or null.
    const SGeometry* getMorphTarget(const SController* controller, std::uint32_t index) const;
    // The first instance of the node that a mesh-rendering emitter names.
    const SInstanceEntry* getEmitterInstance(const SEmitter* emitter) const;
    const SInstanceEntry* getEmitterInstance(const STNPSEmitter* emitter) const;
    // The run-time view of an animation, with the shared track chosen for it
    // at load (null when it is not animated), or null for no animation of
    // this file.
    const SAnimationInfo* getAnimationInfo(const SAnimation* animation) const;
    // The resolved key data of a segment whose block lies in the image, else
    // null.
    const CAnimationKeyData* getKeyData(const SAnimationSegment* segment) const;
    // The instance materials registered for release at unload, newest first.
    void linkInstanceMaterial(const SInstanceMaterial* binding);
    const std::vector<const SInstanceMaterial*>& getInstanceMaterials() const { return m_instanceMaterials; }
    // The vertex attribute map kept for a material binding until unload.
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap> getAttributeMap(const SInstanceMaterial* binding) const;
    void setAttributeMap(const SInstanceMaterial* binding,
                         boost::intrusive_ptr<video::CMaterialVertexAttributeMap> map);

    // The hardware buffer made for a vertex block, a vertex source or a mesh
    // buffer's indices, shared by every mesh built from the record.
    video::IBuffer* getBuffer(const void* record) const;
    void setBuffer(const void* record, boost::intrusive_ptr<video::IBuffer> buffer);
    // The mesh buffer shared by the meshes built with sharing from a record.
    scene::CMeshBuffer* getMeshBuffer(const void* record) const;
    void setMeshBuffer(const void* record, boost::intrusive_ptr<scene::CMeshBuffer> buffer);

    void releaseObjects();
    // Frees the removable segments whose kind word shares a bit with the set
    // (all of them when they share one allocation); references into a freed
    // segment read as null afterwards, and the cached buffers made over their
    // data keep a copy of their own (or only their driver copy).
    void releaseRemovableBuffer(std::uint8_t kinds);
    // A buffer whose data lies in the image: drops its client data when the
    // driver has a current copy, else copies the data into memory of its own.
    static void releaseRemovableBuffer(boost::intrusive_ptr<video::IBuffer>& buffer);
    // Drops the reference; another holder is left with no data of the image
    // (only the driver copy's size, or nothing).
    static void releaseBuffer(boost::intrusive_ptr<video::IBuffer>& buffer);

private:
    friend class CResFileManager;

    static constexpr std::size_t kIndexedLibrary = 32;
    using IdIndex = std::unordered_map<std::string_view, std::uint32_t>;
    const IdIndex& indexOf(const void* records, std::size_t count, std::size_t size,
                           std::size_t idOffset) const;

    static bool hasCurrentDriverCopy(const video::IBuffer& buffer);
    bool load(io::IReadFile* file, bool inMemory);
    void setTexture(std::uint32_t image, boost::intrusive_ptr<video::ITexture> texture);
    void resolveEffects(const SCollada& root);
    void resolveSamplers(std::span<const SNewParam> params, std::int32_t dimensionCount);
    void resolveSampler(Ref<std::uint32_t> value, std::uint32_t elements);
    void resolveMorphTargets(const SCollada& root);
    void resolveEmitters(const SCollada& root);
    void resolveAnimations(const SCollada& root);

    core::stringc m_path;
    // The file whose memory holds the image when it was relocated in place;
    // it outlives the container.
    boost::intrusive_ptr<io::IReadFile> m_heldFile;
    // The image when it was copied out of a file held in memory.
    std::unique_ptr<std::uint32_t[]> m_copy;
    res::File m_container;
    CImageView m_view;
    const SCollada* m_root = nullptr;
    bool m_postLoaded = false;
    core::stringc m_fileName;
    std::vector<boost::intrusive_ptr<video::ITexture>> m_textures;
    std::vector<SEffectLink> m_effects;
    // Sorted by the cell's stored reference once every cell is resolved.
    std::vector<std::pair<std::uint32_t, const SImage*>> m_samplerImages;
    std::unordered_map<const SController*, std::vector<const SGeometry*>> m_morphTargets;
    std::unordered_map<const void*, const SInstanceEntry*> m_emitterInstances;
    std::vector<const SInstanceMaterial*> m_instanceMaterials;
    std::unordered_map<const SInstanceMaterial*, boost::intrusive_ptr<video::CMaterialVertexAttributeMap>>
        m_attributeMaps;
    std::unordered_map<const void*, boost::intrusive_ptr<video::IBuffer>> m_buffers;
    std::unordered_map<const void*, boost::intrusive_ptr<scene::CMeshBuffer>> m_meshBuffers;
    std::vector<SAnimationInfo> m_animations;
    std::vector<CAnimationKeyData> m_keyData;
    mutable std::unordered_map<const void*, IdIndex> m_idIndexes;
};

// The loader and cache of database files, keyed by absolute path.
class CResFileManager : public IReferenceCounted
{
public:
    static CResFileManager* Inst;
    static CResFactory DefaultResFactory;

    using LoadCallback = void (*)(const char* name, const SCollada* root);

    CResFileManager(io::IFileSystem* fileSystem, video::CTextureManager* textures);
    ~CResFileManager() override;

    CResFile* load(const char* name, bool async = false, LoadCallback callback = nullptr);
    CResFile* load(io::IReadFile* file, bool async, LoadCallback callback, bool inMemory);
    CResFile* get(const char* name, bool load);
    CResFile* get(io::IReadFile* file, bool load, bool inMemory);
    CResFile* get(CResFile* relativeTo, const char* name, bool load);

    // The file's contents as a database stream: the zip entry
    // "little_endian_not_quantized.bdae" when the file is a zip archive, else
    // the file itself; one reference for the caller, null when a zip lacks it.
    io::IReadFile* getReadFile(io::IReadFile* file);
    int postLoadProcess(CResFile* file, io::IReadFile* readFile);
    void updateExternalResources(CResFile* file, io::IReadFile* readFile);

    // 0 unloaded, 1 unloaded though still held (forced), 2 in use, 3 unknown.
    int unload(const char* name, bool force = false);
    int unload(const SCollada* root, bool force = false);
    // The table entry of exactly this file.
    int unload(const CResFile* file, bool force = false);
    int unloadAll();

    int checkVersion(io::IReadFile* file) { return 0; }
    int checkVersion(const char* name);

    io::IFileSystem* getFileSystem() const { return m_fileSystem; }
    video::CTextureManager* getTextureManager() const { return m_textures; }
    CResFactory* getResFactory() const { return m_factory; }
    void setResFactory(CResFactory* factory) { m_factory = factory ? factory : &DefaultResFactory; }
    bool getAutoUnload() const { return m_autoUnload; }
    void setAutoUnload(bool on) { m_autoUnload = on; }
    bool getImageIdAsTextureName() const { return m_imageIdAsTextureName; }
    void setImageIdAsTextureName(bool on) { m_imageIdAsTextureName = on; }
    void setDetectZip(bool on) { m_detectZip = on; }
    void setStopZipDetection(bool on) { m_stopZipDetection = on; }
    std::size_t getFileCount() const { return m_files.size(); }

private:
    core::stringc absolutePath(const char* name) const;
    core::stringc textureFolder(const CResFile& file) const;
    CResFile* enter(const core::stringc& path, io::IReadFile* file, bool inMemory);
    int unloadEntry(std::map<core::stringc, CResFile*>::iterator entry, bool force);
    static void loadCompanion(const char* name);

    std::map<core::stringc, CResFile*> m_files;
    io::IFileSystem* m_fileSystem;
    video::CTextureManager* m_textures;
    CResFactory* m_factory = &DefaultResFactory;
    bool m_autoUnload = true;
    bool m_imageIdAsTextureName = false;
    bool m_detectZip = true;
    bool m_stopZipDetection = false;
};

} // namespace travik::collada
