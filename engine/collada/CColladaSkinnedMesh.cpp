/*
 * Draws a mesh deformed by joints: it reads a skin record from the resource file, wraps a source
 * mesh, and hands the blending of each buffer to one of four techniques. The skin data and the
 * cache are shared by those techniques, and dirty flags in the cache mark what has to be worked
 * out again. For a draw, the source buffer is prepared first, then the technique chosen for the
 * buffer's material, and a release follows in the same order. With skinning off, the source's own
 * positions and normals are drawn under the node's transform instead.
 */
#include "engine/collada/CColladaSkinnedMesh.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/ColladaControllerSource.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/CDriverBinding.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <algorithm>
#include <cstring>

namespace travik::collada
{
namespace
{

// The two attributes that skinning replaces. Release and the on/off switch are limited to these
// bits, so other streams of the output buffer are left alone.
constexpr std::uint32_t SkinnedPositionNormal = (1u << video::EVA_POSITION) | (1u << video::EVA_NORMAL);

// Multiplies column-major matrices whose bottom row is taken to be 0 0 0 1, so that row is written
// rather than computed, and a projective matrix would give a wrong result. The right matrix acts
// first: with left a scale by 2 and right a move by 1 in x, o[12] is 2 * 1 + 0 = 2, so the move is
// scaled too.
core::matrix4 affineTimes(const core::matrix4& left, const core::matrix4& right)
{
    core::matrix4 out(core::matrix4::EM4_NOTHING);
    const float* a = left.pointer();
    const float* b = right.pointer();
    float* o = out.pointer();
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 3; ++r)
        {
            o[4 * c + r] =
                a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] + (c == 3 ? a[12 + r] : 0.0f);
        }
        o[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
    }
    return out;
}

} // namespace

// --- ISkinnedMesh -------------------------------------------------------------------

void ISkinnedMesh::releaseProcessBuffer(video::IVideoDriver* driver, std::uint32_t buffer)
{
    // The release works on the output buffer as it stands with skinning on, so the mode is
    // switched on for the call and put back at the end.
    const bool wasOff = !m_skinningEnabled;
    if (wasOff)
    {
        setIsSkinningEnabled(true);
    }
    const boost::intrusive_ptr<scene::CMeshBuffer> meshBuffer = getMeshBuffer(buffer);
    if (meshBuffer)
    {
        const boost::intrusive_ptr<video::CMaterial> material = getMaterial(buffer);
        // Releases just the attributes that pass all three filters: read by the material's first
        // pass, replaced by skinning, and present in the buffer. A material that reads positions
        // and texture coordinates but no normals releases positions alone.
        const std::uint32_t mask = firstPassAttributeMask(material.get()) & SkinnedPositionNormal &
                                   meshBuffer->vertexStreams->AttributeMask;
        driver->releaseProcessBuffer(video::EPBT_SCRATCH, meshBuffer->vertexStreams,
                                     meshBuffer->primitiveStream.VertexStart, mask, nullptr);
    }
    // The flag has to be cleared before skinning is switched off again:
    // CSkinnedMesh::setIsSkinningEnabled leaves the streams untouched while buffer 0 counts as
    // prepared.
    if (buffer < PreparedFlagCount)
    {
        m_preparedBuffers.reset(buffer);
    }
    if (wasOff)
    {
        setIsSkinningEnabled(false);
    }
}

core::matrix4 ISkinnedMesh::getTransform(const core::matrix4& node) const
{
    return m_skinningEnabled || isBufferPrepared(0) ? core::matrix4() : node;
}

void ISkinnedMesh::setTransform(video::IVideoDriver* driver, const core::matrix4& matrix)
{
    driver->setTransform(video::ETS_WORLD, getTransform(matrix));
}

// --- CSkinnedMesh --------------------------------------------------------------------

