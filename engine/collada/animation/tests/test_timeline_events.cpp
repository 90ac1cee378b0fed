// The timeline's clock arithmetic and the events fired between two of its
// times.
#include "engine/collada/animation/CColladaEventsManager.h"
#include "engine/collada/animation/CColladaTimelineController.h"
#include "engine/core/IReferenceCounted.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace travik::collada;

namespace
{

struct SEndCount
{
    int calls = 0;
    static void count(CTimelineController*, void* user) { ++static_cast<SEndCount*>(user)->calls; }
};

// A controller over the hand-set range [start, end], already started at
// clock 0 and then moved to `from` ms.
CTimelineController* playing(std::int32_t start, std::int32_t end, bool loop, SEndCount* ends)
{
    auto* timeline = new CTimelineController();
    timeline->setRange(start, end, true);
    timeline->setLoop(loop);
    timeline->setEndCallback(&SEndCount::count, ends);
    return timeline;
}

} // namespace

TEST(TimelineController, FirstUpdateOnlyRecordsTheClockThenScaleDrivesTheStep)
{
    struct SCase
    {
        float scale;
        std::int32_t startAt;
        std::int32_t expected;
    };
    // Clock 1000 then 1500: 500 ms of real time.
    for (const SCase c : {SCase{1.0f, 0, 500}, SCase{2.0f, 0, 1000}, SCase{-1.0f, 2000, 1500}})
    {
        SEndCount ends;
        CTimelineController* timeline = playing(0, 5000, true, &ends);
        timeline->jumpTo(c.startAt);
        timeline->setScale(c.scale);
        timeline->update(1000);
        EXPECT_EQ(timeline->getCurrentTime(), c.startAt) << c.scale;
        timeline->update(1500);
        EXPECT_EQ(timeline->getCurrentTime(), c.expected) << c.scale;
        EXPECT_EQ(ends.calls, 0);
        timeline->drop();
    }
}

// A range from a file may span more than 32 bits of milliseconds (UBSan
// stops on the overflow otherwise); times stay inside the 32-bit range.
TEST(TimelineController, RangesWiderThanThirtyTwoBitsPlayWithoutOverflow)
{
    SEndCount ends;
    CTimelineController* timeline = playing(-1660944384, 1647312906, true, &ends);
    EXPECT_EQ(timeline->getCurrentTime(), -1660944384);
    timeline->setScale(1.0e6f);
    timeline->update(0);
    timeline->update(2000000);
    timeline->update(4000000);
    EXPECT_GE(timeline->getCurrentTime(), -1660944384);
    EXPECT_LE(timeline->getCurrentTime(), 1647312906);
    timeline->drop();
}

TEST(TimelineController, LoopingWrapsByTheRemainderAndCallsBackAtEveryWrap)
{
    SEndCount ends;
    CTimelineController* timeline = playing(0, 1000, true, &ends);
    timeline->jumpTo(900);
    timeline->update(0);
    timeline->update(300);
    EXPECT_EQ(timeline->getCurrentTime(), 200);
    EXPECT_EQ(ends.calls, 1);
    // Several lengths in one step: 200 + 2350 is 2550, 550 after two wraps
    // counted as one.
    timeline->update(2650);
    EXPECT_EQ(timeline->getCurrentTime(), 550);
    EXPECT_EQ(ends.calls, 2);
    // Backwards past the start continues from the end minus the overshoot.
    timeline->setScale(-1.0f);
    timeline->update(3250);
    EXPECT_EQ(timeline->getCurrentTime(), 950);
    EXPECT_EQ(ends.calls, 3);
    timeline->drop();

    // A range of length 0 holds at its start.
    SEndCount still;
    CTimelineController* point = playing(400, 400, true, &still);
    point->update(0);
    point->update(250);
    EXPECT_EQ(point->getCurrentTime(), 400);
    point->drop();
}

TEST(TimelineController, NonLoopingStopsAtTheEndAndCallsBackOnceUntilRearmed)
{
    SEndCount ends;
    CTimelineController* timeline = playing(0, 251, false, &ends);
    timeline->update(0);
    timeline->update(400);
    // 0.251 s in single precision times 1000 truncates to 250.
    EXPECT_EQ(timeline->getCurrentTime(), 250);
    EXPECT_EQ(ends.calls, 1);
    timeline->update(900);
    timeline->update(1500);
    EXPECT_EQ(timeline->getCurrentTime(), 250);
    EXPECT_EQ(ends.calls, 1);
    timeline->jumpTo(100);
    timeline->update(2000);
    timeline->update(2500);
    EXPECT_EQ(ends.calls, 2);
    timeline->drop();
}

