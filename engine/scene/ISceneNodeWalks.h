#pragma once

// The walks of a node over its children and animators, shared by the node's
// source files.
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

template <class Visit> void ISceneNode::forEachChild(Visit visit)
{
    const auto first = m_children.begin();
    if (first == m_children.end())
    {
        return;
    }
    SChildWalk walk{&*first, m_childWalks};
    m_childWalks = &walk;
    while (ISceneNode* child = walk.next)
    {
        walk.next = nextSibling(child);
        visit(child);
    }
    m_childWalks = walk.outer;
}

template <class Visit> void ISceneNode::forEachAnimator(Visit visit)
{
    SAnimatorWalk walk{m_animators.begin(), m_animatorWalks};
    m_animatorWalks = &walk;
    while (walk.next != m_animators.end())
    {
        ISceneNodeAnimator* animator = *walk.next;
        ++walk.next;
        detail::SHold<ISceneNodeAnimator> hold(animator);
        visit(animator);
    }
    m_animatorWalks = walk.outer;
}

} // namespace travik::scene
