#include "game/collision/CustomOctTreeTriangleSelector.h"

#include "game/collision/CollisionBoxes.h"

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/material/CMaterial.h"
#include "engine/core/math/triangle3d.h"

#include <boost/container/small_vector.hpp>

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

void indexRecords(CustomOctTreeTriangleSelector::CustomOctTreeNode& node)
{
    if (node.triangles.size() < collision::CCellIndex::MinItems)
    {
        return;
    }
    std::vector<aabbox3df> bounds;
    bounds.reserve(node.triangles.size());
    for (const TriangleSection& record : node.triangles)
    {
        aabbox3df box(record.corner0);
        box.addInternalPoint(record.corner1);
        box.addInternalPoint(record.corner2);
        bounds.push_back(box);
    }
    node.index.build(bounds);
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
    : m_sceneNode(node), m_minTrianglesPerNode(minTrianglesPerNode),
      m_queryLine(vector3df(0, 0, 0), vector3df(1, 1, 1))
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
    m_triangles.reserve(static_cast<std::size_t>(indexTotal / 3));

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
        readBuffer(*buffer, read, m_triangles);
    }
    if (!m_triangles.empty())
    {
        m_root = std::make_unique<CustomOctTreeNode>();
        m_root->triangles = m_triangles;
        constructOctTree(m_root.get());
    }
}

CustomOctTreeTriangleSelector::~CustomOctTreeTriangleSelector()
{
    collision::deleteTree(std::move(m_root));
}

