#include "game/collision/CustomOctTreeTriangleSelector.h"

#include "game/collision/CollisionBoxes.h"

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/material/CMaterial.h"
#include "engine/core/math/triangle3d.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

using travik::core::aabbox3df;
using travik::core::line3df;
using travik::core::matrix4;
using travik::core::vector3df;

namespace
{

NavLineIndexLookup s_navLineLookup = nullptr;

// Vertices of the stream whose whole value lies inside its buffer.
std::uint32_t readableVertexCount(const travik::video::SVertexStream& stream)
{
    if (stream.Buffer == nullptr || stream.Stride == 0)
    {
        return 0;
    }
    const std::uint64_t size = stream.Buffer->getSize();
    const std::uint64_t valueSize = stream.getValueSize();
    const std::uint64_t offset = stream.Offset;
    if (offset + valueSize > size)
    {
        return 0;
    }
    const std::uint64_t count = (size - offset - valueSize) / stream.Stride + 1;
    return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}

struct SStreamView
{
    const std::uint8_t* data = nullptr;
    std::uint32_t stride = 0;
    std::uint32_t count = 0;
};

// Position vertex k of element type T: components converted by value, a
// missing z is 0 and a fourth component is ignored.
template <class T> vector3df readPosition(const SStreamView& view, std::uint32_t components, std::uint32_t k)
{
    T values[3] = {};
    std::memcpy(values, view.data + std::size_t{k} * view.stride, sizeof(T) * (components < 3 ? components : 3));
    return vector3df(static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]));
}

// The average colour of three vertices. Indexed buffers scale by 1/256 and
// non-indexed ones divide by 255: three white vertices give 0.99609375 in
// the first and 1.0 in the second. Data without colours is white.
vector3df averageColor(const SStreamView& colors, const std::uint32_t (&vertices)[3], bool indexed)
{
    if (colors.data == nullptr || vertices[0] >= colors.count || vertices[1] >= colors.count ||
        vertices[2] >= colors.count)
    {
        return vector3df(1, 1, 1);
    }
    float channel[3];
    for (int c = 0; c < 3; ++c)
    {
        int sum = 0;
        for (const std::uint32_t v : vertices)
        {
            sum += colors.data[std::size_t{v} * colors.stride + static_cast<std::size_t>(c)];
        }
        const float value = indexed ? (static_cast<float>(sum) / 3.0f) * 0.00390625f
                                    : static_cast<float>(sum / 3) / 255.0f;
        channel[c] = value > 1.0f ? 1.0f : value;
    }
    return vector3df(channel[0], channel[1], channel[2]);
}

struct SBufferRead
{
    SStreamView positions;
    std::uint32_t components = 0;
    SStreamView colors;
    const std::uint8_t* indices = nullptr;
    std::uint32_t count = 0;
    std::uint32_t groupId = 0;
    std::int32_t navLineIndex = 0;
};

// Appends the whole triangles of one buffer, reversing each triple; a
// triangle naming a vertex outside the position data is left out.
template <class T> void createTriangles(const SBufferRead& read, std::vector<TriangleSection>& out)
{
    const bool indexed = read.indices != nullptr;
    for (std::uint32_t k = 0; k + 2 < read.count; k += 3)
    {
        std::uint32_t v[3] = {k, k + 1, k + 2};
        if (indexed)
        {
            for (std::uint32_t& index : v)
            {
                std::uint16_t value;
                std::memcpy(&value, read.indices + 2 * std::size_t{index}, sizeof(value));
                index = value;
            }
        }
        if (v[0] >= read.positions.count || v[1] >= read.positions.count || v[2] >= read.positions.count)
        {
            continue;
        }
        TriangleSection record{};
        record.corner0 = readPosition<T>(read.positions, read.components, v[2]);
        record.corner1 = readPosition<T>(read.positions, read.components, v[1]);
        record.corner2 = readPosition<T>(read.positions, read.components, v[0]);
        record.groupId = read.groupId;
        record.color = averageColor(read.colors, v, indexed);
        record.navLineIndex = read.navLineIndex;
        out.push_back(record);
    }
}

