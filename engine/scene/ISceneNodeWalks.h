#pragma once

// The walks over a node's children and animators, shared by the node's
// source files, the camera and the scene manager.
#include "engine/scene/ISceneNode.h"
#include "engine/scene/ISceneNodeAnimator.h"

namespace travik::scene
{

// Keeps a node or an animator alive while a walk hands control to it.
namespace detail
{

template <class T> class SHold
{
public:
    explicit SHold(T* object) : m_object(object) { m_object->grab(); }
    ~SHold() { m_object->drop(); }
    SHold(const SHold&) = delete;
    SHold& operator=(const SHold&) = delete;

private:
    T* m_object;
};

} // namespace detail

template <class Visit> bool ISceneNode::findAnimator(Visit visit)
{
    SAnimatorWalk walk{m_animators.begin(), m_animatorWalks};
    m_animatorWalks = &walk;
    bool found = false;
    while (!found && walk.next != m_animators.end())
    {
        ISceneNodeAnimator* animator = *walk.next;
        ++walk.next;
        detail::SHold<ISceneNodeAnimator> hold(animator);
        found = visit(animator);
    }
    m_animatorWalks = walk.outer;
    return found;
}

template <class Visit> void ISceneNode::forEachAnimator(Visit visit)
{
    findAnimator(
        [&visit](ISceneNodeAnimator* animator)
        {
            visit(animator);
            return false;
        });
}

template <class Visit, class Leave> void ISceneNode::CChildWalkStack::run(Visit visit, Leave leave)
{
    while (!m_frames.empty())
    {
        SFrame& top = m_frames.back();
        if (ISceneNode* child = top.walk.next)
        {
            top.walk.next = top.node->nextSibling(child);
            if (m_hold)
            {
                detail::SHold<ISceneNode> hold(child);
                visit(child);
            }
            else
            {
                visit(child);
            }
            continue;
        }
        ISceneNode* node = pop();
        leave(node);
        if (m_hold)
        {
            node->drop();
        }
    }
}

template <class Visit, class Leave>
void ISceneNode::walkChildrenJoined(E_JOINED_WALK kind, bool hold, Visit visit, Leave leave)
{
    if (m_children.empty())
    {
        leave(this);
        return;
    }
    SJoinedWalk& underWay = joinedWalk(kind);
    if (underWay.active != nullptr)
    {
        underWay.active->enter(this);
        return;
    }
    // Deep enough for any scene built by hand or from files, shallow enough
    // for the smallest thread stack even with the sanitizers' frames.
    constexpr std::uint32_t kMaxRecursion = 48;
    if (underWay.depth < kMaxRecursion)
    {
        ++underWay.depth;
        SChildWalk walk{&m_children.front(), m_childWalks};
        m_childWalks = &walk;
        while (ISceneNode* child = walk.next)
        {
            walk.next = nextSibling(child);
            if (hold)
            {
                detail::SHold<ISceneNode> holdChild(child);
                visit(child);
            }
            else
            {
                visit(child);
            }
        }
        unregisterChildWalk(&walk);
        --underWay.depth;
        leave(this);
        return;
    }
    CChildWalkStack walk(hold);
    underWay.active = &walk;
    walk.enter(this);
    walk.run(visit, leave);
    underWay.active = nullptr;
}

} // namespace travik::scene
