/*
 * Moves the vertices of a skinned mesh with its joints, either on the CPU or by handing joint
 * transforms to a shader as matrices, dual quaternions or a texture. A technique's init links the
 * source's streams and the influence records into a proxy buffer. At draw time
 * onPrepareBufferForRendering calls skin, which first has prepareCache refresh the joint data and
 * then sets shader parameters or blends vertices. The techniques work on one shared cache, where a
 * dirty bit per kind of data says what to rebuild. The code that attaches or animates has to raise
 * those bits, since a clean bit makes the matching prepare step return at once.
 */
#include "engine/collada/CColladaSkinTechniques.h"

#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/ColladaControllerSource.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/CDriverBinding.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/IShader.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace travik::collada
{
namespace
{

constexpr std::uint32_t TechniquePositionNormal = (1u << video::EVA_POSITION) | (1u << video::EVA_NORMAL);
constexpr std::uint32_t SkinAttributes = (1u << video::EVA_SKIN_WEIGHTS) | (1u << video::EVA_SKIN_INDICES);

// a x b for affine matrices: the bottom row is taken as 0, 0, 0, 1.
core::matrix4 affineProduct(const core::matrix4& a, const core::matrix4& b)
{
    // Elements are stored column by column: row r of column c is at 4 * c + r, so the translation
    // sits at 12, 13 and 14.
    const float* x = a.pointer();
    const float* y = b.pointer();
    core::matrix4 out(core::matrix4::EM4_NOTHING);
    float* o = out.pointer();
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 3; ++r)
        {
            // The bottom row of b is 0, 0, 0, 1, so a's translation counts only in the last
            // column, and there with factor one.
            o[4 * c + r] = x[r] * y[4 * c] + x[4 + r] * y[4 * c + 1] + x[8 + r] * y[4 * c + 2] +
                           (c == 3 ? x[12 + r] : 0.0f);
        }
        o[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
    }
    return out;
}

// The smallest power of two not below value: 0 and 1 give 1, 5 gives 8, 120 gives 128. Above
// 0x80000000 the result stays at 0x80000000, because one more shift would make power 0 and the
// loop would never end.
std::uint32_t nextPowerOfTwo(std::uint32_t value)
{
    std::uint32_t power = 1;
    while (power < value && power < 0x80000000u)
    {
        power <<= 1;
    }
    return power;
}

} // namespace

// Copies sixteen floats out of the packed array. The index is not checked, so it must be below
// jointCount.
core::matrix4 SSkinData::inverseBindMatrix(std::uint32_t joint) const
{
    core::matrix4 m(core::matrix4::EM4_NOTHING);
    std::memcpy(m.pointer(), inverseBindMatrices + std::size_t{joint} * 16, 16 * sizeof(float));
    return m;
}

// Takes the rotation from the upper 3x3 part and the translation from column 3. The identity moved
// by (2, 4, 6) has trace 3, so s is 2 and w is 1; real becomes (0, 0, 0, 1) and dual (1, 2, 3, 0).
SDualQuaternion makeDualQuaternion(const core::matrix4& matrix)
{
    const auto m = [&](int r, int c) { return matrix(r, c); };
    float x;
    float y;
    float z;
    float w;
    // The four branches choose a component that is large enough to divide by. With a positive
    // trace s is above 1 and w above 0.5; otherwise the largest diagonal element decides, which
    // keeps the square root away from zero for a rotation.
    const float trace = m(0, 0) + m(1, 1) + m(2, 2);
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f);
        const float k = 0.5f / s;
        w = s * 0.5f;
        x = k * (m(1, 2) - m(2, 1));
        y = k * (m(2, 0) - m(0, 2));
        z = k * (m(0, 1) - m(1, 0));
    }
    else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2))
    {
        // A half turn about x has the diagonal 1, -1, -1 and the trace -1, so it lands here: s is
        // 2 and x is 1, while w, which would be the divisor above, is 0.
        const float s = std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
        const float k = 0.5f / s;
        x = s * 0.5f;
        y = k * (m(1, 0) + m(0, 1));
        z = k * (m(2, 0) + m(0, 2));
        w = k * (m(1, 2) - m(2, 1));
    }
    else if (m(1, 1) > m(2, 2))
    {
        const float s = std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2));
        const float k = 0.5f / s;
        y = s * 0.5f;
        x = k * (m(1, 0) + m(0, 1));
        z = k * (m(2, 1) + m(1, 2));
        w = k * (m(2, 0) - m(0, 2));
    }
    else
    {
        const float s = std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1));
        const float k = 0.5f / s;
        z = s * 0.5f;
        x = k * (m(2, 0) + m(0, 2));
        y = k * (m(2, 1) + m(1, 2));
        w = k * (m(0, 1) - m(1, 0));
    }
    // This is the squared length. It is 1 for a pure rotation; a uniform scale of 2 without
    // rotation gives trace 6 and 7 / 4 = 1.75 here, and the division below brings w back to 1. The
    // test against zero protects that division.
    const float length = x * x + y * y + z * z + w * w;
    if (length != 1.0f && length > 0.0f)
    {
        const float inverse = 1.0f / std::sqrt(length);
        x *= inverse;
        y *= inverse;
        z *= inverse;
        w *= inverse;
    }
    // The dual part is half the product of the translation, taken as a quaternion with w = 0, and
    // the real part. It needs the normalised x, y, z and w, so it has to come after the step
    // above.
    const float tx = m(0, 3);
    const float ty = m(1, 3);
    const float tz = m(2, 3);
    SDualQuaternion q;
    q.real = core::vector4d<float>(x, y, z, w);
    q.dual = core::vector4d<float>(0.5f * (w * tx + z * ty - y * tz), 0.5f * (w * ty - z * tx + x * tz),
                                   0.5f * (y * tx - x * ty + w * tz), -0.5f * (x * tx + y * ty + z * tz));
    return q;
}

