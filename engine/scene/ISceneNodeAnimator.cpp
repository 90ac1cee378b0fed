/*
 * Passes clip requests to whichever timeline controller is currently held, so clips selected
 * before setTimelineCtrl are dropped, not remembered.
 */
#include "engine/scene/ISceneNodeAnimator.h"

#include "engine/scene/CountedSlot.h"
#include "engine/scene/ITimelineController.h"

namespace travik::scene
{

ISceneNodeAnimator::~ISceneNodeAnimator()
{
    // Drops the held reference; during destruction this virtual call runs this class's version,
    // never a derived override.
    setTimelineCtrl(nullptr);
}

void ISceneNodeAnimator::setAnimationClip(std::int32_t index)
{
    if (m_timelineCtrl != nullptr)
    {
        m_timelineCtrl->setClip(index);
    }
}

std::int32_t ISceneNodeAnimator::setAnimationClip(const char* name)
{
    return m_timelineCtrl != nullptr ? m_timelineCtrl->setClip(name) : -1;
}

std::int32_t ISceneNodeAnimator::getAnimationClipIndex(const char* name)
{
    return m_timelineCtrl != nullptr ? m_timelineCtrl->getClipIndex(name) : -1;
}

void ISceneNodeAnimator::setTimelineCtrl(ITimelineController* controller)
{
    setCountedSlot(m_timelineCtrl, controller);
}

} // namespace travik::scene
