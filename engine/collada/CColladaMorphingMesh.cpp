/*
 * Blends a base mesh and its weighted targets on the CPU into positions and normals that live in
 * driver process buffers. The constructor gathers meshes and weights, init() builds output buffers
 * that share the base's other streams, and onPrepareBufferForRendering() obtains memory and calls
 * morph() to fill it. Without init() there are no output buffers and nothing is drawn.
 * m_dirtyBuffers tells which buffers await a blend after a weight change, m_preparedBuffers which
 * already have memory; buffers from 32 on are not tracked and take the per-request path.
 */
#include "engine/collada/CColladaMorphingMesh.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/ColladaControllerSource.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/CDriverBinding.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <cmath>
#include <cstring>

namespace travik::collada
{
namespace
{

// One bit per attribute the blend owns. Its complement selects the streams shared with the base in
// init(), so adding an attribute here also stops it from being shared.
constexpr std::uint32_t MorphPositionNormal = (1u << video::EVA_POSITION) | (1u << video::EVA_NORMAL);
// Weights at or below this are too small to be worth a copy.
constexpr float NegligibleWeight = 0.000001f;
// getBoundingBox() returns a reference, so the box for a morph without a base needs static
// lifetime.
const core::aabbox3d<float> EmptyMorphBox(0, 0, 0, 0, 0, 0);

// Strides count bytes and may exceed the 12 bytes of a vector. With stride 32, plain pointer
// arithmetic would move 12 bytes instead of 32. The conditional type keeps a const pointer const.
template <class T> T* advance(T* p, std::uint32_t bytes)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(p) + bytes);
}

// The index is widened before the multiplication: vertex 100,000,000 at stride 48 lies 4.8 billion
// bytes in, which would wrap in 32 bits.
template <class T> T* vertexAt(T* origin, std::uint32_t stride, std::uint32_t index)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(origin) + std::size_t{index} * stride);
}

} // namespace

// Starts a blend by overwriting, so the destination need not be cleared beforehand. At weight 0 it
// keeps its old contents, which is why morph() opens only with a target whose weight exceeds
// NegligibleWeight.
void setWeightedVertex(core::vector3d<float>* destination, std::uint32_t destinationStride,
                       const core::vector3d<float>* source, std::uint32_t sourceStride, float weight,
                       std::uint32_t count)
{
    if (weight == 0.0f)
    {
        return;
    }
    if (weight == 1.0f)
    {
        // Two tightly packed streams of three 4-byte floats have no gaps, so a single block copy
        // does: 100 vertices are 1200 bytes. With another stride on either side the copy would
        // overwrite or pick up neighbouring attributes. The two ranges must not overlap.
        if (destinationStride == 12 && sourceStride == 12)
        {
            std::memcpy(destination, source, std::size_t{count} * 12);
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            *destination = *source;
            destination = advance(destination, destinationStride);
            source = advance(source, sourceStride);
        }
        return;
    }
    // At weight 0.25 the vector (4, 8, 0) is written as (1, 2, 0).
    for (std::uint32_t i = 0; i < count; ++i)
    {
        *destination = *source * weight;
        destination = advance(destination, destinationStride);
        source = advance(source, sourceStride);
    }
}

// Continues a blend: it reads the destination, which must already hold the result of the earlier
// targets. A destination x of 2 plus a source x of 4 at weight 0.5 gives 4.
void addWeightedVertex(core::vector3d<float>* destination, std::uint32_t destinationStride,
                       const core::vector3d<float>* source, std::uint32_t sourceStride, float weight,
                       std::uint32_t count)
{
    if (weight == 0.0f)
    {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        *destination += weight == 1.0f ? *source : *source * weight;
        destination = advance(destination, destinationStride);
        source = advance(source, sourceStride);
    }
}