namespace detail
{

// Blends one vertex at a time: each influence adds its weight times the vertex as moved by that
// joint's matrix. The pointers must already stand at the first vertex of the range, and
// maxInfluences must not exceed SSkin::MaxInfluences, the size of the local weight array.
void skinVertices(const core::matrix4* matrices, std::uint32_t jointCount, const std::uint8_t* influences,
                  std::uint32_t maxInfluences, std::uint32_t count, const std::uint8_t* positions,
                  std::uint32_t positionStride, const std::uint8_t* normals, std::uint32_t normalStride,
                  std::uint8_t* outPositions, std::uint32_t outPositionStride, std::uint8_t* outNormals,
                  std::uint32_t outNormalStride)
{
    // A record holds four joint index bytes and then maxInfluences float weights; three influences
    // make 16 bytes. It must agree with SSkinData::influenceStride.
    const std::uint32_t stride = (maxInfluences + 1u) * 4u;
    const bool withNormals = normals && outNormals;
    for (std::uint32_t v = 0; v < count; ++v)
    {
        const std::uint8_t* record = influences + std::size_t{v} * stride;
        float weights[SSkin::MaxInfluences];
        // Vertex data comes as bytes with free strides, so floats are copied in and out rather
        // than read through a cast pointer that might be misaligned.
        std::memcpy(weights, record + 4, maxInfluences * sizeof(float));
        float p[3];
        std::memcpy(p, positions + std::size_t{v} * positionStride, sizeof(p));
        float n[3] = {0, 0, 0};
        if (withNormals)
        {
            std::memcpy(n, normals + std::size_t{v} * normalStride, sizeof(n));
        }
        float op[3] = {0, 0, 0};
        float on[3] = {0, 0, 0};
        // A record whose first weight is zero has no influences at all: its vertex is written as
        // (0, 0, 0), and so is its normal.
        if (maxInfluences > 0 && weights[0] != 0.0f)
        {
            for (std::uint32_t k = 0; k < maxInfluences; ++k)
            {
                const float weight = weights[k];
                // The first zero weight ends the list, so used influences must come first: with
                // weights 0.7, 0.3, 0, 0.5 the last one is not reached.
                if (k > 0 && weight == 0.0f)
                {
                    break;
                }
                const std::uint8_t joint = record[k];
                // The weight of a skipped joint is not shared out among the others; if it was
                // 0.25, the remaining ones still add up to 0.75.
                if (joint >= jointCount)
                {
                    continue;
                }
                const float* m = matrices[joint].pointer();
                op[0] += weight * (m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]);
                op[1] += weight * (m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]);
                op[2] += weight * (m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
                if (withNormals)
                {
                    // Normals are directions, so the translation is left out. The sum is stored as
                    // it is, without being brought back to unit length.
                    on[0] += weight * (m[0] * n[0] + m[4] * n[1] + m[8] * n[2]);
                    on[1] += weight * (m[1] * n[0] + m[5] * n[1] + m[9] * n[2]);
                    on[2] += weight * (m[2] * n[0] + m[6] * n[1] + m[10] * n[2]);
                }
            }
        }
        std::memcpy(outPositions + std::size_t{v} * outPositionStride, op, sizeof(op));
        if (withNormals)
        {
            std::memcpy(outNormals + std::size_t{v} * outNormalStride, on, sizeof(on));
        }
    }
}

// --- shared frame --------------------------------------------------------------

void IColladaSkinTechnique::preparePtrCache()
{
    // Joints are looked up by name only when EDF_JOINTS is set, which spares the tree search on
    // ordinary animation steps.
    if ((m_cache.dirtyFlags & SSkinCache::EDF_JOINTS) == 0)
    {
        return;
    }
    // Every entry starts as null, so without an attached node the whole list stays null and the
    // bit is still cleared below. A later attach therefore has to raise EDF_JOINTS again to get a
    // search.
    m_cache.joints.assign(m_skin.jointCount, nullptr);
    m_cache.heldJoints.clear();
    for (std::uint32_t i = 0; m_attachedNode && i < m_skin.jointCount; ++i)
    {
        // An empty scope id names no joint.
        const char* name = m_skin.jointNames[i];
        scene::ISceneNode* node = name && *name ? m_attachedNode->getSceneNodeFromScopeID(name) : nullptr;
        m_cache.joints[i] = node;
        // The attached node is left out of the held list because a counted reference back to it
        // would form a cycle through the mesh.
        if (node && node != m_attachedNode)
        {
            m_cache.heldJoints.push_back(node);
        }
    }
    m_cache.dirtyFlags &= ~SSkinCache::EDF_JOINTS;
}

