#include "game/collision/CQuadTreeTriangleSelector.h"

#include "game/collision/CollisionBoxes.h"

#include "engine/scene/ISceneNode.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>

using travik::core::aabbox3df;
using travik::core::line3df;
using travik::core::matrix4;
using travik::core::triangle3df;
using travik::core::vector3df;

namespace
{

aabbox3df boundsOf(const triangle3df& t)
{
    aabbox3df box(t.pointA);
    box.addInternalPoint(t.pointB);
    box.addInternalPoint(t.pointC);
    return box;
}

// The box holding all eight corners of box carried by m.
aabbox3df transformBox(const matrix4& m, const aabbox3df& box)
{
    const float in[2][3] = {{box.minEdge.x, box.minEdge.y, box.minEdge.z},
                            {box.maxEdge.x, box.maxEdge.y, box.maxEdge.z}};
    float mn[3] = {m[12], m[13], m[14]};
    float mx[3] = {m[12], m[13], m[14]};
    for (int out = 0; out < 3; ++out)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            const float a = m[axis * 4 + out] * in[0][axis];
            const float b = m[axis * 4 + out] * in[1][axis];
            mn[out] += std::min(a, b);
            mx[out] += std::max(a, b);
        }
    }
    return aabbox3df(mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]);
}

} // namespace

CQuadTreeTriangleSelector::CQuadTreeTriangleSelector(const travik::scene::IMesh* mesh,
                                                     const travik::scene::ISceneNode* node, int maxDepth)
    : CTriangleSelector(boost::intrusive_ptr<const travik::scene::IMesh>(mesh), node, false), m_sceneNode(node)
{
    const TriangleList& list = getTriangleList();
    if (list.empty())
    {
        return;
    }
    m_root = std::make_unique<SQuadTreeNode>();
    m_root->triangleIndices.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        m_root->triangleIndices[i] = static_cast<int>(i);
    }
    m_root->box = boundsOf(list.front());
    for (const triangle3df& t : list)
    {
        m_root->box.addInternalPoint(t.pointA);
        m_root->box.addInternalPoint(t.pointB);
        m_root->box.addInternalPoint(t.pointC);
    }
    constructQuadTree(m_root.get(), maxDepth);
}

CQuadTreeTriangleSelector::~CQuadTreeTriangleSelector()
{
    collision::deleteTree(std::move(m_root));
}

// Splits with a work list: a node with depth left and a cell that is not a
// point offers each of its triangles to the four quadrants in turn, and
// only the leaves keep indices.
void CQuadTreeTriangleSelector::constructQuadTree(SQuadTreeNode* root, int depth)
{
    const TriangleList& list = getTriangleList();
    std::vector<std::pair<SQuadTreeNode*, int>> pending{{root, depth}};
    while (!pending.empty())
    {
        const auto [node, depthLeft] = pending.back();
        pending.pop_back();
        if (depthLeft < 1 || collision::isPointBox(node->box))
        {
            indexLeaf(*node);
            continue;
        }
        const vector3df mn = node->box.minEdge;
        const vector3df mx = node->box.maxEdge;
        const vector3df centre = (mn + mx) * 0.5f;
        const float lowX = centre.x + (centre.x - mx.x);
        const float highX = centre.x - (centre.x - mx.x);
        const float lowY = centre.y + (centre.y - mx.y);
        const float highY = centre.y - (centre.y - mx.y);
        const float lowZ = centre.z + (centre.z - mx.z);
        const float highZ = centre.z - (centre.z - mx.z);
        for (int j = 0; j < 4; ++j)
        {
            const float x = (j & 2) != 0 ? highX : lowX;
            const float z = (j & 1) != 0 ? highZ : lowZ;
            aabbox3df cell(centre);
            cell.addInternalPoint(vector3df(x, lowY, z));
            cell.addInternalPoint(vector3df(x, highY, z));
            auto child = std::make_unique<SQuadTreeNode>();
            child->box = cell;
            for (const int index : node->triangleIndices)
            {
                if (collision::boxesMeet(boundsOf(list[static_cast<std::size_t>(index)]), cell))
                {
                    child->triangleIndices.push_back(index);
                }
            }
            if (!child->triangleIndices.empty())
            {
                pending.emplace_back(child.get(), depthLeft - 1);
                node->children[j] = std::move(child);
            }
        }
        node->triangleIndices.clear();
        node->triangleIndices.shrink_to_fit();
    }
}

