/*
 * Default look-ups of the scene manager, stateless here: they get a root node or mesh cache from
 * the virtual getters and hand the search to it, so a derived manager redirects them by overriding
 * those getters.
 */
#include "engine/scene/ISceneManager.h"

#include "engine/scene/IMeshCache.h"
#include "engine/scene/ISceneNode.h"

namespace travik::scene
{

boost::intrusive_ptr<IAnimatedMesh> ISceneManager::getMesh(const char* fileName)
{
    IMeshCache* cache = getMeshCache();
    // A null cache or file name ends in an empty pointer before the cache is called.
    return cache != nullptr && fileName != nullptr ? cache->getMeshByFilename(fileName) : nullptr;
}

ISceneNode* ISceneManager::getSceneNodeFromId(std::int32_t id, ISceneNode* start)
{
    // A given start node is not checked against this manager's tree, so a detached subtree can be
    // searched too.
    ISceneNode* from = start ? start : getRootSceneNode();
    return from ? from->getSceneNodeFromId(id) : nullptr;
}

ISceneNode* ISceneManager::getSceneNodeFromName(const char* name, ISceneNode* start)
{
    ISceneNode* from = start ? start : getRootSceneNode();
    return from ? from->getSceneNodeFromName(name) : nullptr;
}

ISceneNode* ISceneManager::getSceneNodeFromUID(const char* uid, ISceneNode* start)
{
    ISceneNode* from = start ? start : getRootSceneNode();
    return from ? from->getSceneNodeFromUID(uid) : nullptr;
}

ISceneNode* ISceneManager::getSceneNodeFromType(E_SCENE_NODE_TYPE type, ISceneNode* start)
{
    ISceneNode* from = start ? start : getRootSceneNode();
    return from ? from->getSceneNodeFromType(type) : nullptr;
}

void ISceneManager::getSceneNodesFromType(E_SCENE_NODE_TYPE type,
                                          std::vector<ISceneNode*, core::SAllocator<ISceneNode*>>& out,
                                          ISceneNode* start)
{
    // With neither start node nor root, out stays untouched, which looks the same to the caller as
    // a search without matches.
    if (ISceneNode* from = start ? start : getRootSceneNode())
    {
        from->getSceneNodesFromType(type, out);
    }
}

} // namespace travik::scene