// The product works from right to left: bind shape, inverse bind, then the joint's world
// transform. A joint bound at (0, 5, 0) and now at (3, 5, 0) gives, with an identity bind shape, a
// shift of (3, 0, 0). It reads the joint list as it stands, so preparePtrCache has to run first,
// and joint must be below jointCount.
core::matrix4 IColladaSkinTechnique::computeSkinningMatrix(std::uint32_t joint) const
{
    const core::matrix4 inverseBind = m_skin.inverseBindMatrix(joint);
    const scene::ISceneNode* node = joint < m_cache.joints.size() ? m_cache.joints[joint] : nullptr;
    // A joint that was never found stays where it was bound.
    const core::matrix4* world = node ? &node->getAbsoluteTransformation() : nullptr;
    // For a missing joint or an identity transform the product would be the inverse bind matrix
    // itself, so the multiplication is skipped.
    const core::matrix4 jointBind =
        world && !world->getIdentityFlag() ? affineProduct(*world, inverseBind) : inverseBind;
    core::matrix4 m = affineProduct(jointBind, m_skin.bindShapeMatrix);
    // The elements were written through a raw pointer, so the flag is set by hand; code that
    // trusts it, as the test above does, must not skip this matrix.
    m.setIdentityFlag(false);
    return m;
}

// Rebuilds the matrices used by the bone matrix technique and the CPU one. The joint search
// happens only behind this bit, so EDF_JOINTS alone changes nothing here: an attach has to raise
// EDF_SKINNING_MATRICES as well.
void IColladaSkinTechnique::prepareSkinningMatrices()
{
    if ((m_cache.dirtyFlags & SSkinCache::EDF_SKINNING_MATRICES) == 0)
    {
        return;
    }
    preparePtrCache();
    m_cache.skinningMatrices.resize(m_skin.jointCount, core::matrix4());
    for (std::uint32_t i = 0; i < m_cache.joints.size() && i < m_skin.jointCount; ++i)
    {
        m_cache.skinningMatrices[i] = computeSkinningMatrix(i);
    }
    // Only this technique's bit is cleared; the dual quaternions and the bone texture keep theirs
    // and are rebuilt on their own.
    m_cache.dirtyFlags &= ~SSkinCache::EDF_SKINNING_MATRICES;
}

// Computes the box on every call and clears EDF_BOUNDING_BOX, but does not test it; the caller
// decides whether a new box is needed.
core::aabbox3d<float> IColladaSkinTechnique::computeBoundingBox()
{
    preparePtrCache();
    const float largest = std::numeric_limits<float>::max();
    // The box starts inside out, so that the first point added sets both corners. With no joints
    // it is returned in that state.
    core::aabbox3d<float> box(largest, largest, largest, -largest, -largest, -largest);
    for (std::uint32_t i = 0; i < m_skin.jointCount; ++i)
    {
        const scene::ISceneNode* node = i < m_cache.joints.size() ? m_cache.joints[i] : nullptr;
        const core::matrix4* world = node ? &node->getAbsoluteTransformation() : nullptr;
        const bool identity = !world || world->getIdentityFlag();
        if (m_skin.jointBoxes)
        {
            // Six floats per joint: the low corner, then the high one, in the joint's own space.
            const float* b = m_skin.jointBoxes + std::size_t{i} * 6;
            core::vector3d<float> low(b[0], b[1], b[2]);
            core::vector3d<float> high(b[3], b[4], b[5]);
            if (!identity)
            {
                world->transformVect(low);
                world->transformVect(high);
                // A rotation can turn the corners around. A half turn about z takes (1, 2, 0) and
                // (3, 4, 1) to (-1, -2, 0) and (-3, -4, 1); swapping x and y restores low as (-3,
                // -4, 0) and high as (-1, -2, 1).
                if (low.x > high.x)
                {
                    std::swap(low.x, high.x);
                }
                if (low.y > high.y)
                {
                    std::swap(low.y, high.y);
                }
                if (low.z > high.z)
                {
                    std::swap(low.z, high.z);
                }
            }
            box.addInternalPoint(low);
            box.addInternalPoint(high);
        }
        else
        {
            // Without joint boxes the joint's world position is the only point it adds; a joint
            // that is missing or has an identity transform adds the origin.
            const float* m = identity ? nullptr : world->pointer();
            box.addInternalPoint(m ? core::vector3d<float>(m[12], m[13], m[14]) : core::vector3d<float>(0, 0, 0));
        }
    }
    m_cache.dirtyFlags &= ~SSkinCache::EDF_BOUNDING_BOX;
    return box;
}