CSkinnedMesh::CSkinnedMesh(const CColladaDatabase& database, video::IVideoDriver* driver,
                           const SController* controller, CRootSceneNode* root)
    : ISkinnedMesh(database), m_box(-1, -1, -1, 1, 1, 1)
{
    CResFile* file = database.getResFile();
    if (file && controller)
    {
        setObjectUID(file->getString(controller->id));
        // readSkin must succeed first, because the source is looked up through the record it
        // stores in m_skin.
        if (controller->type == SController::Skin && readSkin(*file, *controller))
        {
            m_sourceMesh = constructControllerSource(database, driver, controller, file->getString(m_skin.record->source),
                                                     root);
        }
    }
    // A source whose influence records do not fit is dropped here. m_buffers then stays empty, so
    // the index checks in the other methods also keep them away from the null source.
    if (m_sourceMesh && !coverInfluences())
    {
        m_sourceMesh = nullptr;
    }
    if (m_sourceMesh)
    {
        m_box = m_sourceMesh->getBoundingBox();
        m_buffers.resize(m_sourceMesh->getMeshBufferCount());
    }
    // The slot order is the order of preference, since reverifySkinTechnique takes the first
    // technique that accepts the material. Slots 0 and 3 are also used by position: 0 computes the
    // bounding box and owns the texture released in the destructor, and 3 is the software
    // fallback. They are built even without a source, because attach and the destructor use them
    // regardless.
    m_techniques[0] = std::make_unique<detail::CColladaHardwareTextureSkinTechnique>(m_skin, m_cache);
    m_techniques[1] = std::make_unique<detail::CColladaHardwareMatrixSkinTechnique>(m_skin, m_cache);
    m_techniques[2] = std::make_unique<detail::CColladaHardwareQuatSkinTechnique>(m_skin, m_cache);
    m_techniques[3] = std::make_unique<detail::CColladaSoftwareSkinTechnique>(m_skin, m_cache);
}

CSkinnedMesh::~CSkinnedMesh()
{
    // The cast is valid only while slot 0 holds the texture technique. The destructor body runs
    // before the members are destroyed, so the technique still exists here.
    static_cast<detail::CColladaHardwareTextureSkinTechnique&>(*m_techniques[0]).releaseTexture();
}

bool CSkinnedMesh::coverInfluences()
{
    // The influence records must cover every vertex a buffer draws. A
    // controller source has its buffers only once initialised: until then
    // nothing is known to be missing.
    std::uint64_t vertices = 0;
    for (std::uint32_t i = 0; i < m_sourceMesh->getMeshBufferCount(); ++i)
    {
        const boost::intrusive_ptr<scene::CMeshBuffer> buffer = m_sourceMesh->getMeshBuffer(i);
        if (buffer && buffer->vertexStreams)
        {
            // Takes the largest extent over the buffers, by stream size or by last vertex drawn.
            // Two buffers with 100 vertices each, one of them drawing up to 120, need records for
            // 120, not 200, as they index the same array.
            vertices = std::max<std::uint64_t>(
                {vertices, buffer->vertexStreams->VertexCount, buffer->primitiveStream.VertexEnd});
        }
    }
    // The product is formed in 64 bits, so a huge vertex count cannot wrap to a small size and
    // pass the range check below. With no vertices the pointer stays null, yet the result is still
    // true.
    const std::uint64_t bytes = vertices * m_skin.influenceStride();
    const std::uint8_t* influences =
        bytes <= 0xFFFFFFFFu && vertices > 0
            ? m_skin.file->get(m_skin.record->influences, static_cast<std::uint32_t>(bytes))
            : nullptr;
    if (!influences && vertices > 0)
    {
        m_skin.influences = nullptr;
        m_skin.vertexCount = 0;
        return false;
    }
    m_skin.influences = influences;
    m_skin.vertexCount = static_cast<std::uint32_t>(vertices);
    return true;
}

