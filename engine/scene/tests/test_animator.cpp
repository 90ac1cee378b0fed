/*
 * Checks an animator's neutral defaults and how it passes clip operations on to an attached
 * timeline controller. Ownership is by reference count: the animator takes a reference when a
 * controller is set and gives it up on replacement or death. The fake controller clears a flag of
 * the test when it is destroyed, which makes that release visible.
 */
#include "engine/core/SEvent.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/tests/SceneTestSupport.h"

#include <strings.h>

using namespace scenetest;

namespace
{

// Clips "Idle" and "Run"; records what was selected.
class FakeTimeline : public ITimelineController
{
public:
    // Writes through alive without a test, so the flag must be set before the last reference goes
    // and must outlive the controller.
    ~FakeTimeline() override { *alive = false; }
    std::int32_t getClipIndex(const char* name) const override
    {
        for (std::int32_t i = 0; i < 2; ++i)
        {
            if (strcasecmp(kClips[i], name) == 0)
            {
                return i;
            }
        }
        return -1;
    }
    void setClip(std::int32_t index) override { current = index; }
    // An unknown name returns -1 and keeps the clip already selected.
    std::int32_t setClip(const char* name) override
    {
        const std::int32_t index = getClipIndex(name);
        if (index >= 0)
        {
            current = index;
        }
        return index;
    }

    static constexpr const char* kClips[2] = {"Idle", "Run"};
    std::int32_t current = -1;
    bool* alive = nullptr;
};

// An animator holding the only reference to a new timeline controller, which
// clears alive when it dies.
RecordingAnimator* animatorWithTimeline(bool& alive)
{
    auto* timeline = new FakeTimeline;
    timeline->alive = &alive;
    auto* animator = new RecordingAnimator("a");
    animator->setTimelineCtrl(timeline);
    // Gives up the creation reference. Otherwise the controller would outlive its animator and
    // alive would stay true.
    timeline->drop();
    return animator;
}

TEST(Animator, BaseIgnoresEventsAndReportsNoTypeOrLength)
{
    auto* animator = new RecordingAnimator("a");
    SEvent event{};
    IEventReceiver* receiver = animator;
    EXPECT_FALSE(receiver->OnEvent(event));
    EXPECT_FALSE(animator->isEventReceiverEnabled());
    EXPECT_EQ(animator->getType(), ESNAT_UNKNOWN);
    EXPECT_EQ(static_cast<int>(animator->getType()), 10);
    EXPECT_EQ(animator->getLength(), 0);
    animator->computeAnimationValues(5);
    animator->applyAnimationValues(5);
    auto* attributes = new io::CAttributes();
    animator->serializeAttributes(attributes, nullptr);
    EXPECT_EQ(attributes->getAttributeCount(), 0);
    attributes->drop();
    animator->drop();
}

TEST(Animator, ClipOperationsGoToTheTimelineController)
{
    bool alive = true;
    RecordingAnimator* animator = animatorWithTimeline(alive);
    auto* timeline = static_cast<FakeTimeline*>(animator->getTimelineCtrl());
    // Setting the same controller again must not release it before taking it: the animator holds
    // the only reference, so it would be destroyed in between. The count has to end at 1.
    animator->setTimelineCtrl(timeline);
    EXPECT_EQ(timeline->getReferenceCount(), 1);

    // Clip names match regardless of case, so "run" finds "Run" at index 1.
    EXPECT_EQ(animator->getAnimationClipIndex("run"), 1);
    EXPECT_EQ(animator->setAnimationClip("IDLE"), 0);
    EXPECT_EQ(timeline->current, 0);
    EXPECT_EQ(animator->setAnimationClip("jump"), -1);
    EXPECT_EQ(timeline->current, 0);
    animator->setAnimationClip(1);
    EXPECT_EQ(timeline->current, 1);
    EXPECT_EQ(animator->getTimelineCtrl(), timeline);

    animator->setTimelineCtrl(nullptr);
    EXPECT_FALSE(alive);
    EXPECT_EQ(animator->getTimelineCtrl(), nullptr);
    animator->drop();
}

TEST(Animator, ClipOperationsWithoutControllerDoNothingAndAnswerMinusOne)
{
    auto* animator = new RecordingAnimator("a");
    // The index overload has no result to report; without a controller it just has to return.
    animator->setAnimationClip(3);
    EXPECT_EQ(animator->setAnimationClip("Run"), -1);
    EXPECT_EQ(animator->getAnimationClipIndex("Run"), -1);
    animator->drop();
}

TEST(Animator, DyingAnimatorReleasesItsController)
{
    bool alive = true;
    // The animator's last reference goes, and its destruction releases the controller in turn.
    animatorWithTimeline(alive)->drop();
    EXPECT_FALSE(alive);
}

} // namespace
