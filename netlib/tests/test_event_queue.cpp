/*
 * Tests the event queue's copying, lookup, consumption and expiry, then the network game's answers
 * about role, disconnects and time. Queues age by network frames rather than by wall time, so the
 * tests move time on by calling ReceivePackets, which adds one frame per call. The object behind
 * GetOnline() is shared, so the NetworkGame tests that switch online mode or raise events also put
 * it back or clear its queue.
 */
#include "netlib/CEventQueue.h"
#include "netlib/COnline.h"

#include "FakeRoom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace netlib::test
{
namespace
{

// A plain enum, so that the values convert to the int32_t ids that IntData and CEvent's m_id work
// with.
enum TestEvents
{
    EVENT_A = 0x300001,
    EVENT_B = 0x300002,
};

// Ages queued events without waiting, because a network frame passes per call and not per unit of
// time.
void AdvanceFrames(uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i)
    {
        GetOnline()->ReceivePackets();
    }
}

int32_t IntData(CEventQueueBase& queue, int32_t id)
{
    // A failed read shows up as -1 in the caller's comparison, and the non-fatal check lets that
    // comparison still run.
    int32_t value = -1;
    EXPECT_EQ(queue.GetEventData(id, &value, sizeof value), int32_t(sizeof value));
    return value;
}

TEST(EventQueue, DataIsCopiedOnlyWhenThereIsSomeAndReadOnlyIntoRoomForIt)
{
    CEventQueue<TestEvents, 0u> queue;
    int32_t four = 0x01020304;
    queue.AddEvent(EVENT_A, &four, 4);
    four = 0; // the queue holds its own copy
    // A null pointer with a length, a zero length and a negative length must all queue an event
    // that carries no data.
    queue.AddEvent(EVENT_B, nullptr, 4);
    queue.AddEvent(EVENT_B, &four, 0);
    queue.AddEvent(EVENT_B, &four, -3);

    uint8_t buffer[8] = {};
    // 0 means the event is there without data. -1 means there is no such event, no buffer, or too
    // little room for the data.
    EXPECT_EQ(queue.GetEventData(EVENT_B, buffer, sizeof buffer), 0);
    EXPECT_EQ(queue.GetEventData(EVENT_A, buffer, 2), -1);
    EXPECT_EQ(queue.GetEventData(EVENT_A, nullptr, 8), -1);
    EXPECT_EQ(queue.GetEventData(EVENT_A, buffer, 0), -1);
    EXPECT_EQ(queue.GetEventData(0x300099, buffer, 8), -1);
    // The failed reads wrote nothing, not even the two bytes that would have fitted.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(IntData(queue, EVENT_A), 0x01020304);
    // Reading the data leaves the event in the queue.
    EXPECT_TRUE(queue.HasEventOccured(EVENT_A, false));
}

TEST(EventQueue, EventsAreFoundOldestFirstAndConsumedOneByOne)
{
    CEventQueue<TestEvents, 20u> queue;
    int32_t first = 1, second = 2, other = 3;
    queue.AddEvent(EVENT_A, &first, 4);
    queue.AddEvent(EVENT_B, &other, 4);
    queue.AddEvent(EVENT_A, &second, 4);

    // Asking twice shows that a lookup with false does not consume the event.
    EXPECT_TRUE(queue.HasEventOccured(EVENT_A, false));
    EXPECT_TRUE(queue.HasEventOccured(EVENT_A, false));
    EXPECT_EQ(IntData(queue, EVENT_A), 1);
    // Removes only the oldest EVENT_A, so the next read moves on from 1 to 2.
    EXPECT_TRUE(queue.ConsumeEvent(EVENT_A));
    EXPECT_EQ(IntData(queue, EVENT_A), 2);

    queue.AddEvent(EVENT_A, &first, 4);
    // Two EVENT_A entries, holding 2 and 1, are queued here. Clearing by id drops both and leaves
    // EVENT_B alone.
    queue.Clear(EVENT_A);
    EXPECT_FALSE(queue.HasEventOccured(EVENT_A, false));
    EXPECT_EQ(IntData(queue, EVENT_B), 3);
    EXPECT_TRUE(queue.ConsumeEvent(EVENT_B));
    EXPECT_FALSE(queue.ConsumeEvent(EVENT_B));
    EXPECT_FALSE(queue.HasEvents());

    queue.AddEvent(EVENT_B);
    queue.Clear();
    EXPECT_FALSE(queue.HasEvents());
}

TEST(EventQueue, UnconsumedEventsExpireTwentyNetworkFramesAfterTheyWereQueued)
{
    // The second template argument is the lifetime in network frames, and 0 means that events do
    // not expire.
    CEventQueue<TestEvents, 20u> aging;
    CEventQueue<TestEvents, 0u> lasting;
    int32_t data = 42;
    aging.AddEvent(EVENT_A, &data, 4);
    aging.AddEvent(EVENT_B);
    lasting.AddEvent(EVENT_A, &data, 4);

    // At age 19 the event is still found; one more frame brings it to 20, the limit.
    AdvanceFrames(19);
    EXPECT_TRUE(aging.HasEventOccured(EVENT_A, false));
    AdvanceFrames(1);
    // Reading data does not look at age; a search drops what has expired on
    // its way, whatever the id it looks for.
    EXPECT_EQ(IntData(aging, EVENT_A), 42);
    EXPECT_FALSE(aging.HasEventOccured(EVENT_B, false));
    EXPECT_FALSE(aging.HasEvents());

    AdvanceFrames(10000);
    EXPECT_TRUE(lasting.HasEventOccured(EVENT_A, false));
}

TEST(EventQueue, ACopiedEventHasItsOwnDataAndTheCurrentFramesStamp)
{
    // A copy is stamped when it is made: if the original was created in frame F, the copy made
    // three frames later carries F + 3.
    int32_t data = 7;
    CEvent original(EVENT_A, &data, 4);
    AdvanceFrames(3);
    CEvent copy(original);
    EXPECT_EQ(copy.m_creationFrame, original.m_creationFrame + 3);
    ASSERT_EQ(copy.m_dataSize, 4);
    EXPECT_NE(copy.m_data.get(), original.m_data.get());

    CEvent assigned(EVENT_B, nullptr, 0);
    assigned = original;
    EXPECT_EQ(assigned.m_id, EVENT_A);
    EXPECT_EQ(std::memcmp(assigned.m_data.get(), &data, 4), 0);
    CEvent& self = assigned;
    // Self-assignment must not release the data before copying it.
    assigned = self;
    EXPECT_EQ(assigned.m_dataSize, 4);
}

TEST(NetworkGame, OutsideANetworkGameThisDeviceIsServerMemberOne)
{
    // The room says this device is member 17 and the server is 1, yet outside a network game that
    // answer is not used.
    FakeRoom room({1, 17}, 17, 1);
    COnline* online = GetOnline();
    EXPECT_TRUE(online->IsServer());
    EXPECT_EQ(online->GetLocalMemberId(), 1);

    online->SetIsOnlineGame(true);
    EXPECT_FALSE(online->IsServer());
    EXPECT_EQ(online->GetLocalMemberId(), 17);
    // Later tests share this object and expect it to be offline.
    online->SetIsOnlineGame(false);
}

TEST(NetworkGame, DisconnectReportsBecomeNetworkGameEvents)
{
    struct Case
    {
        int32_t cause, flag, event, data;
    };
    // The cause is reported only when it is non-zero and the flag is 0. Otherwise the flag event
    // is raised with the flag as its data, so {7, 1} yields 1 and the 7 is not passed on.
    const Case cases[] = {{5, 0, COnline::EVENT_DISCONNECTED, 5},
                          {0, 0, COnline::EVENT_DISCONNECTED_FLAG, 0},
                          {7, 1, COnline::EVENT_DISCONNECTED_FLAG, 1}};
    auto& events = GetOnline()->GetEventQueue();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cause);
        // Without this, an event left by the previous case could satisfy the check.
        events.Clear();
        GetOnline()->ReportDisconnect(c.cause, c.flag);
        ASSERT_TRUE(events.HasEventOccured(c.event, false));
        EXPECT_EQ(IntData(events, c.event), c.data);
    }
    events.Clear();

    auto* impl = static_cast<COnlineImpl*>(GetOnline());
    impl->SignIn();
    EXPECT_TRUE(events.ConsumeEvent(COnline::EVENT_SIGNED_IN));
    // Network-game events do not expire.
    impl->SignIn();
    AdvanceFrames(100);
    EXPECT_TRUE(events.ConsumeEvent(COnline::EVENT_SIGNED_IN));
}

