// Run also in the thread-sanitizer build: these tests share state between
// threads the way the transport's receiver thread and the main thread do.
#include "netlib/CEventQueue.h"
#include "netlib/CNetMutex.h"
#include "netlib/COnline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace netlib::test
{
namespace
{

TEST(NetMutex, ALockTakenTwiceIsFreeOnlyAfterTwoUnlocks)
{
    CNetMutex mutex;
    std::atomic<bool> entered{false};
    mutex.Lock();
    mutex.Lock();
    std::thread other([&] {
        mutex.Lock();
        entered = true;
        mutex.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    mutex.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    mutex.Unlock();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(NetMutex, NestedLockingThreadsLoseNoIncrement)
{
    CNetMutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                CNetMutexLock outer(mutex);
                CNetMutexLock inner(mutex);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(counter, 4 * 20000);
}

// The receiver thread queues events and reads the network clock while the
// main thread runs network frames and consumes the events.
TEST(NetworkGame, ReceiverThreadSharesTheClockAndTheEventQueues)
{
    enum Ids
    {
        EVENT_PACKET = 0x600001
    };
    CEventQueue<Ids, 20u> queue;
    COnline* online = GetOnline();
    online->SetIsOnlineGame(true);
    constexpr int kEvents = 2000;
    std::atomic<bool> done{false};
    std::atomic<bool> frameWentBack{false};
    std::thread receiver([&] {
        uint32_t lastFrame = 0;
        for (int i = 0; i < kEvents; ++i)
        {
            queue.AddEvent(EVENT_PACKET, &i, sizeof i);
            uint32_t frame = online->GetNetworkFrame();
            frameWentBack = frameWentBack || frame < lastFrame;
            lastFrame = frame;
            (void)online->GetNetworkTime();
            (void)online->GetTimeBase();
            (void)online->IsOnlineGame();
        }
        done = true;
    });
    int consumed = 0;
    int expected = 0;
    while (!done || queue.HasEvents())
    {
        online->ReceivePackets();
        int32_t value = -1;
        while (queue.HasEventOccured(EVENT_PACKET, false))
        {
            // Events arrive in order, and each is consumed in the frame after
            // it was queued at the latest, long before it could expire.
            ASSERT_EQ(queue.GetEventData(EVENT_PACKET, &value, sizeof value), 4);
            EXPECT_EQ(value, expected);
            expected = value + 1;
            ++consumed;
            queue.ConsumeEvent(EVENT_PACKET);
        }
        std::this_thread::yield();
    }
    receiver.join();
    online->SetIsOnlineGame(false);
    EXPECT_EQ(consumed, kEvents);
    EXPECT_FALSE(frameWentBack);
}

} // namespace
} // namespace netlib::test