void readBuffer(const travik::scene::CMeshBuffer& buffer, SBufferRead read, std::vector<TriangleSection>& out)
{
    using namespace travik::video;
    if (buffer.vertexStreams == nullptr || buffer.vertexStreams->StreamCount == 0)
    {
        return;
    }
    const SVertexStream& position = *buffer.vertexStreams->getStreams();
    if (position.Buffer == nullptr || position.ComponentCount < 2 || position.ComponentCount > 4 ||
        position.ValueType >= EVAVT_COUNT)
    {
        return;
    }
    const SVertexStream::SMapBuffer<const void> positionData(position, EBRMA_READ);
    if (positionData.get() == nullptr)
    {
        return;
    }
    read.positions = {static_cast<const std::uint8_t*>(positionData.get()), position.Stride,
                      readableVertexCount(position)};
    read.components = position.ComponentCount;

    const SVertexStream* color = buffer.vertexStreams->getStream(EVA_COLOR0);
    const bool hasColor = color != buffer.vertexStreams->getStreamsEnd() && color->Buffer != nullptr &&
                          color->ComponentCount >= 3 && color->getValueSize() >= 3;
    std::unique_ptr<SVertexStream::SMapBuffer<const void>> colorData;
    if (hasColor)
    {
        colorData = std::make_unique<SVertexStream::SMapBuffer<const void>>(*color, EBRMA_READ);
        if (colorData->get() != nullptr)
        {
            read.colors = {static_cast<const std::uint8_t*>(colorData->get()), color->Stride,
                           readableVertexCount(*color)};
        }
    }

    const CPrimitiveStream& primitives = buffer.primitiveStream;
    read.count = primitives.IndexCount;
    const CPrimitiveStream::SMapBuffer<const std::uint8_t> indexData(primitives, EBRMA_READ);
    if (primitives.IndexBuffer != nullptr)
    {
        if (indexData.get() == nullptr)
        {
            return;
        }
        // Indices are read as 16-bit values, never past the index buffer.
        const std::uint64_t size = primitives.IndexBuffer->getSize();
        const std::uint64_t fitting = primitives.Offset > size ? 0 : (size - primitives.Offset) / 2;
        if (fitting < read.count)
        {
            read.count = static_cast<std::uint32_t>(fitting);
        }
        read.indices = indexData.get();
    }
    switch (position.ValueType)
    {
    case EVAVT_BYTE:
        return createTriangles<std::int8_t>(read, out);
    case EVAVT_UBYTE:
        return createTriangles<std::uint8_t>(read, out);
    case EVAVT_SHORT:
        return createTriangles<std::int16_t>(read, out);
    case EVAVT_USHORT:
        return createTriangles<std::uint16_t>(read, out);
    case EVAVT_INT:
        return createTriangles<std::int32_t>(read, out);
    case EVAVT_UINT:
        return createTriangles<std::uint32_t>(read, out);
    case EVAVT_FLOAT:
        return createTriangles<float>(read, out);
    default:
        return;
    }
}

bool insideBox(const vector3df& p, const aabbox3df& box)
{
    return p.x >= box.minEdge.x && p.x <= box.maxEdge.x && p.y >= box.minEdge.y && p.y <= box.maxEdge.y &&
           p.z >= box.minEdge.z && p.z <= box.maxEdge.z;
}

aabbox3df boundsOf(const TriangleSection& record)
{
    aabbox3df box(record.corner0);
    box.addInternalPoint(record.corner1);
    box.addInternalPoint(record.corner2);
    return box;
}

// The node's transformation inverted, or itself when it has no inverse;
// null for no node or the identity.
bool nodeSpace(const travik::scene::ISceneNode* node, matrix4& out)
{
    if (node == nullptr || node->getAbsoluteTransformation().isIdentity())
    {
        return false;
    }
    if (!node->getAbsoluteTransformation().getInverse(out))
    {
        out = node->getAbsoluteTransformation();
    }
    return true;
}

// A node of the octree while it is built.
struct SBuildNode
{
    std::vector<TriangleSection> records;
    std::unique_ptr<SBuildNode> children[8];
    aabbox3df box;
    int depth = 0;
};

