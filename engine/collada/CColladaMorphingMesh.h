#pragma once

#include "engine/collada/IColladaMesh.h"
#include "engine/collada/SColladaRecords.h"
#include "engine/core/math/vector3d.h"

#include <boost/intrusive_ptr.hpp>

#include <bitset>
#include <cstdint>
#include <vector>

namespace travik::video
{
class CMaterial;
class CMaterialVertexAttributeMap;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{
class CMeshBuffer;
} // namespace travik::scene

namespace travik::collada
{

class CRootSceneNode;

// dst[i] = weight x src[i] for count vectors, strides in bytes. Weight 0
// writes nothing; weight 1 copies.
void setWeightedVertex(core::vector3d<float>* destination, std::uint32_t destinationStride,
                       const core::vector3d<float>* source, std::uint32_t sourceStride, float weight,
                       std::uint32_t count);
// dst[i] += weight x src[i]; weight 0 adds nothing, weight 1 adds the source.
void addWeightedVertex(core::vector3d<float>* destination, std::uint32_t destinationStride,
                       const core::vector3d<float>* source, std::uint32_t sourceStride, float weight,
                       std::uint32_t count);

// A mesh blending the positions and normals of a base mesh and its targets
// by weight. The blend goes into driver process buffers backing the Position
// and Normal streams of its own output buffers; every other attribute is the
// base's, shared. Entry 0 of the targets is the base: its weight is 1, less
// the others' under the normalized method.
class CMorphingMesh : public IMesh
{
public:
    enum E_METHOD : std::int32_t
    {
        EM_NORMALIZED = 0,
        EM_RELATIVE = 1,
    };

    struct SBuffer
    {
        boost::intrusive_ptr<scene::CMeshBuffer> meshBuffer;
        boost::intrusive_ptr<video::CMaterial> material;
        boost::intrusive_ptr<video::CMaterialVertexAttributeMap> attributeMap;
    };

    CMorphingMesh(const CColladaDatabase& database, video::IVideoDriver* driver, const SController* controller,
                  CRootSceneNode* root);
    ~CMorphingMesh() override;

    // False when the base names no mesh: such a morph has nothing to draw.
    bool hasBase() const { return !m_targets.empty() && m_targets[0]; }

    boost::intrusive_ptr<scene::IMesh> clone() const override { return nullptr; }
    std::uint32_t getMeshBufferCount() const override;
    boost::intrusive_ptr<scene::CMeshBuffer> getMeshBuffer(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
    getMaterialVertexAttributeMap(std::uint32_t index) const override;
    void setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map) override;
    const core::aabbox3d<float>& getBoundingBox() const override;
    void setBoundingBox(const core::aabbox3d<float>& box) override {}
    E_TYPE getType() const override { return ET_MORPHING; }
    std::uint32_t onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step, video::IVideoDriver* driver,
                                              std::uint32_t buffer) override;
    void releaseProcessBuffer(video::IVideoDriver* driver, std::uint32_t buffer) override;
    void init(video::IVideoDriver* driver, bool useTemporaryBuffers) override;

    // Target 0 is the base, 1 to n the record's targets (the target named
    // at position k of the record's names is k + 1). A changed weight marks
    // every buffer for blending; an unknown index changes nothing.
    void setWeight(std::uint32_t target, float weight);
    float getWeight(std::uint32_t target) const { return target < m_weights.size() ? m_weights[target] : 0.0f; }
    // Where the weight of a target is kept, for animation tracks that write
    // it in place (null for an unknown index). Such writes mark nothing.
    float* getWeightAddress(std::uint32_t target)
    {
        return target < m_weights.size() ? &m_weights[target] : nullptr;
    }
    float* getMorphWeights() override { return m_weights.data(); }
    std::uint32_t getMorphWeightCount() const override { return static_cast<std::uint32_t>(m_weights.size()); }
    std::uint32_t getTargetCount() const { return static_cast<std::uint32_t>(m_targets.size()); }
    const SMorph* getMorphRecord() const { return m_record; }
    bool isBufferDirty(std::uint32_t buffer) const { return buffer < 32 && m_dirtyBuffers.test(buffer); }

    // Blends buffer i into the process buffer its output streams point at.
    void morph(std::uint32_t buffer);

private:
    std::uint32_t attributeMask(std::uint32_t buffer) const;

    std::vector<SBuffer> m_buffers;
    // Entry 0 the base, then the record's targets; one weight each, kept
    // together so that animations may bind them by index.
    std::vector<boost::intrusive_ptr<IMesh>> m_targets;
    std::vector<float> m_weights;
    const SMorph* m_record = nullptr;
    std::bitset<32> m_dirtyBuffers;
};

} // namespace travik::collada