// Builds the tree below root with a work list: each node's box comes from
// its own records, and a node that is not a point and holds more than the
// minimum gives each octant the records that lie wholly inside it.
void CustomOctTreeTriangleSelector::constructOctTree(CustomOctTreeNode* root)
{
    std::vector<CustomOctTreeNode*> pending{root};
    while (!pending.empty())
    {
        CustomOctTreeNode* node = pending.back();
        pending.pop_back();
        node->box.reset(node->triangles.front().corner0);
        for (const TriangleSection& record : node->triangles)
        {
            node->box.addInternalPoint(record.corner0);
            node->box.addInternalPoint(record.corner1);
            node->box.addInternalPoint(record.corner2);
        }
        if (collision::isPointBox(node->box) || static_cast<int>(node->triangles.size()) <= m_minTrianglesPerNode)
        {
            indexRecords(*node);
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
        std::unique_ptr<CustomOctTreeNode> children[8];
        std::vector<TriangleSection> kept;
        for (const TriangleSection& record : node->triangles)
        {
            int k = 0;
            while (k < 8 && !(insideBox(record.corner0, octants[k]) && insideBox(record.corner1, octants[k]) &&
                              insideBox(record.corner2, octants[k])))
            {
                ++k;
            }
            if (k == 8)
            {
                kept.push_back(record);
                continue;
            }
            if (children[k] == nullptr)
            {
                children[k] = std::make_unique<CustomOctTreeNode>();
            }
            children[k]->triangles.push_back(record);
        }
        node->triangles.swap(kept);
        for (int k = 0; k < 8; ++k)
        {
            if (children[k] != nullptr)
            {
                pending.push_back(children[k].get());
                node->children[k] = std::move(children[k]);
            }
        }
        indexRecords(*node);
    }
}

template <class Take>
bool CustomOctTreeTriangleSelector::eachCandidate(const CustomOctTreeNode& node, const aabbox3df& box, Take&& take)
{
    bool full = false;
    const bool indexed = node.index.visit(box, [&](std::uint32_t i) { return full = take(node.triangles[i]); });
    if (indexed)
    {
        return full;
    }
    for (const TriangleSection& record : node.triangles)
    {
        if (take(record))
        {
            return true;
        }
    }
    return false;
}

void CustomOctTreeTriangleSelector::startQuery(TriangleSection* triangles, int arraySize,
                                               const matrix4* transform) const
{
    m_results = triangles;
    m_maxResults = arraySize;
    m_resultCount = 0;
    m_resultTransform = collision::resultTransform(m_sceneNode, transform);
}

void CustomOctTreeTriangleSelector::getTriangles(TriangleSection* triangles, int arraySize, int& outTriangleCount,
                                                 const aabbox3df& box, const matrix4* transform) const
{
    startQuery(triangles, arraySize, transform);
    m_queryBox = box;
    matrix4 toNode;
    if (nodeSpace(m_sceneNode, toNode))
    {
        // Only the two corners are carried over, then put back in order.
        toNode.transformVect(m_queryBox.minEdge);
        toNode.transformVect(m_queryBox.maxEdge);
        m_queryBox.repair();
    }
    if (m_root != nullptr && arraySize > 0)
    {
        getTrianglesFromOctTreeBox(m_root.get());
    }
    outTriangleCount = m_resultCount;
}

void CustomOctTreeTriangleSelector::getTriangles(TriangleSection* triangles, int arraySize, int& outTriangleCount,
                                                 const line3df& line, const matrix4* transform) const
{
    startQuery(triangles, arraySize, transform);
    m_queryLine = line;
    matrix4 toNode;
    if (nodeSpace(m_sceneNode, toNode))
    {
        toNode.transformVect(m_queryLine.start);
        toNode.transformVect(m_queryLine.end);
    }
    m_queryLineLengthSq = m_queryLine.start.getDistanceFromSQ(m_queryLine.end);
    const float length = std::sqrt(m_queryLineLengthSq);
    m_queryDirection = length > 0 ? (m_queryLine.end - m_queryLine.start) / length : vector3df(0, 0, 0);
    m_queryBox.reset(m_queryLine.start);
    m_queryBox.addInternalPoint(m_queryLine.end);
    if (m_root != nullptr && arraySize > 0)
    {
        getTrianglesFromOctTreeLine(m_root.get());
    }
    outTriangleCount = m_resultCount;
}

bool CustomOctTreeTriangleSelector::AddResult(const TriangleSection& record) const
{
    TriangleSection& out = m_results[m_resultCount];
    out = record;
    m_resultTransform.transformVect(out.corner0);
    m_resultTransform.transformVect(out.corner1);
    m_resultTransform.transformVect(out.corner2);
    ++m_resultCount;
    return m_resultCount >= m_maxResults;
}

// The walks visit a node's records, then its children 0 to 7, depth first;
// an explicit stack keeps that order without recursion.
void CustomOctTreeTriangleSelector::getTrianglesFromOctTreeBox(const CustomOctTreeNode* root) const
{
    // Seven pending siblings a level: the heap is touched only past 18 levels.
    boost::container::small_vector<const CustomOctTreeNode*, 128> pending{root};
    while (!pending.empty())
    {
        const CustomOctTreeNode* node = pending.back();
        pending.pop_back();
        if (!collision::boxesMeet(node->box, m_queryBox))
        {
            continue;
        }
        const bool full = eachCandidate(*node, m_queryBox, [&](const TriangleSection& record) {
            return !collision::allBeyond(record.corner0, record.corner1, record.corner2, m_queryBox) &&
                   AddResult(record);
        });
        if (full)
        {
            return;
        }
        for (int k = 7; k >= 0; --k)
        {
            if (node->children[k] != nullptr)
            {
                pending.push_back(node->children[k].get());
            }
        }
    }
}

// The exact test of a segment query: the record's plane is crossed inside
// the triangle (edges included) and strictly between the segment's ends.
bool CustomOctTreeTriangleSelector::crossedStrictly(const TriangleSection& record) const
{
    if (collision::allBeyond(record.corner0, record.corner1, record.corner2, m_queryBox))
    {
        return false;
    }
    const vector3df& start = m_queryLine.start;
    vector3df n = (record.corner2 - record.corner0).crossProduct(record.corner1 - record.corner0);
    n.normalize();
    const float d = n.dotProduct(m_queryDirection);
    if (std::abs(d) <= collision::PointTolerance)
    {
        return false;
    }
    const float t = -(n.dotProduct(start) - n.dotProduct(record.corner0)) / d;
    const vector3df p = start + m_queryDirection * t;
    using Triangle = travik::core::triangle3df;
    if (!Triangle::isOnSameSide(p, record.corner0, record.corner1, record.corner2) ||
        !Triangle::isOnSameSide(p, record.corner1, record.corner0, record.corner2) ||
        !Triangle::isOnSameSide(p, record.corner2, record.corner0, record.corner1))
    {
        return false;
    }
    return p.getDistanceFromSQ(start) < m_queryLineLengthSq && p.getDistanceFromSQ(m_queryLine.end) < m_queryLineLengthSq;
}

void CustomOctTreeTriangleSelector::getTrianglesFromOctTreeLine(const CustomOctTreeNode* root) const
{
    const vector3df& start = m_queryLine.start;
    const vector3df& end = m_queryLine.end;
    // Seven pending siblings a level: the heap is touched only past 18 levels.
    boost::container::small_vector<const CustomOctTreeNode*, 128> pending;
    if (collision::boxesMeet(root->box, m_queryBox) && collision::segmentMeetsBox(start, end, root->box))
    {
        pending.push_back(root);
    }
    while (!pending.empty())
    {
        const CustomOctTreeNode* node = pending.back();
        pending.pop_back();
        const bool full = eachCandidate(*node, m_queryBox, [&](const TriangleSection& record) {
            return crossedStrictly(record) && AddResult(record);
        });
        if (full)
        {
            return;
        }
        // Children the segment misses are never pushed.
        for (int k = 7; k >= 0; --k)
        {
            const CustomOctTreeNode* child = node->children[k].get();
            if (child != nullptr && collision::boxesMeet(child->box, m_queryBox) &&
                collision::segmentMeetsBox(start, end, child->box))
            {
                pending.push_back(child);
            }
        }
    }
}
