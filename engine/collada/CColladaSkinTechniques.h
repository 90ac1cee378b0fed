#pragma once

#include "engine/collada/IColladaMesh.h"
#include "engine/collada/SColladaSkinRecords.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector4d.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace travik::video
{
class CMaterial;
class CMaterialVertexAttributeMap;
class IBuffer;
class ITexture;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{
class CMeshBuffer;
class ISceneNode;
} // namespace travik::scene

namespace travik::collada
{

class CResFile;

namespace detail
{
class IColladaSkinTechnique;
} // namespace detail

// A rigid transform as two quaternions (x, y, z, w): the rotation and half
// the translation times it.
struct SDualQuaternion
{
    core::vector4d<float> real;
    core::vector4d<float> dual;
};

// The dual quaternion of the rotation and translation of an affine matrix;
// a scaled rotation is normalised away.
SDualQuaternion makeDualQuaternion(const core::matrix4& m);

// A skin record whose arrays were checked to lie inside the image: the
// pointers below may be read for jointCount joints and vertexCount vertices.
struct SSkinData
{
    const SSkin* record = nullptr;
    CResFile* file = nullptr;
    std::uint32_t jointCount = 0;
    std::uint32_t maxInfluences = 0;
    // Vertices the influence records cover.
    std::uint32_t vertexCount = 0;
    const float* inverseBindMatrices = nullptr;
    core::matrix4 bindShapeMatrix;
    std::vector<const char*> jointNames;
    const std::uint8_t* influences = nullptr;
    // Null when the box is made from the joints' positions.
    const float* jointBoxes = nullptr;

    std::uint32_t influenceStride() const { return (maxInfluences + 1u) * 4u; }
    core::matrix4 inverseBindMatrix(std::uint32_t joint) const;
};

// What all techniques of one mesh share, rebuilt lazily by dirty bits.
struct SSkinCache
{
    enum E_DIRTY_FLAG : std::uint32_t
    {
        EDF_SKINNING_MATRICES = 0x1,
        EDF_DUAL_QUATERNIONS = 0x2,
        EDF_BONE_TEXTURE = 0x4,
        EDF_BOUNDING_BOX = 0x8,
        // What each animation step makes stale.
        EDF_ANIMATED = 0xFFFF,
        EDF_JOINTS = 0x10000,
    };

    std::uint32_t dirtyFlags = 0;
    std::vector<core::matrix4> skinningMatrices;
    // The joint nodes by joint index; null where no node has the scope id,
    // which counts as the identity.
    std::vector<scene::ISceneNode*> joints;
    // The same nodes held, so that a joint removed from the tree never
    // leaves a dangling transform behind; all but the node the mesh is
    // attached to, which holds the mesh and lets it go before it dies.
    std::vector<boost::intrusive_ptr<scene::ISceneNode>> heldJoints;
    std::vector<SDualQuaternion> dualQuaternions;
    boost::intrusive_ptr<video::ITexture> boneTexture;
};

// One buffer of a skinned mesh.
struct SSkinBuffer
{
    static constexpr std::uint8_t NoTechnique = 255;

    boost::intrusive_ptr<scene::CMeshBuffer> outputBuffer;
    boost::intrusive_ptr<video::CMaterial> material;
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap> attributeMap;
    detail::IColladaSkinTechnique* technique = nullptr;
    std::uint8_t techniqueIndex = NoTechnique;
    std::uint8_t initialisedTechniqueIndex = NoTechnique;
    std::uint8_t skinIndicesSlot = NoTechnique;
};

namespace detail
{

// Turns the joints of a skin into what moves the vertices: on the CPU, or as
// shader parameters. All four techniques of a mesh share its cache.
class IColladaSkinTechnique
{
public:
    IColladaSkinTechnique(const SSkinData& skin, SSkinCache& cache) : m_skin(skin), m_cache(cache) {}
    virtual ~IColladaSkinTechnique() = default;
    IColladaSkinTechnique(const IColladaSkinTechnique&) = delete;
    IColladaSkinTechnique& operator=(const IColladaSkinTechnique&) = delete;

    // The world box of the skin's joints; the same for every technique.
    virtual core::aabbox3d<float> computeBoundingBox();
    virtual bool needOutputBuffer() const { return false; }
    virtual void prepareCache() = 0;
    // True when the skinned output lives in a buffer bound to the output.
    virtual bool init(SSkinBuffer& buffer, const scene::CMeshBuffer& source, video::IVideoDriver* driver,
                      bool useTemporaryBuffers) = 0;
    virtual void skin(SSkinBuffer& buffer, const scene::CMeshBuffer& source) = 0;
    virtual bool checkAvailability(const video::CMaterialRenderer::STechnique& technique) const = 0;
    virtual void attach(scene::ISceneNode* node) { m_attachedNode = node; }
    virtual std::uint32_t onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step, video::IVideoDriver* driver,
                                                      SSkinBuffer& buffer, const scene::CMeshBuffer& source) = 0;

    // The drawn buffer: the source's streams with the influence records as
    // SkinIndices and SkinWeights. Made once, re-linked on later calls.
    boost::intrusive_ptr<scene::CMeshBuffer> initProxyBuffer(const scene::CMeshBuffer& source, SSkinBuffer& buffer,
                                                             video::IVideoDriver* driver);

    // M(i) = J(i) x B(i) x S, from the joint's current transform.
    core::matrix4 computeSkinningMatrix(std::uint32_t joint) const;

protected:
    // Finds the joint nodes after an attach.
    void preparePtrCache();
    void prepareSkinningMatrices();
    // The skin's influence buffer, switched to static use for the shaders.
    void makeInfluencesStatic() const;

    const SSkinData& m_skin;
    SSkinCache& m_cache;
    // Only searched right after an attach; the mesh's owner clears it.
    scene::ISceneNode* m_attachedNode = nullptr;
};

// Shader techniques: parameter ids found once per material renderer.
class CColladaHardwareSkinTechnique : public IColladaSkinTechnique
{
public:
    struct SHardwareData
    {
        std::uint16_t ids[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        std::uint16_t weightMaskId = 0xFFFF;
    };

    using IColladaSkinTechnique::IColladaSkinTechnique;

    bool init(SSkinBuffer& buffer, const scene::CMeshBuffer& source, video::IVideoDriver* driver,
              bool useTemporaryBuffers) override;
    void skin(SSkinBuffer& buffer, const scene::CMeshBuffer& source) override;
    bool checkAvailability(const video::CMaterialRenderer::STechnique& technique) const override;
    std::uint32_t onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step, video::IVideoDriver* driver,
                                              SSkinBuffer& buffer, const scene::CMeshBuffer& source) override;

    // Whether the technique's passes read the skin attributes and its first
    // shader has this technique's parameters.
    virtual bool checkAvailabilityStatic(const video::CMaterialRenderer::STechnique& technique) const = 0;

protected:
    const SHardwareData& hardwareData(const video::CMaterialRenderer& renderer);
    virtual SHardwareData findParameters(const video::CMaterialRenderer& renderer) const = 0;
    virtual void setParameters(video::CMaterial& material, const SHardwareData& data) = 0;
    static bool readsSkinAttributes(const video::CMaterialRenderer::STechnique& technique);

    std::unordered_map<std::uint16_t, SHardwareData> m_hardwareData;
};

class CColladaHardwareTextureSkinTechnique : public CColladaHardwareSkinTechnique
{
public:
    using CColladaHardwareSkinTechnique::CColladaHardwareSkinTechnique;
    void prepareCache() override;
    bool init(SSkinBuffer& buffer, const scene::CMeshBuffer& source, video::IVideoDriver* driver,
              bool useTemporaryBuffers) override;
    bool checkAvailabilityStatic(const video::CMaterialRenderer::STechnique& technique) const override;
    float getInverseTextureWidth() const { return m_inverseTextureWidth; }
    // Takes the bone texture out of the driver's registry and the cache.
    void releaseTexture();

protected:
    SHardwareData findParameters(const video::CMaterialRenderer& renderer) const override;
    void setParameters(video::CMaterial& material, const SHardwareData& data) override;

private:
    video::IVideoDriver* m_driver = nullptr;
    float m_inverseTextureWidth = 0.0f;
};

class CColladaHardwareMatrixSkinTechnique : public CColladaHardwareSkinTechnique
{
public:
    using CColladaHardwareSkinTechnique::CColladaHardwareSkinTechnique;
    void prepareCache() override { prepareSkinningMatrices(); }
    bool checkAvailabilityStatic(const video::CMaterialRenderer::STechnique& technique) const override;

protected:
    SHardwareData findParameters(const video::CMaterialRenderer& renderer) const override;
    void setParameters(video::CMaterial& material, const SHardwareData& data) override;
};

class CColladaHardwareQuatSkinTechnique : public CColladaHardwareSkinTechnique
{
public:
    using CColladaHardwareSkinTechnique::CColladaHardwareSkinTechnique;
    void prepareCache() override;
    bool checkAvailabilityStatic(const video::CMaterialRenderer::STechnique& technique) const override;

protected:
    SHardwareData findParameters(const video::CMaterialRenderer& renderer) const override;
    void setParameters(video::CMaterial& material, const SHardwareData& data) override;
};

// Positions and normals skinned on the CPU into a process buffer.
class CColladaSoftwareSkinTechnique : public IColladaSkinTechnique
{
public:
    using IColladaSkinTechnique::IColladaSkinTechnique;
    bool needOutputBuffer() const override { return true; }
    void prepareCache() override { prepareSkinningMatrices(); }
    bool init(SSkinBuffer& buffer, const scene::CMeshBuffer& source, video::IVideoDriver* driver,
              bool useTemporaryBuffers) override;
    void skin(SSkinBuffer& buffer, const scene::CMeshBuffer& source) override;
    bool checkAvailability(const video::CMaterialRenderer::STechnique&) const override { return true; }
    std::uint32_t onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step, video::IVideoDriver* driver,
                                              SSkinBuffer& buffer, const scene::CMeshBuffer& source) override;
};

// The CPU blend of one vertex range: positions (and normals when both
// pointers are given) from the source strides into the output strides.
// Influences whose joint index is not below jointCount are ignored.
void skinVertices(const core::matrix4* matrices, std::uint32_t jointCount, const std::uint8_t* influences,
                  std::uint32_t maxInfluences, std::uint32_t count, const std::uint8_t* positions,
                  std::uint32_t positionStride, const std::uint8_t* normals, std::uint32_t normalStride,
                  std::uint8_t* outPositions, std::uint32_t outPositionStride, std::uint8_t* outNormals,
                  std::uint32_t outNormalStride);

} // namespace detail

} // namespace travik::collada