boost::intrusive_ptr<scene::CMeshBuffer> IColladaSkinTechnique::initProxyBuffer(const scene::CMeshBuffer& source,
                                                                                SSkinBuffer& buffer,
                                                                                video::IVideoDriver* driver)
{
    const video::CVertexStreams& sourceStreams = *source.vertexStreams;
    if (!buffer.outputBuffer)
    {
        // The proxy has the source's attributes plus room for the skin weights, the skin indices
        // and a first colour, whether or not the source has them.
        const std::uint32_t mask =
            sourceStreams.AttributeMask | SkinAttributes | (1u << video::EVA_COLOR0);
        buffer.outputBuffer = new scene::CMeshBuffer(video::CVertexStreams::allocate(mask), source.primitiveStream);
        video::CVertexStreams& streams = *buffer.outputBuffer->vertexStreams;
        // The stream's position is kept as an index so that later calls, which skip this block,
        // find it again without a search.
        buffer.skinIndicesSlot = static_cast<std::uint8_t>(streams.getStream(video::EVA_SKIN_INDICES) -
                                                           streams.getStreams());
    }
    video::CVertexStreams& streams = *buffer.outputBuffer->vertexStreams;
    // Texture coordinates dequantise as the source's do.
    for (std::uint32_t set = 1; set < streams.TexCoordCount && set < 16; ++set)
    {
        const auto attribute = static_cast<video::E_VERTEX_ATTRIBUTE>(set);
        const std::uint16_t flag = video::CVertexStreams::getQuantizedFlag(attribute);
        const bool quantised = set < sourceStreams.TexCoordCount && (sourceStreams.Flags & flag) != 0;
        // The flag is cleared as well as set, since the proxy outlives one call and may still
        // carry the flag from an earlier link.
        streams.Flags = static_cast<std::uint16_t>(quantised ? streams.Flags | flag : streams.Flags & ~flag);
        if (quantised)
        {
            streams.getScaleOffsets()[set] = sourceStreams.getScaleOffsets()[set];
        }
    }
    streams.VertexCount = sourceStreams.VertexCount;
    // The skin attributes are masked out here because their streams point at the influence
    // records, not at the source, and are filled in below.
    streams.setStreams(sourceStreams, ~SkinAttributes, 0, true);

    // Computed in 64 bits so that a large product cannot wrap before it is compared: four
    // influences take 20 bytes, and 65536 vertices then need 1310720.
    const std::uint64_t needed = std::uint64_t{m_skin.influenceStride()} * m_skin.vertexCount;
    // The influence buffer is kept with the resource file under the skin's record, so further
    // buffers and techniques using that record share one. It is made anew only if there is none or
    // it is too small.
    video::IBuffer* influences = m_skin.file->getBuffer(m_skin.record);
    if (!influences || influences->getSize() < needed)
    {
        boost::intrusive_ptr<video::IBuffer> made =
            driver->createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, static_cast<std::uint32_t>(needed),
                                 const_cast<std::uint8_t*>(m_skin.influences), false);
        m_skin.file->setBuffer(m_skin.record, made);
        influences = made.get();
    }
    video::SVertexStream* indices = streams.getStreams() + buffer.skinIndicesSlot;
    // Both streams read the same interleaved records: four index bytes at offset 0, even if fewer
    // influences are used, and maxInfluences floats from offset 4, with one common stride.
    indices->Buffer = influences;
    indices->Offset = 0;
    indices->ValueType = video::EVAVT_UBYTE;
    indices->ComponentCount = 4;
    indices->Stride = static_cast<std::uint16_t>(m_skin.influenceStride());
    // This relies on the weights stream lying directly before the indices stream in the proxy's
    // stream array.
    video::SVertexStream* weights = indices - 1;
    weights->Buffer = influences;
    weights->Offset = 4;
    weights->ValueType = video::EVAVT_FLOAT;
    weights->ComponentCount = static_cast<std::uint16_t>(m_skin.maxInfluences);
    weights->Stride = indices->Stride;
    streams.updateHomogeneityInternal(true);
    return buffer.outputBuffer;
}

// The buffer is created as client-only, which is enough for the CPU path; the shader techniques
// call this to change it. Before the first initProxyBuffer there may be no buffer yet, and then
// nothing happens, which is why init calls it again.
void IColladaSkinTechnique::makeInfluencesStatic() const
{
    video::IBuffer* influences = m_skin.file ? m_skin.file->getBuffer(m_skin.record) : nullptr;
    if (influences && influences->getUsage() != video::EBU_STATIC)
    {
        influences->setUsage(video::EBU_STATIC);
    }
}

// --- shader techniques -----------------------------------------------------------

bool CColladaHardwareSkinTechnique::readsSkinAttributes(const video::CMaterialRenderer::STechnique& technique)
{
    // The passes are taken together: it is enough if one reads the weights and another the
    // indices. Passes without a shader add nothing.
    std::uint32_t mask = 0;
    for (std::uint8_t pass = 0; pass < technique.PassCount; ++pass)
    {
        if (const video::IShader* shader = technique.Passes[pass].Shader.get())
        {
            mask |= shader->getVertexAttributeMask();
        }
    }
    return (mask & SkinAttributes) == SkinAttributes;
}