// Splits the nodes below root with a work list: each node's box comes from
// its own records, and a node that is not a point, holds more than the
// minimum and lies less than MaxDepth below the root gives each octant the
// records that lie wholly inside it. A split that would hand every record
// to one octant is not made: that child would be the node again (same
// records, same box), so the walk meets the records in the same order
// either way. So every split leaves fewer records in each child, and the
// tree has at most two nodes a record.
void splitOctTree(SBuildNode& root, int minTrianglesPerNode, int maxDepth)
{
    std::vector<SBuildNode*> pending{&root};
    while (!pending.empty())
    {
        SBuildNode* node = pending.back();
        pending.pop_back();
        node->box.reset(node->records.front().corner0);
        for (const TriangleSection& record : node->records)
        {
            node->box.addInternalPoint(record.corner0);
            node->box.addInternalPoint(record.corner1);
            node->box.addInternalPoint(record.corner2);
        }
        if (collision::isPointBox(node->box) || static_cast<int>(node->records.size()) <= minTrianglesPerNode ||
            node->depth >= maxDepth)
        {
            continue;
        }
        const vector3df mn = node->box.minEdge;
        const vector3df mx = node->box.maxEdge;
        const vector3df centre = (mn + mx) * 0.5f;
        aabbox3df octants[8];
        for (int k = 0; k < 8; ++k)
        {
            // Corner k per axis: the minimum where its bit is clear (x 4,
            // y 1, z 2), as the centre minus or plus (centre - maximum).
            const vector3df corner((k & 4) != 0 ? centre.x - (centre.x - mx.x) : centre.x + (centre.x - mx.x),
                                   (k & 1) != 0 ? centre.y - (centre.y - mx.y) : centre.y + (centre.y - mx.y),
                                   (k & 2) != 0 ? centre.z - (centre.z - mx.z) : centre.z + (centre.z - mx.z));
            octants[k].reset(centre);
            octants[k].addInternalPoint(corner);
        }
        // Each record goes to the first octant, 0 to 7, that holds all its
        // corners, or stays; both keep their order.
        std::vector<signed char> octantOf(node->records.size());
        std::size_t counts[9] = {};
        for (std::size_t i = 0; i < node->records.size(); ++i)
        {
            const TriangleSection& record = node->records[i];
            int k = 0;
            while (k < 8 && !(insideBox(record.corner0, octants[k]) && insideBox(record.corner1, octants[k]) &&
                              insideBox(record.corner2, octants[k])))
            {
                ++k;
            }
            octantOf[i] = static_cast<signed char>(k);
            ++counts[k];
        }
        if (std::find(std::begin(counts), std::end(counts), node->records.size()) != std::end(counts))
        {
            continue;
        }
        std::vector<TriangleSection> kept;
        kept.reserve(counts[8]);
        for (int k = 0; k < 8; ++k)
        {
            if (counts[k] != 0)
            {
                node->children[k] = std::make_unique<SBuildNode>();
                node->children[k]->records.reserve(counts[k]);
                node->children[k]->depth = node->depth + 1;
            }
        }
        for (std::size_t i = 0; i < node->records.size(); ++i)
        {
            const int k = octantOf[i];
            (k == 8 ? kept : node->children[k]->records).push_back(node->records[i]);
        }
        node->records.swap(kept);
        for (int k = 0; k < 8; ++k)
        {
            if (node->children[k] != nullptr)
            {
                pending.push_back(node->children[k].get());
            }
        }
    }
}

} // namespace

void SetNavLineIndexLookup(NavLineIndexLookup lookup)
{
    s_navLineLookup = lookup;
}

std::uint32_t CustomOctTreeTriangleSelector::FindGroupId(const char* materialName)
{
    if (materialName == nullptr)
    {
        return 0;
    }
    for (int i = 0; i < MATERIAL_NAME_COUNT; ++i)
    {
        if (std::strcmp(MATERIAL_NAMES[i], materialName) == 0)
        {
            return static_cast<std::uint32_t>(i);
        }
    }
    return 0;
}

CustomOctTreeTriangleSelector::CustomOctTreeTriangleSelector(const travik::scene::IMesh* mesh,
                                                             const travik::scene::ISceneNode* node,
                                                             int minTrianglesPerNode)
    : m_sceneNode(node), m_minTrianglesPerNode(minTrianglesPerNode)
{
    if (mesh == nullptr)
    {
        return;
    }
    std::uint64_t indexTotal = 0;
    for (std::uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i)
    {
        if (const auto buffer = mesh->getMeshBuffer(i))
        {
            indexTotal += buffer->primitiveStream.IndexCount;
        }
    }
    std::vector<TriangleSection> records;
    records.reserve(static_cast<std::size_t>(indexTotal / 3));

    std::int32_t navLineIndex = 0;
    const char* property = node != nullptr ? node->getUserPropertyStr() : nullptr;
    if (property != nullptr && s_navLineLookup != nullptr)
    {
        navLineIndex = s_navLineLookup(property);
        if (navLineIndex == -1)
        {
            navLineIndex = 0;
        }
    }
    for (std::uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i)
    {
        const auto buffer = mesh->getMeshBuffer(i);
        if (buffer == nullptr)
        {
            continue;
        }
        const auto material = mesh->getMaterial(i);
        SBufferRead read;
        read.groupId = material != nullptr ? FindGroupId(material->getName().c_str()) : 0;
        read.navLineIndex = navLineIndex;
        readBuffer(*buffer, read, records);
    }
    const auto isFinite = [](const TriangleSection& r) { return collision::isFinite(r.corner0) && collision::isFinite(r.corner1) && collision::isFinite(r.corner2); };
    const auto firstBad = std::stable_partition(records.begin(), records.end(), isFinite);
    m_refused = static_cast<int>(records.end() - firstBad);
    records.erase(firstBad, records.end());
    build(std::move(records));
}

