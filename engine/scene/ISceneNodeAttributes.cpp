// Look-ups, the attribute form, cloning and the tree dump of scene nodes.
#include "engine/core/Printer.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/ISceneNodeAnimator.h"
#include "engine/scene/ISceneNodeWalks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <strings.h>
#include <utility>

namespace travik::scene
{

namespace
{

// Degrees to radians as the stored scenes were written.
constexpr float kDegreesToRadians = 0.017453294f;

// Options whose flags ask for the render settings as well.
bool wantsRenderSettings(const io::SAttributeReadWriteOptions* options)
{
    // Flags is compared as a whole, so a value such as 3 does not count, and null options ask for
    // nothing extra.
    return options != nullptr && options->Flags == 2;
}

// Letter case is ignored, and null equals nothing, not even another null, so a look-up with a null
// key finds no node.
bool sameText(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

// Walks depth first from this node, which is tested too, taking a parent before its children. It
// follows the tree's own links instead of recursing, so a deep scene costs no call stack. Among
// nodes with the same name or id, the earliest in this order wins.
template <class Match> const ISceneNode* ISceneNode::findFirst(Match match) const
{
    const ISceneNode* node = this;
    while (node != nullptr)
    {
        if (match(node))
        {
            return node;
        }
        node = node->m_children.empty() ? nextOutside(node, this) : &node->m_children.front();
    }
    return nullptr;
}

ISceneNode* ISceneNode::getSceneNodeFromType(E_SCENE_NODE_TYPE type)
{
    const ISceneNode* found =
        findFirst([type](const ISceneNode* node) { return type == ESNT_ANY || node->getType() == type; });
    return const_cast<ISceneNode*>(found);
}

ISceneNode* ISceneNode::getSceneNodeFromId(std::int32_t id)
{
    return const_cast<ISceneNode*>(findFirst([id](const ISceneNode* node) { return node->getID() == id; }));
}

// Uses findFirst as a plain walk: the test collects matches and answers false each time, so no
// node ends the search. Matches are appended, and whatever out already holds stays.
void ISceneNode::getSceneNodesFromType(E_SCENE_NODE_TYPE type, NodeArray& out)
{
    findFirst(
        [type, &out](const ISceneNode* node)
        {
            if (type == ESNT_ANY || node->getType() == type)
            {
                out.push_back(const_cast<ISceneNode*>(node));
            }
            return false;
        });
}

const ISceneNode* ISceneNode::getSceneNodeFromName(const char* name) const
{
    return findFirst([name](const ISceneNode* node) { return sameText(node->getName(), name); });
}

ISceneNode* ISceneNode::getSceneNodeFromName(const char* name)
{
    return const_cast<ISceneNode*>(std::as_const(*this).getSceneNodeFromName(name));
}

const ISceneNode* ISceneNode::getSceneNodeFromUID(const char* uid) const
{
    return findFirst([uid](const ISceneNode* node) { return sameText(node->getUID(), uid); });
}

ISceneNode* ISceneNode::getSceneNodeFromUID(const char* uid)
{
    return const_cast<ISceneNode*>(std::as_const(*this).getSceneNodeFromUID(uid));
}

const ISceneNode* ISceneNode::getSceneNodeFromScopeID(const char* scopeId) const
{
    return findFirst([scopeId](const ISceneNode* node) { return sameText(node->getScopeID(), scopeId); });
}

ISceneNode* ISceneNode::getSceneNodeFromScopeID(const char* scopeId)
{
    return const_cast<ISceneNode*>(std::as_const(*this).getSceneNodeFromScopeID(scopeId));
}

// The keys must agree with those in deserializeAttributes, which finds the values again by name.
// Restoring the render settings needs the same options on both sides.
void ISceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    if (out == nullptr)
    {
        return;
    }
    out->addString("Name", getName(), false);
    out->addInt("Id", m_id, false);
    out->addVector3d("Position", getPosition(), false);
    out->addQuaternion("Rotation", getRotation(), false);
    out->addVector3d("Scale", getScale(), false);
    out->addBool("Visible", (m_flags & ESNF_VISIBLE) != 0, false);
    out->addEnum("AutomaticCulling", m_automaticCulling, AutomaticCullingNames, false);
    out->addBool("IsDebugObject", isDebugObject(), false);
    if (wantsRenderSettings(options))
    {
        out->addFloat("Camera Offset", getCameraOffset(), false);
        out->addInt("Rendering Layer", getRenderingLayer(), false);
    }
}

void ISceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    if (in == nullptr)
    {
        return;
    }
    m_name = in->getString("Name");
    m_id = in->getInt("Id");
    setPosition(in->getVector3d("Position"));
    const wchar_t* rotationType = in->getAttributeTypeString("Rotation");
    if (rotationType != nullptr && std::wcscmp(rotationType, L"vector3d") == 0)
    {
        // Older scenes store Euler angles in degrees.
        setRotation(core::quaternion(in->getVector3d("Rotation") * kDegreesToRadians));
    }
    else
    {
        setRotation(in->getQuaternion("Rotation"));
    }
    setScale(in->getVector3d("Scale"));
    setVisible(in->getBool("Visible"));
    m_automaticCulling = static_cast<E_CULLING_TYPE>(in->getEnum("AutomaticCulling", AutomaticCullingNames));
    setIsDebugObject(in->getBool("IsDebugObject"));
    if (wantsRenderSettings(options))
    {
        setCameraOffset(in->getFloat("Camera Offset"));
        setRenderingLayer(in->getInt("Rendering Layer"));
    }
    // Comes last so that the absolute transform is worked out from the new position, rotation and
    // scale together.
    updateAbsolutePosition(false);
}

// Name and id are copied unchanged, so a look-up over a tree holding both nodes returns whichever
// the walk meets first. The copy gets no scene manager, and its parent is not set here.
void ISceneNode::cloneMembers(ISceneNode* source)
{
    m_name = source->m_name;
    m_xform->absolute = source->m_xform->absolute;
    m_xform->relative = source->m_xform->relative;
    m_relativeTranslation = source->m_relativeTranslation;
    m_relativeRotation = source->m_relativeRotation;
    m_relativeScale = source->m_relativeScale;
    m_id = source->m_id;
    setTriangleSelector(source->m_triangleSelector);
    m_automaticCulling = source->m_automaticCulling;
    m_flags = source->m_flags;
    m_sceneManager = nullptr;
    source->forEachAnimator(
        [this](ISceneNodeAnimator* animator)
        {
            // An animator whose createClone gives null is left out. Otherwise the reference that
            // came with the clone is given up once addAnimator has taken it.
            if (ISceneNodeAnimator* copy = animator->createClone())
            {
                addAnimator(copy);
                copy->drop();
            }
        });
    copyChildrenOf(source);
}

// The children are copied by the outermost clone under way: a child's clone
// reaches cloneMembers, which only queues its own children, so that copying
// a deep chain never deepens the call stack.
void ISceneNode::copyChildrenOf(ISceneNode* source)
{
    struct SPending
    {
        ISceneNode* source;
        ISceneNode* copy;
    };
    // Scene nodes live on the main thread only.
    static std::vector<SPending>* pending = nullptr;
    // A set pointer means an outer call is already looping, so the pair is left for it. With A
    // over B over C, cloning A copies B, which queues B with its copy; the outer loop then copies
    // C under that copy.
    if (pending != nullptr)
    {
        pending->push_back({source, this});
        return;
    }
    std::vector<SPending> own{{source, this}};
    pending = &own;
    while (!own.empty())
    {
        // Taken by value because a clone call below may push to own, which can move its storage
        // and leave a reference dangling.
        const SPending next = own.back();
        own.pop_back();
        for (ISceneNode* child = next.source->m_children.empty() ? nullptr : &next.source->m_children.front();
             child != nullptr; child = next.source->nextSibling(child))
        {
            if (ISceneNode* copy = child->clone())
            {
                next.copy->addChild(copy);
                copy->drop();
            }
        }
    }
    // Cleared so that the next clone starts its own list instead of queuing into this destroyed
    // local.
    pending = nullptr;
}

// A maxDepth of 0 sets no limit. Otherwise a node is printed only while its level is below
// maxDepth: depth 0 with maxDepth 2 shows this node and its children but not its grandchildren.
void ISceneNode::logTree(std::int32_t depth, std::int32_t maxDepth)
{
    // Deep trees keep a readable line: the indentation stops growing at half
    // the line.
    constexpr std::size_t kLineSize = 256;
    constexpr std::int32_t kMaxIndent = kLineSize / 2;
    const ISceneNode* node = this;
    std::int32_t level = depth;
    while (node != nullptr)
    {
        const bool shown = maxDepth == 0 || level < maxDepth;
        if (shown)
        {
            char line[kLineSize];
            // A negative level gives no indentation, and the cap of 128 leaves at least 128 bytes
            // for the text; snprintf cuts off what does not fit.
            const std::size_t indent = static_cast<std::size_t>(std::clamp(level, 0, kMaxIndent));
            std::memset(line, ' ', indent);
            // The type is printed as four characters, lowest byte first: 0x64636261 comes out as
            // abcd.
            const std::uint32_t type = node->getType();
            std::snprintf(line + indent, kLineSize - indent, "uid=%s name=%s scope=%s type=%c%c%c%c",
                          orEmpty(node->getUID()), orEmpty(node->getName()), orEmpty(node->getScopeID()),
                          static_cast<char>(type & 0xFF), static_cast<char>((type >> 8) & 0xFF),
                          static_cast<char>((type >> 16) & 0xFF), static_cast<char>(type >> 24));
            // Passed as an argument, not as the format, so a percent sign in a name prints as it
            // stands.
            os::Printer::print("%s", line);
        }
        if (shown && !node->m_children.empty())
        {
            node = &node->m_children.front();
            ++level;
            continue;
        }
        // Up to the nearest ancestor with a further child, counting levels.
        const ISceneNode* next = nextOutside(node, this);
        // From a node at level 3 to its grandparent's next sibling, two steps bring the level to
        // 1; a direct sibling takes none. The null test comes first because the walk's end has no
        // parent to compare.
        for (const ISceneNode* up = node; next != nullptr && up->m_parent != next->m_parent; up = up->m_parent)
        {
            --level;
        }
        node = next;
    }
}

} // namespace travik::scene
