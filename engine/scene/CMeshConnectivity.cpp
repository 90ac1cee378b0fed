/*
 * Works out which triangles share which edges of an indexed mesh, and writes the result to a file
 * or reads it back. A scoped reader maps the position and index buffers and unmaps them when it
 * goes. creatEdgeList copies the indices through it, merges vertices at equal positions if asked,
 * then fills a face record for each usable triangle and finds its edges through a hash map keyed
 * by their two indices. save writes counts, tables and a marker; load accepts them only if they
 * fit the current mesh, and otherwise leaves both tables empty.
 */
#include "engine/scene/CMeshConnectivity.h"

#include "engine/core/Printer.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"

#include <cstring>
#include <unordered_map>

namespace travik::scene
{

SMeshBufferReader::SMeshBufferReader(const CMeshBuffer& buffer) : m_buffer(buffer)
{
    const video::CVertexStreams* streams = buffer.vertexStreams.get();
    const video::SVertexStream* stream =
        streams != nullptr ? streams->getStream(video::EVA_POSITION) : nullptr;
    // The null test has to come first, since streams may be null in that case. The 12 bytes asked
    // for per vertex are the three floats that position() reads.
    if (stream == nullptr || stream == streams->getStreamsEnd() || stream->Buffer == nullptr ||
        stream->ValueType != video::EVAVT_FLOAT || stream->ComponentCount < 3 ||
        !stream->holdsVertices(0, streams->VertexCount, 12))
    {
        return;
    }
    const video::CPrimitiveStream& primitives = buffer.primitiveStream;
    std::uint32_t count = primitives.IndexCount;
    if (count != 0)
    {
        const video::IBuffer* indexBuffer = primitives.IndexBuffer.get();
        const std::uint32_t size = indexBuffer != nullptr ? indexBuffer->getSize() : 0;
        // Indices that fit behind the offset: a 100-byte buffer with offset 40 has room for (100 -
        // 40) / 2 = 30. The comparison keeps the unsigned subtraction from wrapping when the
        // offset lies past the end.
        const std::uint32_t fit = primitives.Offset < size ? (size - primitives.Offset) / 2 : 0;
        count = std::min(count, fit);
        // With no indices nothing is mapped; valid() accepts a null index pointer when the count
        // is 0.
        if (count != 0)
        {
            const auto* bytes = static_cast<const std::uint8_t*>(indexBuffer->map(video::EBRMA_READ));
            if (bytes == nullptr)
            {
                return;
            }
            m_indices = reinterpret_cast<const std::uint16_t*>(bytes + primitives.Offset);
        }
    }
    m_positions = static_cast<const std::uint8_t*>(stream->mapBuffer<void>(video::EBRMA_READ));
    if (m_positions == nullptr)
    {
        if (m_indices != nullptr)
        {
            // The index buffer is already mapped here, so it is released by hand. Clearing the
            // pointer makes valid() fail or the count stay 0, and keeps the destructor from
            // unmapping a second time.
            primitives.IndexBuffer->unmap();
            m_indices = nullptr;
        }
        return;
    }
    // Set only after the maps have succeeded, so a reader that gave up early reports 0 vertices
    // and 0 indices.
    m_stride = stream->Stride;
    m_vertexCount = streams->VertexCount;
    m_indexCount = count;
}

SMeshBufferReader::~SMeshBufferReader()
{
    // A non-null pointer stands for a map still to be undone. The mesh buffer is held by
    // reference, so it must outlive the reader and keep the same stream set and index buffer
    // meanwhile.
    if (m_positions != nullptr)
    {
        m_buffer.vertexStreams->getStream(video::EVA_POSITION)->unmapBuffer();
    }
    if (m_indices != nullptr)
    {
        m_buffer.primitiveStream.IndexBuffer->unmap();
    }
}

core::vector3df SMeshBufferReader::position(std::uint32_t vertex) const
{
    float xyz[3];
    // Copied bytewise because the stride need not keep the floats aligned. The vertex is not
    // checked; callers keep it below vertexCount().
    std::memcpy(xyz, m_positions + std::size_t{vertex} * m_stride, sizeof(xyz));
    return {xyz[0], xyz[1], xyz[2]};
}

void CMeshConnectivity::SEdge::addFace(std::uint32_t face)
{
    // The first two faces stay as they are, so on an edge shared by three triangles the result
    // depends on the triangle order.
    if (faceCount >= 2)
    {
        os::Printer::log("Edge Warning : An edge have more than 2 faces, it might gives unexpected results.",
                         ELL_ERROR);
        return;
    }
    faces[faceCount++] = face;
}

// Both tables stay empty until creatEdgeList or load fills them.
CMeshConnectivity::CMeshConnectivity(const boost::intrusive_ptr<const CMeshBuffer>& buffer) : m_buffer(buffer) {}

void CMeshConnectivity::clear()
{
    m_edges.clear();
    m_faces.clear();
}

namespace
{

// Positions compared with float equality: -0 equals +0, and a NaN never
// equals anything (such vertices are never welded).
struct SPositionKey
{
    float x, y, z;
    bool operator==(const SPositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct SPositionHash
{
    std::size_t operator()(const SPositionKey& key) const
    {
        const auto bits = [](float f) {
            std::uint32_t u;
            // -0 and +0 compare equal, so they must hash alike too; both become +0 before the bits
            // are taken.
            f = f == 0.0f ? 0.0f : f;
            std::memcpy(&u, &f, 4);
            return std::size_t{u};
        };
        // Without a different multiplier for each axis, positions with swapped coordinates, such
        // as (1, 2, 3) and (3, 2, 1), would collide.
        return bits(key.x) * 73856093u ^ bits(key.y) * 19349663u ^ bits(key.z) * 83492791u;
    }
};

} // namespace

void CMeshConnectivity::creatEdgeList(bool weld)
{
    m_faces.clear();
    if (m_buffer == nullptr)
    {
        return;
    }
    const SMeshBufferReader reader(*m_buffer);
    if (!reader.valid())
    {
        return;
    }
    const std::uint32_t n = reader.indexCount();
    // 32 indices give 10 faces; the last two are left out.
    const std::uint32_t faceCount = n / 3;
    // Each record starts as 0xFFFF, and a skipped triangle keeps it, so a face number is also the
    // triangle's number in the index buffer.
    m_faces.assign(faceCount, SFace{});

    // Welding rewrites indices, so it works on a copy; the buffer itself is mapped for reading
    // only.
    std::vector<std::uint16_t> working(reader.indices(), reader.indices() + faceCount * 3);
    if (weld)
    {
        // The first vertex met at a position stands for every later one.
        std::unordered_map<SPositionKey, std::uint16_t, SPositionHash> first;
        first.reserve(reader.vertexCount());
        for (std::uint16_t& index : working)
        {
            // position() does not check its argument. The index stays as it is, and its triangle
            // is turned down in the loop below.
            if (index >= reader.vertexCount())
            {
                continue;
            }
            const core::vector3df p = reader.position(index);
            // Only a NaN differs from itself. Such a key would never be found again and would just
            // fill the map.
            if (p.x != p.x || p.y != p.y || p.z != p.z)
            {
                continue;
            }
            // try_emplace leaves an existing value alone: if vertices 4 and 9 share a position and
            // 4 is met first, 9 becomes 4 here.
            index = first.try_emplace(SPositionKey{p.x, p.y, p.z}, index).first->second;
        }
    }

    // Leads from the two indices of an edge to its place in m_edges.
    std::unordered_map<std::uint32_t, std::uint32_t> edgeOf;
    edgeOf.reserve(faceCount * 2);
    for (std::uint32_t f = 0; f < faceCount; ++f)
    {
        // Tests the original indices, which gives the same answer as the working copy: welding
        // replaces an index in range only by another one in range.
        if (!reader.triangleInRange(f))
        {
            continue;
        }
        const std::uint16_t* v = &working[3 * f];
        m_faces[f] = SFace{{v[0], v[1], v[2]}};
        for (int e = 0; e < 3; ++e)
        {
            // The smaller index goes first, so two triangles that run along an edge in opposite
            // directions reach the same key. From 7 to 3 gives a = 3, b = 7 and the key 3 + 7 *
            // 65536 = 458755.
            const std::uint16_t a = std::min(v[e], v[(e + 1) % 3]);
            const std::uint16_t b = std::max(v[e], v[(e + 1) % 3]);
            const std::uint32_t key = std::uint32_t{a} | std::uint32_t{b} << 16;
            // The size before the push is the place the new edge will get, so this must stay ahead
            // of push_back.
            const auto [entry, added] = edgeOf.try_emplace(key, static_cast<std::uint32_t>(m_edges.size()));
            if (added)
            {
                m_edges.push_back(SEdge{a, b, {0, 0}, 0, 0});
            }
            m_edges[entry->second].addFace(f);
        }
    }
}

void CMeshConnectivity::getEdgeOrientation(const SEdge& edge, const SFace& face, std::uint16_t& a, std::uint16_t& b)
{
    // The stored order is the answer when the face does not contain the edge's first index.
    a = edge.first;
    b = edge.second;
    for (int i = 0; i < 3; ++i)
    {
        if (face.index[i] == edge.first)
        {
            // The index after the match decides, with 2 wrapping to 0. For the edge 3-7, the face
            // {7, 3, 5} has 5 after 3, so it runs from 7 to 3 and gives a = 7, b = 3. The face is
            // expected to contain both indices.
            if (face.index[(i + 1) % 3] == edge.second)
            {
                a = edge.first;
                b = edge.second;
            }
            else
            {
                a = edge.second;
                b = edge.first;
            }
        }
    }
}

namespace
{

// The platform is little-endian, so the records are written as they lie.
std::uint32_t writeRaw(io::IWriteFile* file, const void* data, std::size_t size)
{
    // A failed write counts as 0 bytes, so save carries on and its caller can tell only from the
    // total.
    const std::int32_t written = file->write(data, static_cast<std::uint32_t>(size));
    return written > 0 ? static_cast<std::uint32_t>(written) : 0;
}

} // namespace

std::uint32_t CMeshConnectivity::save(io::IWriteFile* file) const
{
    if (file == nullptr)
    {
        return 0;
    }
    const std::uint32_t vertexCount =
        m_buffer != nullptr && m_buffer->vertexStreams != nullptr ? m_buffer->vertexStreams->VertexCount : 0;
    const std::uint32_t indexCount = m_buffer != nullptr ? m_buffer->primitiveStream.IndexCount : 0;
    const auto edgeCount = static_cast<std::uint32_t>(m_edges.size());
    const auto faceCount = static_cast<std::uint32_t>(m_faces.size());
    // Two triangles sharing an edge have 5 edges, so their file takes 12 + 5 * 16 + 4 + 2 * 6 + 4
    // = 112 bytes.
    std::uint32_t total = writeRaw(file, &vertexCount, 4);
    total += writeRaw(file, &indexCount, 4);
    total += writeRaw(file, &edgeCount, 4);
    for (const SEdge& edge : m_edges)
    {
        // The padding is zeroed in a copy, since this method is const; the same tables then give
        // the same bytes.
        SEdge out = edge;
        out.padding = 0;
        total += writeRaw(file, &out, sizeof(out));
    }
    total += writeRaw(file, &faceCount, 4);
    total += writeRaw(file, m_faces.data(), m_faces.size() * sizeof(SFace));
    total += writeRaw(file, &FileMarker, 4);
    return total;
}

std::uint32_t CMeshConnectivity::load(io::IReadFile* file)
{
    // Comes before the checks, so that an early return leaves empty tables too.
    clear();
    if (file == nullptr || m_buffer == nullptr || m_buffer->vertexStreams == nullptr)
    {
        return 0;
    }
    const std::int64_t size = file->getSize();
    std::uint32_t total = 0;
    const auto readExact = [&](void* to, std::uint64_t count) {
        // Compared in 64 bits against what is left, with a position past the end taken as nothing
        // left. A read that comes back short fails as well.
        if (count > static_cast<std::uint64_t>(std::max<std::int64_t>(0, size - file->getPos())))
        {
            return false;
        }
        const std::int32_t got = file->read(to, static_cast<std::uint32_t>(count));
        if (got != static_cast<std::int32_t>(count))
        {
            return false;
        }
        total += static_cast<std::uint32_t>(count);
        return true;
    };
    // Returns 0, so each error exit can log, empty the tables and give the result in one
    // statement.
    const auto fail = [&](const char* why) {
        os::Printer::log(why, ELL_ERROR);
        clear();
        return 0u;
    };

    std::uint32_t counts[2];
    if (!readExact(counts, 8))
    {
        return fail("Mesh Connectivity load : error loading the file...");
    }
    const std::uint32_t vertexCount = m_buffer->vertexStreams->VertexCount;
    if (counts[0] != vertexCount || counts[1] != m_buffer->primitiveStream.IndexCount)
    {
        return fail("Mesh Connectivity load : The vertex or index count in the file does not match the current mesh");
    }
    std::uint32_t edgeCount = 0;
    if (!readExact(&edgeCount, 4))
    {
        return fail("Mesh Connectivity load : error loading the file...");
    }
    // Every count is bounded by the bytes left before anything is reserved.
    const auto left = [&] { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, size - file->getPos())); };
    // In 32 bits the product could wrap: 0x10000000 edges of 16 bytes would come to 0 and pass.
    if (std::uint64_t{edgeCount} * sizeof(SEdge) > left())
    {
        return fail("Mesh Connectivity load : error loading the file...");
    }
    m_edges.resize(edgeCount);
    if (!readExact(m_edges.data(), std::uint64_t{edgeCount} * sizeof(SEdge)))
    {
        return fail("Mesh Connectivity load : error loading the file...");
    }
    std::uint32_t faceCount = 0;
    if (!readExact(&faceCount, 4) || std::uint64_t{faceCount} * sizeof(SFace) > left())
    {
        return fail("Mesh Connectivity load : error loading the file...");
    }
    m_faces.resize(faceCount);
    std::uint32_t marker = 0;
    if (!readExact(m_faces.data(), std::uint64_t{faceCount} * sizeof(SFace)) || !readExact(&marker, 4) ||
        marker != FileMarker)
    {
        return fail("Mesh Connectivity load : error loading the file...");
    }
    for (SEdge& edge : m_edges)
    {
        edge.padding = 0;
        // The second face slot has a meaning only when faceCount is 2, so it is tested only then.
        if (edge.first >= vertexCount || edge.second >= vertexCount || edge.faceCount < 1 || edge.faceCount > 2 ||
            edge.faces[0] >= faceCount || (edge.faceCount == 2 && edge.faces[1] >= faceCount))
        {
            return fail("Mesh Connectivity load : an edge names a vertex or a face the mesh does not have");
        }
    }
    for (const SFace& face : m_faces)
    {
        for (const std::uint16_t index : face.index)
        {
            // 0xFFFF marks a face the builder could not fill.
            if (index >= vertexCount && index != 0xFFFF)
            {
                return fail("Mesh Connectivity load : a face names a vertex the mesh does not have");
            }
        }
    }
    // Counts up to and including the marker; bytes that follow it in the file are not read and are
    // no error.
    return total;
}

} // namespace travik::scene
