/*
 * Flattens a mesh into a list of triangles once, at construction, and answers later queries by
 * scanning that list from front to back. Vertex and index data are read through mapped buffers and
 * checked against the buffer sizes, so later queries no longer touch the mesh. A query is first
 * moved into the space of the list, tested there, and its matches are then transformed on their
 * way into the caller's array. An unbaked selector reads its node during each query through a
 * plain pointer, so that node must outlive it; a baked one uses the node during construction only.
 */
#include "engine/scene/CTriangleSelector.h"

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ISceneNode.h"

#include <cmath>
#include <cstring>

namespace travik::scene
{
namespace
{

using core::triangle3df;
using core::vector3df;

// Vertex k of a position stream of component type C, as float coordinates;
// the components beyond the third are ignored, a missing z is 0.
template <class C> vector3df readPoint(const std::uint8_t* data, std::uint32_t stride, std::uint32_t components,
                                       std::uint32_t vertex)
{
    C values[3] = {};
    // Copying bytes avoids a misaligned read when the stride or offset does not suit the component
    // type. The offset is computed as size_t so that a large vertex number does not overflow 32
    // bits.
    std::memcpy(values, data + std::size_t{vertex} * stride, sizeof(C) * (components < 3 ? components : 3));
    return vector3df(static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]));
}

// Index i of an index array of the given width.
std::uint32_t readIndex(const std::uint8_t* data, video::E_INDEX_TYPE type, std::uint32_t i)
{
    switch (type)
    {
    case video::EIT_8BIT:
        return data[i];
    case video::EIT_16BIT:
    {
        std::uint16_t value;
        // Copied bytewise because the index data may start at an address not aligned for 16 bits.
        std::memcpy(&value, data + 2 * std::size_t{i}, sizeof(value));
        return value;
    }
    // Every type other than the two above is read as 32 bits wide.
    default:
    {
        std::uint32_t value;
        std::memcpy(&value, data + 4 * std::size_t{i}, sizeof(value));
        return value;
    }
    }
}

// Vertices of the stream whose whole value lies inside its buffer.
std::uint32_t readableVertexCount(const video::SVertexStream& stream)
{
    const std::uint64_t size = stream.Buffer->getSize();
    const std::uint64_t valueSize = stream.getValueSize();
    const std::uint64_t offset = stream.Offset;
    // A zero stride would divide by zero below, and a buffer too small for one value would make
    // the unsigned subtraction wrap. The sum is taken in 64 bits so that it cannot overflow first.
    if (stream.Stride == 0 || offset + valueSize > size)
    {
        return 0;
    }
    // The last vertex needs room for its value but not for a full stride. With 100 bytes, offset
    // 0, 12-byte values and stride 32, (100 - 12) / 32 + 1 gives 3 vertices, starting at 0, 32 and
    // 64.
    const std::uint64_t count = (size - offset - valueSize) / stream.Stride + 1;
    return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}

// The indices of a primitive stream that lie inside its index buffer.
std::uint32_t readableIndexCount(const video::CPrimitiveStream& primitives)
{
    const std::uint64_t indexSize = video::CPrimitiveStream::getIndexTypeSize(primitives.IndexType);
    const std::uint64_t size = primitives.IndexBuffer->getSize();
    // Guards the division against an index type without a size, and the subtraction against an
    // offset past the end.
    if (indexSize == 0 || primitives.Offset > size)
    {
        return 0;
    }
    const std::uint64_t fitting = (size - primitives.Offset) / indexSize;
    // A 100-byte buffer read from offset 40 with 2-byte indices holds 30 of them, so a declared
    // count of 36 is cut to 30.
    return fitting < primitives.IndexCount ? static_cast<std::uint32_t>(fitting) : primitives.IndexCount;
}

// A view of mapped position data. It owns nothing and is valid only while the mapping made in
// collectBuffer exists.
struct SPositions
{
    const std::uint8_t* Data;
    std::uint32_t Stride;
    std::uint32_t Components;
    std::uint32_t VertexCount;
};

// Appends the triangles of one buffer, reversing each index triple.
template <class C>
void collectTriangles(const SPositions& positions, const std::uint8_t* indices, video::E_INDEX_TYPE indexType,
                      std::uint32_t indexCount, CTriangleSelector::TriangleList& out)
{
    const auto point = [&](std::uint32_t vertex) {
        return readPoint<C>(positions.Data, positions.Stride, positions.Components, vertex);
    };
    // An incomplete triple at the end is dropped: 8 indices give triangles at k = 0 and k = 3, and
    // the last two are ignored.
    for (std::uint32_t k = 0; k + 2 < indexCount; k += 3)
    {
        // Without an index array these positions serve directly as vertex numbers, so consecutive
        // vertices form a triangle.
        std::uint32_t corner[3] = {k, k + 1, k + 2};
        if (indices != nullptr)
        {
            for (std::uint32_t& c : corner)
            {
                c = readIndex(indices, indexType, c);
            }
        }
        // Must come before the points are read, since readPoint checks no bounds. One bad corner
        // drops the whole triangle but not those after it.
        if (corner[0] >= positions.VertexCount || corner[1] >= positions.VertexCount ||
            corner[2] >= positions.VertexCount)
        {
            continue;
        }
        // Indices 4, 5, 6 become points A = 6, B = 5, C = 4, which turns the triangle's normal to
        // the opposite side.
        out.emplace_back(point(corner[2]), point(corner[1]), point(corner[0]));
    }
}