CMorphingMesh::CMorphingMesh(const CColladaDatabase& database, video::IVideoDriver* driver,
                             const SController* controller, CRootSceneNode* root)
    : IMesh(database)
{
    // Nothing has been blended yet, so each tracked buffer starts out waiting for its first blend.
    m_dirtyBuffers.set();
    const CResFile* file = database.getResFile();
    // The early returns leave m_targets and m_buffers empty. hasBase() is then false and the count
    // of mesh buffers 0, which the other methods rely on.
    if (!file || !controller)
    {
        return;
    }
    setObjectUID(file->getString(controller->id));
    m_record = controller->type == SController::Morph ? file->get(controller->content.as<SMorph>()) : nullptr;
    if (!m_record)
    {
        return;
    }
    // A negative count in the record is taken as no targets; cast directly it would become a huge
    // unsigned number.
    const std::uint32_t count = m_record->targets.count > 0 ? static_cast<std::uint32_t>(m_record->targets.count) : 0;
    boost::intrusive_ptr<IMesh> base =
        constructControllerSource(database, driver, controller, file->getString(m_record->source), root);
    if (!base)
    {
        return;
    }
    m_targets.reserve(std::size_t{count} + 1);
    m_weights.reserve(std::size_t{count} + 1);
    m_targets.push_back(base);
    // The base takes entry 0 of both vectors, which shifts the record's targets by one: its target
    // 0 is entry 1 here.
    m_weights.push_back(1.0f);
    const float* weights = count > 0 ? file->get(m_record->weights, count) : nullptr;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // The result is stored even when null, and a missing weight list gives 0, so targets and
        // weights keep equal lengths and matching positions. morph() passes over null entries.
        m_targets.push_back(database.constructGeometry(driver, file->getMorphTarget(controller, i)));
        m_weights.push_back(weights ? weights[i] : 0.0f);
    }
    // Sizes the table to the base. The mesh buffers in it stay null until init() creates them.
    m_buffers.resize(base->getMeshBufferCount());
}

CMorphingMesh::~CMorphingMesh() = default;

std::uint32_t CMorphingMesh::getMeshBufferCount() const
{
    return static_cast<std::uint32_t>(m_buffers.size());
}

boost::intrusive_ptr<scene::CMeshBuffer> CMorphingMesh::getMeshBuffer(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].meshBuffer : nullptr;
}

boost::intrusive_ptr<video::CMaterial> CMorphingMesh::getMaterial(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].material : nullptr;
}

boost::intrusive_ptr<video::CMaterialVertexAttributeMap>
CMorphingMesh::getMaterialVertexAttributeMap(std::uint32_t index) const
{
    return index < m_buffers.size() ? m_buffers[index].attributeMap : nullptr;
}

void CMorphingMesh::setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                                const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map)
{
    if (index >= m_buffers.size())
    {
        return;
    }
    // An index that passed the check implies a base, because m_buffers is sized only after one was
    // found. The base gets the material too, since it is prepared for rendering alongside this
    // mesh.
    m_targets[0]->setMaterial(index, material, map);
    m_buffers[index].material = material;
    m_buffers[index].attributeMap = map;
}

const core::aabbox3d<float>& CMorphingMesh::getBoundingBox() const
{
    // This is the base's own box; the targets and their weights do not widen it.
    return hasBase() ? m_targets[0]->getBoundingBox() : EmptyMorphBox;
}

void CMorphingMesh::setWeight(std::uint32_t target, float weight)
{
    // The exact comparison spares a blend when an animation sets the same value again. Setting
    // entry 0 has no lasting effect, as morph() works out the base's weight afresh.
    if (target >= m_weights.size() || m_weights[target] == weight)
    {
        return;
    }
    m_weights[target] = weight;
    m_dirtyBuffers.set();
}

// Narrows the request to attributes that the material's first pass reads, the blend writes and the
// output has. A pass that reads positions but no normals yields the position bit alone. The
// buffer's meshBuffer must exist; the callers check that.
std::uint32_t CMorphingMesh::attributeMask(std::uint32_t buffer) const
{
    const scene::CMeshBuffer* output = m_buffers[buffer].meshBuffer.get();
    return firstPassAttributeMask(m_buffers[buffer].material.get()) & MorphPositionNormal &
           output->vertexStreams->AttributeMask;
}