// A successful check also has an effect: it switches the influence buffer to static use, if there
// is one already.
bool CColladaHardwareSkinTechnique::checkAvailability(const video::CMaterialRenderer::STechnique& technique) const
{
    if (!checkAvailabilityStatic(technique))
    {
        return false;
    }
    makeInfluencesStatic();
    return true;
}

bool CColladaHardwareSkinTechnique::init(SSkinBuffer& buffer, const scene::CMeshBuffer& source,
                                         video::IVideoDriver* driver, bool useTemporaryBuffers)
{
    initProxyBuffer(source, buffer, driver);
    makeInfluencesStatic();
    // The shader moves the vertices, so no skinned output is bound, whatever useTemporaryBuffers
    // says.
    return false;
}

const CColladaHardwareSkinTechnique::SHardwareData&
CColladaHardwareSkinTechnique::hardwareData(const video::CMaterialRenderer& renderer)
{
    // Parameters are looked up once per renderer id and the entry then stays. The returned
    // reference remains valid when more renderers are added, as an unordered_map does not move its
    // elements.
    const auto found = m_hardwareData.find(renderer.getId());
    if (found != m_hardwareData.end())
    {
        return found->second;
    }
    return m_hardwareData.emplace(renderer.getId(), findParameters(renderer)).first->second;
}

void CColladaHardwareSkinTechnique::skin(SSkinBuffer& buffer, const scene::CMeshBuffer& source)
{
    // Has to come before setParameters, which copies from the cache into the material.
    prepareCache();
    video::CMaterial* material = buffer.material.get();
    const video::CMaterialRenderer* renderer = material ? material->getMaterialRenderer().get() : nullptr;
    if (!renderer)
    {
        return;
    }
    const SHardwareData& data = hardwareData(*renderer);
    setParameters(*material, data);
    // The mask has a one for each weight the records really hold: two influences give (1, 1, 0,
    // 0). An id of 0xFFFF means that the renderer has no such parameter.
    if (data.weightMaskId != 0xFFFF)
    {
        const std::uint32_t n = m_skin.maxInfluences;
        material->setParameter(data.weightMaskId, 0u,
                               core::vector4d<float>(n > 0 ? 1.0f : 0.0f, n > 1 ? 1.0f : 0.0f, n > 2 ? 1.0f : 0.0f,
                                                     n > 3 ? 1.0f : 0.0f));
    }
}

std::uint32_t CColladaHardwareSkinTechnique::onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step,
                                                                         video::IVideoDriver* driver,
                                                                         SSkinBuffer& buffer,
                                                                         const scene::CMeshBuffer& source)
{
    // Parameters are set only in the render step, right before they are used; for other steps
    // there is nothing to prepare and the buffer counts as ready.
    if (step == EPBS_RENDER)
    {
        skin(buffer, source);
    }
    return EPR_READY;
}

namespace
{

const video::IShader* firstShader(const video::CMaterialRenderer::STechnique& technique)
{
    // Null for a technique without passes; hasParameter takes that as not having the parameter.
    return technique.PassCount > 0 ? technique.Passes[0].Shader.get() : nullptr;
}

bool hasParameter(const video::IShader* shader, video::E_SHADER_PARAMETER_TYPE type)
{
    return shader && shader->getParameterID(type, video::ESS_STAGE0, 0) != 0xFFFF;
}

} // namespace

// Bone matrices.

bool CColladaHardwareMatrixSkinTechnique::checkAvailabilityStatic(
    const video::CMaterialRenderer::STechnique& technique) const
{
    return readsSkinAttributes(technique) && hasParameter(firstShader(technique), video::ESPT_BONE_MATRICES);
}

CColladaHardwareSkinTechnique::SHardwareData
CColladaHardwareMatrixSkinTechnique::findParameters(const video::CMaterialRenderer& renderer) const
{
    SHardwareData data;
    data.ids[0] = renderer.getParameterID(video::ESPT_BONE_MATRICES);
    data.weightMaskId = renderer.getParameterID(video::ESPT_WEIGHT_MASK);
    return data;
}

void CColladaHardwareMatrixSkinTechnique::setParameters(video::CMaterial& material, const SHardwareData& data)
{
    for (std::uint32_t i = 0; i < m_cache.skinningMatrices.size(); ++i)
    {
        // When a matrix is refused the loop ends, so the joints after it are not sent.
        if (!material.setParameter(data.ids[0], i, m_cache.skinningMatrices[i]))
        {
            break;
        }
    }
}

// Dual quaternions.

