/*
 * Turns one part of a stored mesh record into a drawable mesh buffer: vertex streams plus a
 * primitive stream over hardware buffers. createMeshBuffer validates the part, then drives a
 * CStreamBuilder in a fixed order: prepare finds the vertex data and count, the add calls describe
 * one attribute each, and build assembles the stream set. Vertex data is either one interleaved
 * block shared by all attributes or a separate source per attribute. Both paths, and the indices,
 * get their buffers from recordBuffer, which caches them in the file by record address.
 */
#include "engine/collada/ColladaMeshBuffer.h"

#include "engine/collada/CColladaResFileManager.h"
#include "engine/core/Printer.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/IBuffer.h"
#include "engine/video/IVideoDriver.h"

#include <array>

namespace travik::collada
{
namespace
{

constexpr std::uint32_t PrimitiveKindCount = 5;
// Indexed by the stored primitive kind, so a kind must be below PrimitiveKindCount before it is
// looked up here.
constexpr video::E_PRIMITIVE_TYPE ColladaPrimitiveMap[PrimitiveKindCount] = {
    video::EPT_TRIANGLES, video::EPT_TRIANGLE_STRIP, video::EPT_LINES, video::EPT_LINE_STRIP,
    video::EPT_LINE_LOOP};

// Any stored usage from EBU_CLIENT_ONLY upwards becomes EBU_CLIENT_ONLY, so the cast cannot
// produce a value beyond it.
video::E_BUFFER_USAGE usageOf(const SBufferConfig& config)
{
    return config.usage < video::EBU_CLIENT_ONLY ? static_cast<video::E_BUFFER_USAGE>(config.usage)
                                                 : video::EBU_CLIENT_ONLY;
}

// Uploads only when asked, for a buffer the driver may hold, and only when
// the driver's copy is missing or older than the client's.
void applyBindRule(video::IBuffer* buffer, const SBufferConfig& config)
{
    if (!buffer || !config.bind || buffer->getUsage() == video::EBU_CLIENT_ONLY)
    {
        return;
    }
    if (!buffer->hasFlags(video::EBF_DRIVER_OBJECT) || buffer->hasFlags(video::EBF_DIRTY))
    {
        buffer->bindImpl(config.discardClientData);
    }
}

// The record's hardware buffer, made over its data on first use; an existing
// one takes the configuration's usage.
video::IBuffer* recordBuffer(video::IVideoDriver* driver, CResFile& file, const void* record,
                             video::E_BUFFER_TYPE type, std::uint32_t size, const void* data,
                             const SBufferConfig& config)
{
    // The record's address is the key. On a hit the size and data arguments are ignored: the
    // buffer keeps what it was first made with, and only its usage and binding can change.
    video::IBuffer* buffer = file.getBuffer(record);
    if (!buffer)
    {
        // The image is never written: usage 4 buffers only read it, and an
        // upload copies it.
        file.setBuffer(record, driver->createBuffer(type, usageOf(config), size, const_cast<void*>(data), false));
        buffer = file.getBuffer(record);
    }
    else
    {
        buffer->setUsage(usageOf(config));
    }
    // Runs after the usage is settled, because the rule tests the buffer's own usage: a buffer
    // just switched to client-only is not uploaded.
    applyBindRule(buffer, config);
    return buffer;
}

// Collects stream descriptions for one part. It keeps references to the file, mesh and
// configuration, which must outlive it. A builder serves a single part, since the mask and entry
// count are not reset.
class CStreamBuilder
{
public:
    CStreamBuilder(video::IVideoDriver* driver, CResFile& file, const SMesh& mesh, const SBufferConfig& config)
        : m_driver(driver), m_file(file), m_mesh(mesh), m_config(config)
    {
    }

    // Set by prepare; add sizes separate sources with it, and build stores it in the stream set.
    std::uint32_t vertexCount = 0;

