/*
 * Gives a scene node its name, ids and transform from a database record, and computes boxes over
 * the nodes below it. Ids and user properties are read through the resource file, so their getters
 * return a fallback when the record or the file is missing. Boxes come in two independent forms:
 * one pass stores a box in each database node, working from the leaves up, and the other merges
 * the meshes' transformed boxes into a box owned by the caller.
 */
#include "engine/collada/CColladaSceneNode.h"

#include <vector>
#include <typeinfo>

namespace travik::collada
{
namespace
{

// Both box computations use this list, so a mesh type left out of it adds nothing to either.
bool isMeshNode(scene::E_SCENE_NODE_TYPE type)
{
    return type == scene::ESNT_DAE_SKINNED_MESH || type == scene::ESNT_DAE_MESH ||
           type == scene::ESNT_DAE_MODULAR_SKINNED_MESH;
}

} // namespace

// The record is kept by pointer and read again by later calls, so it must outlive the node.
// Without a resource file the name is skipped, but the transform is still set because its numbers
// lie in the record itself.
CSceneNode::CSceneNode(const CColladaDatabase& database, const SNode* record)
    : scene::CEmptySceneNode(-1), collada::IObject(database), m_record(record),
      m_box(scene::CEmptySceneNode::getBoundingBox())
{
    declareBaseTransform(typeid(CSceneNode));
    if (!record)
    {
        return;
    }
    if (const CResFile* file = database.getResFile())
    {
        setName(file->getString(record->name));
    }
    setTransformFromRecord();
}

CSceneNode::~CSceneNode() = default;

// Requires a non-null m_record; both callers test it first.
void CSceneNode::setTransformFromRecord()
{
    const SNode& r = *m_record;
    setPosition(core::vector3df(r.position[0], r.position[1], r.position[2]));
    setRotation(core::quaternion(r.rotation[0], r.rotation[1], r.rotation[2], r.rotation[3]));
    setScale(core::vector3df(r.scale[0], r.scale[1], r.scale[2]));
}

const char* CSceneNode::getUID() const
{
    const CResFile* file = m_database.getResFile();
    const char* id = m_record && file ? file->getString(m_record->id) : nullptr;
    return id ? id : "";
}

const char* CSceneNode::getScopeID() const
{
    const CResFile* file = m_database.getResFile();
    const char* id = m_record && file ? file->getString(m_record->scopeId) : nullptr;
    return id ? id : "";
}

const void* CSceneNode::getUserProperty() const
{
    const CResFile* file = m_database.getResFile();
    return m_record && file ? file->get(m_record->userProperty) : nullptr;
}

const char* CSceneNode::getUserPropertyStr() const
{
    const auto* property = static_cast<const SUserProperty*>(getUserProperty());
    // The file needs no second test: a non-null property means getUserProperty has just found one.
    return property ? m_database.getResFile()->getString(property->text) : nullptr;
}

void CSceneNode::resetTransform(bool recursive)
{
    // An explicit stack replaces recursion, so deep trees do not use up the call stack.
    std::vector<ISceneNode*> pending{this};
    while (!pending.empty())
    {
        ISceneNode* node = pending.back();
        pending.pop_back();
        if (node == this)
        {
            // A node without a record, such as the root, keeps its current transform, but its
            // children are still reset when recursive is set.
            if (m_record)
            {
                setTransformFromRecord();
            }
        }
        else
        {
            // Other nodes reset themselves, their children through this walk.
            node->resetTransform(false);
        }
        if (!recursive)
        {
            break;
        }
        for (const ISceneNode& child : node->getChildren())
        {
            pending.push_back(const_cast<ISceneNode*>(&child));
        }
    }
}

// Children first, without recursion: each database node's box is ready
// before its parent reads it.
void CSceneNode::computeBoundingBox()
{
    // Parents are listed before their children, so the reverse pass meets children first. For a
    // root with children A and B, and C under A, the list is root, A, B, C and the boxes are
    // computed as C, B, A, root.
    std::vector<CSceneNode*> order{this};
    // The loop uses an index because push_back inside it may move the list's storage.
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        for (const ISceneNode& child : order[i]->getChildren())
        {
            if (child.getType() == scene::ESNT_DAE_NODE)
            {
                if (auto* node = dynamic_cast<CSceneNode*>(const_cast<ISceneNode*>(&child)))
                {
                    order.push_back(node);
                }
            }
        }
    }
    for (auto node = order.rbegin(); node != order.rend(); ++node)
    {
        (*node)->computeOwnBoundingBox();
    }
}

void CSceneNode::computeOwnBoundingBox()
{
    bool first = true;
    for (const ISceneNode& child : getChildren())
    {
        const scene::E_SCENE_NODE_TYPE type = child.getType();
        // Children of other types are left out. If no child counts, m_box keeps the value it had
        // before.
        if (!isMeshNode(type) && type != scene::ESNT_DAE_NODE)
        {
            continue;
        }
        // The exact box around the child's box as its transform moves it.
        core::aabbox3d<float> box = child.getBoundingBox();
        // Applies only the child's own transform, which puts the box in this node's space. A child
        // box spanning 0 to 1 in x and moved by 5 becomes 5 to 6.
        child.getRelativeTransformation().transformBoxEx(box);
        // The first box replaces the old m_box, so a repeated computation can shrink it. Merging
        // into the old value could only make it grow.
        if (first)
        {
            m_box = box;
            first = false;
        }
        else
        {
            m_box.addInternalBox(box);
        }
    }
}

// Returns false and leaves the box untouched when no mesh is found; otherwise the caller's earlier
// contents are overwritten. m_box is neither read nor changed.
bool CSceneNode::computeBoundingBox(core::aabbox3d<float>& box) const
{
    bool found = false;
    std::vector<const ISceneNode*> pending{this};
    while (!pending.empty())
    {
        const ISceneNode* node = pending.back();
        pending.pop_back();
        // Children in order: pushed in reverse so the first is taken first.
        std::vector<const ISceneNode*> children;
        for (const ISceneNode& child : node->getChildren())
        {
            children.push_back(&child);
        }
        for (auto child = children.rbegin(); child != children.rend(); ++child)
        {
            const scene::E_SCENE_NODE_TYPE type = (*child)->getType();
            if (type == scene::ESNT_DAE_NODE)
            {
                // Only database nodes are descended into, so a mesh hanging below another mesh is
                // not counted.
                pending.push_back(*child);
            }
            else if (isMeshNode(type))
            {
                const core::aabbox3d<float>& world = (*child)->getTransformedBoundingBox();
                if (!found)
                {
                    box = world;
                    found = true;
                }
                else
                {
                    box.addInternalBox(world);
                }
            }
        }
    }
    return found;
}

} // namespace travik::collada