// Takes the first vertex stream as the positions. A buffer that is not a triangle list, or whose
// data cannot be read, adds nothing and leaves the triangles already collected untouched.
void collectBuffer(const CMeshBuffer& buffer, CTriangleSelector::TriangleList& out)
{
    const video::CPrimitiveStream& primitives = buffer.primitiveStream;
    if (primitives.PrimitiveType != video::EPT_TRIANGLES || buffer.vertexStreams == nullptr ||
        buffer.vertexStreams->StreamCount == 0)
    {
        return;
    }
    const video::SVertexStream& stream = *buffer.vertexStreams->getStreams();
    if (stream.Buffer == nullptr || stream.ComponentCount < 2 || stream.ComponentCount > 4)
    {
        return;
    }
    // Has to stay in scope until the triangles are collected, because positions keeps a bare
    // pointer into the mapped memory.
    const video::SVertexStream::SMapBuffer<const void> vertexData(stream, video::EBRMA_READ);
    if (vertexData.get() == nullptr)
    {
        return;
    }
    const SPositions positions{static_cast<const std::uint8_t*>(vertexData.get()), stream.Stride, stream.ComponentCount, readableVertexCount(stream)};
    const bool indexed = primitives.IndexBuffer != nullptr;
    // Without an index buffer the declared count is used as it stands, and the vertex range check
    // in collectTriangles keeps reads inside the data.
    const std::uint32_t indexCount = indexed ? readableIndexCount(primitives) : primitives.IndexCount;
    const video::CPrimitiveStream::SMapBuffer<const std::uint8_t> indexData(primitives, video::EBRMA_READ);
    // A failed mapping must stop here: passed on as null, the indices would make the buffer look
    // unindexed and yield wrong triangles.
    if (indexed && indexData.get() == nullptr)
    {
        return;
    }
    const std::uint8_t* indices = indexData.get();
    // Selects the component type to read. Integer positions are converted by value without
    // normalising, so a byte of 127 becomes 127.0.
    switch (stream.ValueType)
    {
    case video::EVAVT_BYTE:
        return collectTriangles<std::int8_t>(positions, indices, primitives.IndexType, indexCount, out);
    case video::EVAVT_UBYTE:
        return collectTriangles<std::uint8_t>(positions, indices, primitives.IndexType, indexCount, out);
    case video::EVAVT_SHORT:
        return collectTriangles<std::int16_t>(positions, indices, primitives.IndexType, indexCount, out);
    case video::EVAVT_USHORT:
        return collectTriangles<std::uint16_t>(positions, indices, primitives.IndexType, indexCount, out);
    case video::EVAVT_INT:
        return collectTriangles<std::int32_t>(positions, indices, primitives.IndexType, indexCount, out);
    case video::EVAVT_UINT:
        return collectTriangles<std::uint32_t>(positions, indices, primitives.IndexType, indexCount, out);
    case video::EVAVT_FLOAT:
        return collectTriangles<float>(positions, indices, primitives.IndexType, indexCount, out);
    default:
        return;
    }
}

void transformTriangle(const core::matrix4& matrix, triangle3df& triangle)
{
    matrix.transformVect(triangle.pointA);
    matrix.transformVect(triangle.pointB);
    matrix.transformVect(triangle.pointC);
}

} // namespace