CustomOctTreeTriangleSelector::~CustomOctTreeTriangleSelector() = default;

// Builds the octree, then lays it out flat in walk order: node ids and
// record ranks in the order the walks meet them.
void CustomOctTreeTriangleSelector::build(std::vector<TriangleSection> records)
{
    if (records.empty())
    {
        return;
    }
    const std::size_t total = records.size();
    auto root = std::make_unique<SBuildNode>();
    root->records = std::move(records);
    splitOctTree(*root, m_minTrianglesPerNode, MaxDepth);

    m_records.reserve(total);
    std::vector<std::uint32_t> recordNode;
    recordNode.reserve(total);
    struct SPending
    {
        std::unique_ptr<SBuildNode> node;
        std::uint32_t parent;
        int octant;
    };
    std::vector<SPending> pending;
    pending.push_back({std::move(root), None, 0});
    while (!pending.empty())
    {
        SPending work = std::move(pending.back());
        pending.pop_back();
        const auto id = static_cast<std::uint32_t>(m_nodes.size());
        m_nodes.emplace_back();
        SNode& node = m_nodes.back();
        node.box = work.node->box;
        node.parent = work.parent;
        node.first = static_cast<std::uint32_t>(m_records.size());
        node.count = static_cast<std::uint32_t>(work.node->records.size());
        m_depth = std::max(m_depth, work.node->depth);
        if (work.parent != None)
        {
            m_nodes[work.parent].children[work.octant] = id;
        }
        m_records.insert(m_records.end(), work.node->records.begin(), work.node->records.end());
        recordNode.insert(recordNode.end(), work.node->records.size(), id);
        for (int k = 7; k >= 0; --k)
        {
            if (work.node->children[k] != nullptr)
            {
                pending.push_back({std::move(work.node->children[k]), id, k});
            }
        }
    }
    m_nodes.shrink_to_fit();
    m_nodeBoxes.reserve(m_nodes.size());
    for (const SNode& node : m_nodes)
    {
        m_nodeBoxes.push_back(node.box);
    }

    std::vector<aabbox3df> bounds(m_records.size());
    for (std::size_t rank = 0; rank < m_records.size(); ++rank)
    {
        bounds[rank] = boundsOf(m_records[rank]);
    }
    for (SNode& node : m_nodes)
    {
        if (node.count >= collision::CCellIndex::MinItems)
        {
            node.index.build(node.count, [&](std::size_t i) -> const aabbox3df& { return bounds[node.first + i]; });
        }
    }
    m_tree.build(bounds);
    // Cells about as wide as the records, each listing a few of them.
    std::vector<float> extents(bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i)
    {
        extents[i] = std::max(bounds[i].maxEdge.x - bounds[i].minEdge.x, bounds[i].maxEdge.z - bounds[i].minEdge.z);
    }
    std::nth_element(extents.begin(), extents.begin() + extents.size() / 2, extents.end());
    m_columns.build(
        m_records.size(), [&](std::size_t position) -> const aabbox3df& { return bounds[m_tree.order()[position]]; },
        1024, std::max(extents[extents.size() / 2], 1e-3f), 4);
    m_segmentRecords.resize(m_records.size());
    for (std::size_t position = 0; position < m_records.size(); ++position)
    {
        const std::uint32_t rank = m_tree.order()[position];
        const TriangleSection& record = m_records[rank];
        m_segmentRecords[position] = {record.corner0,
                                      record.corner1,
                                      record.corner2,
                                      collision::strictPlane(record.corner0, record.corner1, record.corner2),
                                      rank,
                                      recordNode[rank]};
    }
}

bool CustomOctTreeTriangleSelector::getHeightRange(float& low, float& high) const
{
    if (m_nodes.empty())
    {
        return false;
    }
    low = m_nodes.front().box.minEdge.y;
    high = m_nodes.front().box.maxEdge.y;
    return true;
}