bool CSkinnedMesh::readSkin(const CResFile& file, const SController& controller)
{
    const SSkin* skin = file.get(controller.content.as<SSkin>());
    // The load-time check refuses these; a skin is still not built from them.
    if (!skin || skin->jointCount < 0 || static_cast<std::uint32_t>(skin->jointCount) > SSkin::MaxJoints ||
        skin->maxInfluences > SSkin::MaxInfluences)
    {
        return false;
    }
    // The cast is safe from sign trouble because negative counts were refused above.
    const auto joints = static_cast<std::uint32_t>(skin->jointCount);
    // Each joint takes 16 floats for its matrix and 6 for its box, so two joints need 32 and 12. A
    // skin without joints is accepted with null arrays. m_skin is written only after these lookups
    // succeed, so a refused skin leaves it untouched.
    const float* inverse = joints > 0 ? file.get(skin->inverseBindMatrices, joints * 16) : nullptr;
    const String* names = joints > 0 ? file.get(skin->joints, joints) : nullptr;
    const float* boxes = skin->jointBoxCount != 0 && joints > 0 ? file.get(skin->jointBoxes, joints * 6) : nullptr;
    if ((joints > 0 && (!inverse || !names)) || (skin->jointBoxCount != 0 && joints > 0 && !boxes))
    {
        return false;
    }
    m_skin.record = skin;
    m_skin.file = const_cast<CResFile*>(&file);
    m_skin.jointCount = joints;
    m_skin.maxInfluences = skin->maxInfluences;
    m_skin.inverseBindMatrices = inverse;
    std::memcpy(m_skin.bindShapeMatrix.pointer(), skin->bindShapeMatrix, sizeof(skin->bindShapeMatrix));
    // The values were copied in as raw memory, so the flag is cleared to keep the matrix from
    // being taken for an identity.
    m_skin.bindShapeMatrix.setIdentityFlag(false);
    m_skin.jointBoxes = boxes;
    m_skin.jointNames.resize(joints);
    for (std::uint32_t i = 0; i < joints; ++i)
    {
        m_skin.jointNames[i] = file.getString(names[i]);
    }
    return true;
}

boost::intrusive_ptr<scene::CMeshBuffer> CSkinnedMesh::getMeshBuffer(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].outputBuffer : nullptr;
}

boost::intrusive_ptr<video::CMaterial> CSkinnedMesh::getMaterial(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].material : nullptr;
}

boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
CSkinnedMesh::getMaterialVertexAttributeMap(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].attributeMap : nullptr;
}

void CSkinnedMesh::setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                               const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map)
{
    if (index >= m_buffers.size())
    {
        return;
    }
    SSkinBuffer& buffer = m_buffers[index];
    buffer.material = material;
    buffer.attributeMap = map;
    // Resetting both indices forces a new choice and a new initialisation. If the new material
    // uses technique 0, reverifySkinTechnique sees 0 against NoTechnique and chooses again, then
    // reinitOnDemand finds the same difference and runs init, even if the old material used
    // technique 0 as well.
    buffer.techniqueIndex = SSkinBuffer::NoTechnique;
    buffer.initialisedTechniqueIndex = SSkinBuffer::NoTechnique;
    m_sourceMesh->setMaterial(index, material, map);
}

const core::aabbox3d<float>& CSkinnedMesh::getBoundingBox() const
{
    // The box is computed lazily, when it is asked for while its dirty bit is set, so the const
    // cast only refreshes a cached value.
    if ((m_cache.dirtyFlags & SSkinCache::EDF_BOUNDING_BOX) != 0)
    {
        const_cast<CSkinnedMesh*>(this)->computeBoundingBox();
    }
    return m_box;
}

void CSkinnedMesh::computeBoundingBox()
{
    m_box = m_techniques[0]->computeBoundingBox();
}

void CSkinnedMesh::attach(scene::ISceneNode* node)
{
    m_attachedNode = node;
    for (const auto& technique : m_techniques)
    {
        technique->attach(node);
    }
    if (!node)
    {
        // Unbound: the joints are let go and count as the identity.
        m_cache.joints.clear();
        m_cache.heldJoints.clear();
    }
    // Everything cached came from the previous joints, so each dirty bit is set, the bounding box
    // included.
    m_cache.dirtyFlags = 0xFFFFFFFFu;
}

void CSkinnedMesh::onAnimate(std::uint32_t timeMs)
{
    if (m_sourceMesh)
    {
        m_sourceMesh->onAnimate(timeMs);
    }
    m_cache.dirtyFlags |= SSkinCache::EDF_ANIMATED;
}