bool CColladaHardwareQuatSkinTechnique::checkAvailabilityStatic(
    const video::CMaterialRenderer::STechnique& technique) const
{
    const video::IShader* shader = firstShader(technique);
    if (!readsSkinAttributes(technique) || !shader)
    {
        return false;
    }
    const std::uint16_t first = shader->getParameterID(video::ESPT_BONE_QUATERNIONS, video::ESS_STAGE0, 0);
    if (first == 0xFFFF)
    {
        return false;
    }
    // The real and the dual parts are two parameters of the same type, so the second search starts
    // just behind the first hit.
    const std::uint16_t second = shader->getParameterID(video::ESPT_BONE_QUATERNIONS, video::ESS_STAGE0,
                                                        static_cast<std::uint16_t>(first + 1));
    if (second == 0xFFFF)
    {
        return false;
    }
    const video::SShaderParameterDef* defs = shader->getParameterDefs(video::ESS_STAGE0);
    // The two must differ in sub index, because findParameters files each id under it; equal ones
    // would land in the same slot and leave the other empty.
    return defs[first].SubID != defs[second].SubID;
}

void CColladaHardwareQuatSkinTechnique::prepareCache()
{
    if ((m_cache.dirtyFlags & SSkinCache::EDF_DUAL_QUATERNIONS) == 0)
    {
        return;
    }
    preparePtrCache();
    m_cache.dualQuaternions.resize(m_skin.jointCount);
    for (std::uint32_t i = 0; i < m_cache.joints.size() && i < m_skin.jointCount; ++i)
    {
        // Built straight from the joints and not from the cached matrices, which may be stale or
        // empty when only this technique is in use. Scale is lost in the conversion.
        m_cache.dualQuaternions[i] = makeDualQuaternion(computeSkinningMatrix(i));
    }
    m_cache.dirtyFlags &= ~SSkinCache::EDF_DUAL_QUATERNIONS;
}

CColladaHardwareSkinTechnique::SHardwareData
CColladaHardwareQuatSkinTechnique::findParameters(const video::CMaterialRenderer& renderer) const
{
    SHardwareData data;
    const std::uint16_t first = renderer.getParameterID(video::ESPT_BONE_QUATERNIONS);
    const std::uint16_t second =
        first == 0xFFFF ? first : renderer.getParameterID(video::ESPT_BONE_QUATERNIONS, first + 1);
    // Each array goes where its sub index says: 0 real parts, 1 dual parts.
    for (const std::uint16_t id : {first, second})
    {
        const video::SShaderParameterDef* def = id == 0xFFFF ? nullptr : renderer.getParameterDef(id);
        if (def && def->SubID < 2)
        {
            data.ids[def->SubID] = id;
        }
    }
    data.weightMaskId = renderer.getParameterID(video::ESPT_WEIGHT_MASK);
    return data;
}

void CColladaHardwareQuatSkinTechnique::setParameters(video::CMaterial& material, const SHardwareData& data)
{
    for (std::uint32_t i = 0; i < m_cache.dualQuaternions.size(); ++i)
    {
        const bool real = material.setParameter(data.ids[0], i, m_cache.dualQuaternions[i].real);
        const bool dual = material.setParameter(data.ids[1], i, m_cache.dualQuaternions[i].dual);
        // The loop ends only when both arrays refuse the index; if one still accepts it, that one
        // goes on being filled.
        if (!real && !dual)
        {
            break;
        }
    }
}

// Bone texture.

bool CColladaHardwareTextureSkinTechnique::checkAvailabilityStatic(
    const video::CMaterialRenderer::STechnique& technique) const
{
    const video::IShader* shader = firstShader(technique);
    return readsSkinAttributes(technique) && hasParameter(shader, video::ESPT_BONE_TEXTURE) &&
           hasParameter(shader, video::ESPT_BONE_TEXTURE_PARAMS);
}

bool CColladaHardwareTextureSkinTechnique::init(SSkinBuffer& buffer, const scene::CMeshBuffer& source,
                                                video::IVideoDriver* driver, bool useTemporaryBuffers)
{
    // Kept for prepareCache and releaseTexture, which get no driver passed in. Until init has run,
    // prepareCache cannot create a texture.
    m_driver = driver;
    return CColladaHardwareSkinTechnique::init(buffer, source, driver, useTemporaryBuffers);
}

