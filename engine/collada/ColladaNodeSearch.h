#pragma once

#include "engine/collada/CColladaResFileManager.h"

#include <cstring>
#include <span>
#include <vector>

namespace travik::collada
{

// The id a URL names: the text after its leading character ('#'). An empty
// URL names the empty id; null stays null.
inline const char* urlId(const char* url)
{
    return url && *url ? url + 1 : url;
}

inline bool sameText(const char* stored, const char* text)
{
    return stored && text && std::strcmp(stored, text) == 0;
}

// The first record of a library whose id equals the text.
template <class T> const T* findById(const CResFile& file, const Vector<T>& library, const char* id)
{
    return file.findById(library, id);
}

inline std::span<const SNode> childrenOf(const CResFile& file, const SNode& node)
{
    return file.get(Vector<SNode>{node.childCount, node.children});
}

// Depth first over the given nodes, a node before its children and children in
// stored order: the first node whose id equals the text. The walk keeps its
// own stack and stops after as many visits as the image could hold nodes.
inline const SNode* findNode(const CResFile& file, std::span<const SNode> roots, const char* id)
{
    struct Level
    {
        std::span<const SNode> nodes;
        std::size_t next;
    };
    std::uint64_t budget = file.getContainer().getImageSize() / sizeof(SNode) + 1;
    std::vector<Level> stack{{roots, 0}};
    while (!stack.empty())
    {
        Level& level = stack.back();
        if (level.next == level.nodes.size())
        {
            stack.pop_back();
            continue;
        }
        const SNode& node = level.nodes[level.next++];
        if (budget-- == 0)
        {
            return nullptr;
        }
        if (sameText(file.getString(node.id), id))
        {
            return &node;
        }
        stack.push_back({childrenOf(file, node), 0});
    }
    return nullptr;
}

} // namespace travik::collada
