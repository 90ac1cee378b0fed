/*
 * Builds a database animator for a scene node and steers its clips through the timeline. Both
 * factory overloads check their arguments, open a database and share one helper, which adds the
 * animator to the node and wraps it in a handle. After that, each query or jump fetches the
 * timeline afresh and has its own answer for when there is none, so a handle without an animator
 * can still be called.
 */
#include "game/level/CustomAnimator.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/animation/CColladaTimelineController.h"
#include "engine/scene/ISceneNode.h"

CustomAnimator::CustomAnimator(travik::collada::ISceneNodeAnimator* animator) : m_animator(animator)
{
}

CustomAnimator::~CustomAnimator() = default;

namespace
{

std::unique_ptr<CustomAnimator> attachAnimator(travik::scene::ISceneNode* node,
                                               const travik::collada::CColladaDatabase& database)
{
    if (!database.isValid())
    {
        return nullptr;
    }
    travik::collada::ISceneNodeAnimator* made = database.constructAnimator();
    if (made == nullptr)
    {
        return nullptr;
    }
    node->addAnimator(made);
    auto handle = std::make_unique<CustomAnimator>(made);
    // Gives up the reference that came with construction. It must come after the node and the
    // handle have taken theirs, or the animator could be destroyed while still needed.
    made->drop();
    return handle;
}

} // namespace

std::unique_ptr<CustomAnimator> CustomAnimator::createAnimator(travik::scene::ISceneNode* node, const char* fileName)
{
    if (node == nullptr || fileName == nullptr || *fileName == '\0')
    {
        return nullptr;
    }
    const travik::collada::CColladaDatabase database(fileName, &travik::collada::CColladaDatabase::DefaultFactory);
    return attachAnimator(node, database);
}

std::unique_ptr<CustomAnimator> CustomAnimator::createAnimator(travik::scene::ISceneNode* node,
                                                               travik::io::IReadFile* file)
{
    if (node == nullptr || file == nullptr)
    {
        return nullptr;
    }
    const travik::collada::CColladaDatabase database(file, &travik::collada::CColladaDatabase::DefaultFactory);
    return attachAnimator(node, database);
}

// Detaches the animator from the node only. The handle keeps its reference, so clips and times can
// still be read afterwards.
void CustomAnimator::removeAnimator(travik::scene::ISceneNode* node)
{
    if (node != nullptr && m_animator)
    {
        node->removeAnimator(m_animator.get());
    }
}

travik::collada::CTimelineController* CustomAnimator::getTimeline() const
{
    return m_animator ? m_animator->getTimeline() : nullptr;
}

bool CustomAnimator::setAnimation(const char* name, bool loop, bool /*flag*/)
{
    if (name == nullptr)
    {
        return true;
    }
    travik::collada::CTimelineController* timeline = getTimeline();
    if (*name == '\0')
    {
        if (timeline != nullptr)
        {
            timeline->setLoop(loop);
        }
        return true;
    }
    if (timeline == nullptr || timeline->getClipIndex(name) < 0)
    {
        return false;
    }
    // The clip has to be made current first, because getCurrentClipStart answers for the current
    // clip. In the other order the time would go to the start of the previous clip.
    m_animator->setAnimationClip(name);
    timeline->jumpTo(timeline->getCurrentClipStart());
    timeline->setLoop(loop);
    return true;
}

bool CustomAnimator::hasAnimation(const char* name) const
{
    const travik::collada::CTimelineController* timeline = getTimeline();
    return timeline != nullptr && name != nullptr && timeline->getClipIndex(name) != -1;
}

// Without a timeline the animation counts as ended, so code waiting for the end does not wait
// forever.
bool CustomAnimator::isAnimEnded() const
{
    const travik::collada::CTimelineController* timeline = getTimeline();
    return timeline == nullptr || timeline->getCurrentTime() == timeline->getCurrentClipEnd();
}

int CustomAnimator::getTimeLeft() const
{
    const travik::collada::CTimelineController* timeline = getTimeline();
    return timeline != nullptr ? timeline->getCurrentClipEnd() - timeline->getCurrentTime() : 0;
}

// For a range of length 900, a time of 1000 jumps to 900 and returns true, while 900 itself jumps
// there and returns false. A negative time is passed on as it is. False also comes back when there
// is no timeline.
bool CustomAnimator::jumpTo(int time)
{
    travik::collada::CTimelineController* timeline = getTimeline();
    if (timeline == nullptr)
    {
        return false;
    }
    const std::int32_t length = timeline->getRangeEnd() - timeline->getRangeStart();
    const bool past = time > length;
    timeline->jumpTo(past ? length : time);
    return past;
}
