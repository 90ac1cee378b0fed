#pragma once

#include "engine/collada/CColladaSkinTechniques.h"
#include "engine/collada/IColladaMesh.h"

#include <boost/intrusive_ptr.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace travik::collada
{

class CRootSceneNode;

// A mesh deformed by a skeleton of joint nodes, found by scope id under the
// node it is attached to.
class ISkinnedMesh : public IMesh
{
public:
    explicit ISkinnedMesh(const CColladaDatabase& database) : IMesh(database) {}

    void setBoundingBox(const core::aabbox3d<float>& box) override {}
    void releaseProcessBuffer(video::IVideoDriver* driver, std::uint32_t buffer) override;
    void setTransform(video::IVideoDriver* driver, const core::matrix4& matrix) override;

    virtual void updateTechnique(std::uint32_t buffer) = 0;
    virtual void skin(std::uint32_t buffer) = 0;
    virtual bool needOutputBuffer() const = 0;
    virtual void setIsSkinningEnabled(bool enabled) { m_skinningEnabled = enabled; }
    // The world transform the vertices are drawn with, given the node's.
    virtual core::matrix4 getTransform(const core::matrix4& node) const;
    // Binds the mesh to the joints below the node; null unbinds it.
    virtual void attach(scene::ISceneNode* node) = 0;

    bool isSkinningEnabled() const { return m_skinningEnabled; }

protected:
    bool m_skinningEnabled = true;
};

class CSkinnedMesh : public ISkinnedMesh
{
public:
    CSkinnedMesh(const CColladaDatabase& database, video::IVideoDriver* driver, const SController* controller,
                 CRootSceneNode* root);
    ~CSkinnedMesh() override;

    // False when the skin names no mesh or its arrays do not fit the image:
    // such a skin has nothing to draw.
    bool hasSource() const { return m_sourceMesh != nullptr; }

    boost::intrusive_ptr<scene::IMesh> clone() const override { return nullptr; }
    std::uint32_t getMeshBufferCount() const override { return static_cast<std::uint32_t>(m_buffers.size()); }
    boost::intrusive_ptr<scene::CMeshBuffer> getMeshBuffer(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
    getMaterialVertexAttributeMap(std::uint32_t index) const override;
    void setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map) override;
    const core::aabbox3d<float>& getBoundingBox() const override;
    E_TYPE getType() const override { return ET_SKINNED; }
    void onAnimate(std::uint32_t timeMs) override;
    std::uint32_t onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step, video::IVideoDriver* driver,
                                              std::uint32_t buffer) override;
    void releaseProcessBuffer(video::IVideoDriver* driver, std::uint32_t buffer) override;
    void init(video::IVideoDriver* driver, bool useTemporaryBuffers) override;
    void setTransform(video::IVideoDriver* driver, const core::matrix4& matrix) override;
    void updateTechnique(std::uint32_t buffer) override;
    void skin(std::uint32_t buffer) override;
    bool needOutputBuffer() const override;
    void setIsSkinningEnabled(bool enabled) override;
    core::matrix4 getTransform(const core::matrix4& node) const override;
    void attach(scene::ISceneNode* node) override;

    void computeBoundingBox();
    // Chooses the buffer's technique for its material's current technique.
    void reverifySkinTechnique(SSkinBuffer& buffer) const;

    const boost::intrusive_ptr<IMesh>& getSourceMesh() const { return m_sourceMesh; }
    const SSkinBuffer& getSkinBuffer(std::uint32_t index) const { return m_buffers[index]; }
    detail::IColladaSkinTechnique* getTechnique(std::uint32_t index) const { return m_techniques[index].get(); }
    const SSkinCache& getCache() const { return m_cache; }
    const SSkinData& getSkinData() const { return m_skin; }

private:
    bool readSkin(const CResFile& file, const SController& controller);
    // Finds the influence records for the source's vertices; false when
    // they do not fit the image.
    bool coverInfluences();
    // Initialises the buffer's technique again when its choice changed.
    void reinitOnDemand(std::uint32_t buffer, video::IVideoDriver* driver);
    void setPrepared(std::uint32_t buffer, bool prepared);

    SSkinData m_skin;
    bool m_useTemporaryBuffers = false;
    bool m_sourceBufferHeld = false;
    core::aabbox3d<float> m_box;
    std::array<std::unique_ptr<detail::IColladaSkinTechnique>, 4> m_techniques;
    std::vector<SSkinBuffer> m_buffers;
    boost::intrusive_ptr<IMesh> m_sourceMesh;
    scene::ISceneNode* m_attachedNode = nullptr;
    // Mutable: reverifySkinTechnique records its choice in a const call.
    mutable SSkinCache m_cache;
};

} // namespace travik::collada