// The absolute time is the monotonic clock in milliseconds, whole (a wall
// clock can be set back, and one cut to 32 bits has its top bit set for
// half of every 49.7 days).
TEST(NetworkGame, NetworkTimeIsTheMonotonicClockInMillisecondsLessTheBase)
{
    COnline* online = GetOnline();
    uint32_t frame = online->GetNetworkFrame();
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    const uint64_t monotonic = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    const uint64_t absolute = online->GetAbsoluteTime();
    EXPECT_GE(absolute, monotonic);
    EXPECT_LT(absolute, monotonic + 1000);
    uint32_t wall = uint32_t(monotonic);
    online->ReceivePackets();
    EXPECT_EQ(online->GetNetworkFrame(), frame + 1);
    // The unsigned subtraction wraps modulo 2^32, so a clock whose low bits have just passed zero
    // still gives a small value: 5 less 0xFFFFFFF0 is 21.
    int32_t difference = online->GetNetworkTime() - int32_t(wall - uint32_t(online->GetTimeBase()));
    EXPECT_GE(difference, 0);
    EXPECT_LT(difference, 1000);

    auto* impl = static_cast<COnlineImpl*>(online);
    // A wait of 0 has always elapsed, and this answer restarts the timer, so an hour cannot have
    // passed on the next line.
    EXPECT_TRUE(impl->ElapsedTimeMs(0));
    EXPECT_FALSE(impl->ElapsedTimeMs(3600 * 1000));
    EXPECT_STREQ(impl->GetPlayerName(), "PLAYER");
}

// The online provider's pacing timer counts the network game's clock, the
// one a test or a platform installs, across 2^31 and 2^32 alike.
TEST(NetworkGame, TheElapsedTimerCountsTheNetworkGamesClock)
{
    class HeldClock : public COnlineImpl
    {
    public:
        uint64_t GetAbsoluteTime() override { return now; }
        uint64_t now = 0;
    };
    // Both starts lie 500 ms below a boundary, so the 1000 ms wait crosses it halfway: after 999
    // ms the clock is 499 past it.
    for (uint64_t start : {uint64_t(0x80000000u) - 500, uint64_t(0x100000000u) - 500})
    {
        HeldClock clock;
        clock.now = start;
        EXPECT_TRUE(clock.ElapsedTimeMs(0)) << start;
        clock.now += 999;
        EXPECT_FALSE(clock.ElapsedTimeMs(1000)) << start;
        clock.now += 1;
        EXPECT_TRUE(clock.ElapsedTimeMs(1000)) << start;
        // Only a true answer restarts the timer. The false one at 999 ms did not, or one more
        // millisecond would not have been enough.
        EXPECT_FALSE(clock.ElapsedTimeMs(1)) << start;
    }
}

} // namespace
} // namespace netlib::test
