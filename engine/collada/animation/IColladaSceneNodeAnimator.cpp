/*
 * Connects an animator's numbered targets to objects in a scene and drives its clock. Giving it a
 * root node walks the targets and leaves finding each one to the derived class; single targets can
 * also be set or cleared by comparing a name with the bind URI, or matched through a channel of a
 * related type. Changes end in the derived class's bindTarget() or indexed setTarget(). The root
 * pointer, stored without taking a reference, is what automatic binding and full unbinding work
 * from. A time update moves the timeline first and then hands the old and new times to the events
 * manager.
 */
#include "engine/collada/animation/IColladaSceneNodeAnimator.h"
#include "engine/collada/SColladaRecords.h"

#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/collada/animation/CColladaAnimationTrack.h"
#include "engine/collada/animation/CColladaAnimationTrackParameter.h"
#include "engine/collada/animation/CColladaTimelineController.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CountedSlot.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <cstring>

namespace travik::collada
{

// ---- compatibility ------------------------------------------------------------------

namespace
{

// The group a channel type belongs to for binding by a compatible channel;
// 0 for types compatible only with themselves.
int groupOf(std::uint32_t type)
{
    if (type >= 1 && type <= 4)
    {
        return 1;
    }
    if (type >= 5 && type <= 9)
    {
        return 2;
    }
    if (type >= 10 && type <= 13)
    {
        return 3;
    }
    if (type >= 21 && type <= 25)
    {
        return 4;
    }
    if (type >= 89 && type <= 93)
    {
        return 5;
    }
    if (type >= 94 && type <= 98)
    {
        return 6;
    }
    if (type >= 99 && type <= 103)
    {
        return 7;
    }
    if (type >= 105 && type <= 109)
    {
        return 8;
    }
    return 0;
}

// Upper end of the last group in groupOf(), so a group added past it needs this raised too.
constexpr std::uint32_t kLastType = 109;

} // namespace

bool areChannelTypesCompatible(std::uint32_t targetType, std::uint32_t channelType)
{
    // Types outside the table match nothing.
    if (targetType > kLastType || channelType > kLastType)
    {
        return false;
    }
    // Comes after the range test, so 110 does not match even itself; 104 is in range but in no
    // group, and can match only here.
    if (targetType == channelType)
    {
        return true;
    }
    const int group = groupOf(targetType);
    // Group 0 has to be ruled out, or unrelated ungrouped types would match: 14 and 15 both give 0
    // and are refused, while 1 and 3 both give 1 and are accepted.
    return group != 0 && group == groupOf(channelType);
}

// ---- the binding half ---------------------------------------------------------------

ISceneNodeAnimator::~ISceneNodeAnimator()
{
    setEventsManager(nullptr);
}

void ISceneNodeAnimator::setEventsManager(IEventsManager* manager)
{
    scene::setCountedSlot(m_eventsManager, manager);
}

CTimelineController* ISceneNodeAnimator::getTimeline()
{
    // A controller of another class gives null here, and updateTime() then does nothing, events
    // included.
    return dynamic_cast<CTimelineController*>(getTimelineCtrl());
}

const char* const* ISceneNodeAnimator::getInterpolationModeNames()
{
    // Ordered by the E_INTERPOLATION_MODE values 0 to 2, with a null end mark for callers that
    // walk the list.
    static const char* const names[] = {"Default", "Step", "Linear", nullptr};
    return names;
}

void ISceneNodeAnimator::updateTime(std::uint32_t timeMs)
{
    CTimelineController* timeline = getTimeline();
    if (!timeline)
    {
        return;
    }
    // Read before the update moves it, because the events manager is given both ends of the step.
    const std::int32_t previous = timeline->getCurrentTime();
    timeline->update(static_cast<std::int32_t>(timeMs));
    if (m_eventsManager)
    {
        m_eventsManager->onUpdate(previous, timeline->getCurrentTime(), timeline->getRangeStart(),
                                  timeline->getRangeEnd());
    }
}

void ISceneNodeAnimator::onBind(scene::ISceneNode* node)
{
    // Binding the same root again does nothing. A null root is stored, but forceBind() then
    // returns early and existing targets stay as they are.
    if (node != m_rootNode)
    {
        m_rootNode = node;
        if (getTargetCount() > 0)
        {
            forceBind();
        }
    }
}

void ISceneNodeAnimator::onUnbind(scene::ISceneNode* node)
{
    if (node)
    {
        // Clears the targets named by this node's UID but keeps m_rootNode.
        forceUnbind(node->getUID());
    }
}

void ISceneNodeAnimator::forceBind()
{
    if (!m_rootNode)
    {
        return;
    }
    for (std::int32_t i = 0; i < getTargetCount(); ++i)
    {
        bindTarget(i);
    }
}

void ISceneNodeAnimator::setTarget(const char* name, void* target)
{
    for (std::int32_t i = 0; i < getTargetCount(); ++i)
    {
        const char* uri = getBindURI(i);
        if (name && uri && std::strcmp(uri, name) == 0)
        {
            // Only the first target with this name is set, whereas forceUnbind() clears each one
            // that matches.
            setTarget(i, target, nullptr);
            return;
        }
    }
}

void ISceneNodeAnimator::forceUnbind(const char* name)
{
    for (std::int32_t i = 0; i < getTargetCount(); ++i)
    {
        const char* uri = getBindURI(i);
        if (name && uri && std::strcmp(uri, name) == 0)
        {
            setTarget(i, nullptr, nullptr);
        }
    }
}

void ISceneNodeAnimator::forceUnbindAll()
{
    // Held while the nodes let go of it: their removal calls back here.
    grab();
    for (std::int32_t i = 0; i < getTargetCount(); ++i)
    {
        if (m_rootNode)
        {
            if (scene::ISceneNode* node = m_rootNode->getSceneNodeFromUID(getBindURI(i)))
            {
                // The node is asked to let go only when it is itself the current target, so this
                // test must run before the target is cleared below.
                if (getTarget(i) == node)
                {
                    node->removeBindedAnimator(this);
                }
            }
        }
        setTarget(i, nullptr, nullptr);
    }
    m_rootNode = nullptr;
    // Comes last, because it may release the final reference and destroy this object.
    drop();
}

bool ISceneNodeAnimator::hasCompatibleTarget(const SChannel& channel) const
{
    auto* self = const_cast<ISceneNodeAnimator*>(this);
    // The cast is there to reach the shared helper; with bind false it does not get as far as
    // setTarget().
    return self->setCompatibleTargetImpl(channel, nullptr, false);
}

bool ISceneNodeAnimator::setCompatibleTarget(const SChannel& channel, void* target)
{
    return setCompatibleTargetImpl(channel, target, true);
}

bool ISceneNodeAnimator::setCompatibleTargetImpl(const SChannel& channel, void* target, bool bind)
{
    const char* name = getChannelTargetName(channel);
    // A null name skips the loop and reports no match.
    for (std::int32_t i = 0; name && i < getTargetCount(); ++i)
    {
        const char* uri = getBindURI(i);
        if (!uri || std::strcmp(uri, name) != 0)
        {
            continue;
        }
        // Morph weights must agree in component index as well as type: a channel with component 2
        // passes over a target of the same name with component 1.
        const bool matches = channel.type == SChannel::ECT_MORPH_WEIGHT
                                 ? getTargetType(i) == SChannel::ECT_MORPH_WEIGHT &&
                                       getTargetComponent(i) == channel.componentIndex()
                                 : areChannelTypesCompatible(getTargetType(i), channel.type);
        if (matches)
        {
            if (bind)
            {
                setTarget(i, target, nullptr);
            }
            return true;
        }
    }
    return false;
}

} // namespace travik::collada
