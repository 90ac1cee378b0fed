/*
 * Implements copying for the empty node and the root node, and passes the root's attribute reading
 * and writing on to its scene manager.
 */
#include "engine/scene/CEmptySceneNode.h"

#include "engine/scene/ISceneManager.h"

namespace travik::scene
{

CEmptySceneNode::CEmptySceneNode(std::int32_t id)
    : ISceneNode(id, core::vector3df(0, 0, 0), core::quaternion(0, 0, 0, 1), core::vector3df(1, 1, 1)),
      m_box(-1, -1, -1, 1, 1, 1)
{
    declareBaseTransform(typeid(CEmptySceneNode));
    setAutomaticCulling(EAC_OFF);
}

ISceneNode* CEmptySceneNode::clone()
{
    auto* copy = new CEmptySceneNode(getID());
    // The common node state is copied by cloneMembers; the box is this class's own member and
    // needs the separate copy below.
    copy->cloneMembers(this);
    copy->m_box = m_box;
    return copy;
}

ISceneNode* CSceneManagerRootNode::clone()
{
    auto* copy = new CSceneManagerRootNode();
    copy->cloneMembers(this);
    return copy;
}

void CSceneManagerRootNode::serializeAttributes(io::IAttributes* out,
                                                io::SAttributeReadWriteOptions* options) const
{
    // A root that belongs to no manager, such as a fresh clone, writes nothing here and likewise
    // reads nothing below.
    if (ISceneManager* manager = getSceneManager())
    {
        manager->serializeAttributes(out, options);
    }
}

void CSceneManagerRootNode::deserializeAttributes(io::IAttributes* in,
                                                  io::SAttributeReadWriteOptions* options)
{
    if (ISceneManager* manager = getSceneManager())
    {
        manager->deserializeAttributes(in, options);
    }
}

} // namespace travik::scene
