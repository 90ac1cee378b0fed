#pragma once

#include "engine/core/math/vector3d.h"
#include "engine/scene/CMeshBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::io
{
class IReadFile;
class IWriteFile;
} // namespace travik::io

namespace travik::scene
{

// Reads the positions and 16-bit indices of a triangle-list mesh buffer for
// the length of a scope. Only what the buffers really hold is exposed: the
// index count is cut to the indices that fit in the index buffer, and a
// buffer whose positions are not three floats, or do not all fit in their
// buffer, exposes no vertices (valid() is false).
class SMeshBufferReader
{
public:
    explicit SMeshBufferReader(const CMeshBuffer& buffer);
    ~SMeshBufferReader();
    SMeshBufferReader(const SMeshBufferReader&) = delete;
    SMeshBufferReader& operator=(const SMeshBufferReader&) = delete;

    bool valid() const { return m_positions != nullptr && (m_indexCount == 0 || m_indices != nullptr); }
    std::uint32_t vertexCount() const { return m_vertexCount; }
    std::uint32_t indexCount() const { return m_indexCount; }
    const std::uint16_t* indices() const { return m_indices; }
    core::vector3df position(std::uint32_t vertex) const;
    // Whether the three indices of triangle t all name vertices of the buffer.
    bool triangleInRange(std::uint32_t t) const
    {
        const std::uint16_t* i = m_indices + 3 * t;
        return i[0] < m_vertexCount && i[1] < m_vertexCount && i[2] < m_vertexCount;
    }

private:
    const CMeshBuffer& m_buffer;
    const std::uint8_t* m_positions = nullptr;
    std::uint32_t m_stride = 0;
    std::uint32_t m_vertexCount = 0;
    const std::uint16_t* m_indices = nullptr;
    std::uint32_t m_indexCount = 0;
};

// The face table (one record per triangle) and the table of distinct
// undirected edges, with the faces on each, of one indexed triangle-list
// mesh buffer; optionally with vertices at exactly equal positions welded
// into the first one met. Also written to and read from a small
// little-endian file ending with a marker.
class CMeshConnectivity
{
public:
    static constexpr std::uint32_t FileMarker = 0xC0FFE808u;

    struct SEdge
    {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        std::uint32_t faces[2] = {0, 0};
        std::uint16_t faceCount = 0;
        std::uint16_t padding = 0;

        // Refuses a third face with a logged error.
        void addFace(std::uint32_t face);
    };
    static_assert(sizeof(SEdge) == 16);

    struct SFace
    {
        std::uint16_t index[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    };
    static_assert(sizeof(SFace) == 6);

    explicit CMeshConnectivity(const boost::intrusive_ptr<const CMeshBuffer>& buffer);
    CMeshConnectivity(const CMeshConnectivity&) = delete;
    CMeshConnectivity& operator=(const CMeshConnectivity&) = delete;

    // Builds the tables from the buffer; trailing indices that make no whole
    // triangle are ignored. A triangle naming a vertex the buffer does not
    // hold keeps its face record (0xFFFF) but adds no edges.
    void creatEdgeList(bool weld);

    // The bytes the file accepted.
    std::uint32_t save(io::IWriteFile* file) const;
    // The bytes read, or 0 with both tables empty when the file does not
    // describe this buffer exactly: other counts, counts larger than the
    // file, an index outside the buffer or the face table, an edge without
    // one or two faces, or a wrong or missing end marker.
    std::uint32_t load(io::IReadFile* file);

    const boost::intrusive_ptr<const CMeshBuffer>& getBuffer() const { return m_buffer; }
    const std::vector<SEdge>& getEdges() const { return m_edges; }
    const std::vector<SFace>& getFaces() const { return m_faces; }
    std::uint32_t getFaceCount() const { return static_cast<std::uint32_t>(m_faces.size()); }

    // The edge's two indices in the order in which they run along the face.
    static void getEdgeOrientation(const SEdge& edge, const SFace& face, std::uint16_t& a, std::uint16_t& b);

private:
    void clear();

    boost::intrusive_ptr<const CMeshBuffer> m_buffer;
    std::vector<SEdge> m_edges;
    std::vector<SFace> m_faces;
};

} // namespace travik::scene
