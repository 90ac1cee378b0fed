#pragma once

#include "engine/scene/ISceneNode.h"
#include "engine/video/material/CMaterial.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

// The entries of the scene manager's render lists and the orders in which
// the sorted lists are rendered (a before b when a < b).
namespace travik::scene::render_lists
{

struct SUnsortedNodeEntry
{
    ISceneNode* Node = nullptr;
    void* RenderData = nullptr;
};

// Sorted by the address of the render data, so that entries sharing it run
// together.
struct SRenderDataSortNodeEntry
{
    ISceneNode* Node = nullptr;
    void* RenderData = nullptr;

    bool operator<(const SRenderDataSortNodeEntry& other) const
    {
        return reinterpret_cast<std::uintptr_t>(RenderData) <
               reinterpret_cast<std::uintptr_t>(other.RenderData);
    }
};

// A light, nearest first; larger lights count as nearer.
struct SDistanceNodeEntry
{
    ISceneNode* Node = nullptr;
    void* RenderData = nullptr;
    double Distance = 0.0;

    bool operator<(const SDistanceNodeEntry& other) const { return Distance < other.Distance; }
};

// Solid: higher layer first, then grouped by material so that the driver
// changes state as rarely as possible. The material's hash and the node's
// vertex count are taken once at registration: nothing changes them while a
// frame is drawn, and the sort would otherwise ask for them at every
// comparison.
struct SDefaultNodeEntry
{
    SDefaultNodeEntry(ISceneNode* node, void* renderData, boost::intrusive_ptr<video::CMaterial> material,
                      std::int32_t layer);

    ISceneNode* Node;
    void* RenderData;
    boost::intrusive_ptr<video::CMaterial> Material;
    std::int32_t Layer;
    std::int32_t VertexCount;
    std::uint64_t Hash;

    bool operator<(const SDefaultNodeEntry& other) const;
};

// Transparent: higher layer first, then farther first; equal distances group
// by material.
struct STransparentNodeEntry
{
    ISceneNode* Node = nullptr;
    void* RenderData = nullptr;
    boost::intrusive_ptr<video::CMaterial> Material;
    std::int32_t Layer = 0;
    float Distance = 0.0f;

    bool operator<(const STransparentNodeEntry& other) const;
};

// The manager's cursor over the list being rendered.
struct SRenderedNode
{
    ISceneNode* Node = nullptr;
    void* RenderData = nullptr;
    std::int32_t Layer = 0;
};

template <class Entry> SRenderedNode toRenderedNode(const Entry& entry)
{
    if constexpr (requires { entry.Layer; })
    {
        return {entry.Node, entry.RenderData, entry.Layer};
    }
    else
    {
        return {entry.Node, entry.RenderData, 0};
    }
}

} // namespace travik::scene::render_lists