void CMorphingMesh::init(video::IVideoDriver* driver, bool useTemporaryBuffers)
{
    if (!hasBase())
    {
        return;
    }
    IMesh& base = *m_targets[0];
    // The base comes first, because its buffers and streams are read below.
    base.init(driver, useTemporaryBuffers);
    for (std::uint32_t i = 0; i < m_buffers.size(); ++i)
    {
        const boost::intrusive_ptr<scene::CMeshBuffer> source = base.getMeshBuffer(i);
        // Such an entry keeps a null meshBuffer, and the prepare, release and morph steps skip it.
        if (!source || !source->vertexStreams)
        {
            continue;
        }
        SBuffer& entry = m_buffers[i];
        // A repeated init() keeps the existing output buffer, so holders of it stay valid, and
        // only points its streams at the base again.
        if (!entry.meshBuffer)
        {
            entry.meshBuffer = new scene::CMeshBuffer(
                video::CVertexStreams::allocate(source->vertexStreams->AttributeMask), source->primitiveStream);
        }
        video::CVertexStreams& streams = *entry.meshBuffer->vertexStreams;
        streams.VertexCount = source->vertexStreams->VertexCount;
        streams.setStreams(*source->vertexStreams, ~MorphPositionNormal, 0, true);
        for (const video::E_VERTEX_ATTRIBUTE attribute : {video::EVA_POSITION, video::EVA_NORMAL})
        {
            video::SVertexStream* stream = streams.getStream(attribute);
            if (stream != streams.getStreamsEnd())
            {
                // Position and Normal must not keep pointing at the base, or the blend would
                // overwrite its own source. They are described as three floats, whatever the base
                // stores, and wait for a process buffer to back them.
                stream->Buffer = nullptr;
                stream->Offset = 0;
                stream->ValueType = video::EVAVT_FLOAT;
                stream->ComponentCount = 3;
                stream->Stride = 0;
            }
        }
        // Temporary buffers get their memory at each preparation instead. A buffer from 32 on is
        // treated the same way, since there is no bit to record that it is prepared.
        if (useTemporaryBuffers || i >= 32)
        {
            if (i < 32)
            {
                m_preparedBuffers.reset(i);
            }
            continue;
        }
        const video::CPrimitiveStream& primitives = entry.meshBuffer->primitiveStream;
        driver->getProcessBuffer(video::EPBT_BINDING, primitives.VertexStart, primitives.VertexEnd,
                                 MorphPositionNormal & streams.AttributeMask, streams,
                                 &entry.meshBuffer->binding, true);
        m_preparedBuffers.set(i);
    }
}

std::uint32_t CMorphingMesh::onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step, video::IVideoDriver* driver,
                                                         std::uint32_t buffer)
{
    if (!hasBase() || buffer >= m_buffers.size() || !m_buffers[buffer].meshBuffer)
    {
        return video::EDAR_NO_BUFFER;
    }
    // Prepares the base before morph() below reads its streams. The result is also what the caller
    // gets when this mesh needs no new memory.
    const std::uint32_t a = m_targets[0]->onPrepareBufferForRendering(step, driver, buffer);
    scene::CMeshBuffer& output = *m_buffers[buffer].meshBuffer;
    const std::uint32_t mask = attributeMask(buffer);
    const std::uint32_t first = output.primitiveStream.VertexStart;
    const std::uint32_t end = output.primitiveStream.VertexEnd;
    if (step != EPBS_REGISTER)
    {
        // Outside the register step the blend goes to scratch memory. It is written whenever the
        // driver reports it in use, whatever the dirty bit says, because fresh scratch memory
        // holds no earlier blend.
        const std::uint32_t r = driver->getProcessBuffer(video::EPBT_SCRATCH, first, end, mask,
                                                         *output.vertexStreams, &output.binding, false);
        if ((r & EPR_IN_USE) != 0)
        {
            if (buffer < 32)
            {
                m_preparedBuffers.set(buffer);
            }
            morph(buffer);
        }
        return r;
    }
    if (isBufferPrepared(buffer))
    {
        // A prepared buffer keeps its blend between frames, so it is written again only after a
        // weight has changed.
        if (m_dirtyBuffers.test(buffer))
        {
            morph(buffer);
            m_dirtyBuffers.reset(buffer);
        }
        return a;
    }
    // Without prepared memory there is no earlier blend to rely on, so this path does not consult
    // the dirty bit.
    const std::uint32_t r = driver->getProcessBuffer(video::EPBT_BINDING, first, end, mask, *output.vertexStreams,
                                                     &output.binding, false);
    if ((r & EPR_IN_USE) != 0)
    {
        morph(buffer);
    }
    return r;
}