void CQuadTreeTriangleSelector::indexLeaf(SQuadTreeNode& leaf) const
{
    if (leaf.triangleIndices.size() < collision::CCellIndex::MinItems)
    {
        return;
    }
    const TriangleList& list = getTriangleList();
    std::vector<aabbox3df> bounds;
    bounds.reserve(leaf.triangleIndices.size());
    for (const int index : leaf.triangleIndices)
    {
        bounds.push_back(boundsOf(list[static_cast<std::size_t>(index)]));
    }
    leaf.index.build(bounds);
}

void CQuadTreeTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize,
                                             std::int32_t& outTriangleCount, const aabbox3df& box,
                                             const matrix4* transform) const
{
    walk(EWalk::Box, box, line3df(), triangles, arraySize, outTriangleCount, transform);
}

void CQuadTreeTriangleSelector::getTrianglesExt(triangle3df* triangles, std::int32_t arraySize,
                                                std::int32_t& outTriangleCount, const aabbox3df& box,
                                                const matrix4* transform) const
{
    walk(EWalk::BoxExt, box, line3df(), triangles, arraySize, outTriangleCount, transform);
}

void CQuadTreeTriangleSelector::getTriangles(triangle3df* triangles, std::int32_t arraySize,
                                             std::int32_t& outTriangleCount, const line3df& line,
                                             const matrix4* transform) const
{
    walk(EWalk::Segment, aabbox3df(), line, triangles, arraySize, outTriangleCount, transform);
}

// The three walks share their set-up and order: quadrants 0 to 3 depth
// first, and within a leaf its triangles by ascending index.
void CQuadTreeTriangleSelector::walk(EWalk kind, const aabbox3df& worldBox, const line3df& worldSegment,
                                     triangle3df* triangles, std::int32_t arraySize, std::int32_t& count,
                                     const matrix4* transform) const
{
    count = 0;
    matrix4 toNode;
    if (m_sceneNode != nullptr)
    {
        toNode = m_sceneNode->getAbsoluteTransformation();
        matrix4 inverse;
        if (!toNode.isIdentity() && toNode.getInverse(inverse))
        {
            toNode = inverse;
        }
    }
    aabbox3df queryBox;
    line3df segment = worldSegment;
    if (kind == EWalk::Segment)
    {
        toNode.transformVect(segment.start);
        toNode.transformVect(segment.end);
        queryBox.reset(segment.start);
        queryBox.addInternalPoint(segment.end);
    }
    else
    {
        queryBox = transformBox(toNode, worldBox);
    }
    const matrix4 result = collision::resultTransform(m_sceneNode, transform);
    if (m_root == nullptr || arraySize <= 0)
    {
        return;
    }
    const TriangleList& list = getTriangleList();
    boost::container::small_vector<const SQuadTreeNode*, 64> pending{m_root.get()};
    while (!pending.empty())
    {
        const SQuadTreeNode* node = pending.back();
        pending.pop_back();
        if (!collision::boxesMeet(node->box, queryBox))
        {
            continue;
        }
        if (kind == EWalk::Segment)
        {
            if (!collision::segmentMeetsBox(segment.start, segment.end, node->box))
            {
                continue;
            }
        }
        const auto take = [&](int index) {
            const triangle3df& t = list[static_cast<std::size_t>(index)];
            if (kind == EWalk::BoxExt && !collision::boxesMeet(boundsOf(t), queryBox))
            {
                return false;
            }
            if (kind == EWalk::Segment && collision::allBeyond(t.pointA, t.pointB, t.pointC, queryBox))
            {
                return false;
            }
            triangle3df& out = triangles[count];
            out = t;
            result.transformVect(out.pointA);
            result.transformVect(out.pointB);
            result.transformVect(out.pointC);
            return ++count >= arraySize;
        };
        // The plain box query takes every triangle of the cell: no index.
        bool full = false;
        const bool indexed = kind != EWalk::Box && node->index.visit(queryBox, [&](std::uint32_t position) {
            return full = take(node->triangleIndices[position]);
        });
        if (!indexed)
        {
            for (const int index : node->triangleIndices)
            {
                if ((full = take(index)))
                {
                    break;
                }
            }
        }
        if (full)
        {
            return;
        }
        for (int j = 3; j >= 0; --j)
        {
            if (node->children[j] != nullptr)
            {
                pending.push_back(node->children[j].get());
            }
        }
    }
}