void CColladaHardwareTextureSkinTechnique::prepareCache()
{
    if ((m_cache.dirtyFlags & SSkinCache::EDF_BONE_TEXTURE) == 0)
    {
        return;
    }
    preparePtrCache();
    // A joint takes four texels, one for each matrix row. Thirty joints need 120 texels, or a
    // width of 128 where only powers of two are supported.
    const std::uint64_t texels = std::uint64_t{4} * m_skin.jointCount;
    video::CTextureManager* textures = m_driver ? m_driver->getTextureManager() : nullptr;
    // A texture that is wide enough is kept, even if it is wider than needed; only one that is too
    // narrow is removed and replaced.
    if (m_cache.boneTexture && static_cast<std::uint64_t>(m_cache.boneTexture->getWidth()) < texels)
    {
        if (textures)
        {
            textures->removeTexture(m_cache.boneTexture);
        }
        m_cache.boneTexture = nullptr;
    }
    if (!m_cache.boneTexture && textures)
    {
        // Mipmap generation is a driver-wide option, so it is switched off just for this texture,
        // which holds matrices and not an image, and switched back on only if it was on before.
        const bool mipmaps = m_driver->hasOption(video::EVDO_GENERATE_MIPMAPS);
        if (mipmaps)
        {
            m_driver->setOption(video::EVDO_GENERATE_MIPMAPS, false);
        }
        const auto wanted = static_cast<std::uint32_t>(texels);
        const std::uint32_t width =
            m_driver->queryFeature(video::EVDF_TEXTURE_NPOT) ? std::max(wanted, 1u) : nextPowerOfTwo(wanted);
        m_cache.boneTexture = textures->addTexture(core::dimension2d<int>(static_cast<int>(width), 1), "TextureSkin",
                                                   video::EPF_RGBA32F, false);
        if (mipmaps)
        {
            m_driver->setOption(video::EVDO_GENERATE_MIPMAPS, true);
        }
        if (m_cache.boneTexture)
        {
            // Each texel is a matrix row, and linear filtering would mix rows of one joint or of
            // two neighbours.
            m_cache.boneTexture->setMinFilter(video::ETFT_NEAREST);
            m_cache.boneTexture->setMagFilter(video::ETFT_NEAREST);
            m_inverseTextureWidth = 1.0f / static_cast<float>(m_cache.boneTexture->getWidth());
        }
    }
    // Returning here leaves the dirty bit set, so the next call tries again to make the texture.
    if (!m_cache.boneTexture)
    {
        return;
    }
    auto* texels4 = static_cast<float*>(m_cache.boneTexture->map(video::EBMA_WRITE_CLIENT));
    if (texels4)
    {
        for (std::uint32_t i = 0; i < m_cache.joints.size() && i < m_skin.jointCount; ++i)
        {
            const core::matrix4 m = computeSkinningMatrix(i);
            for (int r = 0; r < 4; ++r)
            {
                // Row r of joint i is texel 4 * i + r, with four floats each: row 1 of joint 2 is
                // texel 9 and starts at float 36.
                float* texel = texels4 + (std::size_t{i} * 4 + r) * 4;
                for (int c = 0; c < 4; ++c)
                {
                    texel[c] = m(r, c);
                }
            }
        }
        m_cache.boneTexture->unmap();
    }
    m_cache.dirtyFlags &= ~SSkinCache::EDF_BONE_TEXTURE;
}

// The texture lies in the shared cache, so it is gone for the whole mesh. The dirty bit is not
// touched: prepareCache makes a new texture only once EDF_BONE_TEXTURE is raised.
void CColladaHardwareTextureSkinTechnique::releaseTexture()
{
    video::CTextureManager* textures = m_driver ? m_driver->getTextureManager() : nullptr;
    if (m_cache.boneTexture && textures)
    {
        textures->removeTexture(m_cache.boneTexture);
    }
    m_cache.boneTexture = nullptr;
}

CColladaHardwareSkinTechnique::SHardwareData
CColladaHardwareTextureSkinTechnique::findParameters(const video::CMaterialRenderer& renderer) const
{
    SHardwareData data;
    data.ids[0] = renderer.getParameterID(video::ESPT_BONE_TEXTURE);
    data.ids[1] = renderer.getParameterID(video::ESPT_BONE_TEXTURE_PARAMS);
    data.weightMaskId = renderer.getParameterID(video::ESPT_WEIGHT_MASK);
    return data;
}

void CColladaHardwareTextureSkinTechnique::setParameters(video::CMaterial& material, const SHardwareData& data)
{
    material.setParameter(data.ids[0], 0u, m_cache.boneTexture);
    // One over the texture's width, with which a shader can turn a texel number into a texture
    // coordinate; for a width of 128 it is 0.0078125.
    material.setParameter(data.ids[1], 0u, m_inverseTextureWidth);
}

// --- CPU skinning -----------------------------------------------------------------

namespace
{

// Limits CPU work to positions and normals that the first pass asks for and the proxy has; a
// material that reads no normals gets only positions.
std::uint32_t softwareMask(const SSkinBuffer& buffer)
{
    return firstPassAttributeMask(buffer.material.get()) & TechniquePositionNormal &
           buffer.outputBuffer->vertexStreams->AttributeMask;
}

} // namespace

bool CColladaSoftwareSkinTechnique::init(SSkinBuffer& buffer, const scene::CMeshBuffer& source,
                                         video::IVideoDriver* driver, bool useTemporaryBuffers)
{
    initProxyBuffer(source, buffer, driver);
    video::CVertexStreams& streams = *buffer.outputBuffer->vertexStreams;
    for (const video::E_VERTEX_ATTRIBUTE attribute : {video::EVA_POSITION, video::EVA_NORMAL})
    {
        video::SVertexStream* stream = streams.getStream(attribute);
        if (stream != streams.getStreamsEnd())
        {
            // initProxyBuffer linked these streams to the source's buffers. They are detached here
            // and described as three floats, or skin would write its results over the source's own
            // vertices.
            stream->Buffer = nullptr;
            stream->Offset = 0;
            stream->ValueType = video::EVAVT_FLOAT;
            stream->ComponentCount = 3;
            stream->Stride = 0;
        }
    }
    // With temporary buffers nothing is bound in advance; onPrepareBufferForRendering asks for the
    // memory when it is needed.
    if (useTemporaryBuffers)
    {
        return false;
    }
    const video::CPrimitiveStream& primitives = buffer.outputBuffer->primitiveStream;
    driver->getProcessBuffer(video::EPBT_BINDING, primitives.VertexStart, primitives.VertexEnd, softwareMask(buffer),
                             streams, &buffer.outputBuffer->binding, true);
    return true;
}