void CMorphingMesh::releaseProcessBuffer(video::IVideoDriver* driver, std::uint32_t buffer)
{
    if (buffer >= m_buffers.size() || !m_buffers[buffer].meshBuffer)
    {
        return;
    }
    const scene::CMeshBuffer& output = *m_buffers[buffer].meshBuffer;
    // The range start and mask are worked out the same way as when the scratch memory was
    // requested. The bit is cleared afterwards so that the next register step does not take the
    // memory for prepared.
    driver->releaseProcessBuffer(video::EPBT_SCRATCH, output.vertexStreams, output.primitiveStream.VertexStart,
                                 attributeMask(buffer), nullptr);
    if (buffer < 32)
    {
        m_preparedBuffers.reset(buffer);
    }
}

// Uses the base's vertex range for the output and all targets. The first target that counts
// overwrites the output, and the later ones are added to it. Positions decide who takes part;
// normals follow where they exist.
void CMorphingMesh::morph(std::uint32_t buffer)
{
    if (!hasBase() || buffer >= m_buffers.size() || !m_buffers[buffer].meshBuffer)
    {
        return;
    }
    const boost::intrusive_ptr<scene::CMeshBuffer> baseBuffer = m_targets[0]->getMeshBuffer(buffer);
    if (!baseBuffer)
    {
        return;
    }
    const std::uint32_t first = baseBuffer->primitiveStream.VertexStart;
    const std::uint32_t end = baseBuffer->primitiveStream.VertexEnd;
    if (end <= first)
    {
        return;
    }
    const std::uint32_t count = end - first;

    // Reset on each call, since the loop below subtracts from it and would otherwise drift from
    // one blend to the next.
    m_weights[0] = 1.0f;
    if (m_record && m_record->method == EM_NORMALIZED)
    {
        // Target weights 0.3 and 0.2 leave the base 0.5. Weights that sum to 1.5 give it -0.5;
        // nothing is clamped. Under the relative method the base stays at 1.
        for (std::size_t k = 1; k < m_weights.size(); ++k)
        {
            m_weights[0] -= m_weights[k];
        }
    }

    video::CVertexStreams& outputStreams = *m_buffers[buffer].meshBuffer->vertexStreams;
    video::SVertexStream* outPosition = outputStreams.getStream(video::EVA_POSITION);
    if (outPosition == outputStreams.getStreamsEnd() || !holdsFloat3(*outPosition, first, end))
    {
        return;
    }
    video::SVertexStream* outNormal = outputStreams.getStream(video::EVA_NORMAL);
    const bool outputHasNormals = outNormal != outputStreams.getStreamsEnd() && holdsFloat3(*outNormal, first, end);

    // A target whose mesh lacks this buffer, or whose buffer does not cover
    // the base's range as floats, cannot take part.
    const auto positions = [&](std::size_t k) {
        const IMesh* mesh = m_targets[k].get();
        const boost::intrusive_ptr<scene::CMeshBuffer> part = mesh ? mesh->getMeshBuffer(buffer) : nullptr;
        // The mesh buffer is returned with the stream, so that it stays alive while the raw stream
        // pointer is in use.
        return std::pair{part, float3Stream(part.get(), video::EVA_POSITION, first, end)};
    };

    // One past the end means that no target qualifies.
    std::size_t f = m_targets.size();
    for (std::size_t k = 0; k < m_targets.size(); ++k)
    {
        // The absolute value lets negative weights take part, as the base may have one under the
        // normalized method.
        if (std::fabs(m_weights[k]) > NegligibleWeight && positions(k).second)
        {
            f = k;
            break;
        }
    }

    auto* position = vertexAt(outPosition->mapBuffer<core::vector3d<float>>(video::EBMA_WRITE_CLIENT),
                             outPosition->Stride, first);
    if (!position)
    {
        return;
    }
    core::vector3d<float>* normal = nullptr;
    const auto [fPart, fPosition] =
        f < m_targets.size() ? positions(f)
                             : std::pair<boost::intrusive_ptr<scene::CMeshBuffer>, const video::SVertexStream*>{};
    const video::SVertexStream* fNormal =
        fPart ? float3Stream(fPart.get(), video::EVA_NORMAL, first, end) : nullptr;
    // Normals are blended only when the opening target has them. Otherwise later targets would be
    // added to memory that nobody has set.
    const bool blendNormals = outputHasNormals && fNormal;
    if (blendNormals)
    {
        normal = vertexAt(outNormal->mapBuffer<core::vector3d<float>>(video::EBMA_WRITE_CLIENT), outNormal->Stride,
                          first);
    }
    // Normals are left unwritten in this case, because without an opening target there are no
    // source normals either.
    if (!fPosition)
    {
        // Nothing weighs anything: the blend is the origin.
        for (std::uint32_t v = 0; v < count; ++v)
        {
            *vertexAt(position, outPosition->Stride, v) = core::vector3d<float>(0, 0, 0);
        }
    }
    else
    {
        // Null, with nothing left mapped, when the stream has no client copy.
        const auto read = [&](const video::SVertexStream* stream) -> const core::vector3d<float>* {
            const auto* data = stream->mapBuffer<core::vector3d<float>>(video::EBRMA_READ_CLIENT);
            return data ? vertexAt(data, stream->Stride, first) : nullptr;
        };
        const auto unmap = [](const video::SVertexStream* stream) { stream->unmapBuffer(); };
        if (const core::vector3d<float>* data = read(fPosition))
        {
            setWeightedVertex(position, outPosition->Stride, data, fPosition->Stride, m_weights[f], count);
            unmap(fPosition);
        }
        if (normal)
        {
            if (const core::vector3d<float>* data = read(fNormal))
            {
                setWeightedVertex(normal, outNormal->Stride, data, fNormal->Stride, m_weights[f], count);
                unmap(fNormal);
            }
        }
        // Entries before f were already ruled out by the search, so none is added twice or missed.
        for (std::size_t k = f + 1; k < m_targets.size(); ++k)
        {
            // Here only an exact 0 is skipped: a tiny weight costs an opening target its turn, but
            // a later one is still added.
            if (m_weights[k] == 0.0f)
            {
                continue;
            }
            const auto [part, kPosition] = positions(k);
            if (!kPosition)
            {
                continue;
            }
            if (const core::vector3d<float>* data = read(kPosition))
            {
                addWeightedVertex(position, outPosition->Stride, data, kPosition->Stride, m_weights[k],
                                  count);
                unmap(kPosition);
            }
            // A target without usable normals still contributes its positions.
            const video::SVertexStream* kNormal = normal ? float3Stream(part.get(), video::EVA_NORMAL, first, end)
                                                         : nullptr;
            const core::vector3d<float>* data = kNormal ? read(kNormal) : nullptr;
            if (data)
            {
                addWeightedVertex(normal, outNormal->Stride, data, kNormal->Stride, m_weights[k], count);
                unmap(kNormal);
            }
        }
    }
    if (normal)
    {
        outNormal->unmapBuffer();
    }
    outPosition->unmapBuffer();
}

} // namespace travik::collada