    // Must succeed before add or build is called. A non-null m_vertices afterwards marks the
    // interleaved layout for both.
    bool prepare(const SMeshBuffer& part)
    {
        if (m_mesh.isInterleaved != 0)
        {
            m_vertices = m_file.get(m_mesh.interleaved());
            if (!m_vertices)
            {
                return false;
            }
            vertexCount = m_mesh.count;
            // Only the low 16 bits of the stride count, the same bits that add keeps in each
            // stream. A stride of 32 with 100 vertices gives 3200 bytes.
            const std::uint64_t bytes = std::uint64_t{m_vertices->stride & 0xFFFFu} * vertexCount;
            m_shared = recordBuffer(m_driver, m_file, m_vertices, video::EBT_VERTEX,
                                    static_cast<std::uint32_t>(bytes),
                                    bytes ? m_file.get(m_vertices->data, static_cast<std::uint32_t>(bytes)) : nullptr,
                                    m_config);
            return true;
        }
        m_sources = m_file.get(m_mesh.sources());
        // Positions are mandatory here, as the vertex count can come from nowhere else: 300 stored
        // values make 100 vertices.
        if (part.position < 0 || static_cast<std::size_t>(part.position) >= m_sources.size())
        {
            return false;
        }
        // Separate sources store no vertex count: the positions give it.
        vertexCount = m_sources[part.position].valueCount / 3;
        return true;
    }

    // Appends the description of source s for an attribute.
    void add(std::int8_t s, video::E_VERTEX_ATTRIBUTE attribute)
    {
        // A negative source index means the part lacks this attribute, so neither an entry nor a
        // mask bit is added.
        if (s < 0)
        {
            return;
        }
        // Entries are packed in call order and carry no attribute of their own; only the mask
        // records which attributes exist. Adding them out of order would pair streams with the
        // wrong attributes.
        video::SVertexStreamData& d = m_data[m_count++];
        mask |= 1u << attribute;
        if (m_vertices)
        {
            // Every interleaved attribute uses the same buffer and stride and differs only in
            // offset, type and component count.
            d.Buffer = m_shared;
            d.Offset = m_file.get(m_vertices->offsets)[s];
            d.ValueType = static_cast<video::E_VERTEX_ATTRIBUTE_VALUE_TYPE>(m_file.get(m_vertices->types)[s]);
            d.ComponentCount = static_cast<std::uint16_t>(m_file.get(m_vertices->componentCounts)[s]);
            d.Stride = static_cast<std::uint16_t>(m_vertices->stride);
            return;
        }
        const SSource& source = m_sources[s];
        d.ValueType = static_cast<video::E_VERTEX_ATTRIBUTE_VALUE_TYPE>(source.type);
        d.ComponentCount = static_cast<std::uint16_t>(source.componentCount);
        // Separate sources are tightly packed, so the stride is one value's size: three 4-byte
        // floats give 12, and 100 vertices then take 1200 bytes. The source record is the key, so
        // attributes naming the same source share its buffer.
        d.Stride = static_cast<std::uint16_t>(d.ComponentCount * video::detail::getValueTypeSize(d.ValueType));
        const std::uint64_t bytes = std::uint64_t{vertexCount} * d.Stride;
        d.Buffer = recordBuffer(m_driver, m_file, &source, video::EBT_VERTEX, static_cast<std::uint32_t>(bytes),
                                bytes ? m_file.get(source.data, static_cast<std::uint32_t>(bytes)) : nullptr,
                                m_config);
    }

    void addSets(const std::int8_t (&sets)[SMeshBuffer::SetCount], video::E_VERTEX_ATTRIBUTE first)
    {
        // Stops at the first negative entry, so a set stored after a gap is ignored: with -1 in
        // slot 1, only slot 0 is added. Slot l maps to the attribute l places after the first.
        for (int l = 0; l < SMeshBuffer::SetCount && sets[l] >= 0; ++l)
        {
            add(sets[l], static_cast<video::E_VERTEX_ATTRIBUTE>(first + l));
        }
    }

    boost::intrusive_ptr<video::CVertexStreams> build(const SMeshBuffer& part) const
    {
        // The mask is complete only once all add calls are done, and it decides which streams the
        // set is allocated with.
        boost::intrusive_ptr<video::CVertexStreams> streams = video::CVertexStreams::allocate(mask);
        streams->setupStreams(m_data.data(), streams->AttributeMask, false);
        streams->VertexCount = vertexCount;
        if (m_vertices)
        {
            quantise(*streams, part);
        }
        return streams;
    }