std::size_t CustomOctTreeTriangleSelector::getMemoryUse() const
{
    std::size_t bytes = sizeof(*this) + collision::bytesOf(m_records) + collision::bytesOf(m_nodes) + collision::bytesOf(m_nodeBoxes) +
                        collision::bytesOf(m_segmentRecords) + m_tree.memoryUse() +
                        m_columns.entryCount() * sizeof(std::uint32_t);
    for (const SNode& node : m_nodes)
    {
        bytes += node.index.entryCount() * sizeof(std::uint32_t);
    }
    return bytes;
}

void CustomOctTreeTriangleSelector::emit(const TriangleSection& record, const matrix4& transform,
                                         TriangleSection& out) const
{
    out = record;
    transform.transformVect(out.corner0);
    transform.transformVect(out.corner1);
    transform.transformVect(out.corner2);
}

line3df CustomOctTreeTriangleSelector::toMeshSpace(const line3df& line) const
{
    line3df out = line;
    matrix4 toNode;
    if (nodeSpace(m_sceneNode, toNode))
    {
        toNode.transformVect(out.start);
        toNode.transformVect(out.end);
    }
    return out;
}

// The walk visits a node's records, then its children 0 to 7, depth first;
// a node whose box misses the query box is left out with its subtree, and
// large nodes offer only the records of the cells the box covers.
void CustomOctTreeTriangleSelector::getTriangles(TriangleSection* triangles, int arraySize, int& outTriangleCount,
                                                 const aabbox3df& box, const matrix4* transform) const
{
    outTriangleCount = 0;
    const matrix4 result = collision::resultTransform(m_sceneNode, transform);
    aabbox3df queryBox = box;
    matrix4 toNode;
    if (nodeSpace(m_sceneNode, toNode))
    {
        // Only the two corners are carried over, then put back in order.
        toNode.transformVect(queryBox.minEdge);
        toNode.transformVect(queryBox.maxEdge);
        queryBox.repair();
    }
    if (m_nodes.empty() || arraySize <= 0)
    {
        return;
    }
    int count = 0;
    const auto take = [&](std::uint32_t rank) {
        const TriangleSection& record = m_records[rank];
        if (collision::allBeyond(record.corner0, record.corner1, record.corner2, queryBox))
        {
            return false;
        }
        emit(record, result, triangles[count]);
        return ++count >= arraySize;
    };
    // Seven pending siblings a level: the heap is touched only past 18 levels.
    boost::container::small_vector<std::uint32_t, 128> pending{0};
    while (!pending.empty())
    {
        const SNode& node = m_nodes[pending.back()];
        pending.pop_back();
        if (!collision::boxesMeet(node.box, queryBox))
        {
            continue;
        }
        bool full = false;
        const bool indexed = node.index.visit(queryBox, [&](std::uint32_t i) { return full = take(node.first + i); });
        if (!indexed)
        {
            for (std::uint32_t rank = node.first; rank < node.first + node.count && !full; ++rank)
            {
                full = take(rank);
            }
        }
        if (full)
        {
            break;
        }
        for (int k = 7; k >= 0; --k)
        {
            if (node.children[k] != None)
            {
                pending.push_back(node.children[k]);
            }
        }
    }
    outTriangleCount = count;
}

// The octree's segment walk pushes a node only when its box meets the
// segment's box and the segment passes through it. A node's box holds its
// children's (both are the bounds of their records, the child's a subset),
// and both tests only widen with the box, in float too (the slab test's
// steps are monotonic in the box's edges): a node that passes has ancestors
// that pass, so the record's own node decides.
bool CustomOctTreeTriangleSelector::reached(std::uint32_t node, const line3df& line, const aabbox3df& box) const
{
    const aabbox3df& nodeBox = m_nodeBoxes[node];
    return collision::boxesMeet(nodeBox, box) && collision::segmentMeetsBox(line.start, line.end, nodeBox);
}

// What the octree's segment walk returns: a record whose bounds meet the
// segment's box, crossed strictly, and reached by the walk.
bool CustomOctTreeTriangleSelector::candidate(const SSegmentRecord& r, const line3df& line, const aabbox3df& box,
                                              const collision::SStrictSegment& strict) const
{
    return !collision::allBeyond(r.corner0, r.corner1, r.corner2, box) &&
           collision::strictCrossing(r.corner0, r.corner1, r.corner2, r.strict, strict) && reached(r.node, line, box);
}