CTriangleSelector::CTriangleSelector(const boost::intrusive_ptr<const IMesh>& mesh, const ISceneNode* node,
                                     bool bake)
    : m_node(node), m_baked(bake)
{
    if (mesh == nullptr)
    {
        return;
    }
    const std::uint32_t bufferCount = mesh->getMeshBufferCount();
    // Summed in 64 bits, since the counts of many buffers together could exceed 32.
    std::uint64_t indexTotal = 0;
    for (std::uint32_t i = 0; i < bufferCount; ++i)
    {
        const boost::intrusive_ptr<CMeshBuffer> buffer = mesh->getMeshBuffer(i);
        indexTotal += buffer != nullptr ? buffer->primitiveStream.IndexCount : 0;
    }
    // An estimate that avoids regrowing the list: counts of 300 and 36 reserve 112 entries.
    // Skipped buffers and triangles can leave some of them unused.
    m_triangles.reserve(static_cast<std::size_t>(indexTotal / 3));
    for (std::uint32_t i = 0; i < bufferCount; ++i)
    {
        if (const boost::intrusive_ptr<CMeshBuffer> buffer = mesh->getMeshBuffer(i))
        {
            collectBuffer(*buffer, m_triangles);
        }
    }
    // Uses the node's absolute transformation as it stands now, so it must be up to date before
    // construction. Later movement of the node has no effect on a baked list.
    if (bake && node != nullptr)
    {
        const core::matrix4& matrix = node->getAbsoluteTransformation();
        for (triangle3df& triangle : m_triangles)
        {
            transformTriangle(matrix, triangle);
        }
    }
}

// Returns null in three cases that need no mapping: no node, a baked list, or an identity matrix.
// The baked test comes before the node is read, so a baked selector does not touch its node here.
// The result points into the node and is meant for use within the current query.
const core::matrix4* CTriangleSelector::liveTransformation() const
{
    if (m_node == nullptr || m_baked || m_node->getAbsoluteTransformation().getIdentityFlag())
    {
        return nullptr;
    }
    return &m_node->getAbsoluteTransformation();
}

core::matrix4 CTriangleSelector::outputTransform(const core::matrix4* transform) const
{
    // A null transform counts as identity, so an unbaked selector then delivers its triangles in
    // the node's world space.
    core::matrix4 result = transform != nullptr ? *transform : core::matrix4();
    if (const core::matrix4* node = liveTransformation())
    {
        if (result.getIdentityFlag())
        {
            result = *node;
        }
        else
        {
            result.setbyproduct_nocheck(result, *node);
        }
    }
    return result;
}

// Dereferences liveTransformation without a test, so callers must have checked that it is not
// null.
core::matrix4 CTriangleSelector::inverseLiveTransformation() const
{
    const core::matrix4& node = *liveTransformation();
    core::matrix4 inverse(core::matrix4::EM4_NOTHING);
    return node.getInverse(inverse) ? inverse : node;
}

// Does not check for room, so full() must be tested before each call. The triangle is copied first
// and the copy transformed, which leaves the selector's list unchanged.
void CTriangleSelector::SQuery::write(const triangle3df& triangle)
{
    triangle3df& out = Output[Count++];
    out = triangle;
    if (!Transform.getIdentityFlag())
    {
        transformTriangle(Transform, out);
    }
}

// Shared start of every query. Count begins at 0, so an array size of zero or less is full at once
// and nothing is written.
CTriangleSelector::SQuery CTriangleSelector::startQuery(triangle3df* triangles, std::int32_t arraySize,
                                                        const core::matrix4* transform) const
{
    SQuery query;
    query.Output = triangles;
    query.ArraySize = arraySize;
    query.Transform = outputTransform(transform);
    return query;
}

void CTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                                     const core::matrix4* transform) const
{
    SQuery query = startQuery(triangles, arraySize, transform);
    for (std::size_t i = 0; i < m_triangles.size() && !query.full(); ++i)
    {
        query.write(m_triangles[i]);
    }
    // The number written, not the number available: a full array ends the scan early.
    // getTriangleCount gives the size that holds every triangle.
    outTriangleCount = query.Count;
}

CTriangleSelector::SQuery CTriangleSelector::prepareBoxQuery(triangle3df* triangles, std::int32_t arraySize,
                                                             const core::aabbox3df& box,
                                                             const core::matrix4* transform) const
{
    SQuery query = startQuery(triangles, arraySize, transform);
    query.Box = box;
    // Moving the box once into the list's space is cheaper than moving every triangle into the
    // world. The result is again axis-aligned and encloses the turned box, so it can be larger: a
    // box 2 wide, turned 45 degrees about y, becomes about 2.83 wide in x and z. Some returned
    // triangles may therefore lie outside the original box.
    if (liveTransformation() != nullptr)
    {
        // All eight corners: a rotated node would otherwise lose triangles.
        inverseLiveTransformation().transformBoxEx(query.Box);
    }
    return query;
}

CTriangleSelector::SQuery CTriangleSelector::prepareLineQuery(triangle3df* triangles, std::int32_t arraySize,
                                                              const core::line3df& line,
                                                              const core::matrix4* transform) const
{
    SQuery query = startQuery(triangles, arraySize, transform);
    query.Line = line;
    if (liveTransformation() != nullptr)
    {
        const core::matrix4 inverse = inverseLiveTransformation();
        inverse.transformVect(query.Line.start);
        inverse.transformVect(query.Line.end);
    }
    // Length and direction are taken after the ends have been mapped, because a scaled node
    // changes them. Under a scale of 2 a segment 10 long in the world is 5 long here, and its
    // squared length 25.
    query.LineLengthSQ = query.Line.getLengthSQ();
    query.Direction = query.Line.getVector().normalize();
    // Starting from one end and growing to the other keeps minEdge below maxEdge whichever way the
    // segment runs.
    query.Box = core::aabbox3df(query.Line.start);
    query.Box.addInternalPoint(query.Line.end);
    return query;
}