std::uint32_t CColladaSoftwareSkinTechnique::onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step,
                                                                         video::IVideoDriver* driver,
                                                                         SSkinBuffer& buffer,
                                                                         const scene::CMeshBuffer& source)
{
    if (!buffer.outputBuffer)
    {
        return video::EDAR_NO_BUFFER;
    }
    scene::CMeshBuffer& output = *buffer.outputBuffer;
    // The register step asks for the bound kind of buffer, other steps for a scratch one. The
    // vertices are skinned only when the driver's answer has the EPR_IN_USE bit, and the answer is
    // passed on unchanged.
    const std::uint32_t r = driver->getProcessBuffer(step == EPBS_REGISTER ? video::EPBT_BINDING : video::EPBT_SCRATCH,
                                                     output.primitiveStream.VertexStart,
                                                     output.primitiveStream.VertexEnd, softwareMask(buffer),
                                                     *output.vertexStreams, &output.binding, false);
    if ((r & EPR_IN_USE) != 0)
    {
        skin(buffer, source);
    }
    return r;
}

void CColladaSoftwareSkinTechnique::skin(SSkinBuffer& buffer, const scene::CMeshBuffer& source)
{
    prepareCache();
    if (!buffer.outputBuffer || m_skin.jointCount == 0)
    {
        return;
    }
    const std::uint32_t first = source.primitiveStream.VertexStart;
    const std::uint32_t end = source.primitiveStream.VertexEnd;
    // Influence records exist for the source's vertices only.
    if (end <= first || end > m_skin.vertexCount)
    {
        return;
    }
    const video::SVertexStream* position = float3Stream(&source, video::EVA_POSITION, first, end);
    video::CVertexStreams& streams = *buffer.outputBuffer->vertexStreams;
    video::SVertexStream* outPosition = streams.getStream(video::EVA_POSITION);
    if (!position || outPosition == streams.getStreamsEnd() || !holdsFloat3(*outPosition, first, end))
    {
        return;
    }
    const video::SVertexStream* normal = float3Stream(&source, video::EVA_NORMAL, first, end);
    video::SVertexStream* outNormal = streams.getStream(video::EVA_NORMAL);
    // Normals are optional: if either side lacks a usable stream, both are dropped and the
    // positions are still skinned.
    if (outNormal == streams.getStreamsEnd() || !holdsFloat3(*outNormal, first, end))
    {
        outNormal = nullptr;
    }
    if (!outNormal)
    {
        normal = nullptr;
    }

    const auto* positions = static_cast<const std::uint8_t*>(position->mapBuffer(video::EBRMA_READ_CLIENT));
    const auto* normals =
        normal ? static_cast<const std::uint8_t*>(normal->mapBuffer(video::EBRMA_READ_CLIENT)) : nullptr;
    auto* outPositions = static_cast<std::uint8_t*>(outPosition->mapBuffer(video::EBMA_WRITE_CLIENT));
    auto* outNormals = normal ? static_cast<std::uint8_t*>(outNormal->mapBuffer(video::EBMA_WRITE_CLIENT)) : nullptr;
    // If mapping either position stream fails, nothing is blended, but whatever was mapped is
    // still released below.
    if (positions && outPositions)
    {
        const std::uint32_t stride = m_skin.influenceStride();
        // Every pointer is moved on to the first vertex, as the output uses the same vertex
        // numbers as the source. For vertices 100 to 250 with four influences, 150 are blended and
        // the records start at byte 2000.
        skinVertices(m_cache.skinningMatrices.data(), m_skin.jointCount, m_skin.influences + std::size_t{first} * stride,
                     m_skin.maxInfluences, end - first, positions + std::size_t{first} * position->Stride,
                     position->Stride, normals ? normals + std::size_t{first} * normal->Stride : nullptr,
                     normal ? normal->Stride : 0, outPositions + std::size_t{first} * outPosition->Stride,
                     outPosition->Stride, outNormals ? outNormals + std::size_t{first} * outNormal->Stride : nullptr,
                     outNormal ? outNormal->Stride : 0);
    }
    // The streams are released in the reverse order of mapping, and only those whose mapping gave
    // a pointer.
    if (outNormals)
    {
        outNormal->unmapBuffer();
    }
    if (outPositions)
    {
        outPosition->unmapBuffer();
    }
    if (normals)
    {
        normal->unmapBuffer();
    }
    if (positions)
    {
        position->unmapBuffer();
    }
}

} // namespace detail

} // namespace travik::collada