// A vertical segment meets only records whose bounds hold its x and z: the
// column index's cell of that point lists them all (and the wide records).
// Others go down the bounds tree.
template <class Skip, class Visit>
void CustomOctTreeTriangleSelector::eachNearSegment(const line3df& line, Skip&& skip, Visit&& visit) const
{
    if (line.start.x == line.end.x && line.start.z == line.end.z &&
        m_columns.visit(aabbox3df(line.start, line.start), visit))
    {
        return;
    }
    m_tree.segment(line.start, line.end, skip, visit,
                   [&](std::uint32_t position) { __builtin_prefetch(&m_segmentRecords[position]); });
}

// The records the octree's segment walk would return, found through the
// bounds tree: a record counts when the walk reaches it and it is crossed
// strictly, and the walk's order is the records' rank.
template <class Take> void CustomOctTreeTriangleSelector::walkSegment(const line3df& line, Take&& take) const
{
    aabbox3df box(line.start);
    box.addInternalPoint(line.end);
    const collision::SStrictSegment strict(line);
    eachNearSegment(
        line, [](const float*, const float*, float) { return false; },
        [&](std::uint32_t position) {
            const SSegmentRecord& r = m_segmentRecords[position];
            if (!candidate(r, line, box, strict))
            {
                return false;
            }
            return take(r.rank);
        });
}

void CustomOctTreeTriangleSelector::getTriangles(TriangleSection* triangles, int arraySize, int& outTriangleCount,
                                                 const line3df& line, const matrix4* transform) const
{
    outTriangleCount = 0;
    if (m_nodes.empty() || arraySize <= 0)
    {
        return;
    }
    const matrix4 result = collision::resultTransform(m_sceneNode, transform);
    boost::container::small_vector<std::uint32_t, 32> ranks;
    walkSegment(toMeshSpace(line), [&](std::uint32_t rank) {
        ranks.push_back(rank);
        return false;
    });
    std::sort(ranks.begin(), ranks.end());
    const std::size_t count = std::min(ranks.size(), static_cast<std::size_t>(arraySize));
    for (std::size_t i = 0; i < count; ++i)
    {
        emit(m_records[ranks[i]], result, triangles[i]);
    }
    outTriangleCount = static_cast<int>(count);
}

bool CustomOctTreeTriangleSelector::floorRay(const line3df& segment, bool computeHeight, bool highest, float& best,
                                             TriangleSection* chosen, bool& picked) const
{
    picked = false;
    if (m_nodes.empty())
    {
        return false;
    }
    const line3df line = toMeshSpace(segment);
    bool crossed = false;
    if (!computeHeight)
    {
        walkSegment(line, [&](std::uint32_t) { return crossed = true; });
        return crossed;
    }
    const matrix4 result = collision::resultTransform(m_sceneNode, nullptr);
    const bool inPlace = result.isIdentity();
    aabbox3df box(line.start);
    box.addInternalPoint(line.end);
    const collision::SStrictSegment strict(line);
    const collision::SSegment engineSegment(segment);
    const float slack = collision::CBoundsTree::segmentSlack(line.start, line.end);
    std::uint32_t bestRank = None;
    eachNearSegment(
        line,
        [&](const float* low, const float* high, float) {
            // Once a record is crossed, boxes wholly below (above) the best
            // height cannot better it; the mesh's space is the world's.
            return inPlace && crossed && (highest ? high[1] + slack < best : low[1] - slack > best);
        },
        [&](std::uint32_t position) {
            const SSegmentRecord& r = m_segmentRecords[position];
            if (!candidate(r, line, box, strict))
            {
                return false;
            }
            crossed = true;
            vector3df hit;
            bool hits;
            if (inPlace)
            {
                hits = collision::engineIntersection(r.corner0, r.corner1, r.corner2,
                                                     collision::enginePlaneFromStrict(r.corner0, r.strict),
                                                     engineSegment, hit);
            }
            else
            {
                TriangleSection placed;
                emit(m_records[r.rank], result, placed);
                hits = travik::core::triangle3df(placed.corner0, placed.corner1, placed.corner2)
                           .getIntersectionWithLimitedLine(segment, hit);
            }
            // In walk order the first record of the best height wins.
            if (hits && ((highest ? hit.y > best : hit.y < best) || (bestRank != None && hit.y == best && r.rank < bestRank)))
            {
                best = hit.y;
                bestRank = r.rank;
            }
            return false;
        });
    if (bestRank != None)
    {
        if (chosen != nullptr)
        {
            emit(m_records[bestRank], result, *chosen);
        }
        picked = true;
    }
    return crossed;
}
