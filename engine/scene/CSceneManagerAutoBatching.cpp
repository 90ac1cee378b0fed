// Automatic batching of a render list: the driver merges the draws of runs
// of entries that share a material.
#include "engine/scene/CSceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"

namespace travik::scene
{
namespace
{

// A node fits when its vertex count is at or below the limit, so one that fills a batch exactly
// still counts.
bool fitsBatch(const ISceneNode* node, void* renderData, std::uint32_t limit)
{
    return node->getRenderVertexCount(renderData) <= limit;
}

// Equal hash codes count as equal materials, and a shared pointer spares the two hash calls. A
// null material matches nothing, not even another null.
bool sameMaterial(const video::CMaterial* a, const video::CMaterial* b)
{
    return a && b && (a == b || a->getHashCode() == b->getHashCode());
}

} // namespace

// The driver option is set just before a draw by looking one entry ahead. With batching off at
// first and small nodes of materials A, A, B, the first draw turns it on, the second leaves it on,
// and the third turns it off.
template <class Entry>
void CSceneManager::renderListAutoBatching(E_SCENE_NODE_RENDER_PASS pass, std::vector<Entry>& list, bool clearList,
                                           bool cullEach)
{
    if (list.empty())
    {
        return;
    }
    video::IVideoDriver* driver = m_drawDriver;
    m_currentRenderPass = pass;
    const std::uint32_t limit = driver ? driver->getMaxBatchVertices() : 0;
    const std::size_t count = list.size();
    bool previousNotMerged = true;
    m_nextRendered = render_lists::toRenderedNode(list[0]);
    for (std::size_t i = 0; i < count; ++i)
    {
        const bool batching = driver && (driver->getOptions() & video::EVDO_BATCHING) != 0;
        // The cursor moves before the skip below, so it stays in step with the list across null
        // and culled nodes.
        m_currentRendered = m_nextRendered;
        m_nextRendered = i + 1 < count ? render_lists::toRenderedNode(list[i + 1]) : render_lists::SRenderedNode{};
        ISceneNode* node = m_currentRendered.Node;
        if (!node || (cullEach && isCulled(node)))
        {
            continue;
        }
        const bool tooBig = !fitsBatch(node, m_currentRendered.RenderData, limit);
        const bool merge = !tooBig && i + 1 < count && list[i + 1].Node &&
                           fitsBatch(list[i + 1].Node, list[i + 1].RenderData, limit) &&
                           sameMaterial(list[i].Material.get(), list[i + 1].Material.get());
        if (driver)
        {
            if (batching && tooBig)
            {
                driver->setOption(video::EVDO_BATCHING, false);
            }
            else if (!batching && merge)
            {
                driver->setOption(video::EVDO_BATCHING, true);
            }
            else if (batching && !merge && previousNotMerged)
            {
                // The last entry of a run has no partner ahead but still belongs to the batch, so
                // this waits until the entry drawn before did not merge either.
                driver->setOption(video::EVDO_BATCHING, false);
            }
        }
        previousNotMerged = !merge;
        node->render(m_currentRendered.RenderData);
    }
    m_currentRendered = {};
    m_nextRendered = {};
    if (clearList)
    {
        list.clear();
    }
}

// The template body is in this source file, so the entry types used elsewhere must be instantiated
// here.
template void CSceneManager::renderListAutoBatching(E_SCENE_NODE_RENDER_PASS, std::vector<render_lists::SDefaultNodeEntry>&,
                                                    bool, bool);
template void CSceneManager::renderListAutoBatching(E_SCENE_NODE_RENDER_PASS,
                                                    std::vector<render_lists::STransparentNodeEntry>&, bool, bool);

} // namespace travik::scene