// A quick rejection, not an exact overlap test. With the box spanning 0 to 10 in x, corners at -3,
// -2 and -1 are outside, while -3, -2 and 11 are kept even if the triangle misses the box
// elsewhere. Corners lying exactly on a face do not count as beyond it.
bool CTriangleSelector::outsideBox(const triangle3df& t, const core::aabbox3df& box)
{
    const auto beyond = [&](float a, float b, float c, float low, float high) {
        return (a < low && b < low && c < low) || (a > high && b > high && c > high);
    };
    return beyond(t.pointA.x, t.pointB.x, t.pointC.x, box.minEdge.x, box.maxEdge.x) ||
           beyond(t.pointA.y, t.pointB.y, t.pointC.y, box.minEdge.y, box.maxEdge.y) ||
           beyond(t.pointA.z, t.pointB.z, t.pointC.z, box.minEdge.z, box.maxEdge.z);
}

// Rejects by bounding box first, then finds where the segment's line meets the triangle's plane,
// and finally checks that this point lies within the triangle and between the segment's ends. The
// query must come from prepareLineQuery, which fills in the box, direction and squared length used
// here.
bool CTriangleSelector::crossesSegment(const triangle3df& t, const SQuery& query)
{
    if (outsideBox(t, query.Box))
    {
        return false;
    }
    const vector3df normal = (t.pointB - t.pointA).crossProduct(t.pointC - t.pointA).normalize();
    const float along = normal.dotProduct(query.Direction);
    // A line parallel to the plane has no single meeting point, and the division below would blow
    // up. Either facing is accepted, since the absolute value is tested.
    if (std::fabs(along) <= 0.000001f)
    {
        return false;
    }
    const vector3df& start = query.Line.start;
    // Signed distance from the start along the unit direction. From z = 0 towards +z, a plane at z
    // = 5 with normal (0, 0, 1) gives -(0 - 5) / 1 = 5; a negative result lies behind the start.
    const float distance = -(normal.dotProduct(start) - normal.dotProduct(t.pointA)) / along;
    const vector3df point = start + query.Direction * distance;
    // Tells whether point lies on the same side of the line through y and z as the corner x: both
    // cross products then point the same way and their dot product is not negative. Points on the
    // edge itself pass.
    const auto sameSide = [&point](const vector3df& x, const vector3df& y, const vector3df& z) {
        const vector3df edge = z - y;
        return edge.crossProduct(point - y).dotProduct(edge.crossProduct(x - y)) >= 0.0f;
    };
    if (!sameSide(t.pointA, t.pointB, t.pointC) || !sameSide(t.pointB, t.pointA, t.pointC) ||
        !sameSide(t.pointC, t.pointA, t.pointB))
    {
        return false;
    }
    // A point on the line lies between the ends when it is nearer to both than the segment is
    // long. For length 10, a hit at 4 passes with distances 4 and 6, while 12 fails from the start
    // and -2 from the end. Hits exactly on an end are excluded.
    return point.getDistanceFromSQ(start) < query.LineLengthSQ &&
           point.getDistanceFromSQ(query.Line.end) < query.LineLengthSQ;
}

void CTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                                     const core::aabbox3df& box, const core::matrix4* transform) const
{
    SQuery query = prepareBoxQuery(triangles, arraySize, box, transform);
    for (std::size_t i = 0; i < m_triangles.size() && !query.full(); ++i)
    {
        // Tests the untransformed triangle, because query.Box has already been mapped into the
        // space of the list.
        if (!outsideBox(m_triangles[i], query.Box))
        {
            query.write(m_triangles[i]);
        }
    }
    outTriangleCount = query.Count;
}

// Matches are written in list order, not by distance along the segment. When the array fills up,
// the nearest hit may be among those left out, so a caller looking for it needs enough room and
// must compare the results itself.
void CTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                                     const core::line3df& line, const core::matrix4* transform) const
{
    SQuery query = prepareLineQuery(triangles, arraySize, line, transform);
    for (std::size_t i = 0; i < m_triangles.size() && !query.full(); ++i)
    {
        if (crossesSegment(m_triangles[i], query))
        {
            query.write(m_triangles[i]);
        }
    }
    outTriangleCount = query.Count;
}

} // namespace travik::scene