TEST(TimelineController, ClipsAreChosenByNameIgnoringCaseAndByIndexInRange)
{
    SEndCount ends;
    CTimelineController* timeline = playing(0, 0, true, &ends);
    timeline->setClipLibrary({{"Run", 0, 1000}, {"walk", 1000, 2500}});
    timeline->setClip(0);
    EXPECT_EQ(timeline->setClip("WALK"), 1);
    EXPECT_EQ(timeline->getCurrentClipIndex(), 1);
    EXPECT_EQ(timeline->getRangeStart(), 1000);
    EXPECT_EQ(timeline->getRangeEnd(), 2500);
    EXPECT_EQ(timeline->getCurrentTime(), 1000);
    EXPECT_EQ(timeline->getClipIndex("run"), 0);

    timeline->update(0);
    timeline->update(300);
    ASSERT_EQ(timeline->getCurrentTime(), 1300);
    // Unknown names and indices outside the library change nothing.
    EXPECT_EQ(timeline->setClip("jump"), -1);
    for (std::int32_t index : {-1, 2, 1000})
    {
        timeline->setClip(index);
        EXPECT_EQ(timeline->getCurrentClipIndex(), 1) << index;
        EXPECT_EQ(timeline->getCurrentTime(), 1300) << index;
        EXPECT_EQ(timeline->getRangeEnd(), 2500) << index;
    }
    // A hand-set range is ignored while a library is in use.
    timeline->setRange(0, 50, false);
    EXPECT_EQ(timeline->getRangeEnd(), 2500);
    timeline->drop();
}

// ---- events -------------------------------------------------------------------------

namespace
{

struct SFired
{
    std::vector<std::pair<std::string, std::int32_t>> events;
    static void record(const STriggeredEvent& event, void* user)
    {
        static_cast<SFired*>(user)->events.emplace_back(event.name, event.delay);
    }
};

using Fired = std::vector<std::pair<std::string, std::int32_t>>;

// Keys in milliseconds: "start" at 0, "a" and "b" at 100, "mid" at 500,
// "end" at 1000.
SEventTable millisecondEvents()
{
    SEventTable table;
    table.timeEncoding = 4;
    table.keyTimes = {0, 100, 500, 1000};
    table.names = {{"start"}, {"a", "b"}, {"mid"}, {"end"}};
    return table;
}

} // namespace

TEST(EventsManager, StepsFireEachPassedKeyOnceWithItsDelay)
{
    SFired fired;
    auto* events = new CEventsManager(&SFired::record, &fired, millisecondEvents());
    // The first timeline update does not move: nothing fires.
    events->onUpdate(0, 0, 0, 1000);
    EXPECT_TRUE(fired.events.empty());
    // The key at 0 fires on the first moving step; the two names of the key
    // at 100 fire in order with one delay.
    events->onUpdate(0, 120, 0, 1000);
    EXPECT_EQ(fired.events, (Fired{{"start", 120}, {"a", 20}, {"b", 20}}));
    fired.events.clear();
    // Ending exactly on a key fires it once, not again from the next step.
    events->onUpdate(120, 500, 0, 1000);
    events->onUpdate(500, 600, 0, 1000);
    EXPECT_EQ(fired.events, (Fired{{"mid", 0}}));
    fired.events.clear();
    // Equal times fire nothing and keep the bookkeeping.
    events->onUpdate(600, 600, 0, 1000);
    EXPECT_TRUE(fired.events.empty());
    EXPECT_EQ(events->getLastDispatched(), 2);
    events->drop();
}

TEST(EventsManager, AWrapFiresTheRangeEndAsIfTimeWentOnThenTheStart)
{
    struct SCase
    {
        std::int32_t previous;
        std::int32_t current;
        Fired expected;
    };
    const SCase cases[] = {
        // Looping from 900 to 100: "end" at now 1100, then the keys up to 100.
        {900, 100, {{"end", 100}, {"start", 100}, {"a", 0}, {"b", 0}}},
        // A backwards step is taken as such a wrap.
        {600, 300, {{"end", 1300 - 1000}, {"start", 300}, {"a", 200}, {"b", 200}}},
    };
    for (const SCase& c : cases)
    {
        SFired fired;
        auto* events = new CEventsManager(&SFired::record, &fired, millisecondEvents());
        events->onUpdate(c.previous, c.current, 0, 1000);
        EXPECT_EQ(fired.events, c.expected) << c.previous << " -> " << c.current;
        events->drop();
    }
}

TEST(EventsManager, FrameKeysAndNameLookups)
{
    SEventTable table;
    table.timeEncoding = 1;
    // Frames 3 (100 ms) and 30 (999.99 ms, 999 once truncated).
    table.keyTimes = {3, 30};
    table.names = {{"hit"}, {"hit", "done"}};
    SFired fired;
    auto* events = new CEventsManager(&SFired::record, &fired, table);
    events->onUpdate(50, 1000, 0, 2000);
    EXPECT_EQ(fired.events, (Fired{{"hit", 900}, {"hit", 0}, {"done", 0}}));
    // The later of two keys with one name.
    EXPECT_EQ(events->getEventTimeFromEventName("hit"), 999);
    EXPECT_EQ(events->getEventTimeFromEventName("done"), 999);
    EXPECT_EQ(events->getEventTimeFromEventName("HIT"), -1);
    events->drop();

    // An unknown time encoding fires nothing and answers 0.
    table.timeEncoding = 2;
    SFired none;
    auto* unknown = new CEventsManager(&SFired::record, &none, table);
    unknown->onUpdate(0, 5000, 0, 5000);
    EXPECT_TRUE(none.events.empty());
    EXPECT_EQ(unknown->getEventTimeFromEventName("hit"), 0);
    unknown->drop();
}