void CSkinnedMesh::reverifySkinTechnique(SSkinBuffer& buffer) const
{
    const video::CMaterial* material = buffer.material.get();
    const video::CMaterialRenderer* renderer = material ? material->getMaterialRenderer().get() : nullptr;
    const std::uint8_t t = material ? material->getTechnique() : SSkinBuffer::NoTechnique;
    // The choice is kept while the material's technique number is unchanged, which makes this
    // cheap enough to call before each use. The pointer is tested too, because a fresh buffer has
    // no technique yet.
    if (t == buffer.techniqueIndex && buffer.technique)
    {
        return;
    }
    buffer.techniqueIndex = t;
    // The software technique is set before the checks, so the early return below still leaves a
    // usable pointer.
    buffer.technique = m_techniques[3].get();
    if (!renderer || t >= renderer->getTechniqueCount())
    {
        return;
    }
    for (const auto& technique : m_techniques)
    {
        if (technique->checkAvailability(renderer->getTechnique(t)))
        {
            buffer.technique = technique.get();
            return;
        }
    }
}

void CSkinnedMesh::setPrepared(std::uint32_t buffer, bool prepared)
{
    if (buffer < PreparedFlagCount)
    {
        m_preparedBuffers.set(buffer, prepared);
    }
}

void CSkinnedMesh::init(video::IVideoDriver* driver, bool useTemporaryBuffers)
{
    if (!m_sourceMesh)
    {
        return;
    }
    // The source keeps bound buffers of its own, blended before the skin reads them.
    m_sourceMesh->init(driver, false);
    m_useTemporaryBuffers = useTemporaryBuffers;
    if (!coverInfluences())
    {
        // Buffers without influence records stay without output: nothing
        // of them is drawn.
        return;
    }
    for (std::uint32_t i = 0; i < m_buffers.size(); ++i)
    {
        const boost::intrusive_ptr<scene::CMeshBuffer> source = m_sourceMesh->getMeshBuffer(i);
        SSkinBuffer& buffer = m_buffers[i];
        reverifySkinTechnique(buffer);
        if (!source)
        {
            continue;
        }
        setPrepared(i, buffer.technique->init(buffer, *source, driver, useTemporaryBuffers));
        buffer.initialisedTechniqueIndex = buffer.techniqueIndex;
    }
}

void CSkinnedMesh::reinitOnDemand(std::uint32_t index, video::IVideoDriver* driver)
{
    SSkinBuffer& buffer = m_buffers[index];
    reverifySkinTechnique(buffer);
    // Without influence records there is nothing to blend, so init is not run.
    if (buffer.techniqueIndex == buffer.initialisedTechniqueIndex || !m_skin.influences)
    {
        return;
    }
    const boost::intrusive_ptr<scene::CMeshBuffer> source = m_sourceMesh->getMeshBuffer(index);
    const video::CMaterialRenderer* renderer =
        buffer.material ? buffer.material->getMaterialRenderer().get() : nullptr;
    // updateTechnique and skin pass a null driver, so the driver of the material's renderer is
    // preferred and the argument serves as the fallback.
    video::IVideoDriver* materialDriver = renderer && renderer->getDriver() ? renderer->getDriver() : driver;
    if (source && materialDriver)
    {
        setPrepared(index, buffer.technique->init(buffer, *source, materialDriver, m_useTemporaryBuffers));
    }
    buffer.initialisedTechniqueIndex = buffer.techniqueIndex;
}

void CSkinnedMesh::updateTechnique(std::uint32_t buffer)
{
    if (buffer < m_buffers.size())
    {
        reinitOnDemand(buffer, nullptr);
    }
}

void CSkinnedMesh::skin(std::uint32_t index)
{
    if (index >= m_buffers.size())
    {
        return;
    }
    reinitOnDemand(index, nullptr);
    const boost::intrusive_ptr<scene::CMeshBuffer> source = m_sourceMesh->getMeshBuffer(index);
    if (source)
    {
        m_buffers[index].technique->skin(m_buffers[index], *source);
    }
}

bool CSkinnedMesh::needOutputBuffer() const
{
    bool needed = false;
    for (SSkinBuffer& buffer : const_cast<std::vector<SSkinBuffer>&>(m_buffers))
    {
        reverifySkinTechnique(buffer);
        // Only the query is short-circuited: the technique choice above is still refreshed for the
        // buffers after the first that needs output.
        needed = needed || buffer.technique->needOutputBuffer();
    }
    return needed;
}