    std::uint32_t mask = 0;

private:
    // Positions and texture coordinates of interleaved blocks may be stored
    // as scaled integers; no other attribute carries a scale.
    void quantise(video::CVertexStreams& streams, const SMeshBuffer& part) const
    {
        const std::span<const Ref<SScaleAndOffset>> records = m_file.get(m_vertices->scaleAndOffsets);
        const auto copy = [&](std::int8_t s, video::E_VERTEX_ATTRIBUTE attribute) {
            const SScaleAndOffset* q = m_file.get(records[s]);
            // Without a scale record the attribute stays unflagged and its scale entry is left as
            // allocated.
            if (!q)
            {
                return;
            }
            video::CVertexStreams::SScaleOffset& entry = streams.getScaleOffsets()[attribute];
            entry.Scale = core::vector3df(q->scale[0], q->scale[1], q->scale[2]);
            entry.Offset = core::vector3df(q->offset[0], q->offset[1], q->offset[2]);
            streams.Flags |= video::CVertexStreams::getQuantizedFlag(attribute);
        };
        copy(part.position, video::EVA_POSITION);
        for (int l = 0; l < SMeshBuffer::SetCount && part.texCoord[l] >= 0; ++l)
        {
            copy(part.texCoord[l], static_cast<video::E_VERTEX_ATTRIBUTE>(video::EVA_TEXCOORD0 + l));
        }
    }

    video::IVideoDriver* m_driver;
    CResFile& m_file;
    const SMesh& m_mesh;
    const SBufferConfig& m_config;
    const SInterleavedVertices* m_vertices = nullptr;
    std::span<const SSource> m_sources;
    boost::intrusive_ptr<video::IBuffer> m_shared;
    // Room for one entry per attribute; the first m_count are in use.
    std::array<video::SVertexStreamData, video::EVA_COUNT> m_data{};
    std::uint32_t m_count = 0;
};

} // namespace

boost::intrusive_ptr<scene::CMeshBuffer> createMeshBuffer(video::IVideoDriver* driver, CResFile& file,
                                                          const SMesh& mesh, std::uint32_t index,
                                                          const SBufferConfig& vertexConfig,
                                                          const SBufferConfig& indexConfig)
{
    const std::span<const SMeshBuffer> parts = file.get(mesh.buffers);
    if (!driver || index >= parts.size())
    {
        return nullptr;
    }
    const SMeshBuffer& part = parts[index];
    // The kind comes from the file and indexes the primitive table below. Parts refused for other
    // reasons return null without a warning.
    if (part.primitiveType >= PrimitiveKindCount)
    {
        os::Printer::logf(ELL_WARNING, "Mesh buffer %u skipped: unknown primitive kind %u", index,
                          part.primitiveType);
        return nullptr;
    }
    CStreamBuilder builder(driver, file, mesh, vertexConfig);
    if (!builder.prepare(part))
    {
        return nullptr;
    }

    video::CPrimitiveStream primitives;
    primitives.Offset = 0;
    primitives.IndexCount = part.indexCount;
    // The stored range is the lowest and highest index used; a buffer without
    // indices uses none, whatever the file stores there.
    const bool indexed = part.indexCount > 0;
    // The end is exclusive: indices from 10 to 41 give a start of 10 and an end of 42.
    primitives.VertexStart = indexed ? part.minIndex : 0;
    primitives.VertexEnd = indexed ? part.maxIndex + 1 : 0;
    primitives.IndexType = part.hasWideIndices() ? video::EIT_32BIT : video::EIT_16BIT;
    primitives.PrimitiveType = ColladaPrimitiveMap[part.primitiveType];
    // The image check keeps every index array inside the image.
    const auto indexBytes = static_cast<std::uint32_t>(std::uint64_t{part.indexCount} * part.indexSize());
    // Keyed by the part, so each part has its own index buffer and the primitive offset can stay
    // 0. A part without indices gets a buffer of size 0 with null data.
    primitives.IndexBuffer =
        recordBuffer(driver, file, &part, video::EBT_INDEX, indexBytes,
                     indexBytes ? file.get(part.indices, indexBytes) : nullptr, indexConfig);

    // Ascending attribute order, the order of a stream set.
    builder.add(part.position, video::EVA_POSITION);
    // The set attributes fan out from their first one, so each group must be finished before the
    // next higher attribute is added.
    builder.addSets(part.texCoord, video::EVA_TEXCOORD0);
    builder.add(part.normal, video::EVA_NORMAL);
    builder.add(part.color0, video::EVA_COLOR0);
    builder.add(part.color1, video::EVA_COLOR1);
    builder.addSets(part.tangent, video::EVA_TANGENT0);
    builder.addSets(part.binormal, video::EVA_BINORMAL0);
    builder.add(part.skinWeights, video::EVA_SKIN_WEIGHTS);
    builder.add(part.skinIndices, video::EVA_SKIN_INDICES);
    return new scene::CMeshBuffer(builder.build(part), primitives);
}

} // namespace travik::collada
