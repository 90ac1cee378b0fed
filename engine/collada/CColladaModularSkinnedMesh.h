#pragma once

#include "engine/collada/CColladaSkinnedMesh.h"
#include "engine/collada/SColladaSkinRecords.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::video
{
class IBuffer;
class CVertexStreams;
} // namespace travik::video

namespace travik::collada
{

// One skinned character assembled from exchangeable modules, one per slot.
// Modules skinned on the CPU whose materials are equivalent share one
// merged buffer and skin straight into it, so they cost one draw call;
// modules skinned in the shader are drawn one by one.
class CModularSkinnedMesh : public ISkinnedMesh
{
public:
    struct SModule
    {
        std::int32_t id = -1;
        boost::intrusive_ptr<ISkinnedMesh> mesh;
    };

    struct SModularBuffer
    {
        // Fresh memory for V vertex and I index bytes; exact also shrinks.
        std::uint32_t reallocate(std::uint32_t vertexBytes, std::uint32_t indexBytes, bool exact);

        boost::intrusive_ptr<scene::CMeshBuffer> meshBuffer;
        boost::intrusive_ptr<video::CMaterial> material;
        boost::intrusive_ptr<video::CMaterialVertexAttributeMap> attributeMap;
        std::vector<std::int32_t> slots;
        boost::intrusive_ptr<video::IBuffer> vertexBuffer;
        bool needsOutputBuffer = true;
    };

    enum E_ALLOCATION_POLICY : std::int32_t
    {
        EAP_GROW = 0,
        EAP_EXACT = 1,
        EAP_FIXED_CAPACITY = 2,
    };
    // updateBuffer's result when a fixed-capacity buffer is too small.
    static constexpr std::uint32_t AllocationFailed = 2;

    // The driver builds the modules; a null or damaged record offers no
    // category.
    CModularSkinnedMesh(const CColladaDatabase& database, const SInstanceModularSkin* instance,
                        CRootSceneNode* root, std::int32_t policy, bool useTemporaryBuffers,
                        video::IVideoDriver* driver);
    ~CModularSkinnedMesh() override;

    boost::intrusive_ptr<scene::IMesh> clone() const override { return nullptr; }
    std::uint32_t getMeshBufferCount() const override { return static_cast<std::uint32_t>(m_buffers.size()); }
    boost::intrusive_ptr<scene::CMeshBuffer> getMeshBuffer(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
    getMaterialVertexAttributeMap(std::uint32_t index) const override;
    void setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map) override;
    const core::aabbox3d<float>& getBoundingBox() const override;
    E_TYPE getType() const override { return ET_MODULAR_SKINNED; }
    void onAnimate(std::uint32_t timeMs) override;
    std::uint32_t onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step, video::IVideoDriver* driver,
                                              std::uint32_t buffer) override;
    void releaseProcessBuffer(video::IVideoDriver* driver, std::uint32_t buffer) override;
    void updateTechnique(std::uint32_t buffer) override;
    void skin(std::uint32_t buffer) override;
    bool needOutputBuffer() const override { return m_hasOutputBuffer; }
    void setIsSkinningEnabled(bool enabled) override;
    // Modules bind to the database root when they are built.
    void attach(scene::ISceneNode* node) override {}

    const SInstanceModularSkin* getInstance() const { return m_instance; }
    std::int32_t getCategoryCount() const { return m_categoryCount; }
    const char* getCategoryName(std::int32_t category) const;
    std::int32_t getCategoryModuleCount(std::int32_t category) const;
    const char* getModuleName(std::int32_t category, std::int32_t module) const;
    std::int32_t getCategoryId(const char* name) const;
    std::int32_t getModuleId(const char* name) const;
    std::int32_t getCurrentModuleId(std::int32_t slot) const;
    const char* getCurrentModuleName(std::int32_t slot) const;
    std::uint32_t getModuleCount() const { return static_cast<std::uint32_t>(m_modules.size()); }
    const SModule& getModule(std::uint32_t slot) const { return m_modules[slot]; }
    const SModularBuffer& getBuffer(std::uint32_t index) const { return m_buffers[index]; }

    // A slot or module index that names nothing is refused: nothing
    // changes and the result is false.
    bool setCategoryModule(std::int32_t slot, std::int32_t module, bool update);
    bool setCategoryModule(const char* category, const char* module, bool update);
    std::uint32_t setModuleCount(std::uint32_t count, bool update);
    std::uint32_t setModule(std::uint32_t slot, const boost::intrusive_ptr<ISkinnedMesh>& mesh);
    // Zero meshes means as many as there are slots.
    std::uint32_t setModules(const boost::intrusive_ptr<ISkinnedMesh>* meshes, std::uint32_t count);
    std::uint32_t updateBuffer(bool useTemporaryBuffers);
    void setAllocationPolicy(std::int32_t policy) { m_allocationPolicy = policy; }
    std::int32_t getAllocationPolicy() const { return m_allocationPolicy; }

    void computeBoundingBox();

private:
    // Buffers outlive slot changes made without an update: a slot that is
    // gone or empty has no mesh.
    ISkinnedMesh* slotMesh(std::int32_t slot) const;
    std::int32_t entryCount() const { return m_categoryCount + m_extraSlotCount; }
    const SModularSkinCategory* entry(std::int32_t index) const;
    const SModularSkinModule* moduleEntry(std::int32_t category, std::int32_t module) const;
    bool temporaryBuffersWanted() const { return !isBufferPrepared(0); }
    // Some module's buffer cannot join a 16-bit merged buffer.
    static bool mergeable(const scene::CMeshBuffer* buffer);
    std::uint32_t merge(SModularBuffer& buffer, bool useTemporaryBuffers);

    const SInstanceModularSkin* m_instance = nullptr;
    CRootSceneNode* m_rootNode = nullptr;
    video::IVideoDriver* m_driver = nullptr;
    const SModularSkinCategory* m_categories = nullptr;
    std::int32_t m_categoryCount = 0;
    std::int32_t m_extraSlotCount = 0;
    std::vector<SModule> m_modules;
    std::vector<SModularBuffer> m_buffers;
    std::int32_t m_allocationPolicy = EAP_GROW;
    core::aabbox3d<float> m_box;
    bool m_hasOutputBuffer = false;
    bool m_boundingBoxDirty = true;
};

// Equal render states, shaders and parameters of the two materials' current
// techniques: drawn with one draw call they look the same.
bool areMaterialsEquivalent(const video::CMaterial& a, const video::CMaterial& b);

} // namespace travik::collada