std::uint32_t CSkinnedMesh::onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step, video::IVideoDriver* driver,
                                                        std::uint32_t index)
{
    if (!m_sourceMesh || index >= m_buffers.size())
    {
        return video::EDAR_NO_BUFFER;
    }
    const std::uint32_t a = m_sourceMesh->onPrepareBufferForRendering(step, driver, index);
    // Remembers whether the source is holding a buffer for this draw, so that releaseProcessBuffer
    // gives it back only in that case.
    m_sourceBufferHeld = step == EPBS_RENDER && (a & EPR_IN_USE) != 0;
    SSkinBuffer& buffer = m_buffers[index];
    if (!m_skinningEnabled)
    {
        // No binding yet means the buffer is in no batch.
        const video::CDriverBinding* binding = buffer.outputBuffer ? buffer.outputBuffer->binding : nullptr;
        // With skinning off the source's answer stands, except for a buffer that is already part
        // of a batch, which is not drawn a second time.
        return binding && binding->BatchSource != nullptr ? static_cast<std::uint32_t>(video::EDAR_NO_BUFFER) : a;
    }
    reinitOnDemand(index, driver);
    const boost::intrusive_ptr<scene::CMeshBuffer> source = m_sourceMesh->getMeshBuffer(index);
    if (!source || !buffer.outputBuffer)
    {
        return video::EDAR_NO_BUFFER;
    }
    return buffer.technique->onPrepareBufferForRendering(step, driver, buffer, *source);
}

void CSkinnedMesh::releaseProcessBuffer(video::IVideoDriver* driver, std::uint32_t buffer)
{
    if (m_sourceBufferHeld && m_sourceMesh)
    {
        m_sourceMesh->releaseProcessBuffer(driver, buffer);
        m_sourceBufferHeld = false;
    }
    if (m_skinningEnabled)
    {
        ISkinnedMesh::releaseProcessBuffer(driver, buffer);
    }
}

core::matrix4 CSkinnedMesh::getTransform(const core::matrix4& node) const
{
    // Skinned vertices are drawn with an identity world matrix, so the node's transform is not
    // applied on top of the blend.
    if (m_skinningEnabled || isBufferPrepared(0))
    {
        return core::matrix4();
    }
    if (node.getIdentityFlag())
    {
        return m_skin.bindShapeMatrix;
    }
    // Unskinned vertices are still in the source's space, so the bind shape matrix is applied
    // first and the node's transform after it. Swapping the arguments would change the result for
    // nodes that scale or rotate.
    return affineTimes(node, m_skin.bindShapeMatrix);
}

void CSkinnedMesh::setTransform(video::IVideoDriver* driver, const core::matrix4& matrix)
{
    driver->setTransform(video::ETS_WORLD, getTransform(matrix));
}

void CSkinnedMesh::setIsSkinningEnabled(bool enabled)
{
    // Only the change from off to on marks the cache, so repeated calls with true do not ask for
    // another blend.
    if (!m_skinningEnabled && enabled)
    {
        m_cache.dirtyFlags |= SSkinCache::EDF_ANIMATED;
    }
    // Streams are swapped only while buffer 0 is not prepared, as a prepared buffer already
    // carries skinned data that must stay in place.
    if (!isBufferPrepared(0) && m_sourceMesh)
    {
        for (std::uint32_t i = 0; i < m_buffers.size(); ++i)
        {
            SSkinBuffer& buffer = m_buffers[i];
            reverifySkinTechnique(buffer);
            const boost::intrusive_ptr<scene::CMeshBuffer> source = m_sourceMesh->getMeshBuffer(i);
            if (!buffer.technique->needOutputBuffer() || !buffer.outputBuffer || !source)
            {
                continue;
            }
            video::CVertexStreams& streams = *buffer.outputBuffer->vertexStreams;
            if (enabled)
            {
                for (const video::E_VERTEX_ATTRIBUTE attribute : {video::EVA_POSITION, video::EVA_NORMAL})
                {
                    video::SVertexStream* stream = streams.getStream(attribute);
                    if (stream != streams.getStreamsEnd())
                    {
                        // Drops the source's positions and normals that were shared while skinning
                        // was off, so blended output cannot be written over them.
                        stream->Buffer = nullptr;
                    }
                }
            }
            else
            {
                // Points positions and normals back at the source, so the output buffer draws the
                // undeformed shape.
                streams.setStreams(*source->vertexStreams, SkinnedPositionNormal, 0, true);
            }
        }
    }
    m_skinningEnabled = enabled;
}

} // namespace travik::collada
